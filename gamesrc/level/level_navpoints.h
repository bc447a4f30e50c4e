#pragma once

// The level's navigation points: nodes of the level solid's nav graph with
// their size, their look direction and hold time (for waypoints) and the
// events they set off, and the links between them.

struct yfile_stream;

// Reads the navigation-points chunk into the level solid's node list. False
// on a damaged record.
bool level_read_navpoints(yfile_stream &s);
