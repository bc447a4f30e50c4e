#pragma once

// The end of the game a body's death or the level's script asks for, by its
// entry's name in "endgame.tbl": "call_credits" leads to the credits at once,
// any other name waits for the local player's fade to black, then the end
// game screen shows the entry asked for.

constexpr int ENDGAME_NAME_SIZE = 128;

void endgame_start(const char *name);
const char *endgame_get_requested();

// Tests stand in for the fade the end game waits for (its seconds, then
// done); a null stand-in puts the local player's fade back.
void endgame_fade_use_for_tests(void (*stand_in)(float seconds, void (*done)()));
