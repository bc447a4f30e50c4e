#pragma once

// What the object system asks of modules that come after it: the object
// types' own operations, and the entity and emitter services. Each module
// fills its members in its install call, which gamesrc/zq/zq_seams.cpp runs
// at start-up and checks (none may stay unfilled); a null hook means the
// service is absent and the object system does what the comment says.

#include "gamesrc/object/object.h"
#include "ysdk/geom/mesh_collide.h"

#include <cstdint>

// A type's operation with nothing to do (a hide, a contact step, ...).
void object_does_nothing(object *o);

// The object table's operations a quiet type (a script, debris, a corpse, a
// glare) has nothing to do in: each member the type leaves null gets a
// function that does what null means (no update, drawing or hiding work, no
// life cap, stops at the world).
void obj_fill_quiet_hooks(int type);

// One type's operations. With no make/unmake the record is a bare object.
struct obj_type_hooks {
    // Builds the typed record and returns its object, or null when none can
    // be made. Pooled types build in the storage given (OBJ_POOL_RECORD_SIZE
    // bytes, the object at its start); the others allocate their own.
    object *(*make)(void *storage, int type_arg);
    // Destroys the record; the non-pooled types also free it.
    void (*unmake)(object *o);
    // The type's part of obj_delete, before the common release.
    void (*remove)(object *o);
    // The type's per-frame update.
    void (*move)(object *o);
    // The type's drawing.
    void (*render)(object *o);
    // Work on an object that level close keeps.
    void (*level_close)(object *o);
    // Most life obj_add_life leaves; below 0 (or null): no cap.
    float (*max_life)(object *o);
    // Use type and use radius of the object's class; null: 0.
    int (*use_type)(object *o, float *radius);
    // Whether the use key may act on it now, and within what distance
    // (clutter: has a use sound not playing; triggers: the use key
    // activates it for this user; weapons: a remote charge).
    bool (*usable)(object *o, object *user, float *radius);
    // Extra work when hidden and shown.
    void (*hide)(object *o);
    void (*unhide)(object *o);
    // Damage that passed the rules of obj_apply_damage (entities, clutter,
    // corpses); returns what it took. The hit record may be null and the
    // hit part -1. Null: the object takes nothing.
    float (*damage)(object *o, float amount, obj_handle source, int damage_type,
                    const collide_info *hit, int part);
};
extern obj_type_hooks obj_type_table[OBJ_NUM_TYPES];

struct obj_service_hooks {
    // Entities.
    void (*entity_room_changed)(object *e);

    // The particle emitters an object carries (o->emitters, a chain the
    // particle module links): each one's frame, in the object's own update,
    // and their release when the object is deleted.
    void (*emitters_do_frame)(object *o);
    void (*emitters_delete)(object *o);
};
extern obj_service_hooks obj_services;
