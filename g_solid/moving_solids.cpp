/*
 * Keeps a circular list whose nodes are allocated on add and freed on removal; they only point at
 * the solid and its pose.
 */
#include "g_solid/moving_solids.h"

#include <new>

// Linked to itself, so adding and unlinking need no empty-list case.
g_moving_solid g_moving_solids = {&g_moving_solids, &g_moving_solids, nullptr, nullptr, nullptr};

namespace {

void unlink(g_moving_solid *n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    delete n;
}

} // namespace

g_moving_solid *g_moving_solid_add(g_solid *solid, const vector *pos, const matrix *orient) {
    g_moving_solid *n = new (std::nothrow) g_moving_solid;
    if (!n) return nullptr;
    n->solid = solid;
    n->pos = pos;
    n->orient = orient;
    n->prev = g_moving_solids.prev;
    n->next = &g_moving_solids;
    g_moving_solids.prev->next = n;
    g_moving_solids.prev = n;
    return n;
}

void g_moving_solid_remove(g_solid *solid) {
    for (g_moving_solid *n = g_moving_solids.next, *next; n != &g_moving_solids; n = next) {
        // Read before unlink deletes n; the walk goes on after a match because a solid can have
        // several nodes.
        next = n->next;
        if (n->solid == solid) unlink(n);
    }
}

void g_moving_solids_free() {
    while (g_moving_solids.next != &g_moving_solids)
        unlink(g_moving_solids.next);
}
