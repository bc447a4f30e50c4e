#pragma once

// Drawing one submesh: the level of detail by distance, a small light rig
// (a key light, a fill light and the nearest dynamic light), lighting of
// every vertex in software, and the mesh's own transform, projection and
// clipping into the device's shared vertex and index buffers.

#include "ysdk/mesh/mesh_lod.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>
#include <cstring>

struct ca_anim_instance;

// Draw options of ymesh_render_info::flags.
enum : int {
    MESH_RENDER_UNLIT = 0x1,       // lowest LOD, unlit, (0, 0, 0, 3, 4, 0)
    MESH_RENDER_KEEP_FLAT = 0x2,   // with 0x1 or 0x8: keep the caller's flat colour
    MESH_RENDER_UNLIT_GLOW = 0x8,  // lowest LOD, unlit, (0, 0, 0, 2, 0, 0)
    MESH_RENDER_AT_CENTRE = 0x40,  // the position given is the submesh centre's
    MESH_RENDER_KEEP_LIGHT = 0x80, // keep the caller's light colour
    MESH_RENDER_MAY_CLIP = 0x100,  // clip at the view's edges rather than drop
    MESH_RENDER_FLAT_DYNAMIC = 0x400,
};

// Per-draw parameters, made by the caller for each draw.
struct ymesh_render_info {
    int flags = 0;
    int variant = -1; // level of detail; -1: chosen by distance
    int alpha = 255;
    gr_color flat_color = {0, 0, 0, 0};
    // Bitmap per material index of the submesh; replaces the LOD's own.
    const int *textures = nullptr;
    float scale = -1.0f;
    // Precomputed colours: a mesh_vertex_color_header per submesh, each
    // block followed by its colours; when set, no vertex is lit here.
    const uint8_t *vertex_colors = nullptr;
    int second_pass_texture = -1;
    int third_pass_texture = -1;
    uint8_t light_r = 0, light_g = 0, light_b = 0;
    matrix orient = identity_matrix;
};

// A submesh's block of precomputed colours: its byte size, where each LOD's
// colours start (from the block's start), then per LOD per batch per vertex
// red, green and blue.
struct mesh_vertex_color_header {
    uint32_t size;
    uint32_t lod_offset[MESH_MAX_LODS];
};
static_assert(sizeof(mesh_vertex_color_header) == 16);
// A block's header, copied out: blocks of several objects are packed back to
// back, so a block may start at any byte.
inline mesh_vertex_color_header mesh_vertex_color_header_at(const uint8_t *block) {
    mesh_vertex_color_header h;
    std::memcpy(&h, block, sizeof h);
    return h;
}
// Bytes of a submesh's block.
int mesh_vertex_color_block_size(const mesh_lod_set *set);

// Lowest level a mesh may use (0: full detail); the detail options set it.
extern int mesh_detail_level;
// Set around cutscenes: LOD 0 always, and the cutscene light rig.
extern uint8_t mesh_force_full_detail;
void mesh_set_forced_lod(uint8_t on);

// The lights of the last mesh_light_setup, in the mesh's space; colours
// 0..255 as floats.
struct mesh_light_rig {
    vector key_dir, fill_dir, dynamic_dir;
    float key[3], fill[3], dynamic[3];
    float ambient[3];
};
extern mesh_light_rig mesh_rig;

// What the rig asks of the level's lights: the ambient colour (0..1) and the
// lights collected for the object being drawn. Filled by g_light_install;
// absent services give no ambient and no lights.
struct g_room;
struct mesh_lighting_services {
    void (*ambient)(float *r, float *g, float *b);
    int (*collected_count)();
    bool (*collected)(int i, vector *pos, float *radius, float *r, float *g, float *b,
                      bool *dynamic);
    // For precomputed vertex colours: collecting the lights of a room that
    // reach a sphere, moving them into the current instance's space, the
    // colour at a point, and clearing the collection.
    int (*collect_for_sphere)(g_room *room, const vector &centre, float radius, bool dynamic_ok,
                              bool static_ok);
    int (*xform_collected)();
    void (*calc_color)(uint8_t *r, uint8_t *g, uint8_t *b, bool with_ambient, const vector &p,
                       const vector *n, float scale);
    void (*clear_collected)();
};
void mesh_set_lighting_services(const mesh_lighting_services &services);
const mesh_lighting_services &mesh_get_lighting_services();

// The level drawn at distance d: the last with flag 0x1 or 0x8; LOD 0 at
// full detail or for a single level; else the highest i with
// d >= distance[i], not below mesh_detail_level. Characters in a network
// game come with their distance times 2.5.
int mesh_lod_choose(const mesh_lod_set *set, float d, int render_flags);

void mesh_light_setup(const ymesh_render_info *info, const vector *pos, const matrix *orient);
void mesh_vertex_light(const vector *n, uint8_t *r, uint8_t *g, uint8_t *b);

// Draws one submesh whose centre is at pos (world). The info is changed as
// the draw decides (light colour, flat colour). With a pose the mesh is a
// character's: the pose is evaluated (every second draw below full detail)
// and skins the mesh. False when nothing was drawn.
bool mesh_render(const mesh_lod_set *set, const vector *pos, const matrix *orient,
                 ca_anim_instance *pose, ymesh_render_info *info);
// One submesh of a static mesh, or a character's mesh with its pose: its
// centre is placed at pos plus the set's centre turned into the world by
// orient, or at pos itself with the draw's flag 0x40.
bool mesh_render_instance(const mesh_lod_set *set, ca_anim_instance *pose, const vector *pos,
                          const matrix *orient, ymesh_render_info *info);
// One LOD of a character's mesh with the rig set and the pose evaluated:
// every vertex skinned (after the morph of the first active motion with
// morph keys, at full detail), lit or flat, in one render mode.
bool mesh_draw_skinned(const mesh_lod *lod, bool full_detail, const vector *pos,
                       const matrix *orient, ca_anim_instance *pose, const ymesh_render_info *info,
                       const int *textures, const uint8_t *colors);
// Whether a network game runs: characters then pick their level of detail
// at 2.5 times their distance. Filled by the netgame's install; null: never.
extern bool (*mesh_network_game)();

// One LOD of a static submesh with the rig already set. textures: one per
// texture slot (null: the LOD's own); colors: the LOD's precomputed colours
// or null.
bool mesh_draw_static(const mesh_lod *lod, const vector *pos, const matrix *orient,
                      const ymesh_render_info *info, const int *textures, const uint8_t *colors);

// Morphs: a batch's positions copied into a scratch that a motion's morph
// keys overwrite, through the batch's morph map (null without one: the
// motion's own vertex numbers). The sampler must keep to count entries.
constexpr int MESH_MORPH_MAX_VERTICES = 1024;
using mesh_morph_sampler = void (*)(void *ctx, vector *out, int count, const int16_t *map);
// The positions to draw the batch with: the morphed copy, or the batch's own
// when it has more vertices than the scratch holds.
const vector *mesh_morph_batch(const mesh_lod *lod, int batch, mesh_morph_sampler sample,
                               void *ctx);
