#pragma once

// The game's window as the screen tests drive it: opened and made active,
// with keys and mouse buttons pushed as window events and waited for, and a
// font of solid glyphs whose text is easy to find in pixels.

#include "tools/font_writer.h"

// Opens the window under a name of this process's own and gives it the focus,
// so that the input pump neither idles nor misses input. False when it did
// not become active.
bool game_window_open(const char *name);
// Closes what a screen test started: fonts, the device, the bitmaps, the
// files and the window.
void game_window_close();
// A key typed (down and up), waited for until the key ring holds it.
void game_window_key(int sdl_scancode);
// A mouse button (0 left, 1 right) pressed or released, waited for until
// the mouse module has it in the frame just taken.
void game_window_mouse_button(bool down, int button = 0);
// Every printable character advances this many pixels; glyphs are 4 pixels
// wide and solid.
yf_font_desc block_font(int advance, int height);
