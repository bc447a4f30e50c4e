#pragma once

#include "ysdk/timer/timer.h"

#include <cstdint>
#include <vector>

// A microsecond counter that moves only when told to, or when slept on.
struct fake_clock {
    static inline uint64_t now_us = 0;
    static inline std::vector<int> sleeps;
    static inline uint64_t oversleep_us = 0; // a sleep that runs long

    static uint64_t read() { return now_us; }
    static void sleep(int ms) {
        sleeps.push_back(ms);
        now_us += static_cast<uint64_t>(ms) * 1000 + oversleep_us;
    }
    static void install(uint64_t start_us = 1000) {
        now_us = start_us;
        sleeps.clear();
        oversleep_us = 0;
        timer_use_counter(read, 1000000, sleep);
        timer_init();
    }
};
