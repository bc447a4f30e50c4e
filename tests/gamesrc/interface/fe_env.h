#pragma once

// The front end as the program starts it, once for the whole test program:
// the null screen at 640 x 480, the sample pictures, a test font under the
// menu fonts' names and a few strings. Tables a test needs are written into
// the root with fe_table.

#include <string>

// The root folder of the run.
const std::string &fe_root();
// Writes a text table (CR LF line ends) into the root and restarts the file
// system so that it is found.
void fe_table(const std::string &name, const std::string &text);
// Each character of the test font advances this many pixels; lines are
// FE_FONT_HEIGHT high.
constexpr int FE_FONT_ADVANCE = 6;
constexpr int FE_FONT_HEIGHT = 8;
// Puts the state stack back to empty, closes any popup and sets the frame time.
void fe_reset(float frame_seconds = 0.01f);
// Runs frames of the state stack (as the main loop's driver does).
void fe_frames(int n);
// A key typed on the window (down and up), waited for until the key ring
// holds it.
void fe_key(int sdl_scancode);
// The left mouse button pressed or released on the window, waited for until
// the mouse module has it for the next frame.
void fe_mouse_button(bool down);
