#pragma once

#include <cstddef>
#include <cstdint>

struct tga_header {
    uint8_t id_length;
    uint8_t cmap_type;
    uint8_t image_type;
    uint16_t cmap_first;
    uint16_t cmap_length;
    uint8_t cmap_entry_size;
    uint16_t x_origin, y_origin;
    int16_t width, height;
    uint8_t bpp;
    uint8_t descriptor;
};

constexpr int TGA_HEADER_SIZE = 18;

bool tga_parse_header(const uint8_t *data, size_t size, tga_header *out);
// True for a header of a kind, depth and size the decoder takes whose pixels
// a file of file_size bytes can hold (run-length packets at most 128 pixels
// each), so that what is allocated for it stays in proportion to the file.
bool tga_header_usable(const tga_header &h, uint64_t file_size);
void tga_build_header(uint8_t out[TGA_HEADER_SIZE], const tga_header &h);

// Decodes a whole targa file held in memory into pixels (width x height x
// bpp/8 bytes, pixels_size checked) and, for 8-bit files, a 768-byte r, g, b
// palette. 0 on success, 1 for a file outside the accepted values or too short.
int tga_decode(const uint8_t *data, size_t size, uint8_t *pixels, size_t pixels_size,
               uint8_t *palette);

// 0, or 1 when the file cannot be opened or its header is unusable.
int tga_read_header(const char *name, int *width, int *height, int *bpp, int path_type);
// 0, or 1 for an unaccepted or damaged file; a file that cannot be found at all
// is fatal. pixels_size is the size of the caller's buffer.
int tga_read_pixels(const char *name, uint8_t *pixels, size_t pixels_size, uint8_t *palette,
                    int path_type);

// Upper bound of what tga_rle_encode writes for count pixels.
size_t tga_rle_max_size(int count, int out_bpp);
// Encodes in_bytes of in_bpp-byte pixels into packets of out_bpp-byte
// pixels (2-byte R5G6B5 widened when out_bpp is 3). Returns bytes written.
int tga_rle_encode(uint8_t *out, const uint8_t *in, int out_bpp, int in_bpp, int in_bytes);
// Decodes packets until pixel_count pixels are out; a packet running past
// the end is cut there. Returns the bytes consumed, or -1 when the input ends
// first.
int tga_rle_decode(uint8_t *out, const uint8_t *in, size_t in_size, int pixel_count, int bpp);

// Writers with the standard top-row-first header; 0, or -1 on failure.
int tga_write(const char *name, const uint8_t *pixels, int width, int height, int bpp,
              int path_type);
int tga_write_rle(const char *name, const uint8_t *pixels, int width, int height, int bpp,
                  int path_type);
