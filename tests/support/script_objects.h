#pragma once

// The object table started with events and triggers installed as the game
// installs them, and both script modules started; for tests, benchmarks and
// fuzz targets (after obj_close when a table ran before).

#include "gamesrc/event/event.h"
#include "gamesrc/object/object.h"
#include "gamesrc/trigger/trigger.h"

inline void script_objects_start() {
    event_install();
    trigger_install();
    obj_init();
    event_init();
    trigger_init();
}

// A bare object of a type with a level uid (no type module makes it).
inline object *script_bare_object(int type, int32_t uid, const vector &pos = {0, 0, 0},
                                  uint32_t flags = 0) {
    obj_create_info info;
    info.pos = pos;
    object *o = obj_create(type, 0, -1, info, flags, nullptr);
    if (o) o->uid = uid;
    return o;
}
