#pragma once

#include "g_solid/solid.h"

// Owns a solid for one test and deletes it at the end.
struct OwnedSolid {
    g_solid *s;
    explicit OwnedSolid(g_solid *solid) : s(solid) {}
    ~OwnedSolid() { g_solid_delete(s, 1); }
    OwnedSolid(const OwnedSolid &) = delete;
    OwnedSolid &operator=(const OwnedSolid &) = delete;
    g_solid *operator->() const { return s; }
    operator g_solid *() const { return s; }
};
