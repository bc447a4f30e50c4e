#pragma once

// What the tests read of the level's records, which the game itself never
// asks: counts, walks, views and resets. Each is defined in its module,
// beside the private state it reads.

#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_sound.h"

// cutscene.h
const cutscene *cutscene_playing();
int cutscene_count();
int cutscene_camera_count();
int cutscene_path_count();
int cutscene_path_node_count();

// level_groups.h
int level_group_add(const char *name, const int32_t *members, int count);

// level_regions.h
int level_region_count();

// level_sound.h
int level_sound_count();
