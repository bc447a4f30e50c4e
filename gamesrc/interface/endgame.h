#pragma once

// The end of a game: "call_credits" leads to the credits, any other name to
// game state 18, which scrolls that entry of "endgame.tbl" and leaves the game.
// Asking for one (endgame_start) is the game's own (endgame_request.h).

#include "gamesrc/gamewide/endgame_request.h"

constexpr int ENDGAME_TEXT_MAX = 2048;

void endgame_enter(int previous);
void endgame_read_table();
void endgame_do_frame(int arg);
int endgame_key_handler(int key);
