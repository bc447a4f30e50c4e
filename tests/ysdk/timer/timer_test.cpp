/*
 * Checks how the timer turns a raw counter into elapsed time in a requested unit, using a
 * replaceable counter and sleep function. Time runs from timer_init, and results are cut to whole
 * units and narrowed to int.
 */
#include "fake_clock.h"

#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Timer, AnswersZeroBeforeInit) {
    timer_use_counter(fake_clock::read, 1000000, fake_clock::sleep);
    fake_clock::now_us = 5000000;
    EXPECT_EQ(timer_get(1000), 0);
}

TEST(Timer, CountsFromInitInAnyUnit) {
    fake_clock::install(777);
    fake_clock::now_us += 2500000;
    EXPECT_EQ(timer_get(1000), 2500);
    EXPECT_EQ(timer_get(1000000), 2500000);
    EXPECT_EQ(timer_get(1), 2);
}

TEST(Timer, CounterGoingBackwardsRestartsFromZero) {
    fake_clock::install(10000000);
    fake_clock::now_us += 1000000;
    EXPECT_EQ(timer_get(1000), 1000);
    // The counter is now below its starting point, so this reading becomes the new start, and
    // 300000 µs later the timer shows 300 ms.
    fake_clock::now_us = 400000;
    EXPECT_EQ(timer_get(1000), 0);
    fake_clock::now_us += 300000;
    EXPECT_EQ(timer_get(1000), 300);
}

TEST(Timer, MicrosecondsAreTruncatedTo32BitsButFramesStillMeasure) {
    fake_clock::install(0);
    frametime_init();
    fake_clock::now_us = (1ull << 31) - 10000;
    frametime_do_frame();
    EXPECT_GT(timer_get(1000000), 0);

    fake_clock::now_us += 20000; // past 2^31 µs: the 32-bit value turns negative
    EXPECT_LT(timer_get(1000000), 0);
    EXPECT_EQ(timer_get(1000000), static_cast<int>(static_cast<uint32_t>((1ull << 31) + 10000)));
    // 2147493648 µs no longer fits an int, but the same moment in milliseconds does, so narrowing
    // must come after the conversion.
    EXPECT_EQ(timer_get(1000), 2147493);
    frametime_do_frame();
    EXPECT_NEAR(frametime, 0.02f, 1e-5f);
    EXPECT_TRUE(fake_clock::sleeps.empty());

    fake_clock::now_us += 2000;
    frametime_do_frame(); // a short frame is still slept off after the wrap
    EXPECT_EQ(fake_clock::sleeps.size(), 1u);
}

TEST(Timer, LargeCounterFrequencyDoesNotOverflow) {
    // Static, so that the lambda needs no capture and can convert to a plain function pointer.
    static uint64_t ns;
    ns = 0;
    timer_use_counter([] { return ns; }, 1000000000, fake_clock::sleep);
    timer_init();
    // This is 7.2e13 ns. Multiplying by 1000000 before dividing would give 7.2e19, beyond the
    // 1.8e19 that 64 bits can hold.
    ns = 20ull * 3600 * 1000000000; // 20 hours in ns
    EXPECT_EQ(timer_get_us(), 20ll * 3600 * 1000000);
    EXPECT_EQ(timer_get(1000), 72000000);
}
