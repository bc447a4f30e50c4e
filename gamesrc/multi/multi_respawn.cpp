/*
 * Keeps respawn points in a fixed table, filled in order and read by index. The count alone marks
 * which entries are live, so clearing resets it and later adds overwrite the old records.
 */
#include "gamesrc/multi/multi_respawn.h"

#include <cstdio>

namespace {

multi_respawn_point points[MULTI_MAX_RESPAWN_POINTS];
int count = 0;

} // namespace

bool multi_respawn_point_add(const char *name, int32_t team, const vector &pos,
                             const matrix &orient, bool flag1, bool flag2, bool flag3) {
    if (count >= MULTI_MAX_RESPAWN_POINTS) return false;
    multi_respawn_point &p = points[count++];
    // Cuts the name to 31 characters and always ends it.
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.team = team;
    p.pos = pos;
    p.orient = orient;
    p.flags[0] = flag1;
    p.flags[1] = flag2;
    p.flags[2] = flag3;
    return true;
}

void multi_respawn_points_clear() {
    count = 0;
}

int multi_respawn_point_count() {
    return count;
}

const multi_respawn_point *multi_respawn_point_get(int i) {
    // The entry's contents change if the table is cleared and filled again.
    return i >= 0 && i < count ? &points[i] : nullptr;
}
