#pragma once

// Game state 3: plays the intro movie (none here) and starts a new game on
// the first level.

void intro_enter(int previous);
void intro_do_frame(int arg);
bool intro_leave_done();
