#pragma once

#include <array>

// Key codes are PC set-1 scan codes, +128 for extended (E0) keys.
enum {
    KEY_ESC = 1,
    KEY_BACKSP = 14,
    KEY_TAB = 15,
    KEY_ENTER = 28,
    KEY_LCTRL = 29,
    KEY_GRAVE = 41,
    KEY_LSHIFT = 42,
    KEY_RSHIFT = 54,
    KEY_LALT = 56,
    KEY_F6 = 64,
    KEY_F9 = 67,
    KEY_PAUSE = 69,
    KEY_RCTRL = 157,
    KEY_PRINT_SCRN = 183,
    KEY_RALT = 184,
    KEY_NUMLOCK = 197,
    KEY_CTRL_PAUSE = 198,
    KEY_HOME = 199,
    KEY_UP = 200,
    KEY_PAGEUP = 201,
    KEY_LEFT = 203,
    KEY_RIGHT = 205,
    KEY_END = 207,
    KEY_DOWN = 208,
    KEY_PAGEDOWN = 209,
    KEY_INSERT = 210,
};

// Modifier bits of a ring code.
constexpr int KEY_SHIFTED = 0x1000;
constexpr int KEY_ALTED = 0x2000;
constexpr int KEY_CTRLED = 0x4000;

void key_init(int layout, int numlock_handling, int fold_right_keys);
// Window thread: turns key and focus messages into key state.
void key_message_handler(unsigned message, unsigned wparam, long lparam);
void key_flush();
// Next ring code (key code plus modifier bits), 0 when the ring is empty.
int key_inkey();
bool key_checkch();
int key_is_down(int key);
int key_down_count(int key);
int key_up_count(int key);
float key_down_fraction(int key);
int key_to_ascii(int code);

constexpr int KEY_NUM_NAMES = 256;
// Each key code's name ("Esc", "Enter", "F1", "Pad 7", "Up Arrow"...), the
// empty text for a code without one.
extern const std::array<const char *, KEY_NUM_NAMES> key_name_table;
// The first code whose name equals the text case-insensitively;
// KEY_NUM_NAMES when none does.
int key_find_name(const char *name);
