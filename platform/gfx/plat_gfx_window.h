#pragma once

// A hidden window with a GL context of its own, for programs that draw
// without the game's window (tests, benchmarks). The device is told to use it.
bool plat_gfx_private_window_open(int w, int h);
void plat_gfx_private_window_close();

// Size of the desktop the window lives on.
void plat_gfx_desktop_size(int *w, int *h);
// Windowed: a captioned window of w x h, centred in the desktop's usable
// area and never left of or above it. Full screen: a borderless window over
// the whole desktop; the display mode is never changed.
void plat_gfx_place_window(bool fullscreen, int w, int h);
