// Lightmap cost on the crater benchmark's level (rooms of 12 x 6 x 12 units,
// 6 x 6 quads a wall, 14 units apart): the static pass over every face with
// 16 lights, and the lightmaps of the faces one crater makes (layout, the
// grey and the upload of each, as the cut's lightmap stages make them).
// Page bitmaps live on the null device, so every upload locks one.

#include <benchmark/benchmark.h>

#include "g_solid/delvecut_cutter.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_light.h"
#include "g_solid/lightmap_calc.h"
#include "g_solid/solid.h"
#include "platform/gfx/plat_gfx.h"
#include "bench/crater_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// The bitmap manager and the null device, for the page bitmaps.
struct null_device {
    null_device() {
        const auto dir = std::filesystem::temp_directory_path() / "bench_lightmap";
        std::filesystem::create_directories(dir);
        std::snprintf(gr_direct3d_report_dir, sizeof gr_direct3d_report_dir, "%s", dir.c_str());
        bm_init();
        plat_gfx_null_caps(nullptr);
        gr_install();
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        g_lightmap_settings_init(false, true);
        g_lightmap_free_pages();
        g_light_level_init();
        g_light_set_ambient(0.2f, 0.2f, 0.25f);
    }
    ~null_device() {
        g_lightmap_free_pages();
        gr_close();
        bm_close();
    }
};

// 16 static lights, each over the floor of one room spread over the level.
void add_lights(int rooms_x, int rooms_z) {
    int rooms = rooms_x * rooms_z;
    for (int i = 0; i < 16; i++) {
        int room = i * rooms / 16;
        vector at{14.0f * (room / rooms_z) + 6.0f, 5.0f, 14.0f * (room % rooms_z) + 6.0f};
        g_light_create_point(at, 10.0f, 1.0f, 1.0f, 0.9f, 0.7f, false, 1, G_LIGHT_FALLOFF_LINEAR);
    }
}

void BM_StaticPass(benchmark::State &state) {
    null_device device;
    const int rooms_x = (int)state.range(0), rooms_z = (int)state.range(1);
    g_solid *level = sb_make_room_grid(rooms_x, rooms_z);
    add_lights(rooms_x, rooms_z);
    int texels = g_lightmap_build_all(level, 2.0f, 0, nullptr, nullptr);
    const int shadows = (int)state.range(2);
    for (auto _ : state)
        g_lightmap_calc_all(level, shadows, nullptr, nullptr);
    state.counters["faces"] = level->faces.count;
    state.counters["surfaces"] = level->lightmap_surfaces.count;
    state.counters["texels"] = texels;
    state.SetLabel(shadows ? "occluder shadows" : "no shadows");
    g_solid_delete(level, 1);
}
BENCHMARK(BM_StaticPass)
    ->Args({3, 3, G_LIGHTMAP_NO_SHADOWS})
    ->Args({3, 3, G_LIGHTMAP_PROJECT_SHADOWS})
    ->Args({11, 12, G_LIGHTMAP_NO_SHADOWS})
    ->Unit(benchmark::kMillisecond);

// Craters into the floors one after another. Each cut makes its faces'
// lightmaps; the timed part makes them again for the same faces, so the
// figure is the lightmap work of one crater and nothing of the cut.
void BM_CraterRelight(benchmark::State &state) {
    null_device device;
    const int rooms_x = (int)state.range(0), rooms_z = (int)state.range(1);
    g_solid *level = sb_make_room_grid(rooms_x, rooms_z);
    add_lights(rooms_x, rooms_z);
    g_lightmap_build_all(level, 2.0f, 0, nullptr, nullptr);
    g_lightmap_calc_all(level, G_LIGHTMAP_NO_SHADOWS, nullptr, nullptr);
    g_solid *cutter = delvecut_build_cutter(delvecut_cutter_name((int)state.range(2)));
    const float scale = 1.2f / cutter->radius;
    crt_srand(99);
    std::vector<double> times, stage7;
    int spot = 0, made = 0;
    std::vector<g_face *> fresh;
    for (auto _ : state) {
        state.PauseTiming();
        vector pos = crater_spot(spot++, rooms_x, rooms_z);
        matrix m;
        matrix_random(m);
        const int before = level->lightmap_surfaces.count;
        // The cut, stage by stage; the lightmap stage (the last) is timed too.
        g_csg_start(level, cutter, 3, 0, &pos, &m, nullptr, 2, scale, nullptr, 0, nullptr, nullptr);
        for (bool more = true; more;) {
            const bool last = g_csg_get_stage() == 7;
            auto a = std::chrono::steady_clock::now();
            more = g_csg_do_stage();
            if (last)
                stage7.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                        .count());
        }
        fresh.clear();
        for (g_face *f = level->faces.first; f; f = f->solid_next)
            if (f->attr.lightmap >= before) fresh.push_back(f);
        made += (int)fresh.size();
        state.ResumeTiming();
        // At the cutter faces' density (4), the larger of the cut's two.
        auto t0 = std::chrono::steady_clock::now();
        for (g_face *f : fresh)
            g_lightmap_create_for_face(level, f, 4.0f);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["worst_ms"] = times.back();
    }
    std::sort(stage7.begin(), stage7.end());
    if (!stage7.empty()) state.counters["stage7_median_ms"] = stage7[stage7.size() / 2];
    state.counters["faces_per_crater"] = state.iterations() ? (double)made / state.iterations() : 0;
    state.counters["pages"] = g_lightmap_page_count();
    state.SetLabel(delvecut_cutter_name((int)state.range(2)));
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}
BENCHMARK(BM_CraterRelight)
    ->ArgsProduct({{11}, {12}, {0, 1, 2, 3}})
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond);

} // namespace
