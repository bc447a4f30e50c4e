/*
 * Checks how lightmap texels are calculated, from single colour conversions and shadow mask
 * polygons up to a whole solid. Most fixture tests lay out a surface by hand, set its state flags
 * and run g_lightmap_calc_surface, then compare the RGB buffer of the page and the bitmap made
 * from it. The static pass writes the RGB buffer, while the dynamic pass adds moving lights on the
 * way to the bitmap and leaves the buffer alone. Expected values come from running the same light
 * functions texel by texel, so the list of collected lights, which is shared state, must be reset
 * between uses.
 */
#include "lightmap_fixture.h"

#include "ysdk/timer/timer.h"

#include <vector>

namespace {

using rgb3 = std::array<int, 3>;

rgb3 to_rgb(float r, float g, float b) {
    uint8_t out[3];
    g_lightmap_texel_to_rgb(r, g, b, out);
    return {out[0], out[1], out[2]};
}

TEST(LightmapTexels, FloatsToBytesKeepTheHue) {
    struct row {
        float in[3];
        rgb3 out;
    } rows[] = {
        {{2.0f, 1.0f, 0.5f}, {255, 127, 63}}, {{0.5f, 0.25f, 0.0f}, {127, 63, 0}},
        {{-1.0f, 0.2f, 1.0f}, {0, 51, 255}},  {{1.2f, 1.0f, 0.0f}, {255, 212, 0}},
        {{1e30f, 1.0f, 0.0f}, {255, 0, 0}},
    };
    // Channels are multiplied by 255 and cut to whole numbers, with negatives becoming 0. If the
    // largest exceeds 255, all are scaled by 255 over it, which keeps their ratio: 1.2 and 1.0
    // give 306 and 255, then 255 and 212. The 1e30 row checks that a huge value does not overflow.
    for (const row &r : rows)
        EXPECT_EQ(to_rgb(r.in[0], r.in[1], r.in[2]), r.out) << r.in[0] << "," << r.in[1];
    // The filter scales the 3 x 3 sum by 255 / 9.
    std::vector<float> red(9, 0.5f), green(9, 0.0f), blue(9, 2.0f);
    // One lit texel among nine spreads out: 0.9 * 255 / 9 = 25.5, cut to 25, and blue's overflow
    // then brings it down to 12.
    green[4] = 0.9f;
    uint8_t out[3];
    g_lightmap_filter_texel(red.data(), green.data(), blue.data(), 3, 1, 1, out);
    EXPECT_EQ(out[0], 127 * 255 / 510); // 127.5 -> 127, then blue's 510 scales all
    EXPECT_EQ(out[1], 25 * 255 / 510);
    EXPECT_EQ(out[2], 255);
}

TEST(LightmapShadowMask, PolygonsLowerTheTexelsTheyCoverAndStopAtZero) {
    const float square[4][2] = {{1.0f, 1.0f}, {3.0f, 1.0f}, {3.0f, 3.0f}, {1.0f, 3.0f}};
    const float line[3][2] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FLOAT_EQ(g_lightmap_polygon_area(square, 4), 4.0f);
    // Points on one line enclose nothing, and the area must come out as exactly 0.
    EXPECT_EQ(g_lightmap_polygon_area(line, 3), 0.0f);
    std::vector<uint8_t> mask(4 * 4, 255);
    // Each pass takes 127 off the covered texels, so two leave 255 - 254 = 1.
    g_lightmap_raster_polygon(mask.data(), 4, 4, square, 4, 127);
    g_lightmap_raster_polygon(mask.data(), 4, 4, square, 4, 127);
    // Centres 1.5 and 2.5 lie inside in both directions.
    EXPECT_EQ(mask[1 * 4 + 1], 1);
    EXPECT_EQ(mask[2 * 4 + 2], 1);
    EXPECT_EQ(mask[0], 255);
    EXPECT_EQ(mask[3 * 4 + 3], 255);
    // Two occluders of a point light over one texel leave it at 0.
    g_lightmap_raster_polygon(mask.data(), 4, 4, square, 4, 255);
    // The first full pass takes the 1 left over down to 0, and this one must stay there. Plain
    // byte arithmetic would wrap: 1 - 255 gives 2.
    g_lightmap_raster_polygon(mask.data(), 4, 4, square, 4, 255);
    EXPECT_EQ(mask[1 * 4 + 1], 0);
    // Reaching past the mask is cut at its edges.
    const float big[4][2] = {{-5, -5}, {50, -5}, {50, 50}, {-5, 50}};
    g_lightmap_raster_polygon(mask.data(), 4, 4, big, 4, 255);
    for (uint8_t m : mask)
        EXPECT_EQ(m, 0);
}

// Makes surfaces one at a time rather than through g_lightmap_build_all, so a test knows the texel
// size of each and can choose which passes run on it.
class LightmapCalc : public LightmapFixture {
  protected:
    // A floor surface of w x h units at density 1 (w x h texels).
    g_lightmap_surface *floor_surface(float x0, float z0, float w, float h,
                                      g_face **face = nullptr) {
        g_face *f = floor(x0, z0, x0 + w, z0 + h);
        g_lightmap_surface *ls = g_lightmap_surface_new(solid());
        // The face refers to its surface by a 16-bit index, which the layout call does not set
        // here.
        f->attr.lightmap = (int16_t)ls->index;
        g_lightmap_layout_surface(ls, solid(), &f, 1, f->pl.normal, 1.0f);
        if (face) *face = f;
        return ls;
    }
    // The flags choose the passes. A finished calculation clears them, so the check also shows
    // that the surface was not turned away early.
    void calc(g_lightmap_surface *ls, uint8_t flags, int shadow_mode = 0) {
        ls->state_flags = flags;
        g_lightmap_calc_surface(ls, solid(), shadow_mode);
        EXPECT_EQ(ls->state_flags, 0);
    }
    // What the static pass makes of texel (c, r) without shadows or filter.
    std::array<float, 3> lit(const g_lightmap_surface *ls, float c, float r) {
        // Half a texel is added to sample at the texel's centre, and dividing by the page size
        // gives the page fraction that g_lightmap_page_point takes.
        vector p = g_lightmap_page_point(ls, (ls->x + c + 0.5f) / ls->page->width,
                                         (ls->y + r + 0.5f) / ls->page->height);
        std::array<float, 3> v = {0.25f, 0.125f, 0.5f}; // half the ambient
        g_light_collect_for_box(room, ls->bbox_min, ls->bbox_max, false, true);
        g_light_accumulate(&v[0], &v[1], &v[2], p, &ls->pl.normal, nullptr, 0, nullptr);
        // Without the reset the next calculation would find this list and use it instead of
        // collecting its own lights.
        g_light_reset_collected();
        return v;
    }
};

TEST_F(LightmapCalc, StaticPassFromAmbientLightsOrTheLightCap) {
    g_lightmap_surface *ls = floor_surface(0, 0, 4, 4);
    g_lightmap_page_fill(ls->page, ls->x, ls->y, 4, 4, 0, 0, 0);
    calc(ls, G_LIGHTMAP_STATIC);
    // With no light in reach the texels are the halved ambient times 256: 64, 32 and 128. The cut
    // conversion by 255 used for lit texels would give 63, 31 and 127.
    EXPECT_EQ(rgb(ls, 2, 2), (rgb3{64, 32, 128}));
    EXPECT_EQ(surface_texel(ls, 2, 2), packed({64, 32, 128})); // uploaded

    // With 63 lights the surface is still calculated normally. The 64th, added below, reaches the
    // cap, and the whole surface is filled with magenta instead.
    for (int i = 0; i < 63; i++)
        g_light_create_point({2, 3, 2}, 10, 0.001f, 1, 1, 1, false, 1, 0);
    calc(ls, G_LIGHTMAP_STATIC);
    EXPECT_NE(rgb(ls, 0, 0), (rgb3{255, 0, 255}));
    g_light_create_point({2, 3, 2}, 10, 0.001f, 1, 1, 1, false, 1, 0);
    calc(ls, G_LIGHTMAP_STATIC, G_LIGHTMAP_PROJECT_SHADOWS);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(rgb(ls, c, r), (rgb3{255, 0, 255}));
    EXPECT_EQ(surface_texel(ls, 3, 3), packed({255, 0, 255}));
    // An unlit surface keeps its grey.
    ls->unlit = 1;
    g_lightmap_page_fill(ls->page, ls->x, ls->y, 4, 4, 128, 128, 128);
    // The 64 lights are still in place, so this also shows that the unlit mark wins over the
    // magenta fill.
    calc(ls, G_LIGHTMAP_STATIC);
    EXPECT_EQ(rgb(ls, 1, 1), (rgb3{128, 128, 128}));
}

TEST_F(LightmapCalc, SmallSurfacesAreNotFilteredLargeOnesExceptTheirOuterRings) {
    g_light_create_point({4, 2, 5}, 9, 1.5f, 1.0f, 0.7f, 0.3f, false, 1, G_LIGHT_FALLOFF_LINEAR);
    // A width of 8 is enough to keep a surface unfiltered, even with 20 rows. The 9 x 9 one is
    // just large enough for the filter.
    g_lightmap_surface *narrow = floor_surface(0, 0, 8, 20);
    g_lightmap_surface *square = floor_surface(0, 0, 9, 9);
    ASSERT_EQ(narrow->width, 8);
    ASSERT_EQ(narrow->height, 20);
    ASSERT_EQ(square->width, 9);
    calc(narrow, G_LIGHTMAP_STATIC);
    calc(square, G_LIGHTMAP_STATIC);
    for (int r : {0, 4, 9, 19})
        for (int c : {0, 3, 7}) {
            std::array<float, 3> v = lit(narrow, (float)c, (float)r);
            EXPECT_EQ(rgb(narrow, c, r), to_rgb(v[0], v[1], v[2])) << c << "," << r;
        }
    // The filter reads the eight neighbours of a texel, so the unfiltered floats of the whole
    // surface are worked out before any expected colour.
    float planes[3][81];
    for (int r = 0; r < 9; r++)
        for (int c = 0; c < 9; c++) {
            std::array<float, 3> v = lit(square, (float)c, (float)r);
            for (int k = 0; k < 3; k++)
                planes[k][r * 9 + c] = v[k];
        }
    for (int r = 0; r < 9; r++)
        for (int c = 0; c < 9; c++) {
            rgb3 want;
            // The two outer rings keep their unfiltered colour, which leaves columns and rows 2 to
            // 6, or 25 of the 81 texels, filtered.
            if (c < 2 || r < 2 || c > 6 || r > 6) {
                want = to_rgb(planes[0][r * 9 + c], planes[1][r * 9 + c], planes[2][r * 9 + c]);
            } else {
                uint8_t out[3];
                g_lightmap_filter_texel(planes[0], planes[1], planes[2], 9, c, r, out);
                want = {out[0], out[1], out[2]};
            }
            EXPECT_EQ(rgb(square, c, r), want) << c << "," << r;
        }
    // Nearer the light is brighter.
    EXPECT_GT(rgb(narrow, 4, 5)[0], rgb(narrow, 0, 19)[0]);
}

TEST_F(LightmapCalc, DynamicLightsAddToTheBitmapOnly) {
    g_lightmap_surface *ls = floor_surface(0, 0, 6, 6);
    g_lightmap_page_fill(ls->page, ls->x, ls->y, 6, 6, 100, 20, 240);
    // Only a static light in range: the RGB buffer goes up unchanged.
    g_light_create_point({3, 1, 3}, 10, 1, 1, 1, 1, false, 1, 0);
    calc(ls, G_LIGHTMAP_DYNAMIC);
    EXPECT_EQ(surface_texel(ls, 2, 2), packed({100, 20, 240}));

    g_light_create_point({1, 2, 1}, 6, 1, 1.0f, 0.5f, 0.5f, true, 1, G_LIGHT_FALLOFF_LINEAR);
    calc(ls, G_LIGHTMAP_DYNAMIC);
    // Collects dynamic lights only, as the dynamic pass does. It has to come after calc, which
    // would otherwise take over this list.
    g_light_collect_for_box(room, ls->bbox_min, ls->bbox_max, true, false);
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < 6; c++) {
            vector p = g_lightmap_page_point(ls, (ls->x + c + 0.5f) / ls->page->width,
                                             (ls->y + r + 0.5f) / ls->page->height);
            uint8_t l[3];
            g_light_calc_color(&l[0], &l[1], &l[2], false, p, &ls->pl.normal, -1.0f);
            int want[3];
            // The sum is cut to five bits and held at 31. A stored 240 plus a light of 60 gives
            // 300, which shifts to 37 and ends as 31.
            for (int k = 0; k < 3; k++)
                want[k] = std::min((rgb(ls, c, r)[k] + l[k]) >> 3, 31);
            // The bitmap holds 16-bit texels with the top bit set, then five bits each of red,
            // green and blue.
            EXPECT_EQ(surface_texel(ls, c, r), 0x8000 | want[0] << 10 | want[1] << 5 | want[2]);
            EXPECT_EQ(rgb(ls, c, r), (rgb3{100, 20, 240})); // nothing accumulates
        }
    g_light_reset_collected();
    EXPECT_NE(surface_texel(ls, 0, 0), packed({100, 20, 240}));
    // A list the caller collected is used as it is: here an empty one.
    g_light_collect_for_box(room, {50, 50, 50}, {51, 51, 51}, true, false);
    // The list is empty but still counts as collected, so the dynamic light in reach of the floor
    // is ignored and the plain buffer goes up again.
    calc(ls, G_LIGHTMAP_DYNAMIC);
    EXPECT_EQ(surface_texel(ls, 0, 0), packed({100, 20, 240}));
}

TEST_F(LightmapCalc, OccludersShadowByProjectionAndByRays) {
    // A floor under a light with a plate half way between them.
    g_light_create_point({4, 10, 4}, 30, 1, 1, 1, 1, false, 1, G_LIGHT_FALLOFF_LINEAR);
    // At half the light's height the plate's shadow is twice its size: x and z from 3 to 5 become
    // 2 to 6 on the floor. Texels 3 and 4 lie well inside it and the corner texels well outside.
    g_face *plate = floor(3, 3, 5, 5, 5.0f, false);
    ASSERT_NE(plate, nullptr);
    g_lightmap_surface *ls = floor_surface(0, 0, 8, 8);
    const rgb3 ambient_only = to_rgb(0.25f, 0.125f, 0.5f);
    for (int mode : {G_LIGHTMAP_PROJECT_SHADOWS, G_LIGHTMAP_SHADOW_RAYS}) {
        calc(ls, G_LIGHTMAP_STATIC, mode);
        // Under the plate's middle only the ambient is left; the corners see the light.
        EXPECT_EQ(rgb(ls, 3, 3), ambient_only) << mode;
        EXPECT_EQ(rgb(ls, 4, 4), ambient_only) << mode;
        EXPECT_GT(rgb(ls, 0, 0)[0], ambient_only[0] + 20) << mode;
    }
    // The plate is still there, so light under its middle shows that this mode ignores occluders.
    calc(ls, G_LIGHTMAP_STATIC, G_LIGHTMAP_NO_SHADOWS);
    EXPECT_GT(rgb(ls, 3, 3)[0], ambient_only[0] + 20);
}

TEST_F(LightmapCalc, PartialRecomputationOnlyForShadowKindTwo) {
    int light = g_light_create_point({4, 3, 4}, 30, 1, 1, 1, 1, false, 1, 0);
    g_lightmap_surface *ls = floor_surface(0, 0, 8, 8);
    // A marker colour that no pass would produce here, so finding it later proves that the texels
    // were not rewritten.
    g_lightmap_page_fill(ls->page, ls->x, ls->y, 8, 8, 1, 2, 3);
    // Flag 4 with a light of shadow kind 1: nothing to redo, texels kept.
    calc(ls, G_LIGHTMAP_STATIC_KIND2, G_LIGHTMAP_PROJECT_SHADOWS);
    EXPECT_EQ(rgb(ls, 4, 4), (rgb3{1, 2, 3}));
    // Only the light's shadow kind changes. The same call now recalculates the surface, so the
    // earlier skip depended on the light and not on the surface.
    g_lights[light].mode = 2;
    calc(ls, G_LIGHTMAP_STATIC_KIND2, G_LIGHTMAP_PROJECT_SHADOWS);
    EXPECT_GT(rgb(ls, 4, 4)[0], 100);
}

TEST_F(LightmapCalc, SurfacesOutsideTheirPageOrTheBuffersWriteNothing) {
    g_light_create_point({4, 3, 4}, 300, 1, 1, 1, 1, false, 1, 0);
    // The surface gets a valid layout first, and the rows below then overwrite its page and
    // rectangle directly.
    g_face *f = floor(0, 0, 100, 100);
    g_lightmap_surface *ls = g_lightmap_surface_new(solid());
    f->attr.lightmap = (int16_t)ls->index;
    g_lightmap_layout_surface(ls, solid(), &f, 1, f->pl.normal, 1.0f);
    // Rectangles a level file may state: past the page's edge, or larger
    // than the work planes.
    g_lightmap_page *small = g_lightmap_page_new(16, 16, false, nullptr);
    g_lightmap_page *large = g_lightmap_page_new(512, 512, false, nullptr);
    struct row {
        g_lightmap_page *page;
        int x, y, w, h;
        bool runs;
    } rows[] = {
        {small, 12, 0, 8, 8, false},
        {small, -1, 0, 4, 4, false},
        {large, 0, 0, 300, 10, false},
        {large, 0, 0, 100, 100, true}, // calculated, without shadows
    };
    for (const row &r : rows) {
        ls->page = r.page;
        ls->x = r.x, ls->y = r.y, ls->width = r.w, ls->height = r.h;
        // A refused surface keeps its flags, which is how the rows tell the cases apart. Row one
        // ends at 12 + 8 = 20 on a page 16 wide, row two starts at -1, and row three fits its page
        // but is 300 texels wide.
        ls->state_flags = G_LIGHTMAP_STATIC | G_LIGHTMAP_DYNAMIC | G_LIGHTMAP_UPLOAD;
        g_lightmap_calc_surface(ls, solid(), G_LIGHTMAP_PROJECT_SHADOWS);
        EXPECT_EQ(ls->state_flags == 0, r.runs) << r.x << " " << r.w;
    }
}

TEST_F(LightmapCalc, DirtyMarksReachOnlySurfacesNearThePoint) {
    g_face *near_face, *far_face, *busy_face;
    g_lightmap_surface *near_s = floor_surface(0, 0, 2, 2, &near_face);
    g_lightmap_surface *far_s = floor_surface(20, 20, 2, 2, &far_face);
    // This floor is about 1.4 units from the marked point, well within the radius of 2. It keeps
    // its flag because it already had one, not because it is out of reach.
    g_lightmap_surface *busy = floor_surface(0, 2, 2, 2, &busy_face);
    busy->state_flags = G_LIGHTMAP_UPLOAD;
    // Built once the three floors exist, so that the tree covers their faces.
    g_room_build_bbox_tree(room);
    g_lightmap_mark_dirty(solid(), {1, 1, 1}, 2.0f);
    EXPECT_EQ(near_s->state_flags, G_LIGHTMAP_DYNAMIC);
    EXPECT_EQ(far_s->state_flags, 0);
    EXPECT_EQ(busy->state_flags, G_LIGHTMAP_UPLOAD);
}

TEST_F(LightmapCalc, FullRecomputationBlendsSmoothSurfaces) {
    g_light_create_point({2, 4, 2}, 20, 1, 1, 0.8f, 0.6f, false, 1, 0);
    // A floor and a ramp rising from its far edge, both smooth.
    g_face *flat = floor(0, 0, 4, 4);
    // The ramp starts on the floor's edge at z = 4 and shares its two corners there, which makes
    // the two faces neighbours.
    const vector ramp_corners[4] = {{0, 0, 4}, {0, 2, 8}, {4, 2, 8}, {4, 0, 4}};
    g_face *ramp = sb_add_face(b, room, ramp_corners, 4);
    ASSERT_NE(ramp, nullptr);
    // Smoothness is set on the faces before the build, since the surfaces made there take it over.
    flat->attr.smooth = ramp->attr.smooth = 1;
    g_lightmap_build_all(solid(), 2.0f, 0, nullptr, nullptr);
    // Static because the callbacks are lambdas without captures and cannot reach ordinary locals.
    // They are set to 0 separately so that a repeated run starts fresh.
    static int started, steps;
    started = steps = 0;
    g_lightmap_calc_all(
        solid(), G_LIGHTMAP_NO_SHADOWS, [](int n) { started = n; }, [](int) { steps++; });
    // The first callback receives the number of surfaces, and the second runs once for each of
    // them.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(steps, 2);
    for (g_lightmap_surface *ls : solid()->lightmap_surfaces) {
        ASSERT_TRUE(ls->smooth);
        const int w = ls->width, h = ls->height;
        for (int r = 0; r < h; r++) {
            // On a smooth surface the outermost columns end up as copies of the columns next to
            // them, so the edge does not show the darker value calculated outside the face.
            EXPECT_EQ(rgb(ls, 0, r), rgb(ls, 1, r));
            EXPECT_EQ(rgb(ls, w - 1, r), rgb(ls, w - 2, r));
        }
        for (int r = 1; r < h - 1; r++)
            for (int c = 1; c < w - 1; c++)
                EXPECT_GT(rgb(ls, c, r)[0], 100) << c << "," << r; // lit, not the 0.1 outside
        // The bitmap has to match the buffer after blending, so the upload must come last.
        EXPECT_EQ(surface_texel(ls, w / 2, h / 2), packed(rgb(ls, w / 2, h / 2)));
    }
}

} // namespace
