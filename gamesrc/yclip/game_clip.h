#pragma once

// A clip started at a place, with the shake that local players close to it
// feel.

#include "ysdk/math/vector.h"

struct g_room;

// Starts the clip (type 0 or more) and shakes each local player's camera by
// the clip's damage (1 without a type) times size times factor, less with
// distance.
void game_play_yclip_and_shake(int type, g_room *room, const vector *prev_pos, const vector &pos,
                               float size, float damage_factor, const vector *dir);
