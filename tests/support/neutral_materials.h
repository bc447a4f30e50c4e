#pragma once

#include "gamesrc/level/material.h"

// For rooms whose tests read no "materials.tbl": no bounce or friction,
// unit density and full grip, so bodies get a mass and walkers speed up as
// their class says.
inline constexpr material_values neutral_materials{0.0f, 0.0f, 1.0f, 1.0f};
