// The class questions: what a type outside the table answers, the fire
// wait in whole milliseconds, whose spread a shot takes, and the
// first-person props cached in the class.
#include "projectile_fixture.h"

#include "gamesrc/weapon/weapon_query.h"

namespace {

using Queries = Projectiles;

TEST_F(Queries, ATypeOutsideTheTableAnswersNothing) {
    cls(GUN).flags = ~0u;
    cls(GUN).flags2 = ~0u;
    for (int type : {-1, weapon_count, MAX_WEAPON_TYPES}) {
        SCOPED_TRACE(type);
        for (bool alt : {false, true}) {
            EXPECT_FALSE(weapon_is_continuous_fire(type, alt));
            EXPECT_FALSE(weapon_is_burst(type, alt));
            EXPECT_FALSE(weapon_has_impact_delay(type, alt));
            EXPECT_EQ(weapon_get_fire_wait_ms(type, alt), 0);
            EXPECT_EQ(weapon_get_spread(alt, type, false, alt), 0.0f);
        }
        EXPECT_FALSE(weapon_has_clip(type));
        EXPECT_FALSE(weapon_is_remote_charge(type) || weapon_is_melee(type) ||
                     weapon_is_flame(type) || weapon_damages_self(type) ||
                     weapon_has_thrust(type) || weapon_is_grenade(type) ||
                     weapon_is_riot_stick(type));
        EXPECT_EQ(weapon_crater_sound(type), -1);
        EXPECT_EQ(weapon_get_3p_mesh(type), nullptr);
        EXPECT_EQ(weapon_get_3p_muzzle_prop(type), -1);
        EXPECT_EQ(weapon_find_fp_anim(type, "idle", true), -1);
    }
    // The first-person props answer for any type a class record could hold.
    for (int type : {-1, MAX_WEAPON_TYPES}) {
        EXPECT_EQ(weapon_get_fp_shell_eject_prop(nullptr, type), -1);
        EXPECT_EQ(weapon_get_fp_weapon_prop(nullptr, type), 0);
    }
}

TEST_F(Queries, TheFireWaitIsRoundedToTheMillisecond) {
    struct wait {
        float seconds;
        int ms;
    };
    for (const wait &w : {wait{0.25f, 250}, wait{0.0016f, 2}, wait{0.0014f, 1}, wait{0.0f, 0}}) {
        SCOPED_TRACE(w.seconds);
        cls(GUN).fire_wait = w.seconds;
        cls(GUN).alt_fire_wait = w.seconds * 2.0f;
        EXPECT_EQ(weapon_get_fire_wait_ms(GUN, false), w.ms);
        EXPECT_EQ(weapon_get_fire_wait_ms(GUN, true), int(w.seconds * 2000.0f + 0.5f));
    }
}

// A player takes the class spread; anyone else the AI's, wider the easier
// the game; the shots after the first of an alternate burst take the
// alternate values.
TEST_F(Queries, TheSpreadIsThePlayersOrTheAIsByDifficulty) {
    weapon_info &w = cls(GUN);
    w.spread_cur = 2.0f;
    w.alt_spread_cur = 3.0f;
    w.ai_spread_cur = 10.0f;
    w.ai_alt_spread_cur = 20.0f;
    w.flags |= WIF_BURST_ALT;
    const float factor[4] = {1.8f, 1.5f, 1.2f, 1.0f};
    for (int d = 0; d < 4; ++d) {
        game_set_difficulty(d);
        EXPECT_FLOAT_EQ(weapon_get_spread(false, GUN, false, false), 10.0f * factor[d]) << d;
        EXPECT_FLOAT_EQ(weapon_get_spread(false, GUN, true, false), 20.0f * factor[d]) << d;
    }
    EXPECT_FLOAT_EQ(weapon_get_spread(true, GUN, false, false), 2.0f);
    EXPECT_FLOAT_EQ(weapon_get_spread(true, GUN, true, false), 3.0f);
    EXPECT_FLOAT_EQ(weapon_get_spread(true, GUN, false, true), 3.0f);
    w.flags &= ~uint32_t(WIF_BURST_ALT);
    EXPECT_FLOAT_EQ(weapon_get_spread(true, GUN, true, false), 2.0f);
}

// A prop the view's mesh lacks is asked for again next time; one found is
// kept by the class, whatever mesh shows the weapon later.
TEST_F(Queries, AMissingPropIsLookedUpAgainAndAFoundOneKept) {
    y3m_submesh gun =
        y3m_simple_submesh("gun", {y3m_box_batch({0, 0, 0}, {0.1f, 0.1f, 0.3f}, 0)}, "weapon.tga");
    for (const char *p : {"silencer", "weapon"})
        gun.set.lods[0].props.push_back({p, {0, 0, 0, 1}, {0, 0, 0.3f}, 0});
    std::string error;
    ASSERT_TRUE(y3m_write(root.path() + "/gun.y3m", y3m_file_of({gun}), &error)) << error;
    mount();
    ymesh *&shown = local.fp_mesh; // the view's mesh in hand
    local_player = &local;
    ymesh *cart = ymesh_create_static("cart.y3m");
    ymesh *with_props = ymesh_create_static("gun.y3m");
    ASSERT_TRUE(cart && with_props);

    EXPECT_EQ(weapon_get_fp_weapon_prop(&local, RIFLE), -1) << "no mesh shown";
    shown = cart;
    EXPECT_EQ(weapon_get_fp_weapon_prop(&local, RIFLE), -1);
    shown = with_props;
    EXPECT_EQ(weapon_get_fp_weapon_prop(&local, RIFLE), 1);
    EXPECT_EQ(weapon_get_fp_silencer_prop(&local, RIFLE), 0);
    shown = cart;
    EXPECT_EQ(weapon_get_fp_weapon_prop(&local, RIFLE), 1);
    shown = nullptr;
    local_player = nullptr;
    ymesh_free(cart);
    ymesh_free(with_props);
}

} // namespace
