#pragma once

// The part of a prop's record the pair rules and the entities read: whether
// it is the shield entities carry, which their own shots and bodies pass.
// The clutter module's record (gamesrc/clutter/clutter.h) builds on it; a
// prop type with no maker of its own gets a bare head, so every object of
// type OBJ_CLUTTER has one.

#include "gamesrc/object/object.h"

struct clutter_head : object {
    bool riot_shield = false; // of the riot-shield class, set when made
};

inline bool obj_clutter_is_riot_shield(const object *o) {
    return o && o->type == OBJ_CLUTTER && static_cast<const clutter_head *>(o)->riot_shield;
}
