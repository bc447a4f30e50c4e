// The five-room sample level cut into about 20 000 faces, drawn by the
// render walk on GL at 640 x 480 from five fixed views: clear, view, walk
// and room batches, present, and one pixel read so that the device has
// finished. Reports frames per second and the split between the walk and
// its submission (CPU) and the device. Then a crater cut into a wall in
// view, one stage a frame as the game runs it: the frame of the last stage
// (new lightmaps) rebuilds the changed room's batch.
// Run on two cores: taskset -c 0,1 with LP_NUM_THREADS=2.
#include "g_solid/delvecut_cutter.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/gr_level.h"
#include "g_solid/lightmap_calc.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/render_batch.h"
#include "g_solid/render_walk.h"
#include "g_solid/solid.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tools/images/image_writers.h"
#include "tools/images/sample_pictures.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

struct view {
    const char *name;
    int room;
    vector eye, dir;
};
const view views[] = {
    {"down_the_corridor", SB_HALL, {8, 3, 1}, {0, 0, 1}},
    {"hall_to_pool", SB_HALL, {1, 4, 8}, {1, -0.1f, 0.05f}},
    {"chamber_back", SB_CHAMBER, {8, 4, 47}, {-0.1f, 0, -1}},
    {"pool_to_hall", SB_POOL, {31, 5, 8}, {-1, -0.2f, 0}},
    {"up_to_the_sky", SB_HALL, {8, 1, 8}, {0.3f, 1, 0.2f}},
};

g_solid *level = nullptr;
bool ready = false;

bool start() {
    if (ready) return level != nullptr;
    ready = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    const auto dir = std::filesystem::temp_directory_path() / "bench_level_render";
    std::filesystem::create_directories(dir);
    for (const sample_picture &p : sample_pictures())
        fixture_write_file((dir / p.name).string(), p.bytes);
    const int colours[SB_SAMPLE_ROOMS][3] = {
        {120, 110, 100}, {160, 60, 40}, {60, 140, 70}, {90, 120, 220}, {150, 150, 60}};
    for (int r = 0; r < SB_SAMPLE_ROOMS; r++) {
        tga_fixture f;
        f.width = f.height = 64;
        f.bpp = 24;
        for (int i = 0; i < 64 * 64; i++) {
            const int n = (i * 7 + (i >> 6) * 13) % 17;
            f.pixels.insert(f.pixels.end(), {uint8_t(colours[r][2] - n), uint8_t(colours[r][1] - n),
                                             uint8_t(colours[r][0] - n)});
        }
        fixture_write_file((dir / ("room" + std::to_string(r) + ".tga")).string(),
                           tga_fixture_bytes(f));
    }
    if (!plat_gfx_private_window_open(640, 480)) return false;
    yfile_init(dir.c_str(), false);
    yfile_add_path_type("", ".tga", true);
    bm_init();
    gr_install();
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f,
            0, 0, -1);
    gr_direct3d_texture_init();
    if (g_render_buffer_init(16 << 20) != 0) return false;
    gr_level_plug_in();
    g_decal_install();
    g_decal_init();
    g_light_level_init();
    g_csg_init();
    level = sb_make_sample_level(29);
    for (int r = 0; r < SB_SAMPLE_ROOMS; r++) {
        const int bm = bm_load(("room" + std::to_string(r) + ".tga").c_str(), -1, false);
        for (g_face *f = level->rooms.data[r]->faces.first; f; f = f->room_next)
            f->attr.texture = bm;
    }
    g_light_create_point({3, 4, 14}, 6, 1, 1.0f, 0.8f, 0.5f, true, 1, 0);
    // Lit as a level comes from its file: every face with its lightmap, so
    // that a crater only maps its own new faces.
    g_lightmap_build_all(level, 2.0f, 0, nullptr, nullptr);
    g_lightmap_calc_all(level, G_LIGHTMAP_NO_SHADOWS, nullptr, nullptr);
    return true;
}

struct frame_times {
    double walk = 0, device = 0;
};

void frame(const view &v, frame_times *t) {
    const auto t0 = clock_type::now();
    gr_reset_clip();
    gr_set_color(0, 0, 0, 255);
    gr_clear();
    matrix m;
    vector f = v.dir;
    vector_normalize(f);
    matrix_from_fvec_raw(m, f);
    gr_start_frame_3d(&m, &v.eye, 90.0f, true, true);
    g_solid_clear_room_visible(level);
    g_solid_render(level, level->rooms.data[v.room], 0, nullptr);
    gr_direct3d_flush_batch();
    const auto t1 = clock_type::now();
    gr_flip();
    uint8_t px[4];
    plat_gfx_read_frame(0, 0, 1, 1, px);
    const auto t2 = clock_type::now();
    t->walk += std::chrono::duration<double, std::milli>(t1 - t0).count();
    t->device += std::chrono::duration<double, std::milli>(t2 - t1).count();
}

void BM_LevelView(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window");
        return;
    }
    const view &v = views[state.range(0)];
    state.SetLabel(v.name);
    frame_times warm;
    frame(v, &warm);
    frame_times t;
    for (auto _ : state)
        frame(v, &t);
    const double n = (double)state.iterations();
    state.counters["fps"] = 1000.0 * n / (t.walk + t.device);
    state.counters["walk_ms"] = t.walk / n;
    state.counters["device_ms"] = t.device / n;
    state.counters["faces_seen"] = gr_level_stat.faces_visible;
    state.counters["rooms"] = gr_level_stat.rooms_drawn;
    state.counters["level_faces"] = level->faces.count;
}
BENCHMARK(BM_LevelView)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// A crater into the hall's far wall, in view, one stage a frame.
void BM_CraterFrames(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window");
        return;
    }
    const view &v = views[0];
    g_solid *cutter = delvecut_build_cutter(delvecut_cutter_name(0));
    double worst = 0, last = 0, stages = 0, stage_ms = 0, walk_ms = 0;
    int rebuilt = 0;
    float x = 2.0f;
    for (auto _ : state) {
        frame_times warm;
        frame(v, &warm);
        const vector at{x, 4.0f, 16.0f};
        x += 0.7f;
        if (x > 5.0f) x = 2.0f;
        if (!g_csg_start(level, cutter, 3, 0, &at, nullptr, nullptr, 2, 1.2f, nullptr, 0, nullptr,
                         nullptr)) {
            state.SkipWithError("the cut did not start");
            break;
        }
        bool more = true;
        while (more) {
            const auto t0 = clock_type::now();
            more = g_csg_do_stage();
            const auto t1 = clock_type::now();
            frame_times t;
            frame(v, &t);
            const double ms =
                std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
            worst = std::max(worst, ms);
            last = ms;
            stage_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            rebuilt = gr_level_stat.batches_built;
            walk_ms = t.walk;
            stages++;
        }
    }
    // Plain frames of the view once the craters are in: new lightmap pages
    // must not slow every later frame down.
    double after = 0;
    for (int i = 0; i < 10; i++) {
        const auto t0 = clock_type::now();
        frame_times t;
        frame(v, &t);
        after += std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    }
    state.counters["after_fps"] = 10000.0 / after;
    const double n = (double)state.iterations();
    state.counters["worst_frame_ms"] = worst;
    state.counters["rebuild_frame_ms"] = last;
    state.counters["rebuild_fps"] = last > 0 ? 1000.0 / last : 0;
    state.counters["last_stage_ms"] = stage_ms;
    state.counters["rebuild_walk_ms"] = walk_ms;
    state.counters["batches_rebuilt"] = rebuilt;
    state.counters["frames_per_crater"] = stages / n;
    state.counters["level_faces"] = level->faces.count;
    g_solid_delete(cutter, 1);
}
BENCHMARK(BM_CraterFrames)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace
namespace {

// Building the batch of the hall, the largest room.
void BM_RoomBatchBuild(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window");
        return;
    }
    g_room *hall = level->rooms.data[SB_HALL];
    for (auto _ : state) {
        g_render_reset_buffer();
        benchmark::DoNotOptimize(g_render_build_room_batch(level, hall));
    }
    state.counters["faces"] = hall->faces.count;
}
BENCHMARK(BM_RoomBatchBuild)->Unit(benchmark::kMillisecond);

} // namespace
