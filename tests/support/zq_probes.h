#pragma once

// What the tests read of the program, which the game itself never asks:
// counts, walks, views and resets. Each is defined in its module, beside the
// private state it reads.

#include "gamesrc/zq/play_script.h"

// play_script.h
bool play_script_active();
