/*
 * Reads the fixed 32-byte header of a bitmap file and derives the pixel format, the mip chain's
 * pixel count and the expected file size from it.
 */
#include "ysdk/bmpman/ybmutils.h"

#include "ysdk/bmpman/bmconvert.h"

#include <cstring>

bool ybm_parse_header(const uint8_t *d, size_t size, ybm_header *h) {
    if (size < size_t(YBM_HEADER_SIZE)) return false;
    // The output is filled before the range checks, so its values count only when the result is
    // true.
    std::memcpy(h->magic, d, 4);
    h->version = bm_get32(d + 4);
    h->width = bm_get32(d + 8);
    h->height = bm_get32(d + 12);
    h->format_code = bm_get32(d + 16);
    h->fps = bm_get32(d + 20);
    h->frames = bm_get32(d + 24);
    h->extra_mips = bm_get32(d + 28);
    // Sizes live in 16-bit fields and frame numbers in a byte.
    return h->width > 0 && h->width <= 0xFFFF && h->height > 0 && h->height <= 0xFFFF &&
           h->frames >= 1 && h->frames <= 255 && h->extra_mips >= 0 && h->extra_mips < 32;
}

int ybm_format(const ybm_header &h) {
    return h.format_code == 0   ? BM_FORMAT_1555
           : h.format_code == 1 ? BM_FORMAT_4444
                                : BM_FORMAT_565;
}

int ybm_chain_pixels(const ybm_header &h) {
    long long total = 0;
    // A side stops halving at 1: 8x2 with two extra mips gives 16 + 4 + 2 = 22 pixels. The sum is
    // 64-bit because 65535x65535 alone exceeds an int.
    int w = h.width, ht = h.height;
    for (int i = 0; i <= h.extra_mips; i++) {
        total += (long long)w * ht;
        w = w > 1 ? w / 2 : 1;
        ht = ht > 1 ? ht / 2 : 1;
    }
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : int(total);
}

size_t ybm_file_size(const ybm_header &h) {
    return size_t(YBM_HEADER_SIZE) + size_t(ybm_chain_pixels(h)) * 2 * size_t(h.frames);
}
