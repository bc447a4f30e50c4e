/*
 * Computes a table-driven CRC-32 whose running value lives in the caller's struct, so data may be
 * fed in pieces.
 */
#include "ysdk/strings/crc32.h"

namespace {

struct crc_table {
    uint32_t t[256];
    crc_table() {
        for (uint32_t i = 0; i < 256; ++i) {
            // Entry i is the remainder of byte i after eight shifts, lowest bit first.
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
    }
};

const uint32_t *table() {
    static const crc_table tab;
    return tab.t;
}

} // namespace

void crc32_reset(crc32 &c) {
    c.value = 0;
}

uint32_t crc32_update(crc32 &c, const uint8_t *data, int len) {
    if (len <= 0) return c.value;
    const uint32_t *t = table();
    uint32_t v = c.value;
    for (int i = 0; i < len; ++i)
        v = (v >> 8) ^ t[(v ^ data[i]) & 0xFF];
    c.value = v;
    return v;
}
