/*
 * Builds each named cutter shape and checks it against a table of expected counts and sizes, then
 * checks how names are looked up. Every shape goes through the same steps: solid validity, volume
 * and winding, bounding box, then a walk over faces and their corner rings that gathers edges and
 * texture coordinates. Each solid built belongs to the test, which deletes it before going on.
 */
#include "g_solid/delvecut_cutter.h"
#include "g_solid/face.h"
#include "g_solid/solid.h"
#include "tests/support/g_solid_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

struct shape_row {
    const char *name;
    int vertices, triangles;
    // Half extents along each axis, measured from the origin, and the greatest distance of a
    // vertex from it. One value serves both sides because the shapes are centred.
    float hx, hy, hz, farthest;
};

const shape_row k_rows[] = {
    {"Holey01.y3d", 10, 16, 0.135f, 0.164f, 0.148f, 0.190f},
    {"bit_driller_double.y3d", 34, 64, 5.663f, 2.871f, 2.176f, 6.231f},
    {"bit_driller_single.y3d", 15, 26, 2.900f, 2.841f, 2.496f, 4.283f},
    {"Holey_APC.y3d", 34, 64, 2.671f, 2.092f, 0.766f, 3.095f},
};

TEST(DelvecutCutter, ShapesHaveTheirCountsExtentsAndInwardFaces) {
    for (const shape_row &row : k_rows) {
        SCOPED_TRACE(row.name);
        g_solid *s = delvecut_build_cutter(row.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->vertices.count, row.vertices);
        EXPECT_EQ(s->faces.count, row.triangles);
        // Closed, every face in the one room and its tree, faces inward.
        EXPECT_TRUE(solid_is_valid(s));
        EXPECT_GT(solid_region_volume(s), 0.0);
        EXPECT_NEAR(solid_winding(s, {0, 0, 0}), 1.0, 1e-6);
        ASSERT_EQ(s->rooms.count, 1);
        EXPECT_EQ(s->rooms[0]->faces.count, row.triangles);
        // The bounding box is expected slightly larger than the vertices: hx 0.135 should give
        // about 0.1351 and -0.1351.
        const float grow = 0.0001f;
        EXPECT_NEAR(s->bbox_max.x, row.hx + grow, 1e-4f);
        EXPECT_NEAR(s->bbox_max.y, row.hy + grow, 1e-4f);
        EXPECT_NEAR(s->bbox_max.z, row.hz + grow, 1e-4f);
        EXPECT_NEAR(s->bbox_min.x, -row.hx - grow, 1e-4f);
        EXPECT_NEAR(s->bbox_min.y, -row.hy - grow, 1e-4f);
        EXPECT_NEAR(s->bbox_min.z, -row.hz - grow, 1e-4f);
        float far = 0, umin = 1e9f, umax = -1e9f;
        for (g_vertex *v : s->vertices)
            far = std::max(far, vector_length(v->pos));
        EXPECT_NEAR(far, row.farthest, 1e-3f);
        // V - E + F = 2 for a closed triangle mesh.
        std::set<std::pair<g_vertex *, g_vertex *>> edges;
        for (g_face *f = s->faces.first; f; f = f->solid_next) {
            EXPECT_EQ(g_face_num_vertices(f), 3);
            EXPECT_EQ(f->attr.flags, 0x100u);
            EXPECT_EQ(f->attr.texture, -1);
            EXPECT_EQ(f->attr.lightmap, -1);
            g_face_vertex *c = f->corners;
            do {
                // Ordering the two pointers makes both triangles on an edge insert the same pair,
                // so the set holds it once. Holey01's 16 triangles have 48 corners, hence 24
                // edges, and 10 - 24 + 16 = 2.
                edges.insert(std::minmax(c->vertex, c->next->vertex));
                umin = std::min({umin, c->u, c->v});
                umax = std::max({umax, c->u, c->v});
                EXPECT_EQ(c->lu, 0.0f);
                c = c->next;
            } while (c != f->corners);
        }
        EXPECT_EQ(row.vertices - (int)edges.size() + row.triangles, 2);
        EXPECT_GE(umin, 0.0f);
        EXPECT_LE(umax, 7.0f);
        g_solid_delete(s, 1);
    }
}

TEST(DelvecutCutter, NamesIgnoreCaseAndUnknownNamesGiveNone) {
    g_solid *s = delvecut_build_cutter("HOLEY01.Y3D");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->vertices.count, 10);
    g_solid_delete(s, 1);
    EXPECT_EQ(delvecut_build_cutter("Holey02.y3d"), nullptr);
    // The extension is part of the name, so leaving it out finds nothing.
    EXPECT_EQ(delvecut_build_cutter("Holey01"), nullptr);
    EXPECT_EQ(delvecut_build_cutter(nullptr), nullptr);
}

} // namespace
