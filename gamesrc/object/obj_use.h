#pragma once

// How objects are used: the "$Use:" declaration of entity and clutter
// classes, and named skins.

#include "gamesrc/object/object.h"
#include "ysdk/strings/string.h"

#include <cstdint>

struct parse_ctx;

constexpr int OBJ_SKIN_MAX_TEXTURES = 12;

// A named skin of an entity or clutter class.
struct obj_skin {
    string name;
    int32_t texture_count = 0;
    string textures[OBJ_SKIN_MAX_TEXTURES];
};

// Optional "$Use:" "<name>" "+radius:" <float>. A name outside the list
// gives use type 0 and reads no radius; without "$Use:" nothing changes.
void obj_parse_use(parse_ctx &ctx, int *use_type, float *use_radius);
// Index of the skin of that name among the first count (applied to the
// mesh), or -1.
int obj_find_name_in_list(ymesh *mesh, int count, const obj_skin *skins, const char *name);
void obj_apply_skin(ymesh *mesh, const obj_skin &skin);
