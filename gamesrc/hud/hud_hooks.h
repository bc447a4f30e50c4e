#pragma once

// What the HUD asks of modules built after it: the first-person view's
// zoom, lock-on and alternate view, the cutscenes, the object a player
// looks through and the netgame scoreboard. Each module fills its members
// in its install call (gamesrc/zq/zq_seams.cpp lists those still awaited);
// a null member gives the answer its comment names.

#include <cstdint>

struct player;

struct hud_hooks {
    // The scope's zoom level, above 0 while zoomed; null: 0.
    float (*fp_zoom_level)(player *p);
    // The weapon has locked on to a target; null: false.
    bool (*fp_locked_on)(player *p);
    // The alternate weapon view is on; null: false.
    bool (*fp_alt_view)(player *p);
    // Draws the netgame scoreboard when shown is set and says whether it
    // was drawn; with shown clear it only takes the scoreboard down. Null:
    // nothing drawn.
    bool (*scoreboard_render)(player *p, bool shown);
};
extern hud_hooks hud_hook;
