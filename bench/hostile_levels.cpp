// Level files built to cost far more than their size, loaded and drawn as
// the game does: solids of many face groups that share one id, or of more
// texture names than the bitmap table holds, loaded through the level reader
// at growing file sizes (time, heap held by the loaded level, peak resident
// size: the sizes run in order, so the peak is that of the largest so far);
// and a portal clique (every room joined to every other by a portal that
// covers the view), one frame of the render walk on the null device from
// inside it at growing room counts, with the walk's counted work.
// Run on two cores: taskset -c 0,1.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "g_solid/g_light.h"
#include "g_solid/render_batch.h"
#include "g_solid/render_walk.h"
#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "tools/levels/hostile_levels.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/gameplay_probes.h"

namespace {

using bench_clock = std::chrono::steady_clock;

std::string root_dir;

void start_files() {
    static bool started = false;
    if (started) return;
    started = true;
    root_dir = (std::filesystem::temp_directory_path() /
                ("cindrath_bench_hostile_" + std::to_string(getpid())))
                   .string();
    std::filesystem::create_directories(root_dir);
    std::atexit([] { std::filesystem::remove_all(root_dir); });
    yfile_init(root_dir.c_str(), false);
    bm_init();
    g_light_level_init();
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_maxrss / 1024.0;
}

// A level of about `bytes` of one kind: face groups (triangles and groups
// in the proportion of the level the review found, 6 898 triangles and
// 43 648 groups of one id) or texture names (more than the bitmap table
// holds).
enum { FACE_GROUPS, TEXTURES };
zql_bytes hostile_file(int kind, long bytes) {
    zql_solid s = hostile_portal_clique(1);
    if (kind == FACE_GROUPS) {
        const int triangles = (int)(bytes / 180);
        hostile_add_face_groups(s, triangles, triangles * 43648 / 6898);
    } else {
        hostile_add_textures(s, (int)(bytes / 13));
    }
    return zql_build(hostile_level(s));
}

void BM_HostileLevelLoad(benchmark::State &state) {
    start_files();
    const int kind = (int)state.range(0);
    const zql_bytes file = hostile_file(kind, state.range(1) * 1024);
    double load_ms = 0, heap_mb = 0;
    for (auto _ : state) {
        const size_t heap_before = mallinfo2().uordblks;
        const auto t0 = bench_clock::now();
        if (level_load_bytes("hostile.zql", file.data(), file.size()) != 0)
            state.SkipWithError(gameplay_level_load_error());
        load_ms = std::chrono::duration<double, std::milli>(bench_clock::now() - t0).count();
        heap_mb = ((double)mallinfo2().uordblks - (double)heap_before) / (1024.0 * 1024.0);
        state.PauseTiming();
        level_close();
        state.ResumeTiming();
    }
    state.SetLabel(kind == FACE_GROUPS ? "face groups" : "textures");
    state.counters["file_kib"] = (double)file.size() / 1024.0;
    state.counters["load_ms"] = load_ms;
    state.counters["heap_held_mb"] = heap_mb;
    state.counters["peak_rss_mb"] = peak_rss_mb();
    std::printf("%s %6.0f KiB: load %9.1f ms, heap held %8.1f MB, peak RSS %8.1f MB\n",
                kind == FACE_GROUPS ? "face groups" : "textures   ", (double)file.size() / 1024.0,
                load_ms, heap_mb, peak_rss_mb());
}
BENCHMARK(BM_HostileLevelLoad)
    ->ArgsProduct({{FACE_GROUPS, TEXTURES}, {64, 256, 512, 1024}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void start_null_screen() {
    static bool started = false;
    if (started) return;
    started = true;
    std::snprintf(gr_direct3d_report_dir, sizeof gr_direct3d_report_dir, "%s", root_dir.c_str());
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
    g_render_buffer_init(8 << 20);
}

void BM_PortalCliqueFrame(benchmark::State &state) {
    start_files();
    start_null_screen();
    const int rooms = (int)state.range(0);
    const zql_bytes file = zql_build(hostile_level(hostile_portal_clique(rooms)));
    if (level_load_bytes("clique.zql", file.data(), file.size()) != 0) {
        state.SkipWithError(gameplay_level_load_error());
        return;
    }
    const vector eye{0, 0, 0};
    matrix m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double frame_ms = 0;
    for (auto _ : state) {
        const auto t0 = bench_clock::now();
        gr_start_frame_3d(&m, &eye, 90.0f, true, true);
        g_solid_clear_room_visible(level.solid);
        g_solid_render(level.solid, level.solid->rooms.data[0], 0, nullptr);
        frame_ms = std::chrono::duration<double, std::milli>(bench_clock::now() - t0).count();
    }
    int visible = 0;
    g_render_get_visible_rooms(&visible);
    state.counters["file_bytes"] = (double)file.size();
    state.counters["frame_ms"] = frame_ms;
    state.counters["visible"] = visible;
    const g_render_walk_counts &c = g_render_get_walk_counts();
    state.counters["room_walks"] = c.room_walks;
    state.counters["portal_steps"] = c.portal_steps;
    std::printf("portal clique %2d rooms (%zu bytes): frame %10.3f ms, %d rooms visible, %d room "
                "walks, %d portal steps\n",
                rooms, file.size(), frame_ms, visible, c.room_walks, c.portal_steps);
    level_close();
}
BENCHMARK(BM_PortalCliqueFrame)->DenseRange(8, 13)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
