#pragma once

// The runnable root ("game/", or the one CINDRATH_GAME_ROOT names) mounted
// and the entity module started on its tables, once, for benchmarks that
// make entities of the sample classes. False when the tables are not there.

#include "g_solid/g_light.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tests/support/gameplay_probes.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/yfile/yfile.h"

#include <cstdlib>

inline bool bench_start_entities() {
    static bool ok = [] {
        const char *root = std::getenv("CINDRATH_GAME_ROOT");
        yfile_init(root ? root : "game", true);
        yfile_add_path_type("", ".ypp .bty .y3m .y3c .zqa .tga .zql", true);
        ca_init();
        gamesound_init();
        material_init();
        movemode_read_table();
        ammo_init();
        weapon_init();
        persona_read_table();
        entity_init();
        entity_install();
        obj_init();
        return entity_find_class("guard") >= 0;
    }();
    return ok;
}

// After bench_start_entities: the sample level loaded as the game loads it,
// every room marked seen, as the renderer would leave the rooms a fight
// ranges over.
inline bool bench_enter_sample_level() {
    bm_init();
    g_light_level_init();
    const zql_bytes bytes = zql_build(sample_level_describe());
    if (level_load_bytes(SAMPLE_LEVEL_NAME, bytes.data(), bytes.size()) != 0) return false;
    for (g_room *r : level.solid->rooms)
        r->visible = 1;
    return true;
}
