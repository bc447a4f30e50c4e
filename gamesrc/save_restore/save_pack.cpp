/*
 * Turns floats, positions, directions and timers into the small integers of the saved records and
 * back. Each pack has an unpack with the same scale, so the two must change together. Packing
 * truncates, so a value may come back slightly off; out-of-range input is cut or replaced rather
 * than wrapped.
 */
#include "gamesrc/save_restore/save_pack.h"

#include "g_solid/types.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/net/net_wire.h"

#include <cmath>
#include <cstring>

namespace {

// Truncates toward zero into int16; values beyond it (or not finite) stop
// at its ends rather than wrap.
int16_t to_int16(float v) {
    // Only NaN differs from itself. These tests must precede the cast, which is undefined in C++
    // for values that do not fit; -1.9 becomes -1.
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

} // namespace

// Positions are relative to the solid's box, so unpacking needs the same box to give the same
// place.
void save_pack_pos(const g_solid *solid, const vector &pos, uint16_t out[3]) {
    save_pack_pos_in_box(solid->bbox_min, solid->bbox_max, pos, out);
}

void save_unpack_pos(const g_solid *solid, const uint16_t in[3], vector &out) {
    save_unpack_pos_in_box(solid->bbox_min, solid->bbox_max, in, out);
}

void save_pack_pos_in_box(const vector &mn, const vector &mx, const vector &pos, uint16_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    for (int i = 0; i < 3; i++) {
        float c = pos[i];
        // One bad axis zeroes all three, and that unpacks as the box's minimum corner.
        if (!std::isfinite(c) || c < mn[i] || c > mx[i]) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        float extent = mx[i] - mn[i];
        // A flat box has one step along that axis.
        double step = extent > 0.0f ? (double(c) - mn[i]) * 65536.0 / extent : 0.0;
        // In a box from 0 to 100, 25 is stored as 16384 and comes back as 25; 100 would give
        // 65536, so it stops at 65535 and returns as about 99.998.
        out[i] = static_cast<uint16_t>(step >= 65535.0 ? 65535.0 : step);
    }
}

void save_unpack_pos_in_box(const vector &mn, const vector &mx, const uint16_t in[3], vector &out) {
    for (int i = 0; i < 3; i++)
        out[i] = mn[i] + float(in[i]) * (mx[i] - mn[i]) / 65536.0f;
}

void save_pack_normal(const vector &v, int16_t out[3]) {
    vector n = v;
    // Such vectors have no direction to normalize, so the x axis stands in.
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || vector_is_zero(n))
        n = {1, 0, 0};
    vector_normalize(n);
    for (int i = 0; i < 3; i++)
        out[i] = to_int16(n[i] * 32767.0f);
}

void save_unpack_normal(const int16_t in[3], vector &out) {
    out = {float(in[0]) / 32767.0f, float(in[1]) / 32767.0f, float(in[2]) / 32767.0f};
    // Three zeros cannot be normalized; other values are, since truncation changed their length.
    if (vector_is_zero(out))
        out = {1, 0, 0};
    else
        vector_normalize(out);
}

// Steps of 1/32, from -1024 to just under 1024: 1.03 is stored as 32 and returns as 1.0.
int16_t save_pack_coord_x32(float value) {
    return to_int16(value * 32.0f);
}

float save_unpack_coord_x32(int16_t packed) {
    return float(packed) * (1.0f / 32.0f);
}

void save_pack_vector(const vector &v, int16_t out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = save_pack_coord_x32(v[i]);
}

void save_unpack_vector(const int16_t in[3], vector &out) {
    for (int i = 0; i < 3; i++)
        out[i] = save_unpack_coord_x32(in[i]);
}

// Steps of 1/8, from -4096 to 4095.875.
int16_t save_pack_float_x8(float value) {
    return to_int16(value * 8.0f);
}

float save_unpack_float_x8(int16_t packed) {
    return float(packed) * 0.125f;
}

int32_t save_pack_timestamp(const timestamp &t) {
    // Stores the time left, not the clock value. -1 is kept for an unset timer, so a stamp exactly
    // -1 from now is stored as -2.
    if (t.value < 0) return -1;
    int left = timestamp_time_left(t);
    return left == -1 ? -2 : left;
}

void save_unpack_timestamp(int32_t packed, timestamp &t) {
    if (packed == -1) {
        timestamp_invalidate(t);
        return;
    }
    // Beyond half the clock's range a stamp would read as the other side.
    constexpr int32_t reach = TIMESTAMP_HALF - 1;
    // Set relative to the present clock, so a negative value gives a stamp already passed.
    timestamp_set(t, packed > reach ? reach : packed < -reach ? -reach : packed);
}

void save_put_float(uint8_t *p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    wire_put_u32(p, v);
}

float save_get_float(const uint8_t *p) {
    uint32_t v = wire_get_u32(p);
    float f;
    std::memcpy(&f, &v, 4);
    // Infinity and NaN are written as they are but read back as 0.
    return std::isfinite(f) ? f : 0.0f;
}
