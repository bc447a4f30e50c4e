#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct yaf_header {
    uint8_t magic[4]; // "YANI"
    int32_t version;
    int32_t width;
    int32_t height;
    int32_t bpp;
    int32_t fps;
    int32_t frames;
};

constexpr int YAF_HEADER_SIZE = 28;

// Most pixel bytes a whole animation may take.
constexpr int64_t YAF_MAX_PIXEL_BYTES = 256ll << 20;

// False for a short header, a depth other than 8, 16, 24 or 32 bits, or
// sizes past YAF_MAX_PIXEL_BYTES.
bool yaf_parse_header(const uint8_t *data, size_t size, yaf_header *out);
// True when a file of file_size bytes can hold the frames its header claims:
// raw frames byte for byte, packets at most 128 pixels for 2 bytes.
bool yaf_fits(const yaf_header &h, uint64_t file_size);
bool yaf_has_magic(const yaf_header &h);
// 8, 16, 24, 32 bits give formats 1, 3, 6, 7; anything else 0.
int yaf_format(int bpp);
int64_t yaf_frame_bytes(const yaf_header &h);

// Decodes frame i of a whole file held in memory into pixels (frame bytes,
// checked) and, for 8 bits, a 768-byte palette (may be null). Returns the
// bytes taken from the frame, or -1 when the file is damaged or short.
int yaf_decode_frame(const uint8_t *data, size_t size, const yaf_header &h, int frame,
                     uint8_t *pixels, size_t pixels_size, uint8_t *palette);
