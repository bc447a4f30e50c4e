#pragma once

// What the AI asks of the level's script, which sits above it and drives
// it: setting an event off (an alarm, a navpoint's events). The type of an
// event and the event of a uid are read from the event heads
// (gamesrc/object/event_head.h). The event module fills this in its install
// call (gamesrc/zq/zq_seams.cpp); a null member is a no-op.

#include "gamesrc/object/object.h"

#include <cstdint>

struct ai_script_hooks {
    // The event set off by an entity, its source and activator. Null:
    // nothing happens.
    void (*event_activate)(obj_handle event, obj_handle by);
};
extern ai_script_hooks ai_script_hook;
