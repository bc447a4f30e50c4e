#pragma once

// The part of a trigger's record the pair rules and the props read: its
// flags, who may set it off and what it is linked to. The trigger module's
// record (gamesrc/trigger/trigger.h) builds on it; a trigger type with no
// maker of its own gets a bare head, so every object of type OBJ_TRIGGER has
// one.

#include "gamesrc/object/object.h"
#include "ysdk/containers/varray.h"

#include <cstdint>

// Trigger flags.
enum : uint32_t {
    TRIGGER_USE_KEY = 0x1,    // fires on the use key only
    TRIGGER_WEAPON = 0x2,     // fires for projectiles a player fired
    TRIGGER_USE_LINKED = 0x4, // fires on using one of its linked entities
    TRIGGER_AUTO = 0x8,       // fires once at level start, never by contact
    TRIGGER_DISABLED = 0x10,
    TRIGGER_ONE_WAY = 0x20,      // box: fires only crossing its front face
    TRIGGER_FIRED = 0x40,        // this frame
    TRIGGER_VEHICLE_RIDER = 0x80 // the activator rides a vehicle
};

// Activation modes: who may set the trigger off.
enum : int32_t {
    TRIGGER_MODE_PLAYER = 0,
    TRIGGER_MODE_ANY = 1,
    TRIGGER_MODE_LINKED = 2,
    TRIGGER_MODE_NOT_PLAYER = 3,
    TRIGGER_MODE_PLAYER_VEHICLE = 4,
    TRIGGER_MODE_IMPACT = 5,
};

struct trigger_head : object {
    uint32_t flags = 0; // TRIGGER_*
    // The trigger module's own start with players only; a bare head lets
    // anything touch it.
    int32_t activation_mode = TRIGGER_MODE_PLAYER;
    varray<int32_t> links; // handles of what it sets off
};

// The head of a trigger, null for any other object.
inline trigger_head *obj_trigger_head_of(object *o) {
    return o && o->type == OBJ_TRIGGER ? static_cast<trigger_head *>(o) : nullptr;
}
inline const trigger_head *obj_trigger_head_of(const object *o) {
    return o && o->type == OBJ_TRIGGER ? static_cast<const trigger_head *>(o) : nullptr;
}

// Its flags; 0 for any other object.
inline uint32_t obj_trigger_flags_of(const object *t) {
    const trigger_head *h = obj_trigger_head_of(t);
    return h ? h->flags : 0u;
}
// Who may set it off; TRIGGER_MODE_ANY for any other object.
inline int32_t obj_trigger_mode_of(const object *t) {
    const trigger_head *h = obj_trigger_head_of(t);
    return h ? h->activation_mode : int32_t(TRIGGER_MODE_ANY);
}
// Switches a trigger on or off; what events ask. Nothing for any other object.
inline void obj_trigger_set_enabled(object *o, bool on) {
    trigger_head *h = obj_trigger_head_of(o);
    if (!h) return;
    if (on)
        h->flags &= ~uint32_t(TRIGGER_DISABLED);
    else
        h->flags |= TRIGGER_DISABLED;
}
// The trigger is linked to o.
inline bool obj_trigger_links_object(const object *t, const object *o) {
    const trigger_head *h = obj_trigger_head_of(t);
    if (!h || !o) return false;
    for (int32_t link : h->links)
        if (link == o->handle) return true;
    return false;
}
