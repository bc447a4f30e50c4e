#pragma once

// What crater rubble and glass shards ask of modules that come after them.
// The modules fill these in their install calls, which
// gamesrc/zq/zq_seams.cpp runs at start-up and checks (none may stay
// unfilled); before that a member does nothing and the effect does without
// it. Damage goes through
// obj_apply_damage, and the player's damage indicator through
// obj_player_hit_direction_of (object/entity_head.h).

#include "ysdk/math/vector.h"
#include "ysdk/os/hook.h"

struct g_room;

struct effect_services {
    // Blood at a point of a room for a hit of that damage; unfilled: none.
    void (*blood)(const vector &pos, g_room *room, float damage) = hook_does_nothing;
};
extern effect_services effect_hook;

// Start-up: fills the hooks other modules keep for rubble, glass and mesh
// decals (the crater driver's rubble, the room renderer's debris and glass
// calls, the object frame's broken glass, the mesh cache's freed meshes).
void effects_install();
