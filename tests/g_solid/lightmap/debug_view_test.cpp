#include "tests/ysdk/gr/draw3d_fixture.h"

#include "g_solid/g_debug_view.h"
#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"

namespace {

using SolidDebugView = Draw3d;

TEST_F(SolidDebugView, OutlinesFacesAndCrossesVerticesAtThePlaceGiven) {
    solid_builder b;
    sb_begin(b);
    // A square facing the eye, 10 units ahead once placed.
    const vector c[4] = {{-2, -2, 0}, {-2, 2, 0}, {2, 2, 0}, {2, -2, 0}};
    g_face *f = sb_add_face(b, nullptr, c, 4);
    ASSERT_NE(f, nullptr);
    g_vertex *top_left = nullptr;
    for (g_vertex *v : b.solid->vertices)
        if (v->pos.x < 0 && v->pos.y > 0) top_left = v;
    varray_add(b.solid->selected_vertices, top_left);
    g_solid_debug_draw(b.solid, {0, 0, 10}, identity_matrix);
    // The bottom edge (y = -2 at z = 10 shows at row 24 + 6.4), away from the corners.
    EXPECT_TRUE(row_near(32, 30, 0xFFFFFF));
    // Vertex crosses: the selected one red, another cyan.
    EXPECT_EQ(px(32 - 6, 24 - 6), 0xFF0000u);
    EXPECT_EQ(px(32 + 6, 24 + 6), 0x00FFFFu);
    frame();
    varray_add(b.solid->selected_faces, f);
    g_solid_debug_draw(b.solid, {0, 0, 10}, identity_matrix);
    EXPECT_TRUE(row_near(32, 30, 0xFF0000));
    g_solid_delete(b.solid, 1);
}

} // namespace
