#pragma once

// The saved common state of an object: a 60-byte little-endian record that
// every type module puts at the start of its own saved record.

#include "gamesrc/object/object.h"

#include <cstdint>

constexpr int OBJ_SAVE_RECORD_SIZE = 60;
constexpr float OBJ_SAVE_LIFE_LIMIT = 4095.0f;
constexpr float OBJ_SAVE_SPEED_LIMIT = 1024.0f;

struct obj_save_record {
    uint8_t bytes[OBJ_SAVE_RECORD_SIZE];
};

// Clamps the object's life and armour to +-4095 (in the object too) and
// fills the record; nothing for null.
void obj_save_pack(object *o, obj_save_record &rec);
// The place and turn a record holds, to make its object at: false (and the
// origin) without a level, whose box the place is packed in.
bool obj_save_place(const obj_save_record &rec, vector &pos, matrix &orient);
// Brings an existing object to the saved state; parent and host come back
// through the save fix-ups. Nothing for null.
void obj_restore_unpack(object *o, const obj_save_record &rec);
