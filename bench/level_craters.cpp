// Thirty seconds of play on the sample level at 60 frames a second with a
// crater asked for every half second, on random spots of its floors and
// walls. Each frame's crater work (the driver's step: scorch, one engine
// stage, loose pieces) is timed on its own and the times are printed as a
// histogram; the goal is no stage over 2 ms and no frame over 33 ms from the
// cut.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "sample_level_root.h"
#include "tools/levels/sample_craters.h"
#include "tools/levels/sample_level.h"
#include "ysdk/math/crt_rand.h"

namespace {

using bench_clock = std::chrono::steady_clock;

constexpr float FRAME = 1.0f / 60.0f;
constexpr int FRAMES = 30 * 60;
constexpr int FRAMES_PER_REQUEST = 30;

struct spot {
    g_room *room;
    vector pos, normal;
};

// The sample level's bytes in a root of their own, loaded.
void load_sample_level() {
    bench_mount_sample_level("cindrath_bench_craters_");
    g_decal_install();
    g_decal_init();
    if (level_load(SAMPLE_LEVEL_NAME, "") != 0) {
        std::fprintf(stderr, "%s\n", gameplay_level_load_error());
        std::exit(1);
    }
}

// Points spread over the solid faces of the level's rooms as it was loaded.
std::vector<spot> crater_spots() {
    std::vector<spot> out;
    for (g_face *f = level.solid->faces.first; f; f = f->solid_next) {
        if (!f->room || f->room->sky || f->room->detail || !f->corners) continue;
        vector c = g_face_get_centroid(f);
        g_face_vertex *k = f->corners;
        do {
            // Half-way from the centre to each corner.
            vector p = c + (k->vertex->pos - c) * 0.5f;
            out.push_back({f->room, p, f->pl.normal});
            k = k->next;
        } while (k != f->corners);
    }
    return out;
}

void BM_LevelCraters(benchmark::State &state) {
    load_sample_level();
    sample_craters_start_driver();
    std::vector<spot> spots = crater_spots();
    crt_srand(11);

    std::vector<double> ms;
    // Worst frame by the step it ran: idle or taking the next request,
    // scorch and the engine's start, engine stages, loose pieces, objects
    // near the crater.
    double worst_by_step[5] = {};
    int asked = 0, accepted = 0;
    g_csg_reset_counts();
    for (auto _ : state) {
        ms.clear();
        for (int frame = 0; frame < FRAMES; frame++) {
            if (frame % FRAMES_PER_REQUEST == 0 && !spots.empty()) {
                const spot &s = spots[(size_t)crt_rand() % spots.size()];
                asked++;
                if (delvecut_create_crater(2.0f, -1, s.room, &s.pos, &s.normal, 0, 0)) accepted++;
            }
            int step = delvecut_get_step();
            auto t0 = bench_clock::now();
            delvecut_do_frame(FRAME);
            double t = std::chrono::duration<double, std::milli>(bench_clock::now() - t0).count();
            ms.push_back(t);
            // Idle frames start the next crater.
            double &w = worst_by_step[step < 0 ? 0 : step + 1];
            w = std::max(w, t);
        }
        delvecut_finish_crater();
    }

    const double edges[] = {0.1, 0.25, 0.5, 1, 2, 4, 8, 16, 33};
    int counts[std::size(edges) + 1] = {};
    for (double t : ms)
        counts[std::upper_bound(std::begin(edges), std::end(edges), t) - std::begin(edges)]++;
    std::printf("crater work per frame over %zu frames, %d craters asked, %d accepted:\n",
                ms.size(), asked, accepted);
    for (size_t i = 0; i <= std::size(edges); i++) {
        if (i < std::size(edges))
            std::printf("  < %6.2f ms: %d\n", edges[i], counts[i]);
        else
            std::printf("  >= %5.0f ms: %d\n", edges[i - 1], counts[i]);
    }
    double worst = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    g_csg_counts c = g_csg_get_counts();
    std::printf("worst %.3f ms; by step: next request %.3f, scorch and start %.3f, engine stage "
                "%.3f, loose pieces %.3f, area %.3f; engine cuts %d, given up %d\n",
                worst, worst_by_step[0], worst_by_step[1], worst_by_step[2], worst_by_step[3],
                worst_by_step[4], c.cuts, c.given_up);
    state.counters["worst_ms"] = worst;
    state.counters["over_2ms"] =
        (double)std::count_if(ms.begin(), ms.end(), [](double t) { return t > 2.0; });
    state.counters["over_33ms"] =
        (double)std::count_if(ms.begin(), ms.end(), [](double t) { return t > 33.0; });
    state.counters["craters"] = accepted;
    level_close();
}
BENCHMARK(BM_LevelCraters)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
