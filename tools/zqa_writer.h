#pragma once

// Writes motions (.zqa): twenty 32-bit header words, one track offset per
// bone, the bone tracks (weight, rotation keys as compressed quaternions
// with ease bytes, position keys with Bezier control points), then the
// morph vertex table and the morph keys.
//
// Fields left at their "computed" value (-1) are filled in; setting them
// builds the damaged files tests need.

#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct zqa_rot_key {
    int tick = 0;
    quat q = {0, 0, 0, 1};         // written times 16383, truncated
    int ease_in = 0, ease_out = 0; // signed bytes, amounts of 1/127
};

struct zqa_pos_key {
    int tick = 0;
    vector value = {0, 0, 0};
    vector in = {0, 0, 0};  // incoming control point
    vector out = {0, 0, 0}; // outgoing control point
};

struct zqa_track {
    float weight = 1.0f;
    std::vector<zqa_rot_key> rot;
    std::vector<zqa_pos_key> pos;
};

struct zqa_motion {
    int version = 8;
    int start = 0, end = 4800;
    int ramp_in = 0, ramp_out = 0;
    std::vector<zqa_track> tracks; // one per bone
    // Morph keys: the LOD vertex each morph vertex moves, and per key the
    // vertices' positions. Above version 7 they are quantised to bytes
    // between the keys' minimum and maximum, at the key ticks given.
    std::vector<uint16_t> morph_vertices;
    std::vector<int> morph_ticks;
    std::vector<std::vector<vector>> morph_keys;
    // Overrides (-1: computed).
    int morph_vertex_count = -1, morph_key_count = -1;
    int track_count = -1; // offsets written (the rest of the tracks is left out)
};

// Quantised morph bytes of one coordinate, as the reader rebuilds them.
uint8_t zqa_morph_byte(float v, float lo, float hi);

std::vector<uint8_t> zqa_build(const zqa_motion &m);
bool zqa_write(const std::string &path, const zqa_motion &m, std::string *error = nullptr);

// A track that holds one rotation and position for the whole clip.
zqa_track zqa_still_track(const quat &q, const vector &p = {0, 0, 0}, float weight = 1.0f);
// Position keys whose control points make straight, even segments.
void zqa_smooth_positions(zqa_track &t);
