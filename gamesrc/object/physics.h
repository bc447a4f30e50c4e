#pragma once

// The physics state that every object carries, its set-up from the creation
// parameters, and the rigid-body step: integrate to a goal pose, advance to
// the earliest contact found in between, and bounce, and the push-apart
// after a frame's passes. Collision queries and
// contact recording are in obj_collide.h, the pairs in obj_pair.h and the
// passes of a frame in obj_frame.h.

#include "ysdk/containers/varray.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct g_face;
struct mesh_triangle;
struct obj_create_info;
struct object;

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
    const ::mesh_triangle *mesh_triangle = nullptr;
};

// Physics flags.
enum : uint32_t {
    PF_GRAVITY = 0x1,
    PF_DRAG = 0x2,
    PF_REGION_PUSH = 0x8,
    PF_WORLD_COLLIDE = 0x10,
    PF_PAIRS = 0x20,
    PF_ENTITY_COLLIDE = 0x40,
    PF_CONTROL_TURN = 0x80,
    PF_RANDOM_BOUNCE = 0x100, // bounces within a cone of cosine 0.9 about the normal
    PF_NO_BOUNCE = 0x200,
    PF_TOUCH_AT_ONCE = 0x400, // pair contacts at fraction 0 without a sweep
    PF_NO_WALK = 0x1000,
    PF_SPRINGS = 0x2000,
    PF_DRIVEN = 0x4000, // vehicle physics; never rests by bouncing
    PF_NET_MOVED = 0x8000,
    PF_LAUNCHED = 0x200000,
    PF_STANDS_ON_OBJECT = 0x400000,
    PF_SKIP_FRAME = 0x800000,
    PF_STEPPED = 0x1000000, // integrated in this frame
    PF_FRAME_CLEARED = 0x4000000,
    PF_WAS_IN_CONTACT = 0x8000000,
    PF_IN_CONTACT = 0x10000000,
    PF_FRACTION_CUT = 0x20000000, // the other body of a pair cut its fraction
    PF_MOVING = 0x40000000,       // moving in this pass
    PF_ACTIVE = 0x80000000u,      // awake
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
    // Acceleration of the frame's first pass; later passes reuse it.
    vector accel{0, 0, 0};
    // Bounces slow enough to rest in a pose that does not carry the body.
    uint16_t unsupported_bounces = 0;
};

constexpr float PHYSICS_MAX_ROT_VELOCITY = 15.0f;
constexpr float PHYSICS_BACK_OFF = 0.05f; // bodies stop this short of a contact
// A body that could rest but is not carried by its contact goes on for at
// most this many bounces before it rests where it is.
constexpr int PHYSICS_MAX_UNSUPPORTED = 180;

// Pitch, heading and roll in radians.
struct physics_angles {
    float pitch = 0.0f, heading = 0.0f, roll = 0.0f;
};

// Derives mass, inertia and spheres where the info leaves them open (info's
// spheres, radius and position may change), then physics_init.
void physics_init_from_create_info(physics_info &p, obj_create_info &info);
// Copies the set-up from info; restoring keeps the face filter.
void physics_init(physics_info &p, const obj_create_info &info, bool restoring);
void physics_free(physics_info &p);
void physics_calc_bound_radius(physics_info &p);
void physics_update_world_inertia(physics_info &p);

// Start of a frame: the frame time to simulate, and the per-frame flags.
void physics_begin_frame(physics_info &p);
// Integrates a body that is not an entity over its time left.
void physics_move_rigid(object *o);
// Moves it to its contact (0.05 short) or its goal, and lets its type react.
void physics_advance_rigid(object *o);
void physics_commit_rigid(object *o);
void physics_bounce(object *o);
// Whether the body's contact carries it: ground that faces up, with the
// centre of mass over the spheres that touch it (or over a round support
// no lower than the centre).
bool physics_is_supported(const object *o);
// After a frame's passes: pushes the rigid bodies stepped in it out of each
// other and out of the level where they sank in, and takes away their
// velocity into what they sank into. Bodies not stepped stay put.
void physics_separate(object *const *bodies, int count);
// Velocity of the body's point at offset from its position.
vector physics_point_velocity(const physics_info &p, const vector &offset);
// Places the object on the ground below it; true when ground was found.
bool physics_check_ground(object *o);
void physics_set_gravity(float g);
float physics_get_gravity();
matrix physics_matrix_from_angles(const physics_angles &a);
physics_angles physics_add_angles(const physics_angles &a, const physics_angles &inc, bool wrap);
// Turns every axis of m about the world axis w by |w| radians, then makes it
// orthonormal.
void physics_turn_matrix(matrix &m, const vector &w);
// The type's reaction to its contact (HIT_WORLD_*, phys_hooks.h).
int obj_hit_world(object *o);
// A non-finite pose or motion is put to rest where the object last was
// finite; true when the body had to be stopped.
bool physics_stop_if_invalid(object *o);
