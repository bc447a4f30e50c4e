#pragma once

// The four built-in cutter shapes of the craters.

#include "g_solid/types.h"

// A new solid for a known shape name (case ignored), else null. The caller
// owns it.
g_solid *delvecut_build_cutter(const char *name);

int delvecut_cutter_count();
const char *delvecut_cutter_name(int index);
