#pragma once

// What the tests read of the projectiles, which the game itself never
// asks: counts, walks, views and resets. Each is defined in its module,
// beside the private state it reads.

#include "gamesrc/weapon/weapon_trail.h"

// weapon_trail.h
weapon_trail *weapon_trail_active_first();
weapon_trail *weapon_trail_free_first();
int weapon_trail_active_count();
