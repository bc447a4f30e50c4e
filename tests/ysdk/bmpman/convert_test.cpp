/*
 * Checks bm_convert_pixels against pixel bytes worked out by hand, one source and destination
 * format pair per table row. The rows convert a single pixel each, and the last test converts
 * three in one call to see that both pointers move on by their own pixel size. The 16-bit formats
 * are listed low byte first.
 */
#include "ysdk/bmpman/bmconvert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    int src_format;
    std::vector<uint8_t> src;
    int dst_format;
    std::vector<uint8_t> want;
};

TEST(BmConvert, EachListedPair) {
    // In the first row blue is 142 >> 3 = 17, green 121 >> 2 = 30 and red 121 >> 3 = 15, which
    // pack to 0x7BD1 and are stored as D1, 7B.
    const Case cases[] = {
        // Checkerboard blue 142 on red and green 121.
        {BM_FORMAT_BGR24, {142, 121, 121}, BM_FORMAT_565, {0xD1, 0x7B}},
        {BM_FORMAT_BGR24, {142, 121, 121}, BM_FORMAT_1555, {0xF1, 0xBD}},
        {BM_FORMAT_BGRA32, {142, 121, 121, 0}, BM_FORMAT_565, {0xD1, 0x7B}},
        {BM_FORMAT_BGRA32, {255, 255, 255, 127}, BM_FORMAT_1555, {0xFF, 0x7F}},
        {BM_FORMAT_BGRA32, {255, 255, 255, 128}, BM_FORMAT_1555, {0xFF, 0xFF}},
        {BM_FORMAT_BGRA32, {0x10, 0x20, 0x30, 0xF0}, BM_FORMAT_4444, {0x21, 0xF3}},
        {BM_FORMAT_BGRA32, {1, 2, 3, 4}, BM_FORMAT_BGR24, {1, 2, 3}},
        {BM_FORMAT_565, {0xFF, 0xFF}, BM_FORMAT_4444, {0xFF, 0xFF}},
        {BM_FORMAT_565, {0x00, 0x00}, BM_FORMAT_4444, {0x00, 0xF0}},
        // Opaque white stays opaque white.
        {BM_FORMAT_4444, {0xFF, 0xFF}, BM_FORMAT_BGRA32, {255, 255, 255, 255}},
        {BM_FORMAT_4444, {0x21, 0x83}, BM_FORMAT_BGRA32, {17, 34, 51, 136}},
        {BM_FORMAT_1555, {0x34, 0x12}, BM_FORMAT_1555, {0x34, 0x12}},
    };
    for (const Case &c : cases) {
        // No row expects 0xAA, so a pair that the converter leaves unwritten cannot pass.
        std::vector<uint8_t> out(c.want.size(), 0xAA);
        bm_convert_pixels(out.data(), c.dst_format, c.src.data(), c.src_format, 1);
        EXPECT_EQ(out, c.want) << c.src_format << " -> " << c.dst_format;
    }
}

TEST(BmConvert, OtherColourPairsGoThroughThirtyTwoBits) {
    // In the 1555 rows a five-bit 31 widens to 255, and a clear top bit gives alpha 0.
    const Case cases[] = {
        {BM_FORMAT_BGR24, {0xFF, 0x80, 0x00}, BM_FORMAT_4444, {0x8F, 0xF0}},
        {BM_FORMAT_565, {0xFF, 0xFF}, BM_FORMAT_1555, {0xFF, 0xFF}},
        {BM_FORMAT_1555, {0x1F, 0x00}, BM_FORMAT_BGR24, {255, 0, 0}},
        {BM_FORMAT_1555, {0x00, 0x7C}, BM_FORMAT_BGRA32, {0, 0, 255, 0}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out(c.want.size(), 0xAA);
        bm_convert_pixels(out.data(), c.dst_format, c.src.data(), c.src_format, 1);
        EXPECT_EQ(out, c.want) << c.src_format << " -> " << c.dst_format;
    }
    // Palette and alpha-only pixels have no colour of their own here.
    uint8_t src[1] = {3}, dst[2] = {0xAA, 0xBB};
    bm_convert_pixels(dst, BM_FORMAT_565, src, BM_FORMAT_PAL8, 1);
    EXPECT_EQ(dst[0], 0xAA);
    EXPECT_EQ(dst[1], 0xBB);
}

TEST(BmConvert, RunOfPixelsAdvancesBoth) {
    // Pure red, green and blue in b, g, r order: 3 source bytes for every 2 written.
    uint8_t src[] = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    uint16_t dst[3] = {};
    bm_convert_pixels(dst, BM_FORMAT_565, src, BM_FORMAT_BGR24, 3);
    EXPECT_EQ(dst[0], 0xF800);
    EXPECT_EQ(dst[1], 0x07E0);
    EXPECT_EQ(dst[2], 0x001F);
}

} // namespace
