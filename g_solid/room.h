#pragma once

// Rooms of a solid: bookkeeping, paths, liquid.

#include "g_solid/types.h"

// Constructs the room and appends it to the solid's all-rooms and
// normal-rooms arrays.
void g_room_ctor(g_room *r, g_solid *s, const vector &bbox_min, const vector &bbox_max);
g_room *g_room_new(g_solid *s, const vector &bbox_min, const vector &bbox_max);
void g_room_dtor(g_room *r);
void g_room_delete(g_room *r, int flags);
void g_room_reset_ids();

inline bool g_room_is_detail(const g_room *r) {
    return r->detail != 0;
}
inline bool g_room_is_sky(const g_room *r) {
    return r->sky != 0;
}

// Moves f to the end of r's face list; g_room_remove_face takes it out of
// its room's. Every change to a room's face list goes through these, so
// that the room's liquid surfaces stay listed with it.
void g_room_add_face(g_room *r, g_face *f);
void g_room_remove_face(g_face *f);
void g_room_build_bbox_tree(g_room *r);
void g_room_set_detail(g_room *r, g_solid *s, bool on);
void g_room_update_flag2(g_room *r);
void g_room_update_derived(g_room *r);
int g_room_path_exists(g_solid *s, g_room *a, g_room *b);

bool g_room_point_in_liquid(const g_room *r, const vector &p);
float g_room_liquid_depth_at(const g_room *r, const vector &p);
void g_room_set_ambient(g_room *r, g_color_rgba colour);
void g_room_clear_ambient(g_room *r);
// Builds the room's liquid surface into the level solid.
// The liquid rectangle of r at height y over the room's box, built into s
// (its face list and vertices); null, and no face left, when it cannot be made.
g_face *g_room_liquid_rectangle(g_room *r, g_solid *s, float y);
void g_room_make_liquid_surface(g_room *r, g_solid *level);
