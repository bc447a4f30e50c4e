#pragma once

// The runnable root ("game/", or the one CINDRATH_GAME_ROOT names) mounted
// and the entity module started on its tables, once, for benchmarks that
// make entities of the sample classes. False when the tables are not there.

#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/material.h"
#include "gamesrc/weapon/weapon_obj.h"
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
