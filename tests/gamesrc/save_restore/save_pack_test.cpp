/*
 * Checks how positions, lengths, directions and timers shrink to small integers for the save image
 * and what comes back from them. Each test packs values with known results, then unpacks some and
 * compares within the loss the steps allow. The edge cases matter most: input outside the range, a
 * zero vector, and a timer whose packed value would read as stopped.
 */
#include "g_solid/types.h"
#include "gamesrc/save_restore/save_pack.h"
#include "ysdk/timer/timestamp.h"

#include <gtest/gtest.h>

#include <limits>

// A coordinate becomes its share of the box times 65536, truncated and held to 65535: x = 0 in
// -10..10 gives 0.5 * 65536 = 32768. If one coordinate is outside or not a number, all three pack
// to 0, the box's low corner.
TEST(SavePack, PositionsAreStepsOfTheLevelBox) {
    g_solid s{};
    s.bbox_min = {-10, 0, 0};
    s.bbox_max = {10, 4, 0}; // flat along z
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        vector p;
        uint16_t x, y, z;
    } cases[] = {
        {{-10, 0, 0}, 0, 0, 0},
        {{0, 1, 0}, 32768, 16384, 0},
        {{10, 4, 0}, 65535, 65535, 0}, // the far corner stops at the last step
        {{-5, 3.9999f, 0}, 16384, 65534, 0},
        {{11, 1, 0}, 0, 0, 0}, // outside
        {{0, 1, 0.5f}, 0, 0, 0},
        {{nan, 1, 0}, 0, 0, 0},
    };
    for (const auto &t : cases) {
        // Starts from nonzero values so that the expected zeros prove the call wrote them.
        uint16_t out[3] = {9, 9, 9};
        save_pack_pos(&s, t.p, out);
        EXPECT_EQ(out[0], t.x) << t.p.x << " " << t.p.y;
        EXPECT_EQ(out[1], t.y) << t.p.x << " " << t.p.y;
        EXPECT_EQ(out[2], t.z) << t.p.x << " " << t.p.y;
    }
    // 49152 / 65536 * 20 - 10 = 5. On the flat axis even the highest step comes back as the box's
    // one z.
    const uint16_t packed[3] = {49152, 8192, 65535};
    vector p;
    save_unpack_pos(&s, packed, p);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 0.5f);
    EXPECT_EQ(p.z, 0.0f);
}

// Truncation is toward zero: -2.2 * 32 = -70.4 gives -70, and -2.2 * 8 = -17.6 gives -17, which
// comes back as -2.125. Results beyond 16 bits stop at -32768 or 32767 instead of wrapping.
TEST(SavePack, ValuesTruncateToTheirStepsAndStopAtTheEnds) {
    struct {
        float v;
        int16_t x32, x8;
    } cases[] = {
        {1.0f, 32, 8},           {-0.03f, 0, 0},          {0.99f, 31, 7},
        {-2.2f, -70, -17},       {2000.0f, 32767, 16000}, {-5000.0f, -32768, -32768},
        {5000.0f, 32767, 32767},
    };
    for (const auto &t : cases) {
        EXPECT_EQ(save_pack_coord_x32(t.v), t.x32) << t.v;
        EXPECT_EQ(save_pack_float_x8(t.v), t.x8) << t.v;
    }
    int16_t v[3];
    save_pack_vector({1.5f, -0.25f, 3}, v);
    EXPECT_EQ(v[0], 48);
    EXPECT_EQ(v[1], -8);
    vector back;
    save_unpack_vector(v, back);
    EXPECT_EQ(back.y, -0.25f);
    EXPECT_EQ(save_unpack_float_x8(-17), -2.125f);
}

TEST(SavePack, NormalsComeBackUnitLength) {
    struct {
        vector v;
        int16_t x, y, z;
    } cases[] = {
        {{0, 2, 0}, 0, 32767, 0},
        {{0, 0, 0}, 32767, 0, 0}, // no direction: along x
        {{3, 0, -4}, 19660, 0, -26213},
    };
    for (const auto &c : cases) {
        int16_t p[3];
        save_pack_normal(c.v, p);
        EXPECT_EQ(p[0], c.x);
        EXPECT_EQ(p[1], c.y);
        EXPECT_EQ(p[2], c.z);
        vector back;
        save_unpack_normal(p, back);
        // Truncated parts are slightly short, so unpacking has to normalize again to meet this
        // tolerance.
        EXPECT_NEAR(vector_length(back), 1.0f, 1e-6f);
    }
}

// -1 is kept for a stopped timer. One that elapsed 1 ms ago, 999 - 1000, would pack to the same
// value, so it becomes -2.
TEST(SavePack, TimestampsKeepTheirTimeLeftStoppedOrElapsed) {
    timestamp_clocks_reset();
    timestamp running, stopped, elapsed, just;
    timestamp_set(running, 5000);
    timestamp_set(elapsed, 100);
    timestamp_set(just, 999);
    timestamp_advance_clocks(1000);
    EXPECT_EQ(save_pack_timestamp(running), 4000);
    EXPECT_EQ(save_pack_timestamp(stopped), -1);
    EXPECT_EQ(save_pack_timestamp(elapsed), -900);
    EXPECT_EQ(save_pack_timestamp(just), -2) << "elapsed by 1 ms is not stopped";

    timestamp_advance_clocks(123456); // restored later, on another clock
    timestamp back;
    save_unpack_timestamp(4000, back);
    EXPECT_EQ(timestamp_time_left(back), 4000);
    save_unpack_timestamp(-1, back);
    EXPECT_EQ(back.value, -1);
    save_unpack_timestamp(-900, back);
    EXPECT_TRUE(timestamp_elapsed(back));
    timestamp_clocks_reset();
}
