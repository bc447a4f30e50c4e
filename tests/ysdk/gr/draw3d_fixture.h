#pragma once

// The 3-D drawing fixture shared by the tests that draw on the GL device.

#include "tests/ysdk/bmpman/bm_test_root.h"
#include "tests/ysdk/gr/gr_fixture.h"

#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"

#include <algorithm>

// A w x h GL screen (4:3, so square pixels) with textures, reporting into
// report, for a 3-D view without a far plane.
inline void open_gl_screen(int w, int h, temp_dir &report) {
    ASSERT_TRUE(plat_gfx_private_window_open(w, h));
    gr_report_into(report);
    gr_install();
    gr_init(w, h, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f, 0,
            0, -1);
    ASSERT_EQ(plat_gfx_kind(), PLAT_GFX_GL);
    gr_direct3d_texture_init();
    gr_screen.aspect = 1.0f;
    gr_set_wfar(0.0f);
    gr_projection_guard = 1;
}

// A 64 x 48 GL screen with textures, square pixels and a 90-degree wide
// view from the origin down +z: a point (x, y, z) shows at
// (32 + 32 x / z, 24 - 32 y / z).
class Draw3d : public BmRoot {
  protected:
    static constexpr int W = 64, H = 48;
    temp_dir report_{"gr_test"};
    void SetUp() override {
        BmRoot::SetUp();
        open_gl_screen(W, H, report_);
        if (HasFatalFailure()) return;
        frame();
    }
    void TearDown() override {
        gr_set_fog(false, 0, 0, 0, -1, -1);
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        BmRoot::TearDown();
    }
    void frame(const vector &eye = {0, 0, 0}, const matrix &orient = identity_matrix) {
        gr_reset_clip();
        const gr_color keep = gr_screen.current_color;
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        gr_set_color_rec(keep);
        gr_start_frame_3d(&orient, &eye, 90.0f, true, true);
    }
    uint32_t px(int x, int y) {
        gr_direct3d_flush_batch();
        uint8_t p[4];
        EXPECT_EQ(gr_read_pixels(x, y, 1, 1, p), 7);
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    // A line along a pixel row may land on either side of it.
    bool row_near(int x, int y, uint32_t colour) {
        for (int k = -1; k <= 1; k++)
            if (px(x, y + k) == colour) return true;
        return false;
    }
    // The brightest channel of any pixel in the screen's middle half.
    int brightest() {
        int best = 0;
        for (int y = H / 4; y < H * 3 / 4; y++)
            for (int x = W / 4; x < W * 3 / 4; x++) {
                const uint32_t c = px(x, y);
                best = std::max({best, (int)(c >> 16 & 255), (int)(c >> 8 & 255), (int)(c & 255)});
            }
        return best;
    }
    // A one-colour targa of the given size.
    bm_handle solid_bitmap(const char *name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        tga_fixture f;
        f.width = w;
        f.height = h;
        f.bpp = 24;
        for (int i = 0; i < w * h; i++)
            f.pixels.insert(f.pixels.end(), {b, g, r});
        put(name, tga_fixture_bytes(f));
        return bm_load(name, -1, false);
    }
    // A flat square in the plane z = const.
    void square(float x1, float y1, float x2, float y2, float z, gr_mode mode) {
        const vector pts[4] = {{x1, y2, z}, {x2, y2, z}, {x2, y1, z}, {x1, y1, z}};
        static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        const gr_color c = gr_screen.current_color;
        gr_3d_poly(gr_screen.current_bitmap, 4, pts, uvs, mode, c.r, c.g, c.b, c.a);
    }
    // The box of frame pixels that are not black, inclusive.
    void expect_lit(int left, int top, int right, int bottom) {
        int l = W, t = H, r = -1, b = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (px(x, y) != 0) {
                    l = std::min(l, x), r = std::max(r, x);
                    t = std::min(t, y), b = std::max(b, y);
                }
        EXPECT_EQ(l, left);
        EXPECT_EQ(t, top);
        EXPECT_EQ(r, right);
        EXPECT_EQ(b, bottom);
    }
};
