#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Result codes, matching the bitmap error texts.
enum {
    PCX_ERROR_NONE = 0,
    PCX_ERROR_OPENING = 1,
    PCX_ERROR_NO_HEADER = 2,
    PCX_ERROR_WRONG_VERSION = 3,
    PCX_ERROR_READING = 4,
    PCX_ERROR_NO_PALETTE = 5,
    PCX_ERROR_WRITING = 6,
};

constexpr int PCX_HEADER_SIZE = 128;

// Header checks on a file held in memory.
int pcx_parse_header(const uint8_t *data, size_t size, int *width, int *height, int *bpl);
// Pixels (width x height bytes, pixels_size checked) and the 768-byte palette.
int pcx_decode(const uint8_t *data, size_t size, uint8_t *pixels, size_t pixels_size,
               uint8_t *palette);

int pcx_read_header(const char *name, int *width, int *height, int *bpp, uint8_t *palette,
                    int path_type);
int pcx_read_pixels(const char *name, uint8_t *pixels, size_t pixels_size, uint8_t *palette,
                    int path_type);
int pcx_write(const char *name, int width, int height, const uint8_t *const *rows,
              const uint8_t *palette);

// The whole file as pcx_write writes it.
std::vector<uint8_t> pcx_encode(int width, int height, const uint8_t *const *rows,
                                const uint8_t *palette);
