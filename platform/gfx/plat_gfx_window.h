#pragma once

// A hidden window with a GL context of its own, for programs that draw
// without the game's window (tests, benchmarks). While it is open the device
// draws on it.
bool plat_gfx_private_window_open(int w, int h);
void plat_gfx_private_window_close();
// Stands for the window where a window handle is asked for; null when closed.
void *plat_gfx_private_window();
