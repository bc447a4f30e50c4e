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

// Tests stand in for the engine's mesh handle with fake meshes. A null
// member does what a missing mesh handle would: loads fail, the kind is
// MESH_KIND_NONE, a mesh has no spheres, bone, prop points, colours or
// materials and is never hit, and the rest does nothing. A null stand-in
// puts the engine's calls back.
struct obj_mesh_calls {
    ymesh *(*ymesh_create_static)(const char *name, int load_flags, int path_type);
    ymesh *(*ymesh_create_character)(const char *name);
    ymesh *(*ymesh_create_anim_fx)(const char *name, int max_version);
    void (*ymesh_free)(ymesh *m);
    int (*ymesh_kind)(ymesh *m);
    void (*ymesh_get_bsphere)(ymesh *m, vector *centre, float *radius);
    void (*ymesh_set_state_weight)(ymesh *m, int state, float weight);
    int (*ymesh_get_root_bone)(ymesh *m);
    int (*ymesh_get_num_cspheres)(ymesh *m);
    void (*ymesh_get_csphere)(ymesh *m, int i, vector *centre, float *radius);
    bool (*ymesh_get_prop_transform)(ymesh *m, int prop, matrix43 *out);
    void (*ymesh_advance)(ymesh *m, float seconds, const vector &pos, const matrix &orient);
    int (*ymesh_vertex_color_size)(ymesh *m);
    bool (*ymesh_light_vertex_colors)(ymesh *m, g_room *room, const vector &pos,
                                      const matrix &orient, uint8_t *colors);
    int (*ymesh_instance_material_count)(ymesh *m);
    void (*ymesh_set_instance_texture)(ymesh *m, int material, int bitmap);
    bool (*ymesh_collide)(ymesh *m, mesh_query *q, mesh_hit *hit, bool reset);
};
void obj_mesh_use_for_tests(const obj_mesh_calls *stand_in);
