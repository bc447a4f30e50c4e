// A frame of 2000 screen triangles through the graphics front end, drawn by
// GL on a hidden 640 x 480 window: clear, draw, present.
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "ysdk/gr/gr.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Builds all vertices once in screen coordinates, so the timed loop holds only the clears, the
// 2000 separate gr_tmap calls and the flip. No texture or view is set up. The graphics layer is
// opened on the private window and closed before it.
void BM_Frame2000Triangles(benchmark::State &state) {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!plat_gfx_private_window_open(640, 480)) {
        state.SkipWithError("no GL window");
        return;
    }
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f,
            0, 0, -1);
    // Small triangles spread over the screen, each with its own colours.
    std::vector<gr_vertex> verts(2000 * 3);
    for (int t = 0; t < 2000; t++) {
        // A grid of 50 columns by 40 rows: triangle 1999 starts at 627.2, 468 and reaches 639.2,
        // 479, so all stay on the 640 x 480 screen.
        float x = (float)(t % 50) * 12.8f, y = (float)(t / 50) * 12.0f;
        const float dx[3] = {0, 12, 0}, dy[3] = {0, 0, 11};
        for (int k = 0; k < 3; k++) {
            gr_vertex &v = verts[t * 3 + k];
            v = gr_vertex{};
            v.sx = x + dx[k];
            v.sy = y + dy[k];
            // Differs for each triangle, from 1 to 2000.
            v.rhw = 1.0f + (float)t;
            v.r = (uint8_t)(t * 7);
            v.g = (uint8_t)(k * 100);
            v.b = (uint8_t)(t >> 3);
            v.a = 200;
        }
    }
    for (auto _ : state) {
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        gr_zbuffer_clear(true);
        for (int t = 0; t < 2000; t++) {
            // The pointers stay valid because verts is never resized after it is filled.
            gr_vertex *p[3] = {&verts[t * 3], &verts[t * 3 + 1], &verts[t * 3 + 2]};
            gr_tmap(3, p, GR_TMAP_RGB | GR_TMAP_ALPHA, gr_mode_flat_alpha_zbuf);
        }
        gr_flip();
    }
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    gr_close();
    plat_gfx_private_window_close();
}

BENCHMARK(BM_Frame2000Triangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
