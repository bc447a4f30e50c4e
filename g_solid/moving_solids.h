#pragma once

// The solids that move about the level (mover brushes): each node names a
// solid and where its owner keeps its position and orientation, so that
// the level geometry can find them without knowing their owners. A
// circular list with a sentinel; emptied at every level start.

#include "g_solid/types.h"

struct g_moving_solid {
    g_moving_solid *next = nullptr, *prev = nullptr;
    g_solid *solid = nullptr;
    const vector *pos = nullptr;
    const matrix *orient = nullptr;
};

// The sentinel; next is the first node, itself when the list is empty.
extern g_moving_solid g_moving_solids;

// A node for a solid at the owner's pose; null when out of memory.
g_moving_solid *g_moving_solid_add(g_solid *solid, const vector *pos, const matrix *orient);
// Removes and frees every node of the solid.
void g_moving_solid_remove(g_solid *solid);
// Frees every node.
void g_moving_solids_free();
