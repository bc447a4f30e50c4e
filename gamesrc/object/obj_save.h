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
