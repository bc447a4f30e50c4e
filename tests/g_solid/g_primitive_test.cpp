/*
 * Checks the generated basic shapes (box, wedge, polygon, cylinder, cone, disc and sphere) against
 * numbers worked out by hand. Face and vertex counts show how the surface is divided, the signed
 * volume shows that the faces look inward, and the stored bounds show that a shape is centred on
 * the origin. Most shapes come as a whole solid to be deleted in one call, while the polygon is a
 * lone face whose vertices the caller has to free.
 */
#include "g_solid/face.h"
#include "g_solid/g_primitive.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "tests/support/g_solid_check.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Counts faces within about 2.5 degrees of the unit vector n, so a side divided into pieces is
// counted piece by piece.
int count_faces_with_normal(const g_solid *s, const vector &n) {
    int k = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (vector_dot(f->pl.normal, n) > 0.999f) k++;
    return k;
}

// Takes the plain extents of the shape. The stored box is expected to be 0.0001 larger on each
// side, so a minimum of -1.5 is stored as -1.5001.
void expect_box(const g_solid *s, const vector &mn, const vector &mx) {
    const float g = 0.0001f;
    EXPECT_NEAR(s->bbox_min.x, mn.x - g, 1e-4f);
    EXPECT_NEAR(s->bbox_min.y, mn.y - g, 1e-4f);
    EXPECT_NEAR(s->bbox_min.z, mn.z - g, 1e-4f);
    EXPECT_NEAR(s->bbox_max.x, mx.x + g, 1e-4f);
    EXPECT_NEAR(s->bbox_max.y, mx.y + g, 1e-4f);
    EXPECT_NEAR(s->bbox_max.z, mx.z + g, 1e-4f);
}

TEST(GPrimitive, GridBoxWithoutCutsIsSixFaces) {
    g_solid *s = g_solid_make_grid_box(3, 2, 5, 0, 0, 0);
    EXPECT_EQ(s->faces.count, 6);
    EXPECT_EQ(s->vertices.count, 8);
    EXPECT_TRUE(solid_is_valid(s));
    EXPECT_NEAR(solid_region_volume(s), 30.0, 1e-3);
    expect_box(s, {-1.5f, -1, -2.5f}, {1.5f, 1, 2.5f});
    ASSERT_EQ(s->rooms.count, 1);
    EXPECT_EQ(s->rooms[0]->faces.count, 6);
    EXPECT_EQ(s->selected_faces.count, 0);
    g_solid_delete(s, 1);
}

TEST(GPrimitive, GridBoxWithCutsAndALayer) {
    g_solid *s = g_solid_make_grid_box(4, 2, 4, 1, 1, 1);
    EXPECT_EQ(count_faces_with_normal(s, {0, 1, 0}), 4);  // bottom, facing in
    EXPECT_EQ(count_faces_with_normal(s, {0, -1, 0}), 4); // top
    // One cut each way gives 2 by 2 quads on the floor and on the top. The four walls are two
    // quads wide and two layers high: 4 + 4 + 16 = 24.
    EXPECT_EQ(s->faces.count, 24);
    EXPECT_TRUE(solid_is_valid(s));
    EXPECT_NEAR(solid_region_volume(s), 32.0, 1e-3);
    expect_box(s, {-2, -1, -2}, {2, 1, 2});
    g_solid_delete(s, 1);
    // Three layers: side walls of (cuts + 1) quads per layer.
    s = g_solid_make_grid_box(6, 6, 3, 2, 2, 0);
    // Floor and top give 6 quads, the wide walls 18 and the narrow ones 6, together 30.
    EXPECT_EQ(s->faces.count, 3 * 1 * 2 + 2 * 3 * 3 + 2 * 1 * 3);
    EXPECT_TRUE(solid_is_valid(s));
    EXPECT_NEAR(solid_region_volume(s), 108.0, 1e-3);
    g_solid_delete(s, 1);
}

TEST(GPrimitive, WedgeIsHalfABoxAroundItsBoxCentre) {
    g_solid *s = g_solid_make_wedge(2, 4, 6);
    EXPECT_EQ(s->vertices.count, 6);
    EXPECT_EQ(s->faces.count, 5);
    EXPECT_TRUE(solid_is_valid(s));
    // The sizes are height, width in x and length in z. Half of the box 4 * 2 * 6 = 48 is 24, and
    // the faces are two triangles and three quads.
    EXPECT_NEAR(solid_region_volume(s), 24.0, 1e-3);
    expect_box(s, {-2, -1, -3}, {2, 1, 3});
    g_solid_delete(s, 1);
}

TEST(GPrimitive, SquareNgonCorners) {
    // The corners start on the x axis and go a quarter turn at a time towards z.
    g_face *f = g_face_make_ngon(4, 1.0f, 0.0f);
    const vector want[4] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    g_face_vertex *c = f->corners;
    for (const vector &w : want) {
        EXPECT_NEAR(c->vertex->pos.x, w.x, 1e-6f);
        EXPECT_NEAR(c->vertex->pos.y, w.y, 1e-6f);
        EXPECT_NEAR(c->vertex->pos.z, w.z, 1e-6f);
        c = c->next;
    }
    // The lone face owns nothing but its corners; free its vertices by hand.
    g_vertex *v[4];
    // After four steps, c is back at the first corner. The vertices are noted before the face is
    // freed, because its corners are the way to reach them.
    for (int i = 0; i < 4; i++, c = c->next)
        v[i] = c->vertex;
    g_face_free(f);
    for (g_vertex *x : v)
        g_vertex_free(x);
}

TEST(GPrimitive, CylinderConeDiscAndSphere) {
    const double pi = 3.14159265358979;
    g_solid *s = g_solid_make_cylinder(8, 2.0f, 3.0f, 2);
    // Two cuts make three layers of eight quads, plus the two caps.
    EXPECT_EQ(s->faces.count, 2 + 8 * 3);
    EXPECT_TRUE(solid_is_valid(s));
    // A regular polygon with n sides in a circle of radius r has the area n/2 * r^2 * sin(2 pi /
    // n). Here that is 16 * 0.7071, about 11.31.
    double ngon_area = 0.5 * 8 * 4.0 * std::sin(2 * pi / 8);
    EXPECT_NEAR(solid_region_volume(s), ngon_area * 3.0, 1e-3);
    expect_box(s, {-2, -1.5f, -2}, {2, 1.5f, 2});
    g_solid_delete(s, 1);

    s = g_solid_make_cone(6, 1.0f, 3.0f);
    EXPECT_EQ(s->faces.count, 7);
    EXPECT_TRUE(solid_is_valid(s));
    // A third of the base area times the height: 2.598 * 3 / 3.
    EXPECT_NEAR(solid_region_volume(s), 0.5 * 6 * std::sin(2 * pi / 6) * 3.0 / 3.0, 1e-3);
    g_solid_delete(s, 1);

    s = g_solid_make_disc(5, 1.0f);
    EXPECT_EQ(s->faces.count, 2);
    // Back to back: closed, but it bounds no volume.
    EXPECT_TRUE(solid_is_valid(s, {true, true, false}));
    EXPECT_NEAR(solid_region_volume(s), 0.0, 1e-6);
    g_solid_delete(s, 1);

    s = g_solid_make_sphere(12, 2.0f, 5);
    // Five rings of 12 vertices and two poles: four bands of 12 quads between the rings, and 12
    // triangles round each pole.
    EXPECT_EQ(s->faces.count, 12 * 4 + 2 * 12);
    EXPECT_EQ(s->vertices.count, 12 * 5 + 2);
    EXPECT_TRUE(solid_is_valid(s));
    double v = solid_region_volume(s);
    EXPECT_GT(v, 0.8 * 4.0 / 3.0 * pi * 8.0);
    // The flat faces lie inside the true sphere, so its volume is an upper limit.
    EXPECT_LT(v, 4.0 / 3.0 * pi * 8.0);
    expect_box(s, {-2, -2, -2}, {2, 2, 2});
    g_solid_delete(s, 1);
    EXPECT_EQ(g_solid_make_sphere(8, 1.0f, 0), nullptr);
}

} // namespace
