#pragma once

// The part of an event's record the AI reads: its type (event_numbers.h).
// The script's record (gamesrc/event/event.h) builds on it; an event type
// with no maker of its own gets a bare head, so every object of type
// OBJ_EVENT has one. The list of the level's events lives here too, so the
// AI finds a navpoint's events by uid, and a level's start marker is found
// by name, without asking the script.

#include "gamesrc/object/object.h"
#include "ysdk/containers/varray.h"

#include <cstdint>

struct event_head : object {
    int32_t type = -1;
};

// Every event the script made, in creation order; the event module adds and
// removes them.
varray<event_head *> &obj_event_heads();

// The type of the event a handle names, -1 when it names none.
int obj_event_type_of(obj_handle handle);
// The first event of a uid, or of a name in any case, in creation order;
// null (or -1) when none has it.
event_head *obj_event_head_by_uid(int32_t uid);
event_head *obj_event_head_by_name(const char *name);
obj_handle obj_event_handle_of_uid(int32_t uid);
