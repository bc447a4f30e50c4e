#pragma once

// What the physics step, the collision queries and the pair rules ask of the
// modules above the object table: entities, weapons, triggers, clutter,
// debris, materials and the game mode. Each module fills its members in its
// install call (gamesrc/zq/zq_seams.cpp lists them, and the modules still
// awaited); a null hook means the service is absent and the physics does
// what the comment says.

#include "gamesrc/object/object.h"

struct g_solid;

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
    // The type's work after the passes (obj_post_move), in type order.
    void (*post_move)(object *o);
};
extern obj_phys_type_hooks obj_phys_types[OBJ_NUM_TYPES];

struct obj_phys_service_hooks {
    // Games: a netgame runs; null: single play.
    bool (*netgame)();

    // Materials: of a face texture; null: 0.
    int (*material_from_bitmap)(int bitmap);

    // Entities. Null answers: not a vehicle, not riding, not running, no
    // movement velocity, standing, no shield, no target, no wide weapon.
    bool (*entity_is_vehicle)(object *e);
    bool (*entity_rides_vehicle)(object *e);
    bool (*entity_is_running)(object *e); // the run movement mode
    bool (*entity_is_falling)(object *e);
    vector (*entity_movement_velocity)(object *e);
    bool (*entity_is_crouched)(object *e);
    bool (*entity_shield_up)(object *e);
    obj_handle (*entity_target)(object *e);
    bool (*entity_has_wide_weapon)(object *e);
    // Entity flag 0x40: left out of the physics. Null: never.
    bool (*entity_frozen)(object *e);
    // The entity's own reasons to be stepped out of sight (AI modes, its
    // always-step flag). Null: none.
    bool (*entity_needs_physics)(object *e);
    // The entity movement step; null: the entity is stepped as a rigid body.
    void (*entity_move)(object *e);
    void (*entity_advance)(object *e);
    void (*entity_hover_springs)(object *e);

    // Projectiles. Null: narrow, speed 1, not a remote charge.
    bool (*weapon_is_wide)(object *w);
    float (*weapon_speed)(object *w);
    bool (*weapon_is_remote_charge)(object *w);

    // Triggers. Null: mode 1, no flags, not use-linked, links nothing, no touch.
    int (*trigger_mode)(object *t);
    int (*trigger_flags)(object *t);
    bool (*trigger_is_use_linked)(object *t);
    bool (*trigger_links)(object *t, object *o);
    void (*trigger_touch)(object *t, object *o);

    // Clutter of the riot-shield class. Null: none is.
    bool (*clutter_is_riot_shield)(object *c);
    // The solid a debris object carries; null: none.
    g_solid *(*debris_solid)(object *d);

    // Damage through the one damage operation (forced: past every rule).
    void (*apply_damage)(object *o, float damage, obj_handle source, int type, bool forced);

    // The object frame's neighbours, in their places around the passes.
    void (*before_passes)();   // movers carry their contents, entities ride
    void (*after_passes)();    // broken glass
    void (*after_post_move)(); // the capture-the-flag work
};
extern obj_phys_service_hooks obj_phys;
