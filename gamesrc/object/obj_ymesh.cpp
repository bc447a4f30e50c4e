#include "gamesrc/object/obj_ymesh.h"

#include "gamesrc/object/obj_hooks.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"

static ymesh *obj_mesh_create_static(const char *name, int a, int b) {
    return ymesh_create_static(name, a, b);
}

static ymesh *obj_mesh_create_character(const char *name) {
    return ymesh_create_character(name);
}

static int ymesh_kind(ymesh *m) {
    return ymesh_get_type(m);
}

static void obj_mesh_bsphere(ymesh *m, vector *centre, float *radius) {
    ymesh_get_bsphere(m, centre, radius);
}

static int obj_mesh_root_bone(ymesh *m) {
    return ymesh_get_root_bone(m);
}

static int obj_mesh_csphere_count(ymesh *m) {
    return ymesh_get_num_cspheres(m);
}

static void obj_mesh_csphere(ymesh *m, int i, vector *centre, float *radius) {
    ymesh_get_csphere(m, i, centre, radius);
}

static bool obj_mesh_prop_transform(ymesh *m, int prop, matrix43 *out) {
    return ymesh_get_prop_transform(m, prop, &out->pos, &out->rot);
}

static void obj_mesh_advance(ymesh *m, float seconds, const vector &pos, const matrix &orient) {
    ymesh_advance(m, seconds, 0, pos, orient);
}

static int obj_mesh_vertex_color_size(ymesh *m) {
    return ymesh_vertex_color_size(m);
}

static int ymesh_instance_material_count(ymesh *m) {
    int n = 0;
    ymesh_get_instance_materials(m, &n, nullptr);
    return n;
}

static void ymesh_set_instance_texture(ymesh *m, int material, int bitmap) {
    int n = 0;
    mesh_material *mats = nullptr;
    ymesh_get_instance_materials(m, &n, &mats);
    if (material >= 0 && material < n) mats[material].first.bitmap = bitmap;
}

void obj_mesh_use_ymesh() {
    HOOK(obj_mesh, ymesh_create_static, obj_mesh_create_static);
    HOOK(obj_mesh, ymesh_create_character, obj_mesh_create_character);
    HOOK(obj_mesh, ymesh_create_anim_fx, ymesh_create_anim_fx);
    HOOK(obj_mesh, ymesh_free, ymesh_free);
    HOOK(obj_mesh, ymesh_kind, ymesh_kind);
    HOOK(obj_mesh, ymesh_get_bsphere, obj_mesh_bsphere);
    HOOK(obj_mesh, ymesh_set_state_weight, ymesh_set_state_weight);
    HOOK(obj_mesh, ymesh_get_root_bone, obj_mesh_root_bone);
    HOOK(obj_mesh, ymesh_get_num_cspheres, obj_mesh_csphere_count);
    HOOK(obj_mesh, ymesh_get_csphere, obj_mesh_csphere);
    HOOK(obj_mesh, ymesh_get_prop_transform, obj_mesh_prop_transform);
    HOOK(obj_mesh, ymesh_advance, obj_mesh_advance);
    HOOK(obj_mesh, ymesh_vertex_color_size, obj_mesh_vertex_color_size);
    HOOK(obj_mesh, ymesh_light_vertex_colors, ymesh_light_vertex_colors);
    HOOK(obj_mesh, ymesh_instance_material_count, ymesh_instance_material_count);
    HOOK(obj_mesh, ymesh_set_instance_texture, ymesh_set_instance_texture);
    HOOK(obj_mesh, ymesh_collide, ymesh_collide);
}
