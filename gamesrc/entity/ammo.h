#pragma once

// Ammunition types: reserves are counted per type, and several weapon
// classes may share one. Read from "ammo.tbl" at start-up, before the weapon
// classes, which name their type.

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/strings/string.h"

constexpr int MAX_AMMO_TYPES = 32;

struct ammo_info {
    string name;
    string hud_icon_file;
    bm_handle hud_icon = -1; // the "_0" variant of the file, -1 for none
};

// Start-up: empties the types and reads "ammo.tbl"; the names are emptied
// again at exit.
void ammo_init();
// Reads "ammo.tbl": a missing table, a malformed entry or a 33rd type ends
// the program.
void ammo_read_table();
// First type of that name (case ignored), -1 when none has it.
int ammo_lookup(const char *name);
const ammo_info *ammo_get(int type);
void ammo_free_all();
