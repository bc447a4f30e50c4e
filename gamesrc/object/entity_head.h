#pragma once

// The part of an entity's record the object system reads: the entity's two
// flag words, its player, its eye, its movement record, its seats, whether
// its class is a vehicle's and its nano shield. The entity module's record
// (gamesrc/entity/entity.h) builds on it; an entity type with no maker of
// its own gets a bare head, so every object of type OBJ_ENTITY has one.

#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_entity.h"
#include "ysdk/containers/varray.h"

#include <cstdint>

struct nano_shield;
struct player;
struct seat;

// An entity's `flags` word. Bits not named here are unused.
enum : uint32_t {
    EF_DYING = 0x1,
    EF_JUMPING = 0x2, // a jump started; the object step puts the body in the fall mode
    EF_DEATH_SOUND_DONE = 0x4,
    EF_DEATH_ACTION = 0x8, // the mesh plays a primary action, no state
    EF_COMBAT_POSE = 0x10,
    EF_ENVIROSUIT = 0x40, // no suffocation; nothing to do with physics
    EF_RELOADING = 0x100,
    EF_CROUCHING = 0x400,
    EF_HOLSTERED = 0x800,
    EF_IN_LIQUID = 0x1000,
    EF_HEAD_IN_LIQUID = 0x2000,
    EF_HEADLAMP = 0x4000,
    EF_VEHICLE_STOPPED = 0x8000,
    EF_MANNED = 0x10000,
    EF_RENDER_OPTION = 0x40000,
    EF_RUN_WAYPOINTS = 0x100000,
    EF_HELMET = 0x200000, // worn and drawn; the corpse takes the helmet mesh over
    EF_ENDGAME_ON_DEATH = 0x400000,
    EF_COWARD = 0x800000,
    EF_TIMEOUT_LINE = 0x1000000,
    EF_CUSTOM_DEATH = 0x2000000,
    EF_CORPSE_CARRIED = 0x4000000,
    EF_HEAD_SHOT_KILL = 0x8000000,
    EF_CHEST_SHOT_KILL = 0x10000000,
    EF_AIM_POSE = 0x80000000u,
};

// An entity's `flags2` word. The power-ups, the drill's contact and the
// always-animate bit live here, not in `flags`.
enum : uint32_t {
    EF2_NO_HUM = 0x1,
    EF2_NO_SHADOW = 0x2,
    EF2_NO_SPREAD = 0x4,
    EF2_KEEP_CORPSE = 0x8,
    EF2_NEVER_FLEE = 0x10,
    EF2_SHIELD_OFF = 0x20,
    EF2_DRILL_CONTACT = 0x40, // the object step leaves the body out of physics this frame
    EF2_KEEP_RIDERS = 0x80,
    EF2_SILENT = 0x200,
    EF2_FROM_OTHER_LEVEL = 0x400,
    EF2_HOST_EJECTED = 0x800, // also what freezing a driller's physics sets
    EF2_DOUBLE_SHOT = 0x1000,
    EF2_FIRE_SPREAD = 0x2000,
    EF2_PATH_RESUMED = 0x4000,
    EF2_IGNITE = 0x8000,
    EF2_DAMAGE_AMP = 0x20000,   // scales area damage on a netgame server
    EF2_INVULNERABLE = 0x40000, // damage refused (sound 87 on a server)
    EF2_NANO_POWERUP = 0x80000,
    EF2_ALWAYS_ANIMATE = 0x80000000u, // stepped and animated out of sight too
};

// The entity's `flags` and `flags2` are its own words (EF_*, EF2_*); the
// object's word is object::flags.
struct entity_head : object {
    uint32_t flags = 0;  // EF_*
    uint32_t flags2 = 0; // EF2_*
    // Set only on the machine that plays the body; a remote player's body
    // has none.
    ::player *player = nullptr;
    // Where it looks from and along, in the world.
    vector eye_pos{0, 0, 0};
    matrix eye_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // What the movement physics reads and writes: the movement mode and its
    // parent frame, the body's angles and the eye's (`head`, within
    // `head_min`/`head_max`), the turns of a step, the velocity of what it
    // stands on, the current top speed, the ground's material and colour.
    entity_motion motion;
    // The boarding points of a host (gamesrc/entity/entity.h).
    varray<seat *> seats;
    // Its class is a vehicle's; the entity module sets it with the class.
    bool vehicle = false;
    // What a class with a nano shield gives each of its entities; null for
    // the others.
    ::nano_shield *nano_shield = nullptr;
};

// The head of an entity, null for any other object.
inline entity_head *obj_entity_head_of(object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<entity_head *>(o) : nullptr;
}
inline const entity_head *obj_entity_head_of(const object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<const entity_head *>(o) : nullptr;
}

// The two flag words; 0 for any other object.
inline uint32_t obj_entity_flags_of(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e ? e->flags : 0u;
}
inline uint32_t obj_entity_flags2_of(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e ? e->flags2 : 0u;
}

// Dying, or no entity at all.
inline bool entity_is_dying(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return !e || (e->flags & EF_DYING);
}
// The entity's player; null for any other object.
inline player *obj_entity_player_of(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e ? e->player : nullptr;
}

// A hit from a direction in the entity's frame marks its player's damage
// indicator.
inline void obj_player_hit_direction_of(object *o, const vector &local) {
    if (player *p = obj_entity_player_of(o))
        player_add_damage_direction(p, game_player_direction_bits(local));
}

// 1, 2, 4 or 8 for a hit from a world direction behind, to the right, in
// front or to the left of the player's body (15 straight up or down); 0
// without a body.
inline int player_hit_direction(const player *p, const vector &direction) {
    const entity_head *body = obj_entity_head_of(obj_from_handle(game_player_entity(p)));
    if (!body) return 0;
    if (direction.x == 0.0f && direction.z == 0.0f) return 15;
    vector local;
    return game_player_direction_bits(vector_rotate(local, direction, body->orient));
}

// A hit on the player from dir (world), or from all round when dir is null,
// marks its damage indicator; a hit from a direction needs its body.
inline void obj_player_hit_from(player *p, const vector *dir) {
    player_add_damage_direction(p, dir ? player_hit_direction(p, *dir) : 15);
}

inline bool obj_entity_is_crouched(const object *o) {
    return obj_entity_flags_of(o) & EF_CROUCHING;
}
// The object the entity stands on; -1 for none and for any other object.
inline obj_handle obj_entity_standing_on(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e ? e->motion.standing_on : -1;
}
// A host: what a player stands on or rides is drawn even where the portal
// walk did not go.
inline bool obj_entity_draws_when_ridden(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e && e->seats.count > 0;
}
// An entity drawn with a character mesh.
inline bool obj_entity_is_character(const object *o) {
    return obj_entity_head_of(o) && o->mesh && obj_mesh_kind(o->mesh) == MESH_KIND_CHARACTER;
}

// Vehicles, and the entities that ride in one; false for any other object.
inline bool obj_entity_is_vehicle(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e && e->vehicle;
}
inline bool obj_entity_rides_vehicle(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e && obj_entity_is_vehicle(obj_from_handle(e->host_handle));
}

// The nano shield holds while its armor lasts and it is not switched off.
inline bool obj_entity_shield_up(const object *o) {
    const entity_head *e = obj_entity_head_of(o);
    return e && e->nano_shield && e->armor > 0.0f && !(e->flags2 & EF2_SHIELD_OFF);
}

// Left out of the physics this frame (a driller in contact).
inline bool obj_entity_frozen(const object *o) {
    return obj_entity_flags2_of(o) & EF2_DRILL_CONTACT;
}
