/*
 * Samples the selected joystick on its own thread and turns each reading into per-channel down
 * states, press and release counts and held times. joy_init picks the device and starts the thread
 * once that device answers a read; the loop then compares each reading with the stored state, and
 * joy_get_channel reads the result without waiting. joy_shutdown, also run at program exit, stops
 * the thread before it shuts down the platform joystick.
 */
#include "ysdk/input/joy.h"

#include "platform/input/plat_joystick.h"
#include "platform/os/plat_thread.h"
#include "ysdk/os/registry.h"
#include "ysdk/timer/timer.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// Written by the poll thread without the lock, so every field is atomic.
struct channel {
    std::atomic<bool> down{false};
    std::atomic<int> down_count{0};
    std::atomic<int> up_count{0};
    std::atomic<int> held_time{0};
    std::atomic<int> query_time{0};
};

constexpr int HAT_ANGLES[4] = {18000, 0, 27000, 9000}; // channels 32..35

bool initialised = false;
int current = -1;
int responding = 0;
int num_axes = 0;
std::mutex lock;
channel channels[JOY_NUM_CHANNELS];
plat_event stop_event;
plat_event done_event;
plat_thread *poll_thread = nullptr;

void clear_channels() {
    int now = timer_get(1000);
    for (channel &c : channels) {
        c.down = false;
        c.down_count = 0;
        c.up_count = 0;
        c.held_time = 0;
        c.query_time = now;
    }
}

void poll(void *) {
    plat_thread_set_priority(PLAT_PRIORITY_HIGHEST);
    clear_channels();
    for (;;) {
        // The wait is also the poll interval: a timeout leads to the next reading, a signal ends
        // the thread.
        if (stop_event.wait(JOY_POLL_MS)) {
            done_event.signal();
            return;
        }
        plat_joystick_state s{0, PLAT_JOYSTICK_HAT_CENTRED};
        if (!plat_joystick_read(current, &s))
            s = {0, PLAT_JOYSTICK_HAT_CENTRED}; // a failed read releases everything
        for (int i = 0; i < JOY_NUM_CHANNELS; ++i) {
            // A hat channel needs an exact angle: 0 sets channel 33 alone, and an angle between
            // two directions sets none.
            bool state = i < 32 ? (s.buttons >> i) & 1u : s.hat == HAT_ANGLES[i - 32];
            channel &c = channels[i];
            if (state != c.down) {
                c.down = state;
                if (state) {
                    ++c.down_count;
                    c.held_time = 0;
                } else {
                    ++c.up_count;
                }
            } else if (state) {
                // Time grows in whole polls after the one that saw the press: four readings down
                // in a row give 3 * 55 = 165. It stays readable after the release, until the next
                // press or a reset.
                c.held_time += JOY_POLL_MS;
            }
        }
    }
}

} // namespace

int joy_init() {
    if (initialised) return responding;
    int selected = 0;
    reg_read_int(nullptr, "CurrentJoystick", &selected, 0);
    current = selected;
    int count = plat_joystick_init() ? plat_joystick_count() : 0;
    plat_joystick_caps caps{0, 0};
    if (count > 0 && plat_joystick_get_caps(current, &caps)) num_axes = caps.num_axes;
    if (count <= 0) {
        current = -1;
        return -1;
    }
    std::atexit(joy_shutdown);
    joy_reset_channels();
    responding = 0;
    for (int i = 0; i < count; ++i) {
        plat_joystick_state s;
        if (!plat_joystick_read(i, &s)) continue;
        ++responding;
        // Other devices are only counted, so the result can be 1 with nothing polled, when the
        // selected one did not answer.
        if (i == current) poll_thread = plat_thread_start(poll, nullptr);
    }
    initialised = true;
    return responding;
}

void joy_reset_channels() {
    if (current < 0) return;
    std::lock_guard<std::mutex> guard(lock);
    clear_channels();
}

void joy_shutdown() {
    if (!initialised) return;
    initialised = false;
    responding = 0;
    if (poll_thread) {
        stop_event.signal();
        done_event.wait(5000);
        plat_thread_join(poll_thread);
        poll_thread = nullptr;
    }
    plat_joystick_shutdown();
}

int joy_get_current() {
    return current;
}

joy_channel_state joy_get_channel(int i) {
    if (i < 0 || i >= JOY_NUM_CHANNELS) return {false, 0, 0, 0};
    const channel &c = channels[i];
    return {c.down, c.down_count, c.up_count, c.held_time};
}

bool joy_polling() {
    return poll_thread != nullptr;
}
