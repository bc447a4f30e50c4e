/*
 * Keeps two millisecond clocks that run from 0 to TIMESTAMP_WRAP - 1 and start over, and stamps
 * that hold the clock value at which they elapse. The game and real functions share the same
 * helpers and differ in the clock they read. A distance beyond TIMESTAMP_HALF is taken to lie
 * across the wrap, so spans have to stay within half the range. Time moves only when
 * timestamp_advance_clocks is called.
 */
#include "ysdk/timer/timestamp.h"

#include "ysdk/math/crt_rand.h"
#include "ysdk/yfile/yfile.h"

#include <atomic>
#include <cstdint>

namespace {

// Read by the input handlers on the window thread as well.
std::atomic<int> game_clock{1};
std::atomic<int> real_clock{1};
int pause_count = 0;

int stamp_from_now(int now, int ms) {
    // Added in 64 bits because a large ms could overflow an int. At clock 1072799000 a span of
    // 2000 wraps to 1000.
    int64_t v = static_cast<int64_t>(now) + ms;
    if (ms >= 0) {
        if (v >= TIMESTAMP_WRAP) v -= TIMESTAMP_WRAP;
    } else if (v < 0) {
        v += TIMESTAMP_WRAP;
    }
    return static_cast<int>(v);
}

int random_span(int lo, int hi) {
    // Both ends can come up: 500 to 1500 takes the remainder by 1001. hi must not be below lo.
    return lo + crt_rand() % (hi - lo + 1);
}

bool stamp_elapsed(int now, int v) {
    if (v < 0) return false;
    if (v > now) return v - now > TIMESTAMP_HALF; // ahead, unless it lies behind across the wrap
    return now - v <= TIMESTAMP_HALF;
}

int stamp_time_left(int now, int v) {
    // A set stamp is at most TIMESTAMP_HALF away in either direction, so the full range cannot be
    // mistaken for a real time left.
    if (v < 0) return TIMESTAMP_WRAP;
    int d = v - now;
    if (d > TIMESTAMP_HALF)
        d -= TIMESTAMP_WRAP;
    else if (d < -TIMESTAMP_HALF)
        d += TIMESTAMP_WRAP;
    return d;
}

int advance_clock(int clock, int ms) {
    int64_t v = static_cast<int64_t>(clock) + ms;
    v %= TIMESTAMP_WRAP;
    if (v < 0) v += TIMESTAMP_WRAP;
    return static_cast<int>(v);
}

} // namespace

void timestamp_ctor(timestamp &t) {
    t.value = -1;
}
void timestamp_invalidate(timestamp &t) {
    t.value = -1;
}
void timestamp_reset(timestamp &t) {
    t.value = -1;
}
int timestamp_ms_clamped(float ms) {
    // Written as a negation so that NaN, for which ms > 0 is false, also gives 0.
    if (!(ms > 0.0f)) return 0;
    return ms < float(TIMESTAMP_HALF - 1) ? int(ms) : TIMESTAMP_HALF - 1;
}

void timestamp_set(timestamp &t, int ms) {
    t.value = stamp_from_now(game_clock, ms);
}
void timestamp_set_random(timestamp &t, int lo, int hi) {
    timestamp_set(t, random_span(lo, hi));
}
bool timestamp_elapsed(const timestamp &t) {
    return stamp_elapsed(game_clock, t.value);
}
int timestamp_time_left(const timestamp &t) {
    return stamp_time_left(game_clock, t.value);
}
int timestamp_time_since(const timestamp &t) {
    return -timestamp_time_left(t);
}

void timestamp_read(timestamp &t, yfile &f) {
    int left = yfile_read_int(f, 0, 0);
    // An unset stamp is written as the full range; setting it that far ahead
    // would make it elapse at once, so it stays unset.
    if (left == TIMESTAMP_WRAP)
        t.value = -1;
    else
        timestamp_set(t, left);
}

void timestamp_write(const timestamp &t, yfile &f) {
    // The clock is not written with it; a time left can be set again on a clock that stands
    // elsewhere, and a negative one restores a stamp already past.
    yfile_write_int(f, timestamp_time_left(t));
}

void timestamp_real_ctor(timestamp_real &t) {
    t.value = -1;
}
void timestamp_real_invalidate(timestamp_real &t) {
    t.value = -1;
}
void timestamp_real_reset(timestamp_real &t) {
    t.value = -1;
}
void timestamp_real_set(timestamp_real &t, int ms) {
    t.value = stamp_from_now(real_clock, ms);
}
void timestamp_real_set_random(timestamp_real &t, int lo, int hi) {
    timestamp_real_set(t, random_span(lo, hi));
}
bool timestamp_real_elapsed(const timestamp_real &t) {
    return stamp_elapsed(real_clock, t.value);
}
int timestamp_real_time_left(const timestamp_real &t) {
    return stamp_time_left(real_clock, t.value);
}
int timestamp_real_time_since(const timestamp_real &t) {
    return -timestamp_real_time_left(t);
}
bool timestamp_real_valid(const timestamp_real &t) {
    return t.value >= 0;
}

void timestamp_pause() {
    // Pauses nest: the game clock runs again once each pause has had its unpause.
    ++pause_count;
}
void timestamp_unpause() {
    --pause_count;
}

void timestamp_advance_clocks(int ms) {
    if (pause_count == 0) game_clock = advance_clock(game_clock, ms);
    real_clock = advance_clock(real_clock, ms);
}

int timestamp_game_now() {
    return game_clock;
}
int timestamp_real_now() {
    return real_clock;
}

void timestamp_clocks_reset() {
    // Stamps already set keep their values and are from then on measured against the restarted
    // clocks.
    game_clock = 1;
    real_clock = 1;
    pause_count = 0;
}
