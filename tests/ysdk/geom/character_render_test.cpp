#include "mesh_fixture.h"

#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/characters/sample_figure.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/ymesh.h"

#include <vector>

namespace {

ymesh_render_info lit_info() {
    ymesh_render_info info;
    info.flags = MESH_RENDER_KEEP_LIGHT;
    info.light_r = info.light_g = info.light_b = 200;
    return info;
}

// The sample figure on the GL device, seen from its left side.
class CharacterPixels : public Draw3d {
  protected:
    ymesh *fig = nullptr;
    int walk = -1;
    void SetUp() override {
        Draw3d::SetUp();
        ca_init();
        std::string error;
        ASSERT_TRUE(figure_write(dir.string(), &error)) << error;
        rescan();
        yfile_add_path_type("", ".y3c .zqa", true);
        fig = ymesh_create_character("figure");
        walk = character_load_skeleton(static_cast<base_character *>(ymesh_get_data(fig)),
                                       "figure_walk", true);
        ymesh_set_state_weight(fig, walk, 1.0f);
    }
    void TearDown() override {
        ymesh_shutdown();
        Draw3d::TearDown();
    }
    // The figure's silhouette after the walk has run to phase t.
    std::vector<bool> silhouette(float t) {
        ca_anim_instance *a = ymesh_get_pose(fig);
        a->phase = 0.0f;
        ymesh_advance(fig, t, 0, zero_vector, identity_matrix);
        frame();
        // Facing +x, its middle at the centre of the view, 2.2 away.
        const matrix east = matrix_ctor_angles(0, 0, 1.5707964f);
        EXPECT_TRUE(ymesh_render(fig, {0, -0.93f, 2.2f}, east, lit_info()));
        std::vector<bool> mask((size_t)(W * H));
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                mask[(size_t)(y * W + x)] = px(x, y) != 0;
        return mask;
    }
    static int differ(const std::vector<bool> &a, const std::vector<bool> &b, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < W; x++)
                n += a[(size_t)(y * W + x)] != b[(size_t)(y * W + x)];
        return n;
    }
};

TEST_F(CharacterPixels, TheWalkMovesTheLegsAndLeavesTheHead) {
    ASSERT_NE(fig, nullptr);
    // The legs pass each other at the start of the stride and are spread a
    // quarter into it.
    const std::vector<bool> a = silhouette(0.0f), b = silhouette(0.25f);
    int shown = 0;
    for (bool on : a)
        shown += on;
    EXPECT_GT(shown, 60) << "the figure is drawn";
    // Rows 24 down are the legs (the hips are at the centre row), rows 10
    // to 13 the head.
    EXPECT_GT(differ(a, b, 26, H), 30);
    EXPECT_LE(differ(a, b, 9, 14), 1);
}

// The figure on the null device, where its vertices can be read back.
class CharacterDraw : public MeshNullDraw {
  protected:
    ymesh *fig = nullptr;
    void SetUp() override {
        MeshNullDraw::SetUp();
        ca_init();
        std::string error;
        ASSERT_TRUE(figure_write(dir.string(), &error)) << error;
        rescan();
        add_mesh_path();
        // A motion that holds every bone at rest and lifts batch vertex 0
        // to (0, 5, 0) by a morph key.
        zqa_motion m;
        for (const figure_bone &b : figure_bones())
            m.tracks.push_back(zqa_still_track(identity_quat, b.offset));
        m.morph_vertices = {0};
        m.morph_ticks = {0};
        m.morph_keys = {{{0, 5, 0}}};
        put_bytes("lift.zqa", zqa_build(m));
        fig = ymesh_create_character("figure");
        const int lift = character_load_skeleton(static_cast<base_character *>(ymesh_get_data(fig)),
                                                 "lift", true);
        ymesh_set_state_weight(fig, lift, 1.0f);
        ymesh_advance(fig, 0.0f, 0, zero_vector, identity_matrix);
    }
    void TearDown() override {
        ymesh_shutdown();
        MeshNullDraw::TearDown();
    }
    bool draw_at(float z) {
        start_frame();
        return ymesh_render(fig, {0, 0, z}, identity_matrix, lit());
    }
    bool skin_current() {
        const ca_anim_instance *a = ymesh_get_pose(fig);
        return a->skin_stamp[0] == a->stamp;
    }
};

TEST_F(CharacterDraw, FullDetailMorphsAndSkinsEveryDraw) {
    ASSERT_TRUE(draw_at(8.0f));
    EXPECT_TRUE(skin_current());
    // Vertex 0, lifted to (0, 5, 0), shows at y = 240 - 320 x 5 / 8.
    float x, y;
    const vector lifted = {0, 5, 8};
    ASSERT_TRUE(gr_point_to_screen(&lifted, &x, &y));
    EXPECT_NEAR(vertices()[0].y, y, 0.01f);
    EXPECT_NEAR(vertices()[0].x, x, 0.01f);
    ymesh_advance(fig, 0.0f, 0, zero_vector, identity_matrix);
    ASSERT_TRUE(draw_at(8.0f));
    EXPECT_TRUE(skin_current());
}

TEST_F(CharacterDraw, LowerDetailSkinsEverySecondDrawWithoutMorph) {
    // From 30 units on, the second level; no morph there.
    ASSERT_TRUE(draw_at(40.0f));
    EXPECT_TRUE(skin_current());
    // Vertex 0 stays on the pelvis, a unit up: y near 240 - 320 / 40.
    EXPECT_NEAR(vertices()[0].y, 232.0f, 3.0f);
    ymesh_advance(fig, 0.0f, 0, zero_vector, identity_matrix);
    ASSERT_TRUE(draw_at(40.0f));
    EXPECT_FALSE(skin_current()) << "the matrices of the draw before are used";
    ASSERT_TRUE(draw_at(40.0f));
    EXPECT_TRUE(skin_current());
}

} // namespace
