/*
 * Builds a static mesh as bytes from the inside out. y3m_layout fixes where each array of a level
 * lies, block_of fills a zeroed block at those offsets, and lod_bytes writes the block with its
 * counts, a second list of batch sizes and the textures. Levels go into a set, the set into a
 * submesh body and the body into a chunk; y3m_build puts the header before the chunks. A chunk
 * holds finished bytes, so y3m_fit_set and other changes to a set must come before
 * y3m_submesh_chunk or y3m_file_of.
 */
#include "tools/y3m_writer.h"

#include "tools/byte_builder.h"
#include "tools/file_writer.h"
#include "tools/le_bytes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// The arrays are copied into the block as raw memory, so neither element type may contain padding.
static_assert(sizeof(vector) == 12 && sizeof(std::array<uint16_t, 4>) == 8);

namespace {

int align16(int n) {
    // Rounds up to a multiple of 16: 56 becomes 64, and 64 stays 64.
    return (n + 15) & ~15;
}

struct batch_sizes {
    int vc, tc, pos, tri, uv, dup, skin;
};

// vc and tc are counts and the rest are bytes: 4 vertices give pos 48 and 2 triangles give tri 16.
// An override replaces the computed number in the layout, the records and the copy alike, so the
// arrays after a changed size move with it.
batch_sizes sizes_of(const y3m_batch &b) {
    batch_sizes s;
    s.vc = byte_pick(b.vertex_count, (int)b.positions.size());
    s.tc = byte_pick(b.triangle_count, (int)b.triangles.size());
    s.pos = byte_pick(b.positions_size, 12 * (int)b.positions.size());
    s.tri = byte_pick(b.triangles_size, 8 * (int)b.triangles.size());
    s.uv = byte_pick(b.uv_size, b.uvs.empty() ? 0 : 4 * (int)b.uvs.size());
    s.dup = byte_pick(b.duplicates_size, b.duplicates.empty() ? 0 : 2 * (int)b.duplicates.size());
    s.skin = byte_pick(b.skin_size, (int)b.skin.size());
    return s;
}

int lod_vertex_count(const y3m_lod &lod) {
    if (lod.vertex_count >= 0) return lod.vertex_count;
    int n = 0;
    for (const y3m_batch &b : lod.batches)
        n += (int)b.positions.size();
    return n;
}

// Copies what data there is into the block at off, at most size bytes.
void place(std::vector<uint8_t> &block, int off, int size, const void *data, size_t data_size) {
    const size_t n = std::min((size_t)std::max(size, 0), data_size);
    // An array that does not fit whole is left out rather than cut. This also covers offset -1,
    // which marks an absent array, and a block shortened by block_size_delta.
    if (off < 0 || (size_t)off + n > block.size()) return;
    if (n) std::memcpy(block.data() + off, data, n);
}

void put_le32(std::vector<uint8_t> &block, int off, uint32_t v) {
    if (off < 0 || (size_t)off + 4 > block.size()) return;
    for (int i = 0; i < 4; i++)
        block[(size_t)off + i] = (uint8_t)(v >> (8 * i));
}
void put_le16(std::vector<uint8_t> &block, int off, uint16_t v) {
    if (off < 0 || (size_t)off + 2 > block.size()) return;
    block[(size_t)off] = (uint8_t)v;
    block[(size_t)off + 1] = (uint8_t)(v >> 8);
}

// Gives four floats per triangle: the unit normal and the distance term that makes the plane
// equation zero at p0. The triangle (0, 0, 2), (1, 0, 2), (0, 1, 2) has edges (1, 0, 0) and (-1,
// 1, 0), hence normal (0, 0, 1) and a last value of -2.
std::vector<float> planes_of(const y3m_batch &b) {
    std::vector<float> out;
    for (const auto &t : b.triangles) {
        auto at = [&](int k) {
            // An index beyond the positions reads as the origin, so batches with bad indices can
            // still be built.
            return t[k] < b.positions.size() ? b.positions[t[k]] : vector{0, 0, 0};
        };
        const vector p0 = at(0), p1 = at(1), p2 = at(2);
        const vector e1 = p1 - p0, e2 = p2 - p1;
        vector n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                    e1.x * e2.y - e1.y * e2.x};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A triangle without area has a zero normal, which is kept as it is to avoid dividing by
        // zero.
        if (len > 0.0f) n = n * (1.0f / len);
        out.insert(out.end(), {n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z)});
    }
    return out;
}

std::vector<uint8_t> block_of(const y3m_lod &lod, const y3m_block_layout &layout) {
    // The delta changes the block but not the layout: a cut block loses what lies at its end, and
    // the offsets stay as computed.
    std::vector<uint8_t> block((size_t)std::max(0, layout.size + lod.block_size_delta), 0);
    for (size_t i = 0; i < lod.batches.size(); i++) {
        const y3m_batch &b = lod.batches[i];
        const batch_sizes s = sizes_of(b);
        const y3m_block_layout::batch_offsets &o = layout.batches[i];
        // The records stand at the start of the block, before the first array. Bytes 4 to 31, 36
        // to 39 and 54 to 55 of each are not set here and stay zero.
        const int rec = (int)i * 56;
        put_le32(block, rec + 0, b.mode);
        put_le32(block, rec + 32, (uint32_t)b.texture_slot);
        put_le16(block, rec + 40, (uint16_t)s.vc);
        put_le16(block, rec + 42, (uint16_t)s.tc);
        put_le16(block, rec + 44, (uint16_t)s.pos);
        put_le16(block, rec + 46, (uint16_t)s.tri);
        put_le16(block, rec + 48, (uint16_t)s.uv);
        put_le16(block, rec + 50, (uint16_t)s.skin);
        put_le16(block, rec + 52, (uint16_t)s.dup);
        place(block, o.positions, s.pos, b.positions.data(), b.positions.size() * 12);
        // Normals share the byte size of the positions, so a copy is brought to the same length:
        // missing ones become zero vectors, surplus ones are dropped.
        std::vector<vector> normals = b.normals;
        normals.resize(b.positions.size(), vector{0, 0, 0});
        place(block, o.normals, s.pos, normals.data(), normals.size() * 12);
        place(block, o.uvs, s.uv, b.uvs.data(), b.uvs.size() * 4);
        place(block, o.triangles, s.tri, b.triangles.data(), b.triangles.size() * 8);
        if (lod.flags & 0x20) {
            const std::vector<float> pl = planes_of(b);
            // The room follows the written triangle count, so a count set above the real one
            // leaves zeroes after the last plane.
            place(block, o.planes, 16 * s.tc, pl.data(), pl.size() * 4);
        }
        place(block, o.duplicates, s.dup, b.duplicates.data(), b.duplicates.size() * 2);
        if (s.skin > 0) place(block, o.skin, s.skin, b.skin.data(), b.skin.size());
        if (lod.flags & 0x1) {
            // Each batch carries an array as long as the whole level's vertex count, not its own.
            // With batches of 4 and 6 vertices both hold 10 entries, 20 bytes, and entries not
            // given are -1.
            std::vector<int16_t> morph = b.morph;
            morph.resize((size_t)lod_vertex_count(lod), -1);
            place(block, o.morph, 2 * lod_vertex_count(lod), morph.data(), morph.size() * 2);
        }
    }
    for (size_t i = 0; i < lod.props.size(); i++) {
        const y3m_prop &p = lod.props[i];
        const int off = layout.props + (int)i * 100;
        // Props lie one after another, so once one does not fit, the later ones cannot either.
        if (off < 0 || (size_t)off + 100 > block.size()) break;
        // The name field is 68 bytes; stopping at 67 leaves its last byte zero as the terminator.
        // The orientation follows at 68, the position at 84 and the parent at 96.
        const size_t n = std::min<size_t>(p.name.size(), 67);
        std::memcpy(block.data() + off, p.name.data(), n);
        const float v[7] = {p.orient.x, p.orient.y, p.orient.z, p.orient.w,
                            p.pos.x,    p.pos.y,    p.pos.z};
        std::memcpy(block.data() + off + 68, v, sizeof v);
        put_le32(block, off + 96, (uint32_t)p.parent);
    }
    return block;
}

void lod_bytes(byte_builder &o, const y3m_lod &lod) {
    const y3m_block_layout layout = y3m_layout(lod);
    const std::vector<uint8_t> block = block_of(lod, layout);
    o.i32(lod.flags);
    o.i32(lod_vertex_count(lod));
    o.u16((uint16_t)lod.batches.size());
    // block_size_field changes just the number written here; the block itself follows at its real
    // length.
    o.i32(byte_pick(lod.block_size_field, (int)block.size()));
    o.bytes(block.data(), block.size());
    o.i32(lod.trailing);
    for (const y3m_batch &b : lod.batches) {
        const batch_sizes s = sizes_of(b);
        o.u16((uint16_t)s.vc);
        o.u16((uint16_t)s.tc);
        o.u16((uint16_t)s.pos);
        o.u16((uint16_t)s.tri);
        // From here the order differs from the block's records, which hold uv, skin, dup. The two
        // lists must not be brought into line with each other.
        o.u16((uint16_t)s.dup);
        o.u16((uint16_t)s.skin);
        o.u16((uint16_t)s.uv);
        o.u32(b.mode);
    }
    o.i32(byte_pick(lod.prop_count, (int)lod.props.size()));
    o.i32(byte_pick(lod.texture_count, (int)lod.textures.size()));
    for (const y3m_texture &t : lod.textures) {
        // The index is written as one signed byte, so -1 becomes 0xFF. The name after it has no
        // fixed width and ends at the zero byte.
        o.u8((uint8_t)(int8_t)t.material_index);
        o.bytes(t.name.data(), t.name.size());
        o.u8(0);
    }
}

} // namespace

// Walks the arrays in the order they are stored, with pos as the next free offset, kept a multiple
// of 16. One batch of 3 vertices and 1 triangle, without uvs and with the default flags, puts
// positions at 64, normals at 112, triangles at 160 and planes at 176, and ends at 192. Empty uvs
// and duplicates take no room but still get an offset, while absent planes, skin and morph get -1.
// block_of relies on these offsets, so both must test the same flags.
y3m_block_layout y3m_layout(const y3m_lod &lod) {
    y3m_block_layout l;
    int pos = align16(56 * (int)lod.batches.size());
    auto take = [&pos](int size) {
        const int at = pos;
        pos = align16(pos + size);
        return at;
    };
    for (const y3m_batch &b : lod.batches) {
        const batch_sizes s = sizes_of(b);
        y3m_block_layout::batch_offsets o{};
        o.positions = take(s.pos);
        o.normals = take(s.pos);
        o.uvs = take(s.uv);
        o.triangles = take(s.tri);
        o.planes = (lod.flags & 0x20) ? take(16 * s.tc) : -1;
        o.duplicates = take(s.dup);
        o.skin = s.skin > 0 ? take(s.skin) : -1;
        o.morph = (lod.flags & 0x1) ? take(2 * lod_vertex_count(lod)) : -1;
        l.batches.push_back(o);
    }
    l.props = pos;
    // Props are packed at 100 bytes each with no alignment after them, so the size need not be a
    // multiple of 16.
    l.size = pos + 100 * (int)lod.props.size();
    return l;
}

std::vector<uint8_t> y3m_lod_set_bytes(const y3m_lod_set &set) {
    byte_builder o;
    o.i32(set.version);
    const int count = byte_pick(set.lod_count, (int)set.lods.size());
    o.i32(count);
    // The number of distances follows the written count, not the levels present: lod_count 3 with
    // one level writes three distances, the missing ones 0, and then one level.
    for (int i = 0; i < count; i++)
        o.f32(i < (int)set.distances.size() ? set.distances[(size_t)i] : 0.0f);
    o.vec(set.centre);
    o.f32(set.radius);
    o.vec(set.box_min);
    o.vec(set.box_max);
    for (const y3m_lod &lod : set.lods)
        lod_bytes(o, lod);
    return o.b;
}

std::vector<uint8_t> y3m_submesh_body(const y3m_submesh &sub) {
    byte_builder o;
    o.field(sub.name, 24);
    o.field(sub.parent, 24);
    const std::vector<uint8_t> set = y3m_lod_set_bytes(sub.set);
    o.bytes(set.data(), set.size());
    o.i32(byte_pick(sub.material_count, (int)sub.materials.size()));
    for (const y3m_material &m : sub.materials) {
        o.field(m.texture, 32);
        o.f32(m.self_illumination);
        for (float v : m.values)
            o.f32(v);
        o.field(m.second, 32);
        o.i32(m.flags);
    }
    o.i32(byte_pick(sub.switch_count, (int)sub.switches.size()));
    for (const y3m_switch_entry &e : sub.switches) {
        o.field(e.name, 24);
        o.f32(e.distance);
    }
    return o.b;
}

std::vector<uint8_t> y3m_csphere_body(const y3m_csphere &c) {
    byte_builder o;
    o.field(c.name, 24);
    o.i32(c.parent);
    o.vec(c.centre);
    o.f32(c.radius);
    return o.b;
}

y3m_chunk y3m_submesh_chunk(const y3m_submesh &sub) {
    return {y3m_fourcc("SUBM"), y3m_submesh_body(sub), -1};
}

y3m_chunk y3m_csphere_chunk(const y3m_csphere &c) {
    return {y3m_fourcc("CSPH"), y3m_csphere_body(c), -1};
}

y3m_file y3m_file_of(const std::vector<y3m_submesh> &subs,
                     const std::vector<y3m_csphere> &spheres) {
    y3m_file f;
    // The counts are fixed here, so chunks added to the file later do not change them. Materials
    // have to be counted now, since y3m_build sees chunk bodies only as bytes.
    f.submesh_count = (int)subs.size();
    f.csphere_count = (int)spheres.size();
    f.material_count = 0;
    for (const y3m_submesh &s : subs) {
        f.material_count += (int)s.materials.size();
        f.chunks.push_back(y3m_submesh_chunk(s));
    }
    for (const y3m_csphere &c : spheres)
        f.chunks.push_back(y3m_csphere_chunk(c));
    return f;
}

std::vector<uint8_t> y3m_build(const y3m_file &f) {
    byte_builder o;
    int subs = 0, spheres = 0;
    for (const y3m_chunk &c : f.chunks) {
        subs += c.id == y3m_fourcc("SUBM");
        spheres += c.id == y3m_fourcc("CSPH");
    }
    o.u32(f.magic);
    o.i32(f.version);
    o.i32(byte_pick(f.submesh_count, subs));
    o.i32(f.count_a);
    o.i32(f.count_b);
    o.i32(f.count_c);
    o.i32(byte_pick(f.material_count, 0));
    o.i32(f.ignored);
    o.i32(f.prop_count);
    o.i32(byte_pick(f.csphere_count, spheres));
    for (const y3m_chunk &c : f.chunks) {
        o.u32(c.id);
        // A given size changes the field alone; the body is still written in full.
        o.i32((int32_t)(c.size >= 0 ? c.size : (int64_t)c.body.size()));
        o.bytes(c.body.data(), c.body.size());
    }
    // The end mark is an id with no size field after it.
    if (f.terminate) o.u32(0);
    return o.b;
}

bool y3m_write(const std::string &path, const y3m_file &f, std::string *error) {
    const std::vector<uint8_t> bytes = y3m_build(f);
    return file_write(path, bytes.data(), bytes.size(), error);
}

// Works in two passes, because the centre is known only once every level has been seen, and all
// levels must move by the same amount to stay aligned. With x from 2 to 6 the centre is 4 and the
// box runs from -2 to 2. Call it once per set: a second call would find the positions already
// centred and replace the centre with one near zero.
void y3m_fit_set(y3m_lod_set &set) {
    vector lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    for (const y3m_lod &lod : set.lods)
        for (const y3m_batch &b : lod.batches)
            for (const vector &p : b.positions) {
                any = true;
                for (int k = 0; k < 3; k++) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
            }
    // A set without vertices keeps the bounds it came with, centre and radius included.
    if (!any) return;
    set.centre = (lo + hi) * 0.5f;
    set.radius = 0.0f;
    for (y3m_lod &lod : set.lods)
        for (y3m_batch &b : lod.batches)
            for (vector &p : b.positions) {
                p = p - set.centre;
                set.radius = std::max(set.radius, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
            }
    set.box_min = lo - set.centre;
    set.box_max = hi - set.centre;
}
