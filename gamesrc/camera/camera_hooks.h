#pragma once

// What the cameras ask of the player module above them. The player fills it
// in its install call (gamesrc/zq/zq_seams.cpp); a null member gives the
// answer its comment says.

#include <cstdint>

struct player;

struct camera_hooks {
    // What the player's view shows: the object it controls, or the camera
    // of a monitor it looks through (a monitor without one ends the
    // control), else its body; -1 for none. Null: its body.
    int32_t (*player_view_object)(player *p);
};
extern camera_hooks camera_hook;
