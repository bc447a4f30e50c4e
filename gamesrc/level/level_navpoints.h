#pragma once

// The level's navigation points: nodes of the level solid's nav graph with
// their size, their look direction and hold time (for waypoints) and the
// events they set off, and the links between them.

#include <cstdint>

struct g_nav_node;
struct yfile_stream;

// Reads the navigation-points chunk into the level solid's node list. False
// on a damaged record.
bool level_read_navpoints(yfile_stream &s);
// A nav point's place in the level solid's list (-1 when it is none of
// them, or there is no level), and the point at a place (null outside the
// list): saved paths and the level's events name nav points so.
int level_navpoint_index(const g_nav_node *n);
g_nav_node *level_navpoint_at(int index);
// The place of the nav point with a level uid; -1 when none has it.
int level_navpoint_index_of_uid(int32_t uid);
