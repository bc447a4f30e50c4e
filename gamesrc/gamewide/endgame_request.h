#pragma once

// The end of the game a body's death or the level's script asks for, by its
// entry's name in "endgame.tbl": "call_credits" leads to the credits at once,
// any other name waits for the local player's fade to black, then the end
// game screen shows the entry asked for.

constexpr int ENDGAME_NAME_SIZE = 128;

void endgame_start(const char *name);
const char *endgame_get_requested();
