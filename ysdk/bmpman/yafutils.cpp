/*
 * Reads animations made of a fixed header, a table with one entry per frame, and the frame data.
 * The caller parses the header first; yaf_decode_frame then uses it to find and unpack any single
 * frame, with no state kept between calls, so frames can be decoded in any order. Packed frames
 * use the Targa packet decoder.
 */
#include "ysdk/bmpman/yafutils.h"

#include "ysdk/bmpman/bmconvert.h"
#include "ysdk/bmpman/targautils.h"

#include <cstring>

// The magic is copied but not judged, which is left to yaf_has_magic. On false the fields may
// already be filled.
bool yaf_parse_header(const uint8_t *d, size_t size, yaf_header *h) {
    if (size < size_t(YAF_HEADER_SIZE)) return false;
    std::memcpy(h->magic, d, 4);
    h->version = bm_get32(d + 4);
    h->width = bm_get32(d + 8);
    h->height = bm_get32(d + 12);
    h->bpp = bm_get32(d + 16);
    h->fps = bm_get32(d + 20);
    h->frames = bm_get32(d + 24);
    // These limits come first so that the product below stays well within 64 bits.
    return h->width > 0 && h->width <= 0xFFFF && h->height > 0 && h->height <= 0xFFFF &&
           h->frames >= 1 && h->frames <= 255 && yaf_format(h->bpp) != BM_FORMAT_UNKNOWN &&
           yaf_frame_bytes(*h) * h->frames <= YAF_MAX_PIXEL_BYTES;
}

bool yaf_fits(const yaf_header &h, uint64_t file_size) {
    uint64_t table = uint64_t(YAF_HEADER_SIZE) + 8 * uint64_t(h.frames);
    if (file_size < table) return false;
    uint64_t data = file_size - table;
    uint64_t need = uint64_t(yaf_frame_bytes(h));
    return h.version < 2 ? need <= data : need <= data * 128;
}

bool yaf_has_magic(const yaf_header &h) {
    return std::memcmp(h.magic, "YANI", 4) == 0;
}

int yaf_format(int bpp) {
    switch (bpp) {
    case 8:
        return BM_FORMAT_PAL8;
    case 16:
        return BM_FORMAT_565;
    case 24:
        return BM_FORMAT_BGR24;
    case 32:
        return BM_FORMAT_BGRA32;
    default:
        return BM_FORMAT_UNKNOWN;
    }
}

int64_t yaf_frame_bytes(const yaf_header &h) {
    return int64_t((h.bpp + 7) / 8) * h.width * h.height;
}

int yaf_decode_frame(const uint8_t *data, size_t size, const yaf_header &h, int frame,
                     uint8_t *pixels, size_t pixels_size, uint8_t *palette) {
    if (frame < 0 || frame >= h.frames) return -1;
    // Frame 2 has its entry at 28 + 16 = 44: four bytes of offset, counted from the start of the
    // file, then four of size.
    size_t entry = size_t(YAF_HEADER_SIZE) + 8 * size_t(frame);
    if (entry + 8 > size) return -1;
    int32_t offset = bm_get32(data + entry), fsize = bm_get32(data + entry + 4);
    // Negative values are refused before the casts, which would turn them into huge sizes.
    if (offset < 0 || fsize < 0 || size_t(offset) + size_t(fsize) > size) return -1;
    const uint8_t *p = data + offset;
    size_t left = size_t(fsize);
    // Each 8-bit frame begins with its own palette, whose 768 bytes are not part of the returned
    // count.
    if (h.bpp == 8) {
        if (left < 768) return -1;
        if (palette) std::memcpy(palette, p, 768);
        p += 768;
        left -= 768;
    }
    const int bpp = (h.bpp + 7) / 8;
    const int64_t frame_bytes = yaf_frame_bytes(h);
    if (frame_bytes <= 0 || frame_bytes > YAF_MAX_PIXEL_BYTES) return -1;
    const size_t need = size_t(frame_bytes);
    if (need > pixels_size) return -1;
    if (h.version < 2) {
        if (left < need) return -1;
        std::memcpy(pixels, p, need);
        return int(need);
    }
    // The frame is decoded as one stream, so packets here may cross row ends.
    return tga_rle_decode(pixels, p, left, int(need / size_t(bpp)), bpp);
}
