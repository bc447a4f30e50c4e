#pragma once

// Weapon objects: every shot that is not resolved on the spot flies as a
// world object of type OBJ_WEAPON of one weapon class. This module makes
// them, steps them before and after the physics (lifetime, homing, thrust,
// light flicker, bubbles, following what they stick to, the explosion at
// the end), decides what their contacts mean (water, the level, glass,
// objects: craters, damage, piercing, ricochets, sticking), draws them and
// lets them go. The object table's per-type hooks and the entities' shot
// seam are filled by weapon_install.

#include "gamesrc/object/object.h"
#include "gamesrc/object/weapon_head.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct entity;
struct player;
struct weapon_info;

// proj_flags
enum : uint32_t {
    WPF_PLAYER = 0x1,     // the parent is a player's body
    WPF_TRACER = 0x4,     // drawn as a tracer, slower
    WPF_CHARGED = 0x8,    // a charged riot-stick blow
    WPF_CONTACT = 0x10,   // a grenade that goes off at its first contact
    WPF_ALT = 0x20,       // fired in alternate mode
    WPF_STUCK = 0x40,     // stuck to an object
    WPF_NO_DAMAGE = 0x80, // its object hits hurt nobody
    // Touched something since it was made: the physics step's own contact
    // bit lasts one frame, and the expiry explosion asks about the flight.
    WPF_TOUCHED = 0x100,
};

// water_bits
enum : uint32_t {
    WWF_UNDERWATER = 0x1,
    WWF_IN_WATER = 0x2,     // entered the water at the last crossing
    WWF_CROSSED = 0x4,      // crossed a surface this frame
    WWF_HIT_RECORDED = 0x8, // cross_pos holds a crossing or hit point
    WWF_BUBBLES = 0x10,     // the bubble trail has started
};

// Physics flags every projectile starts with: awake, world collision,
// pairs, entities and the physics' bit 0x800.
constexpr uint32_t WEAPON_PHYSICS_FLAGS = 0x80000870u;
// Creation flag of every projectile object.
constexpr uint32_t WEAPON_CREATE_FLAGS = 0x100000u;
constexpr float WEAPON_OBJ_LIFE = 10.0f;
constexpr int WEAPON_HOMING_SEARCH_MS = 200;
constexpr float WEAPON_TRACER_SPEED = 0.275f;
constexpr int WEAPON_FLICKER_STEPS = 15;

struct weapon_obj : weapon_head {
    int32_t weapon_type = -1;
    float lifetime_left = 0.0f;
    int32_t fly_sound_handle = -1;
    int32_t light = -1;
    uint32_t proj_flags = 0;
    float flicker_phase = 0.0f; // 0..15
    obj_handle stuck_to = -1;
    vector stuck_pos{0, 0, 0};                            // in the frame of what it sticks to
    matrix stuck_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // likewise
    int32_t shooter_team = 1;
    obj_handle homing_target = -1;
    timestamp homing_timer;
    float pierce_left = 0.0f;
    float thrust_left = 0.0f;
    uint32_t water_bits = 0;
    vector cross_pos{0, 0, 0};
    vector launch_pos{0, 0, 0}; // where it was made
};

// ---- creation, the frame and the end
// Null for a type outside the table or a full weapon pool (50).
weapon_obj *weapon_create(int type, obj_handle parent, const vector &pos, const matrix &orient,
                          bool alternate, uint32_t proj_flags);
void weapon_move(object *o);
void weapon_post_move(object *o);
void weapon_render(object *o);
void weapon_delete(object *o);
// The world step's pass: stuck projectiles follow what holds them.
void weapons_do_frame();

weapon_obj *weapon_from_handle(obj_handle handle);
const weapon_info *weapon_obj_class(const weapon_obj *w);
// A live remote charge placed by the player's body, or by the object.
bool player_has_live_remote_charge(player *p);
bool obj_has_live_remote_charge(object *o);
// A remote charge set to go off at its next update.
void weapon_detonate(weapon_obj *w);
void remote_charge_detonate(object *charge);
// Sets off every remote charge the entity placed; false when it has none.
bool entity_detonate_remote_charges(entity *e);

// ---- homing
// The nearest entity in the class's cone and range that the projectile
// sees, -1 when none.
obj_handle weapon_homing_find_target(weapon_obj *w);
// Turns the velocity toward the target (once a frame, not scaled by the
// frame time); the distance to it.
float weapon_homing_steer(weapon_obj *w, object *target);

// ---- hits (weapon_hit.cpp)
// The collision handler: 0 stops the projectile this frame, 1 goes on, 2
// goes on with the bounce.
int weapon_collide(object *o);
// The damage of a shot: the netgame's values in a netgame or split screen,
// AI shots scaled.
float weapon_obj_get_damage(const weapon_obj *w, bool alternate);
void weapon_impact_effects(weapon_obj *w, bool ricochet, bool full);
void weapon_impact_decal(int type, const vector &point, const vector &velocity,
                         const vector &normal, obj_handle hit_object, bool ricochet, bool glass);
void weapon_crater_shake(weapon_obj *w);
// Piercing an object: damage scaled, the power worn; true when the class
// pierces, stopped when it did not pass through.
bool weapon_pierce_object(weapon_obj *w, const vector &hit, object *o, float &damage,
                          bool &stopped);
// Piercing the level: ricochet or the thickness passed through; true when
// the class pierces. exit and exit_normal are set when it came out.
bool weapon_pierce_world(weapon_obj *w, const vector &hit, bool &stopped, bool &ricochet,
                         vector &exit, vector &exit_normal);

// Start-up, after the ammo types: the classes read from their table, then
// the rail-gun beam's bitmap.
void weapon_init();
// Start-up: the object table's weapon hooks, the physics' questions about
// projectiles and the entities' projectile seams. Called once by the
// seams registry.
void weapon_install();
