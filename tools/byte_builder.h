#pragma once

// Little-endian bytes appended one field at a time, for the writers of the
// binary formats; and the override rule their fixtures share.

#include "ysdk/math/vector.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct byte_builder {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        u8((uint8_t)v);
        u8((uint8_t)(v >> 8));
    }
    void i16(int16_t v) { u16((uint16_t)v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++)
            u8((uint8_t)(v >> (8 * i)));
    }
    void i32(int32_t v) { u32((uint32_t)v); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void vec(const vector &v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    void bytes(const void *p, size_t n) {
        const auto *c = static_cast<const uint8_t *>(p);
        b.insert(b.end(), c, c + n);
    }
    // A fixed field: the text cut or padded with NULs.
    void field(const std::string &s, size_t n) {
        for (size_t i = 0; i < n; i++)
            u8(i < s.size() ? (uint8_t)s[i] : 0);
    }
    // Overwrites the i-th 32-bit word already written.
    void word(size_t i, int32_t v) {
        for (size_t k = 0; k < 4; k++)
            b[4 * i + k] = (uint8_t)((uint32_t)v >> (8 * k));
    }
};

// A fixture's override of a written field, or the value computed when it is
// below 0.
inline int byte_pick(int override_value, int computed) {
    return override_value >= 0 ? override_value : computed;
}
