/*
 * Exercises faces as rings of corners over shared vertices: planes, classification, cutting,
 * merging, texture coordinates, copying, lists, pools and ray tests. Most tests build faces by
 * position in the fixture's solid, and equal positions give the same vertex, which is what makes
 * neighbouring faces share edges. The plane must be computed before calls that read it, so tests
 * do that right after building a face. Splitting leaves the source face in place for the caller to
 * delete, while merging takes both inputs out of the solid. Where topology changes, sb_check then
 * looks over the whole solid and returns null if it finds nothing wrong.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/strings/textbuf.h"

namespace {

// A solid holding hand-made faces; deleted with the fixture.
struct FaceFixture : ::testing::Test {
    // Made before the test body runs, so each test starts with an empty solid of its own.
    g_solid *s = g_solid_new();
    ~FaceFixture() override { g_solid_delete(s, 1); }

    // Corners take u from us in order and 0 once it runs out; v is twice u, so mixing up the two
    // shows. The plane is left uncomputed, and tests that need it call g_face_calc_plane
    // themselves.
    g_face *face(std::initializer_list<vector> pts, std::initializer_list<float> us = {}) {
        g_face_attributes a;
        g_face_attributes_init(a);
        g_face *f = g_solid_new_face(s, a);
        auto u = us.begin();
        for (const vector &p : pts) {
            bool found;
            // Looking the position up first is what joins faces: two calls naming the same point
            // get one vertex, as the merge and edge insertion tests need.
            g_vertex *v = g_solid_find_or_add_vertex(s, p, &found);
            float uu = u != us.end() ? *u++ : 0.0f;
            g_face_add_corner(f, v, uu, uu * 2.0f, 0, 0);
        }
        return f;
    }

    static std::vector<vector> ring(const g_face *f) {
        // Positions come out in ring order starting at f->corners. The loop reads a corner before
        // testing for the end, so the face must have at least one.
        std::vector<vector> out;
        g_face_vertex *c = f->corners;
        do {
            out.push_back(c->vertex->pos);
            c = c->next;
        } while (c != f->corners);
        return out;
    }
};

bool near(const vector &a, const vector &b) {
    return vector_distance(a, b) < 1e-4f;
}

TEST(FaceAttributes, DefaultsAndFlagAccessors) {
    g_face_attributes a;
    g_face_attributes_init(a);
    EXPECT_EQ(a.flags, 0x100u);
    EXPECT_EQ(a.texture, -1);
    EXPECT_EQ(a.portal, 0);
    EXPECT_EQ(a.lightmap, -1);
    EXPECT_EQ(a.group, -1);

    // A zeroed face on the stack is enough here, since these accessors work on its attributes and
    // it never joins a solid.
    g_face f{};
    f.attr = a;
    f.attr.flags |= 0x8000001;
    g_face_set_csg_class(&f, 4);
    EXPECT_EQ(g_face_get_csg_class(&f), 4);
    // Default 0x100 joined with 0x8000001 gives 0x8000101; storing the class must leave those bits
    // alone.
    EXPECT_EQ(f.attr.flags & ~GF_CSG_CLASS_MASK, 0x8000101u);
    g_face_set_csg_side(&f, 1);
    EXPECT_EQ(g_face_get_csg_side(&f), 1);
    // Comes after a stored 1 on purpose of the check: reading 0 shows the setter clears the old
    // side and doesn't let the 2 spill into what the getter reads.
    g_face_set_csg_side(&f, 2);
    EXPECT_EQ(g_face_get_csg_side(&f), 0);

    // A portal face is plain but not solid.
    f.attr.portal = 2;
    EXPECT_TRUE(g_face_is_plain(&f));
    EXPECT_FALSE(g_face_is_solid(&f));
    EXPECT_TRUE(g_face_is_portal(&f));
    f.attr.portal = 0;
    f.attr.flags |= GF_DETAIL;
    EXPECT_FALSE(g_face_is_plain(&f));
}

TEST_F(FaceFixture, NewellPlaneAndBox) {
    // Counter-clockwise seen from +y: the normal points up.
    g_face *f = face({{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}});
    ASSERT_TRUE(g_face_calc_plane(f, nullptr));
    EXPECT_TRUE(near(f->pl.normal, {0, 1, 0}));
    EXPECT_NEAR(f->pl.d, 0.0f, 1e-6f);
    // The box is padded by 0.0001 on each side, so it has some thickness even for a flat face like
    // this one.
    EXPECT_FLOAT_EQ(f->bbox_min.x, -0.0001f);
    EXPECT_FLOAT_EQ(f->bbox_max.z, 2.0001f);
    EXPECT_FLOAT_EQ(g_face_get_area(f), 4.0f);

    g_face *g = face({{0, 3, 0}, {2, 3, 0}, {2, 3, 2}, {0, 3, 2}});
    ASSERT_TRUE(g_face_calc_plane(g, nullptr));
    EXPECT_TRUE(near(g->pl.normal, {0, -1, 0}));
    // Planes satisfy normal · p + d = 0: with normal (0, -1, 0) and y = 3, d must be 3.
    EXPECT_NEAR(g->pl.d, 3.0f, 1e-6f);
}

TEST_F(FaceFixture, DegenerateFacesFailThePlaneCheck) {
    g_face *line = face({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    EXPECT_FALSE(g_face_calc_plane(line, nullptr));
    // Collinear corners have no cross product to normalize, so the call returns false but still
    // leaves a unit normal, (1, 0, 0), in the plane.
    EXPECT_TRUE(near(line->pl.normal, {1, 0, 0}));
    g_face *two = face({{0, 0, 0}, {1, 0, 0}});
    EXPECT_FALSE(g_face_calc_plane(two, nullptr));
}

TEST(FaceClassify, ToleranceIsInclusive) {
    plane pl{{0, 1, 0}, 0};
    struct {
        float y;
        // 1 is in front, 2 on the plane and 3 behind. A distance of exactly 0.0001 still counts as
        // on it.
        int want;
    } cases[] = {{0.0f, 2}, {0.0001f, 2}, {-0.0001f, 2}, {0.00011f, 1}, {-0.00011f, 3}, {5, 1}};
    for (auto &c : cases)
        EXPECT_EQ(g_face_classify_point(pl, {3, c.y, -2}), c.want) << c.y;
}

TEST_F(FaceFixture, FlipReversesRingAndPlane) {
    vector a{0, 0, 0}, b{0, 0, 1}, c{1, 0, 1}, d{1, 0, 0};
    g_face *f = face({a, b, c, d});
    g_face_calc_plane(f, nullptr);
    plane before = f->pl;
    g_face_flip(f);
    std::vector<vector> r = ring(f);
    ASSERT_EQ(r.size(), 4u);
    // The start moves too: the former last corner d now comes first, so a caller can't rely on
    // f->corners staying the same corner.
    EXPECT_TRUE(near(r[0], d) && near(r[1], c) && near(r[2], b) && near(r[3], a));
    EXPECT_TRUE(near(f->pl.normal, -before.normal));
    EXPECT_EQ(f->pl.d, -before.d);
    // The flipped ring agrees with the negated plane.
    g_face_calc_plane(f, nullptr);
    EXPECT_TRUE(near(f->pl.normal, {0, -1, 0}));
}

TEST_F(FaceFixture, CrossingsClassifyTheFace) {
    g_face *f = face({{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}});
    g_face_calc_plane(f, nullptr);
    ray line{{0, 0, 1}, {1, 0, 0}};
    g_crossing table[G_CROSSING_TABLE_SIZE];
    struct {
        plane pl;
        // Results: 0 lies in the plane, 1 has no contact, 2 touches without being cut, 3 is cut. A
        // touch gives 2 from either side: for x = 0 the face is in front, for x = 2.00005 it is
        // behind. Corners on the plane count as crossings, hence 4 for the face's own plane.
        int result, crossings;
    } cases[] = {
        {{{1, 0, 0}, -1}, 3, 2},        // x = 1 cuts through
        {{{1, 0, 0}, -5}, 1, 0},        // all behind
        {{{1, 0, 0}, 0}, 2, 2},         // touches along the edge x = 0
        {{{0, 1, 0}, 0}, 0, 4},         // the face's own plane
        {{{1, 0, 0}, -2.00005f}, 2, 2}, // corners 0.00005 off count as on it
        {{{1, 0, 0}, -2.00011f}, 1, 0}, // 0.00011 off do not
    };
    for (auto &c : cases) {
        int count = 0, lo, hi;
        int r = g_face_plane_crossings(f, c.pl, line, table, count, G_CROSSING_TABLE_SIZE, lo, hi);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(count, c.crossings);
    }
    int count = 0, lo, hi;
    // lo and hi are table indices ordered along the ray. It runs in +z here, so lo is the crossing
    // at z = 0 and hi the one at z = 2.
    g_face_plane_crossings(f, {{1, 0, 0}, -1}, {{0, 0, 0}, {0, 0, 1}}, table, count, 128, lo, hi);
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(near(table[lo].point, {1, 0, 0}));
    EXPECT_TRUE(near(table[hi].point, {1, 0, 2}));
    // A crossing between two corners keeps both edge ends in a and b; one at a corner has a null
    // b.
    EXPECT_NE(table[lo].b, nullptr); // crossing inside an edge
}

TEST_F(FaceFixture, SplitAlongChordGivesBothSides) {
    // The face is put in a room so that the pieces can be checked for inheriting it.
    g_room *room = g_room_new(s, {0, 0, 0}, {0, 0, 0});
    g_face *f = face({{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}}, {0, 0, 1, 1});
    g_face_calc_plane(f, nullptr);
    g_room_add_face(room, f);
    plane cut{{1, 0, 0}, -1};
    ray line{{1, 0, 0}, {0, 0, 1}};
    g_crossing t[G_CROSSING_TABLE_SIZE];
    int count = 0, lo, hi;
    ASSERT_EQ(g_face_plane_crossings(f, cut, line, t, count, 128, lo, hi), 3);
    // The chord ends become vertices of the solid, inserted into the edges.
    for (int k : {lo, hi}) {
        g_vertex *x = g_solid_add_vertex(s, t[k].point);
        // Every face with this edge gets the vertex, which keeps neighbours matching. It needs
        // both old edge ends, so a and b are overwritten only afterwards.
        g_solid_insert_edge_vertex(s, t[k].a, t[k].b, x);
        // Turns the crossing into one at a corner, since the split joins two existing corners of
        // the ring.
        t[k].a = x;
        t[k].b = nullptr;
    }
    EXPECT_EQ(g_face_num_vertices(f), 6);
    g_face *p1, *p2;
    ASSERT_TRUE(g_face_split_at_crossings(f, s, lo, hi, t, &p1, &p2));
    // The split only adds the two pieces, so the original has to go or the solid would hold the
    // area twice.
    g_solid_delete_face(s, f, false);
    ASSERT_TRUE(p1 && p2);
    // The six corners divide into 4 + 4 because both chord ends belong to each piece.
    EXPECT_EQ(g_face_num_vertices(p1), 4);
    EXPECT_EQ(g_face_num_vertices(p2), 4);
    int front = 0, behind = 0;
    for (g_face *p : {p1, p2}) {
        EXPECT_EQ(p->room, room);
        EXPECT_TRUE(near(p->pl.normal, {0, 1, 0}));
        EXPECT_FLOAT_EQ(g_face_get_area(p), 2.0f);
        bool all_front = true, all_behind = true;
        for (const vector &v : ring(p)) {
            int k = g_face_classify_point(cut, v);
            // Chord corners classify as 2 and fit either side, so only a corner strictly on the
            // wrong side rules a piece out. The test doesn't care which of p1 and p2 is in front.
            all_front &= k != 3;
            all_behind &= k != 1;
        }
        front += all_front;
        behind += all_behind;
    }
    EXPECT_EQ(front, 1);
    EXPECT_EQ(behind, 1);
    // The new chord corners got the interpolated texture coordinate.
    float u, v;
    ASSERT_TRUE(g_face_uv_at_point(p1, {1, 0, 1}, &u, &v));
    // u is 0 at x = 0 and 1 at x = 2, so halfway it must be 0.5.
    EXPECT_NEAR(u, 0.5f, 1e-5f);
    EXPECT_STREQ(sb_check(s), nullptr);
}

TEST_F(FaceFixture, ChordBetweenNeighboursDoesNotSplit) {
    g_face *f = face({{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}});
    g_face_calc_plane(f, nullptr);
    // Zeroed entries have a null b, so both ends are corners. Neighbouring ones already share an
    // edge, and cutting there would leave a piece with two corners.
    g_crossing t[2] = {};
    t[0].a = f->corners->vertex;
    t[1].a = f->corners->next->vertex;
    int faces = g_face_pool_free_count();
    EXPECT_FALSE(g_face_split_at_crossings(f, s, 0, 1, t, nullptr, nullptr));
    // A refused split must not keep a face taken from the pool.
    EXPECT_EQ(g_face_pool_free_count(), faces);
}

TEST_F(FaceFixture, SplitInTwoCutsLongStraightRun) {
    // A square with extra corners on one side: the chord starts in that run.
    g_face *f = face({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {3, 0, 3}, {3, 0, 0}});
    ASSERT_TRUE(g_face_calc_plane(f, nullptr));
    g_face *p1, *p2;
    ASSERT_TRUE(g_face_split_in_two(s, f, &p1, &p2));
    g_solid_delete_face(s, f, false);
    ASSERT_TRUE(p1 && p2);
    // The function chooses the chord itself, so the test fixes just the total, 3 * 3 = 9, and not
    // the shape of each piece.
    EXPECT_NEAR(g_face_get_area(p1) + g_face_get_area(p2), 9.0f, 1e-4f);
    EXPECT_STREQ(sb_check(s), nullptr);
}

// A long edge whose corners lie on one line only to the float spacing, as
// cuts leave them far from the origin: the straight test sees no run, and
// the plain chord would join two of them and leave a piece with no area.
TEST_F(FaceFixture, SplitInTwoLeavesNoSliverAlongABentEdge) {
    g_face_attributes a;
    g_face_attributes_init(a);
    g_face *f = g_solid_new_face(s, a);
    // At 5004 neighbouring floats are about 0.0005 apart, so the 0.0003 offsets below are lost in
    // or distorted by rounding of y. The two directions are perpendicular unit vectors, which
    // spans the face's plane.
    const vector start{8, 5004, 2}, along{0, -0.5257f, 0.8507f}, across{0, 0.8507f, 0.5257f};
    std::vector<vector> pts;
    // Fourteen corners 0.53 apart zigzag along the edge. A chord from corner 0 to corner 2 would
    // cut off a triangle 1.06 long and 0.0006 high, about 0.0003 in area.
    for (int k = 0; k < 14; k++)
        pts.push_back(start + along * (0.53f * k) + across * (k % 2 ? 3e-4f : -3e-4f));
    for (vector p : {start + along * 6.9f + across * 3.0f, start + along * 3.4f + across * 3.3f,
                     start + across * 3.0f}) {
        pts.push_back(p);
    }
    for (const vector &p : pts) {
        bool found;
        g_face_add_corner(f, g_solid_find_or_add_vertex(s, p, &found), 0, 0, 0, 0);
    }
    ASSERT_TRUE(g_face_calc_plane(f, nullptr));
    float whole = g_face_get_area(f);
    g_face *p1, *p2;
    ASSERT_TRUE(g_face_split_in_two(s, f, &p1, &p2));
    g_solid_delete_face(s, f, false);
    ASSERT_TRUE(p1 && p2);
    // The face covers roughly 21 square units, so each piece needs more than about 2, far above
    // any such sliver.
    EXPECT_GT(std::min(g_face_get_area(p1), g_face_get_area(p2)), 0.1f * whole);
    EXPECT_NEAR(g_face_get_area(p1) + g_face_get_area(p2), whole, 1e-3f * whole);
}

TEST_F(FaceFixture, InsertedEdgeVertexInterpolatesEitherWay) {
    g_face *f = face({{0, 0, 0}, {0, 0, 2}, {2, 0, 2}}, {0, 1, 1});
    // Runs the shared edge in the opposite direction to f, with matching u at both ends, so each
    // face must interpolate in its own order and reach the same 0.5.
    g_face *g = face({{0, 0, 2}, {0, 0, 0}, {-2, 0, 0}}, {1, 0, 0});
    g_face_calc_plane(f, nullptr);
    g_face_calc_plane(g, nullptr);
    g_vertex *p = f->corners->vertex, *q = f->corners->next->vertex;
    g_vertex *x = g_solid_add_vertex(s, {0, 0, 1});
    g_solid_insert_edge_vertex(s, p, q, x);
    for (g_face *h : {f, g}) {
        g_face_vertex *c = g_face_find_corner(h, x);
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->u, 0.5f);
        EXPECT_FLOAT_EQ(c->v, 1.0f);
        EXPECT_EQ(g_face_num_vertices(h), 4);
    }
    // The new vertex must also list both faces that now use it.
    EXPECT_EQ(x->faces.count, 2);
    // Already present: nothing changes.
    EXPECT_FALSE(g_face_insert_edge_vertex(s, f, p, q, x));
    EXPECT_STREQ(sb_check(s), nullptr);
}

TEST_F(FaceFixture, MergeSquareAndRefuseConcave) {
    g_face *a = face({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}});
    g_face *b = face({{0, 0, 0}, {1, 0, 1}, {1, 0, 0}});
    g_face_calc_plane(a, nullptr);
    g_face_calc_plane(b, nullptr);
    // Both triangles give way to a new face, so a and b must not be used after this; the result is
    // fetched from the solid's list.
    ASSERT_TRUE(g_face_merge(s, a, b, nullptr));
    ASSERT_EQ(s->faces.count, 1);
    EXPECT_EQ(g_face_num_vertices(s->faces.first), 4);
    EXPECT_FLOAT_EQ(g_face_get_area(s->faces.first), 1.0f);
    EXPECT_STREQ(sb_check(s), nullptr);

    // The refused merges append their reasons to one buffer, so the text compared at the end also
    // fixes the order of the calls.
    char buf[256];
    textbuf tb;
    textbuf_ctor(tb, buf, sizeof buf, 10);
    // Two triangles making an arrow head: concave where they join.
    g_face *c = face({{10, 0, 0}, {12, 0, 1}, {10.5f, 0, 1}});
    g_face *d = face({{12, 0, 1}, {10, 0, 2}, {10.5f, 0, 1}});
    g_face_calc_plane(c, nullptr);
    g_face_calc_plane(d, nullptr);
    EXPECT_FALSE(g_face_merge(s, c, d, &tb));
    // Tilted and also without a shared vertex, yet the message is about coplanarity, so that check
    // comes first.
    g_face *e = face({{20, 0, 0}, {20, 1, 1}, {21, 0, 1}});
    g_face_calc_plane(e, nullptr);
    EXPECT_FALSE(g_face_merge(s, s->faces.first, e, &tb));
    // Lies in the square's plane y = 0 with the same facing, which leaves the missing shared
    // vertices as the reason to refuse.
    g_face *far = face({{30, 0, 0}, {30, 0, 1}, {31, 0, 1}});
    g_face_calc_plane(far, nullptr);
    EXPECT_FALSE(g_face_merge(s, s->faces.first, far, &tb));
    EXPECT_EQ(std::string(textbuf_text(tb)), "Faces would form a concave polygon.\n"
                                             "Faces aren't coplanar.\n"
                                             "Faces must share exactly two vertices.\n");
    textbuf_dtor(tb);
}

TEST_F(FaceFixture, PointInsideAndUv) {
    g_face *f = face({{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}}, {0, 0, 1, 1});
    g_face_calc_plane(f, nullptr);
    EXPECT_TRUE(g_face_point_inside(f, {1, 0, 1}));
    EXPECT_FALSE(g_face_point_inside(f, {3, 0, 1}));
    EXPECT_FALSE(g_face_point_inside(f, {1, 0, -0.5f}));
    float u, v;
    ASSERT_TRUE(g_face_uv_at_point(f, {1.5f, 0, 0.5f}, &u, &v));
    EXPECT_NEAR(u, 0.75f, 1e-5f);
    // Outside the face the lookup fails, and null outputs are accepted.
    EXPECT_FALSE(g_face_uv_at_point(f, {3, 0, 1}, nullptr, nullptr));
    vector out;
    g_face_closest_point(f, {1, 5, 1}, out);
    EXPECT_TRUE(near(out, {1, 0, 1}));
    g_face_closest_point(f, {4, 0, 1}, out);
    // The nearest point is held to the outline: x = 4 comes back to the edge at x = 2.
    EXPECT_TRUE(near(out, {2, 0, 1}));
    EXPECT_TRUE(g_face_point_on_edge(f, {2, 0, 1}));
    EXPECT_FALSE(g_face_point_on_edge(f, {1.9f, 0, 1}));
    EXPECT_TRUE(near(g_face_get_centroid(f), {1, 0, 1}));
    // Seen from just above its middle the face fills almost half the sphere.
    EXPECT_NEAR(g_face_solid_angle(f, {1, 0.001f, 1}), 6.2831855f, 0.01f);
    // The sign tells the side, negative from behind the face. At height 0.001 the angle falls
    // short of 2 pi by about 0.0057, within the tolerance of 0.01.
    EXPECT_NEAR(g_face_solid_angle(f, {1, -0.001f, 1}), -6.2831855f, 0.01f);
}

TEST_F(FaceFixture, NormalizeUvShiftsByWholeRepeats) {
    struct {
        float avg, want;
    } cases[] = {{2.5f, 0.5f}, {-0.3f, 0.7f}, {1.0f, 1.0f}, {0.4f, 0.4f}};
    // An average of 2.5 moves by -2 and -0.3 by +1, while 1.0 stays, so the upper end belongs to
    // the range. All corners move by the same whole number, which keeps the mapping's look on a
    // repeating texture.
    for (auto &c : cases) {
        g_face *f = face({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {c.avg - 0.1f, c.avg, c.avg + 0.1f});
        g_face_normalize_uv(f);
        float u, v;
        g_face_uv_average(f, u, v);
        EXPECT_NEAR(u, c.want, 1e-5f) << c.avg;
    }
}

TEST_F(FaceFixture, CopiesShareVerticesThroughWorkSlots) {
    g_face *f = face({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}});
    g_face *g = face({{0, 0, 0}, {1, 0, 1}, {1, 0, 0}});
    g_face_calc_plane(f, nullptr);
    g_face_calc_plane(g, nullptr);
    f->attr.lightmap = 3;
    g_solid *d = g_solid_new();
    // Copying notes each source vertex's copy in work_slot, so slots must be null before the first
    // face. They are not cleared between the two copies, which is how g finds the vertices f
    // already made.
    for (int i = 0; i < s->vertices.count; i++)
        s->vertices.data[i]->work_slot = nullptr;
    g_face *cf = g_face_copy_to_solid(f, d);
    g_face *cg = g_face_copy_to_solid(g, d);
    ASSERT_TRUE(cf && cg);
    // Three vertices from f plus the one corner of g that f lacks.
    EXPECT_EQ(d->vertices.count, 4);
    EXPECT_EQ(cf->attr.lightmap, -1);
    EXPECT_TRUE(g_face_touches_face(cf, cg));
    // Touching means sharing a vertex object: cf and f have equal positions but belong to
    // different solids.
    EXPECT_FALSE(g_face_touches_face(cf, f));
    g_face *back = g_face_copy_flipped(cf);
    EXPECT_TRUE(near(back->pl.normal, -cf->pl.normal));
    // The flipped copy isn't in any solid's list yet; linking it here puts it under sb_check and
    // lets d's deletion take it.
    g_face_list_append(d->faces, back, &g_face::solid_next);
    EXPECT_STREQ(sb_check(d), nullptr);
    g_solid_delete(d, 1);
}

TEST(FaceLists, UnlinkFirstAndMiddle) {
    g_face faces[3]{};
    g_face_list list;
    // The link field is passed as a member pointer, so the same list code serves room_next and
    // solid_next.
    for (g_face &f : faces)
        g_face_list_append(list, &f, &g_face::room_next);
    g_face_list_unlink(list, &faces[0], &g_face::room_next);
    EXPECT_EQ(list.first, &faces[1]);
    EXPECT_EQ(list.count, 2);
    // Pushing puts the face at the head, making the order 0, 1, 2 again; removing 1 must then join
    // 0 to 2.
    g_face_list_push(list, &faces[0], &g_face::room_next);
    g_face_list_unlink(list, &faces[1], &g_face::room_next);
    EXPECT_EQ(list.first, &faces[0]);
    EXPECT_EQ(faces[0].room_next, &faces[2]);
    EXPECT_EQ(list.count, 2);
}

TEST(FacePools, EmptyPoolFailsWithoutWritingPastIt) {
    g_solid *s = g_solid_new();
    g_face_attributes a;
    g_face_attributes_init(a);
    std::vector<g_face *> held;
    // The pool is shared by all solids, so holding every free face makes any later request fail,
    // whichever solid asks.
    while (g_face *f = g_face_create(a))
        held.push_back(f);
    EXPECT_EQ(g_face_pool_free_count(), 0);
    EXPECT_EQ(g_solid_new_face(s, a), nullptr);
    g_solid *box = nullptr;
    // The builder reports the empty pool instead of making a broken solid.
    solid_builder b;
    sb_begin(b);
    sb_box bx{{0, 0, 0}, {1, 1, 1}, 0};
    EXPECT_FALSE(sb_add_rooms(b, &bx, 1));
    // The builder still hands over a solid after the failure, and it has to be deleted like any
    // other.
    box = sb_finish(b);
    EXPECT_EQ(box->faces.count, 0);
    // Must happen before the next part, which needs faces for its box room, and before other tests
    // draw on the pool.
    for (g_face *f : held)
        g_face_free(f);
    g_solid_delete(box, 1);

    // Corners: a split refuses up front when the corner pool is short.
    g_solid *room = sb_make_box_room({0, 0, 0}, {2, 2, 2});
    std::vector<g_vertex *> vs;
    g_face *f = g_face_create(a);
    g_vertex *v = g_vertex_create({0, 0, 0});
    // One vertex serves for every corner, so the corner pool runs out without using up vertices
    // too.
    while (g_face_add_corner(f, v, 0, 0, 0, 0)) {
    }
    g_face *wall = room->faces.first;
    g_face *p1, *p2;
    EXPECT_FALSE(g_face_split_in_two(room, wall, &p1, &p2));
    EXPECT_EQ(g_face_copy_flipped(wall), nullptr);
    // This face is in no solid, so no solid's deletion would release it. It goes before its vertex
    // because its corners point to that vertex.
    g_face_free(f);
    g_vertex_free(v);
    // The refused split must leave the room exactly as consistent as it was.
    EXPECT_STREQ(sb_check(room), nullptr);
    g_solid_delete(room, 1);
    g_solid_delete(s, 1);
}

} // namespace

namespace {

TEST(Rays, ConeDirectionsKeepTheirAngleToTheNormal) {
    vector normals[] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0.3f, -0.5f, 0.8124038f}};
    for (const vector &n : normals) {
        // The factor is the cosine of the angle to the normal: 0.9753 is about 13 degrees, 0.5 is
        // 60, and -0.2 leans behind the face's plane.
        for (float k : {0.9753f, 0.5f, -0.2f}) {
            vector d = g_csg_ray_direction(n, k);
            EXPECT_NEAR(vector_length(d), 1.0f, 1e-4f);
            EXPECT_NEAR(vector_dot(d, n), k, 1e-4f);
        }
    }
}

TEST_F(FaceFixture, RayClassesFollowTheFacing) {
    // Floor facing up.
    g_face *f = face({{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}});
    g_face_calc_plane(f, nullptr);
    g_ray r;
    g_ray_init(r, nullptr, {1, 2, 1}, {0, -1, 0}, 5);
    // The return value reports an ambiguous hit, so false means the ray's class can be used.
    EXPECT_FALSE(g_ray_test_face(r, f));
    EXPECT_EQ(g_ray_get_class(r), 1);
    EXPECT_FLOAT_EQ(r.hit_dist, 2.0f);
    g_ray_init(r, nullptr, {1, -2, 1}, {0, 1, 0}, 5);
    g_ray_test_face(r, f);
    // Class 2 covers both a hit from behind and no hit at all; hit_face tells them apart, as the
    // next ray shows by passing x = 6, beyond the floor's edge at x = 4.
    EXPECT_EQ(g_ray_get_class(r), 2);
    EXPECT_EQ(r.hit_face, f);
    g_ray_init(r, nullptr, {6, 2, 1}, {0, -1, 0}, 5);
    g_ray_test_face(r, f);
    EXPECT_EQ(g_ray_get_class(r), 2);
    EXPECT_EQ(r.hit_face, nullptr);
    // Through an edge: ambiguous, nothing recorded.
    g_ray_init(r, nullptr, {0, 2, 1}, {0, -1, 0}, 5);
    EXPECT_TRUE(g_ray_test_face(r, f));
    EXPECT_EQ(r.hit_face, nullptr);
    // A hair outside an edge as well: a ray through the seam of two faces
    // may miss both by a rounding.
    g_ray_init(r, nullptr, {4.00005f, 2, 1}, {0, -1, 0}, 5);
    EXPECT_TRUE(g_ray_test_face(r, f));
    EXPECT_EQ(r.hit_face, nullptr);
    // From a face lying on the floor: coplanar, facing when they oppose.
    g_face *g = face({{1, 0, 1}, {2, 0, 1}, {2, 0, 2}});
    g_face_calc_plane(g, nullptr);
    // The ray starts on the floor itself, at distance 0. g winds the other way and faces down, so
    // the two normals oppose and the class is 4.
    g_ray_init(r, g, g_face_get_centroid(g), g_csg_ray_direction(g->pl.normal, 0.9753f), 5);
    g_ray_test_face(r, f);
    EXPECT_EQ(g_ray_get_class(r), 4);
}

} // namespace
