/*
 * Checks the fast numeric helpers against the standard library or values worked out by hand. The
 * approximate roots get a relative tolerance, while random draws, rounding and text output are
 * compared exactly where the result is fixed. Tests that depend on random numbers seed the
 * generator first, since its state is shared by every draw.
 */
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>

TEST(FastMath, TableSquareRootsHaveTenBits) {
    fast_math_init();
    fast_math_init(); // a second call changes nothing
    EXPECT_EQ(fast_inv_sqrt_table[512], 0x7FE000u);
    EXPECT_EQ(fast_sqrt_table[512], 0u);
    EXPECT_EQ(fast_sqrt(1.0f), 1.0f);
    EXPECT_EQ(fast_sqrt(4.0f), 2.0f);
    for (float x : {0.001f, 0.5f, 2.0f, 3.0f, 10.0f, 12345.0f, 1e20f}) {
        // The tolerance grows with the root, so the same relative error is allowed at 0.001 and at
        // 1e20.
        EXPECT_NEAR(fast_sqrt(x), std::sqrt(x), std::sqrt(x) * 2e-3f) << x;
        EXPECT_NEAR(fast_inv_sqrt(x), 1 / std::sqrt(x), 2e-3f / std::sqrt(x)) << x;
        EXPECT_NEAR(fast_sqrt_refined(x), std::sqrt(x), std::sqrt(x) * 1e-5f) << x;
    }
}

TEST(FastMath, RandomNumbers) {
    crt_srand(1);
    // The first draw after seed 1 is 41, and dividing by 32768 keeps results below 1.
    EXPECT_FLOAT_EQ(frand(), 41 / 32768.0f);
    crt_srand(12345);
    float lo = 1, hi = 0;
    for (int i = 0; i < 100000; i++) {
        float f = frand();
        lo = std::fmin(lo, f);
        hi = std::fmax(hi, f);
        ASSERT_LT(f, 1.0f);
        ASSERT_GE(f, 0.0f);
    }
    EXPECT_LE(hi, 32767 / 32768.0f);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(frand_range(2, 2), 2.0f);

    // frand_chance(1, 0.5) is one draw compared with 0.5.
    crt_srand(99);
    float draws[3];
    for (float &d : draws)
        d = frand();
    crt_srand(99);
    EXPECT_EQ(frand_chance(1, 0.5f), draws[0] < 0.5f);
    for (int i = 0; i < 200; i++)
        ASSERT_FALSE(frand_chance(0, 10));
    // Up to three draws for n = 3: a failing chance consumes exactly three.
    crt_srand(5);
    EXPECT_FALSE(frand_chance(0, 3));
    // This is the fourth number after the seed, so it matches only if the failed chance used up
    // exactly three.
    int after = crt_rand();
    crt_srand(5);
    for (int i = 0; i < 3; i++)
        crt_rand();
    EXPECT_EQ(crt_rand(), after);
}

// A negative x adds pi to the plain arctangent, so (-1, -1) gives 5/4 pi where std::atan2 gives
// -3/4 pi. Results thus run from -pi/2 up to below 3/2 pi.
TEST(FastMath, AngleAtan2Range) {
    constexpr float pi = 3.1415927f;
    struct {
        float y, x, expected;
    } cases[] = {
        {1, -1, std::atan(-1.0f) + pi},
        {-1, -1, std::atan(1.0f) + pi},
        {-2, 0, -pi / 2},
        {2, 0, pi / 2},
        {0, 0, 0},
        {1, 1, pi / 4},
        {-1, 1, -pi / 4},
        {0, -1, pi},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(angle_atan2(c.y, c.x), c.expected) << c.y << "," << c.x;
}

TEST(FastMath, Rounding) {
    // The round column is x + 0.5 cut toward zero, so -1.7 becomes -1.2 and then -1. The nearest
    // column sends ties to the even number, so 2.5 gives 2.
    struct {
        float x;
        int round, nearest;
    } cases[] = {
        {2.5f, 3, 2}, {-2.5f, -2, -2}, {-0.4f, 0, 0}, {-1.7f, -1, -2},
        {3.5f, 4, 4}, {0.49f, 0, 0},   {1.5f, 2, 2},  {-0.6f, 0, -1},
    };
    // The nearest column holds only in this rounding mode, so the test stops if another is set.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (const auto &c : cases) {
        EXPECT_EQ(float_round(c.x), c.round) << c.x;
        EXPECT_EQ(float_to_int_nearest(c.x), c.nearest) << c.x;
    }
    EXPECT_EQ(float_to_byte_round(200.4f), 200);
    EXPECT_EQ(float_to_byte_round(254.5f), 254); // ties to even
    EXPECT_EQ(float_to_byte_round(255.6f), 0);   // low byte of 256
    // 7.4 / 2 = 3.7 rounds to 4 steps, which is 8, while 6.9 / 2 = 3.45 rounds to 3 steps, which
    // is 6.
    EXPECT_FLOAT_EQ(float_round_to_step(7.4f, 2.0f), 8.0f);
    EXPECT_FLOAT_EQ(float_round_to_step(6.9f, 2.0f), 6.0f);
    EXPECT_FLOAT_EQ(sqrt_abs(-9.0f), 3.0f);
    EXPECT_EQ(det2(1, 2, 3, 4), -2.0f);
}

TEST(FastMath, FloatToText) {
    // Whole numbers print as ".0" and others with six decimals. The size counts the terminator, so
    // 123.5 in 4 bytes is cut to "123", but zero is written in full or not at all.
    struct {
        float x;
        int size;
        const char *text;
    } cases[] = {
        {-12.5f, 64, "-12.500000"}, {0.0f, 64, "0.0"},        {0.0f, 3, ""},
        {0.0f, 4, "0.0"},           {3.0f, 64, "3.0"},        {0.25f, 64, "0.250000"},
        {1024.0f, 64, "1024.0"},    {-7.0f, 2, "-"},          {123.5f, 4, "123"},
        {12.5f, 5, "12.5"},         {-0.5f, 64, "-0.500000"},
    };
    for (const auto &c : cases) {
        char buf[64];
        // The filler shows whether anything was written beyond the given size.
        std::fill(buf, buf + 64, 'x');
        int n = float_to_text(buf, c.x, c.size);
        EXPECT_STREQ(buf, c.text) << c.x << " size " << c.size;
        EXPECT_EQ(n, static_cast<int>(std::string(c.text).size())) << c.x;
        if (c.size < 64) {
            EXPECT_EQ(buf[c.size], 'x'); // nothing past the buffer
        }
    }
    EXPECT_EQ(float_to_text(nullptr, 1.0f, 10), 0);
}

TEST(FastMath, FuzzyFloatIsStrictBothWays) {
    fuzzy_float f;
    fuzzy_float_set(f, 1.0f);
    EXPECT_EQ(fuzzy_float_get(f), 1.0f);
    EXPECT_TRUE(fuzzy_float_eq(f, 1.00005f));
    EXPECT_FALSE(fuzzy_float_ne(f, 1.00005f));
    EXPECT_TRUE(fuzzy_float_ne(1.0002f, f));
    fuzzy_float z{0.0f};
    // A difference right at the tolerance is neither equal nor unequal, so one test must not be
    // replaced by the negation of the other.
    EXPECT_FALSE(fuzzy_float_eq(z, 0.0001f));
    EXPECT_FALSE(fuzzy_float_ne(z, 0.0001f));
    EXPECT_TRUE(fuzzy_float_eq(z, z));
}
