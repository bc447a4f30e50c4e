/*
 * Loads the meshes and effects that weapons use before they are needed, and owns the rail glow
 * effect. The start-up function walks the weapon table, then loads a few single items; what it
 * stores is created only where nothing is stored yet, so a repeated call makes no duplicates. A
 * third-person mesh that fails to load or a missing silenced handgun item is fatal, while other
 * failures are passed over.
 */
#include "gamesrc/player/game_weapons.h"

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/object.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_query.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/error.h"
#include "ysdk/yfile/yfile.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Owned here and only lent out by player_rail_glow_effect; null before start-up and after the
// release.
ymesh *rail_glow = nullptr;
bool exit_registered = false;

bool named(const string &s) {
    return s.c_str()[0] != 0;
}

void preload_static(const string &file) {
    if (named(file)) ymesh_load_mesh(file.c_str());
}

// Weapons no player holds keep their first-person mesh on the class.
void load_class_fp_mesh(int type, weapon_info &w) {
    if ((w.flags & WIF_PLAYER_WEP) || !named(w.fp_mesh_file) || w.fp_mesh) return;
    w.fp_mesh = ymesh_create_character(w.fp_mesh_file.c_str());
    // Not fatal: the class goes without the mesh, and a later call tries again.
    if (!w.fp_mesh) return;
    for (int i = 0; i < w.state_count; ++i)
        weapon_load_fp_anim(w.fp_mesh, type, w.states[i].name.c_str(), true);
    for (int i = 0; i < w.action_count; ++i)
        weapon_load_fp_anim(w.fp_mesh, type, w.actions[i].name.c_str(), false);
}

} // namespace

void game_init_third_person_weapons() {
    for (int t = 0; t < weapon_count; ++t) {
        weapon_info &w = weapon_info_table[t];
        preload_static(w.shell_mesh_file);
        preload_static(w.clip_mesh_file);
        // Bounded by the array size as well as by the class's own count.
        for (int i = 0; i < w.impact_yclip_count && i < WEAPON_MAX_IMPACT_YCLIPS; ++i)
            if (w.impact_yclips[i] > 0) yclip_load_effect(w.impact_yclips[i]);
        if (named(w.tp_mesh_file) && !w.tp_mesh) {
            w.tp_mesh = ymesh_create_static(w.tp_mesh_file.c_str());
            if (!w.tp_mesh) {
                char text[160];
                std::snprintf(text, sizeof text, "Error loading third person weapon mesh: %s",
                              w.tp_mesh_file.c_str());
                ERROR_FATAL(text);
            }
            // Prop numbers belong to one mesh, so a new mesh starts with none.
            w.tp_muzzle_prop = w.tp_grip_prop = -1;
        }
        load_class_fp_mesh(t, w);
        // One looping effect serves every tracer in flight.
        if (named(w.tracer_effect_file) && !w.tracer_effect) {
            w.tracer_effect =
                ymesh_create_anim_fx(w.tracer_effect_file.c_str(), YFILE_ANY_PATH_TYPE);
            // A failed load leaves the pointer null, so the weight is set only on an effect that
            // exists.
            if (w.tracer_effect) ymesh_set_state_weight(w.tracer_effect, 0, 1.0f);
        }
    }
    const int shield = clutter_find_class("riot_shield");
    if (shield >= 0) {
        const clutter_info &c = clutter_classes[shield];
        // The file name alone does not tell the loader; the class's mesh kind picks it. Without a
        // riot shield class the whole step is skipped.
        if (c.mesh_kind == MESH_KIND_STATIC)
            preload_static(c.mesh_file);
        else if (c.mesh_kind == MESH_KIND_CHARACTER)
            ymesh_load_character(c.mesh_file.c_str());
        else if (c.mesh_kind == MESH_KIND_ANIM_FX)
            ymesh_load_anim_fx(c.mesh_file.c_str(), YFILE_ANY_PATH_TYPE);
    }
    if (!rail_glow) rail_glow = ymesh_create_anim_fx("RailRifleGlow.YFX", YFILE_ANY_PATH_TYPE);
    ymesh_load_anim_fx("respawn.yfx", YFILE_ANY_PATH_TYPE);
    const item_info *silenced = item_class_get(item_lookup_type("silenced 12mm handgun"));
    if (!silenced) ERROR_FATAL("Could not find item \"silenced 12mm handgun\"");
    preload_static(silenced->mesh_file);
    // Registered once, however often start-up runs; otherwise exit would run the release several
    // times.
    if (!exit_registered) std::atexit(player_free_weapon_effects);
    exit_registered = true;
}

ymesh *player_rail_glow_effect() {
    return rail_glow;
}

void player_free_weapon_effects() {
    ymesh_free(rail_glow);
    // Cleared so that nobody is handed the freed effect and a later start-up creates a new one.
    rail_glow = nullptr;
}
