#pragma once

// The sample level's paths: navigation points from the hall through the
// corridor and up the steps to the yard, and the guard's waypoint list.

#include "tools/level_writer.h"

#include <vector>

enum : int32_t {
    SAMPLE_UID_NAV_HALL_WEST = 8201,
    SAMPLE_UID_NAV_YARD_FAR = 8208,
};

constexpr const char *SAMPLE_PATROL_GROUP = "guard_patrol";

// Linked in a chain; the ends hold a walker for two seconds, and the yard's
// far end looks back over the yard.
std::vector<zql_navpoint> sample_navpoints();
// The hall's west side, then the yard's far end.
zql_group sample_patrol_group();
