/*
 * Reads CLOCK_MONOTONIC, which setting the wall clock does not move, truncates it to whole
 * microseconds and derives the milliseconds from those.
 */
#include "platform/os/plat_counter.h"

#include <time.h>

uint64_t plat_counter_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t plat_counter_frequency() {
    return 1000000u;
}

uint32_t plat_tick_ms() {
    return static_cast<uint32_t>(plat_counter_now() / 1000u);
}
