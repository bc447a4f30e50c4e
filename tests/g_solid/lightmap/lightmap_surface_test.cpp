/*
 * Exercises the path from a face to its lightmap texels: sizing a surface from extent and density,
 * placing it on a page, filling the start colour, uploading it and reading colours back.
 * g_lightmap_layout_surface does the first four in one call, so it runs before a test looks at the
 * mapping or the texels. Texels exist twice, in the page's RGB buffer and in its bitmap, and
 * comparing both shows that an upload took place. A face names its surface by index in
 * attr.lightmap, with -1 for none.
 */
#include "lightmap_fixture.h"

#include <cmath>

namespace {

using LightmapSurfaces = LightmapFixture;

// The sign of the normal picks the order of u and v: +x gives (z, y) and -x gives (y, z). A plain
// TEST will do, as the function needs no device, room or page.
TEST(LightmapAxes, DominantAxisDroppedWithTies) {
    struct row {
        vector n;
        int dropped, u, v;
    } rows[] = {
        {{1, 0, 0}, 0, 2, 1},  {{-1, 0, 0}, 0, 1, 2}, {{0, 1, 0}, 1, 0, 2}, {{0, -1, 0}, 1, 2, 0},
        {{0, 0, 1}, 2, 1, 0},  {{0, 0, -1}, 2, 0, 1}, {{1, 1, 0}, 1, 0, 2}, // x-y tie goes to y
        {{0, 1, 1}, 2, 1, 0}, // z as large as the larger of the others
        {{1, 0, -1}, 2, 0, 1},
    };
    for (const row &r : rows) {
        int d, u, v;
        g_lightmap_projection_axes(r.n, d, u, v);
        EXPECT_EQ(d, r.dropped) << r.n.x << "," << r.n.y << "," << r.n.z;
        EXPECT_EQ(u, r.u);
        EXPECT_EQ(v, r.v);
    }
}

// Extent times density gives the texels asked for, which are then held between 4 (8 when smooth)
// and 64. The density kept is scaled by given over asked: 2 * 64 / 200 = 0.64 in the first row. In
// the class 0 row, 3 units at 0.5 ask 1.5, counted as 2, and get 4, so the density becomes 1.
TEST_F(LightmapSurfaces, SizesFollowDensityClassAndLimits) {
    struct row {
        float length, depth; // along x and z
        float density;
        int res_class;
        bool smooth;
        int width, height;
        float density_u, density_v;
    } rows[] = {
        {100, 1, 2, 1, false, 64, 4, 0.64f, 4},         // 200 asked, 64 given
        {1, 1, 2, 1, false, 4, 4, 4, 4},                // 2 asked, the minimum given
        {1, 1, 2, 1, true, 8, 8, 8, 8},                 // smooth minimum
        {1, 1, 2, 3, false, 8, 8, 8, 8},                // class 3 quadruples first
        {3, 10, 1, 0, false, 4, 5, 0.5f * 4 / 2, 0.5f}, // class 0 halves
        {0, 10, 2, 1, false, 4, 20, 8, 2},              // no extent: width 0 counts as 1
    };
    for (const row &r : rows) {
        // The builder gets a width of 0.001 so that it has a real face to make; the zero extent is
        // put in afterwards by moving the corners.
        g_face *f = floor(0, 0, std::max(r.length, 0.001f), r.depth);
        if (r.length == 0) {
            // A sliver: every corner at x = 0.
            FOR_CORNERS(f, c) {
                c->vertex->pos.x = 0;
            }
        }
        f->attr.flags = (f->attr.flags & ~GF_LIGHTMAP_RES_MASK) | r.res_class << 8;
        f->attr.smooth = r.smooth;
        g_lightmap_surface *ls = g_lightmap_surface_new(solid());
        int texels = g_lightmap_layout_surface(ls, solid(), &f, 1, f->pl.normal, r.density);
        // A floor drops y: u runs along x, v along z.
        EXPECT_EQ(ls->width, r.width) << r.length;
        EXPECT_EQ(ls->height, r.height) << r.length;
        EXPECT_EQ(texels, r.width * r.height);
        EXPECT_NEAR(ls->density_u, r.density_u, 1e-5) << r.length;
        EXPECT_NEAR(ls->density_v, r.density_v, 1e-5) << r.length;
        EXPECT_EQ(ls->smooth, r.smooth);
        FOR_CORNERS(f, c) {
            EXPECT_TRUE(std::isfinite(c->lu) && std::isfinite(c->lv));
        }
    }
}

TEST_F(LightmapSurfaces, MappingFillsTheRectangleLessItsBorder) {
    g_face *f = floor(2, 4, 12, 9); // 10 x 5 units at density 2: 20 x 10 texels
    g_lightmap_surface *ls = g_lightmap_surface_new(solid());
    ASSERT_EQ(g_lightmap_layout_surface(ls, solid(), &f, 1, f->pl.normal, 2.0f), 200);
    ASSERT_NE(ls->page, nullptr);
    const float pw = (float)ls->page->width, ph = (float)ls->page->height;
    FOR_CORNERS(f, c) {
        const vector &p = c->vertex->pos;
        // Corners land one texel inside the rectangle: the 10 units along x run from texel 1 to 19
        // of 20, and the 5 along z from 1 to 9 of 10.
        float want_u = p.x == 2 ? ls->x + 1 : ls->x + ls->width - 1;
        float want_v = p.z == 4 ? ls->y + 1 : ls->y + ls->height - 1;
        EXPECT_NEAR(c->lu * pw, want_u, 1e-3);
        EXPECT_NEAR(c->lv * ph, want_v, 1e-3);
    }
    EXPECT_EQ(vector_distance(ls->bbox_min, {2, 0, 4}), 0.0f);
    EXPECT_EQ(vector_distance(ls->bbox_max, {12, 0, 9}), 0.0f);
    EXPECT_EQ(ls->room_index, room->index);
    // Points off the surface clamp; page points lie on its plane.
    float u, v;
    g_lightmap_face_uv(ls, {-1000, 0, 1000}, &u, &v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 1.0f);
    vector p = g_lightmap_page_point(ls, (ls->x + 1) / pw, (ls->y + 1) / ph);
    EXPECT_NEAR(p.x, 2, 1e-3);
    EXPECT_NEAR(p.y, 0, 1e-6);
    EXPECT_NEAR(p.z, 4, 1e-3);
    // A tilted plane: the dropped coordinate comes from the plane.
    ls->pl = {{0, 0.8f, 0.6f}, -4.8f};
    ls->dropped_axis = 1;
    // x = 3 and z = 2 are given, and y is solved from 0.8y + 0.6 * 2 - 4.8 = 0, which gives 4.5.
    EXPECT_NEAR(g_lightmap_surface_point(ls, 3, 2).y, (4.8f - 0.6f * 2) / 0.8f, 1e-5);
}

TEST_F(LightmapSurfaces, StartColourComesFromTheAmbientAndIsUploaded) {
    g_face *lit = floor(0, 0, 1, 1);
    g_face *unlit = floor(5, 0, 6, 1);
    unlit->attr.flags |= GF_UNLIT;
    g_lightmap_surface *a = g_lightmap_surface_new(solid());
    g_lightmap_surface *b = g_lightmap_surface_new(solid());
    g_lightmap_layout_surface(a, solid(), &lit, 1, lit->pl.normal, 2.0f);
    g_lightmap_layout_surface(b, solid(), &unlit, 1, unlit->pl.normal, 2.0f);
    // An ambient of 1.0 is stored as 128, so 0.5, 0.25 and 1.0 become 64, 32 and 128. The face
    // gets the minimum of 4 x 4 texels, which makes (3, 3) the last one.
    EXPECT_EQ(rgb(a, 0, 0), (std::array<int, 3>{64, 32, 128}));
    EXPECT_EQ(rgb(a, 3, 3), (std::array<int, 3>{64, 32, 128}));
    EXPECT_EQ(surface_texel(a, 2, 1), packed({64, 32, 128}));
    EXPECT_TRUE(b->unlit);
    EXPECT_EQ(rgb(b, 1, 1), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(a->state_flags, 0);
    // A room with its own ambient colour.
    g_room_set_ambient(room, {255, 0, 51, 255});
    g_lightmap_layout_surface(a, solid(), &lit, 1, lit->pl.normal, 2.0f);
    // The room's bytes are scaled to 128 too and the fraction is dropped: 51 / 255 * 128 = 25.6
    // gives 25.
    EXPECT_EQ(rgb(a, 0, 0), (std::array<int, 3>{128, 0, 25}));
}

TEST_F(LightmapSurfaces, AnEmptySetOrAFullPageListGivesNoTexels) {
    g_lightmap_surface *ls = g_lightmap_surface_new(solid());
    EXPECT_EQ(g_lightmap_layout_surface(ls, solid(), nullptr, 0, {0, 1, 0}, 2.0f), 0);
    EXPECT_EQ(ls->width, 0);
    ASSERT_NE(ls->page, nullptr); // a bordered 0 x 0 block still
    EXPECT_EQ(ls->x, 1);
    ls->state_flags = G_LIGHTMAP_UPLOAD;
    g_lightmap_calc_surface(ls, solid(), 0);
    EXPECT_EQ(ls->state_flags, G_LIGHTMAP_UPLOAD); // nothing happens to it

    // These pages have no usage map and cannot take a block. With the list full they are also the
    // newest three, so the next layout finds no space even though page 0 still has some.
    while (g_lightmap_page_count() < G_LIGHTMAP_MAX_PAGES)
        g_lightmap_page_new(1, 1, false, nullptr);
    g_face *f = floor(0, 0, 3, 3);
    f->attr.lightmap = (int16_t)ls->index;
    EXPECT_EQ(g_lightmap_layout_surface(ls, solid(), &f, 1, f->pl.normal, 2.0f), 0);
    EXPECT_EQ(ls->page, nullptr);
    ls->state_flags = G_LIGHTMAP_STATIC | G_LIGHTMAP_UPLOAD;
    g_lightmap_calc_surface(ls, solid(), 1);
    gr_color c = g_lightmap_get_color_at(solid(), f, {1, 0, 1});
    EXPECT_EQ(c.r + c.g + c.b + c.a, 4 * 255);
}

TEST_F(LightmapSurfaces, CraterFacesGetADarkGreyThatIsUploaded) {
    g_face *f = floor(0, 0, 3, 2);
    crt_srand(5);
    g_lightmap_surface *ls = g_lightmap_create_for_face(solid(), f, 2.0f);
    ASSERT_NE(ls, nullptr);
    EXPECT_EQ(f->attr.lightmap, ls->index);
    EXPECT_EQ(ls->state_flags, 0);
    EXPECT_EQ(ls->width, 6);
    int low = 255, high = 0;
    for (int r = 0; r < ls->height; r++)
        for (int c = 0; c < ls->width; c++) {
            std::array<int, 3> t = rgb(ls, c, r);
            EXPECT_EQ(t[0], t[1]);
            EXPECT_EQ(t[0], t[2]);
            low = std::min(low, t[0]);
            high = std::max(high, t[0]);
            // Read back through a page lock, so this fails if the colours stay in the RGB buffer
            // without an upload.
            EXPECT_EQ(surface_texel(ls, c, r), packed(t));
        }
    EXPECT_GE(low, 32);
    EXPECT_LE(high, 95);
    EXPECT_LT(low, high); // a mottle, not one flat grey
}

TEST_F(LightmapSurfaces, ColourUnderAPointReadsTheBitmap) {
    g_face *f = floor(0, 0, 4, 4);
    g_face *bare = floor(10, 0, 11, 1);
    g_lightmap_surface *ls = g_lightmap_surface_new(solid());
    f->attr.lightmap = (int16_t)ls->index;
    g_lightmap_layout_surface(ls, solid(), &f, 1, f->pl.normal, 1.0f);
    g_lightmap_page_fill(ls->page, ls->x + 1, ls->y + 1, 1, 1, 200, 100, 50);
    g_lightmap_page_upload(ls->page, ls->x, ls->y, ls->width, ls->height);
    // The 4 units of the face span 2 texels inside the border, so 0.5 maps to 1 + 0.5 * 2 / 4 =
    // 1.25, which is texel 1, the one filled above.
    gr_color c = g_lightmap_get_color_at(solid(), f, {0.5f, 0, 0.5f});
    EXPECT_EQ(c.r, 200 & 0xF8);
    EXPECT_EQ(c.g, 100 & 0xF8);
    EXPECT_EQ(c.b, 50 & 0xF8);
    EXPECT_EQ(c.a, 255);
    gr_color none = g_lightmap_get_color_at(solid(), bare, {10.5f, 0, 0.5f});
    EXPECT_EQ(none.r + none.g + none.b + none.a, 4 * 255);
    // A surface at the page's last column: u = 1 reads the last texel.
    ls->u_offset = 1.0f;
    ls->u_scale = 0.0f;
    // u = 1 times a width of 128 is column 128, one past the end, so the lookup has to hold it to
    // 127.
    g_lightmap_get_color_at(solid(), f, {0.5f, 0, 0.5f});
}

TEST_F(LightmapSurfaces, BuildAllGivesFacesThatNeedOneTheirSurfaces) {
    // A floor of 2 x 2 quads and a wall; one quad is not drawn.
    g_face *q[4] = {floor(0, 0, 1, 1), floor(1, 0, 2, 1), floor(0, 1, 1, 2), floor(1, 1, 2, 2)};
    const vector wall[4] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 2}, {0, 0, 2}};
    g_face *w = sb_add_face(b, room, wall, 4);
    q[3]->attr.flags |= GF_NOT_DRAWN;
    // Static because the callbacks below capture nothing; statics outlive the call, hence the
    // reset that follows.
    static int groups, last_total;
    groups = last_total = 0;
    int total = g_lightmap_build_all(
        solid(), 2.0f, 0, [](int n) { groups = n; }, [](int t) { last_total = t; });
    EXPECT_EQ(groups, 4);
    EXPECT_EQ(solid()->lightmap_surfaces.count, 4);
    EXPECT_EQ(total, last_total);
    // Each 1 x 1 quad is raised to the 4 x 4 minimum; the 1 x 2 wall asks for 2 by 4 and ends at
    // 16 texels as well.
    EXPECT_EQ(total, 4 * 16);
    EXPECT_EQ(q[0]->attr.lightmap, 0);
    EXPECT_EQ(q[3]->attr.lightmap, -1);
    EXPECT_EQ(w->attr.lightmap, 3);

    // Merging: the three drawn floor quads share one surface.
    g_lightmap_settings_init(true, true);
    // Freeing also sets the faces back to -1, so the next build starts from faces with no surface.
    g_lightmap_free_surfaces(solid());
    EXPECT_EQ(q[0]->attr.lightmap, -1);
    total = g_lightmap_build_all(
        solid(), 2.0f, 0, [](int n) { groups = n; }, nullptr);
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(q[0]->attr.lightmap, q[1]->attr.lightmap);
    EXPECT_EQ(q[0]->attr.lightmap, q[2]->attr.lightmap);
    EXPECT_NE(w->attr.lightmap, q[0]->attr.lightmap);
    const g_lightmap_surface *floor_surface = g_lightmap_surface_of(solid(), q[0]);
    EXPECT_EQ(floor_surface->width, 4);
    EXPECT_EQ(floor_surface->height, 4);
}

TEST_F(LightmapSurfaces, ASolidHoldsNoMoreSurfacesThanA16BitIndexNames) {
    g_face *f = floor(0, 0, 1, 1);
    while (solid()->lightmap_surfaces.count < G_LIGHTMAP_MAX_SURFACES)
        g_lightmap_surface_new(solid());
    EXPECT_EQ(g_lightmap_create_for_face(solid(), f, 2.0f), nullptr);
    // The face must keep -1 when no surface can be made, or it would name one that does not exist.
    EXPECT_EQ(f->attr.lightmap, -1);
    EXPECT_EQ(g_lightmap_build_all(solid(), 2.0f, 0, nullptr, nullptr), 0);
}

TEST_F(LightmapSurfaces, CopyTexelStaysInsideTheRectangle) {
    g_face *f = floor(0, 0, 2, 2);
    g_lightmap_surface *ls = g_lightmap_surface_new(solid());
    g_lightmap_layout_surface(ls, solid(), &f, 1, f->pl.normal, 2.0f);
    g_lightmap_page_fill(ls->page, ls->x + 1, ls->y + 2, 1, 1, 9, 8, 7);
    g_lightmap_copy_texel(ls, 0, 0, 1, 2);
    EXPECT_EQ(rgb(ls, 0, 0), (std::array<int, 3>{9, 8, 7}));
    // A target column of -1 and a source column of 4, one past the width, are both ignored.
    // Without that check the copy would touch texels outside this surface.
    g_lightmap_copy_texel(ls, -1, 0, 1, 2);
    g_lightmap_copy_texel(ls, 0, 0, 4, 0);
    EXPECT_EQ(rgb(ls, 0, 0), (std::array<int, 3>{9, 8, 7}));
}

} // namespace
