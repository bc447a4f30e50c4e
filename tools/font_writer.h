#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bitmap fonts (.yf). Glyph pixels are rows of width pixels, height
// rows; a pixel is one byte (alpha level 0..14, or a palette index) or, for
// the 4-4-4-4 kind, two bytes little-endian. A glyph's offset field counts
// pixels from the start of the pixel data.
struct yf_glyph {
    int spacing = 0;
    int width = 0;
    std::vector<uint8_t> pixels;
};

struct yf_kern {
    uint8_t glyph1, glyph2;
    int8_t adjust;
};

struct yf_font_desc {
    int32_t signature = 0x46594E54;
    int32_t version = 1;
    int32_t kind = 15; // 15, -16 or 0x0F0F0F0F
    int32_t first_char = 32;
    int32_t default_spacing = 4;
    int32_t height = 8;
    std::vector<yf_glyph> glyphs;
    std::vector<yf_kern> kerns;   // sorted here by glyph 1, then glyph 2
    std::vector<uint8_t> palette; // 1024 bytes, kind -16 only
    int padding = 0;              // zero bytes after the glyphs' pixels
};

std::vector<uint8_t> yf_font_bytes(const yf_font_desc &font);
bool yf_font_write(const std::string &path, const yf_font_desc &font, std::string *error = nullptr);
