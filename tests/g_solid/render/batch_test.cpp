/*
 * Checks how a room's faces are turned into a render batch and how long that batch lives. The
 * tests make a solid from boxes, change face attributes where needed, build the batch and read
 * back its slots, render indices and tree. Attributes and face groups are set before the build,
 * because the build sorts faces into runs by them. Later tests follow the batch through shared
 * state: the render buffer, the count of cached rooms and the batch pointer in each room, which a
 * reset, a cut or a room's deletion changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "g_solid/face_group.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/gr_level.h"
#include "g_solid/portal.h"
#include "tests/g_solid/render/render_fixture.h"
#include "tests/support/owned_solid.h"
#include "ysdk/gr/gr_3d.h"

namespace {

using Batches = NullLevel;

// Appends to sizes without clearing it, so callers pass an empty vector for each texture. Overlay
// slots are passed over, which leaves the base runs of that texture to be counted.
int run_sizes(const g_room_batch *b, std::vector<int> *sizes, int texture) {
    int n = 0;
    for (int i = 0; i < b->slot_count; i++)
        if (!b->slots[i].overlay && b->slots[i].texture == texture) {
            sizes->push_back(b->slots[i].face_count);
            n++;
        }
    return n;
}

// 58 divisions along each edge give 6 * 58 * 58 = 20184 faces, more than a batch holds. The build
// still returns 0: the surplus faces keep render_index 0xFFFF, so counting the other values must
// give exactly the batch limit.
TEST_F(Batches, ARoomOfTwentyThousandFacesKeepsItsFirst16384) {
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {64, 64, 64}, 58));
    g_room *room = s->rooms.data[0];
    ASSERT_GE(room->faces.count, 20000);
    ASSERT_EQ(g_render_build_room_batch(s, room), 0);
    const g_room_batch *b = g_room_get_batch(room);
    EXPECT_EQ(b->face_count, G_RENDER_MAX_BATCH_FACES);
    int with_index = 0;
    for (g_face *f : faces_of(room))
        with_index += f->render_index != 0xFFFF;
    EXPECT_EQ(with_index, G_RENDER_MAX_BATCH_FACES);
    // Runs stay within their limits and share corners between quads.
    for (int i = 0; i < b->slot_count; i++) {
        EXPECT_LE(b->slots[i].face_count, G_RENDER_MAX_RUN_FACES);
        // Quads that shared nothing would need four corners per face; fewer than two per face
        // shows that neighbours reuse them. The bound suits large runs: a lone quad has 4 corners
        // and would not meet it.
        EXPECT_LT(b->slots[i].corner_count, 2 * b->slots[i].face_count);
    }
}

// The box has 6 * 11 * 11 = 726 faces. The first 700 keep texture 7 and overflow one run of 640,
// leaving 60; the last 26 take texture 9 and form a run of their own.
TEST_F(Batches, ARunOfSevenHundredFacesSplitsInto640And60) {
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {11, 11, 11}, 11));
    g_room *room = s->rooms.data[0];
    std::vector<g_face *> all = faces_of(room);
    ASSERT_EQ(all.size(), 726u);
    set_texture(all, 7);
    set_texture({all.begin() + 700, all.end()}, 9);
    ASSERT_EQ(g_render_build_room_batch(s, room), 0);
    std::vector<int> a, b;
    EXPECT_EQ(run_sizes(g_room_get_batch(room), &a, 7), 2);
    EXPECT_EQ(run_sizes(g_room_get_batch(room), &b, 9), 1);
    // Sorted so that the check doesn't depend on which of the two runs comes first in the slots.
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<int>{60, 640}));
    EXPECT_EQ(b, (std::vector<int>{26}));
}

TEST_F(Batches, RenderIndicesNumberTheDrawnFacesAndSkipTheRest) {
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0}, {{8, 0, 0}, {16, 8, 8}, 1}};
    OwnedSolid s(sb_make_rooms(boxes, 2, 2));
    g_room *room = s->rooms.data[0];
    std::vector<g_face *> all = faces_of(room);
    // The count at the end relies on these two faces not being portal faces, or they would be
    // subtracted twice.
    all[0]->attr.flags |= GF_NOT_DRAWN;
    all[1]->attr.flags |= GF_HIDDEN;
    ASSERT_EQ(g_render_build_room_batch(s, room), 0);
    const g_room_batch *b = g_room_get_batch(room);
    std::set<int> seen;
    for (g_face *f : all) {
        const bool out = g_face_is_portal(f) || (f->attr.flags & (GF_NOT_DRAWN | GF_HIDDEN));
        if (out) {
            EXPECT_EQ(f->render_index, 0xFFFF);
            continue;
        }
        // Stops the test on a bad index, such as 0xFFFF, before it is used to read the batch's
        // face array.
        ASSERT_LT(f->render_index, b->face_count);
        EXPECT_EQ(b->faces[f->render_index].face, f);
        seen.insert(f->render_index);
    }
    // Each index is below face_count, so face_count distinct values mean the numbers 0 to
    // face_count - 1 are all used, with no gap or repeat.
    EXPECT_EQ((int)seen.size(), b->face_count);
    // Four portal faces, two left out: the rest are drawn.
    EXPECT_EQ(b->face_count, (int)all.size() - 4 - 2);
}

TEST_F(Batches, FacesOfDifferentScrollGroupsGoToDifferentRuns) {
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {8, 8, 8}, 2));
    g_room *room = s->rooms.data[0];
    std::vector<g_face *> floor = wall_of(room, 1, 1);
    ASSERT_EQ(floor.size(), 4u);
    // Two of the four floor faces join group 3, so of the room's 24 faces two scroll and the other
    // 22 stay in a still run, which makes two slots.
    floor[0]->attr.group = floor[1]->attr.group = 3;
    g_face_group *g = g_face_group_new();
    g->id = 3;
    g->u_speed = 0.5f;
    varray_push(s->face_groups, g);
    // The group has to be in the solid's list and have its faces collected before the build, which
    // is where the scroll speed reaches the slot.
    g_face_group_collect_faces(g, s);
    ASSERT_EQ(g_render_build_room_batch(s, room), 0);
    const g_room_batch *b = g_room_get_batch(room);
    int scrolling = 0;
    for (int i = 0; i < b->slot_count; i++) {
        const g_render_slot &sl = b->slots[i];
        if (!sl.scrolling) continue;
        scrolling++;
        EXPECT_EQ(sl.face_count, 2);
        EXPECT_FLOAT_EQ(sl.u_speed, 0.5f);
    }
    EXPECT_EQ(scrolling, 1);
    EXPECT_EQ(b->slot_count, 2);
}

TEST_F(Batches, RunsReuseCornersInFaceOrderAndTheTreeListsEveryFace) {
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {12, 12, 12}, 6));
    g_room *room = s->rooms.data[0];
    ASSERT_EQ(g_render_build_room_batch(s, room), 0);
    const g_room_batch *b = g_room_get_batch(room);
    // The 6 * 36 = 216 faces fit in one run, so the checks below can read a single slot.
    ASSERT_EQ(b->slot_count, 1);
    const g_render_slot &sl = b->slots[0];
    // Six 6 x 6 grids share their edges: 6 * 49 corners, less the shared
    // edges and corners (texture coordinates tell walls apart at edges).
    EXPECT_LE(sl.corner_count, 6 * 49);
    // Corners are numbered by first use, and each face after the first
    // shares a corner with the one before it wherever one is left.
    int expect_next = 0, shared = 0;
    for (int k = 0; k < sl.face_count; k++) {
        const g_render_face &f = sl.faces[k];
        for (int c = 0; c < f.corner_count; c++) {
            // A corner may repeat an earlier number or take the next new one; anything higher
            // would mean a number was skipped. If the first quad uses 0 to 3, the next new corner
            // must be 4.
            EXPECT_LE(f.corners[c], expect_next);
            if (f.corners[c] == expect_next) expect_next++;
        }
        if (k == 0) continue;
        const g_render_face &p = sl.faces[k - 1];
        bool any = false;
        for (int c = 0; c < f.corner_count; c++)
            for (int d = 0; d < p.corner_count; d++)
                any |= f.corners[c] == p.corners[d];
        shared += any;
    }
    EXPECT_GT(shared, sl.face_count * 9 / 10);
    // The flattened tree lists every face once, in ascending lists.
    std::multiset<int> listed;
    std::vector<const g_render_node *> stack{b->root};
    while (!stack.empty()) {
        const g_render_node *n = stack.back();
        stack.pop_back();
        for (int i = 0; i < n->face_count; i++) {
            listed.insert(n->faces[i]);
            if (i) {
                EXPECT_LT(n->faces[i - 1], n->faces[i]);
            }
        }
        for (const g_render_node *c : n->child)
            if (c) stack.push_back(c);
    }
    // The multiset counts repeats and the set doesn't, so both sizes must equal face_count to rule
    // out a face listed twice as well as one left out.
    EXPECT_EQ((int)listed.size(), b->face_count);
    EXPECT_EQ((int)std::set<int>(listed.begin(), listed.end()).size(), b->face_count);
}

TEST_F(Batches, AFullBufferFailsTheBuildAndTheRendererResetsAndRetries) {
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0}, {{20, 0, 0}, {28, 8, 8}, 1}};
    OwnedSolid s(sb_make_rooms(boxes, 2, 8));
    g_room *a = s->rooms.data[0], *b = s->rooms.data[1];
    ASSERT_EQ(g_render_build_room_batch(s, a), 0);
    // Space taken by one batch, used to size the buffers below. Both rooms are cubes of the same
    // size with the same divisions.
    const int one = g_render_buffer_used();
    // Room for one batch and a half.
    ASSERT_EQ(g_render_buffer_init(one * 3 / 2), 0);
    ASSERT_EQ(g_render_build_room_batch(s, a), 0);
    // A failed build leaves its own room without a batch and doesn't disturb the one already in
    // the buffer.
    EXPECT_EQ(g_render_build_room_batch(s, b), -1);
    EXPECT_EQ(b->batch, nullptr);
    EXPECT_NE(a->batch, nullptr);

    // The renderer resets and builds again: both rooms are drawn, the
    // second after the reset dropped the first.
    matrix orient = identity_matrix;
    vector eye{4, 4, -30};
    gr_start_frame_3d(&orient, &eye, 90.0f, true, true);
    g_room *rooms[] = {a, b};
    for (g_room *r : rooms) {
        // The rooms are handed straight to the renderer, so the test fills in their screen
        // rectangles itself.
        r->screen_rect[2] = 640;
        r->screen_rect[3] = 480;
    }
    gr_level_renderer.rooms(s, rooms, 2);
    EXPECT_EQ(gr_level_stat.rooms_skipped, 0);
    EXPECT_EQ(gr_level_stat.rooms_drawn, 2);
    EXPECT_EQ(a->batch, nullptr);
    EXPECT_NE(b->batch, nullptr);
    EXPECT_EQ(g_render_cached_room_count(), 1);

    // A room too large for the whole buffer is skipped.
    ASSERT_EQ(g_render_buffer_init(one / 2), 0);
    gr_level_renderer.rooms(s, rooms, 2);
    EXPECT_EQ(gr_level_stat.rooms_skipped, 2);
}

TEST_F(Batches, ACutMakesTheBatchesOfTheRoomsItChangedStale) {
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0}, {{20, 0, 0}, {28, 8, 8}, 1}};
    OwnedSolid s(sb_make_rooms(boxes, 2, 2));
    g_room *a = s->rooms.data[0], *b = s->rooms.data[1];
    ASSERT_EQ(g_render_build_room_batch(s, a), 0);
    ASSERT_EQ(g_render_build_room_batch(s, b), 0);
    OwnedSolid cutter(sb_make_box_room({-1, -1, -1}, {1, 1, 1}, 1));
    // The cutter reaches one unit each way, so it spans y from -0.8 to 1.2 and crosses the first
    // room's floor at y = 0. The second room starts at x = 20, well out of reach, and must keep
    // its batch.
    const vector at{4.1f, 0.2f, 3.9f};
    ASSERT_TRUE(
        g_csg_start(s, cutter, 3, 0, &at, nullptr, nullptr, 2, 0.0f, nullptr, 0, nullptr, nullptr));
    // Between the stages the old batch is drawn as it was.
    while (g_csg_get_stage() >= 0 && g_csg_get_stage() < 7) {
        EXPECT_NE(g_room_get_batch(a)->state, G_BATCH_STALE);
        g_csg_do_stage();
    }
    // Runs the remaining stages to the end; the stale mark is checked once the cut has finished.
    while (g_csg_do_stage()) {
    }
    EXPECT_EQ(g_room_get_batch(a)->state, G_BATCH_STALE);
    EXPECT_EQ(g_room_get_batch(b)->state, G_BATCH_BUILT);
}

TEST_F(Batches, ADeletedRoomLeavesTheCache) {
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0}};
    OwnedSolid s(sb_make_rooms(boxes, 1, 1));
    g_room *extra = g_room_new(s, {30, 0, 0}, {31, 1, 1});
    ASSERT_EQ(g_render_build_room_batch(s, s->rooms.data[0]), 0);
    ASSERT_EQ(g_render_build_room_batch(s, extra), 0);
    EXPECT_EQ(g_render_cached_room_count(), 2);
    // The room is taken out of both lists before it is deleted, so neither is left pointing at it.
    varray_remove_value(s->rooms, extra);
    varray_remove_value(s->normal_rooms, extra);
    g_room_delete(extra, 1);
    EXPECT_EQ(g_render_cached_room_count(), 1);
    // With the deleted room out of the cache, the reset has the remaining room to deal with and
    // clears its batch pointer.
    g_render_reset_buffer();
    EXPECT_EQ(s->rooms.data[0]->batch, nullptr);
}

} // namespace
