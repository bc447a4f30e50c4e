#pragma once

// Debug drawing of the curve types as 3-D lines and wire spheres.

#include "ysdk/gr/gr.h"
#include "ysdk/math/curve.h"

void bezier_draw(const bezier &b, int n);
void bezier_n_draw(const bezier_n &b, int n, const gr_color &colour);
void spline_draw(const spline &s);
void hermite_draw(const hermite &h, int n);
