#pragma once

// The object table started with the physics, events and triggers installed
// as the game installs them, and both script modules started; for tests,
// benchmarks and fuzz targets (after obj_close when a table ran before).

#include "gamesrc/event/event.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/object.h"
#include "gamesrc/trigger/trigger.h"

inline void script_objects_start() {
    obj_physics_install();
    event_install();
    trigger_install();
    obj_init();
    event_init();
    trigger_init();
}
