// A long game's craters: 300 craters of the game's sizes asked one after
// another at random places on the sample level, each made to its end
// through the driver before the next is asked. Each frame's crater work is
// timed in CPU time; the figures per group of craters are the whole cut's
// median, 90th percentile and worst, and the worst single frame with the
// step or engine stage it ran. The goal: no frame over 2 ms and no cut
// over 5 ms at crater 300. The pools' use is printed with each group.
// CRATER_SERIES_COUNT asks for a longer series.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "g_solid/bbox.h"
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/vertex.h"
#include "gamesrc/level/level.h"
#include "sample_level_root.h"
#include "tools/levels/sample_craters.h"
#include "tools/levels/sample_level.h"
#include "ysdk/math/crt_rand.h"

namespace {

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

struct crater_cost {
    double whole = 0.0;       // every frame of the crater
    double worst = 0.0;       // its slowest frame
    int worst_what = 0;       // engine stage 0..7, or 10 + driver step
    double by_what[14] = {};  // slowest frame of each
    double sum_what[14] = {}; // all frames of each
};

const char *what_name(int what) {
    static char buf[32];
    if (what < 10)
        std::snprintf(buf, sizeof buf, "engine stage %d", what);
    else
        std::snprintf(buf, sizeof buf, "driver step %d", what - 10);
    return buf;
}

void print_group(const std::vector<crater_cost> &costs, int first, int last) {
    if ((int)costs.size() < last) return;
    std::vector<double> whole;
    crater_cost worst;
    for (int i = first - 1; i < last; i++) {
        whole.push_back(costs[(size_t)i].whole);
        if (costs[(size_t)i].worst > worst.worst) worst = costs[(size_t)i];
    }
    std::sort(whole.begin(), whole.end());
    double by_what[14] = {};
    for (int i = first - 1; i < last; i++)
        for (int w = 0; w < 14; w++)
            by_what[w] = std::max(by_what[w], costs[(size_t)i].by_what[w]);
    std::printf("craters %4d-%4d: cut median %6.2f ms, p90 %6.2f ms, worst %6.2f ms; worst frame "
                "%6.2f ms (%s)\n",
                first, last, whole[whole.size() / 2], whole[(whole.size() * 9) / 10], whole.back(),
                worst.worst, what_name(worst.worst_what));
    std::printf("  worst by engine stage:");
    for (int w = 0; w < 8; w++)
        std::printf(" %.2f", by_what[w]);
    std::printf("; by driver step: %.2f %.2f %.2f ms\n", by_what[10], by_what[12], by_what[13]);
    size_t slowest = (size_t)(first - 1);
    for (int i = first - 1; i < last; i++)
        if (costs[(size_t)i].whole > costs[slowest].whole) slowest = (size_t)i;
    std::printf("  slowest cut (crater %zu) by engine stage:", slowest + 1);
    for (int w = 0; w < 8; w++)
        std::printf(" %.2f", costs[slowest].sum_what[w]);
    std::printf("; by driver step: %.2f %.2f %.2f ms\n", costs[slowest].sum_what[10],
                costs[slowest].sum_what[12], costs[slowest].sum_what[13]);
}

void print_pools(int made) {
    std::printf("after %4d craters: level faces %d; free: tree nodes %d of %d, faces %d, corners "
                "%d, vertices %d\n",
                made, level.solid->faces.count, g_bbox_pool_free_count(), G_BBOX_POOL_SIZE,
                g_face_pool_free_count(), g_face_vertex_pool_free_count(),
                g_vertex_pool_free_count());
}

void BM_CraterSeries(benchmark::State &state) {
    bench_mount_sample_level("cindrath_bench_series_");
    g_decal_init();
    if (level_load(SAMPLE_LEVEL_NAME, "") != 0) {
        state.SkipWithError(level_load_error());
        return;
    }
    sample_craters_start_driver();
    const char *env = std::getenv("CRATER_SERIES_COUNT");
    const int count = env && std::atoi(env) > 0 ? std::atoi(env) : 300;
    std::vector<sample_crater_face> faces = sample_crater_faces(level.solid);
    crt_srand(36);
    g_csg_reset_counts();
    std::vector<crater_cost> costs;
    int asked = 0, refused = 0;
    print_pools(0);
    for (auto _ : state) {
        while ((int)costs.size() < count) {
            // The stored table holds 128; a longer game is several of them.
            if (delvecut_num_craters >= DELVECUT_MAX_CRATERS) delvecut_num_craters = 0;
            asked++;
            if (!sample_crater_ask(faces)) {
                refused++;
                continue;
            }
            crater_cost c;
            do {
                int step = delvecut_get_step();
                int what = step == 1 ? g_csg_get_stage() : 10 + std::max(step, 0);
                double t0 = thread_cpu_ms();
                delvecut_do_frame(1.0f / 60.0f);
                double t = thread_cpu_ms() - t0;
                c.whole += t;
                c.by_what[what] = std::max(c.by_what[what], t);
                c.sum_what[what] += t;
                if (t > c.worst) {
                    c.worst = t;
                    c.worst_what = what;
                }
            } while (delvecut_is_busy() || delvecut_get_num_queued());
            costs.push_back(c);
            int made = (int)costs.size();
            if (made == 10 || made == 110 || made % 100 == 0) print_pools(made);
        }
    }
    g_csg_counts cc = g_csg_get_counts();
    std::printf("%d craters asked, %d refused by the driver; engine: %d cuts, %d retried, %d "
                "given up, %d over budget\n",
                asked, refused, cc.cuts, cc.retries, cc.given_up, cc.over_budget);
    print_group(costs, 1, 10);
    print_group(costs, 91, 110);
    print_group(costs, 291, 300);
    for (int first = 401; first + 99 <= count; first += 100)
        print_group(costs, first, first + 99);
    if (costs.size() >= 300) {
        double worst_cut = 0.0, worst_frame = 0.0;
        for (size_t i = 290; i < 300; i++) {
            worst_cut = std::max(worst_cut, costs[i].whole);
            worst_frame = std::max(worst_frame, costs[i].worst);
        }
        state.counters["worst_cut_291_300_ms"] = worst_cut;
        state.counters["worst_frame_291_300_ms"] = worst_frame;
    }
    state.counters["free_tree_nodes"] = g_bbox_pool_free_count();
    state.counters["level_faces"] = level.solid->faces.count;
    state.counters["given_up"] = cc.given_up;
    level_close();
}
BENCHMARK(BM_CraterSeries)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
