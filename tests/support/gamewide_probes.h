#pragma once

// What the tests read of the game-wide tables, which the game itself never
// asks: counts, walks, views and resets. Each is defined in its module,
// beside the private state it reads.

#include "gamesrc/gamewide/gamesound.h"

// gamesound.h
int foley_entry_count();
