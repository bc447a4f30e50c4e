#pragma once

// A vehicle rider's cockpit: the instrument frames of its digits and bars,
// and the external views of a driller.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

struct player;

enum : int {
    EXTERNAL_VIEW_COCKPIT = 0,
    EXTERNAL_VIEW_LEFT = 1,
    EXTERNAL_VIEW_REAR = 2,
    EXTERNAL_VIEW_RIGHT = 3,
};

// Frame (from 1) of the digit at place scale (1 ones, 0.1 tens, 0.01
// hundreds, 0.001 thousands); frame 1 shows 0, and a negative value shows
// it in every place.
int cockpit_digit_frame(float value, float scale);
// Frame (from 1) of a bar of frames frames for value out of max.
int cockpit_bar_frame(float value, float max, int frames);

struct entity;

// The host's cockpit instruments (fighters, APCs and submarines) show its
// armour, ammunition and launcher readiness: the textures of their slots
// become frames of the instrument bitmaps.
void cockpit_swap_instruments(entity *host);

// Module start: looks up the view-change sound.
void player_cockpit_init();
// The player's frame without the first-person view: the ridden host's
// cockpit animates at the rider's eye.
void player_cockpit_step(player *p);
// In the first-person camera, a rider's cockpit drawn at its eye (a
// driller's at its external view) with its instruments.
void player_cockpit_render(player *p);
// A driller's external view: the camera at the host mesh's view prop of
// the player's view; false (nothing changed) for the cockpit view.
bool player_external_view_apply(player *p, entity *host, vector &pos, matrix &orient);
// Alternate fire in a driller: the next of the four views.
void player_external_view_next(player *p);
// Boarding: back to the cockpit, the chain gun at rest.
void player_external_view_reset(player *p);
// Frees the fighter's chain-gun mesh; the level's close and the program's
// exit call it, and the next draw loads it again.
void cockpit_shutdown();
