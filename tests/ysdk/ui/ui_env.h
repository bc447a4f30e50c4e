#pragma once

// The toolkit as a program runs it, once for the whole test program: the
// game's window with the real GL device at 640 x 480, keyboard and mouse fed
// by events pushed onto the window, a test font as the default font, sound
// on the loopback device, and a root holding the test pictures and sounds.

#include "ysdk/ui/ui.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int UI_FONT_ADVANCE = 6; // every character, in pixels
constexpr int UI_FONT_HEIGHT = 8;

// Files in the root: a 40 x 30 mask whose left half holds 1 and right half 2,
// a 16 x 8 picture of solid (200, 40, 40), and two animations.
inline const char *const UI_MASK_FILE = "uimask.pcx";
inline const char *const UI_PICTURE_FILE = "uipicture.tga";
// 8 x 8 animations of two frames at 10 a second: (200, 40, 40) then
// (40, 200, 40), and (40, 40, 200) throughout.
inline const char *const UI_ANIM_FILE = "uianim.yaf";
inline const char *const UI_ANIM2_FILE = "uianim2.yaf";
// The sound id of a short tone, for the UI sound slots.
int ui_test_sound();
// The root folder; a file written there is found once ui_refresh_files ran.
const std::string &ui_root();
void ui_refresh_files();
// How many times the test sound plays right now.
int ui_sound_playing();

// Puts the toolkit back to a clean start: no dialogs, no focus, no drag,
// sounds unset, layer 0, the pointer at (0, 0), no buttons held and no
// pending input.
void ui_reset();

// Events of every callback installed with ui_record, in order.
struct ui_event {
    int32_t event;
    int32_t param;
    bool operator==(const ui_event &) const = default;
};
extern std::vector<ui_event> ui_events;
bool ui_record(int32_t event, int32_t param);
// The recorded events with this code.
std::vector<int32_t> ui_params_of(int32_t event);

// Input through the window. The pointer moves at once; a button waits until
// the mouse module has it in the frame just taken, and the test's step
// follows without another frame.
void ui_point(int x, int y);
void ui_button_event(bool down, int button = 0);
// A typed key (down and up), read back from the key ring as the game gets it.
int ui_type(int sdl_scancode);

// One pass of the toolkit: a fresh mouse frame, then ui_process_all.
int ui_frame(int key = 0, bool consume_mouse = true);
// The toolkit's pass on the mouse frame already taken.
int ui_step(int key = 0, bool consume_mouse = true);
// Press and release at a point, each with its step; the clock moves on past
// the double-click time first so that no click pairs with an earlier one.
void ui_click(int x, int y, int button = 0);

// The centre of a gadget on the screen.
inline int ui_center_x(const ui_gadget &g) {
    return ui_gadget_get_x(g, g.w / 2);
}
inline int ui_center_y(const ui_gadget &g) {
    return ui_gadget_get_y(g, g.h / 2);
}

// Draws a frame over a cleared background and reads pixels as 0xRRGGBB.
void ui_draw(int r = 0, int g = 0, int b = 0);
uint32_t ui_pixel(int x, int y);
// Colour c at alpha a drawn over the 0xRRGGBB below.
uint32_t ui_blend(const gr_color &c, uint32_t below);
uint32_t ui_rgb(int r, int g, int b);
// Each channel within tol.
testing::AssertionResult ui_rgb_near(uint32_t actual, uint32_t expected, int tol = 2);
// Restarts the device at another size (the window follows).
void ui_screen_size(int w, int h);

// Waits until the window thread has handled every event pushed so far.
void ui_sync_input();

// Every test starts and ends on a clean toolkit.
class Ui : public testing::Test {
  protected:
    void SetUp() override { ui_reset(); }
    void TearDown() override { ui_reset(); }
};
