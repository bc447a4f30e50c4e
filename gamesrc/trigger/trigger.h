#pragma once

// Triggers: invisible volumes (a sphere or an oriented box) that activate
// the events, movers, clutter switches, triggers and level sounds linked to
// them when something enters them, when the use key is pressed in them or on
// one of their linked entities, when a weapon hits inside them, or once at
// level start. Triggers are world objects of type 5, in the object table's
// trigger list in creation order.
//
// Who calls what: the object frame's pairs touch triggers (trigger_touch
// through the physics hooks); the use key calls trigger_check_all and
// trigger_use_linked_object; a weapon's crater trigger_activate_by_impact
// (through weapon_hook); the level start trigger_fire_auto_all; events
// enable and disable them and cutscenes set them off (through
// script_services).

#include "gamesrc/object/object.h"
#include "gamesrc/object/trigger_head.h"
#include "ysdk/containers/varray.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct yfile_stream;

enum : int32_t {
    TRIGGER_SPHERE = 0,
    TRIGGER_BOX = 1,
};

constexpr int TRIGGER_ELEVATOR_DELAY_MS = 1000;
constexpr int TRIGGER_ELEVATOR_STAGE_MS = 50;
constexpr int TRIGGER_SAVE_RECORD_SIZE = 36;
constexpr int TRIGGER_SAVE_MAX_RECORDS = 96;

// The flags, the activation mode and the links are in the head
// (gamesrc/object/trigger_head.h).
struct trigger : trigger_head {
    int32_t shape = TRIGGER_SPHERE;
    timestamp reset_timestamp; // no activation before it passes
    int32_t reset_time = 0;    // ms after each activation
    int32_t activation_count = 0;
    int32_t max_activations = -1; // -1 unlimited
    float last_activation_time = -1.0f;
    int32_t key_item = -1;
    int32_t elevator_room_id = -1;
    vector box_size{0, 0, 0};     // width (x), height (y), depth (z)
    timestamp delayed_activation; // the elevator delay
    obj_handle delayed_activator = -1;
    timestamp elevator_stage;
    uint8_t one_way = 0;
    float switch_return_time = 0.0f; // seconds; below 0 never
    timestamp switch_return;
    float inside_time = 0.0f; // seconds the activator must stay inside
    timestamp inside_timestamp;
    int32_t attachment = -1;       // uid while loading, then handle
    int32_t required_clutter = -1; // uid while loading, then handle
    uint8_t team = 0;
    // The attachment was hidden at the last step (it disabled the trigger).
    bool attachment_hidden = false;
};

// What trigger_create builds a trigger from.
struct trigger_create_info {
    const char *name = "";
    int32_t shape = TRIGGER_SPHERE;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float radius = 0.0f;
    vector box_size{0, 0, 0};
    uint8_t one_way = 0;
    int32_t reset_time = 0;
    int32_t max_activations = -1;
    int32_t key_item = -1;
    uint32_t flags = 0;
    int32_t activation_mode = TRIGGER_MODE_PLAYER;
    int32_t elevator_room_id = -1;
    int32_t attachment = -1;
    int32_t required_clutter = -1;
    float switch_return_time = 0.0f;
    float inside_time = 0.0f;
    uint8_t team = 0;
};

// Start-up: the timedemo switch off.
void trigger_init();
// The object table's operations for triggers and the physics hooks.
void trigger_install();

// A trigger, or null: shapes other than sphere and box, or a full table.
trigger *trigger_create(const trigger_create_info &info);
// Chunk 0x60000: the level's triggers. False (with a text for the level
// reader) when the chunk is damaged.
bool level_read_triggers(yfile_stream &s);
// After the last chunk: link, attachment and required-clutter uids become
// handles.
void trigger_resolve_links();

trigger *trigger_from_handle(obj_handle handle);
trigger *trigger_from_object(object *o);
trigger *trigger_find_by_uid(int32_t uid);
bool trigger_is_use_linked(const trigger *t);
// The point lies inside the trigger's sphere or box.
bool trigger_contains_point(const trigger *t, const vector &p);
int trigger_count();

void trigger_enable(trigger *t);
void trigger_disable(trigger *t);
// Set off by nobody, skipping no movers (a cutscene's cue); o a trigger.
void trigger_fire(object *o);
bool trigger_can_activate(trigger *t, object *activator, bool use);
// One trigger against one object (a physics touch, or the use key).
bool trigger_try_activate(trigger *t, object *o, bool use);
// Every trigger that is not use-linked; true when any fired.
bool trigger_check_all(object *o, bool use);
bool trigger_use_linked_object(object *user);
// The use key: both of the above, in that order; true when either fired.
bool trigger_use_key(object *user);
bool trigger_activate_by_impact(const vector &point);
bool trigger_activate(trigger *t, obj_handle activator, bool skip_movers);
void trigger_fire_links(trigger *t, obj_handle activator, bool skip_movers);
void trigger_fire_auto_all();
// Every auto trigger disabled unless it opens a door or sets gravity, a
// delay, a monitor or the sky (level start in a timedemo, and restore).
void trigger_apply_auto_restore_rule();

// Per world step, after events and timers.
void trigger_do_frame();

// The timedemo switches activations off while it plays.
void trigger_activation_off();
void trigger_activation_on();

// The save image's records: at most capacity 36-byte records in list order
// (count returned); restore by uid. A trigger without a record is deleted,
// unless the block was full (a level with more triggers than the block
// holds keeps those it could not save).
int trigger_save(uint8_t *block, int capacity);
void trigger_restore(const uint8_t *records, int count, int capacity);
// The same over the save image's whole trigger block.
void trigger_restore_saved(const uint8_t *records, int count);

// The volume, drawn for debugging; trigger_render_all_debug draws every one
// while trigger_show_volumes is on (the console's "show_triggers").
void trigger_render_debug(trigger *t);
void trigger_render_all_debug();
extern bool trigger_show_volumes;
