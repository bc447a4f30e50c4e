#include "ysdk/timer/frametime.h"

#include "ysdk/timer/timer.h"
#include "ysdk/timer/timestamp.h"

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
int ring_pos = -1;
int ring_used = 0;
int hold_count = 0;
int64_t last_us = 0;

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

    float t;
    int64_t now;
    for (int tries = 0;; ++tries) {
        now = timer_get_us();
        int64_t d = now >= last_us ? now - last_us : now; // the timer restarted
        t = static_cast<float>(d) * 0.000001f;
        frametime = t;
        if (t < FRAMETIME_MIN) {
            if (tries == 0 && FRAMETIME_MIN - t < 0.5f) {
                const int ms = static_cast<int>((FRAMETIME_MIN - t) * 1000.0f);
                if (frametime_idle)
                    frametime_idle(ms);
                else
                    timer_sleep(ms);
                continue;
            }
            t = FRAMETIME_MIN;
        } else if (t > FRAMETIME_MAX) {
            t = FRAMETIME_MAX;
        }
        break;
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

    int ms = static_cast<int>(frametime * 1000.0f);
    timestamp_advance_clocks(ms);
    if (hold_count == 0) frametime_total_ms += ms;
}

void frametime_hold() {
    ++hold_count;
}
void frametime_release() {
    --hold_count;
}
