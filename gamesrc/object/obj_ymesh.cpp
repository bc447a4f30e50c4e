/*
 * Passes the object system's mesh calls on to the engine, with a point at which each call can be
 * replaced. Every obj_mesh_ function first asks STAND_IN_OF for a substitute of the same
 * signature; if there is one, its result is the answer and the engine is not called. Otherwise the
 * call goes to the ymesh function, in many cases through a small engine_ helper that adapts the
 * arguments. The layer keeps no mesh state of its own and does not check the mesh pointer.
 */
#include "gamesrc/object/obj_ymesh.h"

#include "gamesrc/object/object.h"
#include "ysdk/geom/mesh_collide.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/stand_in.h"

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

// The object code has no use for the third argument of ymesh_advance, so it is fixed at 0 here.
void engine_advance(ymesh *m, float seconds, const vector &pos, const matrix &orient) {
    ymesh_advance(m, seconds, 0, pos, orient);
}

// The engine writes position and rotation separately; both go straight into the caller's matrix43,
// so its contents count only when the result is true.
bool engine_prop_transform(ymesh *m, int prop, matrix43 *out) {
    return ymesh_get_prop_transform(m, prop, &out->pos, &out->rot);
}

// Null is passed for the array because the count alone is wanted.
int engine_material_count(ymesh *m) {
    int n = 0;
    ymesh_get_instance_materials(m, &n, nullptr);
    return n;
}

// An index outside the mesh's materials is ignored. The bitmap is written into the array the
// engine hands out, and just the first layer's bitmap changes.
void engine_set_material_texture(ymesh *m, int material, int bitmap) {
    int n = 0;
    mesh_material *mats = nullptr;
    ymesh_get_instance_materials(m, &n, &mats);
    if (material >= 0 && material < n) mats[material].first.bitmap = bitmap;
}

} // namespace

// decltype takes the signature from the header's declaration, so a substitute always has to match
// the public function. The same pattern repeats for each call below; a new call needs both the
// STAND_IN line and the test at the top of its function.
STAND_IN(obj_mesh_create_static, decltype(obj_mesh_create_static));
ymesh *obj_mesh_create_static(const char *name, int load_flags, int path_type) {
    if (auto fn = STAND_IN_OF(obj_mesh_create_static)) return fn(name, load_flags, path_type);
    return engine_create_static(name, load_flags, path_type);
}

STAND_IN(obj_mesh_create_character, decltype(obj_mesh_create_character));
ymesh *obj_mesh_create_character(const char *name) {
    if (auto fn = STAND_IN_OF(obj_mesh_create_character)) return fn(name);
    return engine_create_character(name);
}

// Effect meshes need no argument changes, so the engine function is called directly.
STAND_IN(obj_mesh_create_anim_fx, decltype(obj_mesh_create_anim_fx));
ymesh *obj_mesh_create_anim_fx(const char *name, int max_version) {
    if (auto fn = STAND_IN_OF(obj_mesh_create_anim_fx)) return fn(name, max_version);
    return ymesh_create_anim_fx(name, max_version);
}

// Creating and freeing belong together: with a substitute here ymesh_free is not reached, so it
// has to be able to release whatever the create calls in use return.
STAND_IN(obj_mesh_free, decltype(obj_mesh_free));
void obj_mesh_free(ymesh *m) {
    if (auto fn = STAND_IN_OF(obj_mesh_free)) return fn(m);
    ymesh_free(m);
}

// The mesh must not be null as far as this layer is concerned; mesh_kind in object.cpp answers for
// objects without a mesh before it calls this.
STAND_IN(obj_mesh_kind, decltype(obj_mesh_kind));
int obj_mesh_kind(ymesh *m) {
    if (auto fn = STAND_IN_OF(obj_mesh_kind)) return fn(m);
    return engine_kind(m);
}

STAND_IN(obj_mesh_bsphere, decltype(obj_mesh_bsphere));
void obj_mesh_bsphere(ymesh *m, vector *centre, float *radius) {
    if (auto fn = STAND_IN_OF(obj_mesh_bsphere)) return fn(m, centre, radius);
    engine_bsphere(m, centre, radius);
}

// obj_unhide sets state 0 to weight 1 through this to start an effect mesh over.
STAND_IN(obj_mesh_set_state_weight, decltype(obj_mesh_set_state_weight));
void obj_mesh_set_state_weight(ymesh *m, int state, float weight) {
    if (auto fn = STAND_IN_OF(obj_mesh_set_state_weight)) return fn(m, state, weight);
    ymesh_set_state_weight(m, state, weight);
}

STAND_IN(obj_mesh_root_bone, decltype(obj_mesh_root_bone));
int obj_mesh_root_bone(ymesh *m) {
    if (auto fn = STAND_IN_OF(obj_mesh_root_bone)) return fn(m);
    return engine_root_bone(m);
}

// The count bounds the index given to obj_mesh_csphere, so a substitute for one should agree with
// the other.
STAND_IN(obj_mesh_csphere_count, decltype(obj_mesh_csphere_count));
int obj_mesh_csphere_count(ymesh *m) {
    if (auto fn = STAND_IN_OF(obj_mesh_csphere_count)) return fn(m);
    return engine_csphere_count(m);
}

STAND_IN(obj_mesh_csphere, decltype(obj_mesh_csphere));
void obj_mesh_csphere(ymesh *m, int i, vector *centre, float *radius) {
    if (auto fn = STAND_IN_OF(obj_mesh_csphere)) return fn(m, i, centre, radius);
    engine_csphere(m, i, centre, radius);
}

// obj_get_tag_pos relies on the false result to fall back to the object's own position.
STAND_IN(obj_mesh_prop_transform, decltype(obj_mesh_prop_transform));
bool obj_mesh_prop_transform(ymesh *m, int prop, matrix43 *out) {
    if (auto fn = STAND_IN_OF(obj_mesh_prop_transform)) return fn(m, prop, out);
    return engine_prop_transform(m, prop, out);
}

STAND_IN(obj_mesh_advance, decltype(obj_mesh_advance));
void obj_mesh_advance(ymesh *m, float seconds, const vector &pos, const matrix &orient) {
    if (auto fn = STAND_IN_OF(obj_mesh_advance)) return fn(m, seconds, pos, orient);
    engine_advance(m, seconds, pos, orient);
}

STAND_IN(obj_mesh_vertex_color_size, decltype(obj_mesh_vertex_color_size));
int obj_mesh_vertex_color_size(ymesh *m) {
    if (auto fn = STAND_IN_OF(obj_mesh_vertex_color_size)) return fn(m);
    return engine_vertex_color_size(m);
}

// The caller supplies the colour buffer; obj_mesh_vertex_color_size is the matching query for its
// size.
STAND_IN(obj_mesh_light_vertex_colors, decltype(obj_mesh_light_vertex_colors));
bool obj_mesh_light_vertex_colors(ymesh *m, g_room *room, const vector &pos, const matrix &orient,
                                  uint8_t *colors) {
    if (auto fn = STAND_IN_OF(obj_mesh_light_vertex_colors))
        return fn(m, room, pos, orient, colors);
    return ymesh_light_vertex_colors(m, room, pos, orient, colors);
}

// obj_apply_skin limits its loop with this count before it calls obj_mesh_set_material_texture, so
// substitutes for the two need to describe the same materials.
STAND_IN(obj_mesh_material_count, decltype(obj_mesh_material_count));
int obj_mesh_material_count(ymesh *m) {
    if (auto fn = STAND_IN_OF(obj_mesh_material_count)) return fn(m);
    return engine_material_count(m);
}

STAND_IN(obj_mesh_set_material_texture, decltype(obj_mesh_set_material_texture));
void obj_mesh_set_material_texture(ymesh *m, int material, int bitmap) {
    if (auto fn = STAND_IN_OF(obj_mesh_set_material_texture)) return fn(m, material, bitmap);
    engine_set_material_texture(m, material, bitmap);
}

// The hit is both input and output when reset is false, so it is handed on untouched, with no
// clearing here.
STAND_IN(obj_mesh_collide, decltype(obj_mesh_collide));
bool obj_mesh_collide(ymesh *m, mesh_query *q, mesh_hit *hit, bool reset) {
    if (auto fn = STAND_IN_OF(obj_mesh_collide)) return fn(m, q, hit, reset);
    return ymesh_collide(m, q, hit, reset);
}
