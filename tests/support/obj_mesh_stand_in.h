#pragma once

#include "gamesrc/object/obj_ymesh.h"
#include "tests/support/stand_ins.h"

// Fake meshes in place of the engine's mesh handle. A null member does what
// a missing mesh handle would: loads fail, the kind is MESH_KIND_NONE, a
// mesh has no spheres, bone, prop points, colours or materials and is never
// hit, and the rest does nothing.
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
inline const obj_mesh_calls *obj_mesh_table = nullptr;

// The table stands in for the object system's mesh calls; null puts the
// engine's back.
inline void obj_mesh_stand_in(const obj_mesh_calls *table) {
    if (!table)
        return stand_ins_clear(
            {"obj_mesh_create_static", "obj_mesh_create_character", "obj_mesh_create_anim_fx",
             "obj_mesh_free", "obj_mesh_kind", "obj_mesh_bsphere", "obj_mesh_set_state_weight",
             "obj_mesh_root_bone", "obj_mesh_csphere_count", "obj_mesh_csphere",
             "obj_mesh_prop_transform", "obj_mesh_advance", "obj_mesh_vertex_color_size",
             "obj_mesh_light_vertex_colors", "obj_mesh_material_count",
             "obj_mesh_set_material_texture", "obj_mesh_collide"});
    obj_mesh_table = table;
    using t = obj_mesh_calls;
    stand_in_member<obj_mesh_table, &t::ymesh_create_static>::set("obj_mesh_create_static");
    stand_in_member<obj_mesh_table, &t::ymesh_create_character>::set("obj_mesh_create_character");
    stand_in_member<obj_mesh_table, &t::ymesh_create_anim_fx>::set("obj_mesh_create_anim_fx");
    stand_in_member<obj_mesh_table, &t::ymesh_free>::set("obj_mesh_free");
    stand_in_member<obj_mesh_table, &t::ymesh_kind>::set("obj_mesh_kind"); // 0: MESH_KIND_NONE
    stand_in_member<obj_mesh_table, &t::ymesh_get_bsphere>::set("obj_mesh_bsphere");
    stand_in_member<obj_mesh_table, &t::ymesh_set_state_weight>::set("obj_mesh_set_state_weight");
    STAND_IN_SET(obj_mesh_root_bone, [](ymesh *m) {
        return obj_mesh_table->ymesh_get_root_bone ? obj_mesh_table->ymesh_get_root_bone(m) : -1;
    });
    // Without a way to read a sphere there are none to count.
    STAND_IN_SET(obj_mesh_csphere_count, [](ymesh *m) {
        return obj_mesh_table->ymesh_get_num_cspheres && obj_mesh_table->ymesh_get_csphere
                   ? obj_mesh_table->ymesh_get_num_cspheres(m)
                   : 0;
    });
    stand_in_member<obj_mesh_table, &t::ymesh_get_csphere>::set("obj_mesh_csphere");
    stand_in_member<obj_mesh_table, &t::ymesh_get_prop_transform>::set("obj_mesh_prop_transform");
    stand_in_member<obj_mesh_table, &t::ymesh_advance>::set("obj_mesh_advance");
    stand_in_member<obj_mesh_table, &t::ymesh_vertex_color_size>::set("obj_mesh_vertex_color_size");
    stand_in_member<obj_mesh_table, &t::ymesh_light_vertex_colors>::set(
        "obj_mesh_light_vertex_colors");
    // Without a way to set a texture there is no material to skin.
    STAND_IN_SET(obj_mesh_material_count, [](ymesh *m) {
        return obj_mesh_table->ymesh_instance_material_count &&
                       obj_mesh_table->ymesh_set_instance_texture
                   ? obj_mesh_table->ymesh_instance_material_count(m)
                   : 0;
    });
    stand_in_member<obj_mesh_table, &t::ymesh_set_instance_texture>::set(
        "obj_mesh_set_material_texture");
    stand_in_member<obj_mesh_table, &t::ymesh_collide>::set("obj_mesh_collide");
}
