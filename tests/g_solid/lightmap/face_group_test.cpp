/*
 * Checks that face groups gather the faces carrying their id and scroll the texture coordinates of
 * those faces over time. Each test makes its faces first, then its groups, and then advances time
 * with g_face_group_do_frame, reading the result from a face's first corner. Two groups may have
 * the same id, and their speeds then add up whether each holds its own list or they share one.
 * Liquid faces scroll by the speed set on their room instead, without a group.
 */
#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Owns one solid with one room for the length of a test. TearDown deletes the solid, so the test
// bodies must not.
struct FaceGroups : testing::Test {
    solid_builder b;
    g_room *room = nullptr;
    void SetUp() override {
        sb_begin(b);
        room = g_room_new(b.solid, {0, 0, 0}, {10, 10, 10});
    }
    void TearDown() override { g_solid_delete(b.solid, 1); }

    // A unit square at height y with texture u, v from 0.2 to 0.6.
    g_face *face(float y, int group) {
        const vector c[4] = {{0, y, 0}, {0, y, 1}, {1, y, 1}, {1, y, 0}};
        g_face *f = sb_add_face(b, room, c, 4);
        float uv[4][2] = {{0.2f, 0.2f}, {0.2f, 0.6f}, {0.6f, 0.6f}, {0.6f, 0.2f}};
        int i = 0;
        // Corners are visited from the face's first one, which therefore gets u = v = 0.2. That is
        // the start value behind the expected numbers below.
        FOR_CORNERS(f, k) {
            k->u = uv[i][0];
            k->v = uv[i][1];
            i++;
        }
        f->attr.group = group;
        return f;
    }
    // Collects at once, by id, so the faces have to exist with their group number set before this
    // is called.
    g_face_group *group(int id, float us, float vs) {
        g_face_group *g = g_face_group_new();
        g->id = id;
        g_face_group_set_speed(g, us, vs);
        varray_add(b.solid->face_groups, g);
        g_face_group_collect_faces(g, b.solid);
        return g;
    }
    static float first_u(const g_face *f) { return f->corners->u; }
    static float first_v(const g_face *f) { return f->corners->v; }
};

TEST_F(FaceGroups, GroupsCollectTheirFacesAndScrollThemOverTime) {
    g_face *a = face(1, 7), *other = face(2, 8), *c = face(3, 7);
    g_face_group *g = group(7, 0.5f, -0.3f);
    ASSERT_EQ(g->faces.count, 2);
    EXPECT_EQ(g->faces[0], a);
    EXPECT_EQ(g->faces[1], c);
    EXPECT_TRUE(g_face_group_has_face(g, c));
    EXPECT_FALSE(g_face_group_has_face(g, other));
    // Scrolling steps: u moves 0.5 a second and v -0.3; the average of each
    // is brought back into 0..1 by whole repeats.
    struct step {
        float seconds, u, v;
    } steps[] = {
        {0.2f, 0.3f, 0.14f}, {0.4f, 0.5f, 0.02f}, {1.0f, 0.0f, 0.72f}, {0.0f, 0.0f, 0.72f}};
    // Steps build on each other. After 0.6 seconds u is 0.5 and v is 0.02. One more second gives u
    // = 1.0 and v = -0.28 at the first corner, with averages 1.2 and -0.08, so u drops by 1 to 0.0
    // and v rises by 1 to 0.72.
    for (const step &s : steps) {
        g_face_group_do_frame(b.solid, s.seconds);
        EXPECT_NEAR(first_u(a), s.u, 1e-5) << s.seconds;
        EXPECT_NEAR(first_v(a), s.v, 1e-5) << s.seconds;
        EXPECT_NEAR(first_u(c), s.u, 1e-5);
        EXPECT_NEAR(first_u(other), 0.2f, 1e-6);
    }
}

TEST_F(FaceGroups, SharedIdsAddUpAndUnknownIdsScrollNothing) {
    g_face *a = face(1, 3);
    g_face_group *first = group(3, 0.1f, 0);
    g_face_group *second = group(3, 0.2f, 0);
    g_face_group *empty = group(99, 5, 5);
    EXPECT_EQ(g_face_group_find(b.solid, 3), first);
    EXPECT_EQ(g_face_group_find(b.solid, 4), nullptr);
    // Collected one at a time, both groups of id 3 list the same face. It is then moved by each:
    // 0.2 + 0.1 + 0.2 = 0.5.
    EXPECT_EQ(second->faces.count, 1);
    EXPECT_EQ(empty->faces.count, 0);
    EXPECT_EQ(g_face_group_do_frame(b.solid, 1.0f), 1);
    EXPECT_NEAR(first_u(a), 0.5f, 1e-5);
}

TEST_F(FaceGroups, CollectedTogetherGroupsOfOneIdShareOneListAndScrollItOnce) {
    g_face *a = face(1, 3), *other = face(2, 8), *c = face(3, 3);
    g_face_group *first = group(3, 0.1f, 0), *belt = group(8, 0.25f, 0);
    g_face_group *second = group(3, 0.2f, 0), *none = group(99, 5, 5);
    // Replaces the lists that group() filled. Until here the second group of id 3 had its own two
    // faces, which would have been moved twice.
    g_face_group_collect_all(b.solid);
    ASSERT_EQ(first->faces.count, 2);
    EXPECT_EQ(first->faces[0], a);
    EXPECT_EQ(first->faces[1], c);
    EXPECT_EQ(belt->faces.count, 1);
    EXPECT_EQ(none->faces.count, 0);
    // The second group of id 3 holds nothing itself but has the faces.
    EXPECT_EQ(second->faces.count, 0);
    EXPECT_EQ(second->same_as, first);
    EXPECT_TRUE(g_face_group_has_face(second, c));
    EXPECT_FALSE(g_face_group_has_face(second, other));
    EXPECT_EQ(g_face_group_find(b.solid, 3), first);
    // A frame moves them once at the sum of both speeds.
    g_face_group_do_frame(b.solid, 1.0f);
    EXPECT_NEAR(first_u(a), 0.5f, 1e-5);
    EXPECT_NEAR(first_u(c), 0.5f, 1e-5);
    EXPECT_NEAR(first_u(other), 0.45f, 1e-5);
    // One group scrolled alone moves them at its own speed.
    g_face_group_scroll(second, 1.0f);
    // The second group's own list is empty, so it has to reach the faces through same_as: 0.5 +
    // 0.2 = 0.7. The average u is 0.9, so no whole repeat is taken off.
    EXPECT_NEAR(first_u(a), 0.7f, 1e-5);
}

TEST_F(FaceGroups, LiquidsScrollOnlyInVisibleSkyRooms) {
    // Group -1 matches no group here, so only the liquid flag can make this face move.
    g_face *water = face(1, -1);
    water->attr.flags |= GF_LIQUID_SURFACE;
    g_face *wall = face(2, -1);
    room->has_liquid = 1;
    room->liquid_scroll_u = 1.0f;
    room->liquid_scroll_v = 0.0f;
    struct row {
        bool sky, visible;
        float moved;
    } rows[] = {{true, true, 0.25f}, {false, true, 0}, {true, false, 0}};
    for (const row &r : rows) {
        room->sky = r.sky;
        room->visible = r.visible;
        // Read anew for each row because the face keeps what earlier rows added. The one move
        // takes the average u from 0.4 to 0.65, short of a wrap that would spoil the difference.
        float before = first_u(water);
        g_face_group_do_frame(b.solid, 0.25f);
        EXPECT_NEAR(first_u(water) - before, r.moved, 1e-5) << r.sky << r.visible;
        EXPECT_NEAR(first_u(wall), 0.2f, 1e-6);
    }
}

} // namespace
