// Fifty shots in flight at once in the sample level, 60 frames a second for
// ten seconds: bullets slowed to 20 units a second, fired between frames
// from about the hall at random, hit its walls, the corridor's window pane
// and 32 guards standing about the hall and the corridor; each one that
// ends is fired again before the next frame. Timed: the object frame and
// the weapons' pass of each frame. Reported: the mean and the worst frame,
// the shots in flight, the hits on guards and those on the pane once its
// life was spent (counted, not broken, so that it stays); the goal is no
// more than 0.5 ms a frame.
// Run from the build folder (it reads the runnable root "game/", or the one
// CINDRATH_GAME_ROOT names), on one core: taskset -c 0.
#include "entity_root.h"
#include "g_solid/g_light.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tests/support/stand_ins.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/gameplay_probes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int SHOTS = 50;
constexpr int GUARDS = 32;
constexpr int FRAMES = 600;
constexpr float SHOT_SPEED = 20.0f;

int rifle = -1;
long entity_hits = 0, pane_hits = 0;

bool start() {
    static bool ok = [] {
        if (!bench_start_entities()) return false;
        weapon_install();
        if (!bench_enter_sample_level()) return false;
        // Counted, not applied: the guards stand for the whole run.
        obj_type_table[OBJ_ENTITY].damage = [](object *, float, obj_handle, int,
                                               const collide_info *, int) {
            ++entity_hits;
            return 0.0f;
        };
        STAND_IN_SET(glass_weapon_hit,
                     [](g_face *, const vector &, const vector &) { ++pane_hits; });
        rifle = weapon_lookup("Assault Rifle");
        if (weapon_info *w = entity_weapon_class_get(rifle)) w->velocity_cur = SHOT_SPEED;
        return rifle >= 0 && entity_find_class("guard") >= 0;
    }();
    return ok;
}

float frand01() {
    return float(crt_rand()) / 32767.0f;
}

// From a spot of the hall, in any level direction.
void fire_one() {
    const vector from{1.0f + frand01() * 14.0f, 0.5f + frand01() * 2.0f, 1.0f + frand01() * 5.0f};
    vector dir{frand01() * 2.0f - 1.0f, frand01() * 0.2f - 0.1f, frand01() * 2.0f - 0.2f};
    vector_normalize_safe(dir);
    matrix m;
    matrix_from_fvec(m, dir);
    weapon_create(rifle, -1, from, m, false, 0);
}

int in_flight() {
    int n = 0;
    for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o))
        if (!(o->flags & OF_DEAD)) ++n;
    return n;
}

} // namespace

static void BM_FiftyShotsInTheSampleLevel(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("the runnable root's tables or the sample level are not there");
        return;
    }
    const float saved = frametime;
    frametime = 1.0f / 60.0f;
    const int guard = entity_find_class("guard");
    double total = 0.0, worst = 0.0;
    long counted = 0, flying = 0;
    for (auto _ : state) {
        state.PauseTiming();
        obj_close();
        obj_init();
        crt_srand(5);
        for (int i = 0; i < GUARDS; ++i) {
            // Rows across the hall's far half and the corridor, clear of the pillar.
            const vector at =
                i < 24 ? vector{1.5f + float(i % 8) * 1.8f, 0.5f, 10.5f + float(i / 8) * 1.8f}
                       : vector{17.0f + float(i - 24) * 1.4f, 0.5f, 8.0f};
            entity_create(guard, "guard", -1, at, identity_matrix, 0, -1);
        }
        state.ResumeTiming();
        for (int f = 0; f < FRAMES; ++f) {
            state.PauseTiming();
            for (int n = in_flight(); n < SHOTS; ++n)
                fire_one();
            flying += in_flight();
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            obj_move_all();
            weapons_do_frame();
            const double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += dt;
            worst = std::max(worst, dt);
            ++counted;
        }
    }
    state.counters["shots_in_flight"] = double(flying) / double(counted);
    state.counters["entity_hits"] = double(entity_hits);
    state.counters["spent_pane_hits"] = double(pane_hits);
    state.counters["frame_mean_ms"] = total / double(counted) * 1e3;
    state.counters["frame_worst_ms"] = worst * 1e3;
    obj_close();
    frametime = saved;
}
BENCHMARK(BM_FiftyShotsInTheSampleLevel)->Unit(benchmark::kMillisecond)->Iterations(3);
