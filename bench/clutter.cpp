// Props, glares and a monitor in the sample level's geometry, with the
// runnable root's tables and meshes, on the GL device.
//  - BM_PropsAndGlaresFrame: 300 props of the sample classes over the hall
//    (64 of them lamps, one corona each) and the coils' arc; one frame is
//    the props' update, the monitors' and the arc's step and the corona
//    pass of one view (visibility tests included). Reported: CPU time of
//    the main thread per frame, mean and worst. Goal: 0.7 ms on one core.
//  - BM_MonitorView: one security monitor's camera view of the hall drawn
//    into its 64 x 64 screen (the level walk, the draw and the copy into
//    the screen's bitmap). Reported: wall time per view. Goal: 4 ms on
//    llvmpipe with two threads.
// Run from the build folder (it reads the runnable root "game/", or the one
// CINDRATH_GAME_ROOT names): taskset -c 0 for the first, -c 0,1 with
// LP_NUM_THREADS=2 for the second.
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/gr_level.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/solid_file.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/yclip/yclip.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_stream.h"

#include "sample_level_root.h"
#include "tests/support/clutter_probes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int PROPS = 300, LAMPS = 64;

bool ready = false, ok = false;
obj_handle screen = -1;

double thread_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void place(const char *cls, int i, int of) {
    // Rows over the hall's floor, clear of its walls.
    const float x = 1.0f + 14.0f * float(i % 20) / 19.0f;
    const float z = 1.0f + 14.0f * float(i / 20) / float(std::max(of / 20, 1));
    clutter_create(clutter_find_class(cls), "", -1, {x, 0, z}, identity_matrix, true);
}

bool start() {
    if (ready) return ok;
    ready = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    const char *root = std::getenv("CINDRATH_GAME_ROOT");
    yfile_init(root ? root : "game", true);
    yfile_add_path_type("", ".ypp .bty .y3m .y3c .zqa .tga .yfx .ybm", true);
    bm_init();
    if (!plat_gfx_private_window_open(640, 480)) return false;
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f,
            0, 0, -1);
    gr_direct3d_texture_init();
    if (g_render_buffer_init(16 << 20) != 0) return false;
    gr_level_plug_in();
    g_decal_install();
    g_decal_init();
    g_light_level_init();
    level.solid = bench_sample_geometry();
    if (!level.solid) return false;
    ca_init();
    glare_install();
    bolt_install();
    clutter_install();
    entity_install();
    obj_init();
    particle_init();
    emitter_init();
    glare_init();
    gamesound_init();
    material_init();
    yclip_init();
    movemode_read_table();
    ammo_init();
    weapon_init();
    persona_read_table();
    entity_init();
    clutter_init();
    monitor_init();
    particle_level_init(level.solid);
    clutter_level_init();
    if (clutter_find_class("lamp") < 0 || entity_find_class("guard") < 0) return false;
    for (g_room *r : level.solid->rooms)
        r->visible = 1;
    ok = true;
    return ok;
}

// The props and the arc gone again.
void clear_props() {
    for (object *o = obj_first(); o; o = obj_next(o))
        o->flags |= OF_DEAD;
    obj_move_all();
    monitor_free_all();
    for (bolt_emitter *e : level.bolt_emitters)
        bolt_emitter_free(e);
    varray_release(level.bolt_emitters);
}

// The hall full of props, the last a coil the arc ends on.
void build_props() {
    for (int i = 0; i < PROPS - 1; i++) {
        const char *cls = i < LAMPS ? "lamp" : (i % 3 == 0 ? "barrel_explosive" : "crate");
        place(cls, i, PROPS);
    }
    clutter *coil =
        clutter_create(clutter_find_class("coil"), "", -1, SAMPLE_BOLT_END, identity_matrix, true);
    coil->uid = SAMPLE_UID_COIL_TARGET;
    bolt_emitter_record r;
    r.uid = SAMPLE_UID_BOLT;
    r.pos = SAMPLE_BOLT_START;
    r.points = 10;
    r.delay = 0.15f;
    r.life = 0.5f;
    r.flags = BOLT_FIRST_AT_ONCE;
    bolt_emitter *e = bolt_emitter_init(SAMPLE_UID_COIL_TARGET, r, true);
    varray_push(level.bolt_emitters, e);
    bolt_emitter_post_load(e);
}

void BM_PropsAndGlaresFrame(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window, or the runnable root's tables are not there");
        return;
    }
    build_props();
    int glares = 0;
    for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o))
        glares++;
    const vector eye{8, 2.5f, 0.5f};
    matrix view;
    matrix_from_fvec(view, {0, -0.2f, 1});
    // One frame first: the corona's texture goes up to the device.
    gr_start_frame_3d(&view, &eye, 90.0f, true, true);
    glare_render_all(false);
    gr_flip();
    double total = 0, worst = 0;
    for (auto _ : state) {
        frametime = 1.0f / 60.0f;
        frame_count++;
        timestamp_advance_clocks(16);
        gr_reset_clip();
        gr_start_frame_3d(&view, &eye, 90.0f, true, true);
        const double t0 = thread_ms();
        obj_move_all();
        monitor_do_frame();
        bolt_emitter_do_frame_all();
        // The room walk marks what it queued; every corona is in view.
        for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o))
            static_cast<glare *>(o)->glare_flags |= GLARE_DRAWN;
        glare_render_all(false);
        gr_direct3d_flush_batch();
        const double ms = thread_ms() - t0;
        total += ms;
        worst = std::max(worst, ms);
        gr_flip();
    }
    state.counters["mean_ms"] = total / double(state.iterations());
    state.counters["worst_ms"] = worst;
    state.counters["props"] = clutter_count();
    state.counters["glares"] = glares;
    clear_props();
}
BENCHMARK(BM_PropsAndGlaresFrame)->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_MonitorView(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window, or the runnable root's tables are not there");
        return;
    }
    clutter *prop = clutter_create(clutter_find_class("monitor"), "", -1, SAMPLE_MONITOR,
                                   matrix{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, true);
    // A camera in the hall's corner looking across it.
    const vector eye{1, 3, 1};
    matrix look;
    matrix_from_fvec(look, {1, -0.2f, 1});
    entity *cam = entity_create_named("guard", "camera", -1, eye, look, 0, -1);
    if (!prop || !cam) {
        state.SkipWithError("the monitor or its camera could not be made");
        return;
    }
    cam->eye_pos = eye;
    cam->eye_orient = look;
    screen = prop->handle;
    monitor_add_camera(screen, cam->handle);
    monitor *m = monitor_find(screen);
    // Once for the textures to go up to the device.
    monitor_render(m);
    double total = 0, worst = 0;
    for (auto _ : state) {
        m->flags &= ~uint32_t(MONITOR_UP_TO_DATE);
        const auto t0 = std::chrono::steady_clock::now();
        monitor_render(m);
        gr_direct3d_flush_batch();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        total += ms;
        worst = std::max(worst, ms);
    }
    state.counters["mean_ms"] = total / double(state.iterations());
    state.counters["worst_ms"] = worst;
    state.counters["rooms_drawn"] = gr_level_stat.rooms_drawn;
    state.counters["faces_visible"] = gr_level_stat.faces_visible;
    clear_props();
}
BENCHMARK(BM_MonitorView)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
