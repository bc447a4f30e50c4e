#pragma once

// Writes effect files (.yfx) at any version the reader knows: the header
// with its version gates, then one chunk per node in the order given. The
// pool totals of the header are counted from what the chunks take, the way
// the reader takes them; materials are one table, written as MATL chunks in
// current files and inline where old files keep them (the mesh node or
// emitter that names a material carries its inline copy).
//
// Header counts can be overridden and raw chunks added, for the damaged
// files tests need.

#include "ysdk/geom/anim_fx_format.h"
#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct yfx_material {
    int type = 2; // 0 one texture, 1 two, 2 flat colour
    bool additive = false;
    int r = 255, g = 255, b = 255;
    std::string texture, second;
    int start_frame = 0;
    float speed = 1.0f;
    int play_mode = 0;
    int track_rate = 15;
    std::vector<float> mix;           // type 1
    std::vector<float> glow = {0.0f}; // current files; old ones keep one value
    std::vector<float> opacity;       // current files; old ones keep it per frame
};

struct yfx_face {
    std::array<int, 3> vertex = {0, 1, 2};
    std::array<std::array<float, 2>, 3> uv = {}; // old files only
    std::array<std::array<float, 3>, 3> colour = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
    vector normal = {0, 0, 1};
    int material = 0; // slot in the node's material list; -1 none
    std::array<int, 3> group = {0, 0, 0};
};

struct yfx_group {
    int vertex = 0;
    std::vector<int> faces;
};

struct yfx_frame {
    vector offset = {0, 0, 0}, scale = {1, 1, 1};
    std::vector<int16_t>
        positions; // vertex count x 3 (frame 0, or every frame when vertex-animated)
    float width = 1.0f, height = 1.0f; // sprite nodes
    std::vector<float> uv;  // face count x 3 x 2 (frame 0, or every frame with flag 0x100)
    vector pos = {0, 0, 0}; // transform frame
    quat rot = {0, 0, 0, 1};
    vector tscale = {1, 1, 1};
    bool visible = true;  // sprite sets
    float opacity = 1.0f; // old files
};

struct yfx_vec_key {
    int time = 0;
    vector value = {0, 0, 0}, in = {0, 0, 0}, out = {0, 0, 0};
};

struct yfx_rot_key {
    int time = 0;
    quat rot = {0, 0, 0, 1};
    int8_t ease_in = 0, ease_out = 0; // x 127
};

struct yfx_mesh {
    bool sprite_set = false; // CHNE
    std::string name = "Mesh", parent;
    bool node_flag = false;
    int vertex_count = 0;
    std::vector<yfx_face> faces;
    int rate = 15;
    int start_frame = 0; // in node frames; start time = start_frame / rate
    int flags = 0;
    std::vector<int> materials; // indices into the material table
    vector centre = {0, 0, 0};
    float radius = 1.0f;
    std::vector<yfx_group> groups;
    bool keyframed = false;
    std::vector<yfx_frame> frames;
    vector pivot = {0, 0, 0};
    quat base_rot = {0, 0, 0, 1};
    vector base_scale = {1, 1, 1};
    std::vector<yfx_vec_key> pos_keys, scale_keys;
    std::vector<yfx_rot_key> rot_keys;
    float sprite_size = 1.0f; // sprite sets
    std::string texture;
    vector axis = {0, 1, 0}; // flag 0x800
};

struct yfx_light_key {
    vector pos = {0, 0, 0};
    float range = 10, intensity = 1, r = 1, g = 1, b = 1;
    bool on = true;
};

struct yfx_light {
    std::string name = "Light", parent;
    vector pos = {0, 0, 0};
    float range = 10, r = 1, g = 1, b = 1;
    std::vector<yfx_light_key> keys;
};

struct yfx_pos_rot {
    vector pos = {0, 0, 0};
    quat rot = {0, 0, 0, 1};
};

struct yfx_dummy {
    std::string name = "Dummy", parent;
    vector pos = {0, 0, 0};
    quat rot = {0, 0, 0, 1};
    std::vector<yfx_pos_rot> keys;
};

struct yfx_camera {
    std::string name = "Camera", parent;
    int first_frame = 0;
    std::vector<yfx_pos_rot> keys;
};

struct yfx_warp_key {
    vector pos = {0, 0, 0};
    quat rot = {0, 0, 0, 1};
    float strength = 0, decay = 0, turbulence = 0, frequency = 0, scale = 1;
};

struct yfx_warp {
    std::string name = "Warp", parent;
    int type = 0;
    std::vector<yfx_warp_key> keys;
};

// As stored: speeds are the file's values (the reader multiplies by 12).
struct yfx_emitter_frame {
    vector pos = {0, 0, 0};
    quat rot = {0, 0, 0, 1};
    float width = 0, length = 0, size = 0.1f, speed = 0, speed_var = 0;
    float birth_rate = 0; // particles per tick
    float opacity = 1.0f; // old files
};

struct yfx_emitter {
    std::string name = "Emitter", parent;
    int flags = 0;
    std::vector<std::string> warps;
    int start_frame = 0;
    int material = 0;
    int capacity = 10;
    int emission_start = 0;
    int life = 4800;
    float life_variation = 0;
    int shape = 0;
    float grow_in = 0, shrink_out = 1, fade_in = 0, fade_out = 1;
    float streak_length = 0;
    std::vector<yfx_emitter_frame> frames;
};

struct yfx_selset {
    std::string name = "Set";
    std::vector<std::pair<int, std::string>> members; // kind, node name
};

// One chunk as written; kinds name the arrays of yfx_file.
enum yfx_chunk_kind {
    YFX_MESH,
    YFX_LIGHT,
    YFX_DUMMY,
    YFX_EMITTER,
    YFX_WARP,
    YFX_CAMERA,
    YFX_SELSET,
    YFX_MATERIAL,
    YFX_DEFAULT,
    YFX_RAW
};

struct yfx_raw_chunk {
    std::string tag = "JUNK";
    std::vector<uint8_t> body;
    int size = -1; // size field; -1: the body's size
};

struct yfx_file {
    int version = 0x40006;
    int reserved = 0;
    int frame_count = 15;
    std::vector<yfx_material> materials;
    std::vector<yfx_mesh> meshes;
    std::vector<yfx_light> lights;
    std::vector<yfx_dummy> dummies;
    std::vector<yfx_emitter> emitters;
    std::vector<yfx_warp> warps;
    std::vector<yfx_camera> cameras;
    std::vector<yfx_selset> selsets;
    std::vector<yfx_raw_chunk> raw;
    int default_material = -1; // MMOD: index (old files: that material inline)
    // Chunk order as (kind, index); empty: materials, warps, meshes, lights,
    // dummies, emitters, cameras, selection sets, default, raw chunks.
    std::vector<std::pair<yfx_chunk_kind, int>> order;
    // Header counts by position (0-29) to write instead of the computed ones.
    std::vector<std::pair<int, int>> header_overrides;
};

std::vector<uint8_t> yfx_build(const yfx_file &f);
// The 30 header counts the file would carry (before overrides), for tests.
std::array<int, 30> yfx_counts(const yfx_file &f);
bool yfx_write(const std::string &path, const yfx_file &f, std::string *error = nullptr);
