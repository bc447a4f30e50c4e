// A window breaking and a crater's rubble together: in a hall of 16 x 8 x
// 16 a 4 x 4 pane is shot through its middle (225 shards, most hanging a
// moment before they fall) while craters on the floor throw the 80 chunks
// the rubble ring holds, and both run for 5 s (150 frames at 30 a second).
// One frame is the world step's share (the shards, the chunks, the pane's
// removal after the physics, and on the first frame the break and the
// craters) and the submission of every shard and chunk to the GL device.
// Reported: CPU time of the main thread per frame, mean and worst, and the
// split. Run on one core: taskset -c 0 with LP_NUM_THREADS=1.
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "gamesrc/particle/particle.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/effects_probes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace {

constexpr float FRAME = 1.0f / 30.0f;
constexpr int EPISODE = 150;

bool ready = false, ok = false;
g_room *hall = nullptr, *pane = nullptr;

double thread_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// A fresh hall with its pane standing across it, facing -x.
void build_level() {
    if (level.solid) {
        particle_level_close();
        g_render_reset_buffer();
        g_solid_delete(level.solid, 1);
    }
    solid_builder b;
    sb_begin(b, 4);
    const sb_box box{{0, 0, 0}, {16, 8, 16}, 0};
    sb_add_rooms(b, &box, 1);
    hall = b.solid->rooms.data[0];
    const vector mn{8, 0.5f, 6}, mx{8.05f, 4.5f, 10};
    pane = g_room_new(b.solid, mn, mx);
    g_room_set_detail(pane, b.solid, true);
    sb_add_block(b, pane, mn, mx);
    level.solid = sb_finish(b);
    pane->unbreakable = 0;
    pane->life = 10.0f;
    varray_add(hall->detail_rooms, pane);
    for (g_room *r : level.solid->rooms)
        r->visible = 1;
    particle_level_init(level.solid);
    glass_init();
    delvecut_debris_init();
}

bool start() {
    if (ready) return ok;
    ready = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "1", 0);
    static const std::string dir = std::filesystem::temp_directory_path().string();
    yfile_init(dir.c_str(), false);
    bm_init();
    if (!plat_gfx_private_window_open(640, 480)) return false;
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f,
            0, 0, -1);
    gr_direct3d_texture_init();
    if (g_render_buffer_init(16 << 20) != 0) return false;
    obj_init();
    particle_init();
    crt_srand(9);
    build_level();
    ok = true;
    return ok;
}

// The pane shot through its middle, and craters on the floor around it
// until the rubble ring is full.
void break_things() {
    glass_weapon_hit(pane->faces.first, {8, 2.5f, 8}, {1, 0, 0});
    const vector up{0, 1, 0};
    for (int i = 0; delvecut_debris_in_use() < DELVECUT_DEBRIS_COUNT && i < 40; i++) {
        const vector at{frand_range(2, 14), 0.0f, frand_range(2, 14)};
        delvecut_debris_create(at, 1.5f, up, -1, hall);
    }
}

struct frame_ms {
    double step, submit;
};

frame_ms frame(bool first) {
    frametime = FRAME;
    frame_count++;
    timestamp_advance_clocks(33);
    const double t0 = thread_ms();
    if (first) break_things();
    glass_process_broken();
    glass_do_frame();
    delvecut_debris_do_frame();
    const double t1 = thread_ms();
    gr_reset_clip();
    const vector eye{1, 3, 8};
    matrix m;
    matrix_from_fvec(m, vector{1, -0.3f, 0});
    gr_start_frame_3d(&m, &eye, 90.0f, true, true);
    glass_render_room(hall);
    delvecut_debris_render_room(hall);
    gr_direct3d_flush_batch();
    const double t2 = thread_ms();
    gr_flip();
    return {t1 - t0, t2 - t1};
}

void BM_GlassAndRubbleFrame(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window");
        return;
    }
    // One episode first: the textures go up to the device and the first
    // draws set the device's state.
    for (int i = 0; i < EPISODE; i++)
        frame(i == 0);
    build_level();
    double step = 0, submit = 0, worst = 0, worst_step = 0, shards = 0, chunks = 0;
    int at = 0;
    for (auto _ : state) {
        if (at == EPISODE) {
            state.PauseTiming();
            build_level();
            state.ResumeTiming();
            at = 0;
        }
        const frame_ms t = frame(at == 0);
        at++;
        step += t.step;
        submit += t.submit;
        worst = std::max(worst, t.step + t.submit);
        worst_step = std::max(worst_step, t.step);
        shards += glass_shards_in_use();
        chunks += delvecut_debris_in_use();
    }
    const double n = double(state.iterations());
    state.counters["mean_ms"] = (step + submit) / n;
    state.counters["worst_ms"] = worst;
    state.counters["step_ms"] = step / n;
    state.counters["worst_step_ms"] = worst_step;
    state.counters["submit_ms"] = submit / n;
    state.counters["shards"] = shards / n;
    state.counters["chunks"] = chunks / n;
}
BENCHMARK(BM_GlassAndRubbleFrame)->Iterations(4 * EPISODE)->Unit(benchmark::kMillisecond);

} // namespace
