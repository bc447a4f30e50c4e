#pragma once

// Where the game's view stands in the level, and the level's fog for the
// renderers that draw into that view (screens, glows, glares). Kept with the
// level so that those renderers need not reach up into the in-game state,
// which places the view.

#include "ysdk/math/matrix.h"

struct g_room;

// Far distance of the view outside fog and liquid.
constexpr float VIEW_FAR = 275.0f;

// The field of view in degrees of the view being drawn: the local player's,
// else 90. Coronas are sized and faded by it.
extern float view_fov;

struct gameplay_camera {
    vector pos;
    matrix orient;
    g_room *room;
};
const gameplay_camera &gameplay_get_camera();
void gameplay_set_camera(const vector &pos, const matrix &orient);
// The level is gone: its rooms with it.
void gameplay_forget_camera_room();
// The local player's view as the timedemo moves it: to *pos when given, then
// turned by turn radians of heading. Until the player exists that is the
// level view; the player module takes this call over for its entity.
void gameplay_move_local_view(const vector *pos, float turn);

// --- level fog for other renderers
void gameplay_apply_level_fog(bool off);
void gameplay_apply_level_fog_scaled(bool twice);
