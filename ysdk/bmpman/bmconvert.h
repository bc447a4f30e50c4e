#pragma once

#include <cstdint>

// Pixel format codes shared by the whole graphics layer.
enum bm_format : int {
    BM_FORMAT_UNKNOWN = 0,
    BM_FORMAT_PAL8 = 1,     // 8-bit index into a 768-byte r, g, b palette
    BM_FORMAT_ALPHA8 = 2,   // 8-bit alpha over white
    BM_FORMAT_565 = 3,      // R5G6B5
    BM_FORMAT_4444 = 4,     // A4R4G4B4
    BM_FORMAT_1555 = 5,     // A1R5G5B5
    BM_FORMAT_BGR24 = 6,    // bytes b, g, r
    BM_FORMAT_BGRA32 = 7,   // bytes b, g, r, a
    BM_FORMAT_NATIVE16 = 8, // already in the texture's own 16-bit layout
};

int bm_bytes_per_pixel(int format);
int bm_bits_per_pixel(int format);
bool bm_format_has_alpha(int format);

// Converts count pixels. Colour formats (3 to 7) convert into each other;
// palette, alpha-only and native pixels convert only into their own format
// (anything else leaves dst untouched).
void bm_convert_pixels(void *dst, int dst_format, const void *src, int src_format, int count);

// One pixel of any format widened to bytes b, g, r, a; the palette (768
// bytes r, g, b) serves format 1, 8-bit alpha is white with that alpha.
void bm_pixel_to_bgra(const uint8_t *p, int format, const uint8_t *palette, uint8_t out[4]);

// Widening of packed channels to 8 bits, as the texture upload does it.
inline int bm_widen5(int v) {
    return v * 255 / 31;
}
inline int bm_widen6(int v) {
    return v * 255 / 63;
}
inline int bm_widen4(int v) {
    return v * 17;
}

inline uint16_t bm_get16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline void bm_put16(uint8_t *p, unsigned v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline int32_t bm_get32(const uint8_t *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
