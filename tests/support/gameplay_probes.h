#pragma once

// What the tests read of the game's flow, which the game itself never
// asks: counts, walks, views and resets. Each is defined in its module,
// beside the private state it reads.

#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/gameplay/timedemo.h"

// game_level.h
bool game_is_running();

// level_file.h
int level_load_bytes(const char *file, const uint8_t *data, size_t size);

// timedemo.h
void timedemo_reset();
