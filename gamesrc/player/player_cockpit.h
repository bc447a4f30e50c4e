#pragma once

// A vehicle rider's cockpit: the instrument frames of its digits and bars,
// and the external views of a driller.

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

// Module start: looks up the view-change sound.
void player_cockpit_init();
void player_cockpit_install();
// The player's frame without the first-person view: the ridden host's
// cockpit animates at the rider's eye.
void player_cockpit_step(player *p);
// Alternate fire in a driller: the next of the four views.
void player_external_view_next(player *p);
// Boarding: back to the cockpit, the chain gun at rest.
void player_external_view_reset(player *p);
