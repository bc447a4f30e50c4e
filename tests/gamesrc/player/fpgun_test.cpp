// The first-person weapon view: its table, a multiplayer character's own
// hands, the switch with its 150 ms delay, the draw in a netgame, the state blend, a reload longer
// than its motion, the scope zoom, the lock-on and the scanner.
#include "g_solid/types.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/parse/parse.h"
#include "gamesrc/player/player_fpgun_internal.h"
#include "tests/gamesrc/player/fpgun_fixture.h"
#include "ysdk/bmpman/bmpman.h"
#include "tests/support/player_probes.h"

#include <utility>

namespace {

using namespace player_fixture;

class Fpgun : public FpgunWorld {
  protected:
    void TearDown() override {
        multi_set_in_netgame(false);
        FpgunWorld::TearDown();
    }
};

TEST_F(Fpgun, TheTableGivesEachEntryItsTexturesAndTheirTeamVariants) {
    bm_init();
    fpgun_init();
    ASSERT_EQ(fpgun_info_count(), 2);
    EXPECT_EQ(fpgun_find_info("HANDS 1"), 1);
    EXPECT_EQ(fpgun_find_info("hands 2"), -1);
    const fpgun_info *f = fpgun_get_info(0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->model, "fpgun_hands.y3c");
    // Each texture with its blue and red variants; a file that is not there
    // is no error.
    const std::pair<int, const char *> names[] = {{f->hand, "fpgun_hands.tga"},
                                                  {f->hand_blue, "fpgun_hands_blue.tga"},
                                                  {f->forearm_red, "missing_red.tga"},
                                                  {f->bicep_red, "fpgun_hands_red.tga"}};
    for (const auto &[handle, name] : names) {
        ASSERT_GE(handle, 0) << name;
        EXPECT_STREQ(bm_get_filename(handle), name);
    }
    bm_close();
}

TEST_F(Fpgun, TheTableHolds256EntriesAndStopsTheProgramAtThe257th) {
    tables["fpgun.tbl"] = fpgun_fixture::table(FPGUN_MAX_INFO);
    mount();
    fpgun_init();
    EXPECT_EQ(fpgun_info_count(), FPGUN_MAX_INFO);
    tables["fpgun.tbl"] = fpgun_fixture::table(FPGUN_MAX_INFO + 1);
    mount();
    EXPECT_DEATH(fpgun_init(), "Too many fpgun types in fpgun.tbl!");
    tables.erase("fpgun.tbl");
    mount();
    EXPECT_DEATH(fpgun_init(), "Unable to open fpgun.tbl");
}

TEST_F(Fpgun, EachCycleSlotGetsAMeshWithItsMotions) {
    ASSERT_TRUE(fpgun_meshes_loaded());
    for (int slot : {0, 1, 3})
        EXPECT_NE(fpgun_slot_mesh(slot, false), nullptr) << slot;
    EXPECT_NE(fpgun_slot_mesh(0, false), fpgun_slot_mesh(1, false));
    EXPECT_GT(entity_weapon_class_get(HANDGUN)->actions[0].anim, 0);
    EXPECT_EQ(me()->fp_mesh, fpgun_slot_mesh(0, false));
    EXPECT_TRUE(fpgun_weapon_has_action(HANDGUN, FPGUN_DRAW));
    EXPECT_FALSE(fpgun_weapon_has_action(HANDGUN, FPGUN_JUMP));
    EXPECT_FLOAT_EQ(fpgun_action_length(me(), FPGUN_HOLSTER), fpgun_motion_seconds("holster"));
}

// The switch: holster, then 150 ms, then the new weapon is current, its
// draw plays and the next render is skipped.
TEST_F(Fpgun, AWeaponBecomesCurrent150MsAfterTheHolsterEnds) {
    give(SHOTGUN, 10);
    player_select_weapon(me(), SHOTGUN, false, false);
    EXPECT_EQ(me()->fp_pending_weapon, SHOTGUN);
    EXPECT_TRUE(fpgun_action_is_playing(me(), FPGUN_HOLSTER));
    EXPECT_TRUE(fpgun_is_switching(me()));
    const int holster_ms = int(fpgun_motion_seconds("holster") * 1000.0f);
    int switched_at = -1;
    for (int t = 10; t <= 1000 && switched_at < 0; t += 10) {
        frame(10);
        if (body()->ai.weapon == SHOTGUN) switched_at = t;
    }
    EXPECT_GE(switched_at, holster_ms + FPGUN_SWITCH_DELAY_MS);
    EXPECT_LE(switched_at, holster_ms + FPGUN_SWITCH_DELAY_MS + 20);
    EXPECT_EQ(me()->fp_pending_weapon, -1);
    EXPECT_TRUE(fpgun_action_is_playing(me(), FPGUN_DRAW));
    EXPECT_EQ(me()->fp_mesh, fpgun_slot_mesh(1, false));
    EXPECT_TRUE(fpgun_skip_render_pending(me()));
    EXPECT_FALSE(fpgun_render(me()));
    EXPECT_FALSE(fpgun_skip_render_pending(me()));
}

TEST_F(Fpgun, ASwitchWithoutAnimationStillWaits150Ms) {
    give(SHOTGUN, 10);
    player_select_weapon(me(), SHOTGUN, true, false);
    EXPECT_FALSE(fpgun_action_is_playing(me(), FPGUN_HOLSTER));
    run(140);
    EXPECT_EQ(body()->ai.weapon, HANDGUN);
    run(30);
    EXPECT_EQ(body()->ai.weapon, SHOTGUN);
}

TEST_F(Fpgun, ANetgameDrawRunsOneAndAHalfTimesAsFast) {
    const float draw = fpgun_motion_seconds("draw");
    multi_set_in_netgame(true);
    fpgun_draw(me());
    run(int(draw / 1.5f * 1000.0f) - 30);
    EXPECT_TRUE(fpgun_action_is_playing(me(), FPGUN_DRAW));
    run(50);
    EXPECT_FALSE(fpgun_action_is_playing(me(), FPGUN_DRAW));
}

TEST_F(Fpgun, StatesBlendInOverAFifthOfASecond) {
    fpgun_shown.state = fpgun_shown.next_state = -1;
    fpgun_view.blend_time = 0.0f;
    frame(10);
    EXPECT_EQ(fpgun_next_state(me()), FPGUN_IDLE);
    EXPECT_EQ(fpgun_current_state(me()), -1);
    EXPECT_TRUE(fpgun_state_is_current(me(), FPGUN_IDLE));
    run(180);
    EXPECT_EQ(fpgun_current_state(me()), -1);
    run(20);
    EXPECT_EQ(fpgun_current_state(me()), FPGUN_IDLE);
    EXPECT_EQ(fpgun_next_state(me()), -1);
}

TEST_F(Fpgun, FiringPlaysTheFireActionAndLightsTheMuzzleFor50Ms) {
    fpgun_on_fire(me(), false);
    EXPECT_TRUE(fpgun_action_is_playing(me(), FPGUN_FIRE));
    EXPECT_TRUE(fpgun_is_busy_firing(me()));
    EXPECT_GT(timestamp_time_left(body()->muzzle_flash_timer), 0);
    EXPECT_LE(timestamp_time_left(body()->muzzle_flash_timer), 50);
    frame(10);
    vector muzzle;
    ASSERT_TRUE(fpgun_get_muzzle_pos(me(), &muzzle, nullptr));
    // Ahead of the eye, by the weapon's offset and the prop's place.
    EXPECT_GT(muzzle.z, body()->eye_pos.z + 0.3f);
    // A reload shows the reload and drops the zoom.
    me()->fp_zoomed = 1;
    fpgun_start_reload(me());
    EXPECT_EQ(me()->fp_zoomed, 0);
    EXPECT_TRUE(fpgun_action_is_playing(me(), FPGUN_RELOAD));
}

// A clip reload of 2.5 x 666.6 ms, longer than the view's 1 s reload motion.
class FpgunReload : public Fpgun {
  protected:
    void choose_tables() override {
        Fpgun::choose_tables();
        fpgun_fixture::insert_all(tables["weapons.tbl"], "$Mass:", "$Clip Reload Time: 2.5\n");
    }
    // Game frames of 10 ms: the view's, then the body's reload step.
    static void play(int total) {
        for (int t = 0; t < total; t += 10) {
            frame(10);
            entity_update_reload(body());
        }
    }
};

TEST_F(FpgunReload, AClipLoadsWhenTheReloadEndsThoughTheViewsReloadEndedSooner) {
    entity *e = body();
    e->ai.clip[HANDGUN] = 1;
    e->ai.ammo[entity_weapon_class_get(HANDGUN)->ammo_type] = 20;
    // The last round: no reload while the fire plays, then one from the reserve.
    player_do_control_action(me(), CONTROL_PRIMARY_FIRE, true);
    ASSERT_EQ(e->ai.clip[HANDGUN], 0);
    play(100);
    EXPECT_FALSE(entity_is_reloading(e)) << "the fire action still plays";
    for (int t = 0; t < 500 && !entity_is_reloading(e); t += 10)
        play(10);
    ASSERT_TRUE(entity_is_reloading(e)) << "the fire action ended";
    play(1600);
    EXPECT_EQ(e->ai.clip[HANDGUN], 0);
    EXPECT_TRUE(entity_is_reloading(e)) << "past the view's reload, before the clip's";
    play(100);
    EXPECT_EQ(e->ai.clip[HANDGUN], 12);
    EXPECT_EQ(reserve_of(HANDGUN), 8);
    EXPECT_FALSE(entity_is_reloading(e));

    // R tops up a part-empty clip the same way.
    e->ai.clip[HANDGUN] = 5;
    player_do_control_action(me(), CONTROL_RELOAD, true);
    ASSERT_TRUE(entity_is_reloading(e));
    EXPECT_TRUE(fpgun_action_is_playing(me(), FPGUN_RELOAD));
    play(1700);
    EXPECT_EQ(e->ai.clip[HANDGUN], 12);
    EXPECT_EQ(reserve_of(HANDGUN), 1);
    EXPECT_FALSE(entity_is_reloading(e));
}

TEST_F(Fpgun, TheSilencerShowsOnceItsAnimationPutItOnAndGoesSoonAfterItComesOff) {
    entity_weapon_toggle_on(body(), HANDGUN);
    ASSERT_TRUE(entity_weapon_toggle2_is_on(body(), HANDGUN));
    run(1340);
    EXPECT_FALSE(fpgun_show_silencer(me()));
    run(20);
    EXPECT_TRUE(fpgun_show_silencer(me()));
    entity_weapon_toggle_off(body(), HANDGUN);
    run(490);
    EXPECT_TRUE(fpgun_show_silencer(me()));
    run(20);
    EXPECT_FALSE(fpgun_show_silencer(me()));
}

// A multiplayer character's own hands: the character table names an entry
// of fpgun.tbl for some weapons. The netgame's start puts that entry's
// model in those weapons' slots with its textures on the hand, the other
// weapons keep their own meshes, and a body made on a team (a team game)
// wears the team's colours.
class FpgunCharacters : public Fpgun {
  protected:
    static constexpr const char *characters =
        "#Characters\n"
        "$Name: \"plain\"\n$ScreenName:\nEn: \"P\"\nGr: \"P\"\nFr: \"P\"\n"
        "$ImageName: \"none.tga\"\n$EntityType: \"miner1\"\n$EntityAnimType: \"miner1\"\n"
        "$SkinName: \"default\"\n"
        "$Name: \"gloved\"\n$ScreenName:\nEn: \"G\"\nGr: \"G\"\nFr: \"G\"\n"
        "$ImageName: \"none.tga\"\n$EntityType: \"miner1\"\n$EntityAnimType: \"miner1\"\n"
        "$SkinName: \"default\"\n+Custom Fpgun: \"12mm handgun\" \"hands 1\"\n"
        "#End\n";
    void SetUp() override {
        Fpgun::SetUp();
        // Bitmaps by name, so that each texture and its variants differ.
        bm_init();
        fpgun_init();
        fpgun_free_meshes();
        fpgun_load_meshes();
        multi_entity_install();
        parse_ctx ctx;
        parse_open_string(ctx, characters);
        multi_character_read_table(ctx);
        parse_close(ctx);
    }
    void TearDown() override {
        entity_mp_characters_clear();
        multi_forget();
        Fpgun::TearDown();
        bm_close();
    }
    // The bitmap on the hand of a slot's mesh.
    static int hand_of(int slot) {
        int count = 0;
        mesh_material *mats = nullptr;
        ymesh_get_instance_materials(fpgun_slot_mesh(slot, false), &count, &mats);
        for (int i = 0; i < count; ++i)
            if (std::strcmp(mats[i].first.name, "hand1st.tga") == 0) return mats[i].first.bitmap;
        return -2;
    }
};

TEST_F(FpgunCharacters, TheNetgamesStartGivesTheCharactersOwnHandsInItsTeamsColours) {
    const fpgun_info &gloves = *fpgun_get_info(1);
    const int own_handgun = hand_of(0), own_shotgun = hand_of(1);
    ASSERT_NE(own_handgun, gloves.hand);
    me()->multi_character = multi_character_find("gloved");
    netgame.game_type = MULTI_DEATHMATCH;
    multi_set_server(true);
    multi_start(false, nullptr);
    // A deathmatch: the entry's plain textures, on the handgun only.
    EXPECT_EQ(hand_of(0), gloves.hand);
    EXPECT_EQ(hand_of(1), own_shotgun);
    frame(10);
    EXPECT_EQ(me()->fp_mesh, fpgun_slot_mesh(0, false)) << "the hands in view are the new ones";
    // A team game: each body made takes its team's.
    netgame.game_type = MULTI_TEAM_DEATHMATCH;
    const std::pair<int, int> teams[] = {{1, gloves.hand_blue}, {0, gloves.hand_red}};
    for (const auto &[team, hand] : teams) {
        me()->team = uint8_t(team);
        spawn();
        EXPECT_EQ(hand_of(0), hand) << "team " << team;
        EXPECT_EQ(hand_of(1), own_shotgun);
    }
    // A character the table does not have wears the first one's: its own.
    me()->multi_character = 7;
    spawn();
    EXPECT_EQ(me()->multi_character, 0);
    EXPECT_EQ(hand_of(0), own_handgun);
}

TEST_F(Fpgun, OnlyTheLocalPlayerHasAView) {
    player *other = player_create(false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(fpgun_load_mesh(other, HANDGUN), nullptr);
    EXPECT_FALSE(fpgun_get_muzzle_pos(other, nullptr, nullptr));
    EXPECT_EQ(fpgun_get_zoom_level(other), 0.0f);
    fpgun_toggle_zoom(other);
    EXPECT_EQ(other->fp_zoomed, 0);
}

// Zoom: x15 a second held, x80 back, between 1 and 12; 0 once off.
TEST_F(Fpgun, ZoomReaches12After0Point8SecondsHeldAndReturnsWithin0Point14) {
    give(RIFLE, 60);
    player_set_current_weapon(me(), RIFLE);
    fpgun_toggle_zoom(me());
    ASSERT_EQ(me()->fp_zoomed, 1);
    hold_secondary(true);
    frame(10);
    EXPECT_FLOAT_EQ(fpgun_get_zoom_level(me()), 1.0f);
    run(700);
    EXPECT_NEAR(fpgun_get_zoom_level(me()), 11.5f, 0.01f);
    run(100);
    EXPECT_FLOAT_EQ(fpgun_get_zoom_level(me()), 12.0f);
    run(500);
    EXPECT_FLOAT_EQ(fpgun_get_zoom_level(me()), 12.0f);
    EXPECT_FLOAT_EQ(fpgun_get_zoom_level(me()), 12.0f);
    hold_secondary(false);
    fpgun_toggle_zoom(me());
    EXPECT_EQ(me()->fp_zooming_out, 1);
    run(140);
    EXPECT_EQ(me()->fp_zooming_out, 0);
    EXPECT_EQ(fpgun_get_zoom_level(me()), 0.0f);
}

TEST_F(Fpgun, AWeaponWithoutAScopeDropsTheZoomOnTheNextFrame) {
    give(RIFLE, 60);
    player_set_current_weapon(me(), RIFLE);
    fpgun_toggle_zoom(me());
    frame(10);
    EXPECT_GT(fpgun_get_zoom_level(me()), 0.0f);
    player_set_current_weapon(me(), HANDGUN);
    frame(10);
    EXPECT_EQ(fpgun_get_zoom_level(me()), 0.0f);
    // Toggling is refused while a switch runs.
    player_set_current_weapon(me(), RIFLE);
    me()->fp_pending_weapon = SHOTGUN;
    fpgun_toggle_zoom(me());
    EXPECT_EQ(me()->fp_zoomed, 0);
}

class FpgunLock : public Fpgun {
  protected:
    entity *target = nullptr;
    void SetUp() override {
        Fpgun::SetUp();
        give(ROCKETS, 5);
        player_set_current_weapon(me(), ROCKETS);
        body()->eye_pos = {0, 1.6f, 0};
        body()->eye_orient = identity_matrix;
        target = entity_create(entity_find_class("miner1"), "target", -1, {0, 0, 20},
                               identity_matrix, 0, -1);
        ASSERT_NE(target, nullptr);
        target->eye_pos = {0, 1.6f, 20};
        // Without a level the camera is in no room; the lock starts anyway.
        me()->fp_locking = 1;
        timestamp_set(fpgun_view.retarget_timer, 0);
        hold_secondary(true);
    }
};

TEST_F(FpgunLock, TheLockHoldsAfter2750MsOnTheSameTarget) {
    frame(10);
    EXPECT_EQ(me()->fp_lock_target, target->handle);
    run(FPGUN_LOCK_MS - 50);
    EXPECT_EQ(me()->fp_locked, 0);
    EXPECT_FALSE(fpgun_is_locked(me()));
    run(60);
    EXPECT_EQ(me()->fp_locked, 1);
    EXPECT_TRUE(fpgun_is_locked(me()));
    // Let go: the lock is spent on the shot.
    hold_secondary(false);
    frame(10);
    EXPECT_EQ(me()->fp_locked, 0);
    EXPECT_EQ(me()->fp_lock_target, -1);
}

TEST_F(FpgunLock, ATargetLeavingTheConeIsDroppedAtTheNextSearch) {
    frame(10);
    ASSERT_EQ(me()->fp_lock_target, target->handle);
    target->eye_pos = {30, 1.6f, 5};
    run(FPGUN_RETARGET_MS + 10);
    EXPECT_EQ(me()->fp_lock_target, -1);
    // Out of range is out as well.
    target->eye_pos = {0, 1.6f, 120};
    run(FPGUN_RETARGET_MS + 10);
    EXPECT_EQ(me()->fp_lock_target, -1);
}

// The lock starts from the alternate fire control only while the player's
// camera is in a room of the level.
TEST_F(Fpgun, TheLockStartsOnlyWithTheCameraInARoom) {
    give(ROCKETS, 5);
    player_set_current_weapon(me(), ROCKETS);
    for (int i = 0; i < 300 && fpgun_is_switching(me()); i++)
        frame(10);
    ASSERT_FALSE(fpgun_is_switching(me()));
    ASSERT_GE(camera_create(me()), 0);
    camera *c = me()->camera;
    ASSERT_NE(c, nullptr);
    c->entity->room = nullptr;
    player_do_control_action(me(), CONTROL_SECONDARY_FIRE, true);
    EXPECT_EQ(me()->fp_locking, 0) << "a camera out of the level";
    g_room room;
    c->entity->room = &room;
    player_do_control_action(me(), CONTROL_SECONDARY_FIRE, true);
    EXPECT_EQ(me()->fp_locking, 1);
    camera_delete(c);
}

TEST_F(Fpgun, TheScannerNeedsAScannerWeaponAndHidesTheWeapon) {
    me()->fp_scanner_on = 1;
    EXPECT_FALSE(fpgun_render(me()));
    EXPECT_TRUE(fpgun_alt_view(me()));
    frame(10);
    EXPECT_EQ(me()->fp_scanner_on, 0);
    EXPECT_FALSE(fpgun_alt_view(me()));
}

} // namespace
