#pragma once

// The multiplayer respawn points a level places (at most 32; the rest are
// ignored), and the choice of one for a player entering the world: in
// capture the flag only the points open to its team, points far from the
// other players preferred with a random bias, a random point when none
// qualifies.

#include <cstdint>

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

struct entity;
struct player;

constexpr int MULTI_MAX_RESPAWN_POINTS = 32;
// The squared distance to the nearest other player when there is none.
constexpr float MULTI_NO_PLAYER_DIST2 = 1000000.0f;

struct multi_respawn_point {
    char name[32] = {};
    int32_t team = 0;
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Red allowed, blue allowed, and a third the choice does not read.
    bool flags[3] = {true, true, true};
    float score = -1.0f; // of the last choice; -1 not qualified
};

// False when the table is full.
bool multi_respawn_point_add(const char *name, int32_t team, const vector &pos,
                             const matrix &orient, bool flag1, bool flag2, bool flag3);
void multi_respawn_points_clear();
int multi_respawn_point_count();
const multi_respawn_point *multi_respawn_point_get(int i);

// Squared distance from pt to the nearest body of a player other than the
// local one (MULTI_NO_PLAYER_DIST2 without any); its position into at.
float multi_nearest_other_player_dist2(const vector &pt, vector *at);

enum : int {
    MULTI_RESPAWN_NONE = -1,  // the level has no point: origin, identity
    MULTI_RESPAWN_RANDOM = 0, // no player, or no point qualified
    MULTI_RESPAWN_SCORED = 1,
};
int multi_pick_respawn_point(vector *pos, matrix *orient, player *p);
int multi_pick_respawn_point_for(player *p, vector *pos, matrix *orient);
// The place in the scored list (n points, farthest first) that r in [0, 1)
// takes: never before a third of the list, most often near there.
int multi_respawn_scored_index(int n, float r);

// A dead entity that holds a slot of the split-screen entity table comes
// back at a random respawn point as a new "miner1" of its name, which takes
// the slot over (in a split-screen game without its weapons, unless the
// settings keep them). The new entity, or null for any other entity.
entity *multi_respawn_registered_entity(entity *e);
