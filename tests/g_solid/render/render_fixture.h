#pragma once

// Fixtures of the level-rendering tests: the null device (state recorded,
// nothing drawn) with the geometry buffer, and helpers over solids.

#include <gtest/gtest.h>

#include <vector>

#include "g_solid/face.h"
#include "g_solid/gr_level.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "tools/solid_builder/solid_builder.h"

// The screen on the null device with a multitexturing card and an 8 MB
// geometry buffer.
class NullLevel : public NullScreen {
  protected:
    void SetUp() override {
        const plat_gfx_caps card = gr_good_card();
        start(640, 480, 32, GR_WINDOW_AS_IS, -1, &card);
        ASSERT_EQ(g_render_buffer_init(8 << 20), 0);
        gr_level_plug_in();
    }
    void TearDown() override {
        g_render_buffer_free();
        NullScreen::TearDown();
    }
};

inline std::vector<g_face *> faces_of(const g_room *r) {
    std::vector<g_face *> out;
    for (g_face *f = r->faces.first; f; f = f->room_next)
        out.push_back(f);
    return out;
}

// Faces of the room whose normal points along axis (0 x, 1 y, 2 z) with
// the given sign.
inline std::vector<g_face *> wall_of(const g_room *r, int axis, float sign) {
    std::vector<g_face *> out;
    for (g_face *f : faces_of(r))
        if (f->pl.normal[axis] * sign > 0.5f) out.push_back(f);
    return out;
}

inline void set_texture(const std::vector<g_face *> &faces, int bm) {
    for (g_face *f : faces)
        f->attr.texture = bm;
}

// --- the GL device on a hidden window, for pixel tests

#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/render_walk.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/images/sample_pictures.h"

// A 96 x 72 frame with square pixels and a 90-degree view, the light
// pictures the device loads, the geometry buffer, decals and lights.
class GlLevel : public BmRoot {
  protected:
    static constexpr int W = 96, H = 72;
    temp_dir report_{"gr_test"};
    g_solid *level = nullptr;

    void SetUp() override {
        BmRoot::SetUp();
        for (const sample_picture &p : sample_pictures())
            if (p.name == "glograd.tga" || p.name == "gray16x16.tga") put(p.name, p.bytes);
        open_gl_screen(W, H, report_);
        if (HasFatalFailure()) return;
        ASSERT_EQ(g_render_buffer_init(8 << 20), 0);
        gr_level_plug_in();
        g_light_install();
        g_decal_install();
        g_decal_init();
        g_light_level_init();
    }
    void TearDown() override {
        if (level) g_solid_delete(level, 1);
        g_render_room_hook = {};
        g_decal_shutdown();
        g_render_buffer_free();
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        BmRoot::TearDown();
    }

    // A 16 x 16 picture of one colour; with alpha below 255 it carries it.
    int colour(const std::string &name, int r, int g, int b, int a = 255) {
        tga_fixture f;
        f.width = f.height = 16;
        f.bpp = a < 255 ? 32 : 24;
        for (int i = 0; i < 256; i++) {
            f.pixels.insert(f.pixels.end(), {(uint8_t)b, (uint8_t)g, (uint8_t)r});
            if (a < 255) f.pixels.push_back((uint8_t)a);
        }
        put(name, tga_fixture_bytes(f));
        return bm_load(name.c_str(), -1, false);
    }
    void paint_room(int room, int bm) { set_texture(faces_of(level->rooms.data[room]), bm); }

    void look(const vector &eye, const vector &dir) {
        gr_reset_clip();
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        matrix m;
        vector f = dir;
        vector_normalize(f);
        matrix_from_fvec_raw(m, f);
        gr_start_frame_3d(&m, &eye, 90.0f, true, true);
    }
    void draw(int camera_room, int flags = 0) {
        g_solid_clear_room_visible(level);
        g_solid_render(level, camera_room >= 0 ? level->rooms.data[camera_room] : nullptr, flags,
                       nullptr);
        gr_direct3d_flush_batch();
    }
    uint32_t px(int x, int y) {
        gr_direct3d_flush_batch();
        uint8_t p[4];
        EXPECT_EQ(gr_read_pixels(x, y, 1, 1, p), 7);
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    // The frame pixel where a world point shows.
    uint32_t px_at(const vector &p) {
        float sx, sy;
        EXPECT_TRUE(gr_point_to_screen(&p, &sx, &sy));
        return px((int)sx, (int)sy);
    }
};

// A colour as a wall of it shows under the neutral lightmap (16-bit
// textures and a lightmap a little under 1).
inline uint32_t lit(uint32_t rgb) {
    auto ch = [&](int shift) { return (uint32_t)((rgb >> shift & 0xFF) * 0.965f + 0.5f) << shift; };
    return ch(16) | ch(8) | ch(0);
}

inline int red_of(uint32_t c) {
    return (int)(c >> 16 & 0xFF);
}
inline int green_of(uint32_t c) {
    return (int)(c >> 8 & 0xFF);
}
inline int blue_of(uint32_t c) {
    return (int)(c & 0xFF);
}
