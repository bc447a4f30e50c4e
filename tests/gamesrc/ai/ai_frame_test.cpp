/*
 * Drives single AI frames and long walks through step() and checks the resulting mode, waypoint
 * index, timers or position. Most tests put an entity into a known state by writing its AI fields,
 * let the world step at 1/30 s, then compare. Tests that walk first lay the four-node square and
 * name lists of its node indices, since a path needs both the graph and a level group. step() runs
 * the AI of every entity that exists, so loops over cases delete their entities before the next
 * case begins.
 */
#include "tests/gamesrc/ai/ai_fixture.h"

#include "gamesrc/entity/entity_flags.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

class AiFrame : public AiWorld {
  protected:
    // The player pointer is global and outlives a test, so it is cleared before the world behind
    // it is torn down.
    void TearDown() override {
        entity_local_player = nullptr;
        AiWorld::TearDown();
    }
};

// The setup runs after the mode has been written and may change either entity; expect is the mode
// of "me" after exactly one step.
struct mode_case {
    const char *name;
    int mode;
    std::function<void(entity *me, entity *other)> setup;
    int expect;
};

TEST_F(AiFrame, EachModeEntersAndLeavesAsItsRuleSays) {
    const mode_case cases[] = {
        {"default waypoints without a list waits", 0,
         [](entity *me, entity *) {
             me->ai.default_mode = AI_MODE_WAYPOINTS;
             me->ai.waypoint_list = -1;
         },
         AI_MODE_WAITING},
        {"a mode outside the table turns inert", 42, [](entity *, entity *) {}, AI_MODE_INERT},
        {"look-at facing its object returns to the default", AI_MODE_LOOK_AT,
         [](entity *me, entity *other) { me->ai.look_at = other->handle; }, AI_MODE_WAITING},
        {"look-at without its object keeps looking", AI_MODE_LOOK_AT,
         [](entity *me, entity *) { me->ai.look_at = -1; }, AI_MODE_LOOK_AT},
        {"flight without a target returns to the default", AI_MODE_FLEE,
         [](entity *me, entity *) { me->ai.target = -1; }, AI_MODE_WAITING},
        {"an unarmed AI's flight ends in the default", AI_MODE_FLEE,
         [](entity *me, entity *other) {
             me->ai.target = other->handle;
             timestamp_set(me->ai.flee_timer, 0);
         },
         AI_MODE_WAITING},
        {"following without a player returns to the default", AI_MODE_FOLLOW_PLAYER,
         [](entity *, entity *) {}, AI_MODE_WAITING},
        {"the alarm outside its submodes waits", AI_MODE_ALARM, [](entity *, entity *) {},
         AI_MODE_WAITING},
        {"an attack without a target returns to the default", AI_MODE_ATTACK,
         [](entity *, entity *) {}, AI_MODE_WAITING},
        {"a waiting AI walks its waypoints again when told to", AI_MODE_WAITING,
         [](entity *me, entity *other) {
             entity_local_player = other;
             timestamp_set(me->ai.waypoints_again_timer, 0);
         },
         AI_MODE_WAYPOINTS},
        {"investigating a point out of reach gives up", AI_MODE_INVESTIGATE,
         [](entity *me, entity *) {
             // This test adds no nav nodes, so no path can lead to the point. The retry timer at 0
             // lets the attempt happen in the single step the case gets.
             me->ai.path.destination = {1000, 0, 0};
             timestamp_set(me->ai.path_retry_timer, 0);
         },
         AI_MODE_WAITING},
        {"an unarmed AI's panic ends in flight", AI_MODE_PANIC,
         [](entity *me, entity *other) {
             me->ai.target = other->handle;
             timestamp_set(me->ai.panic_timer, 0);
         },
         AI_MODE_FLEE},
        {"a sentry stays a sentry", AI_MODE_SENTRY, [](entity *, entity *) {}, AI_MODE_SENTRY},
    };
    for (const mode_case &c : cases) {
        SCOPED_TRACE(c.name);
        entity *me = soldier({0, 0, 0}, "post");
        // It stands straight along +z, the way soldier() makes "me" face, so the look-at case has
        // nothing left to turn and ends on its first frame.
        entity *other = soldier({0, 0, 20}, "post");
        // Written straight to the field instead of through ai_set_mode, so the frame itself meets
        // the raw value, including 42.
        me->ai.mode = c.mode;
        c.setup(me, other);
        step();
        EXPECT_EQ(me->ai.mode, c.expect);
        // A setup may have made "other" the player; the pointer must go before the entity is
        // deleted, or the next case would start with a dangling one.
        entity_local_player = nullptr;
        obj_delete(me);
        obj_delete(other);
    }
}

TEST_F(AiFrame, InertSwitchesTheWeaponOffEveryFrame) {
    entity *e = soldier({0, 0, 0});
    ASSERT_GE(e->ai.weapon, 0);
    e->ai.mode = AI_MODE_INERT;
    // The second round matters: a switch-off sent only on entering the mode would pass the first
    // and leave calls empty in the second.
    for (int i = 0; i < 2; i++) {
        e->ai.weapon_on[e->ai.weapon] = 1;
        calls.clear();
        step();
        EXPECT_EQ(calls, std::vector<std::string>{"off " + std::to_string(e->ai.weapon)});
    }
}

TEST_F(AiFrame, FirstFrameTakesUpTheDefaultWaypointsAndWalksInItsOwnAxes) {
    square();
    entity *e = soldier({0, 0, 0});
    // place() builds the forward vector as (sin, 0, cos) of the heading, so a quarter turn gives
    // (1, 0, 0).
    place(e, {0, 0, 0}, 1.5707964f); // facing +x, toward the second node
    // With no sideways offset the way to node 1 at (10, 1, 0) runs straight ahead, which the check
    // on move_input.x near 0 depends on.
    e->ai.path.lateral_offset = 0.0f;
    e->ai.default_mode = AI_MODE_WAYPOINTS;
    e->ai.waypoint_list = list("patrol", {1, 2});
    step();
    EXPECT_EQ(e->ai.mode, AI_MODE_WAYPOINTS);
    EXPECT_EQ(e->ai.submode, AI_SUBMODE_ON_PATH);
    // The move request of the mode handler reaches the input the same frame,
    // turned into the entity's axes: straight ahead.
    EXPECT_GT(e->ai.move_input.z, 0.5f);
    EXPECT_NEAR(e->ai.move_input.x, 0.0f, 0.05f);
    // After the mode, a look point keeps the entity turning toward it for
    // its time, then the timer is switched off.
    entity *idle = soldier({5, 0, 5});
    idle->ai.mode = AI_MODE_INERT;
    idle->ai.look_point = idle->eye_pos + vector{0, 0, -100}; // behind, turning right
    timestamp_set(idle->ai.look_point_timer, 100);
    // Called directly because step() would use up rot_velocity and zero it before it could be
    // read. The clock therefore has to be advanced by hand below.
    ai_do_frame(idle->ai);
    EXPECT_FLOAT_EQ(idle->physics_info.rot_velocity.y, 2.0f); // the class's fastest turn
    timestamp_advance_clocks(200);
    ai_do_frame(idle->ai);
    EXPECT_LT(idle->ai.look_point_timer.value, 0);
}

TEST_F(AiFrame, HoldFireIsClearForExactlyOneFrameBetweenHolds) {
    entity *e = soldier({0, 0, 0});
    e->ai.mode = AI_MODE_INERT;
    timestamp_set(e->ai.hold_fire_timer, 0); // as a weapon switched on starts it
    std::string trace;
    for (int i = 0; i < 300; i++) {
        step();
        trace += (e->ai.flags & AI_FLAG_HOLD_FIRE) ? 'H' : '.';
    }
    // Two clear frames in a row would mean that a new hold did not start right after the gap.
    EXPECT_EQ(trace.find(".."), std::string::npos) << trace;
    EXPECT_NE(trace.find("H.H"), std::string::npos) << trace;
    // Each hold lasts 100..600 ms: 3 to 19 frames of 33 ms.
    size_t at = trace.find('H');
    while (at != std::string::npos) {
        size_t end = trace.find('.', at);
        if (end == std::string::npos) break;
        // A hold already running at the first frame is not measured, and one cut off by the end of
        // the trace leaves the loop above.
        if (at > 0) {
            EXPECT_GE(end - at, 3u);
            EXPECT_LE(end - at, 19u);
        }
        at = trace.find('H', end);
    }
}

TEST_F(AiFrame, PausedAiDoesNothing) {
    entity *e = soldier({0, 0, 0});
    ai_paused = 1;
    step();
    // Mode 0 is what an unpaused first frame replaces with the default mode, so its survival shows
    // that the frame did not run.
    EXPECT_EQ(e->ai.mode, 0);
    ai_paused = 0;
}

// Visits are positions in the list, noted only when the index changes, so the starting 0 is
// absent. In a list of four, index 4 means the end has been passed: "one more pass" goes 1, 2, 3,
// 0, 1, 2, 3 and then 4.
struct pattern {
    const char *name;
    uint32_t flags;
    std::vector<int> visits; // waypoint indices taken up, in order
    int final_mode;
};

TEST_F(AiFrame, WaypointListsLoopPingPongOrEnd) {
    const pattern patterns[] = {
        {"loop", AI_WAYPOINTS_LOOP, {1, 2, 3, 0, 1, 2, 3, 0}, AI_MODE_WAYPOINTS},
        {"ping-pong", AI_WAYPOINTS_PING_PONG, {1, 2, 3, 2, 1, 0, 1, 2}, AI_MODE_WAYPOINTS},
        {"one more pass", AI_WAYPOINTS_ONE_MORE, {1, 2, 3, 0, 1, 2, 3, 4}, AI_MODE_WAITING},
        {"no rule stops at the end", 0, {1, 2, 3, 4}, AI_MODE_WAITING},
    };
    square();
    list("patrol", {0, 1, 2, 3});
    for (const pattern &p : patterns) {
        SCOPED_TRACE(p.name);
        entity *e = soldier({0, 0, 0});
        ai_set_mode(e->ai, AI_MODE_WAYPOINTS, -1, -1);
        ASSERT_EQ(entity_follow_waypoints(e->handle, "patrol", p.flags), 0);
        std::vector<int> visits;
        // The limit of 1200 frames, 40 s, turns a walker that gets stuck into a short visits
        // vector and a failed comparison instead of an endless loop.
        for (int i = 0; i < 40 * 30 && visits.size() < p.visits.size(); i++) {
            int before = e->ai.path.waypoint_index;
            step();
            if (e->ai.path.waypoint_index != before) visits.push_back(e->ai.path.waypoint_index);
        }
        EXPECT_EQ(visits, p.visits);
        // A further second lets a finished list settle into waiting, and shows that the repeating
        // ones are still walking.
        run(1.0f);
        EXPECT_EQ(e->ai.mode, p.final_mode);
        obj_delete(e);
    }
}

TEST_F(AiFrame, AWaypointsHoldKeepsTheWalkerStandingAndFacingItsLook) {
    square();
    // The second node square() adds, at (10, 1, 0), which is also the second point of the list.
    // Its hold must be set before the walker arrives.
    g_nav_node *corner = nodes().data[1];
    corner->hold_time = 2.0f;
    corner->has_look_dir = 1;
    corner->look_dir = {0, 0, -1};
    entity *e = patrol_past_second_point({0, 1, 2, 3});
    // The helper also returns when the list is refused or 30 s run out, so the index has to be
    // confirmed before the position counts as the held one.
    ASSERT_EQ(e->ai.path.waypoint_index, 2);
    const vector held = e->pos;
    run(1.5f);
    EXPECT_LT(vector_distance(e->pos, held), 0.01f);
    // The walker arrives heading +x and its next leg runs along +z, so a clearly negative z can
    // only come from the look direction.
    EXPECT_LT(e->orient.fvec.z, -0.5f); // turned toward the look point
    // By now 4.5 s have passed since arrival against a hold of 2 s, leaving ample time to walk
    // more than one unit.
    run(3.0f);
    EXPECT_GT(vector_distance(e->pos, held), 1.0f);
}

TEST_F(AiFrame, RestoringTheDefaultWaypointModeFollowsTheListAgain) {
    square();
    entity *e = soldier({0, 0, 0});
    e->ai.default_mode = AI_MODE_WAYPOINTS;
    e->ai.waypoint_list = list("patrol", {2, 3});
    e->ai.waypoint_mode = AI_WAYPOINTS_LOOP;
    ai_set_mode(e->ai, AI_MODE_LOOK_AT, -1, -1);
    ai_restore_default_mode(e->ai);
    EXPECT_EQ(e->ai.mode, AI_MODE_WAYPOINTS);
    EXPECT_EQ(e->ai.submode, AI_SUBMODE_ON_PATH);
    EXPECT_EQ(e->ai.path.waypoint_index, 0);
    EXPECT_EQ(e->ai.path.waypoint_flags, AI_WAYPOINTS_LOOP);
    EXPECT_GE(e->ai.path.num_points, 2);
    // A list that cannot be walked changes nothing.
    e->ai.waypoint_list = list("nowhere", {99});
    ai_set_mode(e->ai, AI_MODE_LOOK_AT, -1, -1);
    // The graph has only four nodes, so index 99 gives no path and the look-at mode must survive.
    ai_restore_default_mode(e->ai);
    EXPECT_EQ(e->ai.mode, AI_MODE_LOOK_AT);
}

// The guard walks its square for a minute: it stays on the nav graph, never
// stands still for long, and goes round.
TEST_F(AiFrame, APatrolOfAMinuteStaysOnTheGraphAndKeepsMoving) {
    square();
    entity *e = soldier({0, 0, 0});
    // No mode is set here: the first frame finds mode 0 and takes up this default.
    e->ai.default_mode = AI_MODE_WAYPOINTS;
    e->ai.waypoint_list = list("patrol", {0, 1, 2, 3});
    e->ai.waypoint_mode = AI_WAYPOINTS_LOOP;
    int laps_index_changes = 0;
    vector window_start = e->pos;
    for (int frame = 1; frame <= 60 * 30; frame++) {
        int before = e->ai.path.waypoint_index;
        step();
        laps_index_changes += e->ai.path.waypoint_index != before;
        ASSERT_TRUE(on_nav_graph(e->pos, e->ai.radius, e->ai.height))
            << "frame " << frame << " at " << e->pos.x << ", " << e->pos.z;
        // Every 150 frames, 5 s, the straight distance from the window's start is measured, not
        // the way walked. A walker fast enough to finish a whole lap in one window would look
        // stuck.
        if (frame % (5 * 30) == 0) {
            ASSERT_GT(vector_distance(e->pos, window_start), 2.0f) << "stuck near frame " << frame;
            window_start = e->pos;
        }
    }
    // A loop over four points changes the index four times a round, so 12 changes make three
    // rounds.
    EXPECT_GE(laps_index_changes, 12); // three times round at least
    EXPECT_EQ(e->ai.mode, AI_MODE_WAYPOINTS);
}

} // namespace

namespace {

TEST_F(AiFrame, ACivilianRunsFromAnArmedStrangerInSight) {
    struct {
        const char *name;
        int team;
        vector at;
        bool holstered;
        bool flees;
    } cases[] = {
        {"armed, of team 2, in front", 2, {0, 0, 10}, false, true},
        {"of a friendly team", 0, {0, 0, 10}, false, false},
        {"weapon holstered", 2, {0, 0, 10}, true, false},
        {"behind the civilian", 2, {0, 0, -10}, false, false},
        {"too far", 2, {0, 0, 25}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sentient (only such an AI takes a target) and unarmed.
        entity *civilian = soldier({0, 0, 0});
        // Both weapons have to go, because soldier() makes the same class that is armed elsewhere.
        civilian->ai.weapon = civilian->ai.alt_weapon = -1;
        civilian->flags |= EF_COWARD;
        ai_set_mode(civilian->ai, AI_MODE_WAYPOINTS, -1, -1);
        entity *stranger = soldier(c.at);
        entity_set_team(stranger, c.team);
        if (c.holstered) stranger->flags |= EF_HOLSTERED;
        // One step must be enough for the civilian to notice the stranger, take it as target and
        // flee.
        step();
        EXPECT_EQ(civilian->ai.mode, c.flees ? AI_MODE_FLEE : AI_MODE_WAYPOINTS);
        EXPECT_EQ(civilian->ai.target, c.flees ? stranger->handle : -1);
        if (c.flees) {
            // The step has already moved the clock by 33 ms, so the bound sits below a full 30 s.
            EXPECT_GT(timestamp_time_left(civilian->ai.flee_timer), 29000);
        }
        obj_delete(civilian);
        obj_delete(stranger);
    }
}

} // namespace
