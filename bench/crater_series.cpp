// A long game's craters: 600 craters asked one after another at random
// places on the sample level, each made to its end through the game's
// crater driver before the next is asked. Each frame's crater work is timed
// in the thread's CPU time. The goal: the median crater at 491-510 costs at
// most 1.5 times the median of the first ten, and no engine stage or driver
// step runs over 2 ms on more than 1 % of the craters.
//
// CRATER_SERIES_COUNT asks for another number of craters; CRATER_SERIES_SIZE
// asks every crater as a weapon's of that size (shape 0) instead of the
// game's mix of weapons, drills and the vehicle. The level's geometry hash
// at the end tells whether a change to the engine changed what it cuts, and
// the decal hash whether the scorches lie and clip as they did.
// Under callgrind each bucket's instructions are dumped on their own
// (callgrind.out.*.<n>, named by the bucket); CRATER_SERIES_SLOW=1 lists
// every crater with a frame over the limit, its stage times and work;
// CRATER_SERIES_TRACE=<n> dumps crater n's instructions on their own, and
// CRATER_SERIES_FRAMES=1 every frame's ("crater <n> kind <k>", kinds as in
// kind_name; only crater n's with both), so that slow frames can be told by
// instructions, not by a noisy clock. CRATER_SERIES_TREES=1 prints the shape
// of each room's box tree with the pools: every search near a cut walks
// them, so a tree that grows deep or a node that gathers many faces makes
// each later crater dearer. CRATER_SERIES_CHECK=1 walks the level's face
// list after every frame and stops at the first frame that breaks it.
// CRATER_SERIES_CSV=<file> writes one line per crater: its number, faces
// and pairs in the cut, then its CPU ms in each stage and step (kind_name's
// order); under callgrind each crater's instructions are dumped on their
// own too ("crater <n> faces <f>"), so that the groups can be set side by
// side at equal faces in instructions and cache misses.
// CRATER_SERIES_RUNS=<n> runs the series n times, each in a fresh process,
// and prints each series' late/early ratio and their median; the last
// series is the one reported in full.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "g_solid/bbox.h"
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/multi_game/multi_world.h"
#include "sample_level_root.h"
#include "tools/levels/sample_craters.h"
#include "tools/levels/sample_level.h"
#include "ysdk/math/crt_rand.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

namespace {

// Page faults the thread took so far: a fault on fresh memory costs the
// thread's clock time that no instruction count shows.
long thread_faults() {
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Engine stages 0..7, then the driver's steps 0, 2 and 3 (step 1 runs the
// engine's stages).
constexpr int k_kinds = 11;
constexpr double k_stage_limit_ms = 2.0;

int kind_of(int step, int stage) {
    if (step == 1) return std::clamp(stage, 0, 7);
    return step <= 0 ? 8 : step == 2 ? 9 : 10;
}

const char *kind_name(int kind) {
    static const char *const names[k_kinds] = {"stage 0", "stage 1", "stage 2", "stage 3",
                                               "stage 4", "stage 5", "stage 6", "stage 7",
                                               "step 0",  "step 2",  "step 3"};
    return names[kind];
}

struct crater_cost {
    long faces = 0, pairs = 0;  // faces that took part in the cut, and pairs of them
    double whole = 0.0;         // every frame of the crater
    double worst[k_kinds] = {}; // slowest frame of each stage or step
    double total[k_kinds] = {}; // all frames of each
    long faults[k_kinds] = {};  // page faults in the slowest frame of each
};

// The buckets print_group reports, from 1.
constexpr int k_buckets[][2] = {{1, 10}, {91, 110}, {291, 310}, {491, 510}};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Median and worst CPU per crater over craters first..last (from 1), the
// worst frame and its stage, and each stage's mean.
double print_group(const std::vector<crater_cost> &costs, int first, int last) {
    last = std::min(last, (int)costs.size());
    if (first > last) return 0.0;
    std::vector<double> whole;
    double worst_frame = 0.0, mean[k_kinds] = {}, faces = 0.0, pairs = 0.0;
    int worst_kind = 0;
    for (int i = first - 1; i < last; i++) {
        const crater_cost &c = costs[(size_t)i];
        whole.push_back(c.whole);
        faces += (double)c.faces / (last - first + 1);
        pairs += (double)c.pairs / (last - first + 1);
        for (int k = 0; k < k_kinds; k++) {
            mean[k] += c.total[k] / (last - first + 1);
            if (c.worst[k] > worst_frame) {
                worst_frame = c.worst[k];
                worst_kind = k;
            }
        }
    }
    double med = median(whole);
    std::printf("craters %3d-%3d: median %6.2f ms, worst %6.2f ms; worst frame %5.2f ms (%s)\n",
                first, last, med, *std::max_element(whole.begin(), whole.end()), worst_frame,
                kind_name(worst_kind));
    std::printf("  mean by stage 0-7:");
    for (int k = 0; k < 8; k++)
        std::printf(" %.2f", mean[k]);
    std::printf("; steps 0, 2, 3: %.2f %.2f %.2f ms\n", mean[8], mean[9], mean[10]);
    std::printf("  mean work: %.0f faces, %.0f pairs\n", faces, pairs);
    return med;
}

// CPU per face in the cut over craters first..last (from 1).
double cpu_per_face(const std::vector<crater_cost> &costs, int first, int last) {
    double ms = 0.0, faces = 0.0;
    for (int i = first - 1; i < std::min(last, (int)costs.size()); i++) {
        ms += costs[(size_t)i].whole;
        faces += (double)costs[(size_t)i].faces;
    }
    return faces > 0.0 ? ms / faces : 0.0;
}

// A late crater against an early one with as many faces in its cut: the
// craters of each group binned by their faces (bins 2^(1/4) wide), the
// ratio of the two medians in each bin both groups fill, and the median of
// those ratios. What grows with the level rather than with the crater
// shows here; the work itself grows with the faces. Bins twice as wide
// held late craters with 2 to 12 % more faces than the early ones in the
// same bin (late cuts are larger), which read as 0.04 to 0.06 of ratio.
double late_over_early_at_equal_faces(const std::vector<crater_cost> &costs, int early_last,
                                      int late_first, int late_last) {
    constexpr int k_per_octave = 4, k_bins = 24 * k_per_octave, k_least = 3;
    std::vector<double> early[k_bins], late[k_bins];
    auto bin_of = [](long faces) {
        return std::clamp((int)std::floor(k_per_octave * std::log2((double)std::max(faces, 1L))), 0,
                          k_bins - 1);
    };
    for (int i = 0; i < (int)costs.size(); i++) {
        const crater_cost &c = costs[(size_t)i];
        if (c.faces <= 0) continue;
        if (i < early_last)
            early[bin_of(c.faces)].push_back(c.whole);
        else if (i >= late_first - 1 && i < late_last)
            late[bin_of(c.faces)].push_back(c.whole);
    }
    std::vector<double> ratios;
    std::printf("late %d-%d / early 1-%d at equal faces in the cut:", late_first, late_last,
                early_last);
    for (int b = 0; b < k_bins; b++) {
        if ((int)early[b].size() < k_least || (int)late[b].size() < k_least) continue;
        double r = median(late[b]) / median(early[b]);
        ratios.push_back(r);
        std::printf(" [%.0f-%.0f faces: %.2f (%zu/%zu)]", std::pow(2.0, (double)b / k_per_octave),
                    std::pow(2.0, (double)(b + 1) / k_per_octave), r, early[b].size(),
                    late[b].size());
    }
    double m = median(ratios);
    std::printf("; median over %zu bins %.2f\n", ratios.size(), m);
    return m;
}

int env_int(const char *name, int fallback) {
    const char *e = std::getenv(name);
    return e && std::atoi(e) > 0 ? std::atoi(e) : fallback;
}

struct tree_shape {
    int nodes = 0, depth = 0, empty = 0; // empty: no faces of its own
    int most_faces = 0;                  // in one node
    int most_depth = 0;                  // of that node
    bool most_leaf = false;              // and whether it has no children
};

void shape_of(const g_bbox *n, int depth, tree_shape &t) {
    if (!n) return;
    t.nodes++;
    t.depth = std::max(t.depth, depth);
    t.empty += n->faces.first == nullptr;
    if (n->faces.count > t.most_faces) {
        t.most_faces = n->faces.count;
        t.most_depth = depth;
        t.most_leaf = !n->left && !n->right;
    }
    shape_of(n->left, depth + 1, t);
    shape_of(n->right, depth + 1, t);
}

void print_trees() {
    for (const g_room *r : level.solid->rooms) {
        if (!r->tree) continue;
        tree_shape t;
        shape_of(r->tree, 0, t);
        std::printf("  room %d tree: %d nodes, %d of them empty, depth %d, at most %d faces in a "
                    "node (%s at depth %d)\n",
                    r->index, t.nodes, t.empty, t.depth, t.most_faces,
                    t.most_leaf ? "a leaf" : "inner", t.most_depth);
    }
}

void print_pools(int made) {
    if (env_int("CRATER_SERIES_TREES", 0) > 0) print_trees();
    std::printf("after %3d craters: level faces %d, vertices %d; free: tree nodes %d, faces %d, "
                "corners %d, vertices %d; subtrees grafted %d, rebuilt %d\n",
                made, level.solid->faces.count, g_solid_vertex_count(level.solid),
                g_bbox_pool_free_count(), g_face_pool_free_count(), g_face_vertex_pool_free_count(),
                g_vertex_pool_free_count(), g_bbox_grafted_count(), g_bbox_rebuilt_count());
}

// How the level's face list is broken, or null when its walk, count and
// back links agree. Bounded: a broken list may loop.
const char *face_list_fault(const g_solid *s) {
    int n = 0;
    const g_face *prev = nullptr;
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        if (prev && f->solid_prev != prev) return "back link";
        prev = f;
        if (++n > s->faces.count + 5) return "loops or too long";
    }
    if (n != s->faces.count) return "count";
    if (s->faces.first && s->faces.first->solid_prev != prev) return "first's back link";
    return nullptr;
}

// What the decals left on the level's faces: each polygon's corners in
// face order, so that a change to where decals lie or how they clip shows.
uint32_t decal_hash(const g_solid *s) {
    uint32_t h = 2166136261u;
    auto mix = [&h](const void *data, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < n; i++)
            h = (h ^ b[i]) * 16777619u;
    };
    for (const g_face *f = s->faces.first; f; f = f->solid_next)
        for (const g_decal_poly *p = f->decals; p; p = p->face_next) {
            mix(&p->count, sizeof p->count);
            mix(&p->lightmap_bm, sizeof p->lightmap_bm);
            for (int i = 0; i < p->count; i++)
                mix(&p->verts[i], sizeof p->verts[i]);
        }
    return h;
}

// One series on a freshly loaded level: each crater's cost, or false when
// the level would not load. The craters are drawn from fixed seeds, so every
// series cuts the same level the same way.
bool run_series(std::vector<crater_cost> &costs, int &asked, int &refused, FILE *csv, bool report) {
    if (level_load(SAMPLE_LEVEL_NAME, "") != 0) return false;
    sample_craters_start_driver();
    delvecut_num_craters = 0;
    const int count = env_int("CRATER_SERIES_COUNT", 600);
    const int traced = env_int("CRATER_SERIES_TRACE", 0);
    const bool frames_on = env_int("CRATER_SERIES_FRAMES", 0) > 0;
    const float size = (float)env_int("CRATER_SERIES_SIZE", 0);
    const bool check_on = env_int("CRATER_SERIES_CHECK", 0) > 0;
    std::vector<sample_crater_face> faces = sample_crater_faces(level.solid);
    g_csg_reset_counts();
    costs.clear();
    asked = refused = 0;
    if (report) print_pools(0);
    while ((int)costs.size() < count && asked < 4 * count) {
        // The stored table holds 128; a longer game is several of them.
        if (delvecut_num_craters >= DELVECUT_MAX_CRATERS) delvecut_num_craters = 0;
        // Each crater is drawn from its own seed: what the engine draws
        // while it cuts (the lightmaps' grey) moves no later crater.
        crt_srand(36u + 7919u * (unsigned)asked);
        asked++;
        if (!sample_crater_ask(faces, size)) {
            refused++;
            continue;
        }
        const int number = (int)costs.size() + 1;
        for (const auto &b : k_buckets)
            if (number == b[0]) CALLGRIND_ZERO_STATS;
        if (number == traced || csv) CALLGRIND_ZERO_STATS;
        // With a traced crater, only its frames are dumped.
        const bool frames = frames_on && (traced == 0 || number == traced);
        crater_cost c;
        const g_csg_counts was = g_csg_get_counts();
        do {
            int kind = kind_of(delvecut_get_step(), g_csg_get_stage());
            if (frames) CALLGRIND_ZERO_STATS;
            long f0 = thread_faults();
            double t0 = thread_cpu_ms();
            delvecut_do_frame(1.0f / 60.0f);
            double t = thread_cpu_ms() - t0;
            long faults = thread_faults() - f0;
            if (frames) {
                char name[48];
                std::snprintf(name, sizeof name, "crater %d kind %d", number, kind);
                CALLGRIND_DUMP_STATS_AT(name);
            }
            c.whole += t;
            if (t > c.worst[kind]) {
                c.worst[kind] = t;
                c.faults[kind] = faults;
            }
            c.total[kind] += t;
            if (check_on)
                if (const char *why = face_list_fault(level.solid)) {
                    std::printf("crater %d: the level's face list is broken (%s) after a "
                                "frame of %s\n",
                                number, why, kind_name(kind));
                    std::fflush(stdout);
                    std::abort();
                }
        } while (delvecut_is_busy() || delvecut_get_num_queued());
        c.faces = g_csg_get_counts().faces - was.faces;
        c.pairs = g_csg_get_counts().pairs - was.pairs;
        costs.push_back(c);
        if (csv) {
            char name[48];
            std::snprintf(name, sizeof name, "crater %d faces %ld", number, c.faces);
            CALLGRIND_DUMP_STATS_AT(name);
            std::fprintf(csv, "%d %ld %ld", number, c.faces, c.pairs);
            for (int k = 0; k < k_kinds; k++)
                std::fprintf(csv, " %.4f", c.total[k]);
            std::fprintf(csv, "\n");
        }
        for (const auto &b : k_buckets)
            if (number == b[1]) {
                char name[32];
                std::snprintf(name, sizeof name, "craters %d-%d", b[0], b[1]);
                CALLGRIND_DUMP_STATS_AT(name);
            }
        if (number == traced) CALLGRIND_DUMP_STATS_AT("traced crater");
        int made = (int)costs.size();
        if (report && (made == 10 || made % 100 == 0)) print_pools(made);
    }
    return true;
}

// What a forked series hands back.
struct series_said {
    double ratio;
    uint32_t geometry;
};

void BM_CraterSeries(benchmark::State &state) {
    bench_mount_sample_level("cindrath_bench_series_");
    // The game's start-up hooks the decals to the faces: a cut splits and
    // frees faces that carry them.
    g_decal_install();
    const int runs = env_int("CRATER_SERIES_RUNS", 1);
    const char *csv_name = std::getenv("CRATER_SERIES_CSV");
    FILE *csv = csv_name && *csv_name ? std::fopen(csv_name, "w") : nullptr;
    std::vector<crater_cost> costs, run;
    int asked = 0, refused = 0;
    std::vector<uint32_t> geometries;
    bool same = true;
    std::vector<double> ratios;
    for (auto _ : state) {
        // Every series but the last runs in a child forked before any level
        // was loaded: a level loaded after another in the same process finds
        // the pools and the heap as the last one left them, and its first
        // craters ran a sixth slower than in a fresh process. Each child
        // hands back its ratio and its geometry hash.
        std::fflush(stdout);
        for (int r = 1; r < runs; r++) {
            int out[2];
            if (pipe(out) != 0) break;
            const pid_t child = fork();
            if (child == 0) {
                close(out[0]);
                double ratio = 0.0;
                uint32_t g = 0;
                int over = 0;
                g_decal_init();
                if (run_series(run, asked, refused, nullptr, false)) {
                    for (const crater_cost &c : run)
                        over += *std::max_element(c.worst, c.worst + k_kinds) > k_stage_limit_ms;
                    std::printf("series %d, %d craters with a frame over %.0f ms; ", r, over,
                                k_stage_limit_ms);
                    ratio = late_over_early_at_equal_faces(run, 150, 401, 600);
                    g = multi_solid_hash(level.solid);
                }
                std::fflush(stdout);
                const series_said said{ratio, g};
                ssize_t n = write(out[1], &said, sizeof said);
                _exit(n == (ssize_t)sizeof said ? 0 : 1);
            }
            close(out[1]);
            series_said heard{};
            const bool got = child > 0 && read(out[0], &heard, sizeof heard) == sizeof heard;
            close(out[0]);
            if (child > 0) waitpid(child, nullptr, 0);
            if (!got || heard.ratio <= 0.0) {
                same = false;
                continue;
            }
            ratios.push_back(heard.ratio);
            geometries.push_back(heard.geometry);
        }
        g_decal_init();
        // The last series is the one reported in full, written out and
        // traced.
        if (!run_series(costs, asked, refused, csv, true)) {
            state.SkipWithError(gameplay_level_load_error());
            if (csv) std::fclose(csv);
            return;
        }
        const uint32_t g = multi_solid_hash(level.solid);
        for (uint32_t other : geometries)
            same = same && other == g;
        if (runs > 1) {
            std::printf("series %d, in full below; ", runs);
            ratios.push_back(late_over_early_at_equal_faces(costs, 150, 401, 600));
        }
    }
    // A shared machine slows for a while now and then, and a slow spell over
    // the early or the late craters of one series moves their ratio by a
    // quarter either way; the craters and their work are the same in every
    // series, so the series' median is the figure.
    if (runs > 1)
        std::printf("late/early at equal faces, median over the %d series: %.2f%s\n", runs,
                    median(ratios), same ? "" : " (A SERIES FAILED OR CUT THE LEVEL DIFFERENTLY)");
    g_csg_counts cc = g_csg_get_counts();
    std::printf("%d craters asked, %d refused by the driver; engine: %d cuts, %d retried, %d "
                "given up, %d over budget, %d with nothing to remove\n",
                asked, refused, cc.cuts, cc.retries, cc.given_up, cc.over_budget, cc.nothing);
    double first = print_group(costs, k_buckets[0][0], k_buckets[0][1]);
    print_group(costs, k_buckets[1][0], k_buckets[1][1]);
    print_group(costs, k_buckets[2][0], k_buckets[2][1]);
    double late = print_group(costs, k_buckets[3][0], k_buckets[3][1]);
    const bool list_slow = env_int("CRATER_SERIES_SLOW", 0) > 0;
    // Craters with a stage or step over the limit, by stage.
    int over[k_kinds] = {}, over_any = 0;
    for (const crater_cost &c : costs) {
        bool any = false;
        for (int k = 0; k < k_kinds; k++)
            if (c.worst[k] > k_stage_limit_ms) {
                over[k]++;
                any = true;
            }
        over_any += any;
        if (any && list_slow) {
            std::printf("  slow crater %4d: %ld faces, %ld pairs; worst/total ms by stage 0-7:",
                        (int)(&c - costs.data()) + 1, c.faces, c.pairs);
            for (int k = 0; k < 8; k++)
                std::printf(" %.2f/%.2f", c.worst[k], c.total[k]);
            std::printf("; page faults in the slowest frames:");
            for (int k = 0; k < 8; k++)
                std::printf(" %ld", c.faults[k]);
            std::printf("\n");
        }
    }
    std::printf("craters over %.0f ms by stage 0-7:", k_stage_limit_ms);
    for (int k = 0; k < 8; k++)
        std::printf(" %d", over[k]);
    std::printf("; steps 0, 2, 3: %d %d %d\n", over[8], over[9], over[10]);
    int worst_kind = (int)(std::max_element(over, over + k_kinds) - over);
    std::printf("craters with a frame over %.0f ms: %d of %zu; most often %s (%d, %.1f %%)\n",
                k_stage_limit_ms, over_any, costs.size(), kind_name(worst_kind), over[worst_kind],
                costs.empty() ? 0.0 : 100.0 * over[worst_kind] / costs.size());
    if (first > 0.0 && late > 0.0)
        std::printf("median 491-510 / median 1-10: %.2f\n", late / first);
    std::printf("CPU per face in the cut: craters 1-150 %.4f ms, 151-400 %.4f ms, 401-600 %.4f ms",
                cpu_per_face(costs, 1, 150), cpu_per_face(costs, 151, 400),
                cpu_per_face(costs, 401, 600));
    for (const auto &b : k_buckets)
        std::printf("; %d-%d %.4f ms", b[0], b[1], cpu_per_face(costs, b[0], b[1]));
    std::printf("\n");
    const double equal_faces = late_over_early_at_equal_faces(costs, 150, 401, 600);
    std::printf("level geometry hash %08x (%d faces), decal hash %08x\n",
                multi_solid_hash(level.solid), level.solid->faces.count, decal_hash(level.solid));
    state.counters["median_1_10_ms"] = first;
    state.counters["median_491_510_ms"] = late;
    state.counters["late_over_first"] = first > 0.0 ? late / first : 0.0;
    state.counters["late_over_early_equal_faces"] = runs > 1 ? median(ratios) : equal_faces;
    state.counters["craters_over_2ms"] = over_any;
    state.counters["given_up"] = cc.given_up;
    if (csv) std::fclose(csv);
    level_close();
}
BENCHMARK(BM_CraterSeries)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
