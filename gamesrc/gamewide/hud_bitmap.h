#pragma once

// HUD pictures come in variants; the game loads variant 0.

#include "ysdk/bmpman/bmpman.h"

// Loads the "_0" variant of a bitmap: "_0" goes before the last "." of the
// name ("ammo.tga" loads "ammo_0.tga"), or after a name without one. -1 for
// an empty name or a type the bitmap manager does not read; a file that is
// not there gets the manager's placeholder.
bm_handle hud_bitmap_load_variant0(const char *name);
