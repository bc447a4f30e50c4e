/*
 * Brings the object system up before a test and down after it, and answers its mesh calls from
 * plain structs. The ymesh struct is what stands behind the mesh pointers the object system holds,
 * so a test can read and write its fields directly. The state is static because the installed
 * lambdas capture nothing, and SetUp clears it between tests. A test that wants meshes calls
 * install_meshes and fills mesh_template before it creates objects, since a load copies the
 * template as it stands at that moment.
 */
#pragma once

// A fresh object table per test, with every hook and mesh call empty; fake
// meshes made from a few numbers and a call log that the hooks write to.

#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tests/support/local_players.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/obj_mesh_stand_in.h"
#include "tests/support/player_heads.h"
#include "tests/support/stand_ins.h"
#include "ysdk/mesh/mesh_lod.h"
#include "ysdk/math/matrix.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

// The defaults describe a mesh with a unit bounding sphere, no collision spheres and no root bone.
// A texture of -1 marks a slot that was not set.
struct ymesh {
    std::string name;
    int kind = MESH_KIND_STATIC;
    vector centre{0, 0, 0};
    float radius = 1.0f;
    std::vector<physics_sphere> cspheres;
    int root_bone = -1;
    vector bone_pos{0, 0, 0};
    int materials = 0;
    int textures[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int color_size = 0;
    bool lights = true;
    mesh_triangle triangle{}; // what a fake mesh collision reports as hit
};

class Objects : public testing::Test {
  protected:
    static inline std::vector<std::string> log;
    // Meshes the fake loader hands out; a name starting "missing" fails.
    static inline std::deque<ymesh> meshes;
    // Copied into each mesh at load; a later change to it does not reach meshes already handed
    // out.
    static inline ymesh mesh_template;
    // The mesh calls the object system makes while a test runs.
    static inline obj_mesh_calls mesh_calls{};

    void SetUp() override {
        // Objects left by an earlier test go first, before the hooks are reset. The log is cleared
        // after obj_init, so nothing written while closing or opening shows up in the test.
        obj_close();
        reset_hooks();
        obj_init();
        log.clear();
        meshes.clear();
        mesh_template = ymesh{};
    }
    void TearDown() override {
        // Closing comes before the hooks are reset, so meshes still held are freed through the
        // fake calls. The meshes themselves stay until the next SetUp, which keeps their pointers
        // good while the table closes.
        obj_close();
        reset_hooks();
        obj_mesh_stand_in(nullptr);
    }
    static void reset_hooks() {
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        // Emptied in place and registered by address, so what install_meshes writes into it later
        // takes effect without registering it again.
        mesh_calls = {};
        obj_mesh_stand_in(&mesh_calls);
        obj_services = {};
        netgame_mode.split_screen = false;
        tests_clear_local_players();
        tests_clear_player_list();
        STAND_IN_SET(obj_render_queue, nullptr);
        STAND_IN_SET(collide_line_level, nullptr);
        STAND_IN_SET(obj_interaction_remove, nullptr);
        material_values_stand_in(&neutral_materials);
        obj_save_clear_handle_fixups();
    }

    // Makes an object without a mesh; a parent of -1 means none. Null comes back when the table is
    // full, so tests that fill it check the result.
    static object *make(int type, const vector &pos = {0, 0, 0}, uint32_t flags = 0,
                        obj_handle parent = -1) {
        obj_create_info info;
        info.pos = pos;
        return obj_create(type, 0, parent, info, flags, nullptr);
    }

    static ymesh *load(const char *name, int kind) {
        if (std::string(name).rfind("missing", 0) == 0) return nullptr;
        // A deque keeps its elements where they are when one is added at the end, so pointers
        // handed out earlier stay good. A vector could move them.
        meshes.push_back(mesh_template);
        meshes.back().name = name;
        meshes.back().kind = kind;
        return &meshes.back();
    }

    // A mesh handle over the fake meshes; every free is logged.
    static void install_meshes() {
        mesh_calls.ymesh_create_static = [](const char *n, int, int) {
            return load(n, MESH_KIND_STATIC);
        };
        mesh_calls.ymesh_create_character = [](const char *n) {
            return load(n, MESH_KIND_CHARACTER);
        };
        mesh_calls.ymesh_create_anim_fx = [](const char *n, int) {
            return load(n, MESH_KIND_ANIM_FX);
        };
        mesh_calls.ymesh_free = [](ymesh *m) { log.push_back("free mesh " + m->name); };
        mesh_calls.ymesh_kind = [](ymesh *m) { return m->kind; };
        mesh_calls.ymesh_get_bsphere = [](ymesh *m, vector *c, float *r) {
            *c = m->centre;
            *r = m->radius;
        };
        mesh_calls.ymesh_set_state_weight = [](ymesh *m, int state, float w) {
            log.push_back("weight " + m->name + " " + std::to_string(state) + " " +
                          std::to_string(w));
        };
        mesh_calls.ymesh_get_root_bone = [](ymesh *m) { return m->root_bone; };
        mesh_calls.ymesh_get_num_cspheres = [](ymesh *m) { return int(m->cspheres.size()); };
        // The index is not checked; a caller stays below the number ymesh_get_num_cspheres gives.
        mesh_calls.ymesh_get_csphere = [](ymesh *m, int i, vector *c, float *r) {
            *c = m->cspheres[size_t(i)].centre;
            *r = m->cspheres[size_t(i)].radius;
        };
        // Answers for the root bone and nothing else. For another prop it returns false and leaves
        // out untouched.
        mesh_calls.ymesh_get_prop_transform = [](ymesh *m, int prop, matrix43 *out) {
            if (prop != m->root_bone) return false;
            out->rot = identity_matrix;
            out->pos = m->bone_pos;
            return true;
        };
        mesh_calls.ymesh_vertex_color_size = [](ymesh *m) { return m->color_size; };
        // Writes one recognisable byte when the mesh is set to be lit, so color_size has to be at
        // least 1 in such a test. With lights off the buffer is left as it was.
        mesh_calls.ymesh_light_vertex_colors = [](ymesh *m, g_room *, const vector &,
                                                  const matrix &, uint8_t *c) {
            if (m->lights) c[0] = 0xAB;
            return m->lights;
        };
        mesh_calls.ymesh_instance_material_count = [](ymesh *m) { return m->materials; };
        // The array has eight slots and the index is not checked, so a test's materials must not
        // exceed eight.
        mesh_calls.ymesh_set_instance_texture = [](ymesh *m, int i, int bm) {
            m->textures[i] = bm;
        };
    }

    // Needs install_meshes first, because SetUp leaves the mesh calls empty. A file name starting
    // with "missing" makes the load fail.
    static object *make_with_mesh(int type, const char *file, int kind,
                                  const vector &pos = {0, 0, 0}, uint32_t flags = 0) {
        obj_create_info info;
        info.pos = pos;
        info.mesh_file = file;
        info.mesh_kind = kind;
        info.physics_flags = PF_WORLD_COLLIDE; // a body: spheres come from the mesh
        return obj_create(type, 0, -1, info, flags, nullptr);
    }
};
