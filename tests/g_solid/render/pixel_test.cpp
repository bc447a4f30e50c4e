#include <gtest/gtest.h>

#include <cstdlib>

#include "g_solid/gr_level.h"
#include "g_solid/lightmap_calc.h"
#include "tests/g_solid/render/render_fixture.h"

namespace {

// The sample level with a colour per room, drawn on the GL device.
class Frames : public GlLevel {
  protected:
    int grey = -1, red = -1, green = -1, blue = -1, yellow = -1, water = -1;

    void SetUp() override {
        GlLevel::SetUp();
        level = sb_make_sample_level(1);
        grey = colour("grey.tga", 100, 100, 100);
        red = colour("red.tga", 200, 0, 0);
        green = colour("green.tga", 0, 200, 0);
        blue = colour("blue.tga", 0, 0, 220);
        yellow = colour("yellow.tga", 200, 200, 0);
        water = colour("water.tga", 0, 255, 255, 128);
        paint_room(SB_HALL, grey);
        paint_room(SB_CORRIDOR, red);
        paint_room(SB_CHAMBER, green);
        paint_room(SB_SKY, blue);
        paint_room(SB_POOL, yellow);
        for (g_face *f : faces_of(level->rooms.data[SB_POOL]))
            if (g_face_is_liquid_surface(f)) f->attr.texture = water;
    }
};

TEST_F(Frames, ARoomBehindAClosedOffPortalIsNotDrawn) {
    // Down the corridor from the hall: the chamber's far wall in the middle,
    // the corridor's walls beside it.
    look({8, 3, 2}, {0, 0, 1});
    draw(SB_HALL);
    EXPECT_RGB_NEAR(px(W / 2, H / 2), lit(0x00C800u), 6);
    EXPECT_RGB_NEAR(px(W / 2 + 5, H / 2), lit(0xC80000u), 6);
    // The corridor closes its far portal: the chamber is left out and the
    // sky behind everything shows there.
    level->rooms.data[SB_CORRIDOR]->walk_stop = 1;
    look({8, 3, 2}, {0, 0, 1});
    draw(SB_HALL);
    EXPECT_RGB_NEAR(px(W / 2, H / 2), 0x0000DCu, 6);
    EXPECT_RGB_NEAR(px(W / 2 + 5, H / 2), lit(0xC80000u), 6);
    EXPECT_FALSE(level->rooms.data[SB_CHAMBER]->visible);
}

TEST_F(Frames, TheSkyShowsThroughTheOpeningInTheCeiling) {
    look({8, 1, 8}, {0, 1, 0});
    draw(SB_HALL);
    EXPECT_RGB_NEAR(px(W / 2, H / 2), 0x0000DCu, 6);
    EXPECT_RGB_NEAR(px(2, 2), lit(0x646464u), 6);
    // The sky stays put around the viewer: from elsewhere in the hall the
    // opening still shows it where the ceiling is open.
    look({6, 1, 10}, {0, 1, 0});
    draw(SB_HALL);
    EXPECT_RGB_NEAR(px_at({8, 8, 8}), 0x0000DCu, 6);
}

TEST_F(Frames, ASeeThroughPaneSortsBehindANearerOne) {
    // Two half-clear panes standing in the hall: red nearer, blue farther.
    g_solid *s = level;
    g_room *hall = s->rooms.data[SB_HALL];
    const int clear_red = colour("pane_red.tga", 255, 0, 0, 128);
    const int clear_blue = colour("pane_blue.tga", 0, 0, 255, 128);
    struct {
        float z;
        int bm;
    } panes[] = {{10, clear_blue}, {6, clear_red}};
    solid_builder sb;
    sb.solid = s;
    for (const auto &p : panes) {
        g_room *r = g_room_new(s, {2, 1, p.z}, {14, 7, p.z + 0.2f});
        ASSERT_TRUE(sb_add_block(sb, r, {2, 1, p.z}, {14, 7, p.z + 0.2f}));
        g_room_set_detail(r, s, true);
        g_room_build_bbox_tree(r);
        r->alpha_detail = 1;
        for (g_face *f : faces_of(r)) {
            f->attr.flags |= GF_SEE_THROUGH;
            f->attr.texture = p.bm;
            if (f->pl.normal.z < -0.5f) r->sort_plane = f->pl;
        }
        varray_push(hall->detail_rooms, r);
    }
    look({8, 4, 1}, {0, 0, 1});
    draw(SB_HALL);
    // Grey, then blue over it, then red over that: the nearer red shows
    // the more (drawn the other way round blue would).
    const uint32_t c = px(30, H / 2);
    EXPECT_GT(red_of(c), blue_of(c) + 40);
    EXPECT_GT(blue_of(c), green_of(c) + 30);
}

// Two flat squares queued as sorted things of the pool room: a fish under
// the water and a bird over it.
struct thing {
    vector pos;
    int r, g, b;
};
thing fish{{28, 1.5f, 8}, 255, 0, 255}, bird{{28, 5, 8}, 255, 255, 0};
g_room *pool_room = nullptr;

void draw_thing(void *item, g_solid *) {
    const thing *t = static_cast<const thing *>(item);
    const vector p[4] = {t->pos + vector{0, 0.5f, -0.5f}, t->pos + vector{0, 0.5f, 0.5f},
                         t->pos + vector{0, -0.5f, 0.5f}, t->pos + vector{0, -0.5f, -0.5f}};
    gr_3d_poly(-1, 4, p, nullptr, gr_mode_make(0, 0, 0, 0, 4, 0), t->r, t->g, t->b, 255);
}

TEST_F(Frames, TheWaterSurfaceSplitsTheThingsOfItsRoom) {
    pool_room = level->rooms.data[SB_POOL];
    g_render_room_hook.objects = [](g_room *room, bool) {
        if (room != pool_room) return;
        for (thing *t : {&fish, &bird})
            g_render_queue_object(t, &t->pos, &t->pos, 0.5f, draw_thing, 1, nullptr, nullptr,
                                  nullptr, 0, 0);
    };
    look({18, 6, 8}, {1, -0.3f, 0});
    draw(SB_POOL);
    // The fish is seen through the water, the bird over it.
    const uint32_t under = px_at(fish.pos), over = px_at(bird.pos);
    EXPECT_GT(green_of(under), 80);
    EXPECT_LT(red_of(under), 200);
    EXPECT_GT(blue_of(under), 200);
    EXPECT_RGB_NEAR(over, 0xFFFF00u, 3);
}

TEST_F(Frames, ALightmappedWallIsBrighterNextToItsLight) {
    g_light_set_ambient(0.1f, 0.1f, 0.1f);
    const int light = g_light_create_point({3, 4, 14}, 8, 1, 1, 1, 1, false, 0, 0);
    ASSERT_GE(light, 0);
    ASSERT_GT(g_lightmap_build_all(level, 2.0f, 0, nullptr, nullptr), 0);
    g_lightmap_calc_all(level, G_LIGHTMAP_NO_SHADOWS, nullptr, nullptr);
    look({8, 4, 2}, {0, 0, 1});
    draw(SB_HALL);
    const uint32_t near = px_at({3, 4, 16}), far = px_at({14, 7, 16});
    EXPECT_GT(red_of(near), red_of(far) + 40);
    EXPECT_GT(red_of(near), 60);
    g_light_free(light);
    g_lightmap_free_surfaces(level);
}

TEST_F(Frames, ADynamicLightBrightensTheWallNearIt) {
    const int light = g_light_create_point({3, 4, 15}, 6, 1, 1, 1, 1, true, 1, 0);
    ASSERT_GE(light, 0);
    look({8, 4, 2}, {0, 0, 1});
    draw(SB_HALL);
    const uint32_t near = px_at({3, 4, 16}), far = px_at({14, 7, 16});
    EXPECT_RGB_NEAR(far, lit(0x646464u), 6);
    EXPECT_GT(red_of(near), red_of(far) + 80);
    g_light_free(light);
}

TEST_F(Frames, ADynamicLightOverTwoWallsFallsOffAlikeEachWayFromItsMiddle) {
    // The spot straddles the hall's far wall and the floor: points as far
    // from the spot's middle on either side take the same light (within a
    // texel of the gradient at this size), brighter than beyond it.
    const int light = g_light_create_point({3, 1, 15}, 6, 1, 1, 1, 1, true, 1, 0);
    ASSERT_GE(light, 0);
    look({8, 4, 2}, {0, -0.2f, 1});
    draw(SB_HALL);
    const uint32_t left = px_at({1.5f, 1, 16}), right = px_at({4.5f, 1, 16});
    const uint32_t above = px_at({3, 2.5f, 16}), far = px_at({14, 7, 16});
    EXPECT_RGB_NEAR(left, right, 10);
    EXPECT_RGB_NEAR(left, above, 10);
    EXPECT_GT(red_of(left), red_of(far) + 30);
    EXPECT_RGB_NEAR(far, lit(0x646464u), 6);
    g_light_free(light);
}

TEST_F(Frames, ADynamicLightReachesEveryPixelOfItsSpotOnAFaceItCoversInPart) {
    // The spot lies in the middle of the hall's floor, far smaller than the
    // floor, which is seen at a slant and cut by the view's edges. The light
    // pass must land on every pixel near the spot's middle: one that misses
    // shows the bare floor, in rows across the spot.
    const int light = g_light_create_point({8, 0.5f, 8}, 6, 1, 1, 1, 1, true, 1, 0);
    ASSERT_GE(light, 0);
    const struct {
        vector eye, dir;
    } views[] = {{{8, 4, 1}, {0, -0.5f, 1}},
                 {{3, 5, 2}, {0.5f, -0.6f, 1}},
                 {{14, 3, 3}, {-0.6f, -0.4f, 1}},
                 {{8, 7, 8.5f}, {0.1f, -1, 0.3f}}};
    for (const auto &v : views) {
        SCOPED_TRACE(testing::Message() << "eye " << v.eye.x << "," << v.eye.y << "," << v.eye.z);
        look(v.eye, v.dir);
        draw(SB_HALL);
        int checked = 0, bare = 0;
        std::vector<bool> seen(W * H);
        for (float x = 7.3f; x <= 8.7f; x += 0.01f)
            for (float z = 7.3f; z <= 8.7f; z += 0.01f) {
                const vector p{x, 0, z};
                float sx, sy;
                if (!gr_point_to_screen(&p, &sx, &sy)) continue;
                const int px_x = (int)sx, px_y = (int)sy;
                if (px_x < 0 || px_y < 0 || px_x >= W || px_y >= H || seen[px_y * W + px_x])
                    continue;
                seen[px_y * W + px_x] = true;
                checked++;
                bare += red_of(px(px_x, px_y)) < 97 + 40;
            }
        EXPECT_GT(checked, 30);
        EXPECT_EQ(bare, 0) << "of " << checked << " pixels near the spot's middle";
    }
    g_light_free(light);
}

TEST_F(Frames, DecalsShowOnTheirFaces) {
    const int orange = colour("orange.tga", 255, 128, 0);
    g_room *hall = level->rooms.data[SB_HALL];
    matrix into_wall;
    matrix_from_fvec_raw(into_wall, vector{0, 0, 1});
    struct {
        const char *name;
        uint32_t flags;
        vector at;
        vector off;
    } cases[] = {
        {"a mark", 0, {3, 5, 16}, {3, 2.5f, 16}},
        {"a painted wall", GD_WRAP, {13, 5, 16}, {13, 2.5f, 16}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        g_decal *d = g_decal_create(level, hall, nullptr, k.at, into_wall, {2, 2, 2}, orange, 255,
                                    k.flags, 0, 1.0f);
        ASSERT_NE(d, nullptr);
        ASSERT_GT(d->poly_count, 0);
        look({8, 4, 2}, {0, 0, 1});
        draw(SB_HALL);
        EXPECT_RGB_NEAR(px_at(k.at), lit(0xFF8000u), 10);
        if (!(k.flags & GD_WRAP)) EXPECT_RGB_NEAR(px_at(k.off), lit(0x646464u), 6);
        g_decal_delete(d);
        look({8, 4, 2}, {0, 0, 1});
        draw(SB_HALL);
        EXPECT_RGB_NEAR(px_at(k.at), lit(0x646464u), 6);
    }
}

TEST_F(Frames, AFaceWhoseTextureCannotBeUsedDrawsWithThePlaceholder) {
    for (g_face *f : wall_of(level->rooms.data[SB_HALL], 2, -1))
        f->attr.texture = 0x3FFFFFF;
    look({8, 4, 2}, {0, 0, 1});
    draw(SB_HALL);
    EXPECT_NE(px_at({3, 4, 16}), 0u);
    EXPECT_GT(std::abs(red_of(px_at({3, 4, 16})) - 97), 10);
}

TEST_F(Frames, ASolidDrawnAsAnObjectShowsWhereItIsPlaced) {
    solid_builder sb;
    sb_begin(sb, 1);
    sb.texture = yellow;
    ASSERT_TRUE(sb_add_block(sb, nullptr, {-1, -1, -1}, {1, 1, 1}));
    g_solid *crate = sb_finish(sb);
    look({0, 0, 0}, {0, 0, 1});
    const vector at{0, 0, 6};
    const matrix turned = identity_matrix;
    gr_3d_render_mesh(crate, &at, &turned);
    EXPECT_RGB_NEAR(px(W / 2, H / 2), lit(0xC8C800u), 6);
    EXPECT_EQ(px(2, 2), 0u);
    g_solid_delete(crate, 1);
}

TEST_F(Frames, EveryViewOfTheLevelDrawsWithoutGaps) {
    // From each room, looking along each axis: the frame is covered (no
    // black pixel) wherever the room's walls surround the eye.
    const struct {
        int room;
        vector eye;
    } views[] = {{SB_HALL, {8, 4, 8}}, {SB_CHAMBER, {8, 4, 40}}, {SB_POOL, {24, 6, 8}}};
    const vector dirs[] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0.3f, -1, 0.2f}};
    for (const auto &v : views)
        for (const vector &d : dirs) {
            look(v.eye, d);
            draw(v.room);
            int black = 0;
            for (int y = 0; y < H; y += 3)
                for (int x = 0; x < W; x += 3)
                    black += px(x, y) == 0;
            EXPECT_EQ(black, 0) << "room " << v.room << " dir " << d.x << "," << d.y << "," << d.z;
        }
}

} // namespace
