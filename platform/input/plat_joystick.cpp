/*
 * Gives access to joysticks by index through SDL, with one mutex around all shared state. Starting
 * the service brings up SDL's joystick subsystem; after that each call finds its device through a
 * table of handles that are opened on demand. A read refreshes SDL's state and then packs the
 * buttons into a mask and the first hat into an angle. The virtual joystick calls go through the
 * same table, so what they set comes back through the ordinary read.
 */
#include "platform/input/plat_joystick.h"

#include "platform/window/plat_window.h"

#include <SDL.h>

#include <mutex>

namespace {

constexpr int MAX_OPEN = 16;

std::mutex lock;
bool started = false;
unsigned long started_on = 0;
// Slot n holds the handle for index n, or null while it is not open. Guarded by lock, which
// callers of device() must already hold.
SDL_Joystick *open_devices[MAX_OPEN];

// Opens on first use; an index past the table is never opened.
SDL_Joystick *device(int index) {
    if (!started || index < 0 || index >= MAX_OPEN || index >= SDL_NumJoysticks()) return nullptr;
    // A handle whose joystick was unplugged is closed and the index opened again, so a device
    // plugged in later at that index is picked up.
    if (!open_devices[index] || !SDL_JoystickGetAttached(open_devices[index])) {
        if (open_devices[index]) SDL_JoystickClose(open_devices[index]);
        open_devices[index] = SDL_JoystickOpen(index);
    }
    return open_devices[index];
}

// SDL marks a diagonal by setting two direction bits: right and down together give 13500, which is
// 135 degrees.
int hat_angle(Uint8 v) {
    switch (v) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return PLAT_JOYSTICK_HAT_CENTRED;
    }
}

// The inverse of hat_angle. An angle that is not one of the eight directions, such as 4000 or -1,
// centres the hat.
Uint8 hat_value(int angle) {
    switch (angle) {
    case 0:
        return SDL_HAT_UP;
    case 4500:
        return SDL_HAT_RIGHTUP;
    case 9000:
        return SDL_HAT_RIGHT;
    case 13500:
        return SDL_HAT_RIGHTDOWN;
    case 18000:
        return SDL_HAT_DOWN;
    case 22500:
        return SDL_HAT_LEFTDOWN;
    case 27000:
        return SDL_HAT_LEFT;
    case 31500:
        return SDL_HAT_LEFTUP;
    default:
        return SDL_HAT_CENTERED;
    }
}

} // namespace

bool plat_joystick_init() {
    std::lock_guard<std::mutex> guard(lock);
    if (started) return true;
    // SDL starts a subsystem on the thread that pumps its events: the
    // window's thread when there is one.
    plat_window_call(
        [](void *) {
            // Polled from a thread of its own, with or without focus.
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            // A failure leaves started false, so a later init tries again.
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
            started_on = SDL_ThreadID();
            started = true;
        },
        nullptr);
    return started;
}

unsigned long plat_joystick_started_on() {
    std::lock_guard<std::mutex> guard(lock);
    return started_on;
}

void plat_joystick_shutdown() {
    std::lock_guard<std::mutex> guard(lock);
    if (!started) return;
    for (SDL_Joystick *&j : open_devices) {
        if (j) SDL_JoystickClose(j);
        // Cleared slots let device() open the joystick afresh, since started stays true.
        j = nullptr;
    }
    // The subsystem stays up: the window thread's event pump updates
    // joysticks too, and quitting under it can leave SDL's lock held.
}

int plat_joystick_count() {
    std::lock_guard<std::mutex> guard(lock);
    if (!started) return 0;
    SDL_JoystickUpdate();
    return SDL_NumJoysticks();
}

bool plat_joystick_get_caps(int index, plat_joystick_caps *out) {
    std::lock_guard<std::mutex> guard(lock);
    SDL_Joystick *j = device(index);
    if (!j) return false;
    out->num_axes = SDL_JoystickNumAxes(j);
    out->num_buttons = SDL_JoystickNumButtons(j);
    return true;
}

bool plat_joystick_read(int index, plat_joystick_state *out) {
    std::lock_guard<std::mutex> guard(lock);
    SDL_Joystick *j = device(index);
    if (!j) return false;
    SDL_JoystickUpdate();
    out->buttons = 0;
    int n = SDL_JoystickNumButtons(j);
    // The mask has 32 bits, so buttons from 32 up are left out. Button 3 alone gives 8.
    for (int b = 0; b < n && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    out->hat = SDL_JoystickNumHats(j) > 0 ? hat_angle(SDL_JoystickGetHat(j, 0))
                                          : PLAT_JOYSTICK_HAT_CENTRED;
    return true;
}

int plat_joystick_attach_virtual(int num_axes, int num_buttons, int num_hats) {
    std::lock_guard<std::mutex> guard(lock);
    if (!started) return -1;
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, num_axes, num_buttons,
                                     num_hats);
}

void plat_joystick_set_virtual_button(int index, int button, bool down) {
    std::lock_guard<std::mutex> guard(lock);
    // SDL applies a virtual value at its next joystick update, which plat_joystick_read performs
    // before it looks.
    if (SDL_Joystick *j = device(index)) SDL_JoystickSetVirtualButton(j, button, down ? 1 : 0);
}

void plat_joystick_set_virtual_hat(int index, int hat) {
    std::lock_guard<std::mutex> guard(lock);
    if (SDL_Joystick *j = device(index)) SDL_JoystickSetVirtualHat(j, 0, hat_value(hat));
}
