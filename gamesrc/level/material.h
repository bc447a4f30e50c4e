#pragma once

// Surface materials: the ten fixed materials with their physical values and
// debris bitmaps from "materials.tbl", the texture-name prefixes that give a
// texture its material, the hit sounds of each pair of materials, and the
// named custom sound sets of "foley.tbl".

#include <cstdint>

enum : int {
    MATERIAL_DEFAULT = 0,
    MATERIAL_ROCK = 1,
    MATERIAL_METAL = 2,
    MATERIAL_FLESH = 3,
    MATERIAL_WATER = 4,
    MATERIAL_LAVA = 5,
    MATERIAL_SOLID = 6,
    MATERIAL_SAND = 7,
    MATERIAL_ICE = 8,
    MATERIAL_GLASS = 9,
    MATERIAL_COUNT = 10,
};

constexpr int FOLEY_SET_VARIATIONS = 4;

// A custom sound set: up to four sounds per material (slot 0 also serves
// "all").
struct foley_entry {
    int sounds[MATERIAL_COUNT][FOLEY_SET_VARIATIONS];
    int counts[MATERIAL_COUNT];
    uint8_t all;
    char name[32];
};

// Start-up: reads both tables (either missing ends the program) and, with
// sound on, registers the hit sounds.
void material_init();
void material_read_table();

// Index of a material name (case ignored), 0 when none matches.
int material_name_to_index(const char *name);
int material_from_bitmap(int bitmap);
int material_from_texture_name(const char *name);

float material_get_elasticity(int index);
float material_get_friction(int index);
float material_get_density(int index);
float material_get_traction(int index);
// The debris bitmap of 1..9 and its frame count; -1 and 0 otherwise.
int material_get_debris_bitmap(int index, int *frames);
// A hit sound of the pair for a strength of 0..1 (stronger hits take
// earlier variations); -1 when the pair has none.
int material_hit_sound(int a, int b, float strength);
const foley_entry *material_find(const char *name);
