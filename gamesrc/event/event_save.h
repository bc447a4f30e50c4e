#pragma once

// The events' records in a level's save slot. Most events keep nothing: a
// pending delayed action, the state of five types, the goal values and the
// uids of the events deleted so far are all a slot holds. A level is first
// loaded fresh from its file, then the records are applied.
//
// Each writer fills at most capacity records of its block and returns how
// many it wrote; each reader gets its block and the stored count.

#include <cstdint>

struct event;

constexpr int EVENT_SAVE_GENERIC_SIZE = 20;
constexpr int EVENT_SAVE_EXTENDED_SIZE = 24;
constexpr int EVENT_SAVE_CYCLIC_TIMER_SIZE = 32;
constexpr int EVENT_SAVE_GOAL_SIZE = 20;
constexpr int EVENT_SAVE_GOAL_NAME_SIZE = 16;

// One record per event of the type, in registry order.
int event_save_goal_create(uint8_t *block, int capacity);
int event_save_alarm_siren(uint8_t *block, int capacity);
int event_save_when_dead(uint8_t *block, int capacity);
int event_save_cyclic_timer(uint8_t *block, int capacity);
int event_save_make_invulnerable(uint8_t *block, int capacity);
// Every other event with a delayed action pending.
int event_save_generic(uint8_t *block, int capacity);
// Every goal whose name is shorter than 16 characters, with its value.
int event_save_goal_names(uint8_t *block, int capacity);
int event_save_deleted_uids(uint8_t *block, int capacity);

// An event of the type without a record is marked for deletion.
void event_restore_goal_create(const uint8_t *block, int count);
void event_restore_alarm_siren(const uint8_t *block, int count);
void event_restore_when_dead(const uint8_t *block, int count);
void event_restore_cyclic_timer(const uint8_t *block, int count);
void event_restore_make_invulnerable(const uint8_t *block, int count);
// Each record goes to the first event with its uid; events without one
// stay as the level file made them.
void event_restore_generic(const uint8_t *block, int count);
// A goal of that name takes the value; one not there is added.
void event_restore_goal_names(const uint8_t *block, int count);
// Each event deleted before the save is deleted again (and recorded again).
void event_restore_deleted_uids(const uint8_t *block, int count);

// The 20 bytes every record starts with, and their application: the delay
// in steps of 1/32 s, the direction and time left of a pending action, and
// the uids of the activator and the source (back through the save fix-ups).
void event_pack_generic(const event *e, uint8_t *record);
void event_unpack_generic(event *e, const uint8_t *record);
