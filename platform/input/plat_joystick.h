#pragma once

#include <cstdint>

// Joysticks by index, read whole: the button mask and the first hat.

// Starts the joystick service; false when the system has none to offer.
bool plat_joystick_init();
// The thread (SDL's id) that started the service, 0 before.
unsigned long plat_joystick_started_on();
void plat_joystick_shutdown();
int plat_joystick_count();

struct plat_joystick_caps {
    int num_axes;
    int num_buttons;
};
bool plat_joystick_get_caps(int index, plat_joystick_caps *out);

constexpr int PLAT_JOYSTICK_HAT_CENTRED = -1;
struct plat_joystick_state {
    uint32_t buttons; // bit n: button n down
    int hat;          // hundredths of a degree clockwise from forward, or centred
};
// False when the device cannot be read (unplugged, no such index).
bool plat_joystick_read(int index, plat_joystick_state *out);

// A software joystick for the test suites: its index, or -1.
int plat_joystick_attach_virtual(int num_axes, int num_buttons, int num_hats);
void plat_joystick_set_virtual_button(int index, int button, bool down);
// hat in the units of plat_joystick_state (multiples of 4500, or centred).
void plat_joystick_set_virtual_hat(int index, int hat);
