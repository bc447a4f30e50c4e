#pragma once

// What the tests read of the entity modules, which the game itself never
// asks: counts, walks, views and resets. Those only declared here are defined
// in their modules, beside the private state they read; the others count
// through the modules' own walks.

#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/footstep.h"
#include "gamesrc/entity/shadow.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/entity/ammo.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/entity_personas.h"

// burn.h
int burn_active_count();

// footstep.h
void footstep_reset();
float footstep_walk_distance();

// shadow.h
int shadow_count();
int shadow_alpha(float strength);

// weapon_class.h
const char *weapon_fixed_name(weapon_fixed which);

// The types, pools and personas there are.
inline int ammo_count() {
    int n = 0;
    while (ammo_get(n))
        n++;
    return n;
}
inline int blood_active_count() {
    int n = 0;
    for (blood_pool *p = blood_first_active(); p; p = blood_next_active(p))
        n++;
    return n;
}
inline int persona_count() {
    int n = 0;
    while (persona_get(n))
        n++;
    return n;
}
