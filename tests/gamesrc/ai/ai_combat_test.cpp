#include "tests/gamesrc/ai/ai_combat_fixture.h"

#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/weapon_class.h"

#include <cmath>
#include "gamesrc/object/obj_collide.h"

#include <gtest/gtest.h>

namespace {

TEST_F(AiCombat, HostilityFollowsTheTeamTableAndTheAttackersList) {
    const bool hostile[4][4] = {{0, 0, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}};
    entity *a = guard({0, 0, 0});
    entity *c = guard({0, 0, 5});
    for (int at = 0; at < 4; at++)
        for (int ct = 0; ct < 4; ct++) {
            entity_set_team(a, at);
            entity_set_team(c, ct);
            EXPECT_EQ(ai_is_hostile(a, c), hostile[at][ct]) << at << " against " << ct;
        }
    // Team 1 is hostile to nobody but those who attacked it; an attacker
    // that is gone leaves the list when the list is read.
    entity_set_team(a, 1);
    entity_set_team(c, 1);
    entity *gone = guard({0, 0, 8});
    varray_push(a->ai.attackers, gone->handle);
    varray_push(a->ai.attackers, c->handle);
    obj_delete(gone);
    EXPECT_TRUE(ai_is_hostile(a, c));
    EXPECT_EQ(a->ai.attackers.count, 1);
    EXPECT_FALSE(ai_is_hostile(a, nullptr));
}

TEST_F(AiCombat, TheFieldOfViewEndsAtItsCone) {
    entity *a = guard({0, 0, 0});
    a->fov_cos = 0.5f; // 60 degrees either side
    entity *o = guard({0, 0, 10});
    struct {
        float degrees;
        bool seen;
    } cases[] = {{0, true}, {59, true}, {61, false}, {180, false}};
    for (const auto &c : cases) {
        const float r = c.degrees * 3.14159265f / 180.0f;
        o->pos = {10 * std::sin(r), 0, 10 * std::cos(r)};
        EXPECT_EQ(ai_in_fov(a, o), c.seen) << c.degrees;
    }
    a->fov_cos = -1.0f; // sees all
    EXPECT_TRUE(ai_in_fov(a, o));
}

TEST_F(AiCombat, TargetChoiceTakesTheNearestHostileInSightAndHonoursTheDisguise) {
    struct tc {
        const char *name;
        vector at;
        void (*setup)(entity *p);
        bool found;
    } cases[] = {
        {"in front", {0, 0, 6}, [](entity *) {}, true},
        {"out of range", {0, 0, 6}, [](entity *p) { p->pos.z = 60; }, false},
        {"behind", {0, 0, -6}, [](entity *) {}, false},
        {"behind the wall", {0, 0, 20}, [](entity *) {}, false},
        {"of a friendly team", {0, 0, 6}, [](entity *p) { entity_set_team(p, 1); }, false},
        {"hidden", {0, 0, 6}, [](entity *p) { p->object::flags |= OF_HIDDEN; }, false},
        {"inert", {0, 0, 6}, [](entity *p) { p->ai.mode = AI_MODE_INERT; }, false},
        {"disguised and holstered beyond 4 units",
         {0, 0, 6},
         [](entity *p) {
             p->ai.flags |= AI_FLAG_DISGUISED;
             p->flags |= EF_HOLSTERED;
         },
         false},
        {"disguised and holstered within 4 units",
         {0, 0, 3.5f},
         [](entity *p) {
             p->ai.flags |= AI_FLAG_DISGUISED;
             p->flags |= EF_HOLSTERED;
         },
         true},
        {"disguised with the weapon out",
         {0, 0, 6},
         [](entity *p) { p->ai.flags |= AI_FLAG_DISGUISED; },
         true},
        {"disguised but just fired",
         {0, 0, 6},
         [](entity *p) {
             p->ai.flags |= AI_FLAG_DISGUISED;
             p->flags |= EF_HOLSTERED;
             timestamp_set(p->last_shot_timer, -500);
         },
         true},
    };
    for (const tc &c : cases) {
        SCOPED_TRACE(c.name);
        entity *g = guard({0, 0, 2});
        entity *p = player(c.at + vector{0, 0, 2});
        timestamp_advance_clocks(100); // the player's last shot lies over a second back
        c.setup(p);
        for (int i = 0; i < 2; i++) // once from the body, once from the eye
            EXPECT_EQ(ai_choose_target(g, 30.0f), c.found ? p->handle : -1);
        obj_delete(g);
        obj_delete(p);
        entity_local_player = nullptr;
    }
    // Two in sight: the nearer; an AI told to see all once sees behind it.
    entity *g = guard({0, 0, 0});
    entity *far = guard({2, 0, 8});
    entity *near = guard({-2, 0, 4});
    for (entity *e : {far, near})
        entity_set_team(e, player_team);
    EXPECT_EQ(ai_choose_target(g, 30.0f), near->handle);
    obj_delete(far);
    obj_delete(near);
    entity *back = guard({0, 0, -3});
    entity_set_team(back, player_team);
    EXPECT_EQ(ai_choose_target(g, 30.0f), -1);
    g->ai.flags |= AI_FLAG_SEE_ALL_ONCE;
    EXPECT_EQ(ai_choose_target(g, 30.0f), back->handle);
    EXPECT_FALSE(g->ai.flags & AI_FLAG_SEE_ALL_ONCE);
    // Its own handle clears the target.
    ai_set_target(g->ai, back->handle);
    ai_set_target(g->ai, g->handle);
    EXPECT_EQ(g->ai.target, -1);
}

TEST_F(AiCombat, ANoiseReachesListenersWithinItsRadiusOncePerPeriodUnlessLouder) {
    entity *src = player({0, 0, 0});
    entity *near = guard({6, 0, 0});
    entity *far = guard({14, 0, 0});
    for (entity *e : {near, far})
        ai_set_mode(e->ai, AI_MODE_WAYPOINTS, -1, -1);
    ai_alert_noise(src->handle, src->pos, 10.0f, false);
    EXPECT_EQ(near->ai.target, src->handle);
    EXPECT_EQ(near->ai.mode, AI_MODE_WAITING);
    EXPECT_GE(timestamp_time_left(near->ai.waypoints_again_timer), 5000 - 1);
    EXPECT_EQ(far->ai.target, -1);
    EXPECT_EQ(far->ai.mode, AI_MODE_WAYPOINTS);

    ai_alert_noise(src->handle, src->pos, 8.0f, false); // quieter, inside 750 ms
    ai_alert_noise(src->handle, far->pos, 8.0f, false);
    EXPECT_EQ(far->ai.target, -1);
    ai_alert_noise(src->handle, src->pos, 20.0f, false); // louder
    EXPECT_EQ(far->ai.target, src->handle);

    // After the period a quiet one is heard again; a room not drawn is deaf.
    entity *third = guard({0, 0, -6});
    ai_set_mode(third->ai, AI_MODE_WAITING, -1, -1);
    timestamp_advance_clocks(760);
    room->visible = 0;
    ai_alert_noise(src->handle, src->pos, 8.0f, false);
    EXPECT_EQ(third->ai.target, -1);
    room->visible = 1;
    timestamp_advance_clocks(760);
    ai_alert_noise(src->handle, src->pos, 8.0f, false);
    EXPECT_EQ(third->ai.target, src->handle);
    EXPECT_FALSE(ai_paused);
}

TEST_F(AiCombat, AnAlarmingNoiseOutOfSightIsInvestigatedAndScaresTheUnarmed) {
    entity *src = player({0, 0, 20});    // behind the wall
    entity *armed = guard({0, 0, 0});    // faces the wall
    entity *seeing = guard({12, 0, 14}); // faces the noise across the open side
    face(seeing, src->pos);
    entity *unarmed = guard({-12, 0, 14});
    unarmed->ai.weapon = unarmed->ai.alt_weapon = -1;
    for (entity *e : {armed, seeing, unarmed})
        ai_set_mode(e->ai, AI_MODE_WAITING, -1, -1);
    ai_alert_noise(src->handle, src->eye_pos, 30.0f, true);
    EXPECT_EQ(armed->ai.mode, AI_MODE_INVESTIGATE);
    EXPECT_EQ(armed->ai.submode, AI_SUBMODE_PATH_PENDING);
    EXPECT_EQ(vector_distance(armed->ai.path.destination, src->eye_pos), 0.0f);
    EXPECT_EQ(seeing->ai.mode, AI_MODE_WAITING); // its next search finds the source
    EXPECT_EQ(seeing->ai.target, src->handle);
    EXPECT_EQ(unarmed->ai.mode, AI_MODE_FLEE);
    // While paused nothing is heard.
    entity *late = guard({0, 0, 4});
    ai_set_mode(late->ai, AI_MODE_WAITING, -1, -1);
    ai_pause_all();
    timestamp_advance_clocks(800);
    ai_alert_noise(src->handle, src->pos, 30.0f, true);
    EXPECT_EQ(late->ai.target, -1);
    ai_unpause_all();
}

// A guard 8 units from the player, facing him, both lines clear, its weapon
// ready: each case changes one thing.
TEST_F(AiCombat, ThePrimaryFireDecision) {
    struct fc {
        const char *name;
        void (*setup)(entity *g, entity *p);
        bool fire, stop;
    } cases[] = {
        {"fires", [](entity *, entity *) {}, true, true},
        {"no target", [](entity *g, entity *) { g->ai.target = -1; }, false, true},
        {"between shots", [](entity *g, entity *) { timestamp_set(g->ai.next_shot_timer, 300); },
         false, false},
        {"target unseen",
         [](entity *g, entity *) { g->ai.target_visible = g->ai.target_eye_visible = 0; }, false,
         true},
        {"unseen but always seen",
         [](entity *g, entity *) {
             g->ai.target_visible = g->ai.target_eye_visible = 0;
             g->ai.flags |= AI_FLAG_ALWAYS_SEES_TARGET;
         },
         true, true},
        {"target dead", [](entity *, entity *p) { p->life = 0.0f; }, false, true},
        {"holding fire", [](entity *g, entity *) { g->ai.flags |= AI_FLAG_HOLD_FIRE; }, false,
         true},
        {"looking away", [](entity *g, entity *) { place(g, g->pos, 1.0f); }, false, true},
        {"beyond the weapon's range",
         [](entity *g, entity *p) {
             p->pos.z = g->pos.z + entity_weapon_class_get(g->ai.weapon)->range + 1;
         },
         false, true},
        {"walking a path", [](entity *g, entity *) { g->ai.submode = AI_SUBMODE_ON_PATH; }, false,
         true},
        {"stand_ground beyond its attack range",
         [](entity *g, entity *) {
             g->ai.attack_style = ATTACK_STYLE_STAND_GROUND;
             g->ai.fixed_range_on = 1;
             g->ai.fixed_range = 4.0f;
         },
         false, true},
    };
    for (const fc &c : cases) {
        SCOPED_TRACE(c.name);
        entity *g = guard({0, 0, -10});
        entity *p = player({0, 0, -2});
        ai_set_mode(g->ai, AI_MODE_ATTACK, -1, -1);
        ai_set_submode(g->ai, 2);
        ai_set_target(g->ai, p->handle);
        g->ai.target_visible = g->ai.target_eye_visible = 1;
        ai_set_weapon_ready(g->ai);
        timestamp_set(g->ai.next_shot_timer, 0);
        c.setup(g, p);
        if (vector_distance(p->pos, g->pos) > 50.0f) { // keep the eye on it
            place(p, p->pos, 0.0f);
            face(g, p->pos);
        }
        bool stop = false;
        EXPECT_EQ(ai_can_fire_primary(g->ai, &stop), c.fire);
        if (!c.fire) {
            EXPECT_EQ(stop, c.stop);
        }
        obj_delete(g);
        obj_delete(p);
        entity_local_player = nullptr;
    }
}

TEST_F(AiCombat, AimAndFireWaitsForTheDelayAndAFriendOutOfTheLine) {
    entity *g = guard({0, 0, -10});
    entity *p = player({0, 0, -2});
    ai_set_mode(g->ai, AI_MODE_ATTACK, -1, -1);
    ai_set_submode(g->ai, 2);
    ai_set_target(g->ai, p->handle);
    g->ai.target_visible = 1;
    ai_set_weapon_ready(g->ai);
    timestamp_set(g->ai.next_shot_timer, 0);
    auto fired = [] { return std::count(calls.begin(), calls.end(), "fire"); };
    timestamp_set(g->ai.fire_delay_timer, 500);
    ai_aim_and_fire(g->ai);
    EXPECT_EQ(fired(), 0);
    timestamp_set(g->ai.fire_delay_timer, 0);
    g->ai.friend_in_fire_line = 1;
    ai_aim_and_fire(g->ai);
    EXPECT_EQ(fired(), 0);
    g->ai.friend_in_fire_line = 0;
    ai_fire_enabled = 0;
    ai_aim_and_fire(g->ai);
    EXPECT_EQ(fired(), 0);
    ai_fire_enabled = 1;
    ai_aim_and_fire(g->ai);
    EXPECT_EQ(fired(), 1);
    // The first shot of a humanoid in attack arms the level's fight line.
    EXPECT_GE(timestamp_time_left(ai_fight_line_timer), 6000);
}

TEST_F(AiCombat, TheAttackClosesInHoldsResumesAndEvades) {
    grid();
    entity *p = player({0, 0, 8}); // before the wall
    place(p, p->pos, 3.14159265f); // looking back at the guard
    entity *g = guard({2, 0, -6});
    const float range = ai_max_range(g->ai);

    // Far beyond its range: it closes in along a path.
    p->pos.z = -6 + range + 2;
    g->ai.target = p->handle;
    g->ai.target_visible = 1;
    ai_start_attack(g->ai);
    EXPECT_EQ(g->ai.mode, AI_MODE_ATTACK);
    // (the nodes end short of the target: the path goes as near as it can)
    EXPECT_TRUE(g->ai.submode == 1 || g->ai.submode == 11) << g->ai.submode;

    // In range: it stands and fires (submode 2) ...
    p->pos = g->pos + vector{0, 0, 0.9f * range};
    ai_set_submode(g->ai, 0);
    ai_path_clear(g->ai.path);
    ai_start_attack(g->ai);
    ASSERT_EQ(g->ai.submode, 2);
    // ... until its submode timer runs out: it holds, side-stepping.
    timestamp_set(g->ai.submode_timer, 0);
    timestamp_set(g->ai.evade_timer, 100000);
    step_ais();
    ASSERT_EQ(g->ai.submode, 11);
    EXPECT_TRUE(g->ai.flags & AI_FLAG_FACE_TARGET);
    const int hold = timestamp_time_left(g->ai.submode_timer);
    EXPECT_GE(hold, 300 - 40);
    EXPECT_LE(hold, 1299);
    // Then it resumes, and waits half a second before firing again.
    timestamp_set(g->ai.submode_timer, 0);
    step_ais();
    EXPECT_EQ(g->ai.submode, 2);
    // (2000..3999 ms, or 1500 when it turns to its evasive phase)
    EXPECT_GE(timestamp_time_left(g->ai.submode_timer), 1500 - 40);
    EXPECT_GE(timestamp_time_left(g->ai.fire_delay_timer), 400);

    // With the player aiming straight at it, it leaves submode 2 at once.
    timestamp_set(g->ai.submode_timer, 100000);
    timestamp_set(g->ai.evade_timer, 0);
    matrix_from_fvec(p->eye_orient, g->pos - p->eye_pos);
    g->ai.visibility_timer = {};
    timestamp_set(g->ai.visibility_timer, 0);
    step_ais();
    EXPECT_EQ(g->ai.submode, 11);
}

TEST_F(AiCombat, AStandGroundGuardHoldsAndReloadsWithoutWalking) {
    grid();
    entity *p = player({0, 0, 4});
    entity *g = guard({0, 0, -8});
    g->ai.attack_style = ATTACK_STYLE_STAND_GROUND;
    g->ai.target = p->handle;
    g->ai.target_visible = 1;
    ai_start_attack(g->ai);
    ASSERT_EQ(g->ai.mode, AI_MODE_ATTACK);
    EXPECT_FALSE(ai_should_close_in(g->ai));
    g->ai.clip[g->ai.weapon] = 1; // below half
    ai_set_submode(g->ai, 2);
    ai_attack_hold(g->ai);
    EXPECT_EQ(g->ai.submode, 11);
    EXPECT_TRUE(entity_is_reloading(g) || g->reload_weapon == g->ai.weapon ||
                g->ai.clip[g->ai.weapon] > 1);
    const vector at = g->pos;
    for (int i = 0; i < 30; i++)
        step_ais();
    EXPECT_LT(vector_distance(g->pos, at), 0.01f);
}

TEST_F(AiCombat, AnAttackerGivesUpATargetOutOfSightBeyondItsBlindPursuit) {
    entity *p = player({0, 0, 20}); // behind the wall
    entity *g = guard({0, 0, 0});
    ai_set_default_mode(g->ai, AI_MODE_WAITING, 0);
    ai_set_mode(g->ai, AI_MODE_ATTACK, -1, -1);
    ai_set_submode(g->ai, 2);
    ai_set_target(g->ai, p->handle);
    g->ai.target_seen_time = level.level_time - 6.0f; // the class pursues blind for 5 s
    step_ais();
    step_ais();
    EXPECT_EQ(g->ai.target, -1);
    EXPECT_NE(g->ai.mode, AI_MODE_ATTACK);
}

TEST_F(AiCombat, AHitTurnsTheVictimOnItsAttackerOrPutsItToFlight) {
    entity *p = player({0, 0, 6});
    entity *g = guard({0, 0, 0});
    ai_set_mode(g->ai, AI_MODE_WAITING, -1, -1);
    crt_srand(1);
    int attacks = 0, flights = 0;
    for (int i = 0; i < 40; i++) {
        ai_set_mode(g->ai, AI_MODE_WAITING, -1, -1);
        g->ai.target = -1;
        ai_on_hit(g->ai, p->handle, 10.0f, false);
        attacks += g->ai.mode == AI_MODE_ATTACK && g->ai.target == p->handle;
        flights += g->ai.mode == AI_MODE_FLEE;
    }
    EXPECT_EQ(attacks + flights, 40);
    EXPECT_GT(attacks, flights); // 1 in 4 breaks off for two or three seconds
    // A friend's stray shot is ignored; a hit with no attacker does nothing.
    entity *mate = guard({3, 0, 0});
    ai_set_mode(g->ai, AI_MODE_WAITING, -1, -1);
    g->ai.target = -1;
    ai_on_hit(g->ai, mate->handle, 10.0f, false);
    ai_on_hit(g->ai, -1, 10.0f, false);
    EXPECT_EQ(g->ai.mode, AI_MODE_WAITING);
    // An unarmed victim flees from a player for a minute or two.
    g->ai.weapon = g->ai.alt_weapon = -1;
    ai_on_hit(g->ai, p->handle, 10.0f, false);
    EXPECT_EQ(g->ai.mode, AI_MODE_FLEE);
    EXPECT_GE(timestamp_time_left(g->ai.flee_timer), 59000);
}

} // namespace
