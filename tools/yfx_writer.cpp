/*
 * Turns a yfx_file into the bytes of an effect file at the version it names. run walks the chunk
 * order and passes each entry to the code for its kind, which appends to one shared writer and
 * adds to the header counts as it goes. The counts are complete only after the last chunk, so
 * yfx_build calls run first, then applies overrides, writes the header and copies the finished
 * body behind it. Version checks through at decide which fields appear and where; 0x40000 divides
 * materials inlined in nodes from materials named by index.
 */
#include "tools/yfx_writer.h"

#include "tools/file_writer.h"
#include "tools/byte_builder.h"

#include <algorithm>

namespace {

// The state the chunk functions share: o holds the chunks without the file header, h the counts
// gathered so far. f is a reference, so the yfx_file must outlive the writer.
struct writer {
    const yfx_file &f;
    int v;
    std::array<int, YFX_H_COUNT> h{};
    byte_builder o;

    bool at(int version) const { return v >= version; }
};

// Two names share 0x100 because they belong to different flag words: UV_ANIM is tested on mesh
// flags, STREAKS on emitter flags.
enum { VA = 0x4, SPRITE = 0x1, AXIS_SPRITE = 0x800, UV_ANIM = 0x100, STREAKS = 0x100 };

// Cameras and warps pass has_flag as false and get no flag byte; the other nodes that call this
// store one, even where it is fixed at 0.
void head(writer &w, const std::string &name, const std::string &parent, bool flag, bool has_flag) {
    w.o.str(name);
    w.o.str(parent);
    if (has_flag) w.o.u8(flag ? 1 : 0);
}

// A texture's start frame, speed and play mode.
void play(byte_builder &o, const yfx_material &m) {
    o.i32(m.start_frame);
    o.f32(m.speed);
    o.i32(m.play_mode);
}

void colour(byte_builder &o, const yfx_material &m) {
    o.i32(m.r);
    o.i32(m.g);
    o.i32(m.b);
}

// Specular level, glossiness, reflection amount and reflection map: unused.
void no_lighting(byte_builder &o) {
    o.f32(0);
    o.f32(0);
    o.f32(0);
    o.str("");
}

// The texture mix of an old two-texture material, one value per frame.
void mix_per_frame(writer &w, const yfx_material &m, int frames) {
    // The node's frame count sets the length, not the mix list: with 4 frames and mix {0.2, 0.8}
    // this writes 0.2, 0.8, 0.5, 0.5, and values past the last frame are dropped.
    for (int i = 0; i < frames; i++)
        w.o.f32(i < (int)m.mix.size() ? m.mix[(size_t)i] : 0.5f);
    w.h[YFX_H_MIX] += frames;
}

// Every old inline form ends with one glow value; its opacity track comes
// with the node's frames.
void inline_tail(writer &w, const yfx_material &m, int frames) {
    if (w.at(0x30011)) w.o.f32(m.glow.empty() ? 0.0f : m.glow[0]);
    // The glow total rises by one even below 0x30011, where no value is written. The opacity total
    // is added here, while the values themselves are written later in the frame loops of sfxo and
    // part.
    w.h[YFX_H_GLOW] += 1;
    w.h[YFX_H_OPACITY] += frames;
}

// Old files keep a material inside the node that uses it: the mesh form.
void inline_mesh_material(writer &w, const yfx_material &m, int frames) {
    byte_builder &o = w.o;
    w.h[YFX_H_MATERIALS]++;
    o.i32(m.type);
    if (m.type == 2) {
        colour(o, m);
    } else {
        if (w.at(0x30003)) o.u8(m.additive);
        o.str(m.texture);
        // From 0x30012 each texture is followed by its own start frame, speed and play mode. Older
        // versions store one start frame and play mode after the last texture name, and no speed.
        if (w.at(0x30012)) play(o, m);
        if (m.type == 1) {
            o.str(m.second);
            if (w.at(0x30012)) play(o, m);
        }
        if (!w.at(0x30012)) {
            o.i32(m.start_frame);
            o.i32(m.play_mode);
        }
        if (w.at(0x30007)) no_lighting(o);
        // The mix follows the lighting fields in the mesh form; the emitter form has no lighting
        // fields and puts it straight after the second texture.
        if (m.type == 1) {
            mix_per_frame(w, m, frames);
        }
    }
    inline_tail(w, m, frames);
}

void inline_emitter_material(writer &w, const yfx_material &m, int flags, int frames) {
    byte_builder &o = w.o;
    w.h[YFX_H_MATERIALS]++;
    // A streak emitter stores just a colour, without even a type, so m.type has no effect here. A
    // reader must already know the emitter's flags to choose this form.
    if (flags & STREAKS) {
        colour(o, m);
    } else {
        o.i32(m.type);
        if (w.at(0x30003)) o.u8(m.additive);
        o.str(m.texture);
        if (w.at(0x30012)) o.f32(m.speed);
        if (m.type == 1) {
            o.str(m.second);
            if (w.at(0x30012)) o.f32(m.speed);
            mix_per_frame(w, m, frames);
        }
    }
    inline_tail(w, m, frames);
}

// The inline form for the MMOD chunk. No node frames size its mix, so the mix length is written up
// front from the list itself, as 0 unless the material has two textures. The opacity total is left
// alone.
void inline_default_material(writer &w, const yfx_material &m) {
    byte_builder &o = w.o;
    w.h[YFX_H_MATERIALS]++;
    const int mix = m.type == 1 ? (int)m.mix.size() : 0;
    if (w.at(0x30009)) o.i32(m.track_rate);
    o.i32(mix);
    o.i32(m.type);
    if (w.at(0x30012)) o.u8(m.additive);
    o.str(m.texture);
    if (w.at(0x30012)) play(o, m);
    if (m.type == 1) {
        o.str(m.second);
        if (w.at(0x30012)) {
            play(o, m);
            for (float x : m.mix)
                o.f32(x);
        } else {
            o.i32(m.start_frame);
            o.i32(m.play_mode);
        }
        w.h[YFX_H_MIX] += mix;
    }
    if (w.at(0x30007)) no_lighting(o);
    if (w.at(0x30012)) o.f32(m.glow.empty() ? 0.0f : m.glow[0]);
    w.h[YFX_H_GLOW] += 1;
    // Before 0x30012 the mix values close the record, after the lighting fields; from 0x30012 they
    // follow the second texture's play values.
    if (!w.at(0x30012) && m.type == 1)
        for (float x : m.mix)
            o.f32(x);
}

void matl(writer &w, const yfx_material &m) {
    byte_builder &o = w.o;
    w.h[YFX_H_MATERIALS]++;
    o.i32(m.type);
    if (w.at(0x40003)) o.i32(m.track_rate);
    // An unknown type ends the record after the type and, from 0x40003, the track rate. It has
    // already been counted as a material, but adds nothing to the mix, glow or opacity totals.
    if (m.type < 0 || m.type > 2) return;
    if (m.type == 2) {
        if (w.at(0x40006)) o.u8(m.additive);
        colour(o, m);
    } else {
        o.u8(m.additive);
        o.str(m.texture);
        play(o, m);
        if (m.type == 1) {
            o.str(m.second);
            play(o, m);
            o.i32((int)m.mix.size());
            // Before 0x40003 the track rate sits between the mix count and the mix values, so only
            // two-texture materials carry it. Later versions store it after the type for every
            // material.
            if (!w.at(0x40003)) o.i32(m.track_rate);
            for (float x : m.mix)
                o.f32(x);
            w.h[YFX_H_MIX] += (int)m.mix.size();
        }
        no_lighting(o);
    }
    if (w.at(0x40003)) o.i32((int)m.glow.size());
    // Before 0x40003 there is exactly one glow value and no count in front of it, so an empty list
    // is written as 0 and a longer one is cut to its first value.
    const int glow = w.at(0x40003) ? (int)m.glow.size() : 1;
    for (int i = 0; i < glow; i++)
        o.f32(i < (int)m.glow.size() ? m.glow[(size_t)i] : 0.0f);
    w.h[YFX_H_GLOW] += glow;
    if (w.at(0x40005)) {
        o.i32((int)m.opacity.size());
        for (float x : m.opacity)
            o.f32(x);
        w.h[YFX_H_OPACITY] += (int)m.opacity.size();
    }
}

// Writes the node's time span. From 0x40004 it is in seconds plus a frame count: start frame 30,
// 15 frames at rate 15 gives 2.0, 44/15 (about 2.93) and 15. The rate is a divisor there and must
// not be 0.
void times(writer &w, const yfx_mesh &n) {
    const int fc = (int)n.frames.size();
    if (w.at(0x40004)) {
        w.o.f32((float)n.start_frame / (float)n.rate);
        w.o.f32((float)(n.start_frame + fc - 1) / (float)n.rate);
        w.o.i32(fc);
    } else {
        w.o.i32(n.start_frame);
        // The end frame is inclusive from 0x3000c and one past the last before that: start 10 with
        // 5 frames gives 14, or 15 in older files.
        w.o.i32(n.start_frame + fc - (w.at(0x3000c) ? 1 : 0));
    }
}

// Key tracks exist from 0x30009. In older versions a keyframed node is written like any other,
// with a transform in its frames, and its key lists are left out.
bool keyframed(const writer &w, const yfx_mesh &n) {
    return n.keyframed && w.at(0x30009);
}

// The transform frames a node takes, and whether frame i stores one.
int transforms_taken(const writer &w, const yfx_mesh &n) {
    const int fc = (int)n.frames.size();
    // Below 0x30009 a vertex-animated node is counted with one transform per frame although
    // stores_transform writes none for it, so the two functions differ here on purpose of the
    // count alone.
    if (n.flags & VA) return w.at(0x30009) ? 0 : fc;
    if (!keyframed(w, n)) return fc;
    return w.at(0x3000e) ? 0 : 1;
}

bool stores_transform(const writer &w, const yfx_mesh &n, int i) {
    if (n.flags & VA) return false;
    // A keyframed node before 0x3000e still stores the transform of frame 0 ahead of its tracks,
    // matching the 1 returned by transforms_taken; from 0x3000e it stores none.
    return !keyframed(w, n) || (!w.at(0x3000e) && i == 0);
}

void positions(writer &w, const yfx_mesh &n, const yfx_frame &fr) {
    w.o.vec(fr.offset);
    w.o.vec(fr.scale);
    // vertex_count fixes the size of the block: a short positions list is filled up with zeros and
    // a long one is cut, so the following fields stay where a reader expects them.
    for (int k = 0; k < n.vertex_count * 3; k++)
        w.o.u16((uint16_t)(k < (int)fr.positions.size() ? fr.positions[(size_t)k] : 0));
}

void transform(writer &w, const yfx_frame &fr) {
    w.o.vec(fr.pos);
    w.o.q(fr.rot);
    w.o.vec(fr.tscale);
}

void vec_keys(writer &w, const std::vector<yfx_vec_key> &keys) {
    w.o.i32((int)keys.size());
    for (const yfx_vec_key &k : keys) {
        w.o.i32(k.time);
        w.o.vec(k.value);
        w.o.vec(k.in);
        w.o.vec(k.out);
    }
}

void key_tracks(writer &w, const yfx_mesh &n) {
    if (w.at(0x3000a)) {
        w.o.vec(n.pivot);
        w.o.q(n.base_rot);
        w.o.vec(n.base_scale);
    }
    w.h[YFX_H_TRACKS]++;
    vec_keys(w, n.pos_keys);
    w.h[YFX_H_POS_KEYS] += (int)n.pos_keys.size();
    w.o.i32((int)n.rot_keys.size());
    for (const yfx_rot_key &k : n.rot_keys) {
        w.o.i32(k.time);
        // Components are scaled by 16383 and cut towards zero, so 0.5 becomes 8191 and -1 becomes
        // -16383. With the time, three zero bytes and two ease bytes, a rotation key takes 17
        // bytes.
        for (float c : {k.rot.x, k.rot.y, k.rot.z, k.rot.w})
            w.o.u16((uint16_t)(int16_t)(c * 16383.0f));
        for (int s = 0; s < 3; s++)
            w.o.u8(0);
        w.o.u8((uint8_t)k.ease_in);
        w.o.u8((uint8_t)k.ease_out);
    }
    w.h[YFX_H_ROT_KEYS] += (int)n.rot_keys.size();
    vec_keys(w, n.scale_keys);
    w.h[YFX_H_SCALE_KEYS] += (int)n.scale_keys.size();
}

void vertex_count(writer &w, const yfx_mesh &n) {
    w.o.i32(n.vertex_count);
    // Versions before 0x3000a have 12 more bytes per vertex after the count, written as zeros: 36
    // bytes for 3 vertices.
    if (!w.at(0x3000a))
        for (int i = 0; i < n.vertex_count * 12; i++)
            w.o.u8(0);
}

void sfxo(writer &w, const yfx_mesh &n) {
    byte_builder &o = w.o;
    const int fc = (int)n.frames.size();
    const int nf = (int)n.faces.size();
    head(w, n.name, n.parent, n.node_flag, true);
    vertex_count(w, n);
    o.i32(nf);
    w.h[YFX_H_FACES] += nf;
    // Before 0x3000d the texture coordinates lie in the faces and make one slot per mesh. Later
    // they move to the frames, and the slots are counted further down, just before the frame loop.
    if (!w.at(0x3000d)) w.h[YFX_H_UV_SLOTS]++;
    for (const yfx_face &f : n.faces) {
        for (int c : f.vertex)
            o.i32(c);
        if (!w.at(0x3000d))
            for (const auto &uv : f.uv) {
                o.f32(uv[0]);
                o.f32(uv[1]);
            }
        for (const auto &c : f.colour)
            for (float ch : c)
                o.f32(ch);
        o.vec(f.normal);
        o.vec({0, 0, 0});
        o.f32(0);
        // Old files number material slots from 1, so slot 0 is written as 1 and -1 (none) as 0.
        // From 0x40000 the value is stored unchanged.
        o.i32(w.at(0x40000) ? f.material : f.material + 1);
        o.i32(0);
        for (int g : f.group)
            o.i32(g);
    }
    if (w.at(0x30009)) o.i32(n.rate);
    times(w, n);
    o.i32((int)n.materials.size());
    w.h[YFX_H_ENTRIES] += (int)n.materials.size();
    for (int m : n.materials) {
        // From 0x40000 the entry is an index into the material table. Earlier the whole material
        // is copied in, so a material used by two meshes is written and counted twice. The checked
        // lookup throws std::out_of_range on a bad index.
        if (w.at(0x40000))
            o.i32(m);
        else
            inline_mesh_material(w, w.f.materials.at((size_t)m), fc);
    }
    o.vec(n.centre);
    o.f32(n.radius);
    if (!w.at(0x30002)) o.i32(0);
    o.i32(n.flags);
    // The equality is intended to match one version: 0x3000a stores a single size per sprite node,
    // taken from frame 0 or -1 without frames. From 0x3000b the size moves into the frames that
    // store positions.
    if (w.v == 0x3000a && (n.flags & SPRITE)) {
        o.f32(fc ? n.frames[0].width : -1.0f);
        o.f32(fc ? n.frames[0].height : -1.0f);
    }
    o.i32((int)n.groups.size());
    w.h[YFX_H_GROUPS] += (int)n.groups.size();
    for (const yfx_group &g : n.groups) {
        o.i32(0);
        o.i32(g.vertex);
        o.f32(0);
        o.f32(0);
        o.i32((int)g.faces.size());
        for (int x : g.faces)
            o.i32(x);
        w.h[YFX_H_GROUP_FACES] += (int)g.faces.size();
    }
    if (w.at(0x30009)) o.u8(keyframed(w, n));
    w.h[YFX_H_MESH_FRAMES] += fc;
    w.h[YFX_H_TRANSFORMS] += transforms_taken(w, n);
    // One slot per frame with animated coordinates, otherwise one for the mesh; this follows the
    // condition that writes them in the loop below.
    if (w.at(0x3000d)) w.h[YFX_H_UV_SLOTS] += (n.flags & UV_ANIM) ? fc : 1;
    for (int i = 0; i < fc; i++) {
        const yfx_frame &fr = n.frames[(size_t)i];
        // A mesh without vertex animation stores positions, and any sprite size, in frame 0 alone.
        // The order of the blocks inside a frame is part of the format.
        if ((n.flags & VA) || i == 0) {
            positions(w, n, fr);
            if (n.flags & (SPRITE | AXIS_SPRITE)) {
                if (w.at(0x3000b)) {
                    o.f32(fr.width);
                    o.f32(fr.height);
                }
            }
            if ((n.flags & AXIS_SPRITE) && i == 0 && w.at(0x40001)) o.vec(n.axis);
        }
        // Six floats per face, two for each corner, padded with 0 when the list is short: 2 faces
        // take 12 floats.
        if (w.at(0x3000d) && ((n.flags & UV_ANIM) || i == 0))
            for (int k = 0; k < nf * 6; k++)
                o.f32(k < (int)fr.uv.size() ? fr.uv[(size_t)k] : 0.0f);
        if (stores_transform(w, n, i)) transform(w, fr);
        if (!w.at(0x30009)) o.u8(0);
        // From 0x40005 opacity is a list in the MATL chunk, so the frames stop carrying it.
        if (!w.at(0x40005)) o.f32(fr.opacity);
    }
    if (keyframed(w, n)) key_tracks(w, n);
}

// A sprite set shares the count, time, transform and key code with sfxo but has no faces, groups
// or material list. It holds one texture name and one sprite size for the node, and each frame
// ends with a visibility byte.
void chne(writer &w, const yfx_mesh &n) {
    byte_builder &o = w.o;
    const int fc = (int)n.frames.size();
    head(w, n.name, n.parent, n.node_flag, true);
    vertex_count(w, n);
    o.f32(n.sprite_size);
    o.str(n.texture);
    o.i32(n.flags);
    if (w.at(0x30009)) o.i32(n.rate);
    times(w, n);
    if (w.at(0x30009)) o.u8(keyframed(w, n));
    w.h[YFX_H_MESH_FRAMES] += fc;
    w.h[YFX_H_TRANSFORMS] += transforms_taken(w, n);
    for (int i = 0; i < fc; i++) {
        const yfx_frame &fr = n.frames[(size_t)i];
        if ((n.flags & VA) || i == 0) positions(w, n, fr);
        if (stores_transform(w, n, i)) transform(w, fr);
        o.u8(fr.visible);
    }
    if (keyframed(w, n)) key_tracks(w, n);
}

// Writes the light's base values, then its counted keys. Intensity and the on switch come from the
// keys; the base record has no field for either and gets fixed zeros around its colour.
void algt(writer &w, const yfx_light &l) {
    byte_builder &o = w.o;
    head(w, l.name, l.parent, false, true);
    o.vec(l.pos);
    o.f32(l.range);
    o.f32(0);
    o.f32(l.r);
    o.f32(l.g);
    o.f32(l.b);
    o.u8(0);
    o.i32((int)l.keys.size());
    w.h[YFX_H_LIGHT_KEYS] += (int)l.keys.size();
    for (const yfx_light_key &k : l.keys) {
        o.vec(k.pos);
        o.f32(k.range);
        o.f32(k.intensity);
        o.f32(k.r);
        o.f32(k.g);
        o.f32(k.b);
        o.u8(k.on);
    }
}

void pos_rot_keys(writer &w, const std::vector<yfx_pos_rot> &keys) {
    for (const yfx_pos_rot &k : keys) {
        w.o.vec(k.pos);
        w.o.q(k.rot);
    }
}

void dmmy(writer &w, const yfx_dummy &d) {
    head(w, d.name, d.parent, false, true);
    w.o.vec(d.pos);
    w.o.q(d.rot);
    w.o.i32((int)d.keys.size());
    w.h[YFX_H_DUMMY_KEYS] += (int)d.keys.size();
    pos_rot_keys(w, d.keys);
}

void cmra(writer &w, const yfx_camera &c) {
    head(w, c.name, c.parent, false, false);
    const int n = (int)c.keys.size();
    w.o.i32(c.first_frame);
    // No key count is written, so it has to follow from the two frame numbers. The last is
    // inclusive from 0x3000e: 15 keys from frame 0 give 0 and 14, in older files 0 and 15.
    w.o.i32(c.first_frame + n - (w.at(0x3000e) ? 1 : 0));
    w.h[YFX_H_CAMERA_KEYS] += n;
    pos_rot_keys(w, c.keys);
}

void warp(writer &w, const yfx_warp &x) {
    byte_builder &o = w.o;
    head(w, x.name, x.parent, false, false);
    o.i32(x.type);
    o.i32((int)x.keys.size());
    w.h[YFX_H_WARP_KEYS] += (int)x.keys.size();
    for (const yfx_warp_key &k : x.keys) {
        o.vec(k.pos);
        o.q(k.rot);
        for (float p : {k.strength, k.decay, k.turbulence, k.frequency, k.scale})
            o.f32(p);
    }
}

void part(writer &w, const yfx_emitter &e) {
    byte_builder &o = w.o;
    const int fc = (int)e.frames.size();
    head(w, e.name, e.parent, false, true);
    // The flags come early from 0x30010 and after the shape in older versions; exactly one of the
    // two writes runs.
    if (w.at(0x30010)) o.i32(e.flags);
    o.i32((int)e.warps.size());
    for (const std::string &name : e.warps)
        o.str(name);
    o.i32(e.start_frame);
    o.i32(fc);
    w.h[YFX_H_EMITTER_FRAMES] += fc;
    if (w.at(0x40000))
        o.i32(e.material);
    else
        inline_emitter_material(w, w.f.materials.at((size_t)e.material), e.flags, fc);
    o.i32(e.capacity);
    o.i32(e.emission_start);
    o.i32(e.life);
    o.f32(e.life_variation);
    o.i32(e.shape);
    if (!w.at(0x30010)) o.i32(e.flags);
    if (w.at(0x30005)) {
        o.f32(e.grow_in);
        o.f32(e.shrink_out);
    } else {
        // Old files keep whole percentages.
        o.i32((int)(e.grow_in * 100.0f));
        o.i32((int)(e.shrink_out * 100.0f));
    }
    if (w.at(0x30006)) {
        o.f32(e.fade_in);
        o.f32(e.fade_out);
    }
    // This field is present just for streak emitters, so the flags must be written before it, as
    // both layouts do.
    if (e.flags & STREAKS) o.f32(e.streak_length);
    if (!w.at(0x3000d))
        for (int i = 0; i < 56; i++)
            o.u8(0);
    for (const yfx_emitter_frame &f : e.frames) {
        o.vec(f.pos);
        o.q(f.rot);
        for (float x : {f.width, f.length, f.size, f.speed, f.speed_var, f.birth_rate})
            o.f32(x);
        if (!w.at(0x40005)) o.f32(f.opacity);
    }
}

void sels(writer &w, const yfx_selset &s) {
    w.o.str(s.name);
    w.o.i32((int)s.members.size());
    w.h[YFX_H_MEMBERS] += (int)s.members.size();
    for (const auto &[kind, name] : s.members) {
        w.o.i32(kind);
        w.o.str(name);
    }
}

// Writes a four-byte tag, a size and the body. The size is known only once body has run, so a zero
// is written first and patched afterwards. It excludes the tag and the size field itself; a
// size_field of 0 or more replaces it.
void chunk(writer &w, const char *tag, int size_field, auto &&body) {
    w.o.bytes(tag, 4);
    // An index is kept rather than a pointer because the buffer may move as the body grows.
    const size_t at = w.o.b.size();
    w.o.i32(0);
    const size_t start = w.o.b.size();
    body();
    const int size = size_field >= 0 ? size_field : (int)(w.o.b.size() - start);
    // The low byte goes first: a body of 300 bytes (0x12C) is patched in as 2C 01 00 00.
    for (int i = 0; i < 4; i++)
        w.o.b[at + (size_t)i] = (uint8_t)((uint32_t)size >> (8 * i));
}

std::vector<std::pair<yfx_chunk_kind, int>> chunk_order(const yfx_file &f) {
    // A custom order is used as it stands, so it may repeat or leave out entries. Its indices must
    // be in range for their arrays, since run looks most of them up unchecked.
    if (!f.order.empty()) return f.order;
    std::vector<std::pair<yfx_chunk_kind, int>> order;
    auto add = [&](yfx_chunk_kind k, size_t n) {
        for (size_t i = 0; i < n; i++)
            order.emplace_back(k, (int)i);
    };
    // Old files keep materials inline, not in chunks of their own.
    if (f.version >= 0x40000) add(YFX_MATERIAL, f.materials.size());
    add(YFX_WARP, f.warps.size());
    add(YFX_MESH, f.meshes.size());
    add(YFX_LIGHT, f.lights.size());
    add(YFX_DUMMY, f.dummies.size());
    add(YFX_EMITTER, f.emitters.size());
    add(YFX_CAMERA, f.cameras.size());
    add(YFX_SELSET, f.selsets.size());
    // The default material gets one chunk when its index is 0 or more, and none at -1.
    if (f.default_material >= 0) add(YFX_DEFAULT, 1);
    add(YFX_RAW, f.raw.size());
    return order;
}

writer run(const yfx_file &f) {
    writer w{f, f.version, {}, {}};
    for (const auto &[kind, i] : chunk_order(f)) {
        const size_t k = (size_t)i;
        switch (kind) {
        case YFX_MESH:
            if (f.meshes[k].sprite_set)
                chunk(w, "CHNE", -1, [&] { chne(w, f.meshes[k]); });
            else
                chunk(w, "SFXO", -1, [&] { sfxo(w, f.meshes[k]); });
            break;
        case YFX_LIGHT:
            chunk(w, "ALGT", -1, [&] { algt(w, f.lights[k]); });
            break;
        case YFX_DUMMY:
            chunk(w, "DMMY", -1, [&] { dmmy(w, f.dummies[k]); });
            break;
        case YFX_EMITTER:
            chunk(w, "PART", -1, [&] { part(w, f.emitters[k]); });
            break;
        case YFX_WARP:
            chunk(w, "WARP", -1, [&] { warp(w, f.warps[k]); });
            break;
        case YFX_CAMERA:
            chunk(w, "CMRA", -1, [&] { cmra(w, f.cameras[k]); });
            break;
        case YFX_SELSET:
            chunk(w, "SELS", -1, [&] { sels(w, f.selsets[k]); });
            break;
        case YFX_MATERIAL:
            chunk(w, "MATL", -1, [&] { matl(w, f.materials[k]); });
            break;
        case YFX_DEFAULT:
            chunk(w, "MMOD", -1, [&] {
                // Current files name the default material by index; old ones have no table to
                // point into and carry a copy.
                if (w.at(0x40000))
                    w.o.i32(f.default_material);
                else
                    inline_default_material(w, f.materials.at((size_t)f.default_material));
            });
            break;
        case YFX_RAW: {
            const yfx_raw_chunk &c = f.raw[k];
            // The added spaces give chunk four bytes to read for a short tag: "AB" is written as
            // "AB" and two spaces, and a longer tag is cut to four characters.
            chunk(w, (c.tag + "    ").c_str(), c.size,
                  [&] { w.o.bytes(c.body.data(), c.body.size()); });
            break;
        }
        }
    }
    // Node counts come from the arrays, so a node left out of a custom order is still counted.
    // Pool totals such as faces and keys were added by the chunks actually written.
    w.h[YFX_H_RESERVED] = f.reserved;
    w.h[YFX_H_FRAMES] = f.frame_count;
    w.h[YFX_H_MESHES] = (int)f.meshes.size();
    w.h[YFX_H_LIGHTS] = (int)f.lights.size();
    w.h[YFX_H_DUMMIES] = (int)f.dummies.size();
    w.h[YFX_H_EMITTERS] = (int)f.emitters.size();
    w.h[YFX_H_WARPS] = (int)f.warps.size();
    w.h[YFX_H_CAMERAS] = (int)f.cameras.size();
    w.h[YFX_H_SELSETS] = (int)f.selsets.size();
    // Material chunks left out of a custom order still size the table.
    if (f.version >= 0x40000)
        w.h[YFX_H_MATERIALS] = std::max(w.h[YFX_H_MATERIALS], (int)f.materials.size());
    return w;
}

} // namespace

// Runs the whole write and keeps just the counts, so they cannot drift from what the chunk
// functions do. Returning h here requires YFX_H_COUNT to be 30.
std::array<int, 30> yfx_counts(const yfx_file &f) {
    return run(f).h;
}

std::vector<uint8_t> yfx_build(const yfx_file &f) {
    writer w = run(f);
    // Overrides must be applied before the header loop reads h. If a position is listed twice the
    // last entry wins, and positions must lie below YFX_H_COUNT.
    for (const auto &[i, n] : f.header_overrides)
        w.h[(size_t)i] = n;
    byte_builder head;
    head.bytes("YSFX", 4);
    head.i32(f.version);
    for (int i = 0; i < YFX_H_COUNT; i++) {
        // Before YFX_FACES_PADDED_BEFORE a zero word precedes the face count. Counts newer than
        // the file's version are skipped, so the header's length depends on the version.
        if (i == YFX_H_FACES && f.version < YFX_FACES_PADDED_BEFORE) head.i32(0);
        if (f.version >= YFX_HEADER_GATES[i].from) head.i32(w.h[(size_t)i]);
    }
    head.bytes(w.o.b.data(), w.o.b.size());
    return head.b;
}

// Builds the file in memory before touching the path; the result and the error text come from
// file_write.
bool yfx_write(const std::string &path, const yfx_file &f, std::string *error) {
    const std::vector<uint8_t> bytes = yfx_build(f);
    return file_write(path, bytes.data(), bytes.size(), error);
}
