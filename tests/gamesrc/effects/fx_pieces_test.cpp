// What rubble and shards share: their impacts batched into one sound, and a
// bounce that never falls below what gravity takes back in a frame.
#include "gamesrc/effects/fx_pieces.h"

#include <gtest/gtest.h>

#include "gamesrc/object/physics.h"
#include "ysdk/math/crt_rand.h"

namespace {

class Impacts : public testing::Test {
  protected:
    fx_impacts a;
    void SetUp() override {
        timestamp_clocks_reset();
        crt_srand(3);
        fx_impacts_reset(a);
    }
};

TEST_F(Impacts, FiveImpactsMakeNoSoundAndTheSixthMakesOne) {
    for (int i = 0; i < 5; i++)
        fx_impacts_gather(a, {float(i), 0, 0}, 5.0f);
    EXPECT_FALSE(fx_impacts_do_frame(a, -1, 0.025f));
    EXPECT_EQ(a.count, 5);
    fx_impacts_gather(a, {5, 0, 0}, 5.0f);
    EXPECT_TRUE(fx_impacts_do_frame(a, -1, 0.025f));
    EXPECT_EQ(a.sounds, 1);
    EXPECT_EQ(a.count, 0); // gathered afresh after each sound
}

TEST_F(Impacts, SlowImpactsAreNotHeard) {
    // Only pieces faster than 2 units a second count.
    for (float speed : {0.5f, 2.0f, 1.9f})
        fx_impacts_gather(a, {0, 0, 0}, speed);
    EXPECT_EQ(a.count, 0);
    fx_impacts_gather(a, {0, 0, 0}, 40.0f);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.loudness_sum, 10.0f); // at most 10 loud
}

TEST_F(Impacts, TheNextSoundWaitsForItsGap) {
    for (int i = 0; i < 6; i++)
        fx_impacts_gather(a, {0, 0, 0}, 5.0f);
    ASSERT_TRUE(fx_impacts_do_frame(a, -1, 0.0f));
    // A gap of up to 200 ms runs; impacts gathered meanwhile wait for it.
    const int gap = timestamp_time_left(a.timer);
    EXPECT_GE(gap, 0);
    EXPECT_LE(gap, 200);
    for (int i = 0; i < 6; i++)
        fx_impacts_gather(a, {0, 0, 0}, 5.0f);
    if (gap > 0) {
        EXPECT_FALSE(fx_impacts_do_frame(a, -1, 0.0f));
    }
    timestamp_advance_clocks(201);
    EXPECT_TRUE(fx_impacts_do_frame(a, -1, 0.0f));
    EXPECT_EQ(a.sounds, 2);
}

TEST(Bounce, ASlowLandingStillRisesWhatGravityTakesInAFrame) {
    crt_srand(5);
    const float ft = 1.0f / 30.0f;
    const vector floor{0, 1, 0};
    for (int i = 0; i < 50; i++) {
        vector v{0, -0.1f, 0}, axis{1, 0, 0};
        float rate = 0.0f;
        fx_bounce(v, axis, rate, floor, ft);
        EXPECT_GE(v.y, 0.98f * physics_get_gravity() * ft - 0.1f) << i;
        EXPECT_GE(rate, 3.14159f);
        EXPECT_LT(rate, 2.0f * 3.14159f + 1e-4f);
    }
}

} // namespace
