#pragma once

// Levels of detail of a submesh. Each level is one raw block read in a piece
// and cut in place into the arrays of its batches (runs of triangles drawn
// with one texture and one render mode); props follow the batches in the
// block, the textures come after it by name.
//
// Every size, count and index is checked against the block and against the
// drawing limits when the level is read: a level that passes can be drawn
// and collided with without further checks.

#include "ysdk/gr/gr_mode.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cstdint>
#include <vector>

constexpr int MESH_MAX_LODS = 3;
constexpr int MESH_MAX_TEXTURES = 7;
constexpr int MESH_BATCH_RECORD_SIZE = 56;
constexpr int MESH_PROP_RECORD_SIZE = 100;
constexpr int MESH_PROP_NAME_LEN = 68;
// A LOD set of this version or older is refused.
constexpr int MESH_LOD_SET_OLDEST_REFUSED = 6;
// What one batch may hold: the shared vertex and index buffers less the room
// that clipping may add.
constexpr int MESH_CLIP_RESERVE = 768;
constexpr int MESH_BATCH_MAX_VERTICES = 6000 - MESH_CLIP_RESERVE;
constexpr int MESH_BATCH_MAX_INDICES = 10000 - MESH_CLIP_RESERVE;

// LOD flags.
enum : int {
    MESH_LOD_MORPH_MAP = 0x1,
    MESH_LOD_NOT_OWNED = 0x8, // the block belongs to someone else
    MESH_LOD_NO_COLLIDE = 0x10,
    MESH_LOD_PLANES = 0x20,
};

// Triangle flags.
enum : uint16_t { MESH_TRI_TWO_SIDED = 0x20 };

struct mesh_triangle {
    uint16_t v[3];
    uint16_t flags;
};
static_assert(sizeof(mesh_triangle) == 8);

// One batch: its arrays point into the LOD's block (the planes into the
// LOD's own array when the file has none). Positions are relative to the
// LOD set's centre.
struct mesh_batch {
    gr_mode mode = 0;
    const vector *positions = nullptr;
    const vector *normals = nullptr;
    const float *uvs = nullptr; // u, v per vertex; null when the batch has none
    const plane *planes = nullptr;
    const mesh_triangle *triangles = nullptr;
    // Per vertex: k > 0 shares the position, fog and light of vertex i - k.
    const int16_t *duplicates = nullptr;
    // Per vertex four weights (256ths) then four bone indices; null when none.
    const uint8_t *skin = nullptr;
    int texture_slot = -1; // negative: not drawn
    // Per vertex of the whole LOD: its index in this batch or -1.
    const int16_t *morph = nullptr;
    uint16_t vertex_count = 0, triangle_count = 0;
    uint16_t positions_size = 0, triangles_size = 0, uv_size = 0, skin_size = 0,
             duplicates_size = 0;
};

// Boxes around runs of consecutive triangles of one batch, and around runs
// of those, so that a query finds the triangles it may touch while still
// visiting them in file order.
constexpr int MESH_GROUP_TRIANGLES = 16;
constexpr int MESH_SUPER_GROUPS = 16;
struct mesh_tri_group {
    vector min, max;
    uint16_t batch, first, count;
};
struct mesh_super_group {
    vector min, max;
    int first, count; // groups
};

struct mesh_prop {
    char name[MESH_PROP_NAME_LEN] = {};
    quat orient = {0, 0, 0, 1};
    vector pos = {0, 0, 0};
    int parent = 0; // in a character: the bone it hangs from
};

struct mesh_lod {
    int block_size = 0;
    uint8_t *block = nullptr; // 16-byte aligned
    std::vector<mesh_batch> batches;
    std::vector<plane> own_planes;
    std::vector<mesh_prop> props;
    std::vector<mesh_tri_group> groups;
    std::vector<mesh_super_group> super_groups;
    uint8_t material_index[8] = {};
    int textures[MESH_MAX_TEXTURES] = {-1, -1, -1, -1, -1, -1, -1};
    int texture_count = 0;
    int flags = 0;
    int vertex_count = 0;
    int trailing = 0;
};

struct mesh_lod_set {
    int lod_count = 0;
    mesh_lod *lods[MESH_MAX_LODS] = {};
    float distances[MESH_MAX_LODS] = {};
    vector centre = {0, 0, 0};
    float radius = 0.0f;
    vector box_min = {0, 0, 0}, box_max = {0, 0, 0};
};

enum mesh_read_status {
    MESH_READ_OK,
    MESH_READ_OLD, // a LOD set too old to read; its bytes are not understood
    MESH_READ_BAD,
};

// Reads a LOD set at the stream's position into *out (null unless OK). On
// MESH_READ_BAD, *why tells what was wrong.
mesh_read_status mesh_lod_set_read(yfile_stream &s, mesh_lod_set **out, const char **why);
// One level: header, block, batch counts, props, textures. Null when
// refused, with *why.
mesh_lod *mesh_lod_read(yfile_stream &s, const char **why);

void mesh_lod_set_free(mesh_lod_set *set);
void mesh_lod_free(mesh_lod *lod);

int mesh_lod_find_prop(const mesh_lod *lod, const char *name);
// Nothing is written for an index out of range.
void mesh_lod_get_prop(const mesh_lod *lod, int index, vector *pos, matrix *orient);
