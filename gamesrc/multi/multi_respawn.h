#pragma once

// The multiplayer respawn points a level places (at most 32; the rest are
// ignored). Choosing among them for a respawning player is not built yet.

#include <cstdint>

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

constexpr int MULTI_MAX_RESPAWN_POINTS = 32;

struct multi_respawn_point {
    char name[32] = {};
    int32_t team = 0;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool flags[3] = {true, true, true};
};

// False when the table is full.
bool multi_respawn_point_add(const char *name, int32_t team, const vector &pos,
                             const matrix &orient, bool flag1, bool flag2, bool flag3);
void multi_respawn_points_clear();
int multi_respawn_point_count();
const multi_respawn_point *multi_respawn_point_get(int i);
