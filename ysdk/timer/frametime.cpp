/*
 * Works out how long each frame took and publishes it as frametime, frame_rate and frame_count.
 * frametime_do_frame gets the time from measure, which may sleep first, enters it in a ring of
 * recent frames for the average rate and passes whole milliseconds to the timestamp clocks. A
 * fixed step replaces the measured time but keeps the sleep. Apart from fixed_ms the state is
 * plain globals, so one thread has to run the frames.
 */
#include "ysdk/timer/frametime.h"

#include "ysdk/timer/timer.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

void (*frametime_idle)(int ms) = nullptr;

float frametime = 1.0f / 30.0f;
float frame_rate = 30.0f;
int frame_count = 0;
int frametime_total_ms = 0;

namespace {

constexpr int RING_SIZE = 16;

bool initialised = false;
float ring[RING_SIZE];
float ring_sum = 0.0f;
// -1 makes the next frame clear the ring before it stores anything.
int ring_pos = -1;
int ring_used = 0;
int hold_count = 0;
int64_t last_us = 0;
// Read by the input handlers on the window thread as well.
std::atomic<int> fixed_ms{0};

// Sleeps off the rest of a frame shorter than step seconds, once; the time
// measured after.
float measure(float step, int64_t &now) {
    float t;
    for (int tries = 0;; ++tries) {
        now = timer_get_us();
        int64_t d = now >= last_us ? now - last_us : now; // the timer restarted
        t = static_cast<float>(d) * 0.000001f;
        if (t < step && tries == 0 && step - t < 0.5f) {
            // 3 ms into a step of 8.33 ms this sleeps 5 ms, as the fraction is cut. The second
            // pass returns whatever it measures, even if that is still short of step.
            const int ms = static_cast<int>((step - t) * 1000.0f);
            if (frametime_idle)
                frametime_idle(ms);
            else
                timer_sleep(ms);
            continue;
        }
        return t;
    }
}

} // namespace

void frametime_init() {
    initialised = true;
    frametime = 1.0f / 30.0f;
    frame_rate = 30.0f;
    frame_count = 0;
    frametime_total_ms = 0;
    ring_pos = -1;
    ring_used = 0;
    hold_count = 0;
    last_us = 0;
}

void frametime_do_frame() {
    if (!initialised) frametime_init();

    int64_t now;
    float t;
    const int step_ms = fixed_ms;
    if (step_ms > 0) {
        t = static_cast<float>(step_ms) * 0.001f;
        // Called for its sleep and for now; the measured length is not used.
        measure(t, now);
    } else {
        t = std::clamp(measure(FRAMETIME_MIN, now), FRAMETIME_MIN, FRAMETIME_MAX);
    }
    last_us = now;

    if (ring_pos == -1) {
        for (float &e : ring)
            e = 0.0f;
        ring_sum = 0.0f;
        ring_pos = 0;
    }
    ring_sum = ring_sum - ring[ring_pos] + t;
    ring[ring_pos] = t;
    ring_pos = (ring_pos + 1) % RING_SIZE;
    if (ring_used < RING_SIZE) ++ring_used;
    frame_rate = ring_sum != 0.0f ? static_cast<float>(ring_used) / ring_sum : 0.0f;

    frametime = t;
    ++frame_count;

    // A fixed step advances the clocks by exactly its ms.
    int ms = step_ms > 0 ? step_ms : static_cast<int>(frametime * 1000.0f);
    timestamp_advance_clocks(ms);
    // A hold stops only this total, while frametime and the clocks go on. Holds nest by count.
    if (hold_count == 0) frametime_total_ms += ms;
}

void frametime_set_fixed_ms(int ms) {
    fixed_ms = ms <= 0 ? 0 : std::clamp(ms, FRAMETIME_FIXED_MIN_MS, FRAMETIME_FIXED_MAX_MS);
}

int frametime_fixed_ms() {
    return fixed_ms;
}

void frametime_hold() {
    ++hold_count;
}
void frametime_release() {
    --hold_count;
}
