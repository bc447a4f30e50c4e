#pragma once

#include <cstddef>
#include <cstdint>

struct ybm_header {
    uint8_t magic[4];
    int32_t version;
    int32_t width;
    int32_t height;
    int32_t format_code; // 0 A1R5G5B5, 1 A4R4G4B4, other R5G6B5
    int32_t fps;
    int32_t frames;
    int32_t extra_mips;
};

constexpr int YBM_HEADER_SIZE = 32;

// False for a short header or sizes no bitmap can have.
bool ybm_parse_header(const uint8_t *data, size_t size, ybm_header *out);
int ybm_format(const ybm_header &h);
// Pixels of one frame's mip chain.
int ybm_chain_pixels(const ybm_header &h);
// Bytes the file must hold for its header's claims.
size_t ybm_file_size(const ybm_header &h);
