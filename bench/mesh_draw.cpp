// 200 instances of a 1000-triangle mesh drawn every frame: a 20 x 10 wall of
// lit, textured balls turning in front of the eye.
//   BM_MeshDraw200       on GL at 640 x 480 (llvmpipe: run it with
//                        LP_NUM_THREADS=2 taskset -c 0,1): frames a second
//   BM_MeshDraw200Cpu    the same draws on the null device: the CPU side
//                        alone (transform, lighting, batching)
//   BM_MeshDraw200VsMinimalGL
//                        ours and a minimal GL program drawing the same
//                        triangles from one buffer (gl_minimal.h), straight
//                        into the window and through a float depth frame
//                        of its own, ten frames each in turn so that all
//                        meet the same load: the frame rates and ratio =
//                        ours / the window program's (ratio_float_depth:
//                        ours / the framed one's)
#include "bench/gl_minimal.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "platform/os/plat_sysinfo.h"
#include "tools/images/image_writers.h"
#include "tools/meshes/sample_meshes.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int columns = 20, rows = 10;

static_mesh *ball_mesh(const std::filesystem::path &dir) {
    // 2 x 20 x 25 = 1000 triangles.
    const y3m_submesh ball =
        y3m_simple_submesh("ball", {y3m_sphere_batch({0, 0, 0}, 1.0f, 26, 20, 0)}, "ball.tga");
    y3m_write((dir / "ball.y3m").string(), y3m_file_of({ball}));
    tga_fixture f;
    f.width = f.height = 64;
    for (int i = 0; i < 64 * 64; i++)
        f.pixels.insert(f.pixels.end(), {uint8_t(i * 5), uint8_t(i >> 3), uint8_t(180)});
    fixture_write_file((dir / "ball.tga").string(), tga_fixture_bytes(f));
    yfile_init(dir.c_str(), false);
    yfile_add_path_type("", ".tga .y3m", true);
    bm_init();
    return mesh_load("ball", 0, 0);
}

// One frame of the wall; returns the submeshes drawn.
int draw_frame(static_mesh *m, float turn) {
    const vector eye = {0, 0, 0};
    gr_start_frame_3d(&identity_matrix, &eye, 90.0f, true, true);
    const matrix spin = matrix_ctor_angles(0.3f * turn, 0.0f, turn);
    int drawn = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const vector pos = {(float)c * 2.5f - 23.75f, (float)r * 2.5f - 11.25f, 30.0f};
            ymesh_render_info info;
            info.flags = MESH_RENDER_KEEP_LIGHT;
            info.light_r = 180, info.light_g = 170, info.light_b = 150;
            drawn += mesh_render_instance(m->submeshes[0].lod_set, nullptr, &pos, &spin, &info);
        }
    return drawn;
}

// The game's start on GL or the null device, at 640 x 480; the mesh, or
// null with the reason given to the state.
static_mesh *start(benchmark::State &state, bool gl) {
    // As the game does first thing.
    plat_process_init();
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!std::getenv("LP_NUM_THREADS")) setenv("LP_NUM_THREADS", "2", 0);
    const auto dir = std::filesystem::temp_directory_path() / "bench_mesh_draw";
    std::filesystem::create_directories(dir);
    if (gl && !plat_gfx_private_window_open(640, 480)) {
        state.SkipWithError("no GL window");
        return nullptr;
    }
    static_mesh *m = ball_mesh(dir);
    if (!m) {
        state.SkipWithError("the mesh did not load");
        return nullptr;
    }
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS,
            gl ? plat_gfx_private_window() : nullptr, 1000.0f, 0, 0, -1);
    gr_direct3d_texture_init();
    gr_screen.aspect = 1.0f;
    gr_set_wfar(300.0f);
    return m;
}

void finish(bool gl) {
    gr_direct3d_texture_close();
    gr_close();
    mesh_cache_free_all();
    bm_close();
    yfile_shutdown();
    if (gl) plat_gfx_private_window_close();
}

// One whole frame of ours; returns the meshes drawn.
int our_frame(static_mesh *m, float *turn) {
    gr_set_color(0, 0, 0, 255);
    gr_clear();
    const int drawn = draw_frame(m, *turn);
    *turn += 0.02f;
    gr_flip();
    return drawn;
}

void run(benchmark::State &state, bool gl) {
    static_mesh *m = start(state, gl);
    if (!m) return;
    float turn = 0.0f;
    int64_t drawn = 0;
    for (auto _ : state)
        drawn += our_frame(m, &turn);
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["drawn_per_frame"] = (double)drawn / (double)state.iterations();
    finish(gl);
}

void BM_MeshDraw200VsMinimalGL(benchmark::State &state) {
    static_mesh *m = start(state, true);
    if (!m) return;
    float turn = 0.0f;
    gl_minimal window, framed;
    window.listen();
    our_frame(m, &turn);
    window.stop();
    framed.listen();
    our_frame(m, &turn);
    framed.stop();
    std::string why;
    bool opened = window.open(plat_gfx_private_window(), 640, 480, false, &why);
    window.leave();
    opened = opened && framed.open(plat_gfx_private_window(), 640, 480, true, &why);
    framed.leave();
    if (!opened) {
        state.SkipWithError(why.c_str());
        framed.close();
        window.close();
        finish(true);
        return;
    }
    using clock = std::chrono::steady_clock;
    constexpr int block = 10;
    double ours_s = 0, window_s = 0, framed_s = 0;
    auto timed = [&](auto &&frames) {
        const auto t0 = clock::now();
        frames();
        glFinish();
        return std::chrono::duration<double>(clock::now() - t0).count();
    };
    for (auto _ : state) {
        ours_s += timed([&] {
            for (int i = 0; i < block; i++)
                our_frame(m, &turn);
        });
        for (auto [minimal, total] :
             {std::pair{&window, &window_s}, std::pair{&framed, &framed_s}}) {
            minimal->enter();
            *total += timed([&] {
                for (int i = 0; i < block; i++)
                    minimal->frame();
            });
            minimal->leave();
        }
    }
    const double frames = (double)state.iterations() * block;
    state.counters["fps"] = frames / ours_s;
    state.counters["minimal_fps"] = frames / window_s;
    state.counters["ratio"] = window_s / ours_s;
    state.counters["minimal_float_depth_fps"] = frames / framed_s;
    state.counters["ratio_float_depth"] = framed_s / ours_s;
    state.counters["triangles"] = window.triangles();
    framed.close();
    window.close();
    finish(true);
}

void BM_MeshDraw200(benchmark::State &state) {
    run(state, true);
}

void BM_MeshDraw200Cpu(benchmark::State &state) {
    run(state, false);
}

BENCHMARK(BM_MeshDraw200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshDraw200Cpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshDraw200VsMinimalGL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
