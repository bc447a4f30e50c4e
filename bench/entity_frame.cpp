// The object frame of the sample level with 32 entities of the sample class
// "miner1" (the player's body): 12 walking round the hall, 10 jumping as
// soon as they land and 10 swimming in the flooded room, every mesh advanced
// and every room counted as seen. Reports the mean and the worst time of one frame at
// 60 Hz (their frames, physics, liquid tests, state choice and meshes).
// Run from the build folder (it reads the runnable root "game/", or the one
// CINDRATH_GAME_ROOT names), on one core: taskset -c 0.
#include "entity_root.h"
#include "g_solid/types.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/obj_frame.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int WALKERS = 12, JUMPERS = 10, SWIMMERS = 10;

bool start() {
    static bool ok = [] {
        if (!bench_start_entities()) return false;
        game_constants_read();
        entity_frame_install();
        obj_init();
        if (level_load("quarry01.zql", "") != 0) return false;
        for (g_room *r : level.solid->rooms)
            r->visible = 1;
        return entity_find_class("miner1") >= 0;
    }();
    return ok;
}

struct body {
    int32_t handle;
    int kind; // 0 walks, 1 jumps, 2 swims
    float phase;
};

entity *make(const vector &pos) {
    entity *e = entity_create_named("miner1", "bench", -1, pos, identity_matrix, 0, -1);
    if (e) {
        e->flags2 |= EF2_ALWAYS_ANIMATE;
        entity_set_run(e);
    }
    return e;
}

void steer(body &b, float t) {
    entity *e = entity_from_handle(b.handle);
    if (!e) return;
    const float a = t + b.phase;
    e->ai.move_input = {std::cos(a), 0, std::sin(a)};
    if (b.kind == 1 && entity_movemode_id(e) == MOVEMODE_RUN) entity_jump(e);
}

} // namespace

static void BM_EntityFrame32(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("the runnable root's tables or level are not there");
        return;
    }
    std::vector<body> bodies;
    for (int i = 0; i < WALKERS + JUMPERS + SWIMMERS; ++i) {
        const int kind = i < WALKERS ? 0 : i < WALKERS + JUMPERS ? 1 : 2;
        const float k = float(i % 10);
        const vector pos = kind == 2 ? vector{2.0f + 1.3f * k, 1.0f, 20.0f + float(i % 3) * 2.5f}
                                     : vector{2.0f + 1.3f * k, 0.2f, kind == 0 ? 3.0f : 13.0f};
        if (entity *e = make(pos)) bodies.push_back({e->handle, kind, 0.6f * float(i)});
    }
    frametime = 1.0f / 60.0f;
    using clock = std::chrono::steady_clock;
    double total = 0, worst = 0;
    long frames = 0;
    float t = 0;
    for (auto _ : state) {
        for (body &b : bodies)
            steer(b, t);
        const auto t0 = clock::now();
        gameplay_move_objects();
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        total += s;
        worst = std::max(worst, s);
        ++frames;
        t += frametime;
        timestamp_advance_clocks(16);
    }
    // What they did: swimming now, and characters whose meshes advanced.
    int swimming = 0, animated = 0;
    for (body &b : bodies) {
        entity *e = entity_from_handle(b.handle);
        if (!e) continue;
        swimming += entity_is_swimming(e) ? 1 : 0;
        animated += e->mesh && ymesh_get_type(e->mesh) == YMESH_CHARACTER ? 1 : 0;
    }
    for (body &b : bodies)
        if (object *o = obj_from_handle(b.handle)) obj_delete(o);
    state.counters["swimming"] = swimming;
    state.counters["animated"] = animated;
    state.counters["entities"] = double(bodies.size());
    state.counters["mean_ms"] = total * 1e3 / double(std::max(frames, 1L));
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_EntityFrame32)->Unit(benchmark::kMicrosecond)->Iterations(600);
