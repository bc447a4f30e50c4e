#pragma once

// The packers that every saved record uses, and the uid fix-ups that turn
// saved uids back into handles once a level's objects are all restored.

#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct g_solid;
struct vector;

// A position as three steps of 1/65536 of the solid's bounding box; a
// position outside the box (or not finite) packs as (0, 0, 0).
void save_pack_pos(const g_solid *solid, const vector &pos, uint16_t out[3]);
void save_unpack_pos(const g_solid *solid, const uint16_t in[3], vector &out);
// The same in a given box.
void save_pack_pos_in_box(const vector &mn, const vector &mx, const vector &pos,
                          uint16_t out[3]);
void save_unpack_pos_in_box(const vector &mn, const vector &mx, const uint16_t in[3],
                            vector &out);
// One float in steps of 1/32 as int16, truncated.
int16_t save_pack_coord_x32(float value);
float save_unpack_coord_x32(int16_t packed);
void save_pack_vector(const vector &v, int16_t out[3]);
void save_unpack_vector(const int16_t in[3], vector &out);
// One float in steps of 1/8 as int16, truncated.
int16_t save_pack_float_x8(float value);
float save_unpack_float_x8(int16_t packed);

// A little-endian float of a record; what is not finite reads as 0.
void save_put_float(uint8_t *p, float f);
float save_get_float(const uint8_t *p);
// A timer as the milliseconds it has left, -1 when it does not run, and
// back (capped to what a timer can hold).
int32_t save_timestamp_left(const timestamp &t);
void save_timestamp_set_left(timestamp &t, int32_t ms);

// After the restore the field gets the handle of the object with that uid,
// or -1 when the uid is -1 or names no object.
void save_add_handle_fixup(int32_t uid, int32_t *handle_field);
void save_resolve_handle_fixups();
void save_clear_handle_fixups();
int save_handle_fixup_count();
