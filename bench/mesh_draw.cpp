// 200 instances of a 1000-triangle mesh drawn every frame: a 20 x 10 wall of
// lit, textured balls turning in front of the eye.
//   BM_MeshDraw200       on GL at 640 x 480 (llvmpipe: run it with
//                        LP_NUM_THREADS=2 taskset -c 0,1): frames a second
//   BM_MeshDraw200Cpu    the same draws on the null device: the CPU side
//                        alone (transform, lighting, batching)
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "platform/os/plat_sysinfo.h"
#include "tools/images/image_writers.h"
#include "tools/meshes/sample_meshes.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/mesh.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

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
            drawn += gr_3d_mesh_instance(m->submeshes[0].lod_set, nullptr, &pos, &spin, &info);
        }
    return drawn;
}

void run(benchmark::State &state, bool gl) {
    // As the game does first thing.
    plat_process_init();
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!std::getenv("LP_NUM_THREADS")) setenv("LP_NUM_THREADS", "2", 0);
    const auto dir = std::filesystem::temp_directory_path() / "bench_mesh_draw";
    std::filesystem::create_directories(dir);
    if (gl && !plat_gfx_private_window_open(640, 480)) {
        state.SkipWithError("no GL window");
        return;
    }
    static_mesh *m = ball_mesh(dir);
    if (!m) {
        state.SkipWithError("the mesh did not load");
        return;
    }
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS,
            gl ? plat_gfx_private_window() : nullptr, 1000.0f, 0, 0, -1);
    gr_direct3d_texture_init();
    gr_screen.aspect = 1.0f;
    gr_set_wfar(300.0f);
    float turn = 0.0f;
    int64_t drawn = 0;
    for (auto _ : state) {
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        drawn += draw_frame(m, turn);
        turn += 0.02f;
        gr_flip();
    }
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["drawn_per_frame"] = (double)drawn / (double)state.iterations();
    gr_direct3d_texture_close();
    gr_close();
    mesh_cache_free_all();
    bm_close();
    yfile_shutdown();
    if (gl) plat_gfx_private_window_close();
}

void BM_MeshDraw200(benchmark::State &state) {
    run(state, true);
}

void BM_MeshDraw200Cpu(benchmark::State &state) {
    run(state, false);
}

BENCHMARK(BM_MeshDraw200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshDraw200Cpu)->Unit(benchmark::kMillisecond);

} // namespace
