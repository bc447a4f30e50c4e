#include "gamesrc/object/obj_ymesh.h"

#include "gamesrc/object/obj_hooks.h"
#include "ysdk/geom/ymesh.h"

void obj_mesh_use_ymesh() {
    obj_mesh_hooks &h = obj_mesh;
    h.ymesh_create_static = [](const char *name, int a, int b) {
        return ymesh_create_static(name, a, b);
    };
    h.ymesh_create_character = [](const char *name) { return ymesh_create_character(name); };
    h.ymesh_create_anim_fx = ymesh_create_anim_fx;
    h.ymesh_free = ymesh_free;
    h.ymesh_kind = [](ymesh *m) { return ymesh_get_type(m); };
    h.ymesh_get_bsphere = [](ymesh *m, vector *centre, float *radius) {
        ymesh_get_bsphere(m, centre, radius);
    };
    h.ymesh_set_state_weight = ymesh_set_state_weight;
    h.ymesh_get_root_bone = [](ymesh *m) { return ymesh_get_root_bone(m); };
    h.ymesh_get_num_cspheres = [](ymesh *m) { return ymesh_get_num_cspheres(m); };
    h.ymesh_get_csphere = [](ymesh *m, int i, vector *centre, float *radius) {
        ymesh_get_csphere(m, i, centre, radius);
    };
    h.ymesh_get_prop_transform = [](ymesh *m, int prop, matrix43 *out) {
        return ymesh_get_prop_transform(m, prop, &out->pos, &out->rot);
    };
    h.ymesh_advance = [](ymesh *m, float seconds, const vector &pos, const matrix &orient) {
        ymesh_advance(m, seconds, 0, pos, orient);
    };
    h.ymesh_vertex_color_size = [](ymesh *m) { return ymesh_vertex_color_size(m); };
    h.ymesh_light_vertex_colors = ymesh_light_vertex_colors;
    h.ymesh_instance_material_count = [](ymesh *m) {
        int n = 0;
        ymesh_get_instance_materials(m, &n, nullptr);
        return n;
    };
    h.ymesh_set_instance_texture = [](ymesh *m, int material, int bitmap) {
        int n = 0;
        mesh_material *mats = nullptr;
        ymesh_get_instance_materials(m, &n, &mats);
        if (material >= 0 && material < n) mats[material].first.bitmap = bitmap;
    };
    h.ymesh_collide = ymesh_collide;
}
