// The whole object frame at 60 Hz over 1 000 objects in a hall of 32 x 12 x
// 32 units whose floor rises as a ramp along one side: 200 balls thrown
// about (any that comes to rest is thrown again between frames), 50
// walking entities crossing the ramp and 750 crates at rest. Reports the
// mean and the worst time of one frame, the worst also in processor time.
#include "g_solid/face.h"
#include "g_solid/solid.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_entity.h"
#include "gamesrc/object/phys_hooks.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/physics_scene.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace {

g_solid *hall = nullptr;
entity_info walker_class;

// The ramp climbs from y 0 at z 4 to y 3 at z 14, across the whole hall.
constexpr float RAMP_Z0 = 4.0f, RAMP_Z1 = 14.0f, RAMP_TOP = 3.0f;

float ramp_height(float z) {
    return std::clamp((z - RAMP_Z0) / (RAMP_Z1 - RAMP_Z0), 0.0f, 1.0f) * RAMP_TOP;
}

g_solid *make_hall() {
    solid_builder b;
    sb_begin(b, 4);
    sb_box room{{0, 0, 0}, {32, 12, 32}, 0};
    sb_add_rooms(b, &room, 1);
    g_room *r = b.solid->rooms[0];
    vector ramp[4] = {
        {0, 0.01f, RAMP_Z0}, {32, 0.01f, RAMP_Z0}, {32, RAMP_TOP, RAMP_Z1}, {0, RAMP_TOP, RAMP_Z1}};
    if (g_face *f = sb_add_face(b, r, ramp, 4))
        if (f->pl.normal.y < 0.0f) g_face_flip(f);
    sb_add_block(b, r, {0, 0, RAMP_Z1}, {32, RAMP_TOP, 32});
    return sb_finish(b);
}

float frand01() {
    return float(crt_rand()) / 32767.0f;
}

object *make_body(int type, const vector &pos, float radius, uint32_t flags,
                  const vector &velocity) {
    obj_create_info info;
    info.pos = pos;
    info.radius = radius;
    info.velocity = velocity;
    info.physics_flags = flags;
    physics_sphere s;
    s.radius = radius;
    varray_push(info.spheres, s);
    return obj_create(type, 0, -1, info, 0, nullptr);
}

void throw_ball(object *o) {
    physics_info &p = o->physics_info;
    p.velocity = {frand01() * 16 - 8, frand01() * 8, frand01() * 16 - 8};
    p.elasticity = 0.7f;
    p.flags |= PF_ACTIVE;
}

object *make_walker(float x, float z) {
    obj_create_info info;
    info.pos = {x, ramp_height(z) + 0.45f, z};
    info.radius = 1.2f;
    info.physics_flags = PF_ACTIVE | PF_WORLD_COLLIDE;
    physics_sphere s;
    s.radius = 0.4f;
    varray_push(info.spheres, s);
    s.centre = {0, 0.8f, 0};
    varray_push(info.spheres, s);
    object *e = obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
    entity_motion &m = obj_entity_head_of(e)->motion;
    m.cls = &walker_class;
    m.mode = &walk_run_mode;
    m.max_speed = walker_class.max_vel;
    m.control_move = {0, 0, 1};
    return e;
}

// Walkers that reached the far wall or fell off the world start again.
void turn_back(object *e) {
    entity_motion &m = obj_entity_head_of(e)->motion;
    float z = e->physics_info.cur_pos.z;
    if (z > 30.0f) m.control_move = {0, 0, -1};
    if (z < 2.0f) m.control_move = {0, 0, 1};
}

} // namespace

static void BM_ObjectFrameOfAThousandObjects(benchmark::State &state) {
    if (!hall) hall = make_hall();
    walker_class.max_vel = 4.0f;
    walker_class.acceleration = 8.0f;
    walker_class.max_rot_vel = 2.0f;
    walker_class.rot_acceleration = 4.0f;
    level.solid = hall;
    static const material_values materials{0.7f, 0.3f, 1.0f, 1.0f};
    material_values_stand_in(&materials);
    obj_phys.entity_set_fall_mode = [](object *o) {
        obj_entity_head_of(o)->motion.mode = &walk_fall_mode;
    };
    obj_phys.entity_land = [](object *o) { obj_entity_head_of(o)->motion.mode = &walk_run_mode; };
    for (g_room *r : hall->rooms)
        r->visible = 1;
    float saved = frametime;
    frametime = 1.0f / 60.0f;
    const int frames = 600;
    // The worst frame in processor time too: on a shared machine the wall
    // clock's worst is also the longest the frame was kept off the core.
    double total = 0.0, worst = 0.0, worst_cpu = 0.0;
    long counted = 0;
    int moving = 0;
    for (auto _ : state) {
        state.PauseTiming();
        obj_close();
        obj_init();
        crt_srand(3);
        std::vector<object *> balls, walkers;
        for (int i = 0; i < 200; i++) {
            object *b =
                make_body(OBJ_CLUTTER, {2 + frand01() * 28, 6 + frand01() * 4, 16 + frand01() * 14},
                          0.3f, PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE, {0, 0, 0});
            throw_ball(b);
            balls.push_back(b);
        }
        for (int i = 0; i < 50; i++)
            walkers.push_back(make_walker(1.0f + float(i % 25) * 1.2f, i < 25 ? 2.0f : 28.0f));
        for (int i = 0; i < 750; i++) {
            float x = 1.0f + float(i % 30), z = 16.5f + float(i / 30 % 15);
            make_body(OBJ_CLUTTER, {x, RAMP_TOP + 0.35f, z}, 0.3f, PF_GRAVITY | PF_WORLD_COLLIDE,
                      {0, 0, 0});
        }
        state.ResumeTiming();
        for (int f = 0; f < frames; f++) {
            auto t0 = std::chrono::steady_clock::now();
            std::clock_t c0 = std::clock();
            obj_move_all();
            double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
            total += dt;
            worst = std::max(worst, dt);
            worst_cpu = std::max(worst_cpu, cpu);
            counted++;
            state.PauseTiming();
            moving = 0;
            for (object *b : balls) {
                if (!(b->physics_info.flags & PF_ACTIVE)) throw_ball(b);
                moving++;
            }
            for (object *e : walkers)
                turn_back(e);
            state.ResumeTiming();
        }
    }
    state.counters["objects"] = obj_live_count();
    state.counters["moving_balls"] = moving;
    state.counters["frame_mean_ms"] = total / double(counted) * 1e3;
    state.counters["frame_worst_ms"] = worst * 1e3;
    state.counters["frame_worst_cpu_ms"] = worst_cpu * 1e3;
    obj_close();
    frametime = saved;
}
BENCHMARK(BM_ObjectFrameOfAThousandObjects)->Unit(benchmark::kMillisecond)->Iterations(3);
