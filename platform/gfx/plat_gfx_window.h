#pragma once

// A hidden window with a GL context of its own, for programs that draw
// without the game's window (tests, benchmarks). The device is told to use it.
bool plat_gfx_private_window_open(int w, int h);
void plat_gfx_private_window_close();
