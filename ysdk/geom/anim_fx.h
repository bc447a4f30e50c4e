#pragma once

// Animated effects (.yfx files): a small animated scene of meshes, sprite
// sets, lights, dummies, particle emitters with their space warps, cameras,
// selection sets and a material table. An anim_fx is the loaded, shared and
// read-only form of one file; every playing copy is an anim_fx_instance.
//
// All variable-length data of a file lives in pools whose sizes the file's
// header gives; nodes take contiguous slices of them in reading order.
// Nodes refer to each other by name only.

#include "ysdk/gr/mesh_material.h"
#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <cstdint>
#include <vector>

constexpr uint32_t ANIM_FX_MAGIC = 0x58465359; // "YSFX" in file order
constexpr int ANIM_FX_NAME_LEN = 64;           // node names keep 64 characters
constexpr int ANIM_FX_FILE_NAME_LEN = 63;
constexpr int ANIM_FX_MEMBER_NAME_LEN = 255;
constexpr int ANIM_FX_CACHE_SIZE = 200;
constexpr int ANIM_FX_MAX_WARPS = 3;
// The effect renderer's vertex array holds this many.
constexpr int ANIM_FX_MAX_VERTICES = 7000;
constexpr float ANIM_FX_FPS = 15.0f;
constexpr int ANIM_FX_TICKS_PER_SECOND = 4800;
constexpr int ANIM_FX_TICKS_PER_FRAME = 320;

// Versions the reader knows.
constexpr int ANIM_FX_VERSION_MIN = 0x30000;
constexpr int ANIM_FX_VERSION_CURRENT = 0x40006;

// Mesh node flags.
enum : int {
    FX_MESH_SPRITE = 0x1,
    FX_MESH_HOLD = 0x2,
    FX_MESH_VERTEX_ANIM = 0x4,
    FX_MESH_ALT_BLEND = 0x8,
    FX_MESH_FULL_BRIGHT = 0x10,
    FX_MESH_LEGACY_20 = 0x20,
    FX_MESH_UV_ANIM = 0x100,
    FX_MESH_VISIBLE = 0x400,
    FX_MESH_AXIS_SPRITE = 0x800,
    FX_MESH_ADDITIVE_PASS = 0x1000,
    FX_MESH_ALPHA_PASS = 0x2000,
};

// Bits of a mesh node's rate word; the frame rate sits above them.
enum : uint16_t {
    FX_RATE_NODE_FLAG = 0x1,
    FX_RATE_KEYFRAMED = 0x2,
};

enum : int { FX_MESH_KIND_MESH = 0, FX_MESH_KIND_SPRITES = 1 };

// Emitter flags.
enum : int {
    FX_EMIT_ADDITIVE = 0x1,
    FX_EMIT_GRAVITY = 0x2,
    FX_EMIT_FRAME_BY_LIFE = 0x4,
    FX_EMIT_INHERIT_VELOCITY = 0x8,
    FX_EMIT_SPIN = 0x10,
    FX_EMIT_NEVER_CULLED = 0x20,
    FX_EMIT_VISIBLE = 0x80,
    FX_EMIT_STREAKS = 0x100,
};

enum : int { FX_SHAPE_BOX = 0, FX_SHAPE_SPHERE = 1 };
enum : int { FX_WARP_PLANAR = 0, FX_WARP_SPHERICAL = 1 };

struct anim_fx;

// Head of every node record.
struct anim_fx_node {
    char name[ANIM_FX_NAME_LEN + 1] = "Unknown";
    char parent[ANIM_FX_NAME_LEN + 1] = "Unknown";
    anim_fx *owner = nullptr;
};

struct anim_fx_face {
    int32_t vertex[3];
    uint8_t colour[3][3]; // per corner red, green, blue
    vector normal;
    vector second;
    float plane;
    int32_t material; // slot of the node's material entries; negative: none
    int32_t spare;
    int32_t group[3]; // normal group of each corner, within the node
};

// A vertex normal shared by the faces around one vertex; the renderer fills
// the normal and colour on first use.
struct anim_fx_normal_group {
    int32_t value;
    int32_t vertex;
    float values[2];
    int32_t face_count;
    int32_t *faces;
    vector normal;
    uint8_t normal_valid;
    uint8_t lit[4];
};

struct anim_fx_mesh_frame {
    uint32_t flags; // bit 31 visible
    int16_t *positions;
    vector offset;
    vector scale;
    float width, height;
};
constexpr uint32_t FX_FRAME_VISIBLE = 0x80000000u;

struct anim_fx_transform {
    vector pos;
    quat rot;
    vector scale;
};

struct anim_fx_uv {
    float u, v;
};

struct anim_fx_vec_key {
    int32_t time; // ticks
    vector value, in, out;
};

struct anim_fx_rot_key {
    int32_t time;
    cquat rot;
    int8_t shape[3];
    int8_t ease_in, ease_out;
};

struct anim_fx_key_track {
    uint16_t pos_count, rot_count, scale_count;
    anim_fx_vec_key *pos;
    anim_fx_rot_key *rot;
    anim_fx_vec_key *scale;
};

struct anim_fx_mesh : anim_fx_node {
    int kind = FX_MESH_KIND_MESH;
    uint16_t rate_word = 0;
    vector centre = {0, 0, 0};
    float radius = 0.0f;
    int frame_count = 0;
    float start_time = 0.0f, end_time = 0.0f;
    int vertex_count = 0;
    int face_count = 0;
    anim_fx_face *faces = nullptr;
    int material_count = 0;
    int32_t *materials = nullptr; // indices into the effect's material table
    int group_count = 0;
    anim_fx_normal_group *groups = nullptr;
    anim_fx_mesh_frame *frames = nullptr; // frame_count of them
    std::vector<int16_t> positions;
    int uv_set_count = 0;
    anim_fx_uv **uv_sets = nullptr; // slots, each face_count x 3 corners
    std::vector<anim_fx_uv> uv_buffer;
    int transform_count = 0;
    anim_fx_transform *transforms = nullptr;
    anim_fx_key_track *track = nullptr;
    vector pivot = {0, 0, 0};
    quat base_rot = {0, 0, 0, 1};
    vector base_scale = {1, 1, 1};
    float sprite_size = 0.0f;
    int sprite_bitmap = -1;
    int flags = 0;
    vector sprite_axis = {0, 0, 0};

    int rate() const { return rate_word >> 2; }
    bool keyframed() const { return (rate_word & FX_RATE_KEYFRAMED) != 0; }
};

struct anim_fx_light_key {
    vector pos;
    float range, intensity, r, g, b;
    uint8_t on;
};

struct anim_fx_light : anim_fx_node {
    int flags = 0; // bits 0 and 1 from the file
    vector pos = {0, 0, 0};
    float range = 0.0f;
    float spare = 0.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    int key_count = 0;
    anim_fx_light_key *keys = nullptr;
};

struct anim_fx_pos_rot_key {
    vector pos;
    quat rot;
};

struct anim_fx_dummy : anim_fx_node {
    vector pos = {0, 0, 0};
    quat rot = {0, 0, 0, 1};
    uint16_t count_word = 0; // bit 15 the file's node flag, bits 0-14 the key count
    anim_fx_pos_rot_key *keys = nullptr;

    int key_count() const { return count_word & 0x7FFF; }
};

struct anim_fx_camera : anim_fx_node {
    int first_frame = 0, last_frame = 0;
    int key_count = 0;
    anim_fx_pos_rot_key *keys = nullptr;
};

struct anim_fx_warp_key {
    vector pos;
    quat rot;
    float strength, decay, turbulence, frequency, scale;
};

struct anim_fx_warp : anim_fx_node {
    anim_fx_warp *next = nullptr, *prev = nullptr; // the ring of every loaded warp
    char file_name[ANIM_FX_FILE_NAME_LEN + 1] = {};
    int type = FX_WARP_PLANAR;
    int key_count = 0;
    anim_fx_warp_key *keys = nullptr;
    bool in_ring = false;

    anim_fx_warp() = default;
    ~anim_fx_warp();
    anim_fx_warp(const anim_fx_warp &) = delete;
    anim_fx_warp &operator=(const anim_fx_warp &) = delete;
};

struct anim_fx_emitter_key {
    vector pos;
    quat rot;
    float width, length, size, speed, speed_var, birth_rate;
};

struct anim_fx_emitter : anim_fx_node {
    uint32_t warp_word = 0; // bit 31 the file's node flag, bits 0-30 the warp count
    anim_fx_warp *warps[ANIM_FX_MAX_WARPS] = {};
    int flags = 0;
    int capacity = 0;
    int emission_start = 0;
    int life = 0; // ticks
    float life_variation = 0.0f;
    int shape = FX_SHAPE_BOX;
    float grow_in = 0.0f, shrink_out = 1.0f;
    float fade_in = 0.0f, fade_out = 1.0f;
    float streak_length = 0.0f;
    int material = -1;
    int start_frame = 0;
    int frame_count = 0;
    anim_fx_emitter_key *frames = nullptr;
    float max_speed = -1.0e8f, max_speed_var = 0.0f;

    int warp_count() const { return (int)(warp_word & 0x7FFFFFFFu); }
};

enum : int { FX_MEMBER_MESH = 0, FX_MEMBER_EMITTER = 1 };

struct anim_fx_member {
    int kind;
    anim_fx_node *target; // null when no node of that kind has the name
};

struct anim_fx_selset {
    char name[ANIM_FX_NAME_LEN + 1] = "Unknown";
    anim_fx *owner = nullptr;
    int member_count = 0;
    anim_fx_member *members = nullptr;
};

// One pool of a file: its size from the header and the cursor of the slices
// taken so far.
template <class T> struct anim_fx_pool {
    std::vector<T> items;
    int cursor = 0;

    int size() const { return (int)items.size(); }
    // The next n entries, or null when the pool has no room for them (a
    // slice of 0 entries is null too, and always fits).
    T *take(int n, bool *ok) {
        if (n < 0 || n > size() - cursor) {
            *ok = false;
            return nullptr;
        }
        T *p = n ? items.data() + cursor : nullptr;
        cursor += n;
        return p;
    }
};

struct anim_fx {
    char name[ANIM_FX_FILE_NAME_LEN + 1] = {};
    int version = 0;
    int reserved = 0;
    int frame_count = 0;
    int flags = 0; // ANIM_FX_KEPT

    std::vector<anim_fx_mesh> meshes;
    std::vector<anim_fx_light> lights;
    std::vector<anim_fx_dummy> dummies;
    std::vector<anim_fx_emitter> emitters;
    // Running sum of the emitters' capacities (one more entry than emitters),
    // so a node index finds its emitter without walking every emitter: a
    // file may declare hundreds of thousands of them.
    std::vector<int> particle_start;
    std::vector<anim_fx_warp> warps;
    std::vector<anim_fx_camera> cameras;
    std::vector<anim_fx_selset> selsets;
    // Nodes of each kind read so far.
    int meshes_read = 0, lights_read = 0, dummies_read = 0, emitters_read = 0, warps_read = 0,
        cameras_read = 0, selsets_read = 0;

    // The material table (header count); filled by MATL chunks or by the
    // inline materials of old files. The draw swaps in a handle's own copies.
    std::vector<mesh_material> material_table;
    mesh_material *materials = nullptr;
    int material_count = 0;
    int materials_read = 0;
    mesh_material default_material;
    int default_material_index = -1;

    anim_fx_pool<float> mix_values, glow_values, opacity_values;
    anim_fx_pool<anim_fx_face> faces;
    anim_fx_pool<int32_t> material_entries;
    anim_fx_pool<anim_fx_normal_group> normal_groups;
    anim_fx_pool<int32_t> group_faces;
    anim_fx_pool<anim_fx_mesh_frame> mesh_frames;
    anim_fx_pool<anim_fx_uv *> uv_slots;
    anim_fx_pool<anim_fx_transform> transforms;
    anim_fx_pool<anim_fx_key_track> key_tracks;
    anim_fx_pool<anim_fx_vec_key> pos_keys;
    anim_fx_pool<anim_fx_rot_key> rot_keys;
    anim_fx_pool<anim_fx_vec_key> scale_keys;
    anim_fx_pool<anim_fx_light_key> light_keys;
    anim_fx_pool<anim_fx_pos_rot_key> dummy_keys;
    anim_fx_pool<anim_fx_emitter_key> emitter_frames;
    anim_fx_pool<anim_fx_warp_key> warp_keys;
    anim_fx_pool<anim_fx_pos_rot_key> camera_keys;
    anim_fx_pool<anim_fx_member> members;

    anim_fx() = default;
    ~anim_fx();
    anim_fx(const anim_fx &) = delete;
    anim_fx &operator=(const anim_fx &) = delete;

    float length() const { return (float)frame_count / ANIM_FX_FPS; }
};

enum : int { ANIM_FX_KEPT = 0x1 };

// The effect renderer's switch: every effect mesh drawn unlit.
extern uint8_t anim_fx_full_bright;

// ---- reading (the reader is reached through the load cache) ----

// Why the last read failed; empty after a good one.
extern char anim_fx_read_error[160];
// Reads the file into fx. False for a file that cannot be opened, is not an
// effect, is too old or is damaged (the reason goes to the console and to
// anim_fx_read_error). Versions 0x40000 to 0x40004 end the program.
bool anim_fx_read(anim_fx &fx, const char *filename, int path_type);
// The same over bytes in memory.
bool anim_fx_read_memory(anim_fx &fx, const uint8_t *data, int size, const char *filename);

// ---- the load cache ----

// The cached effect of that name (case ignored), else one read now; a file
// that cannot be read ends the program.
anim_fx *anim_mesh_load(const char *name, int path_type);
// The same, but null for a file that cannot be read (a damaged level
// resource refuses its level instead of ending the program).
anim_fx *anim_fx_try_load(const char *name, int path_type);
void anim_fx_free_all();
void anim_fx_keep_all();
void anim_fx_keep(anim_fx *fx);
void anim_fx_free_unkept();
void anim_fx_free_one(anim_fx *fx);
int anim_fx_cache_count();
anim_fx *anim_fx_cache_get(int i);
// Whether loading the name would find it cached or a free slot: past that
// anim_fx_try_load ends the program, so a list from a file is refused first.
bool anim_fx_cache_has_room_for(const char *name);

// ---- node numbering: meshes, every particle slot of every emitter, lights,
// dummies, then the emitters as wholes ----
enum : int {
    FX_NODE_MESH = 0,
    FX_NODE_PARTICLE = 1,
    FX_NODE_LIGHT = 2,
    FX_NODE_DUMMY = 3,
    FX_NODE_EMITTER = 4,
};
// False for an index outside the effect's nodes.
bool anim_fx_node_lookup(const anim_fx *fx, int index, int *kind, int *within, int *slot);
int anim_fx_node_count(const anim_fx *fx);
// Builds particle_start from the emitters' capacities.
void anim_fx_index_particles(anim_fx &fx);
// The name of a numbered node, or null (a particle has none).
const char *anim_fx_node_name(const anim_fx *fx, int index);

void anim_fx_preload_textures(const anim_fx *fx);
// Start-up of the effect module: an empty, enabled warp ring.
void anim_fx_module_init();

// A frame number of a float, taken toward minus infinity and held inside
// the int range (NaN gives 0): frame values may come from damaged files.
int anim_fx_floor(float x);
