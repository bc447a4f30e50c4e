#pragma once

// The saved common state of an object: a 60-byte little-endian record that
// every type module puts at the start of its own saved record.

#include "gamesrc/object/object.h"

#include <cstdint>

constexpr int OBJ_SAVE_RECORD_SIZE = 60;
constexpr float OBJ_SAVE_LIFE_LIMIT = 4095.0f;
constexpr float OBJ_SAVE_SPEED_LIMIT = 1024.0f;

// Object flags a record never sets or clears: the running game alone says
// which objects outlive their level, which body a player plays, which mesh
// is shared and whose pairs wait for it to be shown. A record that carried
// the persistent flag kept its object past the level's close, its room in
// the freed level.
constexpr uint32_t OBJ_SAVE_KEPT_FLAGS =
    OF_PERSISTENT | OF_PLAYER | OF_KEEP_MESH | OF_PAIRS_PENDING;

struct obj_save_record {
    uint8_t bytes[OBJ_SAVE_RECORD_SIZE];
};

// Clamps the object's life and armour to +-4095 (in the object too) and
// fills the record; nothing for null.
void obj_save_pack(object *o, obj_save_record &rec);
// The place and turn a record holds, to make its object at: false (and the
// origin) without a level, whose box the place is packed in.
bool obj_save_place(const obj_save_record &rec, vector &pos, matrix &orient);
// Brings an existing object to the saved state, all but its kept flags;
// parent and host come back through the save fix-ups. Nothing for null.
void obj_restore_unpack(object *o, const obj_save_record &rec);

// ---- uid fix-ups
// After the restore the field gets the handle of the object with that uid,
// or -1 when the uid is -1 or names no object. Past SAVE_MAX_HANDLE_FIXUPS
// the field is set to -1 at once: a handle left unresolved would name
// whatever now holds that slot.
constexpr int SAVE_MAX_HANDLE_FIXUPS = 1500;
void save_add_handle_fixup(int32_t uid, int32_t *handle_field);
void save_resolve_handle_fixups();
void obj_save_clear_handle_fixups();
int obj_save_handle_fixup_count();

// ---- objects carried into the next level
// An object going along into the next level (the level-change event); false
// when it has no mesh or the list is full, and a full list leaves it behind.
bool save_carry_object(object *o);
int obj_save_carried_count();
// A carried object (null when it is gone) and its mesh's file name.
object *obj_save_carried_object(int index, const char **mesh);
void obj_save_carried_clear();
