// The .yfx reader: a magic, a version, thirty header counts (gated by
// version) and chunks framed by a tag and a size. Header counts are the
// sizes of cursor-allocated pools; every slice a node takes is checked
// against them, so a file that asks for more than it announced is refused
// instead of writing past a pool. Every index a node stores is checked
// against what it points into before anything draws with it.

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_format.h"
#include "ysdk/geom/anim_fx_warp.h"
#include "ysdk/os/error.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Why the last read was refused. anim_fx_read_memory empties it on entry, so it is an empty string
// after a successful read.
char anim_fx_read_error[160];

namespace {

// Files hold the tag as plain bytes while read_chunk compares integers, so the first character
// goes into the lowest byte: SFXO, bytes 53 46 58 4F, becomes 0x4F584653.
constexpr uint32_t tag(const char (&s)[5]) {
    // Tags are the four characters in file order, read as a little-endian uint.
    return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
           (uint32_t)(uint8_t)s[3] << 24;
}

constexpr uint32_t TAG_SFXO = tag("SFXO"), TAG_CHNE = tag("CHNE"), TAG_ALGT = tag("ALGT"),
                   TAG_DMMY = tag("DMMY"), TAG_PART = tag("PART"), TAG_WARP = tag("WARP"),
                   TAG_CMRA = tag("CMRA"), TAG_SELS = tag("SELS"), TAG_MATL = tag("MATL"),
                   TAG_MMOD = tag("MMOD");

// Pools and nodes of a file together may take this much memory beyond a
// generous multiple of the file's own size; more is a damaged header.
constexpr long long BUDGET_FLOOR = 64ll << 20;
// Together with the 64 MiB floor this lets a 1 MiB file ask for 128 MiB in read_header.
constexpr long long BUDGET_PER_FILE_BYTE = 64;
// Particle slots of all emitters of one effect (each instance holds them).
constexpr long long MAX_PARTICLES = 1 << 16;
// Shifted left by 2 the largest rate is 0xFFFC, which still fits the 16-bit word and leaves the
// two low bits to the flags kept beside it.
constexpr int MAX_FRAME_RATE = 0x3FFF; // bits 2-15 of the rate word

// State of one read, passed through the parsing functions. Two kinds of failure are kept apart:
// why holds a refusal with a reason, s.error marks a stream that ran out, and ok() is false on
// either. why is just a pointer, so it must name a literal or texture_why, which lives as long as
// the reader.
struct reader {
    anim_fx &fx;
    yfile_stream s;
    int v = 0;
    const char *why = nullptr;
    char own_name[ANIM_FX_FILE_NAME_LEN + 1] = {};
    char texture_why[sizeof anim_fx_read_error] = {};

    explicit reader(anim_fx &f) : fx(f) {}
    // Keeps the first reason, since later ones may be mere consequences of it, and returns false
    // so that a caller can refuse and leave in one statement.
    bool fail(const char *w) {
        if (!why) why = w;
        return false;
    }
    bool ok() const { return !why && !s.error; }
    bool at_least(int version) const { return v >= version; }
};

// A field that the format gained later is read with the version it came in and a default; older
// files hold no bytes for it and get the default.
int rd_int(reader &r, int from = 0, int def = 0) {
    return yfile_stream_read_int_versioned(r.s, from, def);
}

const char *const NOT_FINITE = "a value is not a finite number";

// Every float of an effect places, sizes, times or colours something drawn:
// a NaN or an infinity would reach the projection and the fog.
float finite(reader &r, float x) {
    // Returns 0 after the refusal, so the caller can carry on with a finite number until it next
    // tests ok().
    if (std::isfinite(x)) return x;
    r.fail(NOT_FINITE);
    return 0.0f;
}
float rd_float(reader &r, int from = 0, float def = 0.0f) {
    return finite(r, yfile_stream_read_float(r.s, from, def));
}
bool rd_bool(reader &r, int from = 0, bool def = false) {
    return yfile_stream_read_bool(r.s, from, def);
}
vector rd_vector(reader &r, int from = 0, const vector &def = zero_vector) {
    vector out = def;
    // The version test is made here, before the stream is touched, and so the stream call below is
    // given 0 as its gate.
    if (!r.at_least(from)) return def;
    yfile_stream_read_vector(r.s, out, 0, def);
    return {finite(r, out.x), finite(r, out.y), finite(r, out.z)};
}
quat rd_quat(reader &r, int from = 0, const quat &def = identity_quat) {
    quat out = def;
    if (!r.at_least(from)) return def;
    yfile_stream_read_quat(r.s, out, 0, def);
    return {finite(r, out.x), finite(r, out.y), finite(r, out.z), finite(r, out.w)};
}
int8_t rd_s8(reader &r) {
    return (int8_t)yfile_stream_read_u8(r.s);
}

// A NUL-ended string of any length; keeps the first keep characters.
void rd_string(reader &r, char *buf, int keep) {
    // buf needs keep + 1 bytes for the terminator. Characters beyond keep are still consumed,
    // because the next field starts after the NUL: with keep 3, "Flame" is stored as "Fla" and the
    // stream moves 6 bytes.
    int n = 0;
    for (;;) {
        uint8_t c;
        if (!yfile_stream_read(r.s, &c, 1)) {
            r.s.error = -1;
            break;
        }
        if (!c) break;
        if (n < keep) buf[n++] = (char)c;
    }
    buf[n] = 0;
}

bool skip(reader &r, long long n) {
    if (n <= 0) return true;
    // Tested before the narrowing to int: once n is no larger than the bytes left, it fits.
    if (n > r.s.size - r.s.position) {
        r.s.error = -1;
        return false;
    }
    yfile_stream_skip(r.s, (int)n);
    return true;
}

// A count of a node's own records: negative ones are damage.
bool count_ok(reader &r, int n, const char *what) {
    if (n < 0) return r.fail(what);
    return true;
}

// Hands out the next n items of a pool as one slice. When the pool has too few left the read is
// refused with what as the reason, and callers must test ok() before they write through the
// result.
template <class T> T *take(reader &r, anim_fx_pool<T> &pool, int n, const char *what) {
    bool ok = true;
    T *p = pool.take(n, &ok);
    if (!ok) r.fail(what);
    return p;
}

float clamp01(float x) {
    return x > 1.0f ? 1.0f : (x > 0.0f ? x : 0.0f);
}

// value x 255 truncated toward zero, kept to its low byte.
uint8_t colour_byte(float value) {
    const float x = value * 255.0f;
    // Converting a float outside the int range is undefined, so such values give 0. Inside it the
    // low byte wraps instead of saturating: 0.5 gives 127, 1.0 gives 255, and 2.0 gives 510 and so
    // 254.
    if (!(x > -2e9f && x < 2e9f)) return 0;
    return (uint8_t)(int)x;
}

// Reads what node records begin with: the node's name, the name its parent is taken from, and a
// flag byte. Cameras and warps pass a null flag because their records have no such byte.
void read_head(reader &r, anim_fx_node &node, bool *flag) {
    rd_string(r, node.name, ANIM_FX_NAME_LEN);
    char raw[ANIM_FX_MEMBER_NAME_LEN + 1];
    rd_string(r, raw, ANIM_FX_MEMBER_NAME_LEN);
    // "Box01-Flame" hangs from Flame.
    const char *dash = std::strchr(raw, '-');
    // The cut is at the first dash, so "A-B-C" gives "B-C". A name without a dash is used whole,
    // and an empty one puts the node under the scene root.
    const char *parent = !raw[0] ? "Scene Root" : dash ? dash + 1 : raw;
    const size_t len = std::min(std::strlen(parent), (size_t)ANIM_FX_NAME_LEN);
    std::memcpy(node.parent, parent, len);
    node.parent[len] = 0;
    node.owner = &r.fx;
    if (flag) *flag = rd_bool(r);
}

// ---- materials ----

// A texture the file names; -1 for none. A name bm_load would end the
// program on refuses the file instead.
int rd_texture(reader &r, const char *name) {
    // The refusal text is copied into the reader because fail() stores just a pointer. An empty
    // name that is not refused gives -1 without a load.
    if (const char *refusal = bm_load_refusal(name)) {
        std::snprintf(r.texture_why, sizeof r.texture_why, "%s", refusal);
        r.fail(r.texture_why);
        return -1;
    }
    return name[0] ? bm_load(name, -1, true) : -1;
}

void load_texture(reader &r, mesh_material_texture &t, const char *name, bool placeholders,
                  bool *rgb) {
    std::snprintf(t.name, sizeof t.name, "%s", name);
    bool is_rgb = false;
    // A placeholder name has no bitmap of its own: the field becomes -1 and rgb tells the caller
    // whether to set its RGB flag. The old inline forms pass placeholders as false, so there each
    // name goes to rd_texture.
    if (placeholders && mesh_material_is_placeholder(name, &is_rgb)) {
        t.bitmap = -1;
        if (rgb) *rgb = is_rgb;
        return;
    }
    t.bitmap = rd_texture(r, name);
}

// Claims n values for a track and ties count to the pointer, so a track without storage has count
// 0 and loops over it do nothing.
bool take_track(reader &r, anim_fx_pool<float> &pool, mesh_material_track &t, int n,
                const char *what) {
    if (!count_ok(r, n, what)) return false;
    t.values = take(r, pool, n, what);
    t.count = t.values ? n : 0;
    return r.ok();
}

// Takes the storage and fills it in one go. Callers ask for clamping to 0..1 on mix values and
// leave glow and opacity as the file gives them.
bool read_track_values(reader &r, anim_fx_pool<float> &pool, mesh_material_track &t, int n,
                       bool clamp, const char *what) {
    if (!take_track(r, pool, t, n, what)) return false;
    for (int i = 0; i < n; i++) {
        const float x = rd_float(r);
        t.values[i] = clamp ? clamp01(x) : x;
    }
    return r.ok();
}

const char *const FULL_MIX = "more texture-mix values than the header counts";
const char *const FULL_GLOW = "more self-illumination values than the header counts";
const char *const FULL_OPACITY = "more opacity values than the header counts";

// A MATL chunk body.
bool read_matl(reader &r, mesh_material &m) {
    m = mesh_material{};
    m.type = rd_int(r);
    // From 0x40003 the rate stands here. Earlier it follows the mix count of a two-texture
    // material, and the other types keep 15.
    m.track_rate = rd_int(r, 0x40003, 15);
    if (m.type < 0 || m.type > 2) return r.ok();
    if (m.type == MESH_MATERIAL_FLAT) {
        // Flat materials from before 0x40006 carry no blend byte and count as additive.
        m.additive = rd_bool(r, 0x40006, true);
        m.r = (uint8_t)rd_int(r);
        m.g = (uint8_t)rd_int(r);
        m.b = (uint8_t)rd_int(r);
    } else {
        m.additive = rd_bool(r);
        char name[MESH_MATERIAL_NAME_LEN + 1];
        bool rgb = false;
        rd_string(r, name, MESH_MATERIAL_NAME_LEN);
        // Tested before the load, as a name cut off by the end of the file would otherwise go to
        // the bitmap loader.
        if (!r.ok()) return false;
        load_texture(r, m.first, name, true, &rgb);
        if (rgb) m.flags |= MESH_MATERIAL_FIRST_RGB;
        m.first.start_frame = rd_int(r);
        m.first.speed = rd_float(r);
        m.first.play_mode = rd_int(r);
        if (m.type == MESH_MATERIAL_TWO_TEXTURES) {
            rd_string(r, name, MESH_MATERIAL_NAME_LEN);
            if (!r.ok()) return false;
            rgb = false;
            load_texture(r, m.second, name, true, &rgb);
            if (rgb) m.flags |= MESH_MATERIAL_SECOND_RGB;
            m.second.start_frame = rd_int(r);
            m.second.speed = rd_float(r);
            m.second.play_mode = rd_int(r);
            const int mix = rd_int(r);
            if (!r.at_least(0x40003)) m.track_rate = rd_int(r);
            if (!r.ok() || !read_track_values(r, r.fx.mix_values, m.mix, mix, true, FULL_MIX))
                return false;
        }
        m.specular_level = rd_float(r);
        m.glossiness = rd_float(r);
        m.reflection_amount = rd_float(r);
        rd_string(r, m.reflection_name, MESH_MATERIAL_NAME_LEN);
        if (!r.ok()) return false;
        m.reflection_bitmap = rd_texture(r, m.reflection_name);
    }
    // Before 0x40003 a single glow value stands without a count, so the count defaults to 1 and
    // the same loop reads it.
    const int glow = rd_int(r, 0x40003, 1);
    if (!r.ok() || !read_track_values(r, r.fx.glow_values, m.glow, glow, false, FULL_GLOW))
        return false;
    // Older bodies end after the glow values, and their opacity track stays empty.
    if (r.at_least(0x40005)) {
        const int opacity = rd_int(r);
        if (!r.ok() ||
            !read_track_values(r, r.fx.opacity_values, m.opacity, opacity, false, FULL_OPACITY))
            return false;
    }
    return r.ok();
}

// The next free slot of the material table, for inline materials and MATL.
mesh_material *next_material(reader &r, int *index) {
    // Slots are given out in file order, so the nth material met gets index n - 1 whatever its
    // form. The inline forms store that index in their node, while mesh and emitter records from
    // 0x40000 on name it directly.
    if (r.fx.materials_read >= r.fx.material_count) {
        r.fail("more materials than the header counts");
        return nullptr;
    }
    *index = r.fx.materials_read++;
    mesh_material *m = &r.fx.materials[*index];
    *m = mesh_material{};
    return m;
}

// The glow value and the per-frame opacity track every inline form ends with.
bool inline_tracks(reader &r, mesh_material &m, int frames, int glow_from) {
    // An inline material takes one glow value and one opacity value per frame of its node,
    // matching what read_header reserves for files that lack those two counts.
    if (!take_track(r, r.fx.glow_values, m.glow, 1, FULL_GLOW)) return false;
    m.glow.values[0] = rd_float(r, glow_from, 0.0f);
    // Filled frame by frame as the node's frames are read; opaque until then.
    if (!take_track(r, r.fx.opacity_values, m.opacity, frames, FULL_OPACITY)) return false;
    std::fill(m.opacity.values, m.opacity.values + m.opacity.count, 1.0f);
    return r.ok();
}

// Old files: a mesh node's material, inline.
bool read_inline_mesh_material(reader &r, int rate, int frames, int *index) {
    // The node's rate and frame count must be known before this runs: they give the track rate and
    // the lengths of the mix and opacity tracks, which the file does not repeat.
    mesh_material *m = next_material(r, index);
    if (!m) return false;
    m->track_rate = rate;
    m->type = rd_int(r);
    if (m->type == MESH_MATERIAL_FLAT) {
        m->r = (uint8_t)rd_int(r);
        m->g = (uint8_t)rd_int(r);
        m->b = (uint8_t)rd_int(r);
    } else {
        m->additive = rd_bool(r, 0x30003, false);
        char name[MESH_MATERIAL_NAME_LEN + 1];
        rd_string(r, name, MESH_MATERIAL_NAME_LEN);
        if (!r.ok()) return false;
        load_texture(r, m->first, name, false, nullptr);
        m->first.start_frame = rd_int(r, 0x30012, 0);
        m->first.speed = rd_float(r, 0x30012, 1.0f);
        m->first.play_mode = rd_int(r, 0x30012, 0);
        if (m->type == MESH_MATERIAL_TWO_TEXTURES) {
            rd_string(r, name, MESH_MATERIAL_NAME_LEN);
            if (!r.ok()) return false;
            load_texture(r, m->second, name, false, nullptr);
            m->second.start_frame = rd_int(r, 0x30012, 0);
            m->second.speed = rd_float(r, 0x30012, 1.0f);
            m->second.play_mode = rd_int(r, 0x30012, 0);
        }
        if (!r.at_least(0x30012)) {
            // One start frame and play mode for both textures.
            const int start = rd_int(r), mode = rd_int(r);
            m->first.start_frame = m->second.start_frame = start;
            m->first.play_mode = m->second.play_mode = mode;
        }
        m->specular_level = rd_float(r, 0x30007, 0.0f);
        m->glossiness = rd_float(r, 0x30007, 0.0f);
        m->reflection_amount = rd_float(r, 0x30007, 0.0f);
        if (r.at_least(0x30007)) rd_string(r, m->reflection_name, MESH_MATERIAL_NAME_LEN);
        if (!r.ok()) return false;
        m->reflection_bitmap = rd_texture(r, m->reflection_name);
        // One mix value per node frame, with no count in front of them.
        if (m->type == MESH_MATERIAL_TWO_TEXTURES &&
            !read_track_values(r, r.fx.mix_values, m->mix, frames, true, FULL_MIX))
            return false;
    }
    return inline_tracks(r, *m, frames, 0x30011);
}

// Old files: an emitter's material, inline. flags are the emitter flags as
// far as they are read at this point.
bool read_inline_emitter_material(reader &r, int flags, int frames, int *index) {
    mesh_material *m = next_material(r, index);
    if (!m) return false;
    m->track_rate = 15;
    // A streak emitter has a colour and no textures, so its record holds neither a type nor a
    // name.
    if (flags & FX_EMIT_STREAKS) {
        m->type = MESH_MATERIAL_FLAT;
        m->r = (uint8_t)rd_int(r);
        m->g = (uint8_t)rd_int(r);
        m->b = (uint8_t)rd_int(r);
    } else {
        m->type = rd_int(r);
        // Either the record's own byte or the emitter's flag makes the material additive. Before
        // 0x30003 the byte is missing and the flag alone decides.
        m->additive = rd_bool(r, 0x30003, false) || (flags & FX_EMIT_ADDITIVE);
        char name[MESH_MATERIAL_NAME_LEN + 1];
        rd_string(r, name, MESH_MATERIAL_NAME_LEN);
        if (!r.ok()) return false;
        load_texture(r, m->first, name, false, nullptr);
        m->first.speed = rd_float(r, 0x30012, 1.0f);
        if (m->type == MESH_MATERIAL_TWO_TEXTURES) {
            rd_string(r, name, MESH_MATERIAL_NAME_LEN);
            if (!r.ok()) return false;
            load_texture(r, m->second, name, false, nullptr);
            m->second.speed = rd_float(r, 0x30012, 1.0f);
            if (!read_track_values(r, r.fx.mix_values, m->mix, frames, true, FULL_MIX))
                return false;
        }
    }
    return inline_tracks(r, *m, frames, 0x30011);
}

// The MMOD record of old files.
bool read_inline_default_material(reader &r, mesh_material &m) {
    m.track_rate = rd_int(r, 0x30009, 15);
    // The mix count comes ahead of the type, so it is read even for a material with one texture,
    // which then makes no use of it.
    const int mix = rd_int(r);
    m.type = rd_int(r);
    m.additive = rd_bool(r, 0x30012, false);
    char name[MESH_MATERIAL_NAME_LEN + 1];
    rd_string(r, name, MESH_MATERIAL_NAME_LEN);
    if (!r.ok()) return false;
    // A texture with this name keeps the name as text and is not loaded here, so its bitmap field
    // is left as it was.
    auto original = [](const char *n) { return std::strcmp(n, "$original_map") == 0; };
    if (original(name))
        std::snprintf(m.first.name, sizeof m.first.name, "%s", name);
    else
        load_texture(r, m.first, name, false, nullptr);
    m.first.start_frame = rd_int(r, 0x30012, 0);
    m.first.speed = rd_float(r, 0x30012, 1.0f);
    m.first.play_mode = rd_int(r, 0x30012, 0);
    // Before 0x30012 the mix values stand at the end of the record instead of beside the second
    // texture, so reading them is put off until the other fields are done.
    bool mix_last = false;
    if (m.type == MESH_MATERIAL_TWO_TEXTURES) {
        rd_string(r, name, MESH_MATERIAL_NAME_LEN);
        if (!r.ok()) return false;
        if (original(name))
            std::snprintf(m.second.name, sizeof m.second.name, "%s", name);
        else
            load_texture(r, m.second, name, false, nullptr);
        if (r.at_least(0x30012)) {
            m.second.start_frame = rd_int(r);
            m.second.speed = rd_float(r);
            m.second.play_mode = rd_int(r);
            if (!read_track_values(r, r.fx.mix_values, m.mix, mix, true, FULL_MIX)) return false;
        } else {
            const int start = rd_int(r), mode = rd_int(r);
            m.first.start_frame = m.second.start_frame = start;
            m.first.play_mode = m.second.play_mode = mode;
            mix_last = true;
        }
    }
    m.specular_level = rd_float(r, 0x30007, 0.0f);
    m.glossiness = rd_float(r, 0x30007, 0.0f);
    m.reflection_amount = rd_float(r, 0x30007, 0.0f);
    if (r.at_least(0x30007)) rd_string(r, m.reflection_name, MESH_MATERIAL_NAME_LEN);
    if (!r.ok()) return false;
    m.reflection_bitmap = rd_texture(r, m.reflection_name);
    if (!take_track(r, r.fx.glow_values, m.glow, 1, FULL_GLOW)) return false;
    m.glow.values[0] = rd_float(r, 0x30012, 0.0f);
    if (mix_last && !read_track_values(r, r.fx.mix_values, m.mix, mix, true, FULL_MIX))
        return false;
    return r.ok();
}

// ---- mesh and sprite-set nodes ----

// Start and end times and the frame count, by version.
bool read_times(reader &r, anim_fx_mesh &n) {
    // Needs read_rate first: the older form divides by n.rate(), which read_rate has made at least
    // 1.
    if (r.at_least(0x40004)) {
        n.start_time = rd_float(r);
        n.end_time = rd_float(r);
        n.frame_count = rd_int(r);
    } else {
        // Older files give frame numbers, turned into times by the node's rate. At rate 15, frames
        // 15 to 45 become times 1.0 to 3.0, with 31 frames from 0x3000c on and 30 before.
        const int start = rd_int(r), end = rd_int(r);
        const float rate = (float)n.rate();
        n.start_time = (float)start / rate;
        n.end_time = (float)end / rate;
        // Subtracted in 64 bits, since the two ends may be further apart than an int can tell. A
        // count that does not fit becomes -1 and is refused below.
        const long long frames = (long long)end - start + (r.at_least(0x3000c) ? 1 : 0);
        n.frame_count = frames < 0 || frames > 0x7FFFFFFF ? -1 : (int)frames;
    }
    if (!r.ok()) return false;
    return count_ok(r, n.frame_count, "a mesh node has a negative frame count");
}

bool read_rate(reader &r, anim_fx_mesh &n) {
    const int rate = rd_int(r, 0x30009, 15);
    if (!r.ok()) return false;
    if (rate < 1 || rate > MAX_FRAME_RATE)
        return r.fail("a mesh node's frame rate is out of range");
    // ORed in, as the word may already carry the node flag: rate 15 adds 60.
    n.rate_word = (uint16_t)(n.rate_word | rate << 2);
    return true;
}

// The slices of the mesh-frame and transform pools a node's frames take.
bool take_frames(reader &r, anim_fx_mesh &n) {
    // Sizes the node's storage from its flags, keyframed bit, vertex count and frame count, so the
    // callers read those first.
    const bool va = n.flags & FX_MESH_VERTEX_ANIM;
    n.frames = take(r, r.fx.mesh_frames, n.frame_count, "more mesh frames than the header counts");
    if (!r.ok()) return false;
    int transforms = 0;
    // A node without keys has one transform per frame; a keyframed one has a single transform
    // before 0x3000e and none from then on. A vertex-animated node takes one per frame before
    // 0x30009, but needs_transform is false for it, so they keep the identity set below.
    if (va)
        transforms = r.at_least(0x30009) ? 0 : n.frame_count;
    else if (!n.keyframed())
        transforms = n.frame_count;
    else
        transforms = r.at_least(0x3000e) ? 0 : 1;
    n.transform_count = transforms;
    n.transforms =
        take(r, r.fx.transforms, transforms, "more transform frames than the header counts");
    if (!r.ok()) return false;
    // Frames start visible, at unit scale and without positions. Unless the node is
    // vertex-animated, only frame 0 gets a position pointer later.
    for (int i = 0; i < n.frame_count; i++)
        n.frames[i] = anim_fx_mesh_frame{FX_FRAME_VISIBLE, nullptr, zero_vector, {1, 1, 1}, 0, 0};
    for (int i = 0; i < transforms; i++)
        n.transforms[i] = anim_fx_transform{zero_vector, identity_quat, {1, 1, 1}};
    // Vertex-animated nodes keep every frame's positions, the others frame
    // 0's; the file must hold them all.
    const long long frames_with_positions = va ? n.frame_count : std::min(n.frame_count, 1);
    // A vertex takes three 16-bit values: 200 vertices over 10 frames need 12000 bytes. Testing
    // this first keeps a short file from claiming a huge buffer.
    const long long bytes = frames_with_positions * n.vertex_count * 6;
    if (bytes > (long long)r.s.size - r.s.position)
        return r.fail("a mesh node's frames run past the end of the file");
    // Sized once here, since read_positions stores pointers into it that a later resize would
    // break.
    n.positions.assign((size_t)(frames_with_positions * n.vertex_count * 3), 0);
    return true;
}

// Step 1 of a frame record: offset, scale and positions (and for sprite
// meshes their size and axis).
void read_positions(reader &r, anim_fx_mesh &n, int i, bool sprite_fields, float def_w,
                    float def_h) {
    anim_fx_mesh_frame &f = n.frames[i];
    f.offset = rd_vector(r);
    f.scale = rd_vector(r);
    const bool va = n.flags & FX_MESH_VERTEX_ANIM;
    // Frame i of a vertex-animated node starts at i * vertex_count * 3: with 100 vertices, frame 3
    // starts at element 900. The integers become lengths when multiplied by the frame's scale, as
    // in sprite_set_bounds.
    f.positions = n.positions.data() + (size_t)(va ? i : 0) * (size_t)n.vertex_count * 3;
    for (int k = 0; k < n.vertex_count * 3; k++)
        f.positions[k] = yfile_stream_read_short(r.s);
    if (sprite_fields && (n.flags & (FX_MESH_SPRITE | FX_MESH_AXIS_SPRITE))) {
        // Before 0x3000b frames carry no size and get the caller's defaults: -1, or the one size
        // that a 0x3000a sprite record holds.
        f.width = rd_float(r, 0x3000b, def_w);
        f.height = rd_float(r, 0x3000b, def_h);
    }
    if (sprite_fields && (n.flags & FX_MESH_AXIS_SPRITE) && i == 0) {
        n.sprite_axis = rd_vector(r, 0x40001, zero_vector);
        vector_normalize_safe(n.sprite_axis);
    }
}

void read_transform(reader &r, anim_fx_transform &t) {
    t.pos = rd_vector(r);
    t.rot = rd_quat(r);
    t.scale = rd_vector(r);
}

// Tells whether frame i's record holds a transform. It must agree with the number take_frames
// took: a true answer for an i beyond that would write past the slice.
bool needs_transform(const reader &r, const anim_fx_mesh &n, int i) {
    if (n.flags & FX_MESH_VERTEX_ANIM) return false;
    return !n.keyframed() || (!r.at_least(0x3000e) && i == 0);
}

// Serves the position and scale tracks; rotation keys have another layout and are read in
// read_key_tracks itself.
void read_vec_keys(reader &r, anim_fx_vec_key *keys, int count) {
    for (int i = 0; i < count; i++) {
        keys[i].time = rd_int(r);
        keys[i].value = rd_vector(r);
        keys[i].in = rd_vector(r);
        keys[i].out = rd_vector(r);
    }
}

// Reads the base transform and then the position, rotation and scale tracks. Each count stands
// directly before its keys, so ok() is tested between reading a count and taking its slice. The
// track and keys live in the effect's pools and the node keeps a pointer to them.
bool read_key_tracks(reader &r, anim_fx_mesh &n) {
    n.pivot = rd_vector(r, 0x3000a, zero_vector);
    n.base_rot = rd_quat(r, 0x3000a, identity_quat);
    n.base_scale = rd_vector(r, 0x3000a, vector(1, 1, 1));
    anim_fx_key_track *t = take(r, r.fx.key_tracks, 1, "more key tracks than the header counts");
    if (!r.ok()) return false;
    *t = anim_fx_key_track{};
    n.track = t;
    t->pos_count = (uint16_t)rd_int(r);
    if (!r.ok()) return false;
    t->pos = take(r, r.fx.pos_keys, t->pos_count, "more position keys than the header counts");
    if (!r.ok()) return false;
    read_vec_keys(r, t->pos, t->pos_count);
    t->rot_count = (uint16_t)rd_int(r);
    if (!r.ok()) return false;
    t->rot = take(r, r.fx.rot_keys, t->rot_count, "more rotation keys than the header counts");
    if (!r.ok()) return false;
    for (int i = 0; i < t->rot_count; i++) {
        anim_fx_rot_key &k = t->rot[i];
        k.time = rd_int(r);
        k.rot.x = yfile_stream_read_short(r.s);
        k.rot.y = yfile_stream_read_short(r.s);
        k.rot.z = yfile_stream_read_short(r.s);
        k.rot.w = yfile_stream_read_short(r.s);
        for (int8_t &s : k.shape)
            s = rd_s8(r);
        k.ease_in = rd_s8(r);
        k.ease_out = rd_s8(r);
    }
    t->scale_count = (uint16_t)rd_int(r);
    if (!r.ok()) return false;
    t->scale = take(r, r.fx.scale_keys, t->scale_count, "more scale keys than the header counts");
    if (!r.ok()) return false;
    read_vec_keys(r, t->scale, t->scale_count);
    return r.ok();
}

// Meshes and sprite sets share one array and one counter, so they lie in it in file order.
anim_fx_mesh *next_mesh(reader &r) {
    if (r.fx.meshes_read >= (int)r.fx.meshes.size()) {
        r.fail("more mesh nodes than the header counts");
        return nullptr;
    }
    return &r.fx.meshes[(size_t)r.fx.meshes_read++];
}

// The upper limit also bounds the products that are later formed from the count. Before 0x3000a
// another 12 bytes per vertex follow, which are passed over.
bool read_vertex_count(reader &r, anim_fx_mesh &n) {
    n.vertex_count = rd_int(r);
    if (!r.ok()) return false;
    if (n.vertex_count < 0 || n.vertex_count > ANIM_FX_MAX_VERTICES)
        return r.fail("a mesh node has more vertices than an effect mesh may");
    if (!r.at_least(0x3000a)) skip(r, (long long)n.vertex_count * 12);
    return r.ok();
}

// Reads a mesh node: faces, timing, materials, normal groups, frame records and key tracks. Values
// that decide later steps have to be in place first: the vertex count before face corners are
// checked, the rate and frame count before inline materials, the flags and keyframed bit before
// take_frames.
bool read_sfxo(reader &r) {
    anim_fx_mesh *np = next_mesh(r);
    if (!np) return false;
    anim_fx_mesh &n = *np;
    n.kind = FX_MESH_KIND_MESH;
    bool flag = false;
    read_head(r, n, &flag);
    if (flag) n.rate_word |= FX_RATE_NODE_FLAG;
    if (!read_vertex_count(r, n)) return false;
    n.face_count = rd_int(r);
    if (!r.ok() || !count_ok(r, n.face_count, "a mesh node has a negative face count"))
        return false;
    n.faces = take(r, r.fx.faces, n.face_count, "more faces than the header counts");
    if (!r.ok()) return false;
    const size_t uv_per_set = (size_t)n.face_count * 3;
    // Before 0x3000d the texture coordinates lie in the face records, so the one set they fill
    // must exist ahead of the face loop. Later versions keep them in the frame records, and their
    // sets are made once the flags and frame count are known.
    if (!r.at_least(0x3000d)) {
        n.uv_sets = take(r, r.fx.uv_slots, 1, "more UV sets than the header counts");
        if (!r.ok()) return false;
        n.uv_set_count = 1;
        n.uv_buffer.assign(uv_per_set, anim_fx_uv{0, 0});
        n.uv_sets[0] = n.uv_buffer.data();
    }
    for (int i = 0; i < n.face_count; i++) {
        anim_fx_face &f = n.faces[i];
        for (int32_t &c : f.vertex)
            c = rd_int(r);
        if (!r.at_least(0x3000d))
            for (int c = 0; c < 3; c++) {
                anim_fx_uv &uv = n.uv_buffer[(size_t)i * 3 + (size_t)c];
                uv.u = rd_float(r);
                uv.v = rd_float(r);
            }
        for (auto &c : f.colour)
            for (uint8_t &ch : c)
                ch = colour_byte(rd_float(r));
        f.normal = rd_vector(r);
        f.second = rd_vector(r);
        f.plane = rd_float(r);
        f.material = rd_int(r);
        // Old files number material slots from 1, so slot 1 becomes 0.
        if (!r.at_least(0x40000)) f.material -= 1;
        f.spare = rd_int(r);
        for (int32_t &g : f.group)
            g = rd_int(r);
        if (!r.ok()) return false;
        for (int32_t c : f.vertex)
            if (c < 0 || c >= n.vertex_count)
                return r.fail("a face names a vertex it does not have");
    }
    if (!read_rate(r, n) || !read_times(r, n)) return false;
    n.material_count = rd_int(r);
    if (!r.ok() || !count_ok(r, n.material_count, "a mesh node has a negative material count"))
        return false;
    n.materials = take(r, r.fx.material_entries, n.material_count,
                       "more material entries than the header counts");
    if (!r.ok()) return false;
    // From 0x40000 a slot holds a table index. Before that the material itself stands here, and
    // the slot gets the index that next_material gave it.
    for (int i = 0; i < n.material_count; i++) {
        if (r.at_least(0x40000)) {
            n.materials[i] = rd_int(r);
        } else {
            int index = -1;
            if (!read_inline_mesh_material(r, n.rate(), n.frame_count, &index)) return false;
            n.materials[i] = index;
        }
    }
    n.centre = rd_vector(r);
    n.radius = rd_float(r);
    // Before 0x30002 two of the flags come in a word of their own. The regular flag word is ORed
    // in afterwards so that it does not wipe them.
    if (!r.at_least(0x30002)) {
        const int legacy = rd_int(r);
        if (legacy & 1) n.flags |= FX_MESH_FULL_BRIGHT;
        if (legacy & 2) n.flags |= FX_MESH_LEGACY_20;
    }
    n.flags |= rd_int(r);
    // Version 0x3000a alone stores one sprite size for the whole node. It becomes the default
    // read_positions falls back on, as frames have sizes of their own from 0x3000b.
    float def_w = -1.0f, def_h = -1.0f;
    if (r.v == 0x3000a && (n.flags & FX_MESH_SPRITE)) {
        def_w = rd_float(r);
        def_h = rd_float(r);
    }
    n.group_count = rd_int(r);
    if (!r.ok() || !count_ok(r, n.group_count, "a mesh node has a negative normal-group count"))
        return false;
    n.groups =
        take(r, r.fx.normal_groups, n.group_count, "more normal groups than the header counts");
    if (!r.ok()) return false;
    for (int i = 0; i < n.group_count; i++) {
        anim_fx_normal_group &g = n.groups[i];
        g = anim_fx_normal_group{};
        g.value = rd_int(r);
        g.vertex = rd_int(r);
        g.values[0] = rd_float(r);
        g.values[1] = rd_float(r);
        g.face_count = rd_int(r);
        if (!r.ok() || !count_ok(r, g.face_count, "a normal group has a negative face count"))
            return false;
        g.faces = take(r, r.fx.group_faces, g.face_count,
                       "more normal-group face references than the header counts");
        if (!r.ok()) return false;
        for (int k = 0; k < g.face_count; k++) {
            g.faces[k] = rd_int(r);
            if (r.ok() && (g.faces[k] < 0 || g.faces[k] >= n.face_count))
                return r.fail("a normal group names a face its node does not have");
        }
        if (g.vertex < 0 || g.vertex >= n.vertex_count)
            return r.fail("a normal group names a vertex its node does not have");
    }
    // The faces were read before the group and material counts, so the numbers they hold can be
    // tested only now.
    for (int i = 0; i < n.face_count; i++)
        for (int32_t g : n.faces[i].group)
            if (g < 0 || g >= n.group_count)
                return r.fail("a face names a normal group its node does not have");
    for (int i = 0; i < n.face_count; i++)
        if (n.faces[i].material >= n.material_count)
            return r.fail("a face names a material slot its node does not have");
    if (rd_bool(r, 0x30009, false)) n.rate_word |= FX_RATE_KEYFRAMED;
    if (!r.ok() || !take_frames(r, n)) return false;
    if (r.at_least(0x3000d)) {
        // Animated coordinates need a set per frame, otherwise one serves the node. A pair takes 8
        // bytes, so 10 faces over 20 frames need 10 * 3 * 8 * 20 = 4800 bytes, and in the animated
        // case the file must still hold them before the buffer is made.
        const int sets = (n.flags & FX_MESH_UV_ANIM) ? n.frame_count : 1;
        if ((n.flags & FX_MESH_UV_ANIM) &&
            (long long)uv_per_set * 8 * sets > (long long)r.s.size - r.s.position)
            return r.fail("a mesh node's texture coordinates run past the end of the file");
        n.uv_sets = take(r, r.fx.uv_slots, sets, "more UV sets than the header counts");
        if (!r.ok()) return false;
        n.uv_set_count = sets;
        // Brought to its final size before the set pointers are made, as growing it afterwards
        // would leave them dangling.
        n.uv_buffer.assign(uv_per_set * (size_t)sets, anim_fx_uv{0, 0});
        for (int k = 0; k < sets; k++)
            n.uv_sets[k] = n.uv_buffer.data() + uv_per_set * (size_t)k;
    }
    const bool va = n.flags & FX_MESH_VERTEX_ANIM;
    // Frame records vary in length. A frame may hold positions, texture coordinates, a transform,
    // a skipped byte and an opacity, in this order, and each condition has to match the file or
    // the following data is read from the wrong place.
    for (int i = 0; i < n.frame_count; i++) {
        if (va || i == 0) read_positions(r, n, i, true, def_w, def_h);
        if (r.at_least(0x3000d) && ((n.flags & FX_MESH_UV_ANIM) || i == 0)) {
            anim_fx_uv *uv = n.uv_sets[(n.flags & FX_MESH_UV_ANIM) ? i : 0];
            for (size_t k = 0; k < uv_per_set; k++) {
                uv[k].u = rd_float(r);
                uv[k].v = rd_float(r);
            }
        }
        if (needs_transform(r, n, i)) read_transform(r, n.transforms[i]);
        if (!r.at_least(0x30009)) skip(r, 1);
        // Before 0x40005 opacity belongs to the node's frame and is copied into the track of each
        // material the node uses. check_indices has not run yet, so the table index is tested on
        // the spot.
        if (!r.at_least(0x40005)) {
            const float opacity = clamp01(rd_float(r));
            for (int k = 0; k < n.material_count; k++) {
                const int m = n.materials[k];
                if (m >= 0 && m < r.fx.material_count && i < r.fx.materials[m].opacity.count)
                    r.fx.materials[m].opacity.values[i] = opacity;
            }
        }
        if (!r.ok()) return false;
    }
    if (n.keyframed() && !read_key_tracks(r, n)) return false;
    return r.ok();
}

// A sprite set's bounding sphere: centred on frame 0's offset, reaching the
// farthest vertex of any frame.
void sprite_set_bounds(anim_fx_mesh &n) {
    n.centre = n.frame_count > 0 ? n.frames[0].offset : zero_vector;
    float radius = 0.0f;
    const bool va = n.flags & FX_MESH_VERTEX_ANIM;
    // Frames are walked even when they share frame 0's positions, because their transform scales
    // can differ. The offset is not added, as the radius is measured from it: a stored 100 at
    // frame scale 0.02 and transform scale 1.5 reaches 3.
    for (int i = 0; i < n.frame_count; i++) {
        const anim_fx_mesh_frame &f = n.frames[va ? i : 0];
        if (!f.positions) continue;
        for (int k = 0; k < n.vertex_count; k++) {
            vector p = {f.positions[k * 3] * f.scale.x, f.positions[k * 3 + 1] * f.scale.y,
                        f.positions[k * 3 + 2] * f.scale.z};
            if (i < n.transform_count) {
                const vector &s = n.transforms[i].scale;
                p = {p.x * s.x, p.y * s.y, p.z * s.z};
            }
            radius = std::max(radius, vector_length(p));
        }
    }
    n.radius = radius;
}

// Reads a sprite set, which shares vertex count, timing, frames and keys with mesh nodes but has a
// sprite size and one texture in place of faces and materials. Each of its frame records ends with
// a visibility byte.
bool read_chne(reader &r) {
    anim_fx_mesh *np = next_mesh(r);
    if (!np) return false;
    anim_fx_mesh &n = *np;
    n.kind = FX_MESH_KIND_SPRITES;
    bool flag = false;
    read_head(r, n, &flag);
    if (flag) n.rate_word |= FX_RATE_NODE_FLAG;
    if (!read_vertex_count(r, n)) return false;
    n.sprite_size = rd_float(r);
    char texture[ANIM_FX_MEMBER_NAME_LEN + 1];
    rd_string(r, texture, ANIM_FX_MEMBER_NAME_LEN);
    n.flags = rd_int(r);
    if (!r.ok()) return false;
    n.sprite_bitmap = rd_texture(r, texture);
    if (!read_rate(r, n) || !read_times(r, n)) return false;
    if (rd_bool(r, 0x30009, false)) n.rate_word |= FX_RATE_KEYFRAMED;
    if (!r.ok() || !take_frames(r, n)) return false;
    const bool va = n.flags & FX_MESH_VERTEX_ANIM;
    for (int i = 0; i < n.frame_count; i++) {
        if (va || i == 0) read_positions(r, n, i, false, -1.0f, -1.0f);
        if (needs_transform(r, n, i)) read_transform(r, n.transforms[i]);
        if (rd_bool(r))
            n.frames[i].flags |= FX_FRAME_VISIBLE;
        else
            n.frames[i].flags &= ~FX_FRAME_VISIBLE;
        if (!r.ok()) return false;
    }
    if (n.keyframed() && !read_key_tracks(r, n)) return false;
    sprite_set_bounds(n);
    return r.ok();
}

// ---- lights, dummies, cameras, warps, emitters, selection sets ----

bool read_algt(reader &r) {
    if (r.fx.lights_read >= (int)r.fx.lights.size())
        return r.fail("more lights than the header counts");
    anim_fx_light &l = r.fx.lights[(size_t)r.fx.lights_read++];
    bool flag = false;
    read_head(r, l, &flag);
    // Bit 0 is the flag from the record's head; bit 1 comes from the second flag byte, after the
    // colour.
    l.flags = flag ? 1 : 0;
    l.pos = rd_vector(r);
    l.range = rd_float(r);
    l.spare = rd_float(r);
    l.r = rd_float(r);
    l.g = rd_float(r);
    l.b = rd_float(r);
    if (rd_bool(r)) l.flags |= 2;
    l.key_count = rd_int(r);
    if (!r.ok() || !count_ok(r, l.key_count, "a light has a negative key count")) return false;
    l.keys = take(r, r.fx.light_keys, l.key_count, "more light keys than the header counts");
    // Testing ok() in the loop condition also covers a failed take(): the keys are not touched
    // then, and the failure goes out through the return.
    for (int i = 0; r.ok() && i < l.key_count; i++) {
        anim_fx_light_key &k = l.keys[i];
        k.pos = rd_vector(r);
        k.range = rd_float(r);
        k.intensity = rd_float(r);
        k.r = rd_float(r);
        k.g = rd_float(r);
        k.b = rd_float(r);
        k.on = rd_bool(r) ? 1 : 0;
    }
    return r.ok();
}

// Shared by dummies and cameras. It stops once the read has failed, so callers may pass the result
// of take() without testing it; count must not exceed what was taken.
void read_pos_rot_keys(reader &r, anim_fx_pos_rot_key *keys, int count) {
    for (int i = 0; r.ok() && i < count; i++) {
        keys[i].pos = rd_vector(r);
        keys[i].rot = rd_quat(r);
    }
}

bool read_dmmy(reader &r) {
    if (r.fx.dummies_read >= (int)r.fx.dummies.size())
        return r.fail("more dummies than the header counts");
    anim_fx_dummy &d = r.fx.dummies[(size_t)r.fx.dummies_read++];
    bool flag = false;
    read_head(r, d, &flag);
    d.pos = rd_vector(r);
    d.rot = rd_quat(r);
    // The count keeps 15 bits because the word's top bit is the flag from the head: 40 keys with
    // the flag set give 0x8028.
    const int count = rd_int(r) & 0x7FFF;
    d.count_word = (uint16_t)(count | (flag ? 0x8000 : 0));
    if (!r.ok()) return false;
    d.keys = take(r, r.fx.dummy_keys, count, "more dummy keys than the header counts");
    read_pos_rot_keys(r, d.keys, count);
    return r.ok();
}

bool read_cmra(reader &r) {
    if (r.fx.cameras_read >= (int)r.fx.cameras.size())
        return r.fail("more cameras than the header counts");
    anim_fx_camera &c = r.fx.cameras[(size_t)r.fx.cameras_read++];
    read_head(r, c, nullptr);
    c.first_frame = rd_int(r);
    c.last_frame = rd_int(r);
    if (!r.ok()) return false;
    // The range includes its last frame from 0x3000e on: frames 0 to 30 have 31 keys there and 30
    // in older files.
    const long long count = (long long)c.last_frame - c.first_frame + (r.at_least(0x3000e) ? 1 : 0);
    if (count < 0 || count > 0x7FFFFFFF) return r.fail("a camera has a negative key count");
    c.key_count = (int)count;
    c.keys = take(r, r.fx.camera_keys, c.key_count, "more camera keys than the header counts");
    read_pos_rot_keys(r, c.keys, c.key_count);
    return r.ok();
}

bool read_warp(reader &r) {
    if (r.fx.warps_read >= (int)r.fx.warps.size())
        return r.fail("more space warps than the header counts");
    anim_fx_warp &w = r.fx.warps[(size_t)r.fx.warps_read++];
    read_head(r, w, nullptr);
    w.type = rd_int(r);
    w.key_count = rd_int(r);
    if (!r.ok() || !count_ok(r, w.key_count, "a space warp has a negative key count")) return false;
    w.keys = take(r, r.fx.warp_keys, w.key_count, "more warp keys than the header counts");
    for (int i = 0; r.ok() && i < w.key_count; i++) {
        anim_fx_warp_key &k = w.keys[i];
        k.pos = rd_vector(r);
        k.rot = rd_quat(r);
        k.strength = rd_float(r);
        k.decay = rd_float(r);
        k.turbulence = rd_float(r);
        k.frequency = rd_float(r);
        k.scale = rd_float(r);
    }
    if (!r.ok()) return false;
    // Set before the warp joins the ring, because read_part looks warps up by their name together
    // with the file's name.
    std::snprintf(w.file_name, sizeof w.file_name, "%s", r.own_name);
    anim_fx_warp_ring_add(&w);
    return true;
}

bool read_part(reader &r) {
    if (r.fx.emitters_read >= (int)r.fx.emitters.size())
        return r.fail("more emitters than the header counts");
    anim_fx_emitter &e = r.fx.emitters[(size_t)r.fx.emitters_read++];
    bool flag = false;
    read_head(r, e, &flag);
    // From 0x30010 the flags open the record. Older records have them after the shape, so until
    // then they count as 0 here.
    e.flags = rd_int(r, 0x30010, 0);
    const int warps = rd_int(r);
    if (!r.ok() || !count_ok(r, warps, "an emitter has a negative warp count")) return false;
    // Only three warps act on an emitter; further names are read past.
    const int linked = std::min(warps, ANIM_FX_MAX_WARPS);
    // The low bits count the linked warps and bit 31 is the flag from the head: five names with
    // the flag set give 0x80000003.
    e.warp_word = (uint32_t)linked | (flag ? 0x80000000u : 0);
    for (int i = 0; i < warps; i++) {
        char name[ANIM_FX_MEMBER_NAME_LEN + 1];
        rd_string(r, name, ANIM_FX_MEMBER_NAME_LEN);
        if (!r.ok()) return false;
        if (i < linked) e.warps[i] = anim_fx_warp_find(name, r.own_name);
    }
    e.start_frame = rd_int(r);
    e.frame_count = rd_int(r);
    if (!r.ok() || !count_ok(r, e.frame_count, "an emitter has a negative frame count"))
        return false;
    e.frames =
        take(r, r.fx.emitter_frames, e.frame_count, "more emitter frames than the header counts");
    if (!r.ok()) return false;
    if (r.at_least(0x40000)) {
        e.material = rd_int(r);
    } else if (!read_inline_emitter_material(r, e.flags, e.frame_count, &e.material)) {
        return false;
    }
    e.capacity = rd_int(r);
    e.emission_start = rd_int(r);
    e.life = rd_int(r);
    e.life_variation = rd_float(r);
    e.shape = rd_int(r);
    if (!r.at_least(0x30010)) e.flags = rd_int(r);
    if (!r.ok()) return false;
    if (e.capacity < 0) return r.fail("an emitter has a negative particle capacity");
    // Before 0x30005 these two are integers. A stored 25 becomes 0.25 in the percentage step
    // below, while a 1 stays 1.0.
    if (r.at_least(0x30005)) {
        e.grow_in = rd_float(r);
        e.shrink_out = rd_float(r);
    } else {
        e.grow_in = (float)rd_int(r);
        e.shrink_out = (float)rd_int(r);
    }
    // Values above 1 are percentages.
    if (e.grow_in > 1.0f) e.grow_in *= 0.01f;
    if (e.shrink_out > 1.0f) e.shrink_out *= 0.01f;
    // With both at zero shrink_out becomes 1; the two fades are treated the same way below.
    if (e.grow_in == 0.0f && e.shrink_out == 0.0f) e.shrink_out = 1.0f;
    e.fade_in = rd_float(r, 0x30006, 0.0f);
    e.fade_out = rd_float(r, 0x30006, 1.0f);
    if (e.fade_in == 0.0f && e.fade_out == 0.0f) e.fade_out = 1.0f;
    // The length is in the file for streak emitters alone, and by this point the flags are known
    // in old files too.
    if (e.flags & FX_EMIT_STREAKS) e.streak_length = rd_float(r);
    if (!r.at_least(0x3000d)) skip(r, 56);
    for (int i = 0; r.ok() && i < e.frame_count; i++) {
        anim_fx_emitter_key &f = e.frames[i];
        f.pos = rd_vector(r);
        f.rot = rd_quat(r);
        f.width = rd_float(r);
        f.length = rd_float(r);
        f.size = rd_float(r);
        // A value near the float range would overflow once scaled.
        f.speed = finite(r, rd_float(r) * 12.0f);
        // The variation is kept as a magnitude, so a minus sign in the file is dropped.
        f.speed_var = std::fabs(finite(r, rd_float(r) * 12.0f));
        f.birth_rate = rd_float(r);
        // An inline material took one opacity value per emitter frame with every one set to 1;
        // this replaces them frame by frame.
        if (!r.at_least(0x40005)) {
            const float opacity = clamp01(rd_float(r));
            if (e.material >= 0 && e.material < r.fx.material_count &&
                i < r.fx.materials[e.material].opacity.count)
                r.fx.materials[e.material].opacity.values[i] = opacity;
        }
        // The two maxima are tracked apart and may come from different frames, so their sum is an
        // upper bound for speed plus variation in a single frame.
        e.max_speed = std::max(e.max_speed, f.speed);
        e.max_speed_var = std::max(e.max_speed_var, f.speed_var);
    }
    return r.ok();
}

bool read_sels(reader &r) {
    if (r.fx.selsets_read >= (int)r.fx.selsets.size())
        return r.fail("more selection sets than the header counts");
    anim_fx_selset &set = r.fx.selsets[(size_t)r.fx.selsets_read++];
    rd_string(r, set.name, ANIM_FX_NAME_LEN);
    set.owner = &r.fx;
    set.member_count = rd_int(r);
    if (!r.ok() || !count_ok(r, set.member_count, "a selection set has a negative member count"))
        return false;
    set.members = take(r, r.fx.members, set.member_count,
                       "more selection-set members than the header counts");
    for (int i = 0; r.ok() && i < set.member_count; i++) {
        anim_fx_member &m = set.members[i];
        m.kind = rd_int(r);
        // Stays null when the kind is neither mesh nor emitter, or when no node of that name has
        // been read yet, and post_read passes over such members. A set must therefore follow its
        // nodes in the file to be linked. If several nodes share the name, the first one is taken.
        m.target = nullptr;
        char name[ANIM_FX_MEMBER_NAME_LEN + 1];
        rd_string(r, name, ANIM_FX_MEMBER_NAME_LEN);
        if (!r.ok()) return false;
        // Slots not read yet still carry "Unknown".
        if (m.kind == FX_MEMBER_MESH) {
            for (anim_fx_mesh &n : r.fx.meshes)
                if (std::strcmp(n.name, name) == 0) {
                    m.target = &n;
                    break;
                }
        } else if (m.kind == FX_MEMBER_EMITTER) {
            for (anim_fx_emitter &n : r.fx.emitters)
                if (std::strcmp(n.name, name) == 0) {
                    m.target = &n;
                    break;
                }
        }
    }
    return r.ok();
}

// Known tags are read by their own fields without a look at size, so a parser has to consume
// exactly its body, or the next tag is taken from the wrong bytes. size serves to pass over chunks
// with unknown tags.
bool read_chunk(reader &r, uint32_t id, int size) {
    if (id == TAG_SFXO) return read_sfxo(r);
    if (id == TAG_CHNE) return read_chne(r);
    if (id == TAG_ALGT) return read_algt(r);
    if (id == TAG_DMMY) return read_dmmy(r);
    if (id == TAG_PART) return read_part(r);
    if (id == TAG_WARP) return read_warp(r);
    if (id == TAG_CMRA) return read_cmra(r);
    if (id == TAG_SELS) return read_sels(r);
    if (id == TAG_MATL) {
        int index = -1;
        mesh_material *m = next_material(r, &index);
        return m && read_matl(r, *m);
    }
    if (id == TAG_MMOD) {
        // From 0x40000 the chunk holds just a table index. Before that it holds the material
        // itself, which takes a table slot and is also copied into default_material.
        if (r.at_least(0x40000)) {
            r.fx.default_material_index = rd_int(r);
            return r.ok();
        }
        int index = -1;
        mesh_material *m = next_material(r, &index);
        if (!m || !read_inline_default_material(r, *m)) return false;
        r.fx.default_material_index = index;
        r.fx.default_material = *m;
        return true;
    }
    // Tested here because skip() treats a negative size as nothing to do and would let it pass.
    if (size < 0 || size > r.s.size - r.s.position)
        return r.fail("a chunk runs past the end of the file");
    skip(r, size);
    return r.ok();
}

// ---- header ----

template <class T> void size_pool(anim_fx_pool<T> &p, int n) {
    p.items = std::vector<T>((size_t)std::max(n, 0));
    p.cursor = 0;
}

// Reads the counts in file order, fills in those the version lacks, and refuses a total beyond the
// memory budget before size_effect allocates anything. On success each entry of h is 0 or more.
bool read_header(reader &r, int (&h)[YFX_H_COUNT]) {
    bool given[YFX_H_COUNT] = {};
    for (int i = 0; i < YFX_H_COUNT; i++) {
        // In older files 4 bytes that are passed over stand ahead of the face count.
        if (i == YFX_H_FACES && !r.at_least(YFX_FACES_PADDED_BEFORE)) skip(r, 4);
        given[i] = r.at_least(YFX_HEADER_GATES[i].from);
        h[i] = given[i] ? rd_int(r) : YFX_HEADER_GATES[i].def;
    }
    if (!r.ok()) return r.fail("the file ends inside its header");
    // A count below 1 is an empty array or pool.
    auto count = [&](int i) { return std::max(h[i], 0); };
    // Files without this count may need one material per mesh material entry, one per emitter and
    // one for MMOD: 3 entries and 2 emitters give 6.
    if (!given[YFX_H_MATERIALS]) {
        const long long n = (long long)count(YFX_H_ENTRIES) + count(YFX_H_EMITTERS) + 1;
        if (n > 0x7FFFFFFF) return r.fail("the header asks for more materials than it may");
        h[YFX_H_MATERIALS] = (int)n;
    }
    // One glow value per material, which is what the inline readers take.
    if (!given[YFX_H_GLOW]) h[YFX_H_GLOW] = count(YFX_H_MATERIALS);
    // Reserves a full-length track for each material, with one more frame before 0x3000c: 6
    // materials and 30 frames give 6 * 31 = 186 values there and 180 from 0x3000c on.
    if (!given[YFX_H_OPACITY]) {
        const long long frames = (long long)count(YFX_H_FRAMES) + (r.at_least(0x3000c) ? 0 : 1);
        const long long n = (long long)count(YFX_H_MATERIALS) * frames;
        if (n > 0x7FFFFFFF) return r.fail("the header asks for more opacity values than it may");
        h[YFX_H_OPACITY] = (int)n;
    }
    // One set per mesh node, as read_sfxo takes when the coordinates lie in the face records.
    if (!given[YFX_H_UV_SLOTS]) h[YFX_H_UV_SLOTS] = count(YFX_H_MESHES);
    if (!given[YFX_H_TRANSFORMS]) h[YFX_H_TRANSFORMS] = count(YFX_H_MESH_FRAMES);
    // The derived counts above went through count(), so raw negatives can wait until here.
    // size_effect casts the entries to size_t and depends on this step.
    for (int &n : h)
        n = std::max(n, 0);

    // Bytes per item, indexed by header position, so a count added to the header needs its entry
    // at the same place. The two zeros stand for values that allocate nothing.
    const size_t sizes[YFX_H_COUNT] = {
        0,
        0,
        sizeof(anim_fx_mesh),
        sizeof(anim_fx_light),
        sizeof(anim_fx_dummy),
        sizeof(anim_fx_emitter),
        sizeof(anim_fx_warp),
        sizeof(anim_fx_camera),
        sizeof(anim_fx_selset),
        sizeof(mesh_material),
        sizeof(float),
        sizeof(float),
        sizeof(float),
        sizeof(anim_fx_face),
        sizeof(int32_t),
        sizeof(anim_fx_normal_group),
        sizeof(int32_t),
        sizeof(anim_fx_mesh_frame),
        sizeof(anim_fx_uv *),
        sizeof(anim_fx_transform),
        sizeof(anim_fx_key_track),
        sizeof(anim_fx_vec_key),
        sizeof(anim_fx_rot_key),
        sizeof(anim_fx_vec_key),
        sizeof(anim_fx_light_key),
        sizeof(anim_fx_pos_rot_key),
        sizeof(anim_fx_emitter_key),
        sizeof(anim_fx_warp_key),
        sizeof(anim_fx_pos_rot_key),
        sizeof(anim_fx_member),
    };
    // Summed in 64 bits, since a single product of a count and an item size can already exceed an
    // int.
    long long bytes = 0;
    for (int i = 0; i < YFX_H_COUNT; i++)
        bytes += (long long)h[i] * (long long)sizes[i];
    if (bytes > BUDGET_FLOOR + BUDGET_PER_FILE_BYTE * (long long)r.s.size)
        return r.fail("the header counts ask for more than such a file can hold");
    return true;
}

// Allocates the arrays and pools at their final sizes. While the chunks are read, nodes, tracks
// and set members store pointers into them, so none may be resized afterwards.
void size_effect(anim_fx &fx, const int (&h)[YFX_H_COUNT]) {
    fx.reserved = h[YFX_H_RESERVED];
    fx.frame_count = h[YFX_H_FRAMES];
    fx.meshes = std::vector<anim_fx_mesh>((size_t)h[YFX_H_MESHES]);
    fx.lights = std::vector<anim_fx_light>((size_t)h[YFX_H_LIGHTS]);
    fx.dummies = std::vector<anim_fx_dummy>((size_t)h[YFX_H_DUMMIES]);
    fx.emitters = std::vector<anim_fx_emitter>((size_t)h[YFX_H_EMITTERS]);
    fx.warps = std::vector<anim_fx_warp>((size_t)h[YFX_H_WARPS]);
    fx.cameras = std::vector<anim_fx_camera>((size_t)h[YFX_H_CAMERAS]);
    fx.selsets = std::vector<anim_fx_selset>((size_t)h[YFX_H_SELSETS]);
    fx.material_table = std::vector<mesh_material>((size_t)h[YFX_H_MATERIALS]);
    // Points into the table's own storage, so replacing material_table means setting this again.
    fx.materials = fx.material_table.data();
    fx.material_count = h[YFX_H_MATERIALS];
    size_pool(fx.mix_values, h[YFX_H_MIX]);
    size_pool(fx.glow_values, h[YFX_H_GLOW]);
    size_pool(fx.opacity_values, h[YFX_H_OPACITY]);
    size_pool(fx.faces, h[YFX_H_FACES]);
    size_pool(fx.material_entries, h[YFX_H_ENTRIES]);
    size_pool(fx.normal_groups, h[YFX_H_GROUPS]);
    size_pool(fx.group_faces, h[YFX_H_GROUP_FACES]);
    size_pool(fx.mesh_frames, h[YFX_H_MESH_FRAMES]);
    size_pool(fx.uv_slots, h[YFX_H_UV_SLOTS]);
    size_pool(fx.transforms, h[YFX_H_TRANSFORMS]);
    size_pool(fx.key_tracks, h[YFX_H_TRACKS]);
    size_pool(fx.pos_keys, h[YFX_H_POS_KEYS]);
    size_pool(fx.rot_keys, h[YFX_H_ROT_KEYS]);
    size_pool(fx.scale_keys, h[YFX_H_SCALE_KEYS]);
    size_pool(fx.light_keys, h[YFX_H_LIGHT_KEYS]);
    size_pool(fx.dummy_keys, h[YFX_H_DUMMY_KEYS]);
    size_pool(fx.emitter_frames, h[YFX_H_EMITTER_FRAMES]);
    size_pool(fx.warp_keys, h[YFX_H_WARP_KEYS]);
    size_pool(fx.camera_keys, h[YFX_H_CAMERA_KEYS]);
    size_pool(fx.members, h[YFX_H_MEMBERS]);
}

// Indices that only the whole file can check: material entries and emitter
// materials name slots of the table, which MATL chunks may fill later.
bool check_indices(reader &r) {
    for (const anim_fx_mesh &n : r.fx.meshes)
        for (int i = 0; i < n.material_count; i++)
            if (n.materials[i] < 0 || n.materials[i] >= r.fx.material_count)
                return r.fail("a mesh node names a material the table does not have");
    long long particles = 0;
    for (const anim_fx_emitter &e : r.fx.emitters) {
        // An emitter may go without a material, written as -1, whereas a mesh node's entry has to
        // name a slot.
        if (e.material < -1 || e.material >= r.fx.material_count)
            return r.fail("an emitter names a material the table does not have");
        // read_part has refused negative capacities, so no emitter can lower the sum. Three
        // emitters of 30000 make 90000, which exceeds the limit of 65536.
        particles += e.capacity;
    }
    if (particles > MAX_PARTICLES) return r.fail("the emitters hold more particles than they may");
    return true;
}

// Sets the flags that depend on the whole effect. It must run after check_indices has passed,
// because the last loop indexes the material table with the nodes' entries untested. Visibility is
// switched on for the nodes first and then taken from set members; in the reverse order the
// members would show again.
void post_read(anim_fx &fx) {
    for (anim_fx_mesh &n : fx.meshes)
        n.flags |= FX_MESH_VISIBLE;
    for (anim_fx_emitter &e : fx.emitters)
        e.flags |= FX_EMIT_VISIBLE;
    anim_fx_index_particles(fx);
    // Members of "$vis" sets start hidden.
    for (const anim_fx_selset &set : fx.selsets) {
        // Four characters are compared, so a longer name that begins with them counts as well.
        if (std::strncmp(set.name, "$vis", 4) != 0) continue;
        for (int i = 0; i < set.member_count; i++) {
            const anim_fx_member &m = set.members[i];
            if (!m.target) continue;
            if (m.kind == FX_MEMBER_MESH)
                static_cast<anim_fx_mesh *>(m.target)->flags &= ~FX_MESH_VISIBLE;
            else if (m.kind == FX_MEMBER_EMITTER)
                static_cast<anim_fx_emitter *>(m.target)->flags &= ~FX_EMIT_VISIBLE;
        }
    }
    // The draw passes a mesh node joins.
    for (anim_fx_mesh &n : fx.meshes)
        for (int i = 0; i < n.material_count; i++) {
            // An additive material puts the node in the additive pass and ends the search, though
            // an alpha bit set by an earlier material stays. Alpha is judged by the first texture;
            // the second has no say.
            const mesh_material &m = fx.materials[n.materials[i]];
            if (m.additive) {
                n.flags |= FX_MESH_ADDITIVE_PASS;
                break;
            }
            if (m.first.bitmap >= 0 && bm_has_alpha(m.first.bitmap)) n.flags |= FX_MESH_ALPHA_PASS;
        }
    fx.flags &= ~ANIM_FX_KEPT;
}

// Copies the reason into the global buffer, since why may point into the reader, which ends with
// the read, and prints a line to the console.
void refuse(const char *filename, const char *why) {
    std::snprintf(anim_fx_read_error, sizeof anim_fx_read_error, "%s", why);
    std::snprintf(message_text, sizeof message_text, "Effect %s refused: %s\n", filename, why);
    console_printf("%s", message_text);
}

} // namespace

// Parses an effect from memory into fx, returning false with the reason in anim_fx_read_error when
// the data is refused. fx is filled while the chunks are read, so after a refusal it can hold part
// of an effect. The tests ahead of the header return without a console line; later refusals go
// through refuse(), which prints one.
bool anim_fx_read_memory(anim_fx &fx, const uint8_t *data, int size, const char *filename) {
    anim_fx_read_error[0] = 0;
    // A name of exactly ANIM_FX_FILE_NAME_LEN characters is accepted and still fits own_name with
    // its terminator.
    if (!filename || std::strlen(filename) >= ANIM_FX_FILE_NAME_LEN + 1) {
        std::snprintf(anim_fx_read_error, sizeof anim_fx_read_error, "its name is too long");
        return false;
    }
    std::snprintf(fx.name, sizeof fx.name, "%s", filename);
    reader r(fx);
    yfile_strip_path(r.own_name, filename);
    yfile_stream_init_memory(r.s, data, size, filename);
    uint8_t magic[4] = {};
    if (!yfile_stream_read(r.s, magic, 4) || std::memcmp(magic, "YSFX", 4) != 0) {
        std::snprintf(anim_fx_read_error, sizeof anim_fx_read_error, "not an effect file");
        return false;
    }
    r.v = yfile_stream_read_int(r.s);
    if (r.s.error || r.v < ANIM_FX_VERSION_MIN) {
        std::snprintf(anim_fx_read_error, sizeof anim_fx_read_error, "too old a version");
        return false;
    }
    if (r.v >= 0x40000 && r.v <= 0x40004) {
        char text[256];
        std::snprintf(text, sizeof text, "Incompatible .yfx version. Please re-export \"%s\".\n",
                      filename);
        ERROR_FATAL(text);
    }
    fx.version = r.v;
    // Versioned reads are gated by the stream's own copy of the version, so this has to come
    // before read_header.
    yfile_stream_set_version(r.s, r.v);
    int h[YFX_H_COUNT];
    if (read_header(r, h)) {
        size_effect(fx, h);
        // Chunks run to the very end of the data, with no end marker. Stray bytes too few for a
        // tag and a size make the read fail.
        while (r.ok() && r.s.position < r.s.size) {
            const uint32_t id = yfile_stream_read_uint(r.s, 0, 0);
            const int chunk_size = yfile_stream_read_int(r.s);
            if (r.s.error) {
                r.fail("the file ends inside a chunk header");
                break;
            }
            if (!read_chunk(r, id, chunk_size)) break;
        }
        if (r.ok()) check_indices(r);
    }
    // A stream error carries no text of its own, so one that no parser explained gets this reason.
    if (!r.why && r.s.error) r.why = "the file ends inside a chunk";
    if (r.why) {
        refuse(filename, r.why);
        return false;
    }
    post_read(fx);
    return true;
}

// Loads the file and hands it to anim_fx_read_memory. bytes is gone once this returns, so whatever
// fx keeps has to be copied out of it, as the parsing functions do by storing values in the
// effect's own pools.
bool anim_fx_read(anim_fx &fx, const char *filename, int path_type) {
    std::vector<uint8_t> bytes;
    if (!filename || !yfile_read_all(filename, path_type, bytes)) {
        std::snprintf(anim_fx_read_error, sizeof anim_fx_read_error, "it cannot be opened");
        return false;
    }
    return anim_fx_read_memory(fx, bytes.data(), (int)bytes.size(), filename);
}
