#pragma once

// The packers that every saved record uses, and the uid fix-ups that turn
// saved uids back into handles once a level's objects are all restored.

#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct g_solid;
struct timestamp;
struct vector;

constexpr int SAVE_MAX_HANDLE_FIXUPS = 1500;

// A position as three steps of 1/65536 of the solid's bounding box; a
// position outside the box (or not finite) packs as (0, 0, 0).
void save_pack_pos(const g_solid *solid, const vector &pos, uint16_t out[3]);
void save_unpack_pos(const g_solid *solid, const uint16_t in[3], vector &out);
// The same in a given box.
void save_pack_pos_in_box(const vector &mn, const vector &mx, const vector &pos, uint16_t out[3]);
void save_unpack_pos_in_box(const vector &mn, const vector &mx, const uint16_t in[3], vector &out);
// A unit vector as three int16 of 1/32767 (a zero vector packs as
// (1, 0, 0)); unpacked it is normalised again.
void save_pack_normal(const vector &v, int16_t out[3]);
void save_unpack_normal(const int16_t in[3], vector &out);
// One float in steps of 1/32 as int16, truncated.
int16_t save_pack_coord_x32(float value);
float save_unpack_coord_x32(int16_t packed);
void save_pack_vector(const vector &v, int16_t out[3]);
void save_unpack_vector(const int16_t in[3], vector &out);
// One float in steps of 1/8 as int16, truncated.
int16_t save_pack_float_x8(float value);
float save_unpack_float_x8(int16_t packed);

// A game-clock stamp as the milliseconds it has left, negative once it has
// elapsed; -1 for a stopped one. A running stamp never packs as -1, so an
// elapsed one comes back elapsed, not stopped.
int32_t save_pack_timestamp(const timestamp &t);
void save_unpack_timestamp(int32_t packed, timestamp &t);
// A little-endian float of a record; what is not finite reads as 0.
void save_put_float(uint8_t *p, float f);
float save_get_float(const uint8_t *p);

// After the restore the field gets the handle of the object with that uid,
// or -1 when the uid is -1 or names no object. Past SAVE_MAX_HANDLE_FIXUPS
// the field is set to -1 at once: a handle left unresolved would name
// whatever now holds that slot.
void save_add_handle_fixup(int32_t uid, int32_t *handle_field);
void save_resolve_handle_fixups();
void save_clear_handle_fixups();
int save_handle_fixup_count();
