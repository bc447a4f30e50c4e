#pragma once

// What the HUD asks of modules built after it: the netgame scoreboard. The
// netgame fills it in its install call (gamesrc/zq/zq_seams.cpp); until then
// a member gives the answer its comment names.

#include <cstdint>

#include "ysdk/os/hook.h"

struct player;

struct hud_hooks {
    // Draws the netgame scoreboard when shown is set and says whether it
    // was drawn; with shown clear it only takes the scoreboard down.
    // Unfilled: nothing drawn.
    bool (*scoreboard_render)(player *p, bool shown) = hook_answers_false;
};
extern hud_hooks hud_hook;
