#pragma once

// The one handle game code holds for anything with a mesh: a static mesh
// (kind 1), a character (kind 2) or an animated effect mesh (kind 3). Each
// operation forwards by kind. The shared data behind a handle is cached by
// file name and outlives it; the handle owns what is not shared: a
// character's pose instance, an effect's playing instance, and an optional
// private copy of the materials.
//
// Effects come with their own module, which fills ymesh_fx in its install
// call (anim_fx_use_ymesh); until it does, effect handles cannot be made and
// every kind-3 operation gives its neutral result.

#include "ysdk/geom/mesh.h"
#include "ysdk/geom/mesh_collide.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/math/matrix.h"

#include <cstdint>

struct base_character;
struct ca_anim_instance;
struct g_room;

enum : int {
    YMESH_NONE = 0,
    YMESH_STATIC = 1,
    YMESH_CHARACTER = 2,
    YMESH_ANIM_FX = 3,
};

constexpr int YMESH_POOL_SIZE = 1000;
constexpr int YMESH_NAME_LEN = 68;

// A plain record (zeroed when taken from the pool).
struct ymesh {
    int kind;
    // Kind 1: the shared static_mesh; kind 2: the handle's own pose
    // instance; kind 3: the handle's own effect instance.
    void *instance;
    // Kind 2: the shared base character; kind 3: the shared effect data.
    void *data;
    char name[YMESH_NAME_LEN];
    mesh_material *instance_materials;
    int instance_material_count;
    uint8_t use_instance_materials;
};

// What the handle asks of the effect module for kind 3. Null members: the
// effect module is absent and the neutral result is given.
struct ymesh_fx_hooks {
    // Loads or finds the effect data (the value is passed on to its reader).
    void *(*load)(const char *name, int value);
    void (*free_data)(void *data);
    void *(*instance_create)(void *data);
    void (*instance_free)(void *instance);
    void (*keep)(void *data);
    void (*keep_all)();
    void (*free_unkept)();
    void (*free_all)();
    bool (*is_loaded)(const char *name);
    int (*node_count)(void *data);
    int (*find_node)(void *data, const char *name);
    bool (*node_transform)(void *instance, int node, vector *pos, matrix *orient);
    // Whole effect (node -1) or one node.
    void (*bsphere)(void *data, int node, vector *centre, float *radius);
    void (*advance)(void *instance, float dt, const vector &pos, const matrix &orient);
    // Start looping (weight not 0) or stop.
    void (*set_state_weight)(void *instance, float weight);
    // Start once (weight not 0, bit 0 of flags keeps drawing at the end) or stop.
    void (*play_action)(void *instance, float weight, int flags);
    void (*stop)(void *instance);
    float (*time_left)(void *instance);
    float (*length)(void *data);
    void (*preload_textures)(void *data);
    void (*set_node_hidden)(void *instance, int node, bool hidden, bool same_name);
    int (*material_count)(void *data);
    mesh_material *(*materials)(void *data);
    // Exchanges the effect's materials with the given ones (null: back).
    void (*use_materials)(void *data, mesh_material *materials);
    bool (*render)(void *instance, int part, const vector &pos, const matrix &orient,
                   ymesh_render_info *info);
};
extern ymesh_fx_hooks ymesh_fx;

// --- creation and release
ymesh *ymesh_create_static(const char *name, int a = 0, int b = 0);
ymesh *ymesh_create_character(const char *name, int flag = 0, int c = 0);
ymesh *ymesh_create_anim_fx(const char *name, int value);
static_mesh *ymesh_load_mesh(const char *name, int a = 0, int b = 0);
base_character *ymesh_load_character(const char *name, int flag = 0);
void *ymesh_load_anim_fx(const char *name, int value);
void ymesh_free(ymesh *m);
void ymesh_free_with_data(ymesh *m);
int ymesh_get_type(const ymesh *m);
const char *ymesh_get_filename(const ymesh *m);
void *ymesh_get_instance(const ymesh *m);
ca_anim_instance *ymesh_get_pose(const ymesh *m);
void *ymesh_get_data(const ymesh *m);
bool ymesh_character_is_loaded(const char *name);
// Whether a mesh handle still wears the base character.
bool ymesh_character_in_use(const base_character *c);
bool ymesh_mesh_is_loaded(const char *name);
int ymesh_pool_used();

// --- structure queries (index -1: the whole handle)
int ymesh_get_num_parts(const ymesh *m);
int ymesh_get_root_bone(const ymesh *m);
int ymesh_get_num_lod_sets(const ymesh *m);
int ymesh_find_prop(const ymesh *m, const char *name);
bool ymesh_get_prop_transform(ymesh *m, int index, vector *pos, matrix *orient);
bool ymesh_get_prop_world_transform(ymesh *m, int index, const matrix &world_orient,
                                    const vector &world_pos, matrix *orient, vector *pos);
int ymesh_get_num_cspheres(const ymesh *m);
int ymesh_find_csphere(const ymesh *m, const char *name);
bool ymesh_get_csphere(ymesh *m, int i, vector *centre, float *radius);
bool ymesh_get_csphere_world(ymesh *m, int i, vector *centre, const vector &world_pos,
                             const matrix &world_orient);
void ymesh_get_bsphere(const ymesh *m, vector *centre, float *radius);
void ymesh_get_submesh_bsphere(const ymesh *m, int index, vector *centre, float *radius);
void ymesh_get_bbox(const ymesh *m, vector *min, vector *max);

// --- animation
void ymesh_advance(ymesh *m, float dt, int ignored, const vector &pos, const matrix &orient,
                   int ignored2 = 0);
void ymesh_set_state_weight(ymesh *m, int motion, float weight);
void ymesh_play_action(ymesh *m, int motion, float weight, int flags);
void ymesh_stop_action(ymesh *m, int motion);
void ymesh_stop_all_states(ymesh *m);
void ymesh_stop_all_actions(ymesh *m);
float ymesh_get_action_time_left(ymesh *m, int motion);
float ymesh_get_action_length(ymesh *m, int motion);
bool ymesh_check_event(ymesh *m, const char *name);
void ymesh_preload_textures(ymesh *m);
void ymesh_set_node_hidden(ymesh *m, int node, bool hidden, bool same_name);

// --- drawing and collision
bool ymesh_render(ymesh *m, const vector &pos, const matrix &orient, const ymesh_render_info &info);
bool ymesh_render_ex(ymesh *m, int part, const vector &pos, const matrix &orient,
                     const ymesh_render_info &info);
bool ymesh_collide(ymesh *m, mesh_query *q, mesh_hit *hit, bool reset);
// The handle's private materials, made on first use; from then on it draws
// with them. Count 0 and null for a handle that gets none.
void ymesh_get_instance_materials(ymesh *m, int *count, mesh_material **materials);
int ymesh_vertex_color_size(const ymesh *m);
bool ymesh_light_vertex_colors(ymesh *m, g_room *room, const vector &pos, const matrix &orient,
                               uint8_t *buffer);

// --- cache marks
void ymesh_keep_data(ymesh *m);
void ymesh_keep_all_loaded();
void ymesh_free_unkept();
// Exit: every handle, pose instance and cached datum.
void ymesh_shutdown();
