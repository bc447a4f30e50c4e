#pragma once

// What the entity's weapons ask of a local player's camera (its record is
// in player_head.h): the eye it shows and a shake of the body it follows.
// The camera module keeps the slots and moves them each frame; these live
// here so a shot's muzzle and its shake reach them without going through
// the camera module.

#include "gamesrc/gamewide/player_head.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct player;

void camera_get_pos(vector &out, const camera *c);
void camera_get_orient(matrix &out, const camera *c);

// Shakes the body of the camera's player for seconds; each frame the eye of
// the viewed entity jitters within a cone that narrows over the last second.
void camera_shake(camera *c, float amplitude, float seconds);
// The same for a player's camera; none: nothing shakes.
void entity_camera_shake_player(player *p, float amplitude, float seconds);
// The eye of a player's camera; false when it has none with a body.
bool entity_camera_view_of_player(player *p, vector *pos, matrix *orient);
