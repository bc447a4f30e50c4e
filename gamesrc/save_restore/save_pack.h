#pragma once

// The packers that every saved record uses. The uid fix-ups that turn saved
// uids back into handles are the objects' (object/obj_save.h).

#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct g_solid;
struct timestamp;
struct vector;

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
