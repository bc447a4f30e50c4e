// The object frame over the sample level's hall with 32 lifts, each with its
// platform and a crate riding it, and 50 debris pieces thrown about (any
// that comes to rest is thrown again between frames). Reports the mean and
// the worst time of one frame at 60 Hz: the movers' and the debris' work.
#include "g_solid/solid.h"
#include "g_solid/solid_file.h"
#include "gamesrc/event/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile_stream.h"

#include "sample_level_root.h"
#include "tests/support/effects_probes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int LIFTS = 32;
constexpr int DEBRIS = 50;

g_solid *geometry = nullptr;

// Each call builds a new solid, a 1 x 0.2 x 1 block centred on the origin, so a lift's position is
// the middle of its platform and the top lies 0.1 above it.
g_solid *platform() {
    solid_builder b;
    sb_begin(b);
    sb_add_block(b, nullptr, {-0.5f, -0.1f, -0.5f}, {0.5f, 0.1f, 0.5f});
    return sb_finish(b);
}

float frand01() {
    return float(crt_rand()) / 32767.0f;
}

// Sideways speed falls in -4 to 4 on x and z and the upward speed in 0 to 6, so a throw never
// starts downward. Setting PF_ACTIVE matters as much as the velocity: the frame loop takes a piece
// without it to be at rest.
void throw_piece(object *o) {
    physics_info &p = o->physics_info;
    p.velocity = {frand01() * 8 - 4, frand01() * 6, frand01() * 8 - 4};
    p.elasticity = 0.6f;
    p.flags |= PF_ACTIVE;
}

void build_scene(std::vector<object *> &pieces) {
    obj_close();
    obj_init();
    geometry = bench_sample_geometry();
    level.solid = geometry;
    event_install();
    mover_install();
    debris_install();
    mover_init();
    debris_init();
    // Lifts on a grid over the hall's floor, each carrying a crate.
    for (int i = 0; i < LIFTS; i++) {
        // Eight lifts to a row, four rows: lift 31 stands at x = 1.5 + 7 * 1.8 = 14.1 and z = 1.5
        // + 3 * 1.8 = 6.9.
        vector base{1.5f + float(i % 8) * 1.8f, 0.2f, 1.5f + float(i / 8) * 1.8f};
        // Ids step by ten so that one lift's three never meet the next one's: lift 1 has keyframe
        // 1010, platform 1011 and crate 1012. The mover names its platform and crate by these ids
        // alone.
        int32_t uid = 1000 + 10 * i;
        mover_brush_create(uid + 1, platform(), base, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        obj_create_info info;
        // The crate's sphere of 0.3 starts with its lowest point at 0.2 above the base, 0.1 clear
        // of the platform's top.
        info.pos = base + vector{0, 0.5f, 0};
        info.radius = 0.3f;
        object *crate = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
        crate->uid = uid + 2;
        mover_create_info m;
        mover_keyframe a, b;
        a.uid = uid;
        a.pos = base;
        // Rises of 2, 3 or 4 units pair with travel times of 1.5 to 2.25, a mix that repeats only
        // every 12 lifts.
        b.pos = base + vector{0, 2.0f + float(i % 3), 0};
        a.forward_time = b.back_time = 1.5f + float(i % 4) * 0.25f;
        a.accel_time = a.decel_time = 0.3f;
        varray_push(m.keyframes, a);
        varray_push(m.keyframes, b);
        varray_push(m.brush_uids, uid + 1);
        varray_push(m.carried_uids, uid + 2);
        m.path_mode = 3;
        m.waits_trigger = 0;
        mover *mv = mover_create(m);
        mover_activate(mv->handle, -1, -1);
    }
    mover_post_load();
    pieces.clear();
    for (int i = 0; i < DEBRIS; i++) {
        debris_create_info d;
        d.pos = {2.0f + frand01() * 12.0f, 4.0f, 2.0f + frand01() * 12.0f};
        physics_sphere s;
        s.radius = 0.2f;
        varray_push(d.spheres, s);
        debris *p = debris_create(-1, nullptr, 1.0f, d, 0, 0.2f);
        // A piece that could not be made is left out, so the list may hold fewer than DEBRIS.
        if (!p) continue;
        throw_piece(p);
        pieces.push_back(p);
    }
}

void BM_MoversAndDebris(benchmark::State &state) {
    std::vector<object *> pieces;
    build_scene(pieces);
    frametime = 1.0f / 60.0f;
    double worst = 0.0, total = 0.0;
    int frames = 0;
    for (auto _ : state) {
        // Rethrowing keeps the debris load up through the run, and stays outside both the
        // benchmark's timing and the frame's own clock.
        state.PauseTiming();
        timestamp_advance_clocks(16);
        for (object *o : pieces)
            if (!(o->physics_info.flags & PF_ACTIVE)) throw_piece(o);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        obj_move_all();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        worst = std::max(worst, ms);
        total += ms;
        frames++;
    }
    state.counters["mean_ms"] = frames ? total / frames : 0.0;
    state.counters["worst_ms"] = worst;
    state.counters["movers"] = mover_count();
    state.counters["debris"] = debris_count();
    // Objects go before the solid they move in. Both pointers name that one solid, so it is
    // deleted once and both are cleared.
    obj_close();
    g_solid_delete(geometry, 1);
    geometry = level.solid = nullptr;
}
BENCHMARK(BM_MoversAndDebris)->Iterations(600)->Unit(benchmark::kMillisecond);

} // namespace
