#pragma once

#include <cstdint>

// CRC-32 over the reflected polynomial 0xEDB88320, started at 0 and never
// inverted: "abc" gives 0xCA6598D0, not the usual zlib value.
struct crc32 {
    uint32_t value = 0;
};

void crc32_reset(crc32 &c);
uint32_t crc32_update(crc32 &c, const uint8_t *data, int len);
