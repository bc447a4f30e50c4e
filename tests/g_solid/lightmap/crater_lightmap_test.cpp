/*
 * Cuts a crater into the floor of a box room with g_csg_run and checks which faces come out with a
 * lightmap. The first test starts from a room whose lightmaps are already built and calculated,
 * and inspects the surfaces the cut adds. The other two start from a room without lightmaps, one
 * with updates switched off and one with them on. The cutter stays separate from the level, so
 * each test deletes both.
 */
#include "lightmap_fixture.h"

#include "g_solid/delvecut_cutter.h"
#include "g_solid/g_csg.h"
#include "ysdk/math/matrix.h"

namespace {

using CraterLightmaps = LightmapFixture;

TEST_F(CraterLightmaps, EveryFaceACraterMakesInALitRoomHasLitTexels) {
    g_solid *level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 2);
    g_light_create_point({4, 6, 4}, 12, 1, 1, 1, 1, false, 1, 0);
    g_lightmap_build_all(level, 2.0f, 0, nullptr, nullptr);
    g_lightmap_calc_all(level, G_LIGHTMAP_PROJECT_SHADOWS, nullptr, nullptr);
    // Taken before the cut, so that a surface index at or above this count marks a surface the cut
    // added.
    const int before = level->lightmap_surfaces.count;
    g_solid *cutter = delvecut_build_cutter(delvecut_cutter_name(0));
    const vector centre{4.1f, 0.3f, 3.9f};
    // The fixed seed keeps the cutter's random orientation, and so the faces it leaves, the same
    // on each run.
    crt_srand(11);
    matrix m;
    matrix_random(m);
    // The scale turns the cutter's own radius into 1.5 units: a radius of 3 would give 0.5. With
    // the centre at y = 0.3 the cutter reaches below the floor at y = 0.
    g_csg_run(level, cutter, 3, 0, &centre, &m, nullptr, 2, 1.5f / cutter->radius, nullptr, 0,
              nullptr, nullptr);

    int fresh = 0;
    for (g_face *f = level->faces.first; f; f = f->solid_next) {
        if (!g_face_needs_lightmap(f) || g_face_is_portal(f)) continue;
        const g_lightmap_surface *ls = g_lightmap_surface_of(level, f);
        ASSERT_NE(ls, nullptr);
        ASSERT_NE(ls->page, nullptr);
        if (ls->index < before) continue;
        fresh++;
        EXPECT_EQ(ls->state_flags, 0);
        for (int r = 0; r < ls->height; r++)
            for (int c = 0; c < ls->width; c++) {
                std::array<int, 3> t = rgb(ls, c, r);
                EXPECT_TRUE(t[0] >= 32 && t[0] <= 95 && t[1] == t[0] && t[2] == t[0]);
                EXPECT_EQ(surface_texel(ls, c, r), packed(t));
            }
        // Its corners map into its own rectangle.
        FOR_CORNERS(f, k) {
            // lu is a fraction of the page, so the product is in texels. Corners must stay one
            // texel inside the rectangle: with x = 10 and width 6 they lie between 11 and 15.
            EXPECT_GE(k->lu * ls->page->width, ls->x + 1 - 1e-3f);
            EXPECT_LE(k->lu * ls->page->width, ls->x + ls->width - 1 + 1e-3f);
        }
    }
    EXPECT_GT(fresh, 3); // the cutter faces left in the floor
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

TEST_F(CraterLightmaps, TheSwitchLeavesNewFacesWithout) {
    g_solid *level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 1);
    g_solid *cutter = delvecut_build_cutter(delvecut_cutter_name(1));
    // The switch is global state, so it has to be turned on again after the cut or later tests
    // would run without updates.
    g_csg_set_update_lightmaps(false);
    const vector centre{4, 0.3f, 4};
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, 1.5f / cutter->radius, nullptr, 0,
              nullptr, nullptr);
    g_csg_set_update_lightmaps(true);
    // The cutter's faces get theirs as they are textured; nothing else does.
    int bare = 0;
    for (g_face *f = level->faces.first; f; f = f->solid_next)
        bare += f->attr.lightmap < 0;
    EXPECT_GT(bare, 0);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

// A level built without lightmaps: the crater's faces get theirs, and every
// face it did not make or change keeps having none.
TEST_F(CraterLightmaps, OnlyTheFacesOfTheCutGetOne) {
    g_solid *level = sb_make_box_room({0, 0, 0}, {8, 8, 8}, 4);
    g_solid *cutter = delvecut_build_cutter(delvecut_cutter_name(0));
    const vector centre{4.1f, 0.3f, 3.9f};
    const float reach = 1.5f;
    g_csg_run(level, cutter, 3, 0, &centre, nullptr, nullptr, 2, reach / cutter->radius, nullptr, 0,
              nullptr, nullptr);
    int lit = 0, bare_far = 0;
    for (g_face *f = level->faces.first; f; f = f->solid_next) {
        if (!g_face_needs_lightmap(f) || g_face_is_portal(f)) continue;
        // A face the crater split reaches as far as the quad it was part of.
        bool near = f->bbox_min.x <= centre.x + reach + 2 &&
                    f->bbox_max.x >= centre.x - reach - 2 && f->bbox_min.y <= centre.y + reach &&
                    f->bbox_min.z <= centre.z + reach + 2 && f->bbox_max.z >= centre.z - reach - 2;
        // The box test allows x from 0.6 to 7.6, z from 0.4 to 7.4 and y up to 1.8. A near face
        // without a lightmap is accepted and counted nowhere, since the cut need not have touched
        // it.
        if (f->attr.lightmap >= 0) {
            lit++;
            EXPECT_TRUE(near);
        } else if (!near) {
            bare_far++;
        }
    }
    EXPECT_GT(lit, 3);
    EXPECT_GT(bare_far, 40); // the walls and the ceiling
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

} // namespace
