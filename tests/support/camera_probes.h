#pragma once

// What the tests read of the cameras, which the game itself never asks:
// counts, walks, views and resets. Each is defined in its module, beside the
// private state it reads.

#include "gamesrc/camera/camera.h"

// camera.h
int camera_fixed_current();
