#pragma once

// What the event types do, in three files by what they drive: characters
// (event_ai.cpp), the world around the player (event_world.cpp), and the
// player, the course of the level, goals and watchers (event_flow.cpp).
// The base class's operations pass each event to the file of its type.

#include "gamesrc/event/event.h"

struct entity;

enum event_step { EVENT_STEP_ON, EVENT_STEP_OFF, EVENT_STEP_PROCESS };

// The event as its type's class (the type table made it one).
template <class T> T &event_as(event *e) {
    return *static_cast<T *>(e);
}

// Puts an object at a place, its physics' positions with it, and, given
// one, turns it to an orientation.
void event_place_object(object *o, const vector &pos, const matrix *orient);

// An entity's eye and view angles turned to an orientation.
void event_face(entity *en, const matrix &orient);

// True when the type is one of the file's; the step is then done.
bool event_ai_act(event *e, event_step step);
bool event_world_act(event *e, event_step step);
bool event_flow_act(event *e, event_step step);

// The object a link names, or null. A link that names nothing (never
// resolved, or its object deleted) is told once per event.
object *event_link_object(event *e, int i);
// The same, when it is a live entity; other kinds are skipped silently.
entity *event_link_entity(event *e, int i);
// The live entity of a handle or level uid, or null.
entity *event_entity(obj_handle handle);
entity *event_entity_by_uid(int32_t uid);
// Tells once per event that something it names does not exist.
void event_tell_missing(event *e, const char *what, int32_t id);

// The watchers' firing: each link that is an event is activated on, a
// mover set going, and (with enable_triggers) a trigger enabled.
void event_fire_links(event *e, bool enable_triggers);

// Level init of what the files keep: the fog saved by Fog_State, the
// full-screen picture.
void event_world_level_init();
void event_flow_level_init();

// After the links are resolved: the motions of Play_Custom_Animation
// events go into their entities' characters, and the clips of Explode
// events are paged in.
void event_link_custom_animations();
void event_preload_explode_yclips();

// The local player's body, or null.
entity *event_player_entity();
