#include "draw3d_fixture.h"

#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/gr/gr_curve.h"
#include "ysdk/gr/gr_font.h"
#include "tools/font_writer.h"

namespace {

uint32_t rgb(int r, int g, int b) {
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

const gr_mode flat_z = gr_mode_make(0, 0, 0, 0, 4, 0);

TEST_F(Draw3d, TexturedSquareCoversItsProjectedRectangle) {
    const bm_handle bm = solid_bitmap("red.tga", 16, 16, 255, 0, 0);
    ASSERT_GE(bm, 0);
    gr_set_bitmap(bm, -1);
    gr_set_color(255, 255, 255, 255);
    // 2 x 2 at distance 4: 8 pixels each way of the centre.
    square(-1, -1, 1, 1, 4, gr_mode_mesh);
    expect_lit(24, 16, 39, 31);
    EXPECT_EQ(px(30, 22), rgb(255, 0, 0));
}

TEST_F(Draw3d, PolygonCrossingTheNearPlaneIsClippedNotWrapped) {
    // A floor strip from behind the eye to 10 ahead, one unit below it.
    gr_set_bitmap(-1, -1);
    gr_set_color(0, 255, 0, 255);
    const vector pts[4] = {{-1, -1, -5}, {1, -1, -5}, {1, -1, 10}, {-1, -1, 10}};
    EXPECT_TRUE(gr_3d_poly(-1, 4, pts, nullptr, flat_z, 0, 255, 0, 255));
    // It reaches from the bottom edge up to its far end at row 24 + 3.2.
    EXPECT_EQ(px(32, 47), rgb(0, 255, 0));
    EXPECT_EQ(px(32, 28), rgb(0, 255, 0));
    EXPECT_EQ(px(32, 26), 0u);
    EXPECT_EQ(px(32, 24), 0u);
    // Wrapped through the eye it would show in the top half.
    for (int y = 0; y < 24; y++)
        EXPECT_EQ(px(32, y), 0u) << y;
    // Narrow far away, wide near the eye.
    EXPECT_EQ(px(12, 28), 0u);
    EXPECT_EQ(px(12, 46), rgb(0, 255, 0));
    EXPECT_EQ(clip_vertex_in_use(), 0);
}

TEST_F(Draw3d, NearerSurfacesWinWithTheReversedDepth) {
    for (int order = 0; order < 2; order++) {
        frame();
        for (int k = 0; k < 2; k++) {
            const bool near = (k == 0) == (order == 0);
            const float half = near ? 1.0f : 3.0f;
            gr_set_color(near ? 255 : 0, 0, near ? 0 : 255, 255);
            square(-half, -half, half, half, near ? 4.0f : 6.0f, flat_z);
        }
        EXPECT_EQ(px(32, 24), rgb(255, 0, 0)) << order;
        // The far square pokes out around the near one.
        EXPECT_EQ(px(18, 24), rgb(0, 0, 255)) << order;
    }
    // Forced to a nearer depth, a far polygon wins where it overlaps.
    gr_vertex v[4] = {};
    gr_vertex *p[4];
    const vector far_pts[4] = {{-2, 2, 20}, {2, 2, 20}, {2, -2, 20}, {-2, -2, 20}};
    for (int i = 0; i < 4; i++) {
        gr_rotate_vertex(&v[i], &far_pts[i]);
        p[i] = &v[i];
    }
    gr_set_color(0, 255, 0, 255);
    EXPECT_TRUE(gr_3d_polygon(4, p, 0, flat_z, true, gr_depth_of(2.0f)));
    EXPECT_EQ(px(32, 24), rgb(0, 255, 0));
    EXPECT_EQ(v[0].z, gr_depth_of(2.0f));

    // The far one alone is smaller on screen.
    frame();
    gr_set_color(0, 0, 255, 255);
    square(-1, -1, 1, 1, 8, flat_z);
    expect_lit(28, 20, 35, 27);
}

TEST_F(Draw3d, SpritesFaceTheCameraWhereverItLooks) {
    const matrix looks[] = {identity_matrix, matrix_ctor_angles(0.4f, 0.0f, 0.9f),
                            matrix_ctor_angles(-0.7f, 0.0f, 2.5f)};
    for (const matrix &m : looks) {
        const vector eye = {3, 1, -2};
        frame(eye, m);
        gr_set_bitmap(-1, -1);
        gr_set_color(255, 255, 0, 255);
        const vector at = eye + m.fvec * 5.0f;
        // Radius 1 at 5: 6.4 pixels each way of the centre.
        EXPECT_TRUE(gr_3d_marker(&at, 0.0f, 1.0f, flat_z));
        expect_lit(26, 18, 38, 30);
        EXPECT_EQ(px(27, 19), rgb(255, 255, 0)); // a square, not a turned card
    }
    // A strip of no length is a sprite of its width at its start.
    frame();
    const vector mid = {0, 0, 5};
    gr_3d_strip(&mid, &mid, 1.0f, flat_z);
    expect_lit(26, 18, 38, 30);

    // Turned by 45 degrees it is a diamond: the corners stay dark.
    frame();
    const vector at = {0, 0, 5};
    gr_set_color(255, 255, 0, 255);
    gr_3d_marker(&at, 0.7853982f, 1.0f, flat_z);
    EXPECT_EQ(px(27, 19), 0u);
    EXPECT_EQ(px(32, 17), rgb(255, 255, 0));
}

TEST_F(Draw3d, FogThickensWithDistance) {
    gr_set_fog(true, 0, 0, 255, 0.0f, 40.0f);
    frame();
    gr_set_color(255, 255, 255, 255);
    int red[3];
    const float depth[3] = {4, 16, 32};
    for (int i = 0; i < 3; i++) {
        frame();
        square(-1, -1, 1, 1, depth[i], flat_z);
        red[i] = channel(px(32, 24), 16);
    }
    EXPECT_GT(red[0], red[1]);
    EXPECT_GT(red[1], red[2]);
    // Linear from the eye: 1 - d / far.
    EXPECT_NEAR(red[1], 255 * (1 - 16.0 / 40.0), 6);
    gr_set_fog(false, 0, 0, 0, -1, -1);
}

TEST_F(Draw3d, LinesBeamsAndShapesStayInsideTheView) {
    gr_set_color(255, 255, 255, 255);
    // A line from far left off-screen to the centre is cut at the edge.
    const vector a = {-100, 0, 10}, b = {0, 0, 10};
    EXPECT_TRUE(gr_3d_line(&a, &b, flat_z));
    EXPECT_TRUE(row_near(2, 24, rgb(255, 255, 255)));
    EXPECT_TRUE(row_near(30, 24, rgb(255, 255, 255)));
    EXPECT_FALSE(row_near(40, 24, rgb(255, 255, 255)));
    // Wholly behind: nothing.
    const vector c = {0, 0, -3}, d = {1, 0, -4};
    EXPECT_FALSE(gr_3d_line(&c, &d, flat_z));

    frame();
    const vector p1 = {-1, 0, 6}, p2 = {1, 0, 6};
    EXPECT_TRUE(gr_3d_beam(&p1, &p2, 0.5f, flat_z));
    EXPECT_EQ(px(32, 24), rgb(255, 255, 255));
    EXPECT_EQ(px(32, 10), 0u);

    frame();
    gr_set_color(10, 20, 30, 255);
    const vector centre = {0, 0, 10};
    EXPECT_TRUE(gr_3d_sphere(&centre, 2.0f, flat_z));
    // The ring around z, 6.4 pixels out, and the diameter along x.
    EXPECT_EQ(px(26, 24), rgb(10, 20, 30));
    EXPECT_EQ(px(38, 24), rgb(10, 20, 30));
    EXPECT_EQ(px(32, 16), 0u);

    frame();
    gr_3d_axes(&centre, &identity_matrix, 1.0f);
    const gr_color after = gr_screen.current_color;
    EXPECT_EQ(after.r, 10);
    EXPECT_EQ(after.b, 30);
    // The x arrow runs from the centre 3.2 pixels right, the y arrow up.
    EXPECT_TRUE(row_near(34, 24, rgb(255, 0, 0)));
    EXPECT_EQ(px(32, 22), rgb(0, 255, 0));

    // Every pool vertex went back.
    EXPECT_EQ(clip_vertex_in_use(), 0);
}

TEST_F(Draw3d, BitmapBlitsCutTheSourceAndMirror) {
    // Left half red, right half blue.
    tga_fixture f;
    f.width = 16;
    f.height = 16;
    f.bpp = 24;
    for (int i = 0; i < 256; i++) {
        const bool left = (i % 16) < 8;
        f.pixels.insert(f.pixels.end(), {uint8_t(left ? 0 : 255), 0, uint8_t(left ? 255 : 0)});
    }
    put("halves.tga", tga_fixture_bytes(f));
    const bm_handle bm = bm_load("halves.tga", -1, false);
    gr_set_color(255, 255, 255, 255);
    gr_direct3d_bitmap(bm, 10, 10, 16, 16, 0, 0, 16, 16, false, false, gr_mode_bitmap_point);
    EXPECT_EQ(px(11, 12), rgb(255, 0, 0));
    EXPECT_EQ(px(24, 12), rgb(0, 0, 255));
    EXPECT_EQ(px(26, 12), 0u);
    gr_direct3d_bitmap(bm, 30, 10, 16, 16, 0, 0, 16, 16, true, false, gr_mode_bitmap_point);
    EXPECT_EQ(px(31, 12), rgb(0, 0, 255));
    EXPECT_EQ(px(44, 12), rgb(255, 0, 0));
    // A source running past the bitmap is cut to it; w = 0 draws nothing.
    gr_direct3d_bitmap(bm, 10, 30, 8, 8, 12, 0, 8, 8, false, false, gr_mode_bitmap_point);
    // Only the blue texels 12..15 are left, stretched over the 8 columns.
    EXPECT_EQ(px(10, 31), rgb(0, 0, 255));
    EXPECT_EQ(px(17, 31), rgb(0, 0, 255));
    EXPECT_EQ(px(18, 31), 0u);
    gr_direct3d_bitmap(bm, 40, 30, 0, 8, 0, 0, 8, 8, false, false, gr_mode_bitmap_point);
    EXPECT_EQ(px(40, 31), 0u);
}

TEST_F(Draw3d, CurvesDrawThroughTheThreeDimensionalCalls) {
    const vector pts[4] = {{-3, 0, 10}, {-1, 2, 10}, {1, -2, 10}, {3, 0, 10}};
    bezier bz;
    bezier_ctor_points(bz, pts);
    gr_set_color(255, 255, 255, 255);
    bezier_draw(bz, 8);
    // The curve starts at 32 * 0.7 and ends at 32 * 1.3.
    EXPECT_TRUE(row_near(23, 24, rgb(255, 255, 255)));
    EXPECT_TRUE(row_near(41, 24, rgb(255, 255, 255)));
    spline sp;
    spline_ctor_points(sp, 4, pts);
    spline_draw(sp);
    EXPECT_EQ(clip_vertex_in_use(), 0);
}

} // namespace

namespace {

TEST_F(Draw3d, LevelFacePolygons) {
    gr_set_color(255, 255, 255, 255);
    // A 2 x 2 face at 4, wholly in view: its own corners, the square's pixels.
    const vector pts[4] = {{-1, 1, 4}, {1, 1, 4}, {1, -1, 4}, {-1, -1, 4}};
    gr_vertex v[4] = {};
    gr_vertex *p[4];
    for (int i = 0; i < 4; i++) {
        gr_rotate_vertex(&v[i], &pts[i]);
        p[i] = &v[i];
    }
    EXPECT_TRUE(gr_direct3d_face_poly(4, p, flat_z, -1));
    expect_lit(24, 16, 39, 31);

    // A floor face reaching behind the eye is clipped to the view.
    frame();
    const vector floor[4] = {{-1, -1, -5}, {1, -1, -5}, {1, -1, 10}, {-1, -1, 10}};
    for (int i = 0; i < 4; i++)
        gr_rotate_vertex(&v[i], &floor[i]);
    EXPECT_TRUE(gr_direct3d_face_poly(4, p, flat_z, -1));
    EXPECT_EQ(px(32, 47), rgb(255, 255, 255));
    EXPECT_EQ(px(32, 10), 0u);
    EXPECT_EQ(clip_vertex_in_use(), 0);

    // More corners than its copies hold, and coded: refused.
    std::vector<gr_vertex> ring(GR_FACE_POLY_MAX_CORNERS + 1);
    std::vector<gr_vertex *> rp;
    for (size_t i = 0; i < ring.size(); i++) {
        const float a = 6.2831855f * (float)i / (float)ring.size();
        const vector q = {30 * std::cos(a), 30 * std::sin(a), 10};
        gr_rotate_vertex(&ring[i], &q);
        rp.push_back(&ring[i]);
    }
    EXPECT_FALSE(gr_direct3d_face_poly((int)rp.size(), rp.data(), flat_z, -1));

    // The stand-in bitmap of faces without one is loaded once.
    solid_bitmap("blahblah.tga", 16, 16, 255, 0, 255);
    const int fallback = gr_direct3d_face_fallback_bitmap();
    EXPECT_GE(fallback, 0);
    EXPECT_EQ(gr_direct3d_face_fallback_bitmap(), fallback);
}

} // namespace

namespace {

TEST_F(Draw3d, OrientedBitmapsBeamsShardsAndQuads) {
    gr_set_bitmap(-1, -1);
    gr_set_color(255, 255, 255, 255);
    const vector at = {0, 0, 5};
    // Facing away from the eye: not drawn.
    EXPECT_FALSE(gr_3d_oriented_bitmap(&at, &identity_matrix, 1.0f, flat_z));
    expect_lit(W, H, -1, -1);
    const matrix back = matrix_ctor_angles(0, 0, 3.1415927f);
    EXPECT_TRUE(gr_3d_oriented_bitmap(&at, &back, 1.0f, flat_z));
    expect_lit(26, 18, 38, 30);

    // A beam between two points returns their mean distance.
    frame();
    const vector p1 = {-1, 0, 4}, p2 = {1, 0, 6};
    EXPECT_NEAR(gr_3d_beam_ex(&p1, 0.5f, &p2, 0.5f, flat_z, 0.0f), 5.0f, 1e-4f);
    EXPECT_EQ(px(32, 24), rgb(255, 255, 255));
    EXPECT_EQ(px(32, 15), 0u);
    const vector b1 = {0, 0, -2}, b2 = {1, 0, -3};
    EXPECT_EQ(gr_3d_beam_ex(&b1, 1, &b2, 1, flat_z, 0.0f), 0.0f);

    // A shard of a white bitmap in its own colour, placed by its transform.
    frame();
    gr_shard_shape shard{};
    shard.bitmap = solid_bitmap("glass.tga", 16, 16, 255, 255, 255);
    shard.r = 0, shard.g = 200, shard.b = 0, shard.a = 255;
    shard.orient = identity_matrix;
    shard.pos = {0, 0, 4};
    const vector corners[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    for (int i = 0; i < 4; i++)
        shard.corners[i] = corners[i];
    gr_3d_glass_shard(&shard);
    expect_lit(24, 16, 39, 31);
    EXPECT_EQ(px(32, 24), rgb(0, 200, 0));

    // The additive quad adds its yellow where its corners are opaque.
    frame();
    const vector q[4] = {{-1, 1, 4}, {1, 1, 4}, {1, -1, 4}, {-1, -1, 4}};
    EXPECT_TRUE(gr_3d_quad(&q[0], &q[1], &q[2], &q[3]));
    const uint32_t near_p1 = px(25, 17);
    EXPECT_GT(channel(near_p1, 16), 0);
    EXPECT_NEAR(channel(near_p1, 0), channel(near_p1, 16) / 2, 2);
    EXPECT_EQ(clip_vertex_in_use(), 0);
}

TEST_F(Draw3d, TextInSpaceDrawsItsGlyphsAsQuads) {
    // One solid glyph "B", 4 x 4 pixels, standing 5 units ahead.
    yf_font_desc font;
    font.first_char = 'B';
    font.height = 4;
    font.glyphs = {{4, 4, std::vector<uint8_t>(16, 14)}};
    put("b.yf", yf_font_bytes(font));
    yfile_add_path_type("", ".yf", true);
    const int f = gr_load_font("b.yf", -1);
    ASSERT_GE(f, 0);
    const vector at{0, 0, 5};
    gr_set_color(255, 255, 255, 255);
    gr_string_3d(&at, &identity_matrix, 0.5f, "B", f, gr_mode_make(2, 2, 3, 3, 0, 0));
    // A quad of 2 x 2 units about the point: 6 pixels either way.
    EXPECT_EQ(px(32, 24), rgb(255, 255, 255));
    EXPECT_EQ(px(32 + 4, 24 - 4), rgb(255, 255, 255));
    EXPECT_EQ(px(32 + 10, 24), 0u);
    gr_font_close();
}

} // namespace
