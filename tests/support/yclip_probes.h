#pragma once

// What the tests read of the impact clips, which the game itself never
// asks: counts, walks, views and resets. Each is defined in its module,
// beside the private state it reads.

#include "gamesrc/yclip/yclip.h"

// yclip.h
int yclip_live_instances();
