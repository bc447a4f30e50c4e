// 32 guards of the sample classes (the 20-bone sample figure with its
// rifle in hand) standing in view and animating, drawn every frame by the
// entity renderer, then the first-person weapon in its own view in front,
// at 640 x 480:
//   BM_EntityDraw32      on GL (llvmpipe: run it with LP_NUM_THREADS=2
//                        taskset -c 0,1): frames a second
//   BM_EntityDraw32Cpu   the same frames on the null device: the CPU side
//                        alone (posing, skinning, lighting, batching), in
//                        milliseconds a frame
// Run from the build folder (it reads the runnable root "game/", or the one
// CINDRATH_GAME_ROOT names).
#include "entity_root.h"
#include "gamesrc/entity/entity_render.h"
#include "gamesrc/object/obj_render.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr int COUNT = 32;
constexpr float FRAME_TIME = 1.0f / 60.0f;
const vector eye{0, 1.6f, -6.0f};
const vector fp_offset{0.1f, -0.1f, 0.25f};

struct scene {
    std::vector<entity *> guards;
    ymesh *weapon = nullptr;
};

bool start(benchmark::State &state, bool gl, scene &s) {
    plat_process_init();
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!std::getenv("LP_NUM_THREADS")) setenv("LP_NUM_THREADS", "2", 0);
    if (gl && !plat_gfx_private_window_open(640, 480)) {
        state.SkipWithError("no GL window");
        return false;
    }
    bm_init();
    if (!bench_start_entities()) {
        state.SkipWithError("the runnable root's tables are not there");
        return false;
    }
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS,
            gl ? plat_gfx_private_window() : nullptr, 1000.0f, 0, 0, -1);
    gr_direct3d_texture_init();
    gr_screen.aspect = 1.0f;
    gr_set_wfar(300.0f);
    entity_render_install();
    // Eight across, four deep, facing the eye.
    const matrix facing{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (int i = 0; i < COUNT; ++i) {
        const vector pos{float(i % 8) * 1.2f - 4.2f, 0, float(i / 8) * 2.0f};
        entity *e = entity_create(entity_find_class("guard"), "bench", -1, pos, facing, 0, -1);
        if (!e || !e->mesh) {
            state.SkipWithError("a guard could not be made");
            return false;
        }
        s.guards.push_back(e);
    }
    s.weapon = ymesh_create_character("fpgun_hands");
    if (!s.weapon) {
        state.SkipWithError("the first-person weapon did not load");
        return false;
    }
    return true;
}

void finish(bool gl, scene &s) {
    for (entity *e : s.guards)
        obj_delete(e);
    if (s.weapon) ymesh_free(s.weapon);
    gr_direct3d_texture_close();
    gr_close();
    if (gl) plat_gfx_private_window_close();
}

void draw(scene &s) {
    gr_set_color(0, 0, 0, 255);
    gr_clear();
    gr_start_frame_3d(&identity_matrix, &eye, 90.0f, true, true);
    obj_clear_render_marks();
    for (entity *e : s.guards) {
        ymesh_advance(e->mesh, FRAME_TIME, 0, e->pos, e->orient);
        obj_render(e);
    }
    // The weapon in its own view, as the first-person renderer draws it.
    gr_start_frame_3d(&identity_matrix, &eye, 70.0f, true, true);
    const vector at = eye + fp_offset;
    ymesh_advance(s.weapon, FRAME_TIME, 0, at, identity_matrix);
    ymesh_render_info info;
    info.flags = 0x580;
    info.light_r = info.light_g = info.light_b = 200;
    ymesh_render(s.weapon, at, identity_matrix, info);
}

void frame(scene &s) {
    draw(s);
    gr_flip();
}

// Share of the picture the scene covers (on GL), to show it is drawn.
double coverage(scene &s) {
    draw(s);
    std::vector<uint8_t> px(640 * 480 * 4);
    if (gr_read_pixels(0, 0, 640, 480, px.data()) == 0) return 0;
    int lit = 0;
    for (int i = 0; i < 640 * 480; ++i)
        lit += (px[size_t(i) * 4] | px[size_t(i) * 4 + 1] | px[size_t(i) * 4 + 2]) != 0;
    gr_flip();
    return double(lit) / (640.0 * 480.0);
}

void run(benchmark::State &state, bool gl) {
    scene s;
    if (!start(state, gl, s)) return;
    using clock = std::chrono::steady_clock;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        frame(s);
        seconds += std::chrono::duration<double>(clock::now() - t0).count();
    }
    const double frames = double(state.iterations());
    state.counters["fps"] = frames / seconds;
    state.counters["ms_per_frame"] = seconds * 1000.0 / frames;
    if (gl) state.counters["coverage"] = coverage(s);
    finish(gl, s);
}

void BM_EntityDraw32(benchmark::State &state) {
    run(state, true);
}

void BM_EntityDraw32Cpu(benchmark::State &state) {
    run(state, false);
}

} // namespace

BENCHMARK(BM_EntityDraw32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EntityDraw32Cpu)->Unit(benchmark::kMillisecond)->UseRealTime();
