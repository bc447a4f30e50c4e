/*
 * Sizes, converts and widens pixels between the format codes. A conversion copies equal formats
 * whole, handles the listed pairs directly, and sends the remaining colour pairs through 32-bit
 * BGRA one pixel at a time. Nothing is kept between calls, and buffers are taken as tightly
 * packed, so callers with padded rows convert row by row.
 */
#include "ysdk/bmpman/bmconvert.h"

#include <cstring>

int bm_bytes_per_pixel(int format) {
    switch (format) {
    case BM_FORMAT_565:
    case BM_FORMAT_4444:
    case BM_FORMAT_1555:
    case BM_FORMAT_NATIVE16:
        return 2;
    case BM_FORMAT_BGR24:
        return 3;
    case BM_FORMAT_BGRA32:
        return 4;
    // Palette and alpha-only pixels take one byte, and so does an unknown code; a size worked out
    // from format 0 is therefore not zero.
    default:
        return 1;
    }
}

int bm_bits_per_pixel(int format) {
    return bm_bytes_per_pixel(format) * 8;
}

bool bm_format_has_alpha(int format) {
    return format == BM_FORMAT_4444 || format == BM_FORMAT_1555 || format == BM_FORMAT_BGRA32;
}

namespace {

// Relies on the enum keeping the colour formats in one unbroken range.
bool colour_format(int f) {
    return f >= BM_FORMAT_565 && f <= BM_FORMAT_BGRA32;
}

// Drops the low bits of each channel: b 255, g 128, r 8 become 31, 32 and 1, packed as 0x0C1F.
unsigned to565(const uint8_t *bgr) {
    return unsigned((bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | (bgr[0] >> 3));
}

// Leaves the top bit clear so that the caller can put the alpha bit there.
unsigned to555(const uint8_t *bgr) {
    return unsigned((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
}

} // namespace

void bm_convert_pixels(void *dst_v, int dst_format, const void *src_v, int src_format, int count) {
    auto *dst = static_cast<uint8_t *>(dst_v);
    const auto *src = static_cast<const uint8_t *>(src_v);
    if (count <= 0) return;
    // Tested before the colour formats, so palette, alpha-only and native pixels can still be
    // copied to their own kind.
    if (dst_format == src_format) {
        std::memcpy(dst, src, size_t(count) * size_t(bm_bytes_per_pixel(src_format)));
        return;
    }
    const int sbpp = bm_bytes_per_pixel(src_format);
    const int dbpp = bm_bytes_per_pixel(dst_format);
    for (int i = 0; i < count; i++, src += sbpp, dst += dbpp) {
        // Source and target share one number, so BGR24 to 565 is 6 * 16 + 3 = 99. Pairs stay
        // distinct as long as format codes are below 16.
        switch (src_format * 16 + dst_format) {
        case BM_FORMAT_BGR24 * 16 + BM_FORMAT_565:
        case BM_FORMAT_BGRA32 * 16 + BM_FORMAT_565:
            bm_put16(dst, to565(src));
            break;
        case BM_FORMAT_BGR24 * 16 + BM_FORMAT_1555:
            bm_put16(dst, 0x8000 | to555(src));
            break;
        case BM_FORMAT_BGRA32 * 16 + BM_FORMAT_1555:
            // One bit of alpha remains: 128 and above is opaque, 127 and below is clear.
            bm_put16(dst, (src[3] >= 128 ? 0x8000 : 0) | to555(src));
            break;
        case BM_FORMAT_BGRA32 * 16 + BM_FORMAT_4444:
            bm_put16(dst, unsigned((src[3] >> 4) << 12 | (src[2] >> 4) << 8 | (src[1] >> 4) << 4 |
                                   (src[0] >> 4)));
            break;
        case BM_FORMAT_BGRA32 * 16 + BM_FORMAT_BGR24:
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            break;
        case BM_FORMAT_565 * 16 + BM_FORMAT_4444: {
            unsigned p = bm_get16(src);
            unsigned r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            bm_put16(dst, 0xF000 | (r >> 1) << 8 | (g >> 2) << 4 | (b >> 1));
            break;
        }
        case BM_FORMAT_4444 * 16 + BM_FORMAT_BGRA32: {
            // Full 4-bit value 15 widens to 255 (x17), so opaque stays opaque.
            unsigned p = bm_get16(src);
            dst[0] = uint8_t(bm_widen4(p & 15));
            dst[1] = uint8_t(bm_widen4((p >> 4) & 15));
            dst[2] = uint8_t(bm_widen4((p >> 8) & 15));
            dst[3] = uint8_t(bm_widen4((p >> 12) & 15));
            break;
        }
        default: {
            // Other pairs of colour formats go through the 32-bit form, so a
            // device with unusual texture formats still gets the picture.
            if (!colour_format(src_format) || !colour_format(dst_format)) return;
            // The recursion goes one level deep, because BGRA32 has a direct case above for each
            // other colour format.
            uint8_t bgra[4];
            bm_pixel_to_bgra(src, src_format, nullptr, bgra);
            if (dst_format == BM_FORMAT_BGRA32)
                std::memcpy(dst, bgra, 4);
            else
                bm_convert_pixels(dst, dst_format, bgra, BM_FORMAT_BGRA32, 1);
        }
        }
    }
}

void bm_pixel_to_bgra(const uint8_t *p, int format, const uint8_t *palette, uint8_t out[4]) {
    unsigned v;
    switch (format) {
    case BM_FORMAT_PAL8:
        // The palette stores r, g, b and the output wants b, g, r, hence the reversed offsets.
        // Without a palette the index itself serves as a grey level.
        if (palette) {
            out[0] = palette[p[0] * 3 + 2];
            out[1] = palette[p[0] * 3 + 1];
            out[2] = palette[p[0] * 3];
        } else {
            out[0] = out[1] = out[2] = p[0];
        }
        out[3] = 255;
        break;
    case BM_FORMAT_ALPHA8:
        out[0] = out[1] = out[2] = 255;
        out[3] = p[0];
        break;
    case BM_FORMAT_565:
        v = bm_get16(p);
        out[0] = uint8_t(bm_widen5(v & 31));
        out[1] = uint8_t(bm_widen6((v >> 5) & 63));
        out[2] = uint8_t(bm_widen5((v >> 11) & 31));
        out[3] = 255;
        break;
    case BM_FORMAT_4444:
        v = bm_get16(p);
        // The nibbles lie in b, g, r, a order from the low end, the same order as the output
        // bytes.
        for (int c = 0; c < 4; c++)
            out[c] = uint8_t(bm_widen4((v >> (4 * c)) & 15));
        break;
    case BM_FORMAT_1555:
        v = bm_get16(p);
        out[0] = uint8_t(bm_widen5(v & 31));
        out[1] = uint8_t(bm_widen5((v >> 5) & 31));
        out[2] = uint8_t(bm_widen5((v >> 10) & 31));
        out[3] = v & 0x8000 ? 255 : 0;
        break;
    case BM_FORMAT_BGR24:
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = 255;
        break;
    case BM_FORMAT_BGRA32:
        std::memcpy(out, p, 4);
        break;
    // Native 16-bit pixels end here too, as their layout is not known to this code, and come out
    // as transparent black.
    default:
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}
