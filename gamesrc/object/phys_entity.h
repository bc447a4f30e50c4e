#pragma once

// How entities move: the integrate, advance and commit steps of an entity in
// the physics passes (turning by angles from its controls, walking towards a
// target velocity, falling with air control, driving with traction), the
// reaction to a contact, the ground probe after the passes, hover springs
// and fall damage. The record below sits in the entity head (entity_head.h);
// the entity module gives it its class, and a record without one (a head no
// entity module made) leaves the entity to move as a rigid body.

#include "gamesrc/object/physics.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct move_mode;
struct object;

// The part of an entity class the movement physics reads; the entity
// class (gamesrc/entity/entity_class.h) builds on it.
struct entity_motion_class {
    float max_vel = 0.0f;
    float acceleration = 0.0f;
    float max_rot_vel = 0.0f;
    float rot_acceleration = 0.0f;
    int32_t death_sound = -1;
};

// What the movement physics reads and writes of an entity.
struct entity_motion {
    // The class: maximum velocity, acceleration, turn speed and turn
    // acceleration, death sound. Null: an entity that does not move itself.
    const entity_motion_class *cls = nullptr;
    // The movement mode (gamesrc/object/movemode.h); null: mode 0, no
    // references.
    const move_mode *mode = nullptr;
    // Orientation the mode's "parent" references use; null: the world.
    const matrix *move_ref_orient = nullptr;

    physics_angles angles;     // pitch, heading and bank of the body
    physics_angles angle_inc;  // the turn of the current step
    physics_angles head;       // the eye's angles relative to the body
    physics_angles head_speed; // the eye's turn of the current step
    physics_angles head_min{-1.5707964f, -6.2831855f, -6.2831855f};
    physics_angles head_max{1.5707964f, 6.2831855f, 6.2831855f};
    matrix eye_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // Carried velocity (pushes, what it stands on), added to the motion.
    vector move_velocity{0, 0, 0};
    float max_speed = 0.0f;        // the current one (walk, run, fast)
    float launch_speed_cap = 0.0f; // horizontal speed allowed after a launch
    int32_t ground_material = 0;   // -1 in the air
    int32_t standing_on = -1;      // handle of the object stood on
    gr_color floor_color{255, 255, 255, 255};

    // Controls: a move vector and a rotation vector (pitch, heading, bank),
    // each axis -1..1, and extra pitch and heading (mouse look, radians).
    vector control_move{0, 0, 0};
    vector control_rot{0, 0, 0};
    float extra_pitch = 0.0f, extra_heading = 0.0f;

    bool fixed_turn = false;     // turns by free look alone
    bool speed_steering = false; // a driven class that steers only when rolling
    bool head_spin = false;      // the eye's turn follows the body's
    bool keep_awake = false;     // in-vehicle mark: a driven body never rests
    // Set by free look for the frame: the body already faces where it turned.
    bool turned_by_look = false;
};

constexpr float ENTITY_WALKABLE_UP = 0.5f;     // ground steeper than 60 degrees is not
constexpr float ENTITY_AIR_CONTROL = 0.5f;     // share of the acceleration in the air
constexpr float ENTITY_FALL_SAFE_SPEED = 7.0f; // landings up to this are harmless
constexpr float ENTITY_FALL_MIN_DAMAGE = 10.0f;
constexpr float ENTITY_HEADING_LIMIT = 6283.1855f; // a free-look heading past it restarts at 0

// The record of an entity, or null (no entity module, or not an entity).
entity_motion *obj_entity_motion_of(object *o);

// Share k of a gap that closes in a step of t seconds when 95 % of it closes
// in T seconds, whatever the step: 1 - 0.05^(t / T). T of 0 or less: 1.
float physics_approach(float t, float T);

void physics_move_object(object *e);
void physics_advance_entity(object *e);
void physics_commit_entity(object *e);
void entity_integrate_angles(object *e);
void physics_rotate_free_look(object *e);
void physics_rotate_fly(object *e);
void physics_rotate_vehicle(object *e);
void physics_move_walk(object *e);
void physics_move_fall(object *e);
void physics_move_vehicle(object *e);
void physics_entity_contact(object *e);
void physics_resolve_contacts(object *e);
void physics_hover_springs(object *e);
void entity_fall_damage(object *e, float speed);

// The movement mode's id, 0 without a record or mode.
int obj_entity_motion_mode(object *e);
// Falling (modes 3 and 8, or what the entity module calls falling), running
// (mode 1), and the switch to the fall mode.
bool obj_entity_motion_is_falling(object *e);
bool obj_entity_motion_is_running(object *e);
void obj_entity_motion_set_fall(object *e);
