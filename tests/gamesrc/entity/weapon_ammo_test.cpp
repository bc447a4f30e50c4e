// Ammunition and handling: the reload's arithmetic and its sequence (clip
// drop, drain, completion, cancel), reloads in a netgame, automatic and
// refused reloads, ammunition added and capped, first-person shots,
// holstering, the modifiers, a weapon dropped as an item and stripping.
#include "gamesrc/level/level.h"
#include "tests/gamesrc/entity/weapon_fixture.h"

#include "g_solid/delvecut.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/level/material.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/physics.h"
#include "tests/support/stand_ins.h"

namespace {

using Ammo = Weapons;

// The reload time of every weapon of the table: 2 s x 666.6 ms.
constexpr int RELOAD_MS = 1333;

TEST_F(Ammo, AReloadFillsTheClipFromTheReserve) {
    struct row {
        bool player;
        int clip, reserve;
        int clip_after, reserve_after;
    };
    // The rifle's clip holds 30, so a clip of 7 has room for 23. A reserve of 10 gives all it has,
    // leaving 17 and 0; a reserve of 50 gives 23 and keeps 27.
    const row rows[] = {
        {true, 7, 10, 17, 0},
        {true, 7, 50, 30, 27},
        {false, 7, 50, 30, 50}, // an AI's reserve never runs down
    };
    for (const row &r : rows) {
        entity *e = armed("gunner", RIFLE, r.clip, r.reserve);
        if (r.player) player_body(e);
        ASSERT_TRUE(entity_reload_weapon(e, false, false));
        EXPECT_TRUE(entity_is_reloading(e));
        entity_update_reload(e);
        EXPECT_EQ(e->ai.clip[RIFLE], r.clip) << "nothing changes before the time is up";
        advance(RELOAD_MS);
        entity_update_reload(e);
        EXPECT_EQ(e->ai.clip[RIFLE], r.clip_after);
        EXPECT_EQ(reserve(e, RIFLE), r.reserve_after);
        EXPECT_FALSE(e->flags & EF_RELOADING);
        EXPECT_EQ(logged("fp reload"), r.player);
        // What a row leaves behind must go before the next. A "fp reload" still in the log from
        // the player's row would make the AI look as if a view had played its reload.
        obj_delete(e);
        forget_player_body();
        fp_playing.clear();
        log.clear();
    }
}

TEST_F(Ammo, AReloadDropsTheClipDrainsAndCompletesOrIsCancelled) {
    weapon_info &rifle = weapon_info_table[RIFLE];
    rifle.clip_mesh_file = "clip.y3m";
    // The pause counts in units of 666.6 ms like the reload time: 0.3 x 666.6 is 199.98, cut to
    // 199.
    rifle.clip_drop_pause = 0.3f; // 199 ms
    hold_pistol(RIFLE);
    entity *e = armed("gunner", RIFLE, 4, 50);
    ASSERT_TRUE(entity_reload_weapon(e, false, false));
    entity_update_reload(e);
    EXPECT_TRUE(thrown.empty());
    advance(199);
    entity_update_reload(e);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_FLOAT_EQ(thrown[0].mass, 0.3f);
    EXPECT_EQ(thrown[0].life_ms, 1000);
    EXPECT_EQ(std::string(thrown[0].mesh_file), "clip.y3m");
    EXPECT_NEAR(thrown[0].pos.y, 1.1f, 1e-4f) << "from the weapon in the hand";
    advance(400);
    entity_update_reload(e);
    EXPECT_EQ(thrown.size(), 1u) << "one clip a reload";

    // Switching weapons cancels it; the clip stays.
    e->ai.clip[CARBINE] = 10;
    e->ai.weapon = CARBINE;
    entity_update_reload(e);
    EXPECT_FALSE(e->flags & EF_RELOADING);
    // The whole reload time passes with the rifle out of the hand. Taking it up again must not
    // finish the old reload, which would make the clip 30 instead of 4.
    advance(RELOAD_MS);
    e->ai.weapon = RIFLE;
    entity_update_reload(e);
    EXPECT_EQ(e->ai.clip[RIFLE], 4);

    // A dying entity stops reloading.
    ASSERT_TRUE(entity_reload_weapon(e, false, false));
    e->flags |= EF_DYING;
    entity_update_reload(e);
    EXPECT_FALSE(e->flags & EF_RELOADING);

    // A player's flamethrower is drained first, then filled.
    weapon_info_table[FLAMER].reload_zero_drain = 0.5f;
    // The drain time is in plain seconds, unlike the clip's pause: 0.5 is 500 ms, so the clip
    // still reads 40 at 499 ms and 0 one millisecond later.
    entity *p = player_body(armed("gunner", FLAMER, 40, 200, {3, 0, 0}));
    ASSERT_TRUE(entity_reload_weapon(p, false, false));
    advance(499);
    entity_update_reload(p);
    EXPECT_EQ(p->ai.clip[FLAMER], 40);
    advance(1);
    entity_update_reload(p);
    EXPECT_EQ(p->ai.clip[FLAMER], 0);
    // By now 1833 ms have passed, beyond the end of the reload. The reserve pays for the room
    // there was before the drain: 100 - 40 = 60, and 200 - 60 = 140. Charging for the drained clip
    // would take 100.
    advance(RELOAD_MS);
    entity_update_reload(p);
    EXPECT_EQ(p->ai.clip[FLAMER], 100);
    EXPECT_EQ(reserve(p, FLAMER), 140);
}

// With the debris module in place of the log, a casing and a dropped clip
// are pieces that fly, sound with their weapon's set and go after their
// time; the casing alone passes through walls.
TEST_F(Ammo, CasingsAndDroppedClipsFlyAsDebris) {
    // Both service tables outlive this test, so they are saved before debris_install and put back
    // at the end.
    const clutter_services clutter_was = clutter_hook;
    const delvecut_services crater_was = delvecut_hook;
    debris_install();
    STAND_IN_SET(debris_from_entity, nullptr);
    foley_entry clink{};
    weapon_info &rifle = weapon_info_table[RIFLE];
    rifle.clip_mesh_file = rifle.shell_mesh_file = "pistol_tp.y3m";
    rifle.clip_sound_set = rifle.shell_sound_set = &clink;
    rifle.clip_drop_pause = 0.3f;
    rifle.shell_eject_velocity = 3.0f;
    rifle.shell_base_dir = {1, 0, 0};
    rifle.fp_mesh_file = "rifle_fp.y3c"; // the body's weapon prop casts the casings
    hold_pistol(RIFLE);
    entity *e = armed("gunner", RIFLE, 4, 50);
    struct row {
        const char *what;
        void (*make)(entity *e);
        int life_ms;
        bool through_walls;
    };
    const row rows[] = {
        {"casing", [](entity *e) { entity_eject_shell(e); }, 800, true},
        {"clip",
         [](entity *e) {
             // The clip leaves in an update, not when the reload starts, so the 199 ms pause has
             // to pass first. The piece's life then counts from this update.
             entity_reload_weapon(e, false, false);
             advance(199);
             entity_update_reload(e);
         },
         1000, false},
    };
    for (const row &r : rows) {
        r.make(e);
        debris *d = static_cast<debris *>(obj_type_first(OBJ_DEBRIS));
        ASSERT_NE(d, nullptr) << r.what;
        EXPECT_EQ(obj_type_next(d), nullptr) << r.what;
        ASSERT_NE(d->mesh, nullptr) << r.what;
        EXPECT_EQ(d->impact, &clink) << r.what;
        EXPECT_EQ(d->dflags, uint32_t(DF_RANDOM_BOUNCE | DF_FIRST_SOUND)) << r.what;
        EXPECT_TRUE(d->physics_info.flags & PF_RANDOM_BOUNCE) << r.what;
        EXPECT_EQ(d->material, 2) << r.what;
        EXPECT_EQ((d->physics_info.flags & PF_WORLD_COLLIDE) == 0, r.through_walls) << r.what;
        advance(r.life_ms - 1);
        EXPECT_FALSE(timestamp_elapsed(d->life_timer)) << r.what;
        advance(1);
        EXPECT_TRUE(timestamp_elapsed(d->life_timer)) << r.what;
        // The piece must go before the next row, which takes the first debris object as its own
        // and expects no second one.
        obj_delete(d);
    }
    clutter_hook = clutter_was;
    delvecut_hook = crater_was;
}

TEST_F(Ammo, ANetgameReloadGoesThroughTheServer) {
    // A client asks.
    multi_set_in_netgame(true);
    entity *me = player_body(armed("gunner", RIFLE, 3, 40));
    // False here does not mean that nothing happened. The client has sent its request, but the
    // reload itself waits for the server's message, played further down through
    // entity_apply_reload_message.
    EXPECT_FALSE(entity_reload_weapon(me, false, false));
    EXPECT_TRUE(logged("request reload 0"));
    EXPECT_FALSE(me->flags & EF_RELOADING);

    // The server applies and tells at once.
    multi_set_server(true);
    entity *ai = armed("gunner", RIFLE, 3, 40, {3, 0, 0});
    ASSERT_TRUE(entity_reload_weapon(ai, false, false));
    // The server fills the clip when the reload starts, before any time has passed. The reserve
    // stays at 40 since this is an AI, and the message gives the reserve first and the clip
    // second.
    EXPECT_EQ(ai->ai.clip[RIFLE], 30);
    EXPECT_TRUE(logged("send reload 0 40 30"));
    // Completion leaves a netgame's counters to the messages.
    ai->ai.clip[RIFLE] = 12;
    // The clip was set to 12 as a marker. A completion that moved rounds, as outside a netgame,
    // would turn it into 30; here the end of the reload just clears the flag.
    advance(RELOAD_MS);
    entity_update_reload(ai);
    EXPECT_EQ(ai->ai.clip[RIFLE], 12);
    EXPECT_FALSE(ai->flags & EF_RELOADING);

    // The client's answer to the server's message.
    multi_set_server(false);
    entity *other = armed("gunner", RIFLE, 0, 0, {6, 0, 0});
    // After the weapon come the new reserve and then the new clip. Both are in place at once,
    // though this body had no rounds, and the time that follows must not change them.
    entity_apply_reload_message(other, RIFLE, 35, 30);
    EXPECT_TRUE(other->flags & EF_RELOADING);
    EXPECT_EQ(other->ai.clip[RIFLE], 30);
    EXPECT_EQ(reserve(other, RIFLE), 35);
    advance(RELOAD_MS);
    entity_update_reload(other);
    EXPECT_EQ(other->ai.clip[RIFLE], 30);
    EXPECT_EQ(reserve(other, RIFLE), 35);
}

TEST_F(Ammo, AnEmptyClipReloadsByItselfWhenTheViewLetsIt) {
    entity *ai = armed("gunner", RIFLE, 0, 20);
    entity_update_reload(ai);
    EXPECT_TRUE(ai->flags & EF_RELOADING);

    multi_set_in_netgame(true);
    entity *net_ai = armed("gunner", RIFLE, 0, 20, {2, 0, 0});
    entity_update_reload(net_ai);
    EXPECT_FALSE(net_ai->flags & EF_RELOADING) << "an AI in a netgame does not";
    // A client player out of rounds asks nothing, frame after frame.
    entity *me = player_body(armed("gunner", RIFLE, 0, 0, {4, 0, 0}));
    for (int i = 0; i < 3; ++i)
        entity_update_reload(me);
    EXPECT_FALSE(logged("request reload 0"));
    multi_set_in_netgame(false);

    // Reserves are kept by ammunition type while clips are kept by weapon, hence the lookup. With
    // 20 rounds and no netgame, the view's fire action is what still holds the reload back.
    me->ai.ammo[entity_weapon_class_get(RIFLE)->ammo_type] = 20;
    fp_playing.insert(FP_ACTION_FIRE);
    entity_update_reload(me);
    EXPECT_FALSE(logged("fp reload")) << "not while the view fires";
    fp_playing.clear();
    entity_update_reload(me);
    EXPECT_TRUE(logged("fp reload"));
}

TEST_F(Ammo, ReloadsAreRefusedWhenNothingCanBeDone) {
    entity *p = player_body(armed("gunner", RIFLE, 30, 20));
    EXPECT_FALSE(entity_reload_weapon(p, false, false)) << "the clip is full";
    p->ai.clip[RIFLE] = 5;
    fp_playing.insert(FP_ACTION_ALT_FIRE);
    EXPECT_FALSE(entity_reload_weapon(p, false, false)) << "the view fires";
    // The third argument overrides the firing view but not a reload already running: the same call
    // a second time is refused.
    EXPECT_TRUE(entity_reload_weapon(p, false, true)) << "forced";
    EXPECT_FALSE(entity_reload_weapon(p, false, true)) << "already reloading";

    entity *cart = make("cart", {5, 0, 0});
    entity *rider = armed("gunner", RIFLE, 5, 20, {5, 0, 0});
    rider->host_handle = cart->handle;
    EXPECT_FALSE(entity_reload_weapon(rider, false, false)) << "in a vehicle";

    // An AI with nothing in reserve gets a full reserve back, but not rockets.
    entity *ai = armed("gunner", RIFLE, 5, 0, {8, 0, 0});
    // The call refuses and still has an effect: it raises the reserve from 0 to 90, so the same
    // call succeeds the next time.
    EXPECT_FALSE(entity_reload_weapon(ai, false, false));
    EXPECT_EQ(reserve(ai, RIFLE), 90);
    EXPECT_TRUE(entity_reload_weapon(ai, false, false));
    weapon_info_table[ROCKETS].clip_size_cur = 1;
    entity *rockets = armed("gunner", ROCKETS, 0, 0, {10, 0, 0});
    EXPECT_FALSE(entity_reload_weapon(rockets, false, false));
    EXPECT_EQ(rockets->ai.weapon, RIFLE);
}

TEST_F(Ammo, AddedAmmunitionIsCappedAndRestartsAnEmptyClip) {
    entity *e = armed("gunner", RIFLE, 10, 80);
    // The rifle's reserve holds at most 90: 80 + 30 would be 110, and the 20 too many are lost.
    entity_add_ammo(e, RIFLE, 30);
    EXPECT_EQ(reserve(e, RIFLE), 90);

    // During a reload of that weapon the pending reserve grows, capped too.
    entity *p = player_body(armed("gunner", RIFLE, 10, 50, {2, 0, 0}));
    ASSERT_TRUE(entity_reload_weapon(p, false, false));
    // The clip is to take 20 of the 50, and the other 30 are held as the pending reserve. Adding
    // 100 would give 130, cut to 90. Completion makes the pending figure the reserve, so rounds
    // added meanwhile must go into it.
    EXPECT_EQ(p->reload_reserve_ammo, 30);
    entity_add_ammo(p, RIFLE, 100);
    EXPECT_EQ(p->reload_reserve_ammo, 90);
    advance(RELOAD_MS);
    entity_update_reload(p);
    EXPECT_EQ(reserve(p, RIFLE), 90);

    entity *empty = armed("gunner", RIFLE, 0, -5, {4, 0, 0});
    // Added as it stands, -5 + 3 would be -2 and leave nothing to reload with. Counted from 0 it
    // is 3, and as the clip is empty the reload starts in the same call.
    entity_add_ammo(empty, RIFLE, 3);
    EXPECT_EQ(reserve(empty, RIFLE), 3) << "a negative reserve counts as none";
    EXPECT_TRUE(empty->flags & EF_RELOADING);
    entity_add_ammo(empty, KNIFE, 3); // no ammunition type: nothing
}

TEST_F(Ammo, FirstPersonShotsTakeTheirAmmunition) {
    entity *p = player_body(armed("gunner", RIFLE, 10, 20));
    const int rounds = entity_weapon_class_get(RIFLE)->ammo_type;
    struct row {
        int weapon;
        bool alt;
        int clip, reserve;
        int clip_after, reserve_after;
    };
    const row rows[] = {
        {RIFLE, false, 10, 20, 10, 19},     {RIOT_STICK, false, 5, 20, 5, 20},
        {RIOT_STICK, true, 5, 20, 4, 20},   {FLAMER, false, 40, 30, 70, 0},
        {FLAMER, false, 40, 300, 100, 240}, {FLAMER, false, 40, 0, 40, 0},
    };
    // Both counters are set anew for each row. A rifle shot takes one round from the reserve and
    // leaves the clip; the riot stick pays from its clip, and just for alternate fire. The
    // flamethrower tops its clip up to 100: from 40 with 300 in reserve it moves 60 and keeps 240.
    for (const row &r : rows) {
        p->ai.clip[r.weapon] = r.clip;
        p->ai.ammo[rounds] = r.reserve;
        entity_use_reserve_ammo(p, r.weapon, r.alt);
        EXPECT_EQ(p->ai.clip[r.weapon], r.clip_after) << r.weapon;
        EXPECT_EQ(p->ai.ammo[rounds], r.reserve_after) << r.weapon;
    }
    entity *ai = armed("gunner", RIFLE, 10, 20, {3, 0, 0});
    entity_use_reserve_ammo(ai, RIFLE, false);
    EXPECT_EQ(reserve(ai, RIFLE), 20) << "only a player's view shoots this way";
}

TEST_F(Ammo, HolsteringPutsTheWeaponAwayAndATurretKeepsItOut) {
    weapon_info_table[RIFLE].flags |= WIF_CONTINUOUS_FIRE;
    entity *e = armed("gunner", RIFLE, 10, 20);
    entity_weapon_on(e->handle, RIFLE, false);
    // A launch still 100 ms away must be called off as well; holstering leaves its timer at -1.
    timestamp_set(e->ai.launch_timers[0], 100);
    entity_holster_weapon(e);
    EXPECT_TRUE(entity_weapon_holstered(e));
    EXPECT_FALSE(entity_weapon_is_firing(e->handle, RIFLE));
    EXPECT_EQ(e->ai.launch_timers[0].value, -1);

    entity *turret = make("turret", {4, 0, 0});
    // The answer depends on the host as well as on the weapon: on the turret it counts as out,
    // though nothing has drawn it.
    e->host_handle = turret->handle;
    EXPECT_FALSE(entity_weapon_holstered(e)) << "on a turret";
    e->host_handle = -1;
    entity_unholster_weapon(e);
    EXPECT_FALSE(entity_weapon_holstered(e));

    entity *p = player_body(armed("gunner", DETONATOR, 0, 0, {2, 0, 0}));
    // A player's holstering is refused while a switch is pending or the draw plays. Each obstacle
    // is set alone and removed before the next; -1 means that no weapon is pending.
    body_player.fp_pending_weapon = CHARGE;
    entity_holster_weapon(p);
    EXPECT_FALSE(entity_weapon_holstered(p)) << "a weapon switch runs";
    body_player.fp_pending_weapon = -1;
    fp_playing.insert(FPGUN_DRAW);
    entity_holster_weapon(p);
    EXPECT_FALSE(entity_weapon_holstered(p)) << "the draw plays";
    fp_playing.clear();
    entity_holster_weapon(p);
    EXPECT_TRUE(logged("fp holster"));
    // The detonator draws the charge, which it must own.
    entity_unholster_weapon(p);
    EXPECT_TRUE(entity_weapon_holstered(p));
    ai_add_weapon(p->ai, CHARGE, -1);
    entity_unholster_weapon(p);
    EXPECT_FALSE(entity_weapon_holstered(p));
    EXPECT_TRUE(logged("fp draw"));
}

TEST_F(Ammo, TheSilencerAndTheMachinePistolSpecialToggle) {
    entity *p = player_body(armed("gunner", HANDGUN, 10, 20));
    entity_weapon_toggle_on(p, HANDGUN);
    EXPECT_TRUE(entity_weapon_toggle_is_on(p, HANDGUN));
    EXPECT_TRUE(entity_weapon_toggle2_is_on(p, HANDGUN));
    EXPECT_TRUE(logged("fp custom start " + std::to_string(HANDGUN)));
    entity_weapon_toggle_off(p, HANDGUN);
    EXPECT_FALSE(entity_weapon_toggle2_is_on(p, HANDGUN));

    ai_add_weapon(p->ai, PISTOL, -1);
    p->ai.weapon = PISTOL;
    // This toggle swaps weapons: the player is given PISTOL_SPECIAL and holds it. The state can be
    // asked by either number, and switching off by the special's number brings the pistol back.
    entity_weapon_toggle_on(p, PISTOL);
    EXPECT_EQ(p->ai.weapon, PISTOL_SPECIAL);
    EXPECT_TRUE(ai_has_weapon(p->ai, PISTOL_SPECIAL));
    EXPECT_TRUE(entity_weapon_toggle_is_on(p, PISTOL));
    EXPECT_TRUE(entity_weapon_toggle_is_on(p, PISTOL_SPECIAL));
    entity_weapon_toggle_off(p, PISTOL_SPECIAL);
    EXPECT_EQ(p->ai.weapon, PISTOL);
    EXPECT_FALSE(entity_weapon_toggle_is_on(p, PISTOL));
    EXPECT_TRUE(logged("fp custom leave " + std::to_string(PISTOL)));

    multi_set_in_netgame(true);
    entity_weapon_toggle_on(p, HANDGUN);
    EXPECT_FALSE(entity_weapon_toggle2_is_on(p, HANDGUN)) << "not in a netgame";
    multi_set_in_netgame(false);
    // Split screen is set outside a netgame, so it has to refuse the toggle on its own.
    netgame_mode.split_screen = true;
    entity_weapon_toggle_on(p, HANDGUN);
    EXPECT_FALSE(entity_weapon_toggle2_is_on(p, HANDGUN)) << "no silencer in split screen";
    EXPECT_FALSE(entity_weapon_toggle_is_on(p, 40));
}

TEST_F(Ammo, ADroppedWeaponBecomesAnItemOnTheFloor) {
    use_level(sb_make_box_room({-10, -1, -10}, {10, 5, 10}));
    static vector floor;
    static matrix lying;
    static std::vector<int> counts;
    counts.clear();
    entity_weapon_hook.weapon_item_drop = [](int, int32_t, const vector *f, const matrix *m,
                                             int count) {
        // The drop can also call this without a position, to learn whether an item of that weapon
        // exists. Such a call is answered but not counted, or there would be more than one entry a
        // drop.
        if (f) {
            floor = *f;
            lying = *m;
            counts.push_back(count);
        }
        return item_class_exists;
    };
    hold_pistol(RIFLE);
    // A fixed seed gives the same 60 random counts on each run. They have to reach both ends of
    // the range, 25 and 30, so a constant or narrower count fails.
    crt_srand(5);
    for (int i = 0; i < 60; ++i) {
        entity *e = armed("gunner", RIFLE, 10, 20);
        entity_drop_weapon_item(e);
        EXPECT_EQ(e->ai.weapon, -1);
        EXPECT_FALSE(ai_has_weapon(e->ai, RIFLE));
        obj_delete(e);
    }
    ASSERT_EQ(counts.size(), 60u);
    EXPECT_EQ(*std::min_element(counts.begin(), counts.end()), 25);
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 30);
    EXPECT_NEAR(floor.y, -1.0f, 1e-3f);
    EXPECT_NEAR(lying.uvec.y, 1.0f, 1e-4f) << "up is the floor's normal";
    EXPECT_NEAR(vector_dot(lying.fvec, lying.uvec), 0.0f, 1e-4f);

    // A small clip still gives four rounds.
    weapon_info_table[RIFLE].clip_size_cur = 2;
    entity *small = armed("gunner", RIFLE, 2, 0);
    entity_drop_weapon_item(small);
    EXPECT_EQ(counts.back(), 4);

    // No item of that weapon, or a grenade: the weapon stays in the hand.
    item_class_exists = false;
    entity *kept = armed("gunner", RIFLE, 2, 0, {2, 0, 0});
    entity_drop_weapon_item(kept);
    EXPECT_EQ(kept->ai.weapon, RIFLE);
    item_class_exists = true;
    hold_pistol(GRENADE);
    entity *thrower = armed("gunner", GRENADE, 0, 5, {4, 0, 0});
    entity_drop_weapon_item(thrower);
    EXPECT_EQ(thrower->ai.weapon, GRENADE);

    // No floor beneath: the weapon is gone and no item is made.
    ::level.solid = nullptr;
    // The earlier drops left their entries, so the list must be emptied to show that this one made
    // no item. Unlike in the two refusals above, the weapon is still taken away.
    counts.clear();
    entity *falling = armed("gunner", RIFLE, 2, 0, {6, 0, 0});
    entity_drop_weapon_item(falling);
    EXPECT_EQ(falling->ai.weapon, -1);
    EXPECT_TRUE(counts.empty());
}

TEST_F(Ammo, StrippingTakesEveryWeaponAndItsAmmunition) {
    entity *e = armed("gunner", RIFLE, 10, 20);
    ai_add_weapon(e->ai, SHOTGUN, -1);
    e->flags |= EF_HOLSTERED;
    entity_remove_all_weapons(e);
    EXPECT_EQ(e->ai.weapon, -1);
    EXPECT_FALSE(ai_has_weapon(e->ai, SHOTGUN));
    EXPECT_EQ(e->ai.clip[RIFLE], 0);
    EXPECT_EQ(entity_get_reserve_ammo(e, RIFLE), 0);
    EXPECT_FALSE(e->flags & EF_HOLSTERED);
    // The weapon number is already -1 here, and the total has to come out as 0 all the same.
    EXPECT_EQ(entity_get_total_ammo(e), 0);
}

} // namespace
