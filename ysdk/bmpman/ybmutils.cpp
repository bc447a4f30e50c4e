#include "ysdk/bmpman/ybmutils.h"

#include "ysdk/bmpman/bmconvert.h"

#include <cstring>

namespace {

int32_t get32(const uint8_t *p) { return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)); }
void put32(uint8_t *p, int32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

} // namespace

bool ybm_parse_header(const uint8_t *d, size_t size, ybm_header *h)
{
    if (size < size_t(YBM_HEADER_SIZE)) return false;
    std::memcpy(h->magic, d, 4);
    h->version = get32(d + 4);
    h->width = get32(d + 8);
    h->height = get32(d + 12);
    h->format_code = get32(d + 16);
    h->fps = get32(d + 20);
    h->frames = get32(d + 24);
    h->extra_mips = get32(d + 28);
    // Sizes live in 16-bit fields and frame numbers in a byte.
    return h->width > 0 && h->width <= 0xFFFF && h->height > 0 && h->height <= 0xFFFF &&
           h->frames >= 1 && h->frames <= 255 && h->extra_mips >= 0 && h->extra_mips < 32;
}

void ybm_build_header(uint8_t d[YBM_HEADER_SIZE], const ybm_header &h)
{
    std::memcpy(d, h.magic, 4);
    put32(d + 4, h.version);
    put32(d + 8, h.width);
    put32(d + 12, h.height);
    put32(d + 16, h.format_code);
    put32(d + 20, h.fps);
    put32(d + 24, h.frames);
    put32(d + 28, h.extra_mips);
}

int ybm_format(const ybm_header &h)
{
    return h.format_code == 0 ? BM_FORMAT_1555 : h.format_code == 1 ? BM_FORMAT_4444 : BM_FORMAT_565;
}

int ybm_chain_pixels(const ybm_header &h)
{
    long long total = 0;
    int w = h.width, ht = h.height;
    for (int i = 0; i <= h.extra_mips; i++) {
        total += (long long)w * ht;
        w = w > 1 ? w / 2 : 1;
        ht = ht > 1 ? ht / 2 : 1;
    }
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : int(total);
}

size_t ybm_file_size(const ybm_header &h)
{
    return size_t(YBM_HEADER_SIZE) + size_t(ybm_chain_pixels(h)) * 2 * size_t(h.frames);
}
