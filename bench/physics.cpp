// The physics step: 200 boxes of eight corner spheres dropped into a hall of
// 16 x 8 x 16 units with a pillar in its middle (the sample level's hall,
// built here with the solid builder), stepped at 60 Hz for 10 s of game
// time. Reports the time of one step and how the boxes lie at the end, and
// checks that every box came to rest above the floor, at least 190 of them
// flat on a face (within 2 degrees).
#include "g_solid/solid.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "tests/support/physics_scene.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

g_solid *hall = nullptr;

g_solid *make_hall() {
    solid_builder b;
    sb_begin(b, 4);
    sb_box room{{0, 0, 0}, {16, 8, 16}, 0};
    sb_add_rooms(b, &room, 1);
    sb_add_block(b, b.solid->rooms[0], {7, 0, 7}, {9, 6, 9});
    return sb_finish(b);
}

float frand01() {
    return float(crt_rand()) / 32767.0f;
}

object *drop_box(const vector &pos) {
    obj_create_info info;
    info.pos = pos;
    info.radius = 0.6f;
    info.physics_flags = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE | PF_DRAG;
    info.drag = 0.05f;
    info.rot_velocity = {frand01() * 4 - 2, frand01() * 4 - 2, frand01() * 4 - 2};
    info.velocity = {frand01() * 2 - 1, 0, frand01() * 2 - 1};
    const float h = 0.3f, r = 0.15f;
    for (int i = 0; i < 8; i++) {
        physics_sphere s;
        s.centre = {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h};
        s.radius = r;
        varray_push(info.spheres, s);
    }
    return obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
}

// Height of the lowest point of the box above the floor.
float clearance(const object *o) {
    float lowest = 1e9f;
    for (const physics_sphere &s : o->physics_info.spheres) {
        vector c;
        vector_unrotate(c, s.centre, o->orient);
        lowest = std::min(lowest, o->pos.y + c.y - s.radius);
    }
    return lowest;
}

} // namespace

static void BM_DropBoxesIntoTheHall(benchmark::State &state) {
    if (!hall) hall = make_hall();
    obj_physics_install();
    obj_services.level_solid = [] { return hall; };
    obj_services.material_elasticity = [](int) { return 0.4f; };
    obj_services.material_friction = [](int) { return 0.6f; };
    obj_services.material_density = [](int) { return 1.0f; };
    for (g_room *r : hall->rooms)
        r->visible = 1;
    float saved = frametime;
    frametime = 1.0f / 60.0f;
    const int steps = 600;
    double total_seconds = 0.0, worst = 0.0, busy_seconds = 0.0;
    long busy_steps = 0;
    int resting = 0, fell = 0, flat = 0, tilted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        obj_close();
        obj_init();
        crt_srand(1);
        std::vector<object *> boxes;
        for (int i = 0; i < 200; i++) {
            // Ten by ten in two layers, over the whole floor and the pillar.
            float x = 1.5f + float(i % 10) * 1.4f, z = 1.5f + float((i / 10) % 10) * 1.4f;
            float y = 3.5f + float(i / 100) * 2.0f + frand01();
            // Over the pillar they start above its top.
            if (x > 6.0f && x < 10.0f && z > 6.0f && z < 10.0f)
                y = 6.6f + float(i / 100) * 0.5f + frand01() * 0.3f;
            boxes.push_back(drop_box({x, y, z}));
        }
        state.ResumeTiming();
        for (int s = 0; s < steps; s++) {
            auto t0 = std::chrono::steady_clock::now();
            obj_move_all();
            double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total_seconds += dt;
            worst = std::max(worst, dt);
            // The steps in which boxes still moved.
            if (std::any_of(boxes.begin(), boxes.end(),
                            [](const object *o) { return o->physics_info.flags & PF_ACTIVE; })) {
                busy_seconds += dt;
                busy_steps++;
            }
        }
        state.PauseTiming();
        resting = fell = flat = tilted = 0;
        for (object *o : boxes) {
            bool rests = !(o->physics_info.flags & PF_ACTIVE);
            if (rests) resting++;
            if (clearance(o) < -0.01f) fell++;
            if (rests && tilt_degrees(o->orient) <= 2.0f) flat++;
            if (tilt_degrees(o->orient) > 30.0f) tilted++;
        }
        state.ResumeTiming();
    }
    double runs = double(state.iterations());
    state.counters["step_ms"] = total_seconds / (runs * steps) * 1e3;
    state.counters["worst_step_ms"] = worst * 1e3;
    state.counters["moving_step_ms"] = busy_steps ? busy_seconds / double(busy_steps) * 1e3 : 0.0;
    state.counters["moving_steps"] = double(busy_steps) / runs;
    state.counters["resting"] = resting;
    state.counters["below_floor"] = fell;
    state.counters["flat_at_rest"] = flat;
    state.counters["tilted_over_30"] = tilted;
    if (resting != 200 || fell != 0)
        state.SkipWithError("a box did not come to rest above the floor");
    else if (flat < 190)
        state.SkipWithError("boxes came to rest on an edge or a corner");
    obj_close();
    frametime = saved;
}
BENCHMARK(BM_DropBoxesIntoTheHall)->Unit(benchmark::kMillisecond);
