/*
 * Turns a level description held in memory into the bytes of a level file for a chosen format
 * version. One function per record type appends the fields in file order, asking since() which of
 * them that version has; the body functions put a count before the records and return a chunk's
 * contents. zql_build then joins header, chunks and info block, and zql_write saves the result.
 * Fields carry no labels in the file, so the order of the calls and their version tests are the
 * format itself: moving one shifts everything after it.
 */
#include "tools/level_writer.h"

#include <cstring>

#include <unordered_map>

#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "tools/file_writer.h"
#include "tools/net_packets.h"
#include "ysdk/strings/str_util.h"

namespace {

// Appends to a buffer it only refers to, so the buffer must outlive it. Several functions also
// insert into that same buffer directly between calls, which works because nothing is held back
// here.
struct out {
    zql_bytes &b;
    int version;

    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { put_u16le(b, v); }
    void u32(uint32_t v) { put_u32le(b, v); }
    void i32(int32_t v) { put_u32le(b, (uint32_t)v); }
    void f32(float v) {
        // Copying the bits gives the float's stored pattern, which then goes through the same byte
        // ordering as an integer.
        uint32_t u;
        std::memcpy(&u, &v, 4);
        put_u32le(b, u);
    }
    void vec(const vector &v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // The file object's matrix order: forward, right, up.
    void mat(const matrix &m) {
        vec(m.fvec);
        vec(m.rvec);
        vec(m.uvec);
    }
    void str(const std::string &s) {
        // The length takes 16 bits and no NUL follows the text, so a string may hold at most 65535
        // bytes for its count to match.
        u16((uint16_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
    }
    void color(const uint8_t c[4]) { b.insert(b.end(), c, c + 4); }
    // The bound is inclusive: since(67) holds for 67 itself, so !since(67) means 66 and older. A
    // field that existed for a while is tested with a pair, such as since(103) && !since(124) for
    // 103 to 123.
    bool since(int v) const { return version >= v; }
};

// The liquid and ambient blocks at the end are optional, and the liquid and own_ambient bytes
// written earlier announce them.
void write_room(out &o, const zql_room &r) {
    if (o.since(86)) o.i32(r.id);
    o.vec(r.min);
    o.vec(r.max);
    if (o.since(75)) o.u8(r.sky);
    if (o.since(101)) o.u8(r.option_a);
    if (o.since(104)) {
        o.u8(r.option_b);
        o.u8(r.option_c);
    }
    if (o.since(83)) o.u8(r.liquid);
    if (o.since(120)) o.u8(r.own_ambient);
    if (o.since(113)) o.u8(r.detail);
    if (o.since(117)) o.u8(r.sorted);
    if (o.since(122)) o.f32(r.life);
    if (o.since(180)) o.str(r.text);
    // Both tests matter: before 83 the liquid byte is not written, so nothing in the record could
    // announce this block.
    if (r.liquid && o.since(83)) {
        o.f32(r.liquid_depth);
        o.color(r.liquid_color);
        o.str(r.liquid_texture);
        o.f32(r.liquid_visibility);
        if (o.since(89)) o.i32(r.liquid_type);
        if (o.since(109)) o.i32(r.liquid_alpha);
        if (o.since(116)) {
            o.u8(r.liquid_option);
            o.i32(r.tiling_u);
            o.i32(r.tiling_v);
            o.f32(r.liquid_angle);
            o.i32(r.proctex_kind);
        }
        if (o.since(129)) {
            o.f32(r.scroll_u);
            o.f32(r.scroll_v);
        }
    }
    if (r.own_ambient && o.since(120)) o.color(r.ambient);
}

void write_face(out &o, const zql_face &f) {
    if (o.since(167)) {
        o.vec(f.normal);
        o.f32(f.dist);
    }
    o.i32(f.texture);
    o.i32(f.lightmap);
    if (o.since(49)) o.i32(f.group);
    // Two words fixed at -1, present from version 66.
    if (o.since(66)) {
        o.i32(-1);
        o.i32(-1);
    }
    if (o.since(63)) o.i32(f.portal);
    // From 77 the whole flag word is stored; 75 and 76 keep just its lowest bit, in one byte;
    // older versions store no flags.
    if (o.since(77))
        o.u32(f.flags);
    else if (o.since(75))
        o.u8(f.flags & 1);
    if (o.since(79)) o.i32(f.smooth);
    o.i32(f.room);
    o.i32((int32_t)f.corners.size());
    for (const zql_corner &c : f.corners) {
        o.i32(c.vertex);
        o.f32(c.u);
        o.f32(c.v);
        // The lowest 16 bits of lightmap, read as signed, decide whether corners carry lightmap
        // coordinates. So -1 and 0x0000FFFF both leave them out, while 0x00010000 gives 0 and
        // writes them. A corner takes 20 bytes with them and 12 without.
        if ((int16_t)f.lightmap >= 0) {
            o.f32(c.lu);
            o.f32(c.lv);
        }
    }
}

void write_surface(out &o, const zql_surface &s) {
    o.i32(s.page);
    o.u8(s.x);
    o.u8(s.y);
    o.u8(s.width);
    o.u8(s.height);
    // Before 115 the record has twelve zero floats here, 48 bytes.
    if (!o.since(115))
        for (int i = 0; i < 12; i++)
            o.f32(0);
    o.f32(s.density_u);
    o.f32(s.density_v);
    o.vec(s.min);
    o.vec(s.max);
    if (o.since(110)) {
        o.vec(s.normal);
        o.f32(s.dist);
        o.i32(s.smooth);
    }
    if (o.since(123)) o.i32(s.unlit);
    // This repeats the test made above because the unlit field, which starts at 123, sits between
    // the two halves of the version 110 data.
    if (o.since(110)) {
        o.i32(s.dropped_axis);
        o.i32(s.u_axis);
        o.i32(s.v_axis);
        o.f32(s.u_offset);
        o.f32(s.v_offset);
        o.f32(s.u_scale);
        o.f32(s.v_scale);
    }
    // Versions 110 to 114 have a zero word in the place where 115 and later store the room.
    if (o.since(110) && !o.since(115)) o.i32(0);
    if (o.since(115)) o.i32(s.room);
}

// Three layouts share this function: before 67 a short one that returns early, 67 to 97 with
// separate fields, and from 98 with most switches packed into one word.
void write_light(out &o, const zql_light &l) {
    o.i32(l.uid);
    if (!o.since(67)) {
        o.str("");
        o.vec(l.pos);
        o.str(l.script);
        o.str("");
        o.u8(0);
        // The oldest layout stores the state as text: 1 becomes "Off" and any other value "On".
        // Kind, orientation and timings have no place in it.
        o.str(l.state == 1 ? "Off" : "On");
        o.str("");
        o.color(l.color);
        o.f32(l.on_intensity);
        o.f32(l.radius);
        o.f32(0);
        o.u8(l.squared);
        if (o.since(51)) o.u8(l.dynamic);
        return;
    }
    o.str("light");
    o.vec(l.pos);
    o.mat(l.orient);
    o.str(l.script);
    o.u8(1);
    if (o.since(98)) {
        // Bits 0 to 3 are dynamic, fade, squared and on, bits 4 to 7 the kind, bits 8 to 11 the
        // state and bit 13 cosine. A dynamic light that is on, with kind 2 and state 1, gives 1 +
        // 8 + 0x20 + 0x100 = 0x129. Kind and state are cut to 0 to 15 so that they can't spill
        // into neighbouring bits.
        uint32_t flags = (l.dynamic ? 1u : 0u) | (l.fade ? 2u : 0u) | (l.squared ? 4u : 0u) |
                         (l.on ? 8u : 0u) | ((uint32_t)l.kind & 15) << 4 |
                         ((uint32_t)l.state & 15) << 8 | (l.cosine ? 0x2000u : 0u);
        o.u32(flags);
        o.color(l.color);
    } else {
        // Without the packed word, kind and state take a full word each here, while color, squared
        // and dynamic come at the record's end.
        o.i32(l.kind);
        o.i32(l.state);
    }
    o.f32(l.radius);
    // radius2 ends with version 119 and spot_value begins with 120, but they are not in the same
    // place: one comes before inner, the other after margin.
    if (!o.since(120)) o.f32(l.radius2);
    o.f32(l.inner);
    o.f32(l.margin);
    if (o.since(120)) o.f32(l.spot_value);
    if (o.since(121)) o.i32(l.option);
    if (o.since(74)) o.f32(l.tube_length);
    if (o.since(98)) {
        o.f32(l.on_intensity);
        o.f32(l.on_time);
        o.f32(l.on_spread);
        o.f32(l.off_intensity);
        o.f32(l.off_time);
        o.f32(l.off_spread);
    } else {
        o.f32(l.on_intensity);
        o.color(l.color);
        o.u8(l.squared);
        o.u8(l.dynamic);
    }
}

// Writes a crater region; the kind decides which shape fields follow the flags.
void write_region(out &o, const zql_crater_region &r) {
    o.i32(0);
    if (!o.since(67)) o.str("crater region");
    // Settled once with the version included, so that the flag bit, the strength and the matrix
    // below agree on whether the region is directed.
    bool directed = r.directed && o.since(163);
    if (o.since(99)) {
        // A texture name can be stored from 99 to 162, and an empty one is left out along with its
        // flag bit.
        bool texture = !o.since(163) && !r.texture.empty();
        // The kind fills bits 0 to 2 and the hardness bits 16 to 23, with the switches between. In
        // version 163, kind 2, directed, with hardness 50 gives 2 + 0x20 + 0x320000 = 0x320022.
        uint32_t flags = ((uint32_t)r.kind & 7) | (texture ? 0x10u : 0u) | (directed ? 0x20u : 0u) |
                         (r.ice && o.since(163) ? 0x40u : 0u) | ((uint32_t)r.hardness & 0xFF) << 16;
        o.u32(flags);
        if (texture) o.str(r.texture);
        if (directed) o.f32(r.strength);
    } else {
        o.u8(0);
        o.str("");
        o.i32(r.kind);
    }
    // Kind 2 stores a centre and radius, with a matrix if directed; kind 4 a centre, matrix and
    // size; kind 3 a centre, size and radius with no matrix. Any other kind writes no shape at
    // all.
    if (r.kind == 2) {
        o.vec(r.centre);
        if (directed) o.mat(r.orient);
        if (!o.since(163)) o.f32(0);
        o.f32(r.radius);
    } else if (r.kind == 4) {
        o.vec(r.centre);
        o.mat(r.orient);
        o.vec(r.size);
        if (!o.since(163)) o.f32(0);
    } else if (r.kind == 3) {
        o.vec(r.centre);
        o.vec(r.size);
        o.f32(r.radius);
    }
    // Before 99 there is no packed word to hold the hardness, so it gets a word of its own after
    // the shape.
    if (!o.since(99)) o.i32(r.hardness);
    // Fixed trailing values: 64 for versions 132 to 162 and the colour for 133 to 162.
    if (!o.since(163)) {
        if (o.since(132)) o.i32(64);
        if (o.since(133)) {
            const uint8_t c[4] = {0, 0, 0, 255};
            o.color(c);
        }
    }
}

bool named(const std::string &type, const char *name) {
    return str_icmp(type.c_str(), name) == 0;
}

void write_event(out &o, const zql_event &e) {
    o.i32(e.uid);
    o.str(e.type);
    o.vec(e.pos);
    o.str(e.script);
    if (!o.since(61)) o.str("");
    o.u8(e.flag);
    if (o.since(53)) o.f32(e.delay);
    o.u8(e.b1);
    if (o.since(100)) o.u8(e.b2);
    o.i32(e.i1);
    if (o.since(58)) o.i32(e.i2);
    o.f32(e.f1);
    o.f32(e.f2);
    o.str(e.s1);
    o.str(e.s2);
    o.i32((int32_t)e.links.size());
    for (int32_t l : e.links)
        o.i32(l);
    // Whether an event has a matrix depends on its type name as well as the version, and nothing
    // else in the record marks it. In version 150 a Teleport gets one and an Alarm does not, since
    // Alarm starts at 152.
    bool turned = named(e.type, "Teleport") || named(e.type, "Teleport_Player") ||
                  named(e.type, "Play_Yclip");
    if ((turned && o.since(145)) || (named(e.type, "Alarm") && o.since(152))) o.mat(e.orient);
    if (o.since(176)) o.color(e.color);
}

void write_trigger(out &o, const zql_trigger &t) {
    o.i32(t.uid);
    o.str(t.script);
    if (!o.since(65)) o.str("trigger");
    o.u8(1);
    o.i32(t.shape);
    // From 134 the time is a float; before that it is a whole number of thousandths. Adding 0.5
    // before the cast rounds to nearest for times of zero and up: 0.0126 gives 12.6 + 0.5 = 13.1,
    // stored as 13.
    if (o.since(134))
        o.f32(t.reset_time);
    else
        o.i32((int32_t)(t.reset_time * 1000.0f + 0.5f));
    o.i32(t.max_activations);
    o.u8(t.use_key);
    if (o.since(103)) o.str(t.key_item);
    o.u8(t.weapon);
    if (o.since(44)) o.u8(t.mode);
    if (o.since(47)) o.u8(t.use_linked);
    if (o.since(59)) o.u8(t.auto_fire);
    if (o.since(162)) o.u8(t.vehicle_rider);
    // Shape 0 stores a position and radius, shape 1 a position, matrix and size. Any other shape
    // stores neither, not even the position.
    if (t.shape == 0) {
        o.vec(t.pos);
        o.f32(t.radius);
    } else if (t.shape == 1) {
        o.vec(t.pos);
        o.mat(t.orient);
        // The size goes out as y, x, z, not in the order of the vector's members.
        o.f32(t.size.y);
        o.f32(t.size.x);
        o.f32(t.size.z);
        if (o.since(109)) o.u8(t.one_way);
    }
    if (o.since(104)) o.i32(t.elevator_room);
    if (o.since(165)) o.i32(t.attachment);
    if (o.since(166)) o.i32(t.required_clutter);
    if (o.since(116)) o.u8(t.disabled);
    if (o.since(119)) o.f32(t.switch_return);
    if (o.since(126)) o.f32(t.inside_time);
    if (o.since(177)) o.i32(t.team);
    o.i32((int32_t)t.links.size());
    for (int32_t l : t.links)
        o.i32(l);
}

void write_emitter(out &o, const zql_emitter &e) {
    o.i32(e.uid);
    o.str("emitter");
    o.vec(e.pos);
    o.mat(e.orient);
    o.str(e.script);
    if (!o.since(67)) o.str("");
    o.u8(1);
    // This word and the two floats after the spawn radius are fixed at zero.
    o.i32(0);
    o.f32(e.spawn_radius);
    o.f32(0);
    o.f32(0);
    o.str(e.bitmap);
    // Value and variance pairs in file order. Acceleration has no variance in the file, so the
    // loop skips the second number at index 2 and nine floats are written; the 0 there just fills
    // the table.
    const float pairs[5][2] = {{e.delay, e.delay_variance},
                               {e.speed, e.speed_variance},
                               {e.acceleration, 0},
                               {e.life, e.life_variance},
                               {e.radius, e.radius_variance}};
    for (int i = 0; i < 5; i++) {
        o.f32(pairs[i][0]);
        if (i != 2) o.f32(pairs[i][1]);
    }
    o.f32(e.growth);
    o.f32(e.gravity_scale);
    o.f32(e.spread_degrees);
    o.color(e.color);
    if (o.since(158)) o.color(e.dest_color);
    o.i32(e.emitter_flags);
    o.i32(e.particle_flags);
    o.u8(e.on);
    if (o.since(119)) {
        o.f32(e.on_time);
        o.f32(e.on_variance);
        o.f32(e.off_time);
        o.f32(e.off_variance);
    }
    if (o.since(136)) o.f32(e.level_value);
}

void write_clutter(out &o, const zql_clutter &c) {
    o.i32(c.uid);
    o.str(c.class_name);
    o.vec(c.pos);
    o.mat(c.orient);
    o.str(c.script);
    if (!o.since(67)) o.str("");
    o.u8(1);
    if (o.since(52)) {
        o.i32((int32_t)c.skins.size());
        for (const auto &[name, value] : c.skins) {
            o.str(name);
            o.i32(value);
        }
    }
    // Present from 103 to 123 only.
    if (o.since(103) && !o.since(124)) o.i32(c.extra);
    if (o.since(118)) o.str(c.skin);
    if (o.since(125)) {
        o.i32((int32_t)c.light_links.size());
        for (int32_t uid : c.light_links)
            o.i32(uid);
    }
}

// Most of this record's growth over the versions is in single fields slipped between older ones,
// so the tests do not run in ascending order of version.
void write_entity(out &o, const zql_entity &e) {
    o.i32(e.uid);
    o.str(e.class_name);
    o.vec(e.pos);
    o.mat(e.orient);
    o.str(e.script);
    o.u8(1);
    o.i32(e.ai_a);
    o.i32(e.team);
    o.i32(e.parent_byte);
    o.str(e.waypoint_group);
    o.str(e.waypoint_mode);
    o.u8(1);
    o.u8(e.lights_on);
    if (o.since(54)) o.u8(e.flag14);
    if (o.since(64)) o.u8(e.players_only);
    if (o.since(70)) o.u8(e.unholster);
    if (o.since(72)) {
        o.u8(e.ignore_noise);
        o.i32(e.ai_b);
        o.i32(e.ai_c);
    }
    if (o.since(76)) o.u8(e.always_sees);
    // A zero word present from 76 to 143.
    if (o.since(76) && !o.since(144)) o.i32(0);
    if (o.since(114)) o.u8(e.flag22);
    if (o.since(116)) o.u8(0);
    if (o.since(102)) o.f32(e.life);
    if (o.since(158)) o.f32(e.armor);
    if (o.since(139)) o.i32(e.fov_degrees);
    o.str(e.primary);
    o.str(e.secondary);
    o.str(e.carried_item);
    o.str(e.list_name);
    if (o.since(80)) {
        o.str(e.corpse_state);
        o.str(e.skin);
    }
    if (o.since(136)) o.str(e.class_text);
    if (o.since(64)) {
        // Both codes are cut to one byte, so they must fit in 0 to 255 to be kept whole.
        o.u8((uint8_t)e.ai_mode_code);
        o.u8((uint8_t)e.attack_code);
    }
    if (o.since(52)) {
        o.i32((int32_t)e.skins.size());
        for (const auto &[name, value] : e.skins) {
            o.str(name);
            o.i32(value);
        }
    }
    if (o.since(98)) o.i32(e.ai_d);
    if (o.since(116)) o.i32(e.ai_e);
    if (o.since(150)) o.i32(e.alarm_event);
    // Fields 40..53: the version each appears from.
    static const int from[14] = {127, 130, 130, 130, 130, 130, 158,
                                 158, 159, 161, 162, 162, 164, 168};
    // The versions in the table never decrease, so what is written is a run from the start of
    // flag_bytes. Version 160 writes entries 0 to 8, because entry 9 needs 161.
    for (int i = 0; i < 14; i++)
        if (o.since(from[i])) o.u8(e.flag_bytes[i]);
    // Versions 131 to 168 have one zero byte here; from 169 the last two flag bytes take its
    // place.
    if (o.since(131) && !o.since(169)) o.u8(0);
    if (o.since(169)) {
        o.u8(e.flag_bytes[14]);
        o.u8(e.flag_bytes[15]);
    }
    if (o.since(148)) {
        o.u8(e.custom_on);
        // The value follows only when custom_on is exactly 1; another nonzero value is stored with
        // nothing after it.
        if (e.custom_on == 1) o.f32(e.custom_value);
    }
    if (o.since(154)) {
        o.str(e.clutter[0]);
        o.str(e.clutter[1]);
    }
    // Versions 157 to 168 still have a string in this place, so a filler text keeps the record's
    // layout.
    if (o.since(157) && !o.since(169)) o.str("no longer used");
}

void write_push_region(out &o, const zql_region &r) {
    o.i32(r.uid);
    o.str("region");
    o.vec(r.pos);
    o.mat(r.orient);
    o.str("");
    o.u8(1);
    o.i32(r.shape);
    // Shape 1 has a radius only from 103, so an older file stores that shape with no dimensions.
    // Shapes 2 and 3 store a size in every version.
    if (r.shape == 1 && o.since(103)) o.f32(r.radius);
    if (r.shape == 2 || r.shape == 3) o.vec(r.size);
    o.f32(r.strength);
    o.u32(r.flags);
}

void write_climb_region(out &o, const zql_climb_region &r) {
    o.i32(0);
    o.str("climb");
    o.vec(r.pos);
    o.mat(r.orient);
    o.str("");
    if (!o.since(67)) o.str("");
    o.u8(1);
    if (o.since(96)) o.i32(r.kind);
    o.vec(r.extent);
}

void write_marker(out &o, const zql_marker &m) {
    o.i32(m.uid);
    o.str("marker");
    o.vec(m.pos);
    o.mat(m.orient);
    o.str(m.name);
    o.u8(1);
}

// Unlike markers and cameras, a sound has neither a class name nor a matrix: its position comes
// straight after the uid.
void write_sound(out &o, const zql_sound &s) {
    o.i32(s.uid);
    o.vec(s.pos);
    if (!o.since(67)) o.str("");
    o.u8(1);
    o.str(s.file);
    o.f32(s.min_distance);
    o.f32(s.volume);
    if (o.since(103)) {
        o.f32(s.rolloff);
        o.i32(s.start_delay);
    }
}

// Path nodes are written through this function too, so a change to the layout alters both chunks.
void write_camera(out &o, const zql_camera &c) {
    o.i32(c.uid);
    o.str("camera");
    o.vec(c.pos);
    o.mat(c.orient);
    o.str("");
    o.u8(1);
}

void write_cutscene(out &o, const zql_cutscene &c) {
    o.i32(c.uid);
    if (o.since(143)) o.u8(c.hide_player);
    if (o.since(146)) o.f32(c.fov);
    o.i32((int32_t)c.shots.size());
    // Shots refer to their camera and other objects by uid, with nothing here checking that those
    // exist.
    for (const zql_shot &s : c.shots) {
        o.i32(s.camera_uid);
        o.f32(s.start_delay);
        o.f32(s.travel_time);
        o.f32(s.end_hold);
        o.i32(s.look_at_uid);
        o.i32(s.fire_uid);
        o.str(s.path);
    }
}

void write_path(out &o, const zql_path &p) {
    o.str(p.name);
    o.i32((int32_t)p.node_uids.size());
    for (int32_t uid : p.node_uids)
        o.i32(uid);
}

void write_respawn_point(out &o, const zql_respawn_point &p) {
    o.i32(0);
    o.vec(p.pos);
    o.mat(p.orient);
    o.str(p.name);
    if (!o.since(67)) o.str("");
    o.u8(1);
    o.i32(p.team);
    if (o.since(172))
        for (uint8_t f : p.flags)
            o.u8(f);
}

void write_decal(out &o, const zql_decal &d) {
    o.i32(0);
    o.str("decal");
    o.vec(d.pos);
    o.mat(d.orient);
    o.str("");
    o.u8(1);
    o.f32(d.width);
    o.f32(d.height);
    o.f32(d.depth);
    o.str(d.texture);
    if (o.since(95)) o.i32(d.alpha);
    if (o.since(137)) o.u8(d.option);
    if (o.since(151)) {
        o.i32(d.tiling);
        o.f32(d.tiling_scale);
    }
}

void write_item(out &o, const zql_item &it) {
    o.i32(it.uid);
    o.str(it.class_name);
    o.vec(it.pos);
    o.mat(it.orient);
    o.str(it.script);
    if (!o.since(67)) o.str("");
    o.u8(1);
    o.i32(it.count);
    o.i32(it.respawn_seconds);
    o.i32(it.parent_byte);
}

// There is no version test in this record: its layout is the same for every version.
void write_bolt(out &o, const zql_bolt &e) {
    o.i32(e.uid);
    o.str("bolt");
    o.vec(e.pos);
    o.mat(e.orient);
    o.str(e.script);
    o.u8(1);
    o.i32(e.target_uid);
    for (float f : {e.length, e.end_offset, e.width, e.jitter})
        o.f32(f);
    o.i32(e.points);
    for (float f : {e.delay, e.delay_variance, e.life, e.life_variance})
        o.f32(f);
    o.color(e.color);
    o.str(e.bitmap);
    o.u32(e.flags);
    o.u8(e.on);
}

void write_layer_light(out &o, const zql_layer_light &l) {
    o.i32(0);
    o.str("light");
    o.vec(l.pos);
    o.mat(l.orient);
    o.str("");
    if (!o.since(67)) o.str("");
    o.u8(1);
    o.i32(l.kind);
    // Kind 1 adds a radius and kind 2 three dimensions; other kinds go straight on to the colour.
    if (l.kind == 1) {
        o.f32(l.radius);
    } else if (l.kind == 2) {
        o.f32(l.height);
        o.f32(l.width);
        o.f32(l.depth);
    }
    o.color(l.color);
    o.f32(l.intensity);
}

void write_info(out &o, const zql_info &info) {
    o.u32(info.word);
    o.str(info.text);
    o.str(info.caption1);
    o.str(info.caption2);
    o.u8(info.flag);
    o.u8(info.fixed_cameras);
    // Four blank views, each a zero word, a zero position and the identity matrix: 4 + 12 + 36 =
    // 52 bytes, 208 in all.
    for (int i = 0; i < 4; i++) {
        o.u32(0);
        o.vec({0, 0, 0});
        o.mat(zql_identity);
    }
}

// The title and mod strings make the header's length vary from level to level, so anything placed
// after it has to measure it first.
void write_header(out &o, const zql_level &lv, uint32_t info_offset) {
    o.u32(lv.magic);
    o.u32((uint32_t)lv.version);
    if (o.since(114)) o.u32(0);
    o.u32(0);
    o.u32(info_offset);
    if (o.since(160)) {
        o.u32(35);
        o.u32(0);
    }
    if (o.since(170)) o.str(lv.title);
    if (o.since(178)) o.str(lv.mod);
}

// Writes a trial header into a scratch buffer and measures it. The offset passed as 0 doesn't
// matter, since it takes four bytes whatever its value.
size_t header_size(const zql_level &lv) {
    zql_bytes b;
    out o{b, lv.version};
    write_header(o, lv, 0);
    return b.size();
}

} // namespace

// Writes one solid's geometry, for a level's own body or nested in a mover brush. Each list is
// preceded by its count, and later lists refer back to earlier ones by number, as a face does to
// its vertices.
zql_bytes zql_solid_body(const zql_solid &s, int version) {
    zql_bytes b;
    out o{b, version};
    o.str(s.name);
    o.u32(s.header);
    if (s.textures_with_pixels) {
        // A count of -1 marks the form with pixels, and the real count follows it. The plain form
        // starts with a count of zero or more, so the first word tells the two apart.
        o.i32(-1);
        o.i32((int32_t)s.pixel_textures.size());
        for (const zql_texture_pixels &t : s.pixel_textures) {
            o.str(t.name);
            // Width, height and format keep 16 bits each, and the pixels follow with no length of
            // their own.
            o.u16((uint16_t)t.width);
            o.u16((uint16_t)t.height);
            o.u16((uint16_t)t.format);
            b.insert(b.end(), t.pixels.begin(), t.pixels.end());
        }
    } else {
        o.i32((int32_t)s.textures.size());
        for (const std::string &t : s.textures)
            o.str(t);
    }
    // The legacy records are blank, 41 zero bytes apiece, so 2 of them add 82 bytes. The number
    // must not be negative, as it is turned into an unsigned size.
    if (o.since(66)) {
        o.i32(s.legacy_records);
        b.insert(b.end(), (size_t)s.legacy_records * 41, 0);
    }
    o.i32((int32_t)s.rooms.size());
    for (const zql_room &r : s.rooms)
        write_room(o, r);
    if (o.since(113)) {
        o.i32((int32_t)s.detail_lists.size());
        for (const zql_detail_list &d : s.detail_lists) {
            o.i32(d.room);
            o.i32((int32_t)d.rooms.size());
            for (int32_t r : d.rooms)
                o.i32(r);
        }
    }
    o.i32((int32_t)s.portals.size());
    for (const zql_portal &p : s.portals) {
        o.i32(p.room_a);
        o.i32(p.room_b);
        o.vec(p.min);
        o.vec(p.max);
    }
    o.i32((int32_t)s.vertices.size());
    for (const vector &v : s.vertices)
        o.vec(v);
    o.i32((int32_t)s.faces.size());
    for (const zql_face &f : s.faces)
        write_face(o, f);
    o.i32((int32_t)s.surfaces.size());
    for (const zql_surface &ls : s.surfaces)
        write_surface(o, ls);
    if (o.since(94)) {
        o.i32((int32_t)s.face_groups.size());
        for (const zql_face_group &g : s.face_groups) {
            o.i32(g.id);
            o.f32(g.u_speed);
            o.f32(g.v_speed);
        }
    }
    return b;
}

zql_bytes zql_pages_body(const std::vector<zql_page> &pages) {
    zql_bytes b;
    // Nothing in this body depends on the version, so 0 is passed; a since() test added here would
    // be false for any positive version.
    out o{b, 0};
    o.i32((int32_t)pages.size());
    for (const zql_page &p : pages) {
        o.i32(p.width);
        o.i32(p.height);
        b.insert(b.end(), p.texels.begin(), p.texels.end());
    }
    return b;
}

zql_bytes zql_properties_body(const zql_properties &p, int version) {
    zql_bytes b;
    out o{b, version};
    o.str(p.crater_texture);
    o.i32(p.hardness);
    o.color(p.light);
    if (o.since(56)) o.u8(p.sun);
    if (o.since(135)) {
        o.color(p.fog);
        o.f32(p.fog_near);
        o.f32(p.fog_far);
    }
    return b;
}

namespace {

// A count, then each record.
template <class T>
zql_bytes counted_body(const std::vector<T> &records, int version,
                       void (*write)(out &, const T &)) {
    zql_bytes b;
    out o{b, version};
    o.u32((uint32_t)records.size());
    // The writer must take the same record type as the vector holds, so pairing a list with
    // another type's writer fails to compile.
    for (const T &r : records)
        write(o, r);
    return b;
}

} // namespace

zql_bytes zql_crater_regions_body(const std::vector<zql_crater_region> &regions, int version) {
    return counted_body(regions, version, write_region);
}

zql_bytes zql_lights_body(const std::vector<zql_light> &lights, int version) {
    return counted_body(lights, version, write_light);
}

zql_bytes zql_events_body(const std::vector<zql_event> &events, int version) {
    return counted_body(events, version, write_event);
}

zql_bytes zql_triggers_body(const std::vector<zql_trigger> &triggers, int version) {
    return counted_body(triggers, version, write_trigger);
}

zql_bytes zql_emitters_body(const std::vector<zql_emitter> &emitters, int version) {
    return counted_body(emitters, version, write_emitter);
}

// These go through write_push_region; write_region, despite its plain name, is the one for crater
// regions.
zql_bytes zql_regions_body(const std::vector<zql_region> &regions, int version) {
    return counted_body(regions, version, write_push_region);
}

zql_bytes zql_climb_regions_body(const std::vector<zql_climb_region> &regions, int version) {
    return counted_body(regions, version, write_climb_region);
}

zql_bytes zql_markers_body(const std::vector<zql_marker> &markers, int version) {
    return counted_body(markers, version, write_marker);
}

zql_bytes zql_sounds_body(const std::vector<zql_sound> &sounds, int version) {
    return counted_body(sounds, version, write_sound);
}

zql_bytes zql_cameras_body(const std::vector<zql_camera> &cameras, int version) {
    return counted_body(cameras, version, write_camera);
}

zql_bytes zql_path_nodes_body(const std::vector<zql_camera> &nodes, int version) {
    return counted_body(nodes, version, write_camera);
}

zql_bytes zql_cutscenes_body(const std::vector<zql_cutscene> &cutscenes, int version) {
    return counted_body(cutscenes, version, write_cutscene);
}

zql_bytes zql_paths_body(const std::vector<zql_path> &paths, int version) {
    return counted_body(paths, version, write_path);
}

zql_bytes zql_respawn_points_body(const std::vector<zql_respawn_point> &points, int version) {
    return counted_body(points, version, write_respawn_point);
}

zql_bytes zql_decals_body(const std::vector<zql_decal> &decals, int version) {
    return counted_body(decals, version, write_decal);
}

zql_bytes zql_entities_body(const std::vector<zql_entity> &entities, int version) {
    return counted_body(entities, version, write_entity);
}

zql_bytes zql_items_body(const std::vector<zql_item> &items, int version) {
    return counted_body(items, version, write_item);
}

zql_bytes zql_clutter_body(const std::vector<zql_clutter> &props, int version) {
    return counted_body(props, version, write_clutter);
}

zql_bytes zql_bolts_body(const std::vector<zql_bolt> &bolts, int version) {
    return counted_body(bolts, version, write_bolt);
}

zql_bytes zql_layer_lights_body(const std::vector<zql_layer_light> &lights, int version) {
    return counted_body(lights, version, write_layer_light);
}

zql_bytes zql_mover_brushes_body(const std::vector<zql_mover_brush> &brushes, int version) {
    zql_bytes b;
    out o{b, version};
    o.i32((int32_t)brushes.size());
    for (const zql_mover_brush &r : brushes) {
        o.i32(r.uid);
        o.vec(r.pos);
        o.mat(r.orient);
        // The nested solid must use the level's version, and no length is written before it, so
        // its end can be found only by reading through it.
        zql_bytes solid = zql_solid_body(r.solid, version);
        b.insert(b.end(), solid.begin(), solid.end());
        // Zero words close each brush: three from version 122, two before.
        o.i32(0);
        if (o.since(122)) o.i32(0);
        o.i32(0);
    }
    return b;
}

namespace {

void write_keyframe(out &o, const zql_keyframe &k) {
    o.i32(k.uid);
    o.vec(k.pos);
    if (o.since(107)) o.mat(k.orient);
    if (o.since(158)) o.str("");
    o.u8(1);
    o.f32(k.pause);
    o.f32(k.forward_time);
    if (o.since(93)) o.f32(k.back_time);
    o.f32(k.accel);
    o.f32(k.decel);
    if (o.since(92)) o.i32(k.event);
    if (o.since(149)) {
        o.i32(k.items[0]);
        o.i32(k.items[1]);
    }
    // Versions 105 to 141 have two zero vectors here, 24 bytes; from 142 a single float of degrees
    // replaces them.
    if (o.since(105) && !o.since(142)) {
        o.vec({0, 0, 0});
        o.vec({0, 0, 0});
    }
    if (o.since(142)) o.f32(k.degrees);
}

void write_mover(out &o, const zql_mover &m) {
    o.str("");
    o.u8(0);
    o.u8(0);
    o.i32((int32_t)m.keyframes.size());
    for (const zql_keyframe &k : m.keyframes)
        write_keyframe(o, k);
    o.i32(m.path_points);
    // The path points are placeholders of 52 bytes each, with just their number taken from the
    // mover. A count of zero writes none.
    for (int32_t i = 0; i < m.path_points; i++) {
        o.i32(0);
        o.vec({0, 0, 0});
        o.mat(zql_identity);
    }
    o.u8(m.waits_trigger);
    if (!o.since(104)) o.u8(0);
    if (o.since(105)) o.u8(m.rotating);
    if (o.since(92)) o.u8(m.starts_backwards);
    if (o.since(155)) o.u8(m.speeds);
    if (o.since(156)) o.u8(m.face_travel);
    if (o.since(174)) o.u8(m.weapons_only);
    if (o.since(90)) o.i32(m.path_mode);
    if (o.since(92)) o.i32(m.start_keyframe);
    // The first three sounds appear from 92 and the fourth from 103, each name followed directly
    // by its volume. Version 100 therefore writes three pairs.
    for (int i = 0; i < 4; i++)
        if (o.since(i == 3 ? 103 : 92)) {
            o.str(m.sounds[i]);
            o.f32(m.volumes[i]);
        }
    // Two lists in the same form, each with its own count: first the brushes, then what the mover
    // carries.
    for (const std::vector<int32_t> *list : {&m.brush_uids, &m.carried_uids}) {
        o.i32((int32_t)list->size());
        for (int32_t uid : *list)
            o.i32(uid);
    }
}

} // namespace

zql_bytes zql_movers_body(const std::vector<zql_mover> &movers, int version) {
    return counted_body(movers, version, write_mover);
}

zql_bytes zql_groups_body(const std::vector<zql_group> &groups, int version) {
    zql_bytes b;
    out o{b, version};
    o.i32((int32_t)groups.size());
    for (const zql_group &g : groups) {
        o.str(g.name);
        // From 140 a group lists its members as numbers; older versions store whole waypoints
        // inside the group instead, so each version uses just one of the two lists.
        if (o.since(140)) {
            o.i32((int32_t)g.members.size());
            for (int32_t m : g.members)
                o.i32(m);
        } else {
            o.i32((int32_t)g.waypoints.size());
            for (const zql_waypoint &w : g.waypoints) {
                o.i32(0);
                o.vec(w.pos);
                if (!o.since(67)) o.str("");
                o.u8(1);
                o.f32(w.radius);
            }
        }
    }
    return b;
}

zql_bytes zql_navpoints_body(const std::vector<zql_navpoint> &points, int version) {
    zql_bytes b;
    out o{b, version};
    o.i32((int32_t)points.size());
    for (const zql_navpoint &p : points) {
        o.i32(p.uid);
        o.u8(1);
        o.f32(p.height);
        o.vec(p.pos);
        o.f32(p.radius);
        o.i32(p.value);
        if (o.since(82) && !o.since(139)) o.i32(0);
        // Version 82 stores the directional byte but no matrix; the matrix follows it from 83, and
        // only for directional points.
        if (o.since(82)) o.u8(p.directional ? 1 : 0);
        if (p.directional && o.since(83)) o.mat(p.orient);
        if (o.since(138)) {
            o.u8(0);
            o.u8(0);
            o.u8(0);
        }
        if (o.since(140)) o.f32(p.hold);
        if (o.since(147)) {
            o.i32((int32_t)p.events.size());
            for (int32_t e : p.events)
                o.i32(e);
        }
    }
    // The links form a second run after all the points, in the same order and without uids, so
    // position alone ties them to their point. Their number is one byte, which allows at most 255
    // links for a point.
    for (const zql_navpoint &p : points) {
        o.u8((uint8_t)p.links.size());
        for (int32_t l : p.links)
            o.i32(l);
    }
    return b;
}

// Sets the face's plane by Newell's method, summing over the edges so that no three corners are
// singled out and slightly bent faces still work. The unit square (0,0), (1,0), (1,1), (0,1) at z
// = 5 sums to n = (0, 0, 2), twice its area, which gives the normal (0, 0, 1). Corner order
// decides which way it points.
void zql_set_plane(zql_face &f, const std::vector<vector> &vertices) {
    vector n{0, 0, 0}, sum{0, 0, 0};
    size_t k = f.corners.size();
    for (size_t i = 0; i < k; i++) {
        const vector &a = vertices[(size_t)f.corners[i].vertex];
        const vector &b = vertices[(size_t)f.corners[(i + 1) % k].vertex];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
        sum += a;
    }
    float len = vector_length(n);
    // Without corners, or with corners on one line, there is no normal to find, and the face keeps
    // the plane it had.
    if (k == 0 || len == 0.0f) return;
    f.normal = n * (1.0f / len);
    // Points on the plane satisfy dot(normal, p) + dist = 0. Dividing by len makes up for n not
    // being unit length, and dividing by k averages the corners. For the square at z = 5: sum.z =
    // 20, so -(20 * 2) / 2 / 4 = -5.
    f.dist = -vector_dot(sum, n) / len / (float)k;
}

// Converts a solid in its working form into the description zql_solid_body writes. Lightmaps are
// not carried over: no surfaces are made, the face's lightmap keeps its default and the corners'
// lightmap coordinates are 0. The textures given become the name list that the face and liquid
// texture numbers refer to.
zql_solid zql_describe_solid(const g_solid *s, const std::vector<std::string> &textures) {
    zql_solid d;
    d.name = s->name;
    d.header = s->file_value;
    d.textures = textures;
    for (const g_room *r : s->rooms) {
        zql_room z;
        // The id is merely stored with the room. Detail lists, portals and faces below refer to
        // rooms by index instead, so the two must not be mixed up.
        z.id = r->id;
        z.min = r->bbox_min;
        z.max = r->bbox_max;
        z.sky = r->sky;
        z.option_a = r->file_bytes[0];
        z.option_b = r->file_bytes[1];
        z.option_c = r->file_bytes[2];
        z.liquid = r->has_liquid;
        z.own_ambient = r->has_ambient;
        z.detail = r->detail;
        z.sorted = r->alpha_detail;
        z.life = r->life;
        z.text = r->name;
        z.liquid_depth = r->liquid_depth;
        // The colour's four bytes are copied as they lie in memory, and write_room later sends
        // them out in that order.
        std::memcpy(z.liquid_color, &r->liquid_color, 4);
        // A number outside the list leaves the liquid's texture name at its default.
        if (r->liquid_texture >= 0 && r->liquid_texture < (int)textures.size())
            z.liquid_texture = textures[(size_t)r->liquid_texture];
        z.liquid_visibility = r->liquid_visibility;
        z.liquid_type = r->liquid_type;
        z.liquid_alpha = r->liquid_alpha;
        z.liquid_option = r->liquid_flag;
        z.tiling_u = r->liquid_tiling_u;
        z.tiling_v = r->liquid_tiling_v;
        z.liquid_angle = r->liquid_angle;
        z.proctex_kind = r->liquid_waveform;
        z.scroll_u = r->liquid_scroll_u;
        z.scroll_v = r->liquid_scroll_v;
        std::memcpy(z.ambient, &r->ambient, 4);
        d.rooms.push_back(z);
        // Only rooms that have detail rooms get a list.
        if (r->detail_rooms.count) {
            zql_detail_list list{r->index, {}};
            for (const g_room *dr : r->detail_rooms)
                list.rooms.push_back(dr->index);
            d.detail_lists.push_back(list);
        }
    }
    for (const g_portal *p : s->portals)
        d.portals.push_back({p->room_a->index, p->room_b->index, p->bbox_min, p->bbox_max});
    std::unordered_map<const g_vertex *, int32_t> vertex_index;
    for (const g_vertex *v : s->vertices) {
        if (!v) continue; // a slot a cut emptied
        // Numbers are given out without gaps, so they can differ from the slots in the solid:
        // slots A, empty, B become 0 and 1. Faces must look a vertex up by pointer in this map.
        vertex_index[v] = (int32_t)d.vertices.size();
        d.vertices.push_back(v->pos);
    }
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        zql_face z;
        z.normal = f->pl.normal;
        z.dist = f->pl.d;
        // A number past the end of the list becomes -1; negative ones pass through unchanged.
        z.texture = f->attr.texture < (int)textures.size() ? f->attr.texture : -1;
        z.group = f->attr.group;
        z.portal = f->attr.portal;
        // Keeps bits 0 to 9, 11 and 13 and drops the rest, so 0x0C01 is stored as 0x0801.
        z.flags = f->attr.flags & 0x2BFF;
        z.smooth = f->attr.extra;
        z.room = f->room ? f->room->index : -1;
        const g_face_vertex *c = f->corners;
        if (c) {
            // The corners form a ring, so the first is handled before the test that stops on
            // coming back to it. Each corner's vertex must be in the solid's vertex list, because
            // the map gives 0 for a pointer it doesn't know.
            do {
                z.corners.push_back({vertex_index[c->vertex], c->u, c->v, 0, 0});
                c = c->next;
            } while (c != f->corners);
        }
        d.faces.push_back(z);
    }
    for (const g_face_group *g : s->face_groups)
        d.face_groups.push_back({g->id, g->u_speed, g->v_speed});
    return d;
}

namespace {

// zql_chunk_offset uses this for the block's size and zql_build for its contents, so the two
// agree.
zql_bytes info_bytes(const zql_level &lv) {
    zql_bytes info;
    out io{info, lv.version};
    write_info(io, lv.info);
    return info;
}

} // namespace

zql_bytes zql_player_start_body(const vector &pos, const matrix &orient) {
    zql_bytes b;
    out o{b, 0};
    o.vec(pos);
    o.mat(orient);
    return b;
}

zql_bytes zql_preload_body(const std::vector<std::string> &names) {
    zql_bytes b;
    out o{b, 0};
    o.u32((uint32_t)names.size());
    for (const std::string &n : names)
        o.str(n);
    // The zero words come as a separate run after the last name, one for each name, not beside it.
    for (size_t i = 0; i < names.size(); i++)
        o.u32(0);
    return b;
}

// Gives the position of chunk i's id word in the built file. An i at or past the number of chunks
// gives the end of the last one, which zql_build uses to place the info block.
size_t zql_chunk_offset(const zql_level &level, size_t i) {
    size_t at = header_size(level);
    // The 8 is the id and size words that precede each body, the info block's included.
    if (level.info_first) at += 8 + info_bytes(level).size();
    for (size_t k = 0; k < i && k < level.chunks.size(); k++)
        at += 8 + level.chunks[k].body.size();
    return at;
}

zql_bytes zql_build(const zql_level &lv) {
    const zql_bytes info = info_bytes(lv);
    // The header needs the info block's position before the chunks are written, so it is worked
    // out in advance. With a 40-byte header and one chunk of 100 bytes it is 40 + 8 + 100 = 148,
    // or 152 with the end marker.
    size_t info_at = lv.info_first ? header_size(lv) : zql_chunk_offset(lv, lv.chunks.size());
    bool marker = lv.end_marker && lv.version >= 114;
    // The marker's four bytes come between the last chunk and an info block at the end; one placed
    // first is not moved by them.
    if (marker && !lv.info_first) info_at += 4;
    zql_bytes b;
    out o{b, lv.version};
    // A negative info_offset asks for the computed position; zero or more is written as given,
    // whether or not the block is there.
    write_header(o, lv, (uint32_t)(lv.info_offset >= 0 ? lv.info_offset : (int64_t)info_at));
    auto put_info = [&] {
        o.u32(ZQL_INFO);
        o.u32((uint32_t)info.size());
        b.insert(b.end(), info.begin(), info.end());
    };
    if (lv.info_first) put_info();
    for (const zql_chunk &c : lv.chunks) {
        o.u32(c.id);
        // As with the offset, a size_field of zero or more replaces the number alone; the whole
        // body still follows.
        o.u32((uint32_t)(c.size_field >= 0 ? c.size_field : (int64_t)c.body.size()));
        b.insert(b.end(), c.body.begin(), c.body.end());
    }
    // The marker is a lone zero word in the place of a chunk id, with no size after it.
    if (marker) o.u32(0);
    if (!lv.info_first) put_info();
    // Cutting comes last, so the offset and sizes already written still describe the full file. A
    // length at or beyond the end changes nothing.
    if (lv.truncate_to >= 0 && (size_t)lv.truncate_to < b.size()) b.resize((size_t)lv.truncate_to);
    return b;
}

// The whole file is built in memory before file_write is called, whose result is returned.
bool zql_write(const std::string &path, const zql_level &level, std::string *error) {
    zql_bytes b = zql_build(level);
    return file_write(path, b.data(), b.size(), error);
}
