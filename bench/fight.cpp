// Guards fighting in the sample level: 16, 64 or 256 of the sample class
// "guard", half of them along the hall's west side and half along its east
// side, each in attack mode against one guard of the other side, for ten
// seconds of game time at 60 frames a second after a second of settling.
// Damage is counted, not dealt, so that every guard fights to the end.
// Timed: the object frame (the guards' frames, their AI with its sight
// lines, their shots and the physics passes) and the weapons' pass of each
// frame, as the world step runs them. Reported: microseconds a frame per
// guard (the goal: as many at 256 guards as at 16, within a fifth), the
// shots made a second, the hits, and the shots the full projectile pool
// refused.
// Run from the build folder (it reads the runnable root "game/", or the one
// CINDRATH_GAME_ROOT names), on one core: taskset -c 0.
#include "entity_root.h"
#include "g_solid/g_light.h"
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/zq/zq_seams.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "tests/support/gameplay_probes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <cstdlib>
#include <vector>

namespace {

constexpr float DT = 1.0f / 60.0f;
constexpr int SETTLE_FRAMES = 60, FRAMES = 600;

long hits = 0;

bool start() {
    static bool ok = [] {
        if (!bench_start_entities()) return false;
        // Every module's hooks, as the game fills them: the AI fights.
        zq_install_seams();
        if (!bench_enter_sample_level()) return false;
        obj_type_table[OBJ_ENTITY].damage = [](object *, float, obj_handle, int,
                                               const collide_info *, int) {
            ++hits;
            return 0.0f;
        };
        return entity_find_class("guard") >= 0;
    }();
    return ok;
}

// Guard i of n: the west side faces east, the east side west, in rows a
// metre apart clear of the pillar.
vector post(int i, int n) {
    const int side = i % 2, k = i / 2, per_side = n / 2;
    const int columns = per_side <= 8 ? 1 : per_side <= 32 ? 4 : 8;
    const float x =
        side == 0 ? 5.0f - 0.7f * float(k % columns) : 11.0f + 0.7f * float(k % columns);
    const float z = 1.0f + 14.0f * float(k / columns) / float(std::max(1, per_side / columns));
    return {x, 0.1f, z};
}

// The fight with n guards; with shots slowed to shot_speed (0: as fast as
// their class fires them), so that they stay in flight and the projectile
// and pair pools fill.
void fight(benchmark::State &state, float shot_speed) {
    if (!start()) {
        state.SkipWithError("the runnable root's tables or the sample level are not there");
        return;
    }
    const int n = (int)state.range(0);
    const float saved = frametime;
    frametime = DT;
    const int guard = entity_find_class("guard");
    weapon_info *rifle = entity_weapon_class_get(weapon_lookup("Assault Rifle"));
    const float rifle_speed = rifle ? rifle->velocity_cur : 0.0f;
    if (rifle && shot_speed > 0.0f) rifle->velocity_cur = shot_speed;
    double total = 0.0;
    long frames = 0, shots = 0, refused = 0, pairs = 0, pairs_refused = 0;
    hits = 0;
    for (auto _ : state) {
        obj_close();
        obj_init();
        crt_srand(3);
        std::vector<entity *> guards;
        for (int i = 0; i < n; ++i) {
            matrix m;
            matrix_from_angles(m, 0.0f, i % 2 == 0 ? 1.5707964f : -1.5707964f, 0.0f);
            entity *e = entity_create(guard, "guard", -1, post(i, n), m, 0, -1);
            // Two sides, of teams hostile to each other.
            if (e) entity_set_team(e, i % 2 == 0 ? 0 : 2);
            guards.push_back(e);
        }
        for (int i = 0; i < n; ++i) {
            entity *e = guards[i], *foe = guards[i ^ 1];
            if (!e || !foe) continue;
            ai_set_target(e->ai, foe->handle);
            ai_start_attack(e->ai);
        }
        const long refused_before = obj_pool_refused(OBJ_WEAPON);
        const long pairs_refused_before = obj_pair_refused_full();
        std::set<obj_handle> seen;
        for (int f = 0; f < SETTLE_FRAMES + FRAMES; ++f) {
            const auto t0 = std::chrono::steady_clock::now();
            gameplay_move_objects();
            weapons_do_frame();
            const double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o))
                if (seen.insert(o->handle).second && f >= SETTLE_FRAMES) ++shots;
            if (f >= SETTLE_FRAMES) {
                total += dt;
                pairs += obj_pair_count();
                ++frames;
            }
            timestamp_advance_clocks(16);
            level.level_time += DT;
        }
        refused += obj_pool_refused(OBJ_WEAPON) - refused_before;
        pairs_refused += obj_pair_refused_full() - pairs_refused_before;
        obj_close();
    }
    if (rifle) rifle->velocity_cur = rifle_speed;
    const double seconds = double(frames) * DT;
    state.counters["us_per_guard"] = total / double(frames) * 1e6 / double(n);
    state.counters["frame_ms"] = total / double(frames) * 1e3;
    state.counters["shots_per_s"] = double(shots) / seconds;
    state.counters["hits_per_s"] = double(hits) / seconds;
    state.counters["shots_refused_per_s"] = double(refused) / seconds;
    state.counters["pairs"] = double(pairs) / double(frames);
    state.counters["pairs_refused_per_s"] = double(pairs_refused) / seconds;
    frametime = saved;
}

} // namespace

static void BM_Fight(benchmark::State &state) {
    fight(state, 0.0f);
}
BENCHMARK(BM_Fight)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

// Shots at 20 units a second: a crowd keeps the projectile pool full.
static void BM_FightSlowShots(benchmark::State &state) {
    fight(state, 20.0f);
}
BENCHMARK(BM_FightSlowShots)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
