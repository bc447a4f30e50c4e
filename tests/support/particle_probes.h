#pragma once

// What the tests read of the particles, emitters and explosions, which the
// game itself never asks: counts, walks, views and resets. Those only
// declared here are defined in their modules, beside the private state they
// read; the others count through the modules' own walks.

#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"

// explosion.h
int explosion_refused_count();
particle_emitter *youfired_emitter(int slot, int which);

// particle.h
particle *particle_direct_list();
int particle_live_count(int pool);
int particle_refused_count(int pool);
int particle_drawn_count();

// particle_emitter.h
int emitter_refused_count();

// The explosions running and the emitters active.
inline int explosion_running_count() {
    int n = 0;
    for (explosion *x = explosion_first(); x; x = explosion_next(x))
        n++;
    return n;
}
inline int emitter_active_count() {
    int n = 0;
    for (particle_emitter *e = emitter_first(); e; e = emitter_next(e))
        n++;
    return n;
}
