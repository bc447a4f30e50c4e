/*
 * Appends numbers, vectors and text to a growing byte vector, low byte first whatever the host's
 * own order. The multi-byte writers are built on the narrower ones, down to u8, and signed and
 * float values go out as their unchanged bit patterns, so shifts alone decide the layout. Raw byte
 * runs are copied in as they stand.
 */
#pragma once

// A little-endian byte builder shared by the fixture writers.

#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

struct out_bytes {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        u8((uint8_t)v);
        u8((uint8_t)(v >> 8));
    }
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
    void q(const quat &v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
        f32(v.w);
    }
    void bytes(const void *p, size_t n) {
        const auto *c = static_cast<const uint8_t *>(p);
        b.insert(b.end(), c, c + n);
    }
    // A NUL-ended string.
    void str(const std::string &s) {
        bytes(s.data(), s.size());
        u8(0);
    }
    // A fixed field: the text cut or padded with NULs.
    void field(const std::string &s, size_t n) {
        // Text of n bytes or more fills the field and leaves no NUL at its end.
        for (size_t i = 0; i < n; i++)
            u8(i < s.size() ? (uint8_t)s[i] : 0);
    }
};
