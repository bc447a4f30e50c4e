#pragma once

// What the object frame, the physics step, the collision queries, the pair
// rules and the damage rules ask of the modules above the object table. The
// per-type table is filled by the entity (entities and corpses), item,
// weapon, debris, clutter and mover modules, and by the object table for
// the types none of them fills; the service table by the entity, AI,
// player, camera, trigger and multiplayer modules. Each
// fills its members in its install call (gamesrc/zq/zq_seams.cpp lists
// them); a null hook means the service is absent and the object code does
// what the comment says.

#include "gamesrc/object/object.h"

struct collide_info;
struct player;

// The reaction of a type to its contact in a pass (obj_hit_world): 0 uses up
// the rest of the frame, 2 bounces, anything else slides on.
enum : int {
    HIT_WORLD_STOP = 0,
    HIT_WORLD_SLIDE = 1,
    HIT_WORLD_BOUNCE = 2,
};

struct obj_phys_type_hooks {
    // Null: 2 (bounce) for entities, items, projectiles, debris, clutter and
    // corpses; every other type stops.
    int (*hit_world)(object *o);
    // The type's work after the passes (obj_post_move): movers, debris,
    // entities and projectiles.
    void (*post_move)(object *o);
    // Before any object's update of the frame (movers clear their contacts).
    void (*pre_move)(object *o);
    // After the passes, for a body whose last pass ended at a contact: the
    // debris settle and the clutter collision (both only once the body
    // rests) and the item pick-up.
    void (*contact)(object *o);
};
extern obj_phys_type_hooks obj_phys_types[OBJ_NUM_TYPES];

// A level region that pushes objects, as the level module describes it.
struct obj_region {
    vector pos{0, 0, 0};
    vector dir{0, 1, 0}; // unit
    float radius_sq = 0.0f;
    float strength = 0.0f;
    uint32_t flags = 0; // REGION_*, turbulence in bits 16-19
};
// The level's active region that holds a point; false: none.
bool obj_level_region_at(const vector &pos, obj_region *out);

enum : uint32_t {
    REGION_NO_MASS = 0x1, // with 0x2: the push ignores the body's mass
    REGION_GROUND_ONLY = 0x2,
    REGION_FALLOFF = 0x4,
    REGION_GROWS = 0x8,
    REGION_RADIAL = 0x10,
    REGION_NOT_PLAYERS = 0x20,
    REGION_LAUNCH = 0x40,
};

// The bits of the netgame's options (netgame.flags) the damage rules read.
enum : uint32_t {
    NETOPT_HALF_FALL_DAMAGE = 0x80,
    NETOPT_FULL_FALL_DAMAGE = 0x100,
    NETOPT_TEAM_DAMAGE = 0x200,
};

struct obj_phys_service_hooks {
    // Entities (their flags, vehicle mark, shield and movement record are
    // in gamesrc/object/entity_head.h). Null answers: no target, no wide
    // weapon.
    obj_handle (*entity_target)(object *e);
    bool (*entity_has_wide_weapon)(object *e);
    // The entity's own reasons to be stepped out of sight (AI modes, its
    // always-step flag). Null: none.
    bool (*entity_needs_physics)(object *e);
    // Into the fall mode (3, or 8 for submarines); null: mode 3.
    void (*entity_set_fall_mode)(object *e);
    // Landing work after a fall; null: the run mode.
    void (*entity_land)(object *e);
    // Pressed from above: crouches, slows and holds for a moment when it can
    // and is not crouched yet (true); null: it cannot, and is crushed.
    bool (*entity_duck)(object *e);
    // The AI drives the vehicle (modes 2 with its drive mark, 3 and 4).
    bool (*entity_ai_drives)(object *e);
    void (*entity_update_eye)(object *e);
    // The aim of a turret; null or false: its orientation.
    bool (*entity_aim_orient)(object *e, matrix *out);
    void (*entity_shield_break)(object *e);
    // The shield's hit clip, facing dir.
    void (*entity_shield_hit)(object *e, const vector &dir);
    // How it dies: 6 hit from behind, 7 from the front.
    void (*entity_set_death_direction)(object *e, int direction);
    // A networked entity other than the local player's (physics flag
    // 0x8000) turns and moves by the network's samples; null: it stays.
    void (*entity_net_rotate)(object *e);
    void (*entity_net_move)(object *e);
    // A client's fall damage goes to the server; null: it is dropped.
    void (*send_fall_damage)(object *e, float damage);

    // Players (the team, spawn protection and damage indicator are in
    // gamewide/player_head.h; a hit's direction is marked by obj_player_hit_from
    // in entity_head.h). Null: no shake, looks the usual way.
    void (*player_shake)(player *p, float amplitude, float seconds);
    bool (*player_inverted_look)(player *p);

    // What the rules read of projectiles and props is in their heads
    // (gamesrc/object/weapon_head.h, clutter_head.h).

    // A body touches a trigger (its mode and links are in
    // gamesrc/object/trigger_head.h). Null: no touch.
    void (*trigger_touch)(object *t, object *o);
};
extern obj_phys_service_hooks obj_phys;
