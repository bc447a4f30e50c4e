#pragma once

// Lightmap tests run on the null device with the bitmap manager: page
// bitmaps are user bitmaps whose locks give a CPU copy of their texels.

#include <gtest/gtest.h>

#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_light.h"
#include "g_solid/lightmap_calc.h"
#include "g_solid/lightmap_page.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/support/temp_dir.h"
#include "tests/ysdk/bmpman/bm_test_root.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"

#include <array>

class LightmapFixture : public BmRoot {
  protected:
    temp_dir report_{"lightmap_test"};
    solid_builder b;
    g_room *room = nullptr;

    void SetUp() override {
        BmRoot::SetUp();
        plat_gfx_null_caps(nullptr);
        gr_report_into(report_);
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        g_lightmap_settings_init(false, true);
        g_csg_set_update_lightmaps(true); // the tool preset turns it off
        g_lightmap_free_pages();
        g_light_level_init();
        g_light_set_ambient(0.5f, 0.25f, 1.0f);
        sb_begin(b);
        room = g_room_new(b.solid, {-100, -100, -100}, {100, 100, 100});
    }
    void TearDown() override {
        g_solid_delete(b.solid, 1);
        g_lightmap_free_pages();
        g_light_level_init();
        gr_close();
        plat_gfx_null_caps(nullptr);
        BmRoot::TearDown();
    }

    g_solid *solid() { return b.solid; }

    // A rectangle in the plane y = at, facing up (+y) or down.
    g_face *floor(float x0, float z0, float x1, float z1, float at = 0.0f, bool up = true) {
        std::array<vector, 4> c = {vector{x0, at, z0}, {x0, at, z1}, {x1, at, z1}, {x1, at, z0}};
        if (!up) std::swap(c[1], c[3]);
        g_face *f = sb_add_face(b, room, c.data(), 4);
        EXPECT_NE(f, nullptr);
        return f;
    }

    // The bitmap texel at (x, y) of a page, as the device holds it.
    uint16_t texel(const g_lightmap_page *p, int x, int y) {
        g_lightmap_lock lock;
        EXPECT_TRUE(g_lightmap_page_lock(p, lock, 0));
        uint16_t t = g_lightmap_lock_get(lock, x, y);
        g_lightmap_page_unlock(lock);
        return t;
    }
    // RGB buffer bytes of surface texel (c, r).
    std::array<int, 3> rgb(const g_lightmap_surface *ls, int c, int r) {
        const uint8_t *t = ls->page->rgb + ((size_t)(ls->y + r) * ls->page->width + ls->x + c) * 3;
        return {t[0], t[1], t[2]};
    }
    uint16_t surface_texel(const g_lightmap_surface *ls, int c, int r) {
        return texel(ls->page, ls->x + c, ls->y + r);
    }
    static uint16_t packed(const std::array<int, 3> &c) {
        return g_lightmap_pack_texel(c[0], c[1], c[2]);
    }
};
