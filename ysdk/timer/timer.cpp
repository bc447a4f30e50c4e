/*
 * Turns a raw counter into elapsed time in any unit; the counter, its frequency and the sleep
 * function are replaced as a set. timer_init records the starting reading, and timer_get and
 * timer_get_us scale the counts since then, returning 0 until it has run. timer_use_counter clears
 * started, so timer_init has to be called again before time moves.
 */
#include "ysdk/timer/timer.h"

#include "platform/os/plat_counter.h"
#include "platform/os/plat_thread.h"

#include <atomic>
#include <mutex>

namespace {

timer_counter_fn counter_read = nullptr;
timer_sleep_fn counter_sleep = nullptr;
uint32_t counter_frequency = 0;

std::atomic<bool> started{false};
std::mutex lock;
uint64_t base_reading = 0;
uint64_t last_reading = 0;

// The counter since start; a counter that went backwards restarts from 0.
uint64_t elapsed_counts() {
    // The counter is read under the lock: a reading taken earlier but stored later by another
    // thread would look like a counter going backwards and restart the time.
    std::lock_guard<std::mutex> guard(lock);
    uint64_t now = counter_read();
    if (now < last_reading) base_reading = now;
    last_reading = now;
    return now - base_reading;
}

int64_t scale(uint64_t counts, int64_t units_per_second) {
    // 128-bit product: a nanosecond counter times a million overflows 64 bits
    // after a few hours.
    return static_cast<int64_t>(static_cast<__int128>(counts) * units_per_second /
                                counter_frequency);
}

void timer_use_default_counter() {
    counter_read = plat_counter_now;
    counter_frequency = static_cast<uint32_t>(plat_counter_frequency());
    counter_sleep = plat_sleep;
}

} // namespace

void timer_use_counter(timer_counter_fn read, uint32_t frequency, timer_sleep_fn sleep) {
    std::lock_guard<std::mutex> guard(lock);
    counter_read = read;
    counter_frequency = frequency;
    counter_sleep = sleep;
    started = false;
}

void timer_init() {
    if (started) return;
    if (!counter_read) timer_use_default_counter();
    {
        std::lock_guard<std::mutex> guard(lock);
        base_reading = counter_read();
        last_reading = counter_read();
    }
    // Set last, so other threads get 0 until base_reading is in place.
    started = true;
}

int timer_get(int units_per_second) {
    if (!started) return 0;
    int64_t v = scale(elapsed_counts(), units_per_second);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int64_t timer_get_us() {
    if (!started) return 0;
    return scale(elapsed_counts(), 1000000);
}

bool timer_is_system() {
    std::lock_guard<std::mutex> guard(lock);
    // Null counts as the system's own, because timer_init fills an empty counter from the
    // platform.
    return (!counter_read || counter_read == plat_counter_now) &&
           (!counter_sleep || counter_sleep == plat_sleep);
}

void timer_sleep(int ms) {
    if (ms < 0) ms = 0;
    if (!counter_sleep) timer_use_default_counter();
    counter_sleep(ms);
}
