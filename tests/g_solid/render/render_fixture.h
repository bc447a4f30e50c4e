#pragma once

// Fixtures of the level-rendering tests: the null device (state recorded,
// nothing drawn) with the geometry buffer, and helpers over solids.

#include <gtest/gtest.h>

#include <vector>

#include "g_solid/face.h"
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
