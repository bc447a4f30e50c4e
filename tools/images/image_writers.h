#pragma once

// Fixture writers for the image formats the bitmap layer reads. They build
// whole files in memory; options make the malformed ones tests need.

#include <cstdint>
#include <string>
#include <vector>

struct tga_fixture {
    int width = 0, height = 0;
    int bpp = 24;          // 8, 16, 24 or 32
    int image_type = 2;    // 1 or 9 colour-mapped, 2 or 10 true colour, 3 or 11 grey
    bool top_first = true; // descriptor 0x20
    int id_length = 0;
    int cmap_length = 0;          // entries written from palette (r, g, b)
    std::vector<uint8_t> pixels;  // top row first, width x height x bpp/8
    std::vector<uint8_t> palette; // r, g, b per entry
    int descriptor_alpha = -1;    // low descriptor bits; -1 picks from bpp
};
std::vector<uint8_t> tga_fixture_bytes(const tga_fixture &f);

struct pcx_fixture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width x height indices
    std::vector<uint8_t> palette; // 768 bytes r, g, b
};
std::vector<uint8_t> pcx_fixture_bytes(const pcx_fixture &f);

struct ybm_fixture {
    int version = 2;
    int width = 0, height = 0;
    int format_code = 2; // 0 A1R5G5B5, 1 A4R4G4B4, other R5G6B5
    int fps = 0;
    int extra_mips = 0;
    // One entry per frame: its whole mip chain of 16-bit pixels, as stored.
    std::vector<std::vector<uint16_t>> frames;
};
std::vector<uint8_t> ybm_fixture_bytes(const ybm_fixture &f);

struct yaf_fixture {
    int version = 2; // below 2 raw frames, else run-length packets
    int width = 0, height = 0;
    int bpp = 24;
    int fps = 10;
    std::vector<std::vector<uint8_t>> frames;   // width x height x bpp/8 each
    std::vector<std::vector<uint8_t>> palettes; // 768 bytes per frame for 8 bits
};
std::vector<uint8_t> yaf_fixture_bytes(const yaf_fixture &f);

// An MPEG sequence header carrying only the picture size, padded to size.
std::vector<uint8_t> m2v_fixture_bytes(int width, int height, int size);

bool fixture_write_file(const std::string &path, const std::vector<uint8_t> &bytes);
