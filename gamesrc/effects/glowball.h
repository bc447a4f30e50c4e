#pragma once

// Glow balls: 1024 tiny glowing motes drifting in the water around the
// camera while it is inside a liquid, pushed by the level's regions or by a
// changing gust, fading in with distance. They exist only for drawing: the
// view renderer steps and draws them once per rendered view.

#include <cstdint>

#include "ysdk/math/vector.h"

constexpr int GLOWBALL_COUNT = 1024;
// Half-size of the cube around the camera that motes come back onto.
constexpr float GLOWBALL_CUBE = 6.0f;

struct glowball {
    vector pos;
    vector velocity;
    float size; // drawn radius
    uint8_t color[4];
};

// Level start: the bitmap, every mote at the origin, a gust due at once.
void glowball_init();
// After the world is drawn, for every rendered view.
void glowball_render();
