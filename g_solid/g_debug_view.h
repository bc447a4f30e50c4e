#pragma once

// Debug drawing of a solid at a place: every face outlined (white, the
// selected faces red) and every vertex as three crossed lines 0.4 units
// long (red when selected, cyan otherwise), over whatever is drawn.
// Nothing in the game calls it; it is there for looking at geometry.

#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

void g_solid_debug_draw(const g_solid *s, const vector &pos, const matrix &orient);
