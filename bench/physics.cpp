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

} // namespace

static void BM_DropBoxesIntoTheHall(benchmark::State &state) {
    if (!hall) hall = make_hall();
    level.solid = hall;
    static const material_values materials{0.4f, 0.6f, 1.0f, 1.0f};
    material_values_use_for_tests(&materials);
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
// one step, the boxes at rest, any below the floor and any pair of boxes
// whose spheres sink into each other, and the time of a step while boxes
// still move; a label says when not all came to rest or some went into the
// floor or another box.
namespace {

constexpr int PILES = 20, PER_PILE = 10;

g_solid *floor_room = nullptr;

} // namespace

static void BM_DropCollidingBoxes(benchmark::State &state) {
    if (!floor_room) floor_room = sb_make_box_room({0, 0, 0}, {48, 12, 48});
    level.solid = floor_room;
    static const material_values materials{0.3f, 0.6f, 1.0f, 1.0f};
    material_values_use_for_tests(&materials);
    for (g_room *r : floor_room->rooms)
        r->visible = 1;
    const float saved = frametime;
    frametime = 1.0f / 60.0f;
    const int steps = 900;
    double total_seconds = 0.0, worst = 0.0, busy_seconds = 0.0;
    long busy_steps = 0;
    int resting = 0, fell = 0, sunk = 0, pairs = 0, refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        obj_close();
        obj_init();
        crt_srand(2);
        std::vector<object *> boxes;
        for (int p = 0; p < PILES; p++) {
            // The piles made so far are out of sight while this one pairs.
            for (object *o : boxes)
                o->flags |= OF_HIDDEN;
            const vector base{4.0f + 10.0f * float(p % 5), 0.0f, 6.0f + 11.0f * float(p / 5)};
            std::vector<object *> pile;
            for (int k = 0; k < PER_PILE; k++) {
                vector at, spin{0, 0, 0};
                if (p % 2 == 0) {
                    // A stack a little out of true.
                    at = base + vector{0.1f * frand01() - 0.05f, 0.55f + 1.05f * float(k),
                                       0.1f * frand01() - 0.05f};
                } else {
                    at = base + vector{2.0f * frand01() - 1.0f, 1.0f + 1.2f * float(k),
                                       2.0f * frand01() - 1.0f};
                    spin = {frand01() * 4 - 2, frand01() * 4 - 2, frand01() * 4 - 2};
                }
                object *o = paired_box(at, spin);
                // Vehicles: the pair rules let them meet each other.
                entity_head_of(o)->vehicle = true;
                obj_notify_changed(o);
                pile.push_back(o);
            }
            for (object *o : boxes)
                o->flags &= ~uint32_t(OF_HIDDEN);
            boxes.insert(boxes.end(), pile.begin(), pile.end());
        }
        state.ResumeTiming();
        for (int s = 0; s < steps; s++) {
            const auto t0 = std::chrono::steady_clock::now();
            obj_move_all();
            const double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total_seconds += dt;
            worst = std::max(worst, dt);
            if (std::any_of(boxes.begin(), boxes.end(),
                            [](const object *o) { return o->physics_info.flags & PF_ACTIVE; })) {
                busy_seconds += dt;
                busy_steps++;
            }
        }
        state.PauseTiming();
        resting = fell = sunk = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            object *o = boxes[i];
            if (!(o->physics_info.flags & PF_ACTIVE)) resting++;
            if (lowest_point(o) < -0.01f) fell++;
            for (size_t j = i + 1; j < boxes.size(); j++)
                sunk += sunk_into(o, boxes[j], 0.05f);
        }
        pairs = obj_pair_count();
        refused = obj_pair_refused_full();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["step_ms"] = total_seconds / (runs * steps) * 1e3;
    state.counters["worst_step_ms"] = worst * 1e3;
    state.counters["moving_step_ms"] = busy_steps ? busy_seconds / double(busy_steps) * 1e3 : 0.0;
    state.counters["moving_steps"] = double(busy_steps) / runs;
    state.counters["resting"] = resting;
    state.counters["below_floor"] = fell;
    state.counters["sunk_into_another"] = sunk;
    state.counters["pairs"] = pairs;
    state.counters["pairs_refused"] = refused;
    // Shown, not an error: the figures matter whichever way it went.
    if (resting != PILES * PER_PILE || fell != 0 || sunk != 0)
        state.SetLabel("NOT SETTLED: boxes in motion, below the floor or sunk into each other");
    obj_close();
    frametime = saved;
}
BENCHMARK(BM_DropCollidingBoxes)->Unit(benchmark::kMillisecond);
