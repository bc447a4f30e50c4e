/*
 * Checks that seed 1 gives a fixed sequence and that reseeding restarts it.
 */
#include "ysdk/math/crt_rand.h"

#include <gtest/gtest.h>

TEST(CrtRand, MatchesTheClassicSequence) {
    crt_srand(1);
    EXPECT_EQ(crt_rand(), 41);
    EXPECT_EQ(crt_rand(), 18467);
    EXPECT_EQ(crt_rand(), 6334);
    crt_srand(1);
    EXPECT_EQ(crt_rand(), 41);
}
