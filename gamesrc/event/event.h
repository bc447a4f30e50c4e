#pragma once

// Events: the level's script. Each event is a world object of type 6 with a
// type (one of 90), a delay and links to other things in the level. An
// activation turns the event on or off, at once or after its delay, and most
// types pass the activation on to their links, so chains of events,
// triggers, movers and level sounds form the level's logic.
//
// The calls that set events off: event_activate_by_handle (triggers,
// movers, the cutscene player, AI), event_activate, and the link senders
// event_activate_link_on / event_activate_link_off / event_forward_to_links.
// The type table is in event_types.cpp; the level records in event_read.cpp.

#include "gamesrc/level/event_numbers.h"
#include "gamesrc/object/event_head.h"
#include "gamesrc/object/object.h"
#include "ysdk/containers/varray.h"
#include "ysdk/strings/string.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct yfile_stream;

constexpr int EVENT_MAX_GOALS = 64;

// Bit 0 of an event's flags: activations are recorded but do nothing.
constexpr int32_t EVENT_IGNORE_ACTIVATION = 0x1;

// The base of every event class. The object part follows the class
// pointer; the classes of the types add their fields (event_types.h) and
// replace the operations that are theirs.
struct event : event_head {
    float delay = 0.0f; // seconds; 0 or less acts at once
    timestamp delay_timer;
    varray<int32_t> links; // level uids while loading, handles after
    obj_handle activator_handle = -1;
    obj_handle source_handle = -1;
    int32_t flags = 0;
    bool pending_on = false; // direction of the pending delayed action
    // Set while the event acts; an activation arriving then came round a
    // loop of links.
    bool acting = false;
    bool loop_told = false;
    // Told once that something it names does not exist.
    bool missing_told = false;

    event() = default;
    virtual ~event() = default;
    event(const event &) = delete;
    event &operator=(const event &) = delete;

    // Never called by the event system; the Switch class applies its state.
    virtual void initialize() {}
    virtual void turn_on();
    virtual void turn_off();
    // Once per world step, after the delayed action (event_do_frame_all).
    virtual void process();
};

// One row of the type table: the name in level files, whether an
// activation is passed on to the links by event_activate itself, and the
// class's constructor.
struct event_type_info {
    const char *name;
    bool forwards;
    event *(*make)();
};
extern const event_type_info event_types[EVENT_NUM_TYPES];

// Start-up: the registry, the goal list and the deleted uids emptied;
// recording of deletions on.
void event_init();
// Level init: the registry and the deleted uids emptied.
void event_level_init();
// The object table's operations for events, and the object frame's.
void event_install();

// An event of a type at a position, in the registry, or null for a type
// outside 0..89 or a full object table.
event *event_create(const vector &pos, int type);
// The class of a type, constructed; unknown types get the base class.
event *event_alloc_by_type(int type);
void event_free_by_type(event *e);
// The object system's part of deleting an event.
void event_remove(event *e);

event *event_from_handle(obj_handle handle);
event *event_from_object(object *o);
event *event_find_by_uid(int32_t uid);
event *event_find_by_name(const char *name);
int event_type_from_name(const char *name);
bool event_type_forwards(int type);

// ---- activation
void event_activate_by_handle(obj_handle handle, obj_handle source, obj_handle activator);
void event_activate(event *e, obj_handle source, obj_handle activator, bool on);
void event_activate_link_on(int32_t link, obj_handle source, obj_handle activator);
void event_activate_link_off(int32_t link, obj_handle source, obj_handle activator,
                             bool keep_movers);
void event_forward_to_links(event *e, obj_handle source, obj_handle activator, bool on);
void event_set_ignore_activation(event *e);
void event_clear_ignore_activation(event *e);

// Per world step: the delayed actions, then every event's own step, in
// registry order.
void event_do_frame_all();

// ---- the registry, in creation order
int event_count();
event *event_get(int i);

// ---- deletions (kept for the save image); level close turns recording off
void event_record_deletions_off();
void event_record_deletions_on();
const varray<int32_t> &event_deleted_uids();

// ---- the level file
// Chunk 0x600: the level's events. False (with a text for the level
// reader) when the chunk is damaged.
bool level_read_events(yfile_stream &s);
// After the last chunk: link uids become handles (events of type 69 keep
// nav point indices); uids that name nothing stay.
void event_resolve_links();

// ---- the level transition (Load_Level)
// Level start after a transition: every carried object is placed where it
// stood from the Load_Level event, now from the event named by the
// level's start marker (the player start without one), and the carried
// decals are laid down again.
void event_place_carried();

// The picture a Display_Fullscreen_Image event put over the whole view, or
// -1.
int event_fullscreen_image();

// ---- goals: named counters, 64 at most
struct event_goal {
    string name;
    int32_t initial = 0;
    int32_t current = 0;
};
void event_goal_add(const char *name, int32_t initial, int32_t current);
event_goal *event_goal_find(const char *name);
void event_goal_list_clear();
int event_goal_count();
// The i-th goal in the order they were added, or null.
event_goal *event_goal_get(int i);

// ---- helpers the script shares
// A duration in seconds as stamp milliseconds: seconds x 1000 + round,
// truncated; not a number or below 0 gives 0, and it is held below half
// the clock's wrap so that a stamp never reads as elapsed at once.
int event_seconds_to_ms(float seconds, float round);
// The AI mode of a level file's mode number (events and entity records).
int event_ai_mode_from_level(int32_t value);
