/*
 * Covers small helpers that work on plain memory: a running checksum, a bit array, a string pool
 * and text functions. The bit array and the pool can sit on a caller's buffer, so several tests
 * read that buffer directly to see which bytes were touched. The checksum and the pool carry state
 * from call to call, and each test starts with fresh ones.
 */
#include "ysdk/strings/bitarray.h"
#include "ysdk/strings/crc32.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/strings/string_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
uint32_t crc_of(const char *s) {
    crc32 c;
    return crc32_update(c, reinterpret_cast<const uint8_t *>(s), static_cast<int>(strlen(s)));
}
} // namespace

TEST(Crc32, StartsAtZeroWithoutInversion) {
    EXPECT_EQ(crc_of("abc"), 0xCA6598D0u);
    // The usual CRC-32 of these digits is 0xCBF43926. Starting at zero and leaving out the final
    // inversion gives another value, so the two kinds cannot be mixed.
    EXPECT_EQ(crc_of("123456789"), 0x2DFD2D88u);
    EXPECT_EQ(crc_of("a"), 0x3AB551CEu);
    EXPECT_EQ(crc_of(""), 0u);
}

TEST(Crc32, PiecesAccumulate) {
    crc32 c;
    const uint8_t *p = reinterpret_cast<const uint8_t *>("abc");
    crc32_update(c, p, 1);
    // A piece of length 0 leaves the running value at that of "a". Adding "bc" then gives the same
    // result as "abc" in one call.
    EXPECT_EQ(crc32_update(c, p, 0), 0x3AB551CEu);
    EXPECT_EQ(crc32_update(c, p + 1, 2), 0xCA6598D0u);
    crc32_reset(c);
    EXPECT_EQ(c.value, 0u);
}

TEST(Bitarray, WrapsFillsAndSets) {
    uint8_t buf[2] = {0x12, 0x34};
    bitarray ba;
    // 9 bits round up to 2 bytes. Filling writes whole bytes, so the unused bits of the second
    // byte change too.
    bitarray_wrap(ba, buf, 9);
    EXPECT_EQ(ba.bytes, 2);
    bitarray_fill(ba, true);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xFF);
    bitarray_fill(ba, false);
    // Bits count from the lowest bit of each byte: bit 8 is bit 0 of byte 1, and bit 3 gives 0x08
    // in byte 0.
    bitarray_set(ba, 8, true);
    bitarray_set(ba, 3, true);
    EXPECT_EQ(buf[0], 0x08);
    EXPECT_EQ(buf[1], 0x01);
    EXPECT_TRUE(bitarray_test(ba, 8));
    EXPECT_FALSE(bitarray_test(ba, 7));
    bitarray_set(ba, 3, false);
    EXPECT_EQ(buf[0], 0);
    bitarray_dtor(ba); // not owned: the stack buffer stays
}

TEST(StringPool, InternReturnsFirstCopyIgnoringCase) {
    string_pool sp;
    string_pool_init_alloc(sp, 64);
    char *a = string_pool_intern(sp, "Data");
    char *b = string_pool_intern(sp, "dATA");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(b, "Data");
    char *c = string_pool_intern(sp, "maps");
    EXPECT_NE(c, a);
    EXPECT_EQ(sp.count, 2);
    // "Data" and "maps" take 5 bytes each with their terminators; the repeated "dATA" added
    // nothing.
    EXPECT_EQ(sp.used, 10);
    EXPECT_EQ(string_pool_add(sp, nullptr), nullptr);
    string_pool_free(sp);
    EXPECT_EQ(sp.data, nullptr);
    EXPECT_EQ(sp.capacity, 0);
}

TEST(StringPool, FullPoolRefusesWithoutWriting) {
    char buf[10];
    memset(buf, 'x', sizeof buf);
    string_pool sp;
    string_pool_init(sp, buf, 8, false);
    EXPECT_NE(string_pool_add(sp, "abcd"), nullptr); // 5 bytes
    EXPECT_NE(string_pool_add(sp, "ef"), nullptr);   // 8 bytes: exactly full
    // Even empty text needs one byte for its terminator, and none is left.
    EXPECT_EQ(string_pool_add(sp, ""), nullptr);
    EXPECT_EQ(string_pool_intern(sp, "zz"), nullptr);
    EXPECT_EQ(sp.used, 8);
    EXPECT_EQ(sp.count, 2);
    EXPECT_EQ(buf[8], 'x');
    // Text already in the pool is still found when the pool is full, since no space is needed.
    // "ef" starts right after the 5 bytes of "abcd".
    EXPECT_EQ(string_pool_intern(sp, "EF"), buf + 5);
}

TEST(TextHelpers, TrimCopy) {
    struct {
        const char *in, *out;
    } cases[] = {{"  \t\n ", ""}, {" a b \r\n", "a b"}, {"x", "x"}, {"", ""}};
    for (auto &c : cases) {
        char out[32];
        str_trim_copy(out, c.in);
        EXPECT_STREQ(out, c.out) << '"' << c.in << '"';
    }
}

TEST(TextHelpers, StristrLowerAndInt) {
    const char *h = "Hello World";
    EXPECT_EQ(str_stristr(h, "WORLD"), h + 6);
    EXPECT_EQ(str_stristr(h, "worlds"), nullptr);
    EXPECT_EQ(str_stristr(h, ""), h);
    std::string longer(2000, 'a');
    longer += "Needle";
    EXPECT_EQ(str_stristr(longer.c_str(), "nEEDLE"), longer.c_str() + 2000);
    char s[] = "MiXeD 12";
    EXPECT_EQ(str_lower(s), s);
    EXPECT_STREQ(s, "mixed 12");
    char n[16];
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, which is
    // also why its digits cannot be had by simply negating it.
    str_from_int(n, -2147483647 - 1);
    EXPECT_STREQ(n, "-2147483648");
}

TEST(TextHelpers, BitmapErrorTexts) {
    EXPECT_STREQ(bm_error_text(0), "No error.");
    EXPECT_STREQ(bm_error_text(3), "Unsupported PCX version.");
    EXPECT_STREQ(bm_error_text(6), "Error writing data.");
    EXPECT_STREQ(bm_error_text(7), "");
    EXPECT_STREQ(bm_error_text(-1), "");
}
