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

// Front-end sounds of the game's sound table, played in 2-D at full volume.
enum {
    FE_SND_REFUSED = 2,
    FE_SND_FOCUS = 40,
    FE_SND_ACTIVATE = 41,
    FE_SND_ROW_FOCUS = 42,
    FE_SND_ROW_ACTIVATE = 43,
    FE_SND_TICK = 44,
    FE_SND_UNTICK = 45,
    FE_SND_NEXT = 46,
    FE_SND_PREV = 47,
    FE_SND_SLIDE_OUT = 48,
    FE_SND_SLIDE_IN = 49,
};
void fe_play_sound(int id);
