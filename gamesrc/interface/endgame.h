#pragma once

// The end of a game: "call_credits" leads to the credits, any other name to
// game state 18, which scrolls that entry of "endgame.tbl" and leaves the game.

constexpr int ENDGAME_TEXT_MAX = 2048;
constexpr int ENDGAME_NAME_SIZE = 128;

// Any other name waits for the local player's fade to black first.
void endgame_start(const char *name);
void endgame_enter(int previous);
void endgame_read_table();
// Start-up: the end game the entities and the script ask for. Called once
// by the seams registry.
void endgame_install();
void endgame_do_frame(int arg);
int endgame_key_handler(int key);

// For tests.
const char *endgame_get_text();
const char *endgame_get_requested();
// Tests stand in for the fade the end game waits for (its seconds, then
// done); a null stand-in puts the local player's fade back.
void endgame_fade_use_for_tests(void (*stand_in)(float seconds, void (*done)()));
