#pragma once

// What a local player looks through and where on the screen it is drawn.

#include <cstdint>

struct player;

constexpr int PLAYER_VIEW_LAYOUTS = 8;

// The object seen through: the camera of a monitor the controls drive (a
// monitor without one is let go), another controlled object, else the
// player's own body; -1 without either.
int32_t player_get_view_object(player *p);
bool player_is_controlling_object(const player *p);

// Stores the layout; the eight known ones also set the viewport for a
// screen of w x h and the field of view.
void player_set_view_layout(player *p, int layout, int screen_w, int screen_h);
