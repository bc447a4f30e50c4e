#pragma once

// A player's control bindings: a numbered list of named actions, each bound
// to up to two keys and a mouse button, four mouse-axis bindings and a mouse
// sensitivity, with the built-in defaults and the per-frame queries the
// player's control reader asks. The control numbers are the player module's
// (primary fire 0 ... weapon slots from 28); players.cfg keeps the live
// bindings.

#include "ysdk/strings/string.h"

#include <cstdint>

constexpr int CONTROL_MAX = 128;
constexpr int CONTROL_MOUSE_AXES = 4;
// Mouse "buttons" 3 and 4 are the wheel turned up and down this frame.
constexpr int CONTROL_WHEEL_UP = 3;
constexpr int CONTROL_WHEEL_DOWN = 4;

// The control numbers the player module acts on, in the order of the
// built-in list.
enum : int {
    CONTROL_PRIMARY_FIRE = 0,
    CONTROL_SECONDARY_FIRE = 1,
    CONTROL_USE = 2,
    CONTROL_JUMP = 3,
    CONTROL_CROUCH = 4,
    CONTROL_HOLSTER = 5,
    CONTROL_RELOAD = 6,
    CONTROL_NEXT_WEAPON = 7,
    CONTROL_PREV_WEAPON = 8,
    CONTROL_CHAT = 9,
    CONTROL_TEAM_CHAT = 10,
    CONTROL_FORWARD = 11,
    CONTROL_BACKWARD = 12,
    CONTROL_SLIDE_LEFT = 13,
    CONTROL_SLIDE_RIGHT = 14,
    CONTROL_SLIDE_UP = 15,
    CONTROL_SLIDE_DOWN = 16,
    CONTROL_LOOK_UP = 17,
    CONTROL_LOOK_DOWN = 18,
    CONTROL_TURN_LEFT = 19,
    CONTROL_TURN_RIGHT = 20,
    CONTROL_SCORES = 21,
    CONTROL_QUICK_SAVE = 22,
    CONTROL_QUICK_LOAD = 23,
    CONTROL_CATEGORY_0 = 24,    // .. 27: the four weapon categories
    CONTROL_WEAPON_SLOT_0 = 28, // .. 59: the weapon-cycle slots
    CONTROL_ACTED_ON = 60,
};

struct control_binding {
    int16_t default_key1 = -1, default_key2 = -1, default_mouse_button = -1;
    int32_t held = 0; // 1: acts every frame while held; 0: once per press
    string name;
    int16_t key1 = -1, key2 = -1, mouse_button = -1; // live bindings, -1 none
};

struct mouse_axis_binding {
    uint8_t enabled = 0;
    uint8_t inverted = 0;
    int32_t axis = -1; // 0 mouse x, 1 mouse y, -1 none
};

struct control_config {
    float mouse_sensitivity = 0.2f;
    uint8_t option_byte = 0;
    int32_t mouse_wheel_delta = 0; // this frame's, refreshed by control_get_mouse_axes
    control_binding controls[CONTROL_MAX];
    int32_t num_controls = 0;
    mouse_axis_binding mouse_axes[CONTROL_MOUSE_AXES];
};

// Empties the list and fills the built-in one: the 28 fixed controls, then
// one per weapon-cycle slot up to the first empty one; default axes and
// sensitivity.
void control_config_set_defaults(control_config &c);
// Appends a control with these live and default bindings; its index, or -1
// when the list is full.
int control_config_add(control_config &c, const char *name, bool held, int key1, int key2,
                       int mouse_button);
// Active this frame: a fresh press of a key or button, or (held controls)
// one held down. went_down, when given, tells a fresh press. Keys count as
// up while the console or the chat line is open.
bool control_is_down(control_config &c, int index, bool *went_down = nullptr);
// 0..1: how much of the last interval the control's keys were down, plus
// its mouse button held.
float control_get_value(control_config &c, int index);
// This frame's mouse movement through the four axis bindings; keeps the
// wheel movement for the wheel "buttons".
void control_get_mouse_axes(control_config &c, int out[CONTROL_MOUSE_AXES]);

// The keys that type text into the chat line (digits, letters, punctuation,
// Backspace, Tab, Enter, Spacebar), not Ctrl, Alt or the keypad.
bool control_key_is_typing_key(int scan_code);
// The name a key or mouse button is shown by: 0 and the name (empty for a
// code without one), or -1 and the empty text for a code out of range.
int control_get_key_name(string &out, int scan_code);
int control_get_mouse_button_name(string &out, int button);
// The name a control of the built-in list gets (0..27); null past it.
const char *control_default_name(int index);
// The first defined control of that name, case ignored; -1 for none.
int control_config_find(const control_config &c, const char *name);
// What a control is bound to, as a message shows it: key 1 and the mouse
// button joined by ", ", whichever is bound, the empty text for neither, or
// "?" when no control has that name.
void control_binding_text(string &out, const control_config &c, const char *name);
