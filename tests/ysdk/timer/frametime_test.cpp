/*
 * Drives the frame timer with a fake clock, so frame lengths are exact and sleeping only moves the
 * counter. Each frame measures the time since the last one, sleeps off a short one, clamps the
 * result and advances the game clocks.
 */
#include "fake_clock.h"

#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <gtest/gtest.h>

namespace {

class FrameTime : public testing::Test {
  protected:
    // The frame values and clocks are globals, so each test starts them afresh.
    void SetUp() override {
        fake_clock::install();
        timestamp_clocks_reset();
        frametime_init();
    }
    static void frame_of(uint64_t us) {
        fake_clock::now_us += us;
        frametime_do_frame();
    }
};

} // namespace

TEST_F(FrameTime, FirstFrameMeasuresFromTimerStart) {
    frame_of(5000000);
    EXPECT_FLOAT_EQ(frametime, 0.25f);
    EXPECT_EQ(frame_count, 1);
    // The 5 s frame is clamped to 250 ms, added to a clock that starts at 1.
    EXPECT_EQ(timestamp_game_now(), 251);
}

TEST_F(FrameTime, ClampedBetweenMinimumAndMaximum) {
    frame_of(100000);
    frame_of(1300000);
    EXPECT_FLOAT_EQ(frametime, 0.25f);

    fake_clock::sleeps.clear();
    frame_of(2000); // sleeps the rest once, then remeasures
    ASSERT_EQ(fake_clock::sleeps.size(), 1u);
    // The minimum is 1/120 s, about 8.33 ms. After 2 ms, 6.33 are left, cut to a 6 ms sleep. The 8
    // ms then measured are still short, so the value is raised to the minimum without a second
    // sleep.
    EXPECT_EQ(fake_clock::sleeps[0], 6);
    EXPECT_FLOAT_EQ(frametime, 1.0f / 120.0f);

    frame_of(50000);
    EXPECT_NEAR(frametime, 0.05f, 1e-6f);
}

TEST_F(FrameTime, RemeasuredFrameLongerThanMinimumIsKept) {
    frame_of(100000);
    fake_clock::oversleep_us = 3000;
    frame_of(2000);
    // 2 ms of work, 6 ms of sleep and 3 ms of oversleep make 11 ms.
    EXPECT_NEAR(frametime, 0.011f, 1e-6f);
}

TEST_F(FrameTime, RateAveragesTheLastSixteenFrames) {
    frame_of(20000);
    frame_of(20000);
    frame_of(20000);
    EXPECT_NEAR(frame_rate, 50.0f, 0.01f);
    // Twenty frames push the three slow ones out of the sixteen averaged.
    for (int i = 0; i < 20; ++i)
        frame_of(10000);
    EXPECT_NEAR(frame_rate, 100.0f, 0.01f);
}

TEST_F(FrameTime, AdvancesClocksByWholeMillisecondsAndHoldStopsTotal) {
    frame_of(20000);
    int game = timestamp_game_now();
    frame_of(9500);
    EXPECT_EQ(timestamp_game_now() - game, 9);
    int total = frametime_total_ms;
    frametime_hold();
    frame_of(20000);
    EXPECT_EQ(frametime_total_ms, total);
    frametime_release();
    frame_of(20000);
    EXPECT_EQ(frametime_total_ms, total + 20);
}
