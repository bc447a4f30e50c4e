#pragma once

// The bright beam a rail-gun shot leaves: it shoots out from the muzzle
// along the line of fire, widens and fades within half a second. Sixteen
// beams in a fixed pool, moved between a free and an active ring.

#include "gamesrc/object/object.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

constexpr int WEAPON_TRAIL_COUNT = 16;
constexpr float WEAPON_TRAIL_LIFE = 0.5f;

struct weapon_trail {
    vector head{0, 0, 0}; // the moving end, from the muzzle on
    vector tail{0, 0, 0}; // fixed: half a unit behind the muzzle
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float speed = 0.0f;
    float age = 0.0f;
    obj_handle owner = -1; // the projectile that made it
    weapon_trail *next = nullptr, *prev = nullptr;
};

// The two crossed triangles of a beam as drawn: head, then the two tail
// corners of each; colour (128, 255, 255, alpha).
struct weapon_trail_shape {
    vector points[2][3];
    float half_width = 0.0f;
    int alpha = 0;
};

// Game start (from weapon_init): the beam bitmap.
void weapon_trail_init();
// Level init: every beam free, in pool order.
void weapon_trail_level_init();
// A beam from start along the unit direction; dropped when all 16 live.
void weapon_trail_add(obj_handle owner, const vector &start, const vector &dir, float speed);
void weapon_trail_do_frame();
// After the world, once per view.
void weapon_trail_render();

weapon_trail_shape weapon_trail_shape_of(const weapon_trail &t);
