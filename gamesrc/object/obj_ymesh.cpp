#include "gamesrc/object/obj_ymesh.h"

#include "gamesrc/object/object.h"
#include "ysdk/geom/mesh_collide.h"
#include "ysdk/geom/ymesh.h"

namespace {

ymesh *engine_create_static(const char *name, int load_flags, int path_type) {
    return ymesh_create_static(name, load_flags, path_type);
}

ymesh *engine_create_character(const char *name) {
    return ymesh_create_character(name);
}

// The engine's reads take a const mesh or report more than the objects use.
int engine_kind(ymesh *m) {
    return ymesh_get_type(m);
}

void engine_bsphere(ymesh *m, vector *centre, float *radius) {
    ymesh_get_bsphere(m, centre, radius);
}

int engine_root_bone(ymesh *m) {
    return ymesh_get_root_bone(m);
}

int engine_csphere_count(ymesh *m) {
    return ymesh_get_num_cspheres(m);
}

void engine_csphere(ymesh *m, int i, vector *centre, float *radius) {
    ymesh_get_csphere(m, i, centre, radius);
}

int engine_vertex_color_size(ymesh *m) {
    return ymesh_vertex_color_size(m);
}

void engine_advance(ymesh *m, float seconds, const vector &pos, const matrix &orient) {
    ymesh_advance(m, seconds, 0, pos, orient);
}

bool engine_prop_transform(ymesh *m, int prop, matrix43 *out) {
    return ymesh_get_prop_transform(m, prop, &out->pos, &out->rot);
}

int engine_material_count(ymesh *m) {
    int n = 0;
    ymesh_get_instance_materials(m, &n, nullptr);
    return n;
}

void engine_set_material_texture(ymesh *m, int material, int bitmap) {
    int n = 0;
    mesh_material *mats = nullptr;
    ymesh_get_instance_materials(m, &n, &mats);
    if (material >= 0 && material < n) mats[material].first.bitmap = bitmap;
}

const obj_mesh_calls engine = {
    engine_create_static,
    engine_create_character,
    ymesh_create_anim_fx,
    ymesh_free,
    engine_kind,
    engine_bsphere,
    ymesh_set_state_weight,
    engine_root_bone,
    engine_csphere_count,
    engine_csphere,
    engine_prop_transform,
    engine_advance,
    engine_vertex_color_size,
    ymesh_light_vertex_colors,
    engine_material_count,
    engine_set_material_texture,
    ymesh_collide,
};
const obj_mesh_calls *calls = &engine;

} // namespace

ymesh *obj_mesh_create_static(const char *name, int load_flags, int path_type) {
    return calls->ymesh_create_static ? calls->ymesh_create_static(name, load_flags, path_type)
                                      : nullptr;
}

ymesh *obj_mesh_create_character(const char *name) {
    return calls->ymesh_create_character ? calls->ymesh_create_character(name) : nullptr;
}

ymesh *obj_mesh_create_anim_fx(const char *name, int max_version) {
    return calls->ymesh_create_anim_fx ? calls->ymesh_create_anim_fx(name, max_version) : nullptr;
}

void obj_mesh_free(ymesh *m) {
    if (calls->ymesh_free) calls->ymesh_free(m);
}

int obj_mesh_kind(ymesh *m) {
    return calls->ymesh_kind ? calls->ymesh_kind(m) : MESH_KIND_NONE;
}

void obj_mesh_bsphere(ymesh *m, vector *centre, float *radius) {
    if (calls->ymesh_get_bsphere) calls->ymesh_get_bsphere(m, centre, radius);
}

void obj_mesh_set_state_weight(ymesh *m, int state, float weight) {
    if (calls->ymesh_set_state_weight) calls->ymesh_set_state_weight(m, state, weight);
}

int obj_mesh_root_bone(ymesh *m) {
    return calls->ymesh_get_root_bone ? calls->ymesh_get_root_bone(m) : -1;
}

int obj_mesh_csphere_count(ymesh *m) {
    // Without a way to read a sphere there are none to count.
    return calls->ymesh_get_num_cspheres && calls->ymesh_get_csphere
               ? calls->ymesh_get_num_cspheres(m)
               : 0;
}

void obj_mesh_csphere(ymesh *m, int i, vector *centre, float *radius) {
    if (calls->ymesh_get_csphere) calls->ymesh_get_csphere(m, i, centre, radius);
}

bool obj_mesh_prop_transform(ymesh *m, int prop, matrix43 *out) {
    return calls->ymesh_get_prop_transform && calls->ymesh_get_prop_transform(m, prop, out);
}

void obj_mesh_advance(ymesh *m, float seconds, const vector &pos, const matrix &orient) {
    if (calls->ymesh_advance) calls->ymesh_advance(m, seconds, pos, orient);
}

int obj_mesh_vertex_color_size(ymesh *m) {
    return calls->ymesh_vertex_color_size ? calls->ymesh_vertex_color_size(m) : 0;
}

bool obj_mesh_light_vertex_colors(ymesh *m, g_room *room, const vector &pos, const matrix &orient,
                                  uint8_t *colors) {
    return calls->ymesh_light_vertex_colors &&
           calls->ymesh_light_vertex_colors(m, room, pos, orient, colors);
}

int obj_mesh_material_count(ymesh *m) {
    // Without a way to set a texture there is no material to skin.
    return calls->ymesh_instance_material_count && calls->ymesh_set_instance_texture
               ? calls->ymesh_instance_material_count(m)
               : 0;
}

void obj_mesh_set_material_texture(ymesh *m, int material, int bitmap) {
    if (calls->ymesh_set_instance_texture) calls->ymesh_set_instance_texture(m, material, bitmap);
}

bool obj_mesh_collide(ymesh *m, mesh_query *q, mesh_hit *hit, bool reset) {
    return calls->ymesh_collide && calls->ymesh_collide(m, q, hit, reset);
}

void obj_mesh_use_for_tests(const obj_mesh_calls *stand_in) {
    calls = stand_in ? stand_in : &engine;
}
