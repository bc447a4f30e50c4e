#pragma once

#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <cstdio>
#include <string>

// Sends the device report into a folder of the test's own.
inline void gr_report_into(const temp_dir &dir) {
    std::snprintf(gr_direct3d_report_dir, sizeof gr_direct3d_report_dir, "%s", dir.path().c_str());
}

// A card with every feature the device checks for.
inline plat_gfx_caps gr_good_card() {
    plat_gfx_caps c{};
    c.stages = 8;
    c.simultaneous = 2;
    c.op_modulate = c.op_modulate2x = c.op_select_arg2 = true;
    c.src_alpha = c.src_both_alpha = c.src_dst_color = true;
    c.dst_inv_src_alpha = c.dst_both_inv_src_alpha = true;
    c.max_texture_w = c.max_texture_h = 256;
    c.texture_formats = ~0u;
    c.texture_memory = 64u << 20;
    return c;
}

// The screen on the null device, which records state and draws nothing.
class NullScreen : public testing::Test {
  protected:
    temp_dir dir_{"gr_test"};
    void start(int w = 640, int h = 480, int bpp = 32, int mode = GR_WINDOW_AS_IS, int fmt = -1,
               const plat_gfx_caps *caps = nullptr) {
        plat_gfx_null_caps(caps);
        gr_report_into(dir_);
        gr_install();
        gr_init(w, h, bpp, GR_RENDERER_DIRECT3D, mode, nullptr, 1000.0f, 0, 0, fmt);
    }
    void SetUp() override { start(); }
    void TearDown() override {
        gr_close();
        plat_gfx_null_caps(nullptr);
    }
};

// The screen drawn by GL on a hidden window.
class GlScreen : public testing::Test {
  protected:
    temp_dir dir_{"gr_test"};
    static constexpr int W = 64, H = 48;
    void SetUp() override {
        ASSERT_TRUE(plat_gfx_private_window_open(W, H));
        gr_report_into(dir_);
        gr_install();
        gr_init(W, H, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f,
                0, 0, -1);
        ASSERT_EQ(plat_gfx_kind(), PLAT_GFX_GL);
    }
    void TearDown() override {
        gr_close();
        plat_gfx_private_window_close();
    }
    // 0xRRGGBB of a frame pixel, as drawn.
    uint32_t px(int x, int y) {
        uint8_t p[4];
        EXPECT_EQ(gr_read_pixels(x, y, 1, 1, p), 7);
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    // The same pixel as shown, through the gamma ramp.
    uint32_t shown(int x, int y) {
        gr_direct3d_flush_batch();
        uint8_t p[4];
        EXPECT_TRUE(plat_gfx_read_shown(x, y, 1, 1, p));
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    void background(int r, int g, int b) {
        gr_reset_clip();
        gr_set_color(r, g, b, 255);
        gr_clear();
    }
};

inline int channel(uint32_t rgb, int shift) {
    return (int)(rgb >> shift & 0xFF);
}

// Colours match within a step or two of rounding.
#define EXPECT_RGB_NEAR(actual, expected, tol)                                                     \
    do {                                                                                           \
        uint32_t a_ = (actual), e_ = (expected);                                                   \
        for (int s_ = 0; s_ < 24; s_ += 8)                                                         \
            EXPECT_NEAR(channel(a_, s_), channel(e_, s_), (tol))                                   \
                << std::hex << "got 0x" << a_ << " want 0x" << e_;                                 \
    } while (0)
