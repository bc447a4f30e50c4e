/*
 * Pins the table that turns SDL scancodes into the game's key codes. The first test compares
 * chosen keys with their exact codes, and the second runs through the whole scancode range to find
 * two keys sharing a code. Together they catch both a wrong entry and one that collides with
 * another.
 */
#include "platform/window/plat_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

// Extended keys have 128 added to the base code: Return is 28 and keypad Enter 28 + 128 = 156,
// left Ctrl is 29 and right Ctrl 157. Pause depends on the Ctrl flag, 69 without and 198 with it.
// Keys that have no code give 0.
TEST(KeyCodes, SetOneCodesWithExtendedPlus128) {
    struct {
        SDL_Scancode sdl;
        bool ctrl;
        int code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, false, 1},
        {SDL_SCANCODE_1, false, 2},
        {SDL_SCANCODE_0, false, 11},
        {SDL_SCANCODE_BACKSPACE, false, 14},
        {SDL_SCANCODE_TAB, false, 15},
        {SDL_SCANCODE_Q, false, 16},
        {SDL_SCANCODE_RETURN, false, 28},
        {SDL_SCANCODE_LCTRL, false, 29},
        {SDL_SCANCODE_A, false, 30},
        {SDL_SCANCODE_GRAVE, false, 41},
        {SDL_SCANCODE_LSHIFT, false, 42},
        {SDL_SCANCODE_V, false, 47},
        {SDL_SCANCODE_RSHIFT, false, 54},
        {SDL_SCANCODE_KP_MULTIPLY, false, 55},
        {SDL_SCANCODE_LALT, false, 56},
        {SDL_SCANCODE_SPACE, false, 57},
        {SDL_SCANCODE_F3, false, 61},
        {SDL_SCANCODE_PAUSE, false, 69},
        {SDL_SCANCODE_PAUSE, true, 198},
        {SDL_SCANCODE_F11, false, 87},
        {SDL_SCANCODE_F12, false, 88},
        {SDL_SCANCODE_KP_ENTER, false, 156},
        {SDL_SCANCODE_RCTRL, false, 157},
        {SDL_SCANCODE_KP_DIVIDE, false, 181},
        {SDL_SCANCODE_PRINTSCREEN, false, 183},
        {SDL_SCANCODE_RALT, false, 184},
        {SDL_SCANCODE_NUMLOCKCLEAR, false, 197},
        {SDL_SCANCODE_HOME, false, 199},
        {SDL_SCANCODE_UP, false, 200},
        {SDL_SCANCODE_PAGEUP, false, 201},
        {SDL_SCANCODE_LEFT, false, 203},
        {SDL_SCANCODE_RIGHT, false, 205},
        {SDL_SCANCODE_END, false, 207},
        {SDL_SCANCODE_DOWN, false, 208},
        {SDL_SCANCODE_PAGEDOWN, false, 209},
        {SDL_SCANCODE_INSERT, false, 210},
        {SDL_SCANCODE_DELETE, false, 211},
        {SDL_SCANCODE_UNKNOWN, false, 0},
        {SDL_SCANCODE_F13, false, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plat_key_code_from_scancode(c.sdl, c.ctrl), c.code) << SDL_GetScancodeName(c.sdl);
}

TEST(KeyCodes, EveryCodeBelongsToOneKey) {
    bool seen[256] = {};
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        if (sc == SDL_SCANCODE_NONUSHASH)
            continue; // shares the backslash position on ISO keyboards
        int code = plat_key_code_from_scancode(sc, false);
        // These stop the test instead of merely noting a failure, because the code is used as an
        // index into seen just below.
        ASSERT_GE(code, 0);
        ASSERT_LT(code, 256);
        // Zero means no code and is shared by many scancodes, so it is left out of the search for
        // duplicates.
        if (code) {
            EXPECT_FALSE(seen[code]) << "code " << code << " twice";
            seen[code] = true;
        }
    }
}
