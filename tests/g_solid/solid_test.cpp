/*
 * Builds small solids from boxes with known corners and compares their counts, links, bounds, room
 * lookups and masses with values worked out by hand. Solids come from the builder (sb_begin, the
 * sb_add_ calls, then sb_finish, or one of the sb_make_ shortcuts) or are put together room by
 * room where only the portal links matter. Several results live on the solid itself: counting
 * pieces writes a label into the faces, and extraction then names a piece by that label, so the
 * order of calls within a test counts. Bounds are expected 0.0001 wider than the corners, which is
 * where the odd decimals come from.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "g_solid/g_csg.h"
#include "g_solid/bbox.h"
#include "g_solid/face.h"
#include "g_solid/portal.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "tests/support/owned_solid.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/matrix.h"

namespace {

// Every face must look into its room: the middle of the room's box lies in
// front of it for convex rooms.
void expect_faces_look_inwards(const g_solid *s) {
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
        ASSERT_NE(f->room, nullptr);
        vector mid = (f->room->bbox_min + f->room->bbox_max) * 0.5f;
        EXPECT_GT(plane_dist(f->pl, mid), 0.0f);
    }
}

TEST(SolidBuild, BoxRoomFacesLookIntoTheRoom) {
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {10, 4, 6}, 2));
    // The 2 splits each side into 2 x 2 faces: 6 * 4 = 24. The vertices are the 3 x 3 x 3 lattice
    // points without the one in the middle: 27 - 1 = 26.
    EXPECT_EQ(s->faces.count, 24);
    EXPECT_EQ(s->rooms.count, 1);
    EXPECT_EQ(s->vertices.count, 26);
    expect_faces_look_inwards(s);
    // sb_check returns null when it finds nothing wrong, and otherwise a text, which EXPECT_STREQ
    // prints on failure.
    EXPECT_STREQ(sb_check(s), nullptr);
    EXPECT_NEAR(s->bbox_min.x, -0.0001f, 1e-6f);
    EXPECT_NEAR(s->bbox_max.y, 4.0001f, 1e-6f);
    // The sphere holds every vertex.
    for (int i = 0; i < s->vertices.count; i++)
        EXPECT_LE(vector_distance(s->vertices.data[i]->pos, s->centre), s->radius + 1e-4f);
}

TEST(SolidBuild, TwoRoomsJoinedByAPortal) {
    // The last number of a box is its room. The boxes touch at x = 10, where room 1's whole end (y
    // and z from 2 to 8) lies within room 0's larger side and becomes the opening.
    sb_box boxes[] = {{{0, 0, 0}, {10, 10, 10}, 0}, {{10, 2, 2}, {20, 8, 8}, 1}};
    OwnedSolid s(sb_make_rooms(boxes, 2));
    // These counts are ASSERTs because the lines below index into both arrays.
    ASSERT_EQ(s->rooms.count, 2);
    ASSERT_EQ(s->portals.count, 1);
    g_portal *p = s->portals.data[0];
    g_room *a = s->rooms.data[0], *b = s->rooms.data[1];
    EXPECT_EQ(p->index, 0);
    EXPECT_TRUE((p->room_a == a && p->room_b == b) || (p->room_a == b && p->room_b == a));
    EXPECT_EQ(g_room_find_portal(a, b), p);
    EXPECT_EQ(g_room_find_portal(b, a), p);
    EXPECT_EQ(a->portals.count, 1);
    EXPECT_EQ(b->portals.count, 1);
    // One portal face in each room, both giving portal value 2.
    int in_a = 0, in_b = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (!g_face_is_portal(f)) continue;
        // The face does not hold the bare index: portal 0 appears as 2.
        EXPECT_EQ(f->attr.portal, 2);
        EXPECT_EQ(f->attr.texture, -1);
        in_a += f->room == a;
        in_b += f->room == b;
    }
    EXPECT_EQ(in_a, 1);
    EXPECT_EQ(in_b, 1);
    // The portal's box follows the opening, not the rooms: y starts at 2 and z ends at 8, each
    // widened by 0.0001.
    EXPECT_NEAR(p->bbox_min.y, 2.0f - 0.0001f, 1e-5f);
    EXPECT_NEAR(p->bbox_max.z, 8.0f + 0.0001f, 1e-5f);
    expect_faces_look_inwards(s);
    EXPECT_STREQ(sb_check(s), nullptr);
    EXPECT_EQ(g_room_path_exists(s, a, b), 1);
    // A room reaches itself, and a null target gives -1 rather than 0.
    EXPECT_EQ(g_room_path_exists(s, a, a), 1);
    EXPECT_EQ(g_room_path_exists(s, a, nullptr), -1);
    b->walk_stop = 1;
    EXPECT_EQ(g_room_path_exists(s, a, b), 1); // reaching it is enough
}

TEST(SolidBuild, PortalFacesGivenEitherWayShareOnePortal) {
    OwnedSolid s(g_solid_new());
    g_room *a = g_room_new(s, {0, 0, 0}, {1, 1, 1});
    g_room *b = g_room_new(s, {0, 0, 0}, {1, 1, 1});
    solid_builder bld;
    bld.solid = s;
    // The two faces share no corner: one lies at y = 0 with x from 0 to 1, the other at y = 3 with
    // x from 5 to 6. Only the pair of rooms can bring them together.
    vector q1[] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    vector q2[] = {{5, 3, 0}, {5, 3, 1}, {6, 3, 1}};
    g_face *f1 = sb_add_face(bld, a, q1, 3);
    g_face *f2 = sb_add_face(bld, b, q2, 3);
    g_portal *p1 = g_solid_add_portal_face(s, f1, a, b);
    // The rooms come in the opposite order here, yet the call must return the portal made above
    // and widen its box over both faces: x from 0 to 6, y from 0 to 3.
    g_portal *p2 = g_solid_add_portal_face(s, f2, b, a);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(s->portals.count, 1);
    EXPECT_LT(p1->bbox_min.x, 0.0f);
    EXPECT_GT(p1->bbox_max.x, 6.0f);
    EXPECT_GT(p1->bbox_max.y, 3.0f);
}

TEST(SolidRooms, FindRoomInsideEachRoomAndNoneOutside) {
    // Room 0 is L-shaped (two open boxes), room 1 joins it through a portal.
    sb_box boxes[] = {
        {{0, 0, 0}, {10, 10, 10}, 0}, {{0, 0, 10}, {5, 10, 20}, 0}, {{10, 2, 2}, {20, 8, 8}, 1}};
    OwnedSolid s(sb_make_rooms(boxes, 3, 2));
    g_room *a = s->rooms.data[0], *b = s->rooms.data[1];
    EXPECT_STREQ(sb_check(s), nullptr);
    // Room a spans x 0 to 10 up to z = 10, then only x 0 to 5 up to z = 20. So {8, 5, 15} is
    // inside a's bounding box but in the notch of the L, and belongs to no room; a lookup by boxes
    // alone would answer a. {15, 1, 5} lies under room 1, whose floor is at y = 2.
    struct {
        vector p;
        g_room *want;
    } cases[] = {
        {{5, 5, 5}, a},        {{2, 1, 18}, a},       {{0.5f, 9.5f, 0.5f}, a},
        {{15, 5, 5}, b},       {{19, 3, 3}, b},       {{8, 5, 15}, nullptr},
        {{25, 5, 5}, nullptr}, {{5, 15, 5}, nullptr}, {{15, 1, 5}, nullptr},
        {{-1, 5, 5}, nullptr},
    };
    for (auto &c : cases)
        EXPECT_EQ(g_solid_find_room_at(s, c.p), c.want) << c.p.x << " " << c.p.y << " " << c.p.z;
    // A point on the floor is in the room the floor faces.
    EXPECT_EQ(g_solid_find_room_at(s, {5, 0, 5}), a);

    // Moving inside a room keeps the hint; crossing a wall looks again.
    EXPECT_EQ(g_solid_find_room(s, b, {5, 5, 5}, {5, 5, 5}), b);
    EXPECT_EQ(g_solid_find_room(s, a, {5, 5, 5}, {6, 5, 5}), a);
    // At x = 10 the segment passes y = z = 5, within the opening, so a portal face is enough to
    // make the hint a be dropped.
    EXPECT_EQ(g_solid_find_room(s, a, {5, 5, 5}, {15, 5, 5}), b);
    // Without a hint the room is looked up from the end point.
    EXPECT_EQ(g_solid_find_room(s, nullptr, {0, 0, 0}, {2, 1, 18}), a);
    // The segment meets the ceiling at y = 10; the one below stays in open air.
    EXPECT_TRUE(g_solid_segment_crosses_faces(s, nullptr, {5, 5, 5}, {5, 12, 5}));
    EXPECT_FALSE(g_solid_segment_crosses_faces(s, nullptr, {5, 5, 5}, {6, 6, 6}));
}

TEST(SolidCopy, WeldMergesCoincidentVertices) {
    OwnedSolid s(g_solid_new());
    solid_builder b;
    sb_begin(b);
    // sb_begin has already given the builder a solid. It is deleted before s replaces it, or
    // nothing would free it.
    g_solid_delete(b.solid, 1);
    b.solid = s;
    // Two triangles whose shared corners are separate vertices 0.00005 apart.
    vector t1[] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    g_face *f1 = sb_add_face(b, nullptr, t1, 3);
    // Emptying the builder's vertex list keeps the second triangle from reusing the first one's
    // corners, hence 6 vertices rather than 4.
    b.verts.clear();
    vector t2[] = {{0.00005f, 0, 0}, {1, 0, 1.00005f}, {1, 0, 0}};
    g_face *f2 = sb_add_face(b, nullptr, t2, 3);
    ASSERT_TRUE(f1 && f2);
    EXPECT_EQ(s->vertices.count, 6);
    // The selection has to be carried over to the copy's own second face; a copied pointer would
    // still lead to f2 in the old solid.
    varray_add(s->selected_faces, f2);
    OwnedSolid plain(g_solid_copy(s, false));
    OwnedSolid welded(g_solid_copy(s, true));
    EXPECT_EQ(plain->vertices.count, 6);
    EXPECT_EQ(welded->vertices.count, 4);
    EXPECT_EQ(welded->faces.count, 2);
    // Faces belong to one piece when they share vertices, not when their corners merely coincide.
    // The plain copy keeps 6 vertices and two pieces; welding merges two pairs, leaving 4 vertices
    // and one piece.
    EXPECT_EQ(g_solid_count_pieces(plain), 2);
    EXPECT_EQ(g_solid_count_pieces(welded), 1);
    ASSERT_EQ(welded->selected_faces.count, 1);
    EXPECT_EQ(welded->selected_faces.data[0], welded->faces.first->solid_next);
    EXPECT_STREQ(sb_check(welded), nullptr);
}

TEST(SolidPieces, SeparateBoxesAreCountedInFaceListOrder) {
    solid_builder b;
    sb_begin(b);
    sb_add_block(b, nullptr, {0, 0, 0}, {1, 1, 1});
    sb_add_block(b, nullptr, {5, 0, 0}, {6, 1, 1});
    OwnedSolid s(sb_finish(b));
    EXPECT_EQ(g_solid_count_pieces(s), 2);
    int i = 0;
    // Labels are numbered in the order the pieces are met: six faces per block, so faces 0 to 5
    // carry 0 and 6 to 11 carry 1. They are read before g_solid_count_loose_pieces, which writes
    // labels too.
    for (g_face *f = s->faces.first; f; f = f->solid_next, i++)
        EXPECT_EQ(f->attr.label, i < 6 ? 0 : 1);
    // No rooms: no loose pieces.
    EXPECT_EQ(g_solid_count_loose_pieces(s), 0);
    OwnedSolid empty(g_solid_new());
    EXPECT_EQ(g_solid_count_pieces(empty), 0);
}

TEST(SolidPieces, FloatingChunkIsLooseAndExtracted) {
    solid_builder b;
    sb_begin(b, 2);
    sb_box boxes[] = {{{0, 0, 0}, {10, 10, 10}, 0}, {{10, 2, 2}, {20, 8, 8}, 1}};
    sb_add_rooms(b, boxes, 2);
    // These pointers are compared with f->room after sb_finish, so they rely on the builder
    // handing over the same room records.
    g_room *main = b.solid->rooms.data[0];
    g_room *other = b.solid->rooms.data[1];
    // A chunk floating in room 1 (faces out into the air) and a block
    // standing on the floor of room 0, joined to the walls.
    ASSERT_TRUE(sb_add_block(b, other, {14, 4, 4}, {16, 6, 6}));
    ASSERT_TRUE(sb_add_block(b, main, {0, 0, 0}, {2, 2, 2}));
    OwnedSolid s(sb_finish(b));
    int faces_before = s->faces.count;
    ASSERT_EQ(g_solid_count_loose_pieces(s), 1);
    int chunk = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        // The chunk spans x 14 to 16, so limits of 13 and 17 leave slack for the widened bounds.
        // The count of 6 below confirms that no wall face slips in.
        bool in_chunk = f->room == other && f->bbox_min.x > 13 && f->bbox_max.x < 17;
        EXPECT_EQ(f->attr.label, in_chunk ? 0 : -1);
        chunk += in_chunk;
    }
    EXPECT_EQ(chunk, 6);
    EXPECT_TRUE(g_solid_piece_is_loose(s, 0));

    // Let the chunk reach into room 0 with one face: room 0 becomes the
    // piece's main room and the faces in room 1 turn into portal faces.
    g_face *reach = nullptr;
    // Finds the chunk's x = 14 side by its outward normal. This still uses the labels from the
    // count above, so no other count may come between.
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.label == 0 && f->pl.normal.x < -0.5f) reach = f;
    ASSERT_NE(reach, nullptr);
    g_room_add_face(main, reach);
    int vertices_before = s->vertices.count;
    OwnedSolid piece(g_solid_extract_piece(s, 0));
    EXPECT_EQ(piece->faces.count, 6);
    EXPECT_EQ(piece->vertices.count, 8);
    // The face in room 0 leaves the solid (-1). The five in room 1 stay as portal faces, and each
    // gains a partner in room 0 (+5), which makes the 10 portal faces counted below.
    EXPECT_EQ(s->faces.count, faces_before - 1 + 5);
    // The five remaining sides still touch all 8 corners of the chunk, so no vertex goes away; the
    // piece has 8 of its own.
    EXPECT_EQ(s->vertices.count, vertices_before);
    int portal_faces = 0, in_main = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (f->bbox_min.x > 13 && f->bbox_max.x < 17 && g_face_is_portal(f)) {
            portal_faces++;
            in_main += f->room == main;
            EXPECT_EQ(f->attr.portal, 2); // the existing portal between the rooms
        }
    }
    EXPECT_EQ(portal_faces, 10);
    EXPECT_EQ(in_main, 5);
    EXPECT_EQ(s->portals.count, 1);
    EXPECT_STREQ(sb_check(s), nullptr);
    EXPECT_STREQ(sb_check(piece), nullptr);
    // The piece keeps its place in the world; extraction does not centre it.
    EXPECT_NEAR(piece->bbox_min.x, 14.0f - 0.0001f, 1e-5f);
}

TEST(SolidPieces, ChunkInTheMainRoomLeavesTheSolid) {
    solid_builder b;
    sb_begin(b);
    sb_box box{{0, 0, 0}, {10, 10, 10}, 0};
    sb_add_rooms(b, &box, 1);
    sb_add_block(b, b.solid->rooms.data[0], {4, 4, 4}, {5, 5, 5});
    OwnedSolid s(sb_finish(b));
    ASSERT_EQ(g_solid_count_loose_pieces(s), 1);
    OwnedSolid piece(g_solid_extract_piece(s, 0));
    EXPECT_EQ(piece->faces.count, 6);
    // With the whole chunk in one room no portal faces are needed: 12 - 6 faces and 16 - 8
    // vertices remain, just the room's walls.
    EXPECT_EQ(s->faces.count, 6);
    EXPECT_EQ(s->vertices.count, 8);
    EXPECT_STREQ(sb_check(s), nullptr);
    EXPECT_EQ(g_solid_count_loose_pieces(s), 0);
}

TEST(SolidPlacement, CentreTranslateAndMass) {
    solid_builder b;
    sb_begin(b);
    sb_add_block(b, nullptr, {2, 2, 2}, {6, 4, 4});
    OwnedSolid s(sb_finish(b));
    vector c;
    // Returns the old centre in c and moves the solid so that this point becomes the origin. The
    // block of 4 x 2 x 2 then reaches 2, 1 and 1 from it, which gives the bounds and the radius
    // below.
    g_solid_center(s, c);
    EXPECT_NEAR(c.x, 4.0f, 1e-4f);
    EXPECT_NEAR(c.y, 3.0f, 1e-4f);
    EXPECT_NEAR(s->bbox_max.x, 2.0001f, 1e-4f);
    EXPECT_NEAR(s->radius, std::sqrt(4.0f + 1.0f + 1.0f), 1e-4f);
    // Planes follow the moved vertices.
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        EXPECT_NEAR(plane_dist(f->pl, {0, 0, 0}), -std::fabs(f->pl.d), 1e-4f);
    // The offset is subtracted: the lower x bound goes from -2.0001 to -3.0001, not to -1.0001.
    // Passing the centre therefore puts it at the origin.
    g_solid_translate(s, {1, 0, 0});
    EXPECT_NEAR(s->bbox_min.x, -3.0001f, 1e-4f);

    OwnedSolid empty(g_solid_new());
    // The bounds are set by hand, as there are no vertices to derive them from.
    empty->bbox_min = {-1, -1, -1};
    empty->bbox_max = {1, 1, 1};
    vector com;
    matrix inv;
    EXPECT_FLOAT_EQ(g_solid_calc_mass_props(empty, com, inv, 2.0f), 8.0f);
    EXPECT_FLOAT_EQ(com.x, 0.0f);
}

TEST(SolidPlacement, MassOfACube) {
    solid_builder b;
    sb_begin(b);
    sb_add_block(b, nullptr, {-2, -2, -2}, {2, 2, 2});
    OwnedSolid s(sb_finish(b));
    vector com;
    matrix inv;
    // The widened bounds make the cube 4.0002 across, so the exact sum is about 64.01; the
    // tolerance below allows for that.
    float m = g_solid_calc_mass_props(s, com, inv, 1.0f);
    // Every quarter of every cell is filled: 64 cells of (4.0002 / 4)^3.
    EXPECT_NEAR(m, 64.0f, 0.05f);
    EXPECT_NEAR(vector_length(com), 0.0f, 1e-4f);
    EXPECT_NEAR(s->mass_cell_size, 4.0002f / 4.0f, 1e-4f);
    EXPECT_EQ(s->mass_grid[0], 0x0F);
    EXPECT_EQ(s->mass_grid[3], 0x8F); // top cell: entries and the exit at its top
    // A uniform cube's inertia is diagonal: its inverse too.
    EXPECT_GT(inv.rvec.x, 0.0f);
    EXPECT_NEAR(inv.rvec.y, 0.0f, 1e-6f);
}

TEST(SolidPlacement, MassOfAVeryWideSolidStaysFinite) {
    // Past some 3e13 the cell volume overflows a float, and the moments of
    // inertia long before; past 3.4e38 the solid's width itself does.
    for (float half : {2e13f, 1e18f, 2e38f}) {
        // For a half width of 2e13 the solid is 4e13 wide and a cell 1e13, whose cube of 1e39 is
        // beyond a float's 3.4e38. At 2e38 the width of 4e38 is already too large.
        solid_builder b;
        sb_begin(b);
        sb_add_block(b, nullptr, {-1, -1, -1}, {1, 1, 1});
        OwnedSolid s(sb_finish(b));
        for (int i = 0; i < s->vertices.count; i++)
            s->vertices.data[i]->pos *= half;
        // Writing pos directly leaves the faces' stored data behind. A move by zero brings it up
        // to date, and the solid's bounds are then recomputed before the mass calculation uses
        // them.
        g_solid_translate(s, {0, 0, 0}); // the faces follow
        g_solid_calc_bounds(s);
        vector com;
        matrix inv;
        const float m = g_solid_calc_mass_props(s, com, inv, 1.0f);
        // This comparison fails for NaN but passes for infinity, so the next line is needed as
        // well.
        EXPECT_GT(m, 0.0f) << half;
        EXPECT_TRUE(std::isfinite(m)) << half;
        // The tolerance scales with the solid, since float rounding errors grow with the
        // coordinates.
        EXPECT_LT(vector_length(com), half * 1e-3f) << half;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_TRUE(std::isfinite(inv[r][c])) << half << " " << r << c;
        for (int i = 0; i < s->vertices.count; i++) {
            const vector &p = s->vertices.data[i]->pos;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << half;
        }
    }
}

TEST(SolidRooms, DerivedByteLooksPastACorridor) {
    // r - n - c, and r - d (a dead end): r's derived byte follows c.
    OwnedSolid s(g_solid_new());
    g_room *r = g_room_new(s, {0, 0, 0}, {1, 1, 1});
    g_room *d = g_room_new(s, {0, 0, 0}, {1, 1, 1});
    g_room *n = g_room_new(s, {0, 0, 0}, {1, 1, 1});
    g_room *c = g_room_new(s, {0, 0, 0}, {1, 1, 1});
    g_portal_new(s, r, d);
    g_portal_new(s, r, n);
    g_portal_new(s, n, c);
    // r and c hold different values to show which one counts: the result is 0 for c's 1, then 1
    // once c holds 0, while r's own byte stays the same.
    r->file_bytes[1] = 0;
    c->file_bytes[1] = 1;
    g_room_update_derived(r);
    EXPECT_EQ(r->derived, 0);
    c->file_bytes[1] = 0;
    g_room_update_derived(r);
    EXPECT_EQ(r->derived, 1);
    // c still holds 0, which gave 1 just now. With id -1 and its own byte at 1, r gets 0 instead.
    r->id = -1;
    r->file_bytes[1] = 1;
    g_room_update_derived(r);
    EXPECT_EQ(r->derived, 0);
    // The search through portals gives up on nothing here.
    EXPECT_EQ(g_room_path_exists(s, d, c), 1);
}

TEST(SolidRooms, PathSearchGivesUpWhenFifteenRoomsWait) {
    // a opens onto n side rooms; only the last leads on to b. With 14 the
    // queue has room and b is found; the 15th waiting room ends the search.
    struct {
        int side_rooms;
        int want;
    } cases[] = {{14, 1}, {15, -1}};
    for (auto &c : cases) {
        OwnedSolid s(g_solid_new());
        g_room *a = g_room_new(s, {0, 0, 0}, {1, 1, 1});
        g_room *last = nullptr;
        for (int i = 0; i < c.side_rooms; i++) {
            // last ends up as the side room linked last, and b hangs on that one alone, so the
            // search cannot find b before the other side rooms have been queued.
            last = g_room_new(s, {0, 0, 0}, {1, 1, 1});
            g_portal_new(s, a, last);
        }
        g_room *b = g_room_new(s, {0, 0, 0}, {1, 1, 1});
        g_portal_new(s, last, b);
        EXPECT_EQ(g_room_path_exists(s, a, b), c.want) << c.side_rooms;
        // A room without portals is never entered.
        g_room *alone = g_room_new(s, {0, 0, 0}, {1, 1, 1});
        // -1 covers both outcomes: with 14 side rooms the search runs out of rooms, with 15 it
        // stops early.
        EXPECT_EQ(g_room_path_exists(s, a, alone), -1);
    }
}

TEST(SolidRooms, IdsDetailFlagsAndLiquid) {
    // Ids count down from INT_MAX in a counter shared by all solids, so rooms made by earlier
    // tests would shift the values expected here.
    g_room_reset_ids();
    OwnedSolid s(g_solid_new());
    g_room *a = g_room_new(s, {0, 0, 0}, {4, 4, 4});
    g_room *b = g_room_new(s, {0, 0, 0}, {4, 4, 4});
    EXPECT_EQ(a->id, INT_MAX);
    EXPECT_EQ(b->id, INT_MAX - 1);
    EXPECT_EQ(g_solid_find_room_by_id(s, INT_MAX - 1), b);
    EXPECT_EQ(b->index, 1);

    // New rooms start in the normal list; clearing the flag again must not add b twice.
    g_room_set_detail(b, s, false);
    EXPECT_EQ(s->normal_rooms.count, 2);
    g_room_set_detail(b, s, true);
    EXPECT_EQ(s->normal_rooms.count, 1);
    ASSERT_EQ(s->detail_rooms.count, 1);
    EXPECT_EQ(s->detail_rooms.data[0], b);
    g_room_set_detail(b, s, false);
    EXPECT_EQ(s->detail_rooms.count, 0);
    EXPECT_EQ(s->normal_rooms.data[1], b);

    // Room a has no faces, so none is visible and all_hidden comes out as 1.
    g_room_update_flag2(a);
    EXPECT_EQ(a->all_hidden, 1);

    a->has_liquid = 1;
    a->liquid_depth = 1.5f;
    // Depth is measured up from the room's floor at y = 0, and a point exactly on the surface
    // counts as in the liquid.
    EXPECT_TRUE(g_room_point_in_liquid(a, {1, 1.5f, 1}));
    EXPECT_FALSE(g_room_point_in_liquid(a, {1, 1.6f, 1}));
    // 1.5 - 0.5 = 1.0 of liquid above the point. Over the surface the result stops at 0 instead of
    // going negative.
    EXPECT_FLOAT_EQ(g_room_liquid_depth_at(a, {1, 0.5f, 1}), 1.0f);
    EXPECT_FLOAT_EQ(g_room_liquid_depth_at(a, {1, 3, 1}), 0.0f);

    // Depth 0 clears the liquid and adds nothing.
    a->liquid_depth = 0.0f;
    g_room_make_liquid_surface(a, s);
    EXPECT_EQ(a->has_liquid, 0);
    EXPECT_EQ(s->faces.count, 0);
}

TEST(SolidRooms, LiquidSurfaceFacesUpAndIsRebuilt) {
    // Done before a surface is really built; the depth 0 call in the test above makes no face and
    // goes without it.
    g_csg_init();
    OwnedSolid s(sb_make_box_room({0, 0, 0}, {8, 6, 4}));
    g_room *r = s->rooms.data[0];
    r->has_liquid = 1;
    r->liquid_depth = 2.0f;
    r->liquid_waveform = -1;
    g_room_make_liquid_surface(r, s);
    int liquid = 0;
    for (g_face *f = r->faces.first; f; f = f->room_next) {
        if (!g_face_is_liquid_surface(f)) continue;
        liquid++;
        // One of the two faces points up and the other down, hence the absolute value.
        EXPECT_NEAR(std::fabs(f->pl.normal.y), 1.0f, 1e-5f);
        EXPECT_NEAR(f->bbox_min.y, r->bbox_min.y + 2.0f - 0.0001f, 1e-5f);
        EXPECT_TRUE(f->attr.flags & GF_SEE_THROUGH);
    }
    EXPECT_EQ(liquid, 2); // seen from both sides
    r->liquid_depth = 3.0f;
    g_room_make_liquid_surface(r, s);
    liquid = 0;
    for (g_face *f = r->faces.first; f; f = f->room_next)
        liquid += g_face_is_liquid_surface(f);
    // Still 2, not 4: the second call removes the old surface before adding the one at depth 3.
    EXPECT_EQ(liquid, 2);
    EXPECT_STREQ(sb_check(s), nullptr);
}

TEST(SolidLifecycle, ClearReturnsEveryRecordToThePools) {
    // The pools are shared with the other tests, so the free counts are compared with those at the
    // start, not with fixed numbers.
    int faces = g_face_pool_free_count();
    int corners = g_face_vertex_pool_free_count();
    int vertices = g_vertex_pool_free_count();
    int nodes = g_bbox_pool_free_count();
    sb_box boxes[] = {{{0, 0, 0}, {10, 10, 10}, 0}, {{10, 2, 2}, {20, 8, 8}, 1}};
    g_solid *s = sb_make_rooms(boxes, 2, 3);
    EXPECT_LT(g_bbox_pool_free_count(), nodes);
    // A plain pointer is used so that the solid is gone before the counts are read, not at the end
    // of the test.
    g_solid_delete(s, 1);
    EXPECT_EQ(g_face_pool_free_count(), faces);
    EXPECT_EQ(g_face_vertex_pool_free_count(), corners);
    EXPECT_EQ(g_vertex_pool_free_count(), vertices);
    EXPECT_EQ(g_bbox_pool_free_count(), nodes);
}

TEST(SolidVertices, NewVertexDefaultsAndFindOrAdd) {
    g_vertex *v = g_vertex_create({1, 2, 3});
    EXPECT_EQ(v->index, -1);
    EXPECT_EQ(v->scratch, 0);
    EXPECT_EQ(v->faces.count, 0);
    // No solid owns this vertex, so it is freed by hand.
    g_vertex_free(v);

    OwnedSolid s(g_solid_new());
    bool found;
    g_vertex *a = g_solid_find_or_add_vertex(s, {1, 1, 1}, &found);
    EXPECT_FALSE(found);
    // 0.00005 away counts as the same vertex, while 0.0002 away, below, makes a new one.
    EXPECT_EQ(g_solid_find_or_add_vertex(s, {1.00005f, 1, 1}, &found), a);
    EXPECT_TRUE(found);
    g_solid_find_or_add_vertex(s, {1.0002f, 1, 1}, &found);
    EXPECT_FALSE(found);
}

} // namespace
