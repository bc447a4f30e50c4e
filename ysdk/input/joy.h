#pragma once

// Channels 0..31 are the buttons, 32..35 the hat pointing back, forward,
// left and right.
constexpr int JOY_NUM_CHANNELS = 36;
constexpr int JOY_POLL_MS = 55;

// The responding count, or -1 when the system has no joystick devices.
int joy_init();
void joy_reset_channels();
void joy_shutdown();

// The selected joystick (registry "CurrentJoystick"), -1 when none.
int joy_get_current();

struct joy_channel_state {
    bool down;
    int down_count;
    int up_count;
    int held_time;
};
joy_channel_state joy_get_channel(int channel);
// Whether the poll thread runs.
bool joy_polling();
