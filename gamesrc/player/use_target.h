#pragma once

// The search for the object a player's use key acts on: entities by their
// use points, monitors, corpses, triggers, remote charges and props.

#include "gamesrc/object/object.h"

#include <cstdint>

struct obj_use_result {
    int32_t use_point = -1; // -1: not used through a use point
};

// The object the user's use key acts on, or null.
object *obj_find_use_target(object *user, obj_use_result *out);
