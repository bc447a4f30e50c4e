/*
 * Fills the hooks of other modules with the rubble, glass and mesh decal functions. Two small
 * adapters stand between them: one drops the bool that delvecut_debris_create returns, the other
 * passes one settle call on to both the rubble and the glass shards, so both clear from the same
 * spot.
 */
#include "g_solid/delvecut.h"
#include "g_solid/render_walk.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/effects_hooks.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/os/hook.h"

effect_services effect_hook = {};

static void effects_rubble(const vector &pos, float size, const vector &normal, int texture,
                           g_room *room) {
    delvecut_debris_create(pos, size, normal, texture, room);
}

static void rubble_settle(const vector &pos, float radius) {
    delvecut_debris_fade_near(pos, radius);
    glass_remove_shards_near(pos, radius);
}

void effects_install() {
    HOOK(g_render_room_hook, debris, delvecut_debris_render_room);
    HOOK(g_render_room_hook, glass, glass_render_room);

    HOOK(delvecut_hook, rubble, effects_rubble);
    HOOK(delvecut_hook, rubble_settle, rubble_settle);

    HOOK_PTR(mesh_freed_hook, mesh_decal_mesh_freed);

    // Shots break panes and puff steam from pipes.
}
