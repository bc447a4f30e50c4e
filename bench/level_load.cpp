// Loading and closing the sample level 20 times from a warm file cache. Each
// load's own time is taken and its median set beside the time to read the
// file's bytes alone; the pools and the heap are compared after the first
// and the last close, so a leak shows as growth.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/g_light.h"
#include "g_solid/vertex.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "sample_level_root.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double us_since(bench_clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(bench_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct footprint {
    int faces, corners, vertices, lights;
    size_t heap;
};

footprint now() {
    return {g_face_pool_free_count(), g_face_vertex_pool_free_count(), g_vertex_pool_free_count(),
            g_light_get_count(), mallinfo2().uordblks};
}

// The sample level's bytes in a root of their own.
struct level_root {
    level_root() { bench_mount_sample_level("cindrath_bench_level_"); }
};

double read_file_us() {
    yfile f;
    auto t0 = bench_clock::now();
    yfile_open(f, SAMPLE_LEVEL_NAME, YFILE_READ, YFILE_ANY_PATH_TYPE);
    std::vector<uint8_t> bytes((size_t)yfile_get_slot(f)->size);
    yfile_read(f, bytes.data(), (int)bytes.size(), 0);
    yfile_close(f);
    double us = us_since(t0);
    benchmark::DoNotOptimize(bytes.data());
    return us;
}

void BM_LevelLoad(benchmark::State &state) {
    static level_root root;
    // Warm-up loads and a plain read first: what stays for the whole run
    // (registered bitmaps and sounds, lists grown once) is made before the
    // heap is measured, so the measured loads show only growth per load.
    for (int i = 0; i < 2; i++) {
        level_load(SAMPLE_LEVEL_NAME, "");
        level_close();
    }
    read_file_us();
    std::vector<double> loads, reads;
    loads.reserve((size_t)state.max_iterations);
    reads.reserve((size_t)state.max_iterations);
    footprint first = now();
    for (auto _ : state) {
        auto t0 = bench_clock::now();
        if (level_load(SAMPLE_LEVEL_NAME, "") != 0)
            state.SkipWithError(gameplay_level_load_error());
        loads.push_back(us_since(t0));
        state.PauseTiming();
        level_close();
        reads.push_back(read_file_us());
        state.ResumeTiming();
    }
    footprint last = now();
    double load = median(loads), read = median(reads);
    state.counters["median_load_us"] = load;
    state.counters["median_read_us"] = read;
    state.counters["load_over_read"] = load / read;
    state.counters["pool_growth"] =
        (double)((first.faces - last.faces) + (first.corners - last.corners) +
                 (first.vertices - last.vertices) + (last.lights - first.lights));
    state.counters["heap_growth_bytes"] = (double)last.heap - (double)first.heap;
    std::printf("sample level: median load %.1f us, file read %.1f us (%.1fx); pool growth %d, "
                "heap growth %lld bytes over %zu loads\n",
                load, read, load / read,
                (first.faces - last.faces) + (first.corners - last.corners) +
                    (first.vertices - last.vertices) + (last.lights - first.lights),
                (long long)last.heap - (long long)first.heap, loads.size());
}
BENCHMARK(BM_LevelLoad)->Iterations(20)->Unit(benchmark::kMicrosecond);

} // namespace
