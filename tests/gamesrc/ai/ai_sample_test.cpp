// The sample level's description first: the mesh writers' helper of the
// same name would hide its picture type.
#include "tools/levels/sample_level.h"

#include "tests/gamesrc/ai/ai_fixture.h"

#include "g_solid/room.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/object/obj_hooks.h"

#include "gamesrc/level/level_navpoints.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_paths.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

class AiSample : public AiWorld {
  protected:
    static bool read(const zql_bytes &body, int version, bool (*reader)(yfile_stream &)) {
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "test.zql");
        yfile_stream_set_version(s, version);
        return reader(s) && !s.error && s.position == s.size;
    }
    // The sample level's nav points and patrol list, read as the level
    // loader reads them.
    static void load_sample_paths() {
        ASSERT_TRUE(read(zql_navpoints_body(sample_navpoints(), 180), 180, level_read_navpoints));
        ASSERT_TRUE(read(zql_groups_body({sample_patrol_group()}, 180), 180, level_groups_read));
    }
    // The sample level's rooms and walls, read as the level loader reads
    // its geometry chunk, and its nav points.
    static void load_sample_level() {
        const zql_level lv = sample_level_describe();
        g_solid_delete(level.solid, 1);
        level.solid = nullptr;
        for (const zql_chunk &c : lv.chunks)
            if (c.id == ZQL_GEOMETRY) {
                ASSERT_TRUE(read(c.body, lv.version, level_read_static_geometry));
            }
        ASSERT_NE(level.solid, nullptr);
        load_sample_paths();
    }
    // An entity of the sample's hall, its room drawn.
    static void in_room(entity *e) {
        g_room *r = g_solid_find_room_at(level.solid, e->pos + vector{0, 1, 0});
        ASSERT_NE(r, nullptr);
        r->visible = 1;
        obj_set_room(e, r);
    }
    // The sample's floors: the hall, corridor and stair at 0, eight steps of
    // half a unit, the yard at 4.
    static float floor_at(float x) {
        if (x < 30.0f) return 0.0f;
        if (x >= 36.0f) return 4.0f;
        return 0.5f * (std::floor((x - 30.0f) / 0.75f) + 1.0f);
    }
};

TEST_F(AiSample, NavPointsReadBackWithTheirLinksLooksAndHolds) {
    std::vector<zql_navpoint> pts(3);
    for (int i = 0; i < 3; i++) {
        pts[i].uid = 100 + i;
        pts[i].pos = {10.0f * i, 1, 0};
    }
    pts[0].links = {1};
    pts[1].links = {0, 2, 7}; // 7: no such point, dropped
    pts[2].directional = true;
    matrix_from_fvec(pts[2].orient, vector{0, 0, -1});
    pts[2].hold = 1.5f;
    pts[2].events = {5001, 5002};
    node({-50, 0, 0}); // a node from before the chunk
    ASSERT_TRUE(read(zql_navpoints_body(pts, 180), 180, level_read_navpoints));
    ASSERT_EQ(nodes().count, 4);
    g_nav_node *a = nodes().data[1], *b = nodes().data[2], *c = nodes().data[3];
    EXPECT_EQ(a->uid, 100);
    EXPECT_EQ(b->neighbours.count, 2); // files from 140 give absolute indices
    EXPECT_EQ(b->neighbours.data[0], nodes().data[0]);
    EXPECT_EQ(c->hold_time, 1.5f);
    EXPECT_TRUE(c->has_look_dir);
    EXPECT_NEAR(c->look_dir.z, -1.0f, 1e-5f);
    EXPECT_EQ(c->event_uids.count, 2);

    // Before 140 the indices count from the chunk's first point; there is no
    // hold and no event list.
    level_groups_level_init();
    g_solid_delete(level.solid, 1);
    level.solid = g_solid_new();
    node({-50, 0, 0});
    ASSERT_TRUE(read(zql_navpoints_body(pts, 139), 139, level_read_navpoints));
    EXPECT_EQ(nodes().data[2]->neighbours.data[0], nodes().data[1]);
    EXPECT_EQ(nodes().data[3]->hold_time, 0.0f);

    // A damaged chunk is refused.
    zql_bytes cut = zql_navpoints_body(pts, 180);
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(read(cut, 180, level_read_navpoints));
    zql_bytes huge = zql_navpoints_body(pts, 180);
    huge[3] = 0x7f; // a count no chunk can hold
    EXPECT_FALSE(read(huge, 180, level_read_navpoints));
}

// A hold read from a level file is a span the clock can count: one beyond
// its reach holds as long as it can, one that is no number or negative not
// at all. Seconds far beyond overflowed the milliseconds they became.
TEST_F(AiSample, ANavPointsHoldFromTheFileIsHeldWithinTheClock) {
    const struct {
        float hold;
        int ms;
    } cases[] = {
        {2.0f, 2000},
        {1e10f, TIMESTAMP_HALF - 1},
        {-4.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    const vector corners[4] = {{0, 1, 0}, {10, 1, 0}, {10, 1, 10}, {0, 1, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "hold " << c.hold);
        g_nav_free_nodes(nodes());
        level_groups_level_init();
        std::vector<zql_navpoint> square(4);
        for (int i = 0; i < 4; i++) {
            square[i].uid = 100 + i;
            square[i].pos = corners[i];
            square[i].links = {(i + 1) % 4, (i + 3) % 4};
        }
        square[1].hold = c.hold;
        ASSERT_TRUE(read(zql_navpoints_body(square, 180), 180, level_read_navpoints));
        entity *e = patrol_past_second_point({100, 101, 102, 103});
        ASSERT_EQ(e->ai.path.waypoint_index, 2);
        // The frame that reached the corner has gone by.
        EXPECT_NEAR(timestamp_time_left(e->ai.path.hold_timer), c.ms - 33, 1);
        obj_delete(e);
    }
}

// A guard on the sample level's patrol list walks from the hall through the
// corridor and up the steps to the yard's far end and back, for a minute:
// it never leaves the nav graph and never stands still for long.
TEST_F(AiSample, TheGuardWalksItsPatrolForAMinute) {
    load_sample_paths();
    // Whichever side of the corridors it was given.
    for (float side : {-0.5f, 0.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "lateral offset " << side);
        entity *guard = soldier({3, 0, 3});
        guard->ai.path.lateral_offset = side;
        guard->ai.default_mode = AI_MODE_WAYPOINTS;
        guard->ai.waypoint_list = level_group_find(SAMPLE_PATROL_GROUP);
        guard->ai.waypoint_mode = AI_WAYPOINTS_PING_PONG;
        ASSERT_GE(guard->ai.waypoint_list, 0);
        float furthest = 0.0f;
        int turns = 0;
        vector window_start = guard->pos;
        for (int frame = 1; frame <= 60 * 30; frame++) {
            int before = guard->ai.path.waypoint_index;
            step();
            guard->pos.y = floor_at(guard->pos.x);
            place(guard, guard->pos, heading(guard));
            turns += guard->ai.path.waypoint_index != before;
            furthest = std::max(furthest, guard->pos.x);
            ASSERT_TRUE(on_nav_graph(guard->pos, 0.0f, 0.0f))
                << "frame " << frame << " at " << guard->pos.x << ", " << guard->pos.y << ", "
                << guard->pos.z;
            if (frame % (5 * 30) == 0) {
                ASSERT_GT(vector_distance(guard->pos, window_start), 2.0f)
                    << "stuck near frame " << frame << " at " << guard->pos.x;
                window_start = guard->pos;
            }
        }
        EXPECT_GT(furthest, 48.0f); // reached the yard's far end
        EXPECT_GE(turns, 3);        // and turned back at least once
        EXPECT_EQ(guard->ai.mode, AI_MODE_WAYPOINTS);
        obj_delete(guard);
    }
}

// A guard waiting in the hall's corner and the player set down by the test
// across the hall: in sight, the guard alerts the level, attacks, steps
// into cover between bursts and fires, and the player's life drops; behind
// the pillar, the guard sees nothing and never fires. (Each shot here hits
// at once: the flight of the projectile is the weapon objects' part.)
TEST_F(AiSample, TheGuardSeesThePlayerAlertsTakesCoverAndFiresButNotThroughThePillar) {
    load_sample_level();
    struct {
        const char *name;
        vector player_at;
        bool fires;
    } cases[] = {
        {"across the open hall", {13, 0, 3}, true},
        {"behind the pillar", {12, 0, 12}, false},
    };
    ai_calls.fire = [](entity *e, bool) {
        if (object *t = obj_from_handle(e->ai.target)) t->life -= 5.0f;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ai_level_init();
        ai_fire_enabled = 1;
        entity *guard = soldier({3, 0, 3});
        entity_set_team(guard, 0);
        place(guard, guard->pos, 0.785f); // looking across the hall
        in_room(guard);
        ai_set_default_mode(guard->ai, AI_MODE_WAITING, 0);
        ai_set_mode(guard->ai, AI_MODE_WAITING, -1, -1);
        entity *pl = soldier(c.player_at);
        entity_set_team(pl, 2);
        place(pl, pl->pos, -2.3f);
        in_room(pl);
        entity_local_player = pl;
        const float life = pl->life;
        bool attacked = false, alerted = false, held = false;
        for (int frame = 0; frame < 10 * 30; frame++) {
            step(pl);
            attacked = attacked || guard->ai.mode == AI_MODE_ATTACK;
            alerted = alerted || timestamp_time_left(ai_alert_voice_timer) > 5000;
            held = held || (guard->ai.mode == AI_MODE_ATTACK && guard->ai.submode == 11);
        }
        EXPECT_EQ(attacked, c.fires);
        EXPECT_EQ(alerted, c.fires);
        EXPECT_EQ(held, c.fires);
        if (c.fires)
            EXPECT_LT(pl->life, life);
        else
            EXPECT_EQ(pl->life, life);
        entity_local_player = nullptr;
        obj_delete(guard);
        obj_delete(pl);
    }
}

} // namespace
