// The AI on the sample level: 32 guards walking the patrol list between the
// hall and the yard, to and fro, re-planning at every point they reach; the
// time of one world frame's AI (the frame and the path following of all 32)
// is taken, its mean and worst reported. Beside it, one path search of the
// AI's go-to over a grid of 1 000 linked nav nodes (40 x 25, 4 units apart),
// corner to corner. The guards move kinematically along their inputs (no
// physics), on the sample's floors.
// Run from the build folder (it reads the runnable root "game/", or the one
// CINDRATH_GAME_ROOT names), on one core: taskset -c 0.

#include <benchmark/benchmark.h>

#include "entity_root.h"
#include "g_solid/g_light.h"
#include "g_solid/nav.h"
#include "g_solid/solid.h"
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/level/level_groups.h"
#include "tools/levels/sample_paths.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int GUARDS = 32;
constexpr float DT = 1.0f / 30.0f;
using bench_clock = std::chrono::steady_clock;

bool start() {
    static bool ok = [] {
        if (!bench_start_entities()) return false;
        ai_install();
        std::atexit(level_close);
        bm_init();
        g_light_level_init();
        return level_load("quarry01.zql", "") == 0 && level.solid &&
               level.solid->path_nodes.count > 0 && level_group_find(SAMPLE_PATROL_GROUP) >= 0;
    }();
    return ok;
}

float floor_at(float x) {
    if (x < 30.0f) return 0.0f;
    if (x >= 36.0f) return 4.0f;
    return std::floor((x - 30.0f) / 1.5f) + 1.0f;
}

void place(entity *e, const vector &pos, float heading) {
    e->pos = e->physics_info.cur_pos = pos;
    e->orient = {{std::cos(heading), 0, -std::sin(heading)},
                 {0, 1, 0},
                 {std::sin(heading), 0, std::cos(heading)}};
    e->eye_orient = e->orient;
    e->eye_pos = pos + vector{0, 1.5f, 0};
}

void move(entity *e) {
    vector world;
    vector_unrotate(world, e->ai.move_input, e->orient);
    world.y = 0.0f;
    float h = std::atan2(e->orient.fvec.x, e->orient.fvec.z) + e->physics_info.rot_velocity.y * DT;
    e->physics_info.rot_velocity = {0, 0, 0};
    vector p = e->pos + world * (e->motion.max_speed * DT);
    p.y = floor_at(p.x);
    place(e, p, h);
}

} // namespace

static void BM_AiFrame32Guards(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("the runnable root or its sample level is not there");
        return;
    }
    frametime = DT;
    const int guard_class = entity_find_class("guard");
    std::vector<entity *> guards;
    for (int i = 0; i < GUARDS; i++) {
        vector pos{1.5f + 0.3f * float(i % 8), 0, 1.5f + 0.5f * float(i / 8)};
        entity *e = entity_create(guard_class, "guard", -1, pos, identity_matrix, 0, -1);
        place(e, pos, 0.0f);
        e->ai.default_mode = AI_MODE_WAYPOINTS;
        e->ai.waypoint_list = level_group_find(SAMPLE_PATROL_GROUP);
        e->ai.waypoint_mode = AI_WAYPOINTS_PING_PONG;
        guards.push_back(e);
    }
    double total_us = 0, worst_us = 0;
    long frames = 0, arrivals = 0;
    for (auto _ : state) {
        std::vector<int> before(GUARDS);
        for (int i = 0; i < GUARDS; i++)
            before[i] = guards[i]->ai.path.waypoint_index;
        const auto t0 = bench_clock::now();
        for (entity *e : guards)
            ai_do_frame_timed(e);
        const double us =
            std::chrono::duration<double, std::micro>(bench_clock::now() - t0).count();
        total_us += us;
        worst_us = std::max(worst_us, us);
        ++frames;
        for (int i = 0; i < GUARDS; i++) {
            arrivals += guards[i]->ai.path.waypoint_index != before[i];
            move(guards[i]);
        }
        timestamp_advance_clocks(33);
        level.level_time += DT;
    }
    state.counters["frame_us"] = total_us / double(frames);
    state.counters["worst_frame_us"] = worst_us;
    state.counters["waypoints_reached"] = double(arrivals);
    for (entity *e : guards)
        obj_delete(e);
}
// 60 s of game time at 30 frames a second.
BENCHMARK(BM_AiFrame32Guards)->Iterations(1800)->Unit(benchmark::kMicrosecond);

static void BM_AiGoToOnTheGrid(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("the runnable root or its sample level is not there");
        return;
    }
    constexpr int cols = 40, rows = 25;
    g_solid *grid = sb_make_box_room({0, 0, 0}, {4.0f * cols + 4, 10, 4.0f * rows + 4}, 8);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            g_nav_node_add(grid->path_nodes, {4.0f * c + 2, 3, 4.0f * r + 2}, 2, 4, false);
    auto at = [&](int c, int r) { return grid->path_nodes.data[r * cols + c]; };
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            if (c + 1 < cols) {
                g_nav_node_link(at(c, r), at(c + 1, r));
                g_nav_node_link(at(c + 1, r), at(c, r));
            }
            if (r + 1 < rows) {
                g_nav_node_link(at(c, r), at(c, r + 1));
                g_nav_node_link(at(c, r + 1), at(c, r));
            }
        }
    g_solid *sample = level.solid;
    level.solid = grid;
    entity *e =
        entity_create(entity_find_class("guard"), "guard", -1, {2, 1, 2}, identity_matrix, 0, -1);
    place(e, {2, 1, 2}, 0.0f);
    e->ai.mode = AI_MODE_WAITING;
    const vector goal{4.0f * cols - 2, 1, 4.0f * rows - 2};
    std::vector<double> each;
    for (auto _ : state) {
        e->ai.path.nav_a = e->ai.path.nav_b = nullptr;
        const auto t0 = bench_clock::now();
        int ok = ai_go_to_point(e->handle, goal);
        each.push_back(std::chrono::duration<double, std::micro>(bench_clock::now() - t0).count());
        benchmark::DoNotOptimize(ok);
    }
    std::sort(each.begin(), each.end());
    state.counters["search_median_us"] = each[each.size() / 2];
    state.counters["points"] = e->ai.path.num_points;
    obj_delete(e);
    level.solid = sample;
    g_solid_delete(grid, 1);
}
BENCHMARK(BM_AiGoToOnTheGrid)->Unit(benchmark::kMicrosecond);
