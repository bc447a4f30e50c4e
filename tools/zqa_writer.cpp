/*
 * Builds a motion file in one growing buffer. zqa_build reserves the header and track offset table
 * as zeros, appends tracks and morph data, and patches each block's offset into its word just
 * before appending it. zqa_write saves the result, and the two track helpers prepare input for it.
 */
#include "tools/zqa_writer.h"

#include "tools/byte_builder.h"
#include "tools/file_writer.h"

#include <algorithm>
#include <cmath>

// Maps lo..hi to 0..255 by rounding: 2.5 in 0..10 gives 63.75, stored as 64. An empty range gives
// 0, which avoids dividing by zero.
uint8_t zqa_morph_byte(float v, float lo, float hi) {
    if (!(hi > lo)) return 0;
    return (uint8_t)std::clamp((int)std::lround((v - lo) / (hi - lo) * 255.0f), 0, 255);
}

std::vector<uint8_t> zqa_build(const zqa_motion &m) {
    const int tracks = byte_pick(m.track_count, (int)m.tracks.size());
    byte_builder o;
    o.b.assign(4 * (20 + (size_t)tracks), 0);
    o.word(1, m.version);
    o.word(4, m.start);
    o.word(5, m.end);
    o.word(9, m.ramp_in);
    o.word(10, m.ramp_out);
    // Slots beyond the tracks given keep offset 0.
    for (int t = 0; t < tracks && t < (int)m.tracks.size(); t++) {
        const zqa_track &tr = m.tracks[(size_t)t];
        o.word(20 + t, (int)o.b.size());
        o.f32(tr.weight);
        o.i16((int16_t)tr.rot.size());
        o.i16((int16_t)tr.pos.size());
        for (const zqa_rot_key &k : tr.rot) {
            cquat c;
            cquat_from_quat(c, k.q);
            o.i32(k.tick);
            o.i16(c.x);
            o.i16(c.y);
            o.i16(c.z);
            o.i16(c.w);
            o.u8((uint8_t)(int8_t)k.ease_in);
            o.u8((uint8_t)(int8_t)k.ease_out);
            // Two zero bytes bring the rotation key to 16 bytes.
            o.i16(0);
        }
        for (const zqa_pos_key &k : tr.pos) {
            o.i32(k.tick);
            o.vec(k.value);
            o.vec(k.in);
            o.vec(k.out);
        }
    }
    const int vertices = (int)m.morph_vertices.size();
    const int keys = (int)m.morph_keys.size();
    o.word(7, byte_pick(m.morph_vertex_count, vertices));
    o.word(8, byte_pick(m.morph_key_count, keys));
    // Without morph vertices, words 18 and 19 stay 0.
    if (vertices > 0) {
        o.word(18, (int)o.b.size());
        for (uint16_t v : m.morph_vertices)
            o.i16((int16_t)v);
        o.word(19, (int)o.b.size());
        if (m.version > 7) {
            // The limits start inverted so that the first position replaces both; they span all
            // keys.
            vector lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
            for (const auto &key : m.morph_keys)
                for (const vector &p : key)
                    for (int c = 0; c < 3; c++) {
                        lo[c] = std::min(lo[c], p[c]);
                        hi[c] = std::max(hi[c], p[c]);
                    }
            for (int k = 0; k < keys; k++)
                o.i32(k < (int)m.morph_ticks.size() ? m.morph_ticks[(size_t)k] : 0);
            o.vec(lo);
            o.vec(hi);
            for (const auto &key : m.morph_keys)
                for (int v = 0; v < vertices; v++) {
                    // A vertex missing from a key takes the minimum, hence byte 0.
                    const vector p = v < (int)key.size() ? key[(size_t)v] : lo;
                    for (int c = 0; c < 3; c++)
                        o.u8(zqa_morph_byte(p[c], lo[c], hi[c]));
                }
        } else {
            // Up to version 7 positions are plain floats, without ticks or limits.
            for (const auto &key : m.morph_keys)
                for (int v = 0; v < vertices; v++)
                    o.vec(v < (int)key.size() ? key[(size_t)v] : vector{0, 0, 0});
        }
    }
    return o.b;
}

bool zqa_write(const std::string &path, const zqa_motion &m, std::string *error) {
    const std::vector<uint8_t> bytes = zqa_build(m);
    return file_write(path, bytes.data(), bytes.size(), error);
}

zqa_track zqa_still_track(const quat &q, const vector &p, float weight) {
    zqa_track t;
    t.weight = weight;
    t.rot.push_back({0, q, 0, 0});
    t.pos.push_back({0, p, p, p});
    return t;
}

// Control points lie a third of the way to the neighbouring key: values 0 and 3 give out 1 and in
// 2. At the ends the outer point equals the key's value.
void zqa_smooth_positions(zqa_track &t) {
    for (size_t i = 0; i < t.pos.size(); i++) {
        zqa_pos_key &k = t.pos[i];
        const vector prev = i > 0 ? t.pos[i - 1].value : k.value;
        const vector next = i + 1 < t.pos.size() ? t.pos[i + 1].value : k.value;
        k.in = k.value + (prev - k.value) * (1.0f / 3.0f);
        k.out = k.value + (next - k.value) * (1.0f / 3.0f);
    }
}
