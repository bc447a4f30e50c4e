#pragma once

// Static meshes (.y3m files) and the cache that shares them by file name.
// A mesh is a list of submeshes, each with a level-of-detail set and its
// materials, plus collision spheres. A mesh stays cached until a level load
// frees it (unless kept), until it is removed, or until exit.
//
// The file: a 40-byte header (magic, version, counts) and chunks framed by
// a u32 id and an i32 size. Ids and the magic are four characters read most
// significant byte first, stored little-endian like every other value.

#include "ysdk/mesh/mesh_lod.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/math/vector.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cstdint>
#include <vector>

constexpr uint32_t mesh_fourcc(const char (&s)[5]) {
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 |
           (uint32_t)(uint8_t)s[2] << 8 | (uint32_t)(uint8_t)s[3];
}

constexpr uint32_t MESH_MAGIC = mesh_fourcc("ZQ3D");
constexpr uint32_t MESH_CHUNK_SUBM = mesh_fourcc("SUBM");
constexpr uint32_t MESH_CHUNK_CSPH = mesh_fourcc("CSPH");
constexpr uint32_t MESH_CHUNK_DUMB = mesh_fourcc("DUMB");
constexpr int MESH_HEADER_SIZE = 40;
constexpr int MESH_NAME_LEN = 68;
constexpr int MESH_CACHE_SIZE = 500;
constexpr int MESH_SUBMESH_NAME_LEN = 24;
constexpr int MESH_CSPHERE_SIZE = 44;
constexpr int MESH_FILE_MATERIAL_SIZE = 84;
constexpr int MESH_SWITCH_MAX_ENTRIES = 2;

// Mesh flags.
enum : int { MESH_KEPT = 0x1 };

// File flags of a material.
enum : int {
    MESH_FILE_MATERIAL_BIT0 = 0x1,
    MESH_FILE_MATERIAL_TWO_SIDED = 0x2, // also blended
};

struct mesh_csphere {
    char name[MESH_SUBMESH_NAME_LEN + 1] = {};
    int parent = 0; // bone index in a character
    vector centre = {0, 0, 0};
    float radius = 0.0f;
};

struct submesh {
    char name[65] = {};
    char parent_name[65] = {};
    int material_count = 0;
    mesh_material *materials = nullptr; // into the mesh's array; null when none
    mesh_lod_set *lod_set = nullptr;    // null for a set too old to read
};

// Read after a submesh's materials; only the count and the submesh are used.
struct submesh_switch {
    int entry_count = 0;
    submesh *sub = nullptr;
    float distances[3] = {};
    char names[3][MESH_SUBMESH_NAME_LEN + 1] = {};
};

struct static_mesh {
    char name[MESH_NAME_LEN] = {};
    int version = 0;
    int submesh_count = 0;
    std::vector<submesh> submeshes; // header count; the first submeshes_read are filled
    int submeshes_read = 0;
    std::vector<submesh_switch> switches;
    int prop_count = 0;
    std::vector<mesh_prop> props; // identity records; no chunk fills them
    int csphere_count = 0;
    std::vector<mesh_csphere> cspheres;
    int cspheres_read = 0;
    // Header counts of arrays that no chunk fills and nothing reads.
    int count_a = 0, count_b = 0, count_c = 0;
    int material_count = 0;
    std::vector<mesh_material> materials;
    int materials_used = 0;
    int flags = 0;

    static_mesh() = default;
    ~static_mesh();
    static_mesh(const static_mesh &) = delete;
    static_mesh &operator=(const static_mesh &) = delete;
};

// Told of every mesh whose data goes (a cached mesh, a character's own),
// before its geometry is freed. Filled at start-up by the mesh decals
// (gamesrc/zq/zq_seams.cpp); null: nobody listens.
extern void (*mesh_freed_hook)(const static_mesh *m);

// Results of mesh_read.
enum : int {
    MESH_READ_RESULT_OK = 0,
    MESH_READ_RESULT_NOT_READ = -1, // missing, unreadable or another kind of file
    MESH_READ_RESULT_DAMAGED = -2,  // refused; message_text says why
};

// Finds or reads the mesh of that name with its extension made ".y3m". Null
// when it cannot be read, its name is too long or the cache is full.
static_mesh *mesh_load(const char *name, int, int);
// Reads the file into m. A damaged file is refused with a message naming it
// (also in message_text); one that is missing or not a mesh is not.
int mesh_read(static_mesh &m, const char *filename);
// The same over bytes in memory.
int mesh_read_memory(static_mesh &m, const uint8_t *data, int size, const char *filename);

// The reader's parts, for files of the same shape. Each returns false with
// *why on a damaged file; chunk bodies are read from a stream of their own.
bool mesh_read_header(yfile_stream &s, static_mesh &m, const char **why);
bool mesh_read_submesh(yfile_stream &chunk, static_mesh &m, int index, const char **why);
bool mesh_read_csphere(yfile_stream &chunk, mesh_csphere &c, const char **why);
// Chunks until an id of 0 or the end of the file. Every id but DUMB goes
// to other first when given, before its size is checked: 1 taken (the
// stream where the next chunk starts), 0 not taken, -1 damaged (*why).
bool mesh_read_chunks(yfile_stream &s, static_mesh &m, const char **why,
                      int (*other)(yfile_stream &s, uint32_t id, int size, void *ctx,
                                   const char **why) = nullptr,
                      void *ctx = nullptr);
// Whether a chunk body of size bytes at the stream's position lies inside it.
bool mesh_chunk_fits(const yfile_stream &s, int size);

bool mesh_is_loaded(const char *name);
int mesh_find_prop(const static_mesh *m, const char *text);
bool mesh_get_prop(const static_mesh *m, int index, vector *pos, matrix *orient);
int mesh_find_csphere(const static_mesh *m, const char *text);
void mesh_get_bsphere(const static_mesh *m, vector *centre, float *radius);
void mesh_get_bbox(const static_mesh *m, vector *min, vector *max);
// Centre of a submesh's bounding sphere.
vector &mesh_submesh_get_center(const mesh_lod_set *set, vector &out);

void mesh_keep(static_mesh *m);
void mesh_keep_all();
void mesh_free_unkept();
void mesh_cache_remove(static_mesh *m);
void mesh_cache_free_all();
int mesh_cache_count();
static_mesh *mesh_cache_get(int i);
