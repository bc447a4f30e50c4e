#pragma once

// A play script drives the running program as a player would, for tests:
// plain-text lines of key and mouse input, waits, and checks of what the
// screen shows and of the game's state, one step a line, taken in order over
// the program's frames. A failed check ends the program with a non-zero
// code; the end of the script ends it with 0. The README lists the lines.
//
// Time in a script is game time: "wait 20" and "within 300 ..." count
// frames, "wait 2s" and "within 1.5s ..." seconds on the frame clock. Run
// with -framestep (a fixed step of game time a frame, as tests/play does)
// both mean the same on any machine. Input given in a frame reaches the game
// before the next one. Checks of state: "alive NAME" and "dead NAME" (an
// entity of that name; dead once seen alive and then dying or gone) and
// "weapon NAME" (the player's weapon in hand, drawn and not switching).

#include <cstddef>
#include <string>

// Exit code of a run whose script failed or was left unfinished.
constexpr int PLAY_SCRIPT_FAILED = 3;

// Reads the script text; on a bad line false with the line and the reason in
// error, and the steps read before it are dropped.
bool play_script_parse(const char *text, size_t size, std::string *error);
// Reads the script file; false with the reason on standard error.
bool play_script_load(const char *path);
// Runs the steps due; once a frame, after drawing and before the flip.
void play_script_do_frame();
// 0 when no script ran or it reached its end; PLAY_SCRIPT_FAILED otherwise.
int play_script_exit_code();
// Forgets the steps and the outcome.
void play_script_reset();
