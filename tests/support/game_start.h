#pragma once

// The whole game started headless on the calling thread, as the runs of the
// real program and the quick-load fuzz target start it. The caller sets the
// environment first (root, settings folder, drivers).

#include <string>

// Gives the game's window the focus: the offscreen window never gets it, and
// without it every frame idles a second. A trace calls this as the game
// starts (at "game_constants_read").
void game_give_focus();

// Runs the game here with the switches (a command line, none when empty),
// the settings key the tests share and a drawing of width x height, each
// step heard by trace, and the game's own code in place of every test
// stand-in; zq_main's exit code.
int game_run_here(std::string switches, int width, int height, void (*trace)(const char *step));
