#pragma once

// The object system's calls on the engine's mesh handle.

#include "ysdk/math/matrix.h"

#include <cstdint>

struct ymesh;
struct g_room;
struct mesh_query;
struct mesh_hit;

// Null when the file is missing or unreadable.
ymesh *obj_mesh_create_static(const char *name, int load_flags, int path_type);
ymesh *obj_mesh_create_character(const char *name);
ymesh *obj_mesh_create_anim_fx(const char *name, int max_version);
void obj_mesh_free(ymesh *m);
int obj_mesh_kind(ymesh *m); // MESH_KIND_*
void obj_mesh_bsphere(ymesh *m, vector *centre, float *radius);
void obj_mesh_set_state_weight(ymesh *m, int state, float weight);
int obj_mesh_root_bone(ymesh *m);
int obj_mesh_csphere_count(ymesh *m);
void obj_mesh_csphere(ymesh *m, int i, vector *centre, float *radius);
// A prop point (or bone) in mesh space; false when there is none.
bool obj_mesh_prop_transform(ymesh *m, int prop, matrix43 *out);
void obj_mesh_advance(ymesh *m, float seconds, const vector &pos, const matrix &orient);
int obj_mesh_vertex_color_size(ymesh *m);
// False when the mesh keeps no lit colours; the object then draws unlit.
bool obj_mesh_light_vertex_colors(ymesh *m, g_room *room, const vector &pos, const matrix &orient,
                                  uint8_t *colors);
int obj_mesh_material_count(ymesh *m);
void obj_mesh_set_material_texture(ymesh *m, int material, int bitmap);
// Rays and swept spheres against the mesh at the query's pose; the physics
// calls it without reset, so the hit's fraction is the running limit.
bool obj_mesh_collide(ymesh *m, mesh_query *q, mesh_hit *hit, bool reset);
