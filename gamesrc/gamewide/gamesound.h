#pragma once

// The game's own sound vocabulary: "sounds.tbl", whose n-th entry is sound n
// that game code names by number, and "foley.tbl", named sets of sounds tied
// to surface materials.

struct parse_ctx;

constexpr int GAMESOUND_MAX_SOUNDS = 2048;
constexpr int FOLEY_MAX_ENTRIES = 640;

// Surface materials of "$Material:".
int foley_material_of(const char *name);

void gamesound_init();
// One sound reference: a quoted file name, min distance and volume (the
// numbers may be left out after an empty name, which gives -1).
int gamesound_parse_sound(parse_ctx &ctx);

int foley_find(const char *name);
int foley_get_sound(int entry, int n);
int foley_sound_count(int entry);
int foley_get_material(int entry);
const int *foley_get_sounds(int entry);
int foley_random_sound(int entry);
int foley_entry_count();
