#pragma once

// Writes static meshes (.y3m): the 40-byte header, then chunks framed by a
// u32 id and an i32 size (ids and the magic are characters read most
// significant byte first, stored little-endian). A submesh chunk carries
// its names, its level-of-detail set with each level's raw block cut into
// 56-byte batch records and 16-byte aligned arrays, its materials and its
// switch list.
//
// Counts and sizes left at -1 are computed; setting them, or adding raw
// chunks, builds the damaged files tests need.

#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t y3m_fourcc(const char (&s)[5]) {
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 |
           (uint32_t)(uint8_t)s[2] << 8 | (uint32_t)(uint8_t)s[3];
}

struct y3m_batch {
    uint32_t mode = 0;
    int texture_slot = 0;
    std::vector<vector> positions, normals;
    std::vector<float> uvs;                         // u, v per vertex; empty: none
    std::vector<std::array<uint16_t, 4>> triangles; // three vertices and the flags
    std::vector<int16_t> duplicates;                // empty: none
    std::vector<uint8_t> skin;                      // 8 bytes per vertex; empty: none
    std::vector<int16_t> morph;                     // per vertex of the LOD, with LOD flag 0x1
    // Overrides of what is written (-1: computed).
    int vertex_count = -1, triangle_count = -1;
    int positions_size = -1, triangles_size = -1, uv_size = -1, duplicates_size = -1,
        skin_size = -1;
};

struct y3m_prop {
    std::string name;
    quat orient = {0, 0, 0, 1};
    vector pos = {0, 0, 0};
    int parent = 0; // the bone of a character's prop point
};

struct y3m_texture {
    int material_index = 0;
    std::string name;
};

struct y3m_lod {
    int flags = 0x20; // triangle planes present
    int vertex_count = -1;
    std::vector<y3m_batch> batches;
    std::vector<y3m_prop> props;
    std::vector<y3m_texture> textures;
    int trailing = 0;
    int block_size_delta = 0;  // the block is cut (negative) or padded by this much
    int block_size_field = -1; // the size written for the block (-1: its real size)
    int prop_count = -1, texture_count = -1;
};

struct y3m_lod_set {
    int version = 7;
    std::vector<float> distances; // one per LOD; missing ones are 0
    vector centre = {0, 0, 0};
    float radius = 0.0f;
    vector box_min = {0, 0, 0}, box_max = {0, 0, 0};
    std::vector<y3m_lod> lods;
    int lod_count = -1;
};

struct y3m_material {
    std::string texture;
    float self_illumination = 0.0f;
    float values[3] = {0, 0, 0};
    std::string second;
    int flags = 0;
};

struct y3m_switch_entry {
    std::string name;
    float distance = 0.0f;
};

struct y3m_submesh {
    std::string name, parent;
    y3m_lod_set set;
    std::vector<y3m_material> materials;
    std::vector<y3m_switch_entry> switches;
    int material_count = -1, switch_count = -1;
};

struct y3m_csphere {
    std::string name;
    int parent = 0;
    vector centre = {0, 0, 0};
    float radius = 0.0f;
};

struct y3m_chunk {
    uint32_t id = 0;
    std::vector<uint8_t> body;
    int64_t size = -1; // size field; -1: the body's size
};

struct y3m_file {
    uint32_t magic = y3m_fourcc("ZQ3D");
    int version = 1;
    // Header counts. At -1 the submesh and sphere counts count the chunks and
    // the material count is 0 (y3m_file_of fills it in).
    int submesh_count = -1, material_count = -1, csphere_count = -1;
    int count_a = 0, count_b = 0, count_c = 0, ignored = 0, prop_count = 0;
    std::vector<y3m_chunk> chunks;
    bool terminate = true; // a chunk id of 0 after the chunks
};

std::vector<uint8_t> y3m_lod_set_bytes(const y3m_lod_set &set);
std::vector<uint8_t> y3m_submesh_body(const y3m_submesh &sub);
std::vector<uint8_t> y3m_csphere_body(const y3m_csphere &c);
y3m_chunk y3m_submesh_chunk(const y3m_submesh &sub);
y3m_chunk y3m_csphere_chunk(const y3m_csphere &c);
// A valid file of these submeshes and spheres, in that order.
y3m_file y3m_file_of(const std::vector<y3m_submesh> &subs,
                     const std::vector<y3m_csphere> &spheres = {});
std::vector<uint8_t> y3m_build(const y3m_file &f);
bool y3m_write(const std::string &path, const y3m_file &f, std::string *error = nullptr);

// Given positions in mesh space, moves every level's positions to be
// relative to the centre of their box and fills the set's centre, radius
// and (centre-relative) box.
void y3m_fit_set(y3m_lod_set &set);
// Byte offset in the built block of each batch's arrays, in the reader's
// order: positions, normals, uvs, triangles, planes, duplicates, skin,
// morph; and where the props start.
struct y3m_block_layout {
    struct batch_offsets {
        int positions, normals, uvs, triangles, planes, duplicates, skin, morph;
    };
    std::vector<batch_offsets> batches;
    int props = 0;
    int size = 0;
};
y3m_block_layout y3m_layout(const y3m_lod &lod);
