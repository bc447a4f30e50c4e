#pragma once

// What the AI asks of the level's script, which sits above it and drives
// it: the type of an event (alarms, drop points, a navpoint's events) and
// setting one off. The event module fills these in its install call
// (gamesrc/zq/zq_seams.cpp); a null member is a no-op with the answer its
// comment gives.

#include "gamesrc/object/object.h"

#include <cstdint>

struct ai_script_hooks {
    // The type of the event the handle names (event_numbers.h), -1 when it
    // names none. Null: no events.
    int (*event_type)(obj_handle handle);
    // The event of a uid, -1 when none has it. Null: none.
    obj_handle (*event_by_uid)(int32_t uid);
    // The event set off by an entity, its source and activator. Null:
    // nothing happens.
    void (*event_activate)(obj_handle event, obj_handle by);
};
extern ai_script_hooks ai_script_hook;
