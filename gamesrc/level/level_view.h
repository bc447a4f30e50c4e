#pragma once

// Where the game's view stands in the level, and the level's fog for the
// renderers that draw into that view (screens, glows, glares). Kept with the
// level so that those renderers need not reach up into the in-game state,
// which places the view.

#include "ysdk/math/matrix.h"

struct g_room;

// Far distance of the view outside fog and liquid.
constexpr float VIEW_FAR = 275.0f;
// The far distance the in-game view starts each frame with: VIEW_FAR in
// play; a film sets its own and gives this one back at its end.
extern float view_far;

// The field of view in degrees of the view being drawn: the local player's,
// else 90. Coronas are sized and faded by it.
extern float view_fov;

struct gameplay_camera {
    vector pos;
    matrix orient;
    g_room *room;
};
const gameplay_camera &level_get_camera();
void level_set_camera(const vector &pos, const matrix &orient);
// The level is gone: its rooms with it.
void level_forget_camera_room();

// --- level fog for other renderers
void gameplay_apply_level_fog(bool off);
void gameplay_apply_level_fog_scaled(bool twice);
