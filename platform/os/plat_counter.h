#pragma once

#include <cstdint>

// Monotonic high-resolution counter. The frequency is kept low (microseconds)
// so that counts times a million still fit 64 bits for thousands of years.
uint64_t plat_counter_now();
uint64_t plat_counter_frequency();

// Monotonic milliseconds, wrapping at 32 bits; window messages are stamped
// on this clock.
uint32_t plat_tick_ms();
