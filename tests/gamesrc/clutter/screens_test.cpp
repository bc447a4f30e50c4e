// Security monitors (their camera cycle, static and lost cameras), glares
// (the "#Glares" limit, corona and flash values at known angles and
// distances, the fade behind a wall, the flash's decay) and lightning-bolt
// emitters (on, off, their target and the save record), on the null device.
#include "g_solid/face.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/player/player.h"
#include "platform/gfx/plat_gfx.h"
#include "tests/gamesrc/clutter/props_fixture.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "tools/images/image_writers.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "tests/support/clutter_probes.h"
#include "tests/support/effects_probes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace props;

constexpr float DEGREE = 3.14159265f / 180;

class Screens : public Props {
  protected:
    temp_dir report{"props_gr"};
    void SetUp() override {
        plat_gfx_caps card = gr_good_card();
        plat_gfx_null_caps(&card);
        gr_report_into(report);
        gr_install();
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        tga_fixture corona;
        corona.width = corona.height = 4;
        corona.bpp = 32;
        corona.pixels.assign(4 * 4 * 4, 255);
        ASSERT_TRUE(fixture_write_file(root.path() + "/corona.tga", tga_fixture_bytes(corona)));
        Props::SetUp();
    }
    void TearDown() override {
        Props::TearDown();
        gr_close();
        plat_gfx_null_caps(nullptr);
    }
    // The view from eye along dir.
    static void look(const vector &eye, const vector &dir) {
        matrix m;
        matrix_from_fvec(m, dir);
        gr_start_frame_3d(&m, &eye, view_fov, true, true);
    }
};

// ---- monitors ----

class Monitors : public Screens {
  protected:
    clutter *screen = nullptr;
    obj_handle cams[3] = {};
    void SetUp() override {
        Screens::SetUp();
        screen = make("monitor", {0, 1, 5});
        // Any object stands in for a camera entity in the cycle.
        for (obj_handle &c : cams)
            c = make("crate")->handle;
    }
};

TEST_F(Monitors, AScreenPropGetsAMonitorThatCyclesItsCamerasEachInterval) {
    ASSERT_EQ(monitor_count(), 1);
    monitor *m = monitor_find(screen->handle);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->state, MONITOR_CAMERA_VIEW);
    EXPECT_EQ(m->width, 32);
    EXPECT_EQ(m->height, 16);
    EXPECT_EQ(monitor_get_camera(screen->handle), -1);

    EXPECT_EQ(monitor_add_camera(screen->handle, cams[0]), -1);
    monitor_do_frame();
    EXPECT_EQ(m->camera, cams[0]) << "one camera never cycles";
    EXPECT_EQ(monitor_add_camera(screen->handle, cams[1]), cams[0]);
    monitor_add_camera(screen->handle, cams[2]);
    monitor_set_view(screen->handle, MONITOR_CAMERA_VIEW, 0, -1.0f);
    EXPECT_FLOAT_EQ(m->interval, MONITOR_DEFAULT_INTERVAL) << "no interval is the default";
    monitor_set_view(screen->handle, MONITOR_CAMERA_VIEW, 0, 2.0f);
    timestamp_advance_clocks(8000);
    monitor_do_frame();
    EXPECT_EQ(m->camera, cams[1]);
    timestamp_advance_clocks(1999);
    monitor_do_frame();
    EXPECT_EQ(m->camera, cams[1]);
    timestamp_advance_clocks(1);
    monitor_do_frame();
    EXPECT_EQ(m->camera, cams[2]);
    timestamp_advance_clocks(2000);
    monitor_do_frame();
    EXPECT_EQ(m->camera, cams[0]) << "after the last, the first";

    // Operations on props without a monitor do nothing.
    const obj_handle crate = cams[0];
    EXPECT_FALSE(monitor_create(-1, -1, 8, 8, 1));
    EXPECT_EQ(monitor_add_camera(crate, cams[1]), -1);
    monitor_set_view(crate, MONITOR_STATIC, 1, 1.0f);
    EXPECT_EQ(monitor_get_camera(crate), -1);
    EXPECT_EQ(monitor_count(), 1);
}

TEST_F(Monitors, TheStaticGeneratorRunsOnEveryPixelFromItsSeed) {
    // g := g x 65539 from 963286063; a pixel is lit while bit 0x40000 is clear.
    const uint32_t states[] = {0x406ebc8d, 0x7dd935a7, 0xaf32a0f5, 0xae8ce2df};
    const bool lit[] = {false, true, true, false};
    monitor_init();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(monitor_noise_next(), lit[i]) << i;
        EXPECT_EQ(monitor_noise_state(), states[i]) << i;
    }
    monitor_init();
    screen = make("monitor", {0, 1, 5});
    monitor *m = monitor_find(screen->handle);
    ASSERT_GE(m->bitmap, 0);
    monitor_draw_static(m);
    EXPECT_TRUE(m->flags & MONITOR_UP_TO_DATE);
    EXPECT_EQ(monitor_noise_state(), 0xc3f42c2fu) << "one step per pixel of the 32 x 16 screen";
    gr_lock_info info{};
    ASSERT_TRUE(gr_lock(m->bitmap, 0, &info, 0));
    const int bpp = bm_bytes_per_pixel(info.format);
    auto pixel_lit = [&](int x, int y) {
        return info.pixels[(size_t)y * info.pitch + (size_t)x * bpp] != 0;
    };
    EXPECT_EQ(pixel_lit(0, 0), lit[0]);
    EXPECT_EQ(pixel_lit(1, 0), lit[1]);
    EXPECT_EQ(pixel_lit(2, 0), lit[2]);
    EXPECT_EQ(pixel_lit(3, 0), lit[3]);
    gr_unlock(&info);
}

TEST_F(Monitors, AGoneCameraTurnsTheScreenToStaticAndReleasesTheViewer) {
    monitor *m = monitor_find(screen->handle);
    monitor_add_camera(screen->handle, cams[0]);
    object *gone = obj_from_handle(cams[0]);
    gone->flags |= OF_DEAD;
    frames(1);
    ASSERT_FALSE(alive(cams[0]));
    // The local player looks through the screen.
    player viewer{};
    viewer.controlled_object = screen->handle;
    released.clear();
    matrix facing_it;
    matrix_from_fvec(facing_it, {0, 0, -1});
    level_set_camera({0, 1, 8}, facing_it); // before the screen's front
    monitor_render_all(&viewer);
    EXPECT_EQ(m->state, MONITOR_STATIC);
    EXPECT_EQ(released, std::vector<obj_handle>{screen->handle});
    EXPECT_TRUE(m->flags & MONITOR_UP_TO_DATE) << "static was drawn";

    // Drawn again within 10 units, left beyond; never from behind.
    const uint32_t before = monitor_noise_state();
    monitor_render_all(&viewer);
    EXPECT_NE(monitor_noise_state(), before);
    level_set_camera({0, 1, 30}, facing_it);
    const uint32_t far = monitor_noise_state();
    monitor_render_all(&viewer);
    EXPECT_EQ(monitor_noise_state(), far);
    level_set_camera({0, 1, 0}, identity_matrix);
    m->flags &= ~MONITOR_UP_TO_DATE;
    monitor_render_all(&viewer);
    EXPECT_EQ(monitor_noise_state(), far) << "seen from behind";

    // The prop gone, the record goes at the next render.
    screen->flags |= OF_DEAD;
    frames(1);
    monitor_render_all(&viewer);
    EXPECT_EQ(monitor_count(), 0);
}

// ---- glares ----

class Glares : public Screens {
  protected:
    clutter *host = nullptr;
    void SetUp() override {
        Screens::SetUp();
        // Room for lights 64 units off; the view's walk reached it.
        g_solid_delete(solid, 1);
        use_room({-100, -10, -100}, {100, 50, 100});
        room->visible = true;
        host = make("crate", {0, 0, -50});
        ASSERT_TRUE(host);
    }
    // A glare of the class at pos whose light points along facing.
    glare *at(const char *cls, const vector &pos, const vector &facing) {
        glare *g = glare_create(host->handle, -1, glare_find_class(cls), false);
        if (!g) return nullptr;
        obj_set_pos(g, pos);
        matrix_from_fvec(g->orient, facing);
        return g;
    }
    // One corona pass on a frame on which this glare tests its visibility.
    static void corona(glare *g) {
        if (((uint32_t(g->handle) ^ uint32_t(frame_count)) & 1) != 0) frame_count++;
        glare_draw_corona(g, 0);
    }
};

TEST_F(Glares, TheSixtyFifthClassIsIgnored) {
    std::string classes;
    for (int i = 0; i < GLARE_MAX_CLASSES + 1; i++)
        classes += glare_entry(("g" + std::to_string(i)).c_str());
    reread("effects.tbl", "#Glares\n" + classes + "#End\n");
    EXPECT_EQ(glare_num_classes, GLARE_MAX_CLASSES);
    EXPECT_EQ(glare_find_class("G63"), 63);
    EXPECT_EQ(glare_find_class("g64"), -1);
    EXPECT_FLOAT_EQ(glare_classes[0].cone_half_angle, 30.0f) << "half the cone is kept";
    ASSERT_GE(glare_classes[0].corona_bitmap, 0);
    EXPECT_EQ(glare_create(host->handle, -1, GLARE_MAX_CLASSES, false), nullptr);
    EXPECT_EQ(glare_create(-1, -1, 0, false), nullptr);
}

// Alpha and size of a corona's first pass (half way from 0 to the target)
// and the flash it starts: eye at the origin looking along +z, field of
// view 90, class cone 60 (half 30), intensity, distance and scale factors 1.
TEST_F(Glares, CoronaAndFlashFollowTheViewAngleTheLightsAngleAndTheDistance) {
    const float r45 = std::sqrt(0.5f);
    struct {
        const char *what;
        vector pos, facing;
        float alpha, size;
        int flash;
    } cases[] = {
        // w = 1, A = 0: target alpha 40/64, size sqrt(64); no flash past 12.
        {"straight ahead at 64", {0, 0, 64}, {0, 0, -1}, 0.3125f, 4.0f, 0},
        // Alpha clamps at 1; f = (12 - 4) / 4 clamps at 1: flash 64.
        {"straight ahead at 4", {0, 0, 4}, {0, 0, -1}, 0.5f, 1.0f, 64},
        // w = 0 at the edge of the view: half the target, and no flash.
        {"at the view's edge at 32",
         {32 * r45, 0, 32 * r45},
         {-r45, 0, -r45},
         0.3125f,
         std::sqrt(32.0f) * 0.25f,
         0},
        // A = 35, 5 past the cone: alpha x 0.5, size x 0.75.
        {"light turned 35 degrees at 64",
         {0, 0, 64},
         {std::sin(35 * DEGREE), 0, -std::cos(35 * DEGREE)},
         0.15625f,
         3.0f,
         0},
        // A = 15: f = (12 - 6) / 6 x 0.5 = 0.5, flash 0.25 x 64.
        {"light turned 15 degrees at 6",
         {0, 0, 6},
         {std::sin(15 * DEGREE), 0, -std::cos(15 * DEGREE)},
         0.5f,
         std::sqrt(6.0f) * 0.5f,
         16},
    };
    look({0, 0, 0}, {0, 0, 1});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        glare_screen_flash_set(nullptr, 0, 0, 0, 0);
        glare *g = at("lamp", c.pos, c.facing);
        ASSERT_TRUE(g);
        corona(g);
        EXPECT_NEAR(g->alpha[0], c.alpha, 1e-3f);
        EXPECT_NEAR(g->size[0], c.size, 1e-3f);
        EXPECT_EQ(glare_get_flash(0).alpha, c.flash);
        if (c.flash) {
            EXPECT_EQ(glare_get_flash(0).r, 255);
        }
        g->flags |= OF_DEAD;
        frames(1);
    }
    // A light whose colour has no red never flashes.
    reread("effects.tbl", "#Glares\n" + glare_entry("lamp", 60, 1, 1, 1, 0) + "#End\n");
    glare_screen_flash_set(nullptr, 0, 0, 0, 0);
    glare *blue = at("lamp", {0, 0, 4}, {0, 0, -1});
    corona(blue);
    EXPECT_GT(blue->alpha[0], 0.0f);
    EXPECT_EQ(glare_get_flash(0).alpha, 0);
}

TEST_F(Glares, AHiddenCoronaFadesOverSomeFramesAndTheFlashDecays) {
    look({0, 0, 0}, {0, 0, 1});
    glare *g = at("lamp", {0, 0, 16}, {0, 0, -1});
    for (int i = 0; i < 8; i++)
        corona(g);
    const float alpha = g->alpha[0], size = g->size[0];
    ASSERT_GT(alpha, 0.9f);
    // Switched off (or hidden): each pass keeps 0.8 of the alpha and 0.6 of
    // the size until one falls below 0.05.
    g->on = 0;
    corona(g);
    EXPECT_NEAR(g->alpha[0], alpha * 0.8f, 1e-4f);
    EXPECT_NEAR(g->size[0], size * 0.6f, 1e-4f);
    int passes = 1;
    while (g->alpha[0] > 0.0f && passes < 20) {
        corona(g);
        passes++;
    }
    EXPECT_EQ(g->size[0], 0.0f);
    EXPECT_EQ(passes, 9) << "the size of about 4 falls below 0.05 on the ninth pass";

    // 128 of flash at 170 a second of play.
    glare_screen_flash_set(nullptr, 255, 0, 0, 128);
    frametime = 0.25f;
    for (int expected : {86, 44, 2, 0}) {
        glare_screen_flash_draw(nullptr);
        EXPECT_EQ(glare_get_flash(0).alpha, expected);
    }
}

// A level face kept as the last blocker is only a hint while no face has
// been freed: a cut or a broken pane may free it, and the pool hands it out
// again.
// A rod's corona is a bar of the corona's size across, from one end of the
// rod to the other and half its size past each, facing the eye.
TEST_F(Glares, ARodsCoronaIsABarFromEndToEndFacingTheEye) {
    look({0, 0, 0}, {0, 0, 1});
    glare *g = at("lamp", {0, 0, 16}, {0, 0, -1});
    ASSERT_TRUE(g);
    g->rod = 1;
    g->rod_end[0] = {-2, 0, 16};
    g->rod_end[1] = {2, 0, 16};
    static std::vector<plat_gfx_vertex> drawn;
    drawn.clear();
    plat_gfx_observe_draws([](plat_gfx_prim, const plat_gfx_vertex *v, const uint16_t *idx, int n) {
        for (int i = 0; i < n; i++)
            drawn.push_back(v[idx[i]]);
    });
    corona(g);
    gr_direct3d_flush_batch();
    plat_gfx_observe_draws(nullptr);
    const float half = g->size[0] * 0.5f;
    ASSERT_GT(half, 0.5f);
    ASSERT_EQ(drawn.size(), 6u) << "one quad";
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const plat_gfx_vertex &v : drawn) {
        left = std::min(left, v.x), right = std::max(right, v.x);
        top = std::min(top, v.y), bottom = std::max(bottom, v.y);
    }
    float x1, x2, y1, y2, unused;
    const vector ends[4] = {{-2 - half, 0, 16}, {2 + half, 0, 16}, {0, half, 16}, {0, -half, 16}};
    ASSERT_TRUE(gr_point_to_screen(&ends[0], &x1, &unused));
    ASSERT_TRUE(gr_point_to_screen(&ends[1], &x2, &unused));
    ASSERT_TRUE(gr_point_to_screen(&ends[2], &unused, &y1));
    ASSERT_TRUE(gr_point_to_screen(&ends[3], &unused, &y2));
    EXPECT_NEAR(left, x1, 0.5f);
    EXPECT_NEAR(right, x2, 0.5f);
    EXPECT_NEAR(top, y1, 0.5f);
    EXPECT_NEAR(bottom, y2, 0.5f);
}

TEST_F(Glares, AKeptBlockingFaceIsDroppedOnceAnyFaceIsFreed) {
    glare *g = at("lamp", {0, 0, 150}, {0, 0, -1});
    ASSERT_TRUE(g);
    EXPECT_FALSE(glare_is_visible(g, {0, 0, 0})) << "behind the room's wall";
    ASSERT_NE(g->blocker_face, nullptr);
    // In view again: the hint stays while every face lives...
    obj_set_pos(g, {0, 0, 50});
    EXPECT_TRUE(glare_is_visible(g, {0, 0, 0}));
    EXPECT_NE(g->blocker_face, nullptr);
    // ...and goes once any face is freed.
    g_face_attributes attr;
    g_face_attributes_init(attr);
    g_face_free(g_face_create(attr));
    EXPECT_TRUE(glare_is_visible(g, {0, 0, 0}));
    EXPECT_EQ(g->blocker_face, nullptr);
}

TEST_F(Glares, AGlareDiesWithItsHostAndASkinChangesItsClass) {
    clutter *lamp = make("lamp", {0, 0, 3});
    ASSERT_EQ(glares_of(lamp->handle), 1) << "one corona point on the lamp";
    glare *g = glare_from_object(obj_type_first(OBJ_GLARE));
    glare_set_class_by_parent(lamp->handle, glare_find_class("red"));
    EXPECT_EQ(g->class_index, glare_find_class("red"));
    glare_set_class_by_parent(lamp->handle, 99);
    EXPECT_EQ(g->class_index, glare_find_class("red"));
    lamp->flags |= OF_DEAD;
    frames(2);
    EXPECT_EQ(obj_type_first(OBJ_GLARE), nullptr);
}

// ---- lightning bolts ----

class Bolts : public Screens {
  protected:
    clutter *target = nullptr;
    bolt_emitter *emitter(int32_t uid, bool on, uint32_t flags = BOLT_FIRST_AT_ONCE) {
        if (!target) {
            target = make("coil", {0, 0, 6});
            target->uid = 900;
        }
        bolt_emitter_record r;
        r.uid = uid;
        r.pos = {0, 2, 0};
        r.delay = 0.5f;
        r.life = 10.0f;
        r.points = 5;
        r.flags = flags;
        bolt_emitter *e = bolt_emitter_init(target->uid, r, on);
        varray_push(level.bolt_emitters, e);
        bolt_emitter_post_load(e);
        return e;
    }
};

TEST_F(Bolts, OffClearsEveryBoltAtOnceAndOnStartsOneAtTheNextFrame) {
    bolt_emitter *e = emitter(1, true);
    ASSERT_TRUE(e->room) << "the room between the ends";
    EXPECT_EQ(e->point_count, 4);
    bolt_emitter_do_frame(e);
    EXPECT_EQ(bolt_live_count(e), 1) << "the first bolt at once";
    // The end follows the target.
    obj_set_pos(target, {1, 0, 7});
    bolt_emitter_do_frame(e);
    EXPECT_TRUE(vector_nearly_equal(e->bolts[0].curve.points[3], {1, 0, 7}));
    EXPECT_TRUE(vector_nearly_equal(e->bolts[0].curve.points[0], {0, 2, 0}));
    timestamp_advance_clocks(600);
    bolt_emitter_do_frame(e);
    EXPECT_EQ(bolt_live_count(e), 2) << "another after the delay";

    bolt_emitter_off(e);
    EXPECT_EQ(bolt_live_count(e), 0);
    timestamp_advance_clocks(5000);
    bolt_emitter_do_frame(e);
    EXPECT_EQ(bolt_live_count(e), 0) << "off starts none";
    bolt_emitter_on(e);
    bolt_emitter_do_frame(e);
    EXPECT_EQ(bolt_live_count(e), 1);

    // A target that is gone starts no bolt.
    bolt_emitter_off(e);
    bolt_emitter_on(e);
    target->flags |= OF_DEAD;
    frames(1);
    bolt_emitter_do_frame(e);
    EXPECT_EQ(bolt_live_count(e), 0);
}

TEST_F(Bolts, AnEmitterWithoutATargetHasNoRoomAndIsNeverStepped) {
    bolt_emitter_record r;
    bolt_emitter *e = bolt_emitter_init(-1, r, true);
    varray_push(level.bolt_emitters, e);
    bolt_emitter_post_load(e);
    EXPECT_EQ(e->room, nullptr);
    room->visible = true;
    timestamp_advance_clocks(10000);
    bolt_emitter_do_frame_all();
    EXPECT_EQ(bolt_live_count(e), 0);
}

// Delays come from level files: any number is held within the clock.
TEST_F(Bolts, ADelayOfAnySizeWaitsAtMostHalfTheClock) {
    for (float delay : {1e30f, -5.0f, std::nanf("")}) {
        bolt_emitter_record r;
        r.delay = delay;
        bolt_emitter *e = bolt_emitter_init(-1, r, true);
        const int left = timestamp_time_left(e->next_bolt);
        EXPECT_GE(left, 0) << delay;
        EXPECT_LT(left, TIMESTAMP_HALF) << delay;
        bolt_emitter_free(e);
    }
    clutter *screen = make("monitor");
    monitor_set_view(screen->handle, MONITOR_BLANK, 0, 1e30f);
    monitor_do_frame();
    monitor_do_frame();
    EXPECT_LT(timestamp_time_left(monitor_find(screen->handle)->refresh), TIMESTAMP_HALF);
}

TEST_F(Bolts, TheSaveRecordKeepsEachEmittersOnState) {
    emitter(31, true);
    emitter(32, false);
    uint8_t records[3 * BOLT_SAVE_RECORD_SIZE];
    std::memset(records, 0xAB, sizeof records);
    ASSERT_EQ(bolt_emitter_save(records, 3), 2);
    const uint8_t first[BOLT_SAVE_RECORD_SIZE] = {31, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(records, first, sizeof first), 0);
    EXPECT_EQ(records[BOLT_SAVE_RECORD_SIZE + 4], 0);
    EXPECT_EQ(bolt_emitter_save(records, 1), 1) << "no more than asked for";

    // The switches flipped, then the saved state back; an unknown uid is
    // passed over.
    bolt_emitter_off(bolt_emitter_find(31));
    bolt_emitter_on(bolt_emitter_find(32));
    const uint8_t restore[2 * BOLT_SAVE_RECORD_SIZE] = {31, 0, 0, 0, 1, 0, 0, 0,
                                                        77, 0, 0, 0, 1, 0, 0, 0};
    bolt_emitter_restore(restore, 2);
    EXPECT_EQ(bolt_emitter_find(31)->on, 1);
    EXPECT_EQ(bolt_emitter_find(32)->on, 1) << "no record: left as it is";
}

} // namespace
