// The physics step: 200 boxes of eight corner spheres dropped into a hall of
// 16 x 8 x 16 units with a pillar in its middle (the sample level's hall,
// built here with the solid builder), stepped at 60 Hz for 10 s of game
// time. Reports the time of one step and how the boxes lie at the end, and
// checks that every box came to rest above the floor, at least 190 of them
// flat on a face (within 2 degrees).
#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/object.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/physics_scene.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/frametime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#ifdef CINDRATH_BENCH_BULLET
#include <btBulletDynamicsCommon.h>
#endif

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

} // namespace

static void BM_DropBoxesIntoTheHall(benchmark::State &state) {
    if (!hall) hall = make_hall();
    level.solid = hall;
    static const material_values materials{0.4f, 0.6f, 1.0f, 1.0f};
    material_values_stand_in(&materials);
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
            if (lowest_point(o) < -0.01f) fell++;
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

// 200 boxes that collide with each other: twenty piles of ten on a floor of
// 48 x 48 units, half of them stacked ten high and toppling, half dropped
// in a heap, stepped at 60 Hz for 15 s of game time. A box is fourteen
// spheres (its corners and the middles of its faces) and a body of the
// game's rules that pair with each other: bodies with the pair flag that
// the object layer takes for vehicles (without the entity module they move
// as rigid bodies). The pair pool (2048) holds every pair of about 64 such
// bodies, not of 200: each pile is made while the piles before it are out
// of sight, so that its boxes pair with each other only (45 pairs a pile),
// and the piles stand far enough apart never to meet. Reported: the time of
// one step (the thread's CPU time), the boxes at rest, any below the floor
// and any pair of boxes that sink into each other, and the time of a step
// while boxes still move; a label says when not all came to rest or some
// went into the floor or another box.
//
// The same piles run through Bullet, a general rigid-body library, when the
// build found it (libbullet-dev): unit box shapes of the same mass, inertia
// and starting motion in a room of the same size, friction and restitution
// that its rules combine into ours, its default broad phase, solver and
// sleeping. Its figures are the peer the step is measured against in the
// same run (`--benchmark_enable_random_interleaving=true
// --benchmark_repetitions=3` alternates the two). Bullet never enters the
// game.
namespace {

constexpr int PILES = 20, PER_PILE = 10, BOXES = PILES * PER_PILE;
constexpr int DROP_STEPS = 900;
constexpr float DROP_STEP = 1.0f / 60.0f;
constexpr float ROOM_SIZE = 48.0f, ROOM_HEIGHT = 12.0f;
// Deeper than this into another box is sunk; below this under the floor is
// through it.
constexpr float SUNK_DEPTH = 0.05f, BELOW_FLOOR = -0.01f;
// The materials of the scene: elasticity, friction, density, traction.
constexpr float DROP_ELASTICITY = 0.3f, DROP_FRICTION = 0.6f, DROP_DENSITY = 1.0f;

struct pile_box {
    vector at, spin;
};

// Where each box starts and how it spins, pile after pile.
std::vector<pile_box> pile_layout() {
    crt_srand(2);
    std::vector<pile_box> out;
    for (int p = 0; p < PILES; p++) {
        const vector base{4.0f + 10.0f * float(p % 5), 0.0f, 6.0f + 11.0f * float(p / 5)};
        for (int k = 0; k < PER_PILE; k++) {
            pile_box b{{0, 0, 0}, {0, 0, 0}};
            if (p % 2 == 0) {
                // A stack a little out of true.
                b.at = base + vector{0.1f * frand01() - 0.05f, 0.55f + 1.05f * float(k),
                                     0.1f * frand01() - 0.05f};
            } else {
                b.at = base + vector{2.0f * frand01() - 1.0f, 1.0f + 1.2f * float(k),
                                     2.0f * frand01() - 1.0f};
                b.spin = {frand01() * 4 - 2, frand01() * 4 - 2, frand01() * 4 - 2};
            }
            out.push_back(b);
        }
    }
    return out;
}

// The figures of the runs of the piles, either side: times over every run,
// how the boxes lie after the last one.
struct drop_figures {
    double total = 0.0, worst = 0.0, busy = 0.0;
    long busy_steps = 0;
    int steps = 0, resting = 0, fell = 0, sunk = 0;

    void step(double seconds, bool moving) {
        total += seconds;
        worst = std::max(worst, seconds);
        steps++;
        if (moving) {
            busy += seconds;
            busy_steps++;
        }
    }

    void report(benchmark::State &state) const {
        state.counters["step_ms"] = steps ? total / steps * 1e3 : 0.0;
        state.counters["worst_step_ms"] = worst * 1e3;
        state.counters["moving_step_ms"] = busy_steps ? busy / double(busy_steps) * 1e3 : 0.0;
        state.counters["moving_steps"] =
            double(busy_steps) / std::max(1.0, double(state.iterations()));
        state.counters["resting"] = resting;
        state.counters["below_floor"] = fell;
        state.counters["sunk_into_another"] = sunk;
        // Shown, not an error: the figures matter whichever way it went.
        if (resting != BOXES || fell != 0 || sunk != 0)
            state.SetLabel("NOT SETTLED: boxes in motion, below the floor or sunk into each other");
    }
};

// The thread's CPU time: on a shared machine a step's wall time also holds
// the waits while other work has the core.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

g_solid *floor_room = nullptr;

} // namespace

static void BM_DropCollidingBoxes(benchmark::State &state) {
    if (!floor_room) floor_room = sb_make_box_room({0, 0, 0}, {ROOM_SIZE, ROOM_HEIGHT, ROOM_SIZE});
    level.solid = floor_room;
    static const material_values materials{DROP_ELASTICITY, DROP_FRICTION, DROP_DENSITY, 1.0f};
    material_values_stand_in(&materials);
    for (g_room *r : floor_room->rooms)
        r->visible = 1;
    const float saved = frametime;
    frametime = DROP_STEP;
    const std::vector<pile_box> layout = pile_layout();
    drop_figures fig;
    int pairs = 0, refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        obj_close();
        obj_init();
        std::vector<object *> boxes;
        for (int p = 0; p < PILES; p++) {
            // The piles made so far are out of sight while this one pairs.
            for (object *o : boxes)
                o->flags |= OF_HIDDEN;
            std::vector<object *> pile;
            for (int k = 0; k < PER_PILE; k++) {
                const pile_box &b = layout[size_t(p * PER_PILE + k)];
                object *o = paired_box(b.at, b.spin);
                // Vehicles: the pair rules let them meet each other.
                obj_entity_head_of(o)->vehicle = true;
                obj_notify_changed(o);
                pile.push_back(o);
            }
            for (object *o : boxes)
                o->flags &= ~uint32_t(OF_HIDDEN);
            boxes.insert(boxes.end(), pile.begin(), pile.end());
        }
        state.ResumeTiming();
        for (int s = 0; s < DROP_STEPS; s++) {
            const double t0 = thread_seconds();
            obj_move_all();
            const double dt = thread_seconds() - t0;
            fig.step(dt, std::any_of(boxes.begin(), boxes.end(), [](const object *o) {
                         return o->physics_info.flags & PF_ACTIVE;
                     }));
        }
        state.PauseTiming();
        fig.resting = fig.fell = fig.sunk = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            object *o = boxes[i];
            if (!(o->physics_info.flags & PF_ACTIVE)) fig.resting++;
            if (lowest_point(o) < BELOW_FLOOR) fig.fell++;
            for (size_t j = i + 1; j < boxes.size(); j++)
                fig.sunk += sunk_into(o, boxes[j], SUNK_DEPTH);
        }
        pairs = obj_pair_count();
        refused = obj_pair_refused_full();
        state.ResumeTiming();
    }
    fig.report(state);
    state.counters["pairs"] = pairs;
    state.counters["pairs_refused"] = refused;
    obj_close();
    frametime = saved;
}
BENCHMARK(BM_DropCollidingBoxes)->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef CINDRATH_BENCH_BULLET

namespace {

// A box of the piles as our step builds it, in figures Bullet takes: the
// mass and the (diagonal) inertia of its fourteen spheres as point masses,
// and the half size of the cube they fill.
struct box_body {
    float half, mass, inertia;
};

box_body drop_box_body() {
    const float h = PAIRED_BOX_HALF, r = PAIRED_BOX_SPHERE;
    const float each = DROP_DENSITY * 4.1887903f * r * r * r;
    // About one axis: the eight corners lie h from it on both other axes,
    // four of the six face middles on one of them.
    return {h + r, 14.0f * each, each * (8.0f * 2.0f * h * h + 4.0f * h * h)};
}

// How deep two cubes of the given half size (the basis's columns are their
// axes) sink into each other: the least overlap over the separating axes, 0 when apart.
float box_overlap(const btTransform &a, const btTransform &b, float half) {
    const btMatrix3x3 &ra = a.getBasis(), &rb = b.getBasis();
    const btVector3 d = b.getOrigin() - a.getOrigin();
    btVector3 axes[15];
    int n = 0;
    for (int i = 0; i < 3; i++) {
        axes[n++] = ra.getColumn(i);
        axes[n++] = rb.getColumn(i);
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            btVector3 c = ra.getColumn(i).cross(rb.getColumn(j));
            if (c.length2() > 1e-8f) axes[n++] = c.normalized();
        }
    float least = 1e30f;
    for (int k = 0; k < n; k++) {
        const btVector3 &l = axes[k];
        float reach = 0.0f;
        for (int i = 0; i < 3; i++)
            reach += half * (std::fabs(ra.getColumn(i).dot(l)) + std::fabs(rb.getColumn(i).dot(l)));
        least = std::min(least, reach - std::fabs(d.dot(l)));
    }
    return std::max(least, 0.0f);
}

float box_lowest(const btTransform &t, float half) {
    const btMatrix3x3 &m = t.getBasis();
    return t.getOrigin().y() -
           half * (std::fabs(m[1][0]) + std::fabs(m[1][1]) + std::fabs(m[1][2]));
}

} // namespace

static void BM_DropCollidingBoxesBullet(benchmark::State &state) {
    const std::vector<pile_box> layout = pile_layout();
    const box_body body = drop_box_body();
    // Bullet multiplies the two sides' friction and restitution; ours takes
    // the mean of the frictions and the product of the elasticities.
    const float friction = std::sqrt(DROP_FRICTION), restitution = DROP_ELASTICITY;
    drop_figures fig;
    for (auto _ : state) {
        state.PauseTiming();
        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher(&config);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
        world.setGravity(btVector3(0, -physics_get_gravity(), 0));
        // The room: floor, ceiling and four walls, facing in.
        const btVector3 normals[6] = {{0, 1, 0},  {0, -1, 0}, {1, 0, 0},
                                      {-1, 0, 0}, {0, 0, 1},  {0, 0, -1}};
        const float offsets[6] = {0, -ROOM_HEIGHT, 0, -ROOM_SIZE, 0, -ROOM_SIZE};
        std::vector<std::unique_ptr<btStaticPlaneShape>> walls;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        for (int i = 0; i < 6; i++) {
            walls.push_back(std::make_unique<btStaticPlaneShape>(normals[i], offsets[i]));
            btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, walls.back().get());
            ci.m_friction = friction;
            ci.m_restitution = restitution;
            bodies.push_back(std::make_unique<btRigidBody>(ci));
            world.addRigidBody(bodies.back().get());
        }
        btBoxShape box(btVector3(body.half, body.half, body.half));
        std::vector<btRigidBody *> boxes;
        for (const pile_box &b : layout) {
            btRigidBody::btRigidBodyConstructionInfo ci(
                body.mass, nullptr, &box, btVector3(body.inertia, body.inertia, body.inertia));
            ci.m_startWorldTransform.setIdentity();
            ci.m_startWorldTransform.setOrigin(btVector3(b.at.x, b.at.y, b.at.z));
            ci.m_friction = friction;
            ci.m_restitution = restitution;
            // Our drag turns a spin down with its square; Bullet's damping
            // is linear in it: the same coefficient.
            ci.m_angularDamping = 0.05f;
            bodies.push_back(std::make_unique<btRigidBody>(ci));
            btRigidBody *rb = bodies.back().get();
            // Ours starts turning at the spin times mass over inertia, no
            // faster than its cap.
            btVector3 w = btVector3(b.spin.x, b.spin.y, b.spin.z) * (body.mass / body.inertia);
            if (w.length() > PHYSICS_MAX_ROT_VELOCITY) w *= PHYSICS_MAX_ROT_VELOCITY / w.length();
            rb->setAngularVelocity(w);
            world.addRigidBody(rb);
            boxes.push_back(rb);
        }
        state.ResumeTiming();
        for (int s = 0; s < DROP_STEPS; s++) {
            const double t0 = thread_seconds();
            world.stepSimulation(DROP_STEP, 1, DROP_STEP);
            const double dt = thread_seconds() - t0;
            fig.step(dt, std::any_of(boxes.begin(), boxes.end(),
                                     [](const btRigidBody *rb) { return rb->isActive(); }));
        }
        state.PauseTiming();
        fig.resting = fig.fell = fig.sunk = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            const btTransform &t = boxes[i]->getWorldTransform();
            if (!boxes[i]->isActive()) fig.resting++;
            if (box_lowest(t, body.half) < BELOW_FLOOR) fig.fell++;
            for (size_t j = i + 1; j < boxes.size(); j++) {
                const btTransform &u = boxes[j]->getWorldTransform();
                if ((u.getOrigin() - t.getOrigin()).length() < 4.0f * body.half &&
                    box_overlap(t, u, body.half) > SUNK_DEPTH)
                    fig.sunk++;
            }
        }
        for (std::unique_ptr<btRigidBody> &rb : bodies)
            world.removeRigidBody(rb.get());
        state.ResumeTiming();
    }
    fig.report(state);
}
BENCHMARK(BM_DropCollidingBoxesBullet)->Iterations(3)->Unit(benchmark::kMillisecond);

#endif
