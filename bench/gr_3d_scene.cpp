// A frame of 3000 textured quads through the 3-D drawing calls: the walls
// of a tunnel around a turning camera, so that the quads near the eye and
// along the view's edges are clipped every frame. Drawn by GL on a hidden
// 640 x 480 window: clear, view, draw, present. Run it on two cores with
// taskset -c 0,1.
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tools/images/image_writers.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Sets up a texture, a window and the graphics layer, builds the tunnel's corners once, then times
// frames that differ only in the view's angles. The corners stay in world space and go through
// gr_3d_poly afresh in each frame. Start-up runs window, files, bitmaps, graphics, textures, and
// the calls after the loop close them in the reverse order.
constexpr int rings = 60, sides = 50;

void BM_Frame3000ClippedQuads(benchmark::State &state) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const auto dir = std::filesystem::temp_directory_path() / "bench_gr_3d_scene";
    std::filesystem::create_directories(dir);
    tga_fixture f;
    f.width = f.height = 64;
    f.bpp = 24;
    // Three bytes a pixel, to match bpp 24. The first wraps at 256 (pixel 37 gives 259, stored as
    // 3); the second climbs from 0 to 255 over the 4096 pixels.
    for (int i = 0; i < 64 * 64; i++)
        f.pixels.insert(f.pixels.end(), {uint8_t(i * 7), uint8_t(i >> 4), uint8_t(200)});
    fixture_write_file((dir / "wall.tga").string(), tga_fixture_bytes(f));
    if (!plat_gfx_private_window_open(640, 480)) {
        state.SkipWithError("no GL window");
        return;
    }
    yfile_init(dir.c_str(), false);
    yfile_add_path_type("", ".tga", true);
    bm_init();
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f,
            0, 0, -1);
    gr_direct3d_texture_init();
    const bm_handle wall = bm_load("wall.tga", -1, false);

    std::vector<vector> quads;
    for (int r = 0; r < rings; r++) {
        // Rings run from z = -10, behind the eye at the origin, to z = 290, which stays inside the
        // far distance of 300 set below.
        const float z0 = -10.0f + 5.0f * (float)r, z1 = z0 + 5.0f;
        for (int s = 0; s < sides; s++) {
            // The last side ends at a full turn, so it meets the first and the ring closes.
            const float a0 = 6.2831855f * (float)s / sides,
                        a1 = 6.2831855f * (float)(s + 1) / sides;
            const float x0 = 8 * std::cos(a0), y0 = 8 * std::sin(a0);
            const float x1 = 8 * std::cos(a1), y1 = 8 * std::sin(a1);
            quads.insert(quads.end(), {{x0, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y0, z1}});
        }
    }
    // One u, v pair per corner, in the order the corners were pushed.
    static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const vector eye = {0, 0, 0};
    float turn = 0.0f;
    int64_t drawn = 0;
    gr_set_wfar(300.0f);
    for (auto _ : state) {
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        const matrix orient =
            matrix_ctor_angles(0.1f * std::sin(turn), turn, 0.2f * std::cos(turn));
        // A full turn takes about 628 frames; the other two angles only swing, within 0.1 and 0.2
        // radians.
        turn += 0.01f;
        gr_start_frame_3d(&orient, &eye, 90.0f, true, true);
        for (size_t q = 0; q < quads.size(); q += 4)
            drawn += gr_3d_poly(wall, 4, &quads[q], uvs, gr_mode_mesh, 255, 255, 255, 255);
        gr_flip();
    }
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["drawn_per_frame"] = (double)drawn / (double)state.iterations();
    gr_direct3d_texture_close();
    gr_close();
    bm_close();
    yfile_shutdown();
    plat_gfx_private_window_close();
}

BENCHMARK(BM_Frame3000ClippedQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
