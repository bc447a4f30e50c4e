#pragma once

// Live weapon objects in save games: a 152-byte little-endian record each
// (the object's common 60 bytes, then the projectile's own fields), at most
// eight, the count kept by the save image in one byte.

#include <cstdint>

struct object;

constexpr int WEAPON_SAVE_RECORD_SIZE = 152;
constexpr int WEAPON_SAVE_MAX = 8;

// Writes the first projectiles in list order, leaving out those kept across
// levels, into block: at most capacity records and never more than
// WEAPON_SAVE_MAX; returns how many.
int weapon_save_all(uint8_t *block, int capacity);
// Makes each stored projectile again; a record whose type the table lacks
// (or that finds no room) is skipped. What it sticks to and homes on come
// back through the save fix-ups, which run after every object is restored.
void weapon_restore_all(const uint8_t *block, int count);
// The saved object names a mesh: static for ".y3d", else an effect; a
// projectile left without one is removed.
void weapon_obj_load_mesh(struct weapon_obj *w, const char *file);
// The same for a projectile carried into the next level.
void weapon_reinit_carried(object *o, const char *mesh_file);
