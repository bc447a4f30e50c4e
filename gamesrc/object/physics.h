#pragma once

// The physics state that every object carries, and its set-up from the
// creation parameters. The rigid-body step, the contacts and the pairs that
// work on this state come with the physics module.

#include "ysdk/containers/varray.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct g_face;
struct obj_create_info;

// A collision sphere in body space; a spring value above 0 makes it a spring.
struct physics_sphere {
    vector centre{0, 0, 0};
    float radius = 0.0f;
    float spring = -1.0f;
    float spring_length = 0.0f;
};

// The result of a collision query, and the contact of the current pass.
struct collide_info {
    vector pos{0, 0, 0};
    vector normal{0, 1, 0};
    float fraction = 1.0f; // taken in as a limit and lowered
    int material = 0;
    float inv_mass = 0.0f; // 0 for the level and mover brushes
    vector hit_velocity{0, 0, 0};
    int hit_handle = -1; // -1: the level
    int hit_bitmap = -1;
    int liquid = 0;
    g_face *face = nullptr;
    void *mesh_triangle = nullptr;
};

// Physics flags.
enum : uint32_t {
    PF_GRAVITY = 0x1,
    PF_DRAG = 0x2,
    PF_REGION_PUSH = 0x8,
    PF_WORLD_COLLIDE = 0x10,
    PF_PAIRS = 0x20,
    PF_ENTITY_COLLIDE = 0x40,
    PF_SPRINGS = 0x2000,
    PF_ACTIVE = 0x80000000u,
};
// Any of these makes the set-up derive mass and copy spheres.
constexpr uint32_t PF_COLLIDES = PF_WORLD_COLLIDE | PF_PAIRS | PF_ENTITY_COLLIDE;

struct physics_info {
    float elasticity = 0.0f;
    float drag = 0.0f;
    float friction = 0.0f;
    float mass = 0.0f;
    matrix inv_inertia_body{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    matrix inv_inertia_world{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector cur_pos{0, 0, 0};
    vector goal_pos{0, 0, 0};
    matrix cur_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    matrix goal_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector velocity{0, 0, 0};
    vector rot_velocity{0, 0, 0};
    vector ang_momentum{0, 0, 0};
    vector force{0, 0, 0};
    vector torque{0, 0, 0};
    float reach = 0.0f;
    varray<physics_sphere> spheres;
    vector box_min{0, 0, 0}, box_max{0, 0, 0};
    uint32_t flags = 0;
    uint32_t filter = 0;
    float time_left = 0.0f;
    collide_info contact;
};

// Derives mass, inertia and spheres where the info leaves them open (info's
// spheres, radius and position may change), then physics_init.
void physics_init_from_create_info(physics_info &p, obj_create_info &info);
// Copies the set-up from info; restoring keeps the face filter.
void physics_init(physics_info &p, const obj_create_info &info, bool restoring);
void physics_free(physics_info &p);
void physics_calc_bound_radius(physics_info &p);
void physics_update_world_inertia(physics_info &p);
