/*
 * Checks path planning and following on small hand-built nav graphs: where a point lies in the
 * graph, how a route to a goal is stored and walked, and what happens when none can be made. Each
 * test places nodes and links first, then entities, since planning searches the graph as it stands
 * at the call. It then either calls the planner directly and reads the entity's ai.path, or steps
 * the world and reads mode and submode. The last cases cover cover points, turning, and the hooks
 * through which the entity code reaches the planner.
 */
#include "tests/gamesrc/ai/ai_fixture.h"

#include "gamesrc/entity/entity_frame_hooks.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace {

class AiPath : public AiWorld {
  protected:
    // Some tests point the global player at an entity of this world, so it is cleared before the
    // base class takes the world down.
    void TearDown() override {
        entity_local_player = nullptr;
        AiWorld::TearDown();
    }
    // Nodes every 10 units along +x from the origin, linked in a chain.
    static std::vector<g_nav_node *> chain(int count) {
        std::vector<g_nav_node *> out;
        for (int i = 0; i < count; i++) {
            out.push_back(node({10.0f * i, 1, 0}));
            if (i > 0) link(out[i - 1], out[i]);
        }
        return out;
    }
    // Measures in the xz plane only. The margin shrinks the node: with radius 2 and margin 0.5, a
    // point must lie within 1.5 of the centre.
    static bool inside_some_node(const vector &p, float margin) {
        for (g_nav_node *n : nodes()) {
            float dx = p.x - n->pos.x, dz = p.z - n->pos.z;
            if (std::sqrt(dx * dx + dz * dz) <= n->radius - margin) return true;
        }
        return false;
    }
};

// Both tests grade a point 0 for inside, 1 for the border zone and 2 for outside. The node test
// compares squared distances: 2.2 squared is 4.84, above 4 + 0.25, hence 2.
TEST_F(AiPath, NodeAndCorridorTestsMeasureWithTheEntitysSize) {
    g_nav_node *a = node({0, 1, 0});
    g_nav_node *b = node({10, 1, 0});
    struct {
        vector p;
        int node, corridor;
    } cases[] = {
        {{0, 0, 0}, 0, 0},    // the node's centre, at the feet and the link's end
        {{1.8f, 0, 0}, 0, 0}, // 3.24 < 4 - 0.25
        {{2.0f, 0, 0}, 1, 0}, // touching: below 4 + 0.25
        {{2.2f, 0, 0}, 2, 0},  {{0, 3, 0}, 2, 2}, // above the node's height
        {{5, 0, 1.4f}, 2, 0},                     // inside the corridor's width 2 * (2 - 0.5)
        {{5, 0, 2.4f}, 2, 1},                     // within the widened box
        {{5, 0, 3.2f}, 2, 2},                     // beyond it
        {{12.5f, 0, 0}, 2, 2},                    // past the link's end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
        EXPECT_EQ(ai_node_test(c.p, 0.5f, 1.8f, true, a), c.node);
        float d = -1.0f;
        EXPECT_EQ(ai_corridor_test(c.p, 0.5f, a, b, &d), c.corridor);
        if (c.corridor == 1) {
            // The distance comes back squared: for z 2.4 it is 5.76 + 1 = 6.76.
            EXPECT_NEAR(d, c.p.z * c.p.z + 1.0f, 1e-4f); // to the link at y 1
        }
    }
    // A walker measures from the feet: the node's test position drops.
    ai_node_test({0, 0, 0}, 0.5f, 1.8f, true, a);
    EXPECT_FLOAT_EQ(a->test_pos.y, 1.0f - 1.5f + 0.9f);
}

// The result is 1 when the point lies in a node or corridor and 0 when the answer is only a
// fallback. A node fills a alone; a corridor fills both ends.
TEST_F(AiPath, TheClosestNodeIsTheOneHoldingThePointThenACorridorThenAFallback) {
    std::vector<g_nav_node *> n = chain(2);
    g_nav_node *tiny = node({0, 1, 20}, 0.3f); // too small for the entity
    g_nav_node *a = nullptr, *b = nullptr;
    EXPECT_EQ(ai_path_closest_node({10, 0, 0.5f}, 0.5f, 1.8f, true, &a, &b, false), 1);
    EXPECT_EQ(a, n[1]);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ai_path_closest_node({5, 0, 0}, 0.5f, 1.8f, true, &a, &b, false), 1);
    // Compared as sets because the order of the two ends is not part of the rule.
    EXPECT_EQ(std::set<g_nav_node *>({a, b}), std::set<g_nav_node *>({n[0], n[1]}));
    EXPECT_EQ(ai_path_closest_node({0, 0, 20}, 0.5f, 1.8f, true, &a, &b, false), 0);
    EXPECT_NE(a, tiny); // unusable nodes are never an answer
    EXPECT_EQ(a, n[0]); // 20 units: within the fallback's reach
    EXPECT_EQ(ai_path_closest_node({-30, 0, 0}, 0.5f, 1.8f, true, &a, &b, false), 0);
    EXPECT_EQ(a, nullptr);
    // The last argument lifts the reach limit: 30 units away gave null above and gives the nearest
    // usable node here.
    EXPECT_EQ(ai_path_closest_node({-30, 0, 0}, 0.5f, 1.8f, true, &a, &b, true), 0);
    EXPECT_EQ(a, n[0]);
}

TEST_F(AiPath, AGoalBesideTheEntityIsReachedWithoutASearch) {
    chain(2);
    entity *e = soldier({0, 0, 0});
    ASSERT_EQ(ai_go_to_point(e->handle, {1, 0, 1}), 1);
    EXPECT_EQ(e->ai.path.num_points, 2);
    // The two ends are nodes held inside the path itself, not members of the nav graph.
    EXPECT_EQ(e->ai.path.points[0], &e->ai.path.start_node);
    EXPECT_EQ(e->ai.path.points[1], &e->ai.path.goal_node);
    // Point 0 is where the entity already stands, so walking begins towards point 1.
    EXPECT_EQ(e->ai.path.cur_point, 1);
    // Along the corridor: still two points.
    ASSERT_EQ(ai_go_to_point(e->handle, {6, 0, 0}), 1);
    EXPECT_EQ(e->ai.path.num_points, 2);
}

TEST_F(AiPath, ALongRouteStoresFourPointsAndStillArrives) {
    std::vector<g_nav_node *> n = chain(6);
    entity *me = soldier({0, 0, 0});
    entity_local_player = soldier({0, 0, -40}, "post");
    entity_local_player->ai.mode = AI_MODE_INERT;
    const vector goal{50, 0, 0.5f};
    // Success is 0 here and failure -1, while ai_go_to_point answers 1 and 0.
    ASSERT_EQ(ai_go_to(me->handle, goal, false, false, false), 0);
    EXPECT_EQ(me->ai.mode, AI_MODE_WAITING);
    EXPECT_EQ(me->ai.submode, AI_SUBMODE_ON_PATH);
    EXPECT_EQ(me->ai.path.num_points, 4);
    EXPECT_EQ(me->ai.path.points[0], &me->ai.path.start_node);
    // The stored part ends at x 20 and the goal is at x 50, so arriving below shows that the rest
    // is planned on the way.
    EXPECT_EQ(me->ai.path.points[3], n[2]);
    run(20.0f);
    EXPECT_LT(vector_distance(me->pos, goal), 1.0f);
    EXPECT_EQ(me->ai.submode, AI_SUBMODE_NONE); // arrived: path done
    EXPECT_EQ(me->ai.path.num_points, 0);
}

TEST_F(AiPath, OutsideWaitingAGoalBeyondTheAttackRangeFails) {
    chain(2);
    entity *e = soldier({0, 0, 0});
    e->ai.fixed_range_on = 1;
    e->ai.fixed_range = 5.0f;
    // The node at z 0 has radius 2, less the entity's 0.5, which leaves 20 - 1.5 = 18.5. A range
    // of 5 falls short of that and 30 covers it.
    const vector far_out{10, 0, 20}; // 18.5 units from the nearest place in a node
    ai_set_mode(e->ai, AI_MODE_WAITING, -1, -1);
    EXPECT_EQ(ai_go_to_point(e->handle, far_out), 1);
    // Drops the route just found, so that the next answer comes from a plan made in the new mode.
    ai_path_clear(e->ai.path);
    ai_set_mode(e->ai, AI_MODE_INVESTIGATE, -1, -1);
    EXPECT_EQ(ai_go_to_point(e->handle, far_out), 0);
    e->ai.fixed_range = 30.0f;
    EXPECT_EQ(ai_go_to_point(e->handle, far_out), 1);
}

TEST_F(AiPath, AIsMadeInARowWalkLeftCentreAndRightOfTheCorridor) {
    std::set<float> offsets;
    for (int i = 0; i < 3; i++)
        offsets.insert(soldier({0, 0, 0})->ai.path.lateral_offset);
    // A set ignores which side comes first, and a repeated offset would leave fewer than three
    // entries.
    EXPECT_EQ(offsets, std::set<float>({-0.5f, 0.0f, 0.5f}));
}

TEST_F(AiPath, AnUnmannedVehicleBlocksAnInvestigatorUntilItMoves) {
    chain(3);
    entity *e = soldier({0, 0, 0});
    ai_set_mode(e->ai, AI_MODE_INVESTIGATE, -1, -1);
    e->ai.path.destination = {20, 0, 0}; // as a noise sets it
    ASSERT_EQ(ai_go_to_point(e->handle, e->ai.path.destination), 1);
    entity *cart = soldier({0.5f, 0, 0}, "cart");
    EXPECT_EQ(ai_path_follow(e->ai.path), -2);
    // Being blocked keeps the route: a second call gives the same answer, and once the cart is
    // gone the walk goes on without a new plan.
    EXPECT_EQ(ai_path_follow(e->ai.path), -2);
    place(cart, {0, 0, 30}, 0.0f);
    EXPECT_EQ(ai_path_follow(e->ai.path), 0);
    // A manned one, or a walker that is not in a hurry, is not blocked.
    place(cart, {0.5f, 0, 0}, 0.0f);
    cart->flags |= EF_MANNED;
    EXPECT_EQ(ai_path_follow(e->ai.path), 0);
    cart->flags &= ~EF_MANNED;
    ai_set_mode(e->ai, AI_MODE_WAYPOINTS, -1, -1);
    EXPECT_EQ(ai_path_follow(e->ai.path), 0);
}

TEST_F(AiPath, AFailedReplanWaitsForItsRetryAndThenGoesOn) {
    square();
    const int patrol = list("patrol", {0, 1, 2, 3});
    entity *e = soldier({0, 0, 0});
    ai_set_mode(e->ai, AI_MODE_WAYPOINTS, -1, -1);
    ASSERT_EQ(entity_follow_waypoints(e->handle, "patrol", AI_WAYPOINTS_LOOP), 0);
    run(1.0f);
    ASSERT_EQ(e->ai.submode, AI_SUBMODE_ON_PATH);
    e->ai.path.waypoint_list = -1; // the list is gone: no re-plan can succeed
    // The points already stored are still walked, so the failure shows only when they run out.
    // Stopping at the change of submode lets the timer be read while nearly full.
    for (int i = 0; i < 10 * 30 && e->ai.submode == AI_SUBMODE_ON_PATH; i++)
        step();
    EXPECT_EQ(e->ai.submode, AI_SUBMODE_PATH_PENDING);
    EXPECT_EQ(e->ai.path.num_points, 0);
    EXPECT_GT(timestamp_time_left(e->ai.path_retry_timer), 900);
    e->ai.path.waypoint_list = patrol;
    run(0.5f);
    EXPECT_EQ(e->ai.submode, AI_SUBMODE_PATH_PENDING); // not before the retry
    run(1.0f);
    EXPECT_EQ(e->ai.submode, AI_SUBMODE_ON_PATH);
    EXPECT_EQ(e->ai.mode, AI_MODE_WAYPOINTS);
}

TEST_F(AiPath, AGoToWithoutAPathWaitsToRetryInsteadOfClaimingOne) {
    entity *e = soldier({0, 0, 0});
    // There are no nodes yet, so planning must fail; the goal is where the fifth node of the chain
    // will stand.
    EXPECT_EQ(ai_go_to(e->handle, {40, 0, 0}, true, true, true), -1);
    EXPECT_EQ(e->ai.mode, AI_MODE_WAITING);
    EXPECT_EQ(e->ai.submode, AI_SUBMODE_PATH_PENDING);
    EXPECT_EQ(e->ai.flags & AI_FLAG_BUSY, 0u);
    // Once there is somewhere to walk, the retry finds it.
    chain(5);
    entity_local_player = soldier({0, 0, -40}, "post");
    entity_local_player->ai.mode = AI_MODE_INERT;
    run(1.2f);
    EXPECT_EQ(e->ai.submode, AI_SUBMODE_ON_PATH);
    EXPECT_GE(e->ai.path.num_points, 2);
}

TEST_F(AiPath, CoverPointsLieInsideNearbyNodesAndNeverExceedTheBuffer) {
    for (int x = 0; x < 12; x++)
        for (int z = 0; z < 12; z++) {
            g_nav_node *n = node({10.0f * x, 1, 10.0f * z});
            // The new node is at count - 1. Its neighbour in x was added 12 nodes earlier, at
            // count - 13, and its neighbour in z just before it, at count - 2. This relies on z
            // being the inner loop.
            if (x > 0) link(nodes().data[nodes().count - 13], n);
            if (z > 0) link(nodes().data[nodes().count - 2], n);
        }
    entity *e = soldier({0, 0, 0});
    ai_find_cover_points(e->handle, 150);
    EXPECT_EQ(ai_cover_point_count(), AI_COVER_MAX_POINTS);
    ai_find_cover_points(e->handle, 0); // the nodes around the entity: its own and two neighbours
    // The entity stands in the grid's corner, so its node has only the neighbours at x 10 and z
    // 10.
    EXPECT_EQ(ai_cover_point_count(), 3);
    ai_find_cover_points(e->handle, 5);
    ASSERT_EQ(ai_cover_point_count(), 5);
    for (int i = 0; i < ai_cover_point_count(); i++) {
        const vector &p = ai_cover_points()[i];
        EXPECT_TRUE(inside_some_node(p, 0.5f)) << p.x << ", " << p.z;
        EXPECT_FLOAT_EQ(p.y, 1.0f - 1.5f + 2.0f);
        EXPECT_LT(vector_distance(p, e->pos), 25.0f); // breadth first: near ones
    }
}

TEST_F(AiPath, TurningTakesTheShortWayAtMostTheClassSpeed) {
    entity *e = soldier({0, 0, 0});
    const vector left = e->eye_pos + vector{-10, 0, 1};
    const vector right = e->eye_pos + vector{10, 0, 1};
    // The returned angle is about 1.47 radians, far more than one frame can turn, so the speed
    // sits at the limit of 2.
    EXPECT_NEAR(ai_turn_to_point(e, right), std::atan2(10.0f, 1.0f), 0.01f);
    EXPECT_GT(e->physics_info.rot_velocity.y, 0.0f);
    EXPECT_NEAR(vector_length(e->physics_info.rot_velocity), 2.0f, 1e-4f);
    ai_turn_to_point(e, left);
    EXPECT_LT(e->physics_info.rot_velocity.y, 0.0f);
    frametime = 0.0f; // no NaN from a frame of no time
    ai_turn_to_point(e, right);
    EXPECT_TRUE(std::isfinite(e->physics_info.rot_velocity.y));
    // A target at the eye itself has no direction, and the angle is 0.
    EXPECT_FLOAT_EQ(ai_turn_to_point(e, e->eye_pos), 0.0f);
}

} // namespace

// The entity's go-to request reaches the planner through the entity frame's
// hooks; a landing restart drops the route and finds the node underfoot.
TEST_F(AiPath, AGoToRequestPlansThroughTheHooksAndARestartDropsTheRoute) {
    std::vector<g_nav_node *> n = chain(3);
    entity *e = soldier({0, 0, 0});
    EXPECT_EQ(entity_go_to(e->handle, {NAN, 0, 0}), -1);
    ASSERT_EQ(entity_go_to(e->handle, {20, 0, 0.5f}), 0);
    // This request leaves the entity in waypoint mode, whereas ai_go_to leaves it waiting.
    EXPECT_EQ(e->ai.mode, AI_MODE_WAYPOINTS);
    EXPECT_GT(e->ai.path.num_points, 0);
    EXPECT_FLOAT_EQ(e->ai.path.goal_node.pos.x, 20.0f);
    EXPECT_FLOAT_EQ(e->ai.path.goal_node.pos.z, 0.5f);
    place(e, {10, 0, 0.3f}, 0.0f);
    entity_frame_hook.ai_path_restart(e);
    EXPECT_EQ(e->ai.path.num_points, 0);
    EXPECT_EQ(e->ai.path.cur_point, -1);
    g_nav_node *a = nullptr, *b = nullptr;
    // Searches with the entity's own sizes, as the restart should have, to get the expected pair.
    ai_path_closest_node(e->pos, e->ai.radius, e->ai.height, true, &a, &b, false);
    EXPECT_EQ(e->ai.path.nav_a, a);
    EXPECT_EQ(e->ai.path.nav_b, b);
    // Without this, two nulls would satisfy the comparisons above.
    EXPECT_NE(e->ai.path.nav_a, nullptr);
}
