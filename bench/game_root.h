#pragma once

// The runnable root's class tables read and the entity module started on
// it, as benchmarks of entities need: the root "game/" of the build folder,
// or the one CINDRATH_GAME_ROOT names. extra_types adds file types to look
// up by name.

#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_ymesh.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/yfile/yfile.h"

#include <cstdlib>
#include <string>

inline void bench_start_entities(const char *extra_types = "") {
    const char *root = std::getenv("CINDRATH_GAME_ROOT");
    yfile_init(root ? root : "game", true);
    yfile_add_path_type("", (std::string(".ypp .bty .y3m .y3c .zqa .tga ") + extra_types).c_str(),
                        true);
    ca_init();
    gamesound_init();
    material_init();
    movemode_read_table();
    ammo_init();
    weapon_init();
    persona_read_table();
    entity_init();
    obj_mesh_use_ymesh();
    entity_install();
}
