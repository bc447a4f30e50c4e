/*
 * Exercises the editor's operations on solids: selecting, extruding, bevelling, splitting,
 * welding, cutting and building rooms. A test builds a small solid, applies an operation, then
 * checks counts of faces and vertices and, where the result is closed, its validity and signed
 * volume. Box rooms have faces that look inward, so the floor is found with the normal (0, 1, 0)
 * and the top with (0, -1, 0). Several operations read the selection stored in the solid, so the
 * selecting calls have to come before them.
 */
#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_edit/g_edit.h"
#include "g_solid/g_edit/g_edit_solid.h"
#include "g_solid/g_primitive.h"
#include "g_solid/hooks.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/support/g_solid_check.h"
#include "tools/solid_builder/solid_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes a unit vector and returns the first match in list order. A dot product above 0.999 accepts
// normals within about 2.5 degrees, which on a box picks out a single side.
g_face *face_facing(g_solid *s, const vector &n) {
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (vector_dot(f->pl.normal, n) > 0.999f) return f;
    return nullptr;
}

// The corners form a ring with no null at the end, so the walk stops on meeting the first corner
// again. The face must have at least one corner. The result starts at f->corners, so comparing two
// results also compares the starting corner and the order.
std::vector<g_vertex *> corner_vertices(const g_face *f) {
    std::vector<g_vertex *> out;
    g_face_vertex *c = f->corners;
    do {
        out.push_back(c->vertex);
        c = c->next;
    } while (c != f->corners);
    return out;
}

TEST(GEditSelection, SelectWithAndWithoutToggle) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {1, 1, 1}, 1);
    g_face *a = s->faces.first, *b = a->solid_next;
    g_edit_select_face(s, a, false);
    g_edit_select_face(s, b, true);
    ASSERT_EQ(s->selected_faces.count, 2);
    // Selecting a selected face without toggle keeps the whole selection.
    g_edit_select_face(s, a, false);
    EXPECT_EQ(s->selected_faces.count, 2);
    // Another face without toggle becomes the only one.
    g_face *c = b->solid_next;
    g_edit_select_face(s, c, false);
    ASSERT_EQ(s->selected_faces.count, 1);
    EXPECT_EQ(s->selected_faces[0], c);
    // Toggling a face that is already selected takes it out again, so the count goes from 1 to 0.
    g_edit_select_face(s, c, true);
    EXPECT_EQ(s->selected_faces.count, 0);
    g_edit_select_all_faces(s);
    EXPECT_EQ(s->selected_faces.count, 6);
    g_edit_select_face_vertices(s);
    // Six faces with four corners name 24 vertices, but neighbours share them, so a selection
    // without duplicates holds 8.
    EXPECT_EQ(s->selected_vertices.count, 8);
    // The bounds start inverted. A width of 1 can therefore not come from the starting values; it
    // has to be measured from the selected vertices.
    vector mn{1e9f, 1e9f, 1e9f}, mx{-1e9f, -1e9f, -1e9f};
    EXPECT_EQ(g_edit_selection_bounds(s, mn, mx, nullptr, nullptr), 8);
    EXPECT_EQ(mx.x - mn.x, 1.0f);
    g_edit_clear_face_selection(s);
    g_edit_clear_vertex_selection(s);
    EXPECT_EQ(s->selected_faces.count + s->selected_vertices.count, 0);
    g_solid_delete(s, 1);
}

TEST(GEditExtrude, SelectedQuadKeepsItsVerticesAndGetsFourWalls) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {2, 2, 2}, 1);
    g_face *top = face_facing(s, {0, -1, 0});
    ASSERT_NE(top, nullptr);
    // Remembered before the extrusion, to show that the top keeps its own vertices and that the
    // four new ones go to the surrounding faces.
    auto own = corner_vertices(top);
    int verts = s->vertices.count, faces = s->faces.count;
    g_edit_select_face(s, top, false);
    g_edit_extrude_selection(s);
    // One new vertex per corner and one wall per edge: 8 vertices become 12 and 6 faces become 10.
    // Until the top is moved, the walls have no height.
    EXPECT_EQ(s->vertices.count, verts + 4);
    EXPECT_EQ(s->faces.count, faces + 4);
    EXPECT_EQ(corner_vertices(top), own);
    // Raising the selection opens the seam into walls: a taller box.
    for (g_vertex *v : own)
        v->pos.y += 1.0f;
    // The walls had no area when they were made, so their planes can be computed only after the
    // move. The test for a room keeps faces that already belong to one from being added twice.
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        g_face_calc_plane(f, nullptr);
        if (!f->room) g_room_add_face(s->rooms[0], f);
    }
    // The bounds and the tree depend on the final positions and on the room's face list, so they
    // come after the loop.
    g_solid_calc_bounds(s);
    g_room_build_bbox_tree(s->rooms[0]);
    EXPECT_TRUE(solid_is_valid(s));
    // The base stays 2 by 2 and the height grows from 2 to 3, which gives 12.
    EXPECT_NEAR(solid_region_volume(s), 12.0, 1e-4);
    // An empty selection changes nothing.
    g_edit_clear_face_selection(s);
    faces = s->faces.count;
    g_edit_extrude_selection(s);
    EXPECT_EQ(s->faces.count, faces);
    g_solid_delete(s, 1);
}

TEST(GEditSolid, FanSplitAndExtrudeFace) {
    // The caps are pentagons and the sides are quads, so looking for five corners finds a cap. The
    // loop keeps the last one.
    g_solid *s = g_solid_make_cylinder(5, 1.0f, 1.0f, 0);
    g_face *cap = nullptr;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (g_face_num_vertices(f) == 5) cap = f;
    ASSERT_NE(cap, nullptr);
    g_room *room = cap->room;
    g_solid_fan_split(s, cap, nullptr, true);
    // A fan over n corners gives n - 2 triangles, here 5 - 2 = 3. The call leaves the pieces
    // selected, which is how the test gets hold of them.
    EXPECT_EQ(s->selected_faces.count, 3);
    for (g_face *t : s->selected_faces) {
        EXPECT_EQ(g_face_num_vertices(t), 3);
        EXPECT_EQ(t->room, room);
    }
    // A triangle is left alone.
    g_face *tri = s->selected_faces[0];
    int faces = s->faces.count;
    g_solid_fan_split(s, tri, nullptr, false);
    EXPECT_EQ(s->faces.count, faces);
    EXPECT_TRUE(solid_is_valid(s));
    g_solid_delete(s, 1);

    // A square face moved up by one: the face plus four side quads; the
    // vertices it left stay in the solid.
    s = g_solid_new();
    g_face_attributes attr;
    g_face_attributes_init(attr);
    g_face *f = g_solid_new_face(s, attr);
    const vector sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    for (const vector &p : sq)
        g_face_add_corner(f, g_solid_add_vertex(s, p), 0, 0, 0, 0);
    g_face_calc_plane(f, nullptr);
    // The face itself moves to four new vertices at y = 1, and the sides join them to the old
    // four. The bottom stays open, so the test looks at counts and heights and not at whether the
    // solid is closed.
    g_solid_extrude_face(s, f, {0, 1, 0});
    EXPECT_EQ(s->faces.count, 5);
    EXPECT_EQ(s->vertices.count, 8);
    for (g_vertex *v : corner_vertices(f))
        EXPECT_EQ(v->pos.y, 1.0f);
    g_solid_delete(s, 1);
}

TEST(GEditSolid, FlippingAllFacesTwiceRestoresThePlanes) {
    g_solid *s = g_solid_make_wedge(1, 2, 3);
    std::vector<plane> before;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        before.push_back(f->pl);
    g_edit_flip_all_faces(s);
    // Faces turned outward make the signed volume negative. Without this check, a flip that did
    // nothing would pass the comparison below.
    EXPECT_LT(solid_region_volume(s), 0.0);
    g_edit_flip_all_faces(s);
    // Planes are paired by position, so this also relies on flipping to leave the order of the
    // face list unchanged.
    size_t i = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next, i++) {
        EXPECT_NEAR(f->pl.normal.x, before[i].normal.x, 1e-6f);
        EXPECT_NEAR(f->pl.normal.y, before[i].normal.y, 1e-6f);
        EXPECT_NEAR(f->pl.normal.z, before[i].normal.z, 1e-6f);
        EXPECT_NEAR(f->pl.d, before[i].d, 1e-6f);
    }
    g_solid_delete(s, 1);
}

TEST(GEditSolid, WeldClosesAT) {
    // Two boxes of one room side by side: the small one's corner sits in
    // the middle of the big one's edge.
    g_solid *s = sb_make_box_room({0, 0, 0}, {2, 2, 2}, 1);
    // The middle of the edge from (0, 0, 0) to (2, 0, 0), which the floor and the wall at z = 0
    // share. The new vertex belongs to no face yet.
    g_vertex *mid = g_solid_add_vertex(s, {1, 0, 0});
    // One insertion reaches both faces of the edge.
    EXPECT_EQ(g_solid_weld_vertex(s, mid), 1);
    EXPECT_EQ(mid->faces.count, 2);
    EXPECT_TRUE(solid_is_valid(s));
    // The general pass finds the vertex already in both faces. A count still at 2 shows that it
    // was not inserted a second time.
    g_solid_weld_t_junctions(s);
    EXPECT_EQ(mid->faces.count, 2);
    g_solid_delete(s, 1);
}

TEST(GEditSolid, CutByPlaneSplitsTheFacesItCrosses) {
    g_solid *s = g_solid_make_grid_box(2, 2, 2, 0, 0, 0);
    // Points on a plane satisfy n.p + d = 0, so this one lies at x = 0.25 in a box reaching from
    // -1 to 1. It crosses the floor, the top and two walls: four faces become eight, and with the
    // two untouched walls that makes 10. The cut adds no face inside the box, so the volume stays
    // 8.
    g_solid_cut_by_plane(s, {{1, 0, 0}, -0.25f});
    EXPECT_EQ(s->faces.count, 10);
    EXPECT_TRUE(solid_is_valid(s));
    EXPECT_NEAR(solid_region_volume(s), 8.0, 1e-4);
    g_solid_cut_grid(s);
    EXPECT_TRUE(solid_is_valid(s));
    g_solid_delete(s, 1);
}

// Bitmap size hook for the texture test: 64 by 64 for whatever number is asked, with false
// returned for negative ones.
bool size64(int bm, int *w, int *h) {
    *w = *h = 64;
    return bm >= 0;
}

TEST(GEditSolid, TextureRangeCutStopsAtTheFirstCutThatSplits) {
    // The hook table is shared by the whole program, so the old entry is kept and put back at the
    // end.
    bool (*saved)(int, int *, int *) = g_hooks.bitmap_size;
    g_hooks.bitmap_size = size64;
    g_solid *s = sb_make_box_room({0, 0, 0}, {10, 10, 10}, 1);
    g_face *f = face_facing(s, {0, 1, 0});
    ASSERT_NE(f, nullptr);
    f->attr.texture = 1;
    // u runs over 100 repeats along x; the allowed range for 64 texels is 32.
    g_face_vertex *c = f->corners;
    do {
        // x runs from 0 to 10, so u spans 100. v is held at 0, so that u alone can call for a cut.
        c->u = c->vertex->pos.x * 10.0f;
        c->v = 0.0f;
        c = c->next;
    } while (c != f->corners);
    int faces = s->faces.count;
    // One cut through a span of 100 leaves a piece of at least 50, still above 32. Gaining exactly
    // one face therefore shows that the call returns after its first split.
    EXPECT_TRUE(g_face_split_by_texture_range(s, f));
    EXPECT_EQ(s->faces.count, faces + 1);
    EXPECT_TRUE(solid_is_valid(s));
    g_hooks.bitmap_size = saved;
    g_solid_delete(s, 1);
}

TEST(GEditSolid, BuildRoomsFromFaces) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {4, 4, 4}, 2);
    // The box already has a room. Building again must end with one room holding all the faces, not
    // with a second one beside it.
    g_solid_build_rooms(s);
    ASSERT_EQ(s->rooms.count, 1);
    EXPECT_EQ(s->rooms[0]->faces.count, s->faces.count);
    EXPECT_FALSE(s->rooms[0]->detail);
    EXPECT_TRUE(solid_is_valid(s));
    g_solid_delete(s, 1);
}

// The water of a room the editor built is met on both sides of a cut
// through it, outside the room's tree and inside a tree built after it.
TEST(GEditSolid, WaterOfARoomBuiltFromFacesIsMetThroughCuts) {
    g_csg_init();
    g_solid *s = sb_make_box_room({0, 0, 0}, {8, 6, 8}, 1);
    g_solid_build_rooms(s);
    ASSERT_EQ(s->rooms.count, 1);
    g_room *r = s->rooms[0];
    // The liquid fields are set before the surface is made from them. The floor is at y = 0, so a
    // depth of 2 puts the water at y = 2.
    r->has_liquid = 1;
    r->liquid_depth = 2.0f;
    r->liquid_waveform = -1;
    g_room_make_liquid_surface(r, s);
    // Casts a ray straight up from y = 1, below the water, and returns the height at which it
    // meets a liquid surface. Hitting nothing, or some other face, gives -1, which matches neither
    // depth used here. The count is tested first, so the face is not looked at when there was no
    // hit.
    auto water_above = [&](float x) {
        g_collide_query q;
        q.start = {x, 1, 4};
        q.delta = {0, 10, 0};
        q.flags = G_COLLIDE_LIQUID;
        g_collide_hit hit;
        g_solid_collide(s, &q, &hit, true);
        return hit.count && g_face_is_liquid_surface(hit.face) ? hit.point.y : -1.0f;
    };
    // The plane x = 4 halves the room, and the probes at x = 2 and x = 6 fall on either side of
    // it.
    g_solid_cut_by_plane(s, {{1, 0, 0}, -4.0f});
    EXPECT_TRUE(solid_is_valid(s));
    EXPECT_GT(r->liquid_surfaces.count, 2);
    // The pass without a rebuild has to come first, because the second one replaces the tree.
    for (bool rebuilt : {false, true}) {
        if (rebuilt) g_room_build_bbox_tree(r);
        for (float x : {2.0f, 6.0f})
            EXPECT_NEAR(water_above(x), 2.0f, 1e-3f) << x << " rebuilt " << rebuilt;
    }
    // Making the surface again has to replace the divided water. A piece left at y = 2 would stop
    // the rising ray before it got to 3.
    r->liquid_depth = 3.0f;
    g_room_make_liquid_surface(r, s);
    EXPECT_TRUE(solid_is_valid(s));
    for (float x : {2.0f, 6.0f})
        EXPECT_NEAR(water_above(x), 3.0f, 1e-3f) << x;
    g_solid_delete(s, 1);
}

TEST(GEditSolid, SmallMeasures) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {2, 2, 2}, 1);
    g_face *f = face_facing(s, {0, 1, 0});
    g_face_vertex *c = f->corners;
    do {
        // A floor of 2 by 2 covers 4 by 4 in texture space. The areas 16 and 4 have the ratio 4,
        // and the scale is its square root, 2.
        c->u = c->vertex->pos.x * 2.0f;
        c->v = c->vertex->pos.z * 2.0f;
        c = c->next;
    } while (c != f->corners);
    // Texture space twice world space in each direction: area ratio 4.
    EXPECT_NEAR(g_face_texture_scale(f), 2.0f, 1e-5f);
    vector ext;
    g_edit_vertex_extent(s, ext);
    EXPECT_EQ(ext.x, 2.0f);
    plane planes[1] = {{{1, 0, 0}, -1.0f}};
    int first[1] = {1}, second[1] = {0};
    // The plane x = 1 runs through the middle of the box and gives 1. With a count of 0 there is
    // no plane to test, and the answer is -1.
    EXPECT_EQ(g_box_planes_test({0, 0, 0}, {2, 2, 2}, planes, 1, first, second), 1);
    EXPECT_EQ(g_box_planes_test({0, 0, 0}, {2, 2, 2}, planes, 0, first, second), -1);
    g_solid_delete(s, 1);
}

} // namespace

namespace {

TEST(GEditSolid, FlipEdgeTurnsTheDiagonal) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {2, 2, 2}, 1);
    g_face *floor = face_facing(s, {0, 1, 0});
    // The flip works on the selection, so nothing but the two triangles made by the split may be
    // in it.
    g_edit_clear_face_selection(s);
    g_solid_fan_split(s, floor, nullptr, true);
    ASSERT_EQ(s->selected_faces.count, 2);
    g_face_vertex *start = s->selected_faces[0]->corners;
    // The fan's first triangle starts at the corner the triangles share, so its first and third
    // corners are the ends of the diagonal.
    g_vertex *old_a = start->vertex, *old_b = start->next->next->vertex;
    g_edit_flip_edge(s);
    EXPECT_TRUE(solid_is_valid(s));
    EXPECT_NEAR(solid_region_volume(s), 8.0, 1e-5);
    // No triangle of the floor holds the old diagonal any more.
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        // The walls and the top are still quads, so three corners mark the pieces of the floor.
        if (g_face_num_vertices(f) == 3) {
            EXPECT_FALSE(g_face_has_vertex(f, old_a) && g_face_has_vertex(f, old_b));
        }
    }
    g_solid_delete(s, 1);
}

TEST(GEditSolid, WeldGroupsCollapsesAnEdgeToItsMiddle) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {2, 2, 2}, 1);
    g_face *top = face_facing(s, {0, -1, 0});
    g_vertex *a = top->corners->vertex, *b = top->corners->next->vertex;
    // Computed before the weld, which moves or removes these two vertices.
    vector mid = (a->pos + b->pos) * 0.5f;
    g_edit_select_vertex(s, a, false);
    g_edit_select_vertex(s, b, true);
    g_edit_weld_groups(s);
    ASSERT_EQ(s->selected_vertices.count, 1);
    g_vertex *kept = s->selected_vertices[0];
    EXPECT_EQ(kept->pos.x, mid.x);
    EXPECT_EQ(kept->pos.z, mid.z);
    // Two of the eight vertices become one. Both lie at the same height, so x and z are enough to
    // check the position.
    EXPECT_EQ(s->vertices.count, 7);
    EXPECT_TRUE(solid_is_valid(s));
    g_solid_delete(s, 1);
}

} // namespace

namespace {

TEST(GEditSolid, BevelingEveryFaceOfABoxCutsItsEdgesAndCorners) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {2, 2, 2}, 1);
    g_edit_select_all_faces(s);
    g_edit_bevel_selection(s, 0.5f);
    // 6 shrunk faces, 12 edge walls, 8 corner triangles.
    EXPECT_EQ(s->faces.count, 26);
    // The eight corners split into three vertices, one for each face meeting there: 8 * 3 = 24, or
    // four for each of the six shrunk faces.
    EXPECT_EQ(s->vertices.count, 24);
    EXPECT_EQ(s->selected_faces.count, 26);
    EXPECT_TRUE(solid_is_valid(s));
    double v = solid_region_volume(s);
    // Bevelling must take something off the box's volume of 8, but less than half. The exact
    // amount is left open.
    EXPECT_GT(v, 4.0);
    EXPECT_LT(v, 8.0);
    g_solid_delete(s, 1);
}

TEST(GEditSolid, BevelingOneFaceLeavesItsNeighboursWhole) {
    g_solid *s = sb_make_box_room({0, 0, 0}, {2, 2, 2}, 1);
    g_face *top = face_facing(s, {0, -1, 0});
    g_edit_select_face(s, top, false);
    // With the neighbours unselected, nothing is cut off the box. The top is divided within its
    // own plane, so there are four more faces and the volume is unchanged.
    g_edit_bevel_selection(s, 0.5f);
    EXPECT_EQ(s->faces.count, 6 + 4);
    // The shrunk top and four walls out to the old edges, all in the old
    // top's plane; a corner shared with unselected faces needs no face.
    EXPECT_TRUE(solid_is_valid(s));
    EXPECT_NEAR(solid_region_volume(s), 8.0, 1e-4);
    g_solid_delete(s, 1);
}

} // namespace
