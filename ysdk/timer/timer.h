#pragma once

#include <cstdint>

// The high-resolution timer: time since timer_init in any unit.
void timer_init();

// Elapsed time in units_per_second, truncated to 32 bits (ms callers wrap
// after 24 days, µs callers after 35 minutes). 0 before timer_init.
int timer_get(int units_per_second);

// Times in those wrapped units, moved and set apart across the wrap (plain
// int arithmetic overflows there).
inline int32_t timer_after(int32_t t, int32_t units) {
    return static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(units));
}
// From then to now: negative when then is the later.
inline int32_t timer_since(int32_t then, int32_t now) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

// Elapsed microseconds, untruncated. The frame step measures with this so a
// long run never sees the 32-bit µs value turn negative.
int64_t timer_get_us();

// Sleeps through the timer's counter source, so a faked counter can see it.
void timer_sleep(int ms);

// The timer runs on the system's own counter and sleep (no test's stand-in):
// a wait for outside events may then use the system's timed waits.
bool timer_is_system();

// Replaces the counter (and the sleep that must advance it) and forgets
// timer_init; the test suites drive time through this.
using timer_counter_fn = uint64_t (*)();
using timer_sleep_fn = void (*)(int ms);
void timer_use_counter(timer_counter_fn read, uint32_t frequency, timer_sleep_fn sleep);
