#pragma once

// Little-endian fields read and written in place, for the saved records.

#include <bit>
#include <cstdint>
#include <cstring>

inline void save_put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void save_put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}
inline void save_put_float(uint8_t *p, float f) {
    save_put32(p, std::bit_cast<uint32_t>(f));
}
inline uint16_t save_get16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t save_get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t save_get_int(const uint8_t *p) {
    return int32_t(save_get32(p));
}
inline float save_get_float(const uint8_t *p) {
    return std::bit_cast<float>(save_get32(p));
}
// A fixed text field: the text cut to size - 1 characters, the rest zeros.
inline void save_put_text(uint8_t *p, const char *text, size_t size) {
    std::memset(p, 0, size);
    size_t n = text ? std::strlen(text) : 0;
    std::memcpy(p, text, n < size ? n : size - 1);
}
// A fixed text field read into out (size + 1 bytes at least), always ended.
inline void save_get_text(const uint8_t *p, size_t size, char *out) {
    size_t n = 0;
    while (n < size && p[n])
        n++;
    std::memcpy(out, p, n);
    out[n] = 0;
}
