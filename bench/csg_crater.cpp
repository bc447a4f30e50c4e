// Cost of one crater, stage by stage: each cutter cut into levels of about
// 2 000, 10 000 and 30 000 faces (a grid of box rooms of 216 faces each, rock
// between them). A stage runs once per frame, so the figure that matters is
// the slowest stage; the whole cut is their sum.

#include <benchmark/benchmark.h>

#include "g_solid/delvecut_cutter.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/solid.h"
#include "bench/crater_level.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int k_stages = 8;

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

void BM_Crater(benchmark::State &state) {
    int rooms_x = (int)state.range(0), rooms_z = (int)state.range(1);
    const char *name = delvecut_cutter_name((int)state.range(2));
    g_solid *level = sb_make_room_grid(rooms_x, rooms_z);
    g_solid *cutter = delvecut_build_cutter(name);
    int level_faces = level->faces.count;
    float scale = 1.2f / cutter->radius;
    crt_srand(99);
    double stage_sum[k_stages] = {0};
    double stage_max[k_stages] = {0};
    // On a shared machine a stage can be paused mid-way; its own CPU time
    // shows what it cost.
    double worst_stage_cpu = 0;
    double worst_cut = 0;
    std::vector<double> cut_ms;
    int cuts = 0, spot = 0;
    // The first large allocation after building the level makes the C
    // library sort out the many small blocks the build freed, once, ~2 ms;
    // a crater outside the level pays that before the timing starts.
    vector away{-50.0f, 3.0f, -50.0f};
    g_csg_run(level, cutter, 3, 0, &away, nullptr, nullptr, 2, scale, nullptr, 0, nullptr, nullptr);
    for (auto _ : state) {
        vector pos = crater_spot(spot++, rooms_x, rooms_z);
        matrix m;
        matrix_random(m);
        auto t0 = std::chrono::steady_clock::now();
        if (!g_csg_start(level, cutter, 3, 0, &pos, &m, nullptr, 2, scale, nullptr, 0, nullptr,
                         nullptr)) {
            state.SkipWithError("pools full");
            break;
        }
        double total = 0;
        // A cut taken back starts over: every call counts under its stage.
        for (bool more = true; more;) {
            int stage = std::clamp(g_csg_get_stage(), 0, k_stages - 1);
            auto a = std::chrono::steady_clock::now();
            double cpu0 = thread_cpu_ms();
            more = g_csg_do_stage();
            worst_stage_cpu = std::max(worst_stage_cpu, thread_cpu_ms() - cpu0);
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                    .count();
            stage_sum[stage] += ms;
            stage_max[stage] = std::max(stage_max[stage], ms);
            total += ms;
        }
        worst_cut = std::max(worst_cut, total);
        cut_ms.push_back(total);
        cuts++;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["faces"] = level_faces;
    double worst_stage = 0;
    int worst = 0;
    for (int stage = 0; stage < k_stages && cuts; stage++) {
        char key[16];
        std::snprintf(key, sizeof key, "s%d_ms", stage);
        state.counters[key] = stage_sum[stage] / cuts;
        if (stage_max[stage] > worst_stage) {
            worst_stage = stage_max[stage];
            worst = stage;
        }
    }
    state.counters["worst_stage_ms"] = worst_stage;
    state.counters["worst_stage_cpu_ms"] = worst_stage_cpu;
    state.counters["worst_stage"] = worst;
    state.counters["worst_cut_ms"] = worst_cut;
    if (!cut_ms.empty()) {
        std::sort(cut_ms.begin(), cut_ms.end());
        state.counters["median_cut_ms"] = cut_ms[cut_ms.size() / 2];
    }
    state.SetLabel(name);
    g_solid_delete(cutter, 1);
    g_solid_delete(level, 1);
}

// 216 faces a room: 3 x 3 -> 1944, 7 x 7 -> 10584, 11 x 12 -> 28512.
BENCHMARK(BM_Crater)
    ->ArgsProduct({{3}, {3}, {0, 1, 2, 3}})
    ->ArgsProduct({{7}, {7}, {0, 1, 2, 3}})
    ->ArgsProduct({{11}, {12}, {0, 1, 2, 3}})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
