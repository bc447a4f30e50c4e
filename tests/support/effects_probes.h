#pragma once

// What the tests read of the effects: debris, crater chunks, glares,
// glass, glow motes and decals, which the game itself never asks: counts,
// walks, views and resets. Those only declared here are defined in their
// modules, beside the private state they read; the others count through the
// modules' own walks.

#include "gamesrc/effects/debris.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/effects/glowball.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/effects/bolt_emitter.h"

// debris.h
int debris_count();

// delvecut_debris.h
delvecut_debris *delvecut_debris_first();
delvecut_debris *delvecut_debris_next(const delvecut_debris *c);
int delvecut_debris_in_use();
int delvecut_debris_drawn_count();

// glare.h
const glare_flash &glare_get_flash(int local_player);

// glass.h
int glass_broken_pending();
int glass_broken_count();
int32_t glass_broken_id(int i);
g_room *glass_pane_room(int i);
int glass_shards_in_use();
int glass_room_list_count();
glass_shard *glass_room_list_first(int i);
glass_shard *glass_room_list_next(int i, const glass_shard *s);
int glass_drop_sounds_played();
int glass_drawn_count();

// glowball.h
int glowball_alpha(float d2);
glowball *glowball_motes();
int glowball_drawn_count();

// mesh_decal.h
int mesh_decal_free_count();
int mesh_decal_poly_free_count();
int mesh_decal_vertex_free_count();

// bolt_emitter.h: the emitter's bolts still alive.
inline int bolt_live_count(const bolt_emitter *e) {
    int n = 0;
    for (const bolt &b : e->bolts)
        n += b.life > 0.0f ? 1 : 0;
    return n;
}
