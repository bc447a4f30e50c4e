/*
 * Reads the detail levels of a submesh and checks them before anything else uses them.
 * mesh_lod_set_read takes the distances and bounds, then calls mesh_lod_read for each level. A
 * level is one block of memory whose arrays are used in place: the batches hold pointers into it,
 * so the block must live as long as they do, and mesh_lod_free ends both together. Once the arrays
 * are cut and their indices checked, missing planes and the bounding groups are worked out from
 * them. Props and textures follow, and a level that fails on the way is freed whole.
 */
#include "ysdk/mesh/mesh_lod.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

// The cutter casts block bytes straight to vectors and planes, so byte order and struct sizes must
// equal those of the file.
static_assert(std::endian::native == std::endian::little, "mesh blocks are used in place");
static_assert(sizeof(vector) == 12 && sizeof(plane) == 16);

namespace {

// Rounds up to a multiple of 16: 33 becomes 48, 32 stays 32.
constexpr int align16(int n) {
    return (n + 15) & ~15;
}

// Built from single bytes, so p needs no alignment.
int32_t le32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

float lef(const uint8_t *p) {
    return std::bit_cast<float>(le32(p));
}

int remaining(const yfile_stream &s) {
    return s.size - s.position;
}

// Cuts the block into a batch's arrays in the fixed order, each at a
// 16-byte boundary.
struct cutter {
    mesh_lod &lod;
    // Offset of the next array. It is rounded up after each one, so it can end past block_size: an
    // array ending at 100 leaves it at 112.
    int pos;
    const char **why;

    // The next array of size bytes; null for an empty one. False when it
    // runs past the block.
    template <class T> bool take(int size, const T *&out) {
        out = nullptr;
        // An empty array uses no bytes and no padding, so pos must not move.
        if (size == 0) return true;
        // Written as a subtraction so that a large size cannot overflow the sum. In a 100-byte
        // block at offset 96, 4 bytes fit and 5 do not; a pos already past the end is refused too.
        if (size < 0 || pos > lod.block_size - size) {
            *why = "an array runs past the end of its block";
            return false;
        }
        out = reinterpret_cast<const T *>(lod.block + pos);
        pos = align16(pos + size);
        return true;
    }
};

// Checks the sizes against the counts first, then cuts the arrays, then checks their contents.
// make_planes and make_groups index positions through the triangles without tests of their own, so
// they depend on this having passed.
bool cut_batch(cutter &c, mesh_batch &b, const char **why) {
    mesh_lod &lod = c.lod;
    const int vc = b.vertex_count, tc = b.triangle_count;
    // Compared as indices, three to a triangle, since that is what the index buffer holds.
    if (vc > MESH_BATCH_MAX_VERTICES || 3 * tc > MESH_BATCH_MAX_INDICES) {
        *why = "a batch is larger than the vertex and index buffers";
        return false;
    }
    // Each array must hold its batch's vertices or triangles.
    if (b.positions_size < 12 * vc || b.triangles_size < 8 * tc ||
        (b.uv_size && b.uv_size < 8 * vc) || (b.duplicates_size && b.duplicates_size < 2 * vc) ||
        (b.skin_size && b.skin_size < 8 * vc)) {
        *why = "a batch array is smaller than its count";
        return false;
    }
    // The order of these calls is the layout of the block, and each moves the cutter on. Swapping
    // two would give arrays the wrong bytes. Normals have no size of their own and use that of the
    // positions. planes stays null when the level carries none, and make_planes fills it in later.
    const plane *planes = nullptr;
    if (!c.take(b.positions_size, b.positions) || !c.take(b.positions_size, b.normals) ||
        !c.take(b.uv_size, b.uvs) || !c.take(b.triangles_size, b.triangles) ||
        ((lod.flags & MESH_LOD_PLANES) && !c.take(16 * tc, planes)) ||
        !c.take(b.duplicates_size, b.duplicates) || !c.take(b.skin_size, b.skin) ||
        ((lod.flags & MESH_LOD_MORPH_MAP) && !c.take(2 * lod.vertex_count, b.morph)))
        return false;
    b.planes = planes;
    // Drawn, they are transformed, clipped and lit: a NaN or an infinity
    // would reach the clipper's and the fog's conversions to integers.
    auto finite = [](const vector &v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    for (int i = 0; i < vc; i++)
        if (!finite(b.positions[i]) || !finite(b.normals[i])) {
            *why = "a vertex is not a finite number";
            return false;
        }
    for (int t = 0; t < tc; t++)
        for (int k = 0; k < 3; k++)
            if (b.triangles[t].v[k] >= vc) {
                *why = "a triangle names a vertex its batch does not have";
                return false;
            }
    // An entry may name its own vertex or an earlier one, so a single forward pass finds the
    // shared vertex already handled. Entry 5 may be 5 but not 6.
    if (b.duplicates)
        for (int i = 0; i < vc; i++)
            if (b.duplicates[i] > i) {
                *why = "a vertex shares the position of one before its batch";
                return false;
            }
    // The map has one entry for each vertex of the level, not of the batch, hence the different
    // loop bound. Besides the batch's own indices, -1 is allowed.
    if (b.morph)
        for (int i = 0; i < lod.vertex_count; i++)
            if (b.morph[i] < -1 || b.morph[i] >= vc) {
                *why = "a morph map entry is outside its batch";
                return false;
            }
    return true;
}

// Planes of the triangles, for a level whose file carries none.
void make_planes(mesh_lod &lod) {
    // The total is counted first because the batches keep pointers into own_planes; growing it
    // while they are handed out could move the planes.
    size_t total = 0;
    for (const mesh_batch &b : lod.batches)
        total += b.triangle_count;
    lod.own_planes.resize(total);
    size_t at = 0;
    for (mesh_batch &b : lod.batches) {
        plane *out = lod.own_planes.data() + at;
        for (int t = 0; t < b.triangle_count; t++) {
            const mesh_triangle &tri = b.triangles[t];
            const vector &p0 = b.positions[tri.v[0]], &p1 = b.positions[tri.v[1]],
                         &p2 = b.positions[tri.v[2]];
            vector n;
            // Taking p2 - p1 as the second edge gives the same normal as p2 - p0, since the two
            // differ only by the first edge.
            vector_cross(n, p1 - p0, p2 - p1);
            // A triangle without area has a zero cross product, which has no length to divide by.
            vector_normalize_safe(n);
            plane_from_normal_point(out[t], n, p0);
        }
        b.planes = out;
        at += b.triangle_count;
    }
}

void grow(vector &mn, vector &mx, const vector &p) {
    for (int k = 0; k < 3; k++) {
        mn[k] = std::min(mn[k], p[k]);
        mx[k] = std::max(mx[k], p[k]);
    }
}

// Builds two layers of boxes over the triangles. A group is a run of triangles within one batch,
// the last of a batch being shorter: if a group held 16, a batch of 40 would give 16, 16 and 8. A
// super group covers consecutive groups and may span batches.
void make_groups(mesh_lod &lod) {
    for (size_t bi = 0; bi < lod.batches.size(); bi++) {
        const mesh_batch &b = lod.batches[bi];
        for (int first = 0; first < b.triangle_count; first += MESH_GROUP_TRIANGLES) {
            mesh_tri_group g;
            g.batch = (uint16_t)bi;
            g.first = (uint16_t)first;
            g.count = (uint16_t)std::min(MESH_GROUP_TRIANGLES, b.triangle_count - first);
            // Starting from a real vertex keeps the box tight without any sentinel values.
            g.min = g.max = b.positions[b.triangles[first].v[0]];
            for (int t = first; t < first + g.count; t++)
                for (int k = 0; k < 3; k++)
                    grow(g.min, g.max, b.positions[b.triangles[t].v[k]]);
            lod.groups.push_back(g);
        }
    }
    // Runs after all groups exist, because it refers to them by index and takes its bounds from
    // theirs.
    for (size_t first = 0; first < lod.groups.size(); first += MESH_SUPER_GROUPS) {
        mesh_super_group sg;
        sg.first = (int)first;
        sg.count = (int)std::min<size_t>(MESH_SUPER_GROUPS, lod.groups.size() - first);
        sg.min = lod.groups[first].min;
        sg.max = lod.groups[first].max;
        for (int g = sg.first; g < sg.first + sg.count; g++) {
            // Growing by both corners of a group's box is enough to enclose all of it.
            grow(sg.min, sg.max, lod.groups[(size_t)g].min);
            grow(sg.min, sg.max, lod.groups[(size_t)g].max);
        }
        lod.super_groups.push_back(sg);
    }
}

// A NUL-terminated name of at most 511 characters.
bool read_name(yfile_stream &s, char (&buf)[512]) {
    // The length is not stored, so bytes are read one at a time and the stream stops just after
    // the NUL. With no NUL in 512 bytes the name is refused.
    for (int i = 0; i < 512; i++) {
        if (!yfile_stream_read(s, &buf[i], 1)) return false;
        if (buf[i] == 0) return true;
    }
    return false;
}

} // namespace

// Returns a level the caller must release with mesh_lod_free, or null with *why set. The file
// gives the block first, then the sizes that say how to cut it, then the prop and texture counts,
// so each part is checked as soon as its numbers are known.
mesh_lod *mesh_lod_read(yfile_stream &s, const char **why) {
    // Owned here until it is whole: a texture name can end the program, and
    // whoever catches that must not lose the level.
    std::unique_ptr<mesh_lod, void (*)(mesh_lod *)> owner(new mesh_lod, mesh_lod_free);
    mesh_lod *lod = owner.get();
    auto fail = [&](const char *text) -> mesh_lod * {
        if (text) *why = text;
        return nullptr;
    };
    // Whose block it is is ours to say, not the file's.
    lod->flags = yfile_stream_read_int(s) & ~MESH_LOD_NOT_OWNED;
    lod->vertex_count = yfile_stream_read_int(s);
    const int batch_count = yfile_stream_read_u16(s);
    lod->block_size = yfile_stream_read_int(s);
    if (s.error) return fail("the file ends inside a level of detail");
    if (lod->vertex_count < 0 || lod->vertex_count > 0xFFFF)
        return fail("a level of detail has a bad vertex count");
    // Tested before allocating, so a damaged size cannot ask for more memory than the file has
    // bytes.
    if (lod->block_size < 0 || lod->block_size > remaining(s))
        return fail("a block runs past the end of the file");
    if (batch_count * MESH_BATCH_RECORD_SIZE > lod->block_size)
        return fail("a block is too small for its batch records");
    // aligned_alloc wants a size that is a multiple of the alignment. The extra byte keeps the
    // size above zero for an empty block and leaves at least one zero byte after the data.
    lod->block =
        static_cast<uint8_t *>(std::aligned_alloc(16, (size_t)align16(lod->block_size + 1)));
    if (!lod->block) return fail("out of memory for a block");
    std::memset(lod->block, 0, (size_t)align16(lod->block_size + 1));
    if (!yfile_stream_read(s, lod->block, lod->block_size)) return fail("a block is cut short");
    lod->trailing = yfile_stream_read_int(s);

    lod->batches.resize((size_t)batch_count);
    for (int i = 0; i < batch_count; i++) {
        mesh_batch &b = lod->batches[(size_t)i];
        b.vertex_count = yfile_stream_read_u16(s);
        b.triangle_count = yfile_stream_read_u16(s);
        b.positions_size = yfile_stream_read_u16(s);
        b.triangles_size = yfile_stream_read_u16(s);
        b.duplicates_size = yfile_stream_read_u16(s);
        b.skin_size = yfile_stream_read_u16(s);
        b.uv_size = yfile_stream_read_u16(s);
        b.mode = (gr_mode)yfile_stream_read_uint(s, 0, 0);
        // The texture slot is the one field of the record the block keeps.
        b.texture_slot = le32(lod->block + i * MESH_BATCH_RECORD_SIZE + 32);
    }
    // One test covers every batch, and must come before the sizes are used for cutting.
    if (s.error) return fail("the file ends inside the batch counts");
    // The arrays start after the batch records at the front of the block, and one cutter serves
    // all batches because each continues where the last ended.
    cutter c{*lod, align16(batch_count * MESH_BATCH_RECORD_SIZE), why};
    for (mesh_batch &b : lod->batches)
        if (!cut_batch(c, b, why)) return fail(nullptr);
    if (!(lod->flags & MESH_LOD_PLANES)) make_planes(*lod);
    make_groups(*lod);

    const int prop_count = yfile_stream_read_int(s);
    if (s.error) return fail("the file ends before the prop count");
    // The props start where the cutter stopped. The sum is made in long long because a large count
    // times the record size would overflow an int. A count of 0 skips the range test, as rounding
    // may have put c.pos past the end of the block.
    if (prop_count < 0 ||
        (prop_count > 0 &&
         (long long)c.pos + (long long)prop_count * MESH_PROP_RECORD_SIZE > lod->block_size))
        return fail("the props run past the end of their block");
    lod->props.resize((size_t)prop_count);
    for (int i = 0; i < prop_count; i++) {
        const uint8_t *p = lod->block + c.pos + i * MESH_PROP_RECORD_SIZE;
        mesh_prop &pr = lod->props[(size_t)i];
        std::memcpy(pr.name, p, MESH_PROP_NAME_LEN - 1);
        pr.orient = {lef(p + 68), lef(p + 72), lef(p + 76), lef(p + 80)};
        pr.pos = {lef(p + 84), lef(p + 88), lef(p + 92)};
        pr.parent = le32(p + 96);
    }

    lod->texture_count = yfile_stream_read_int(s);
    if (s.error) return fail("the file ends before the texture count");
    if (lod->texture_count < 0 || lod->texture_count > MESH_MAX_TEXTURES)
        return fail("a level of detail has more than 7 textures");
    for (int i = 0; i < lod->texture_count; i++) {
        // Checked against the submesh's materials later, in mesh_read_submesh, since those come
        // after the levels in the file.
        lod->material_index[i] = yfile_stream_read_u8(s);
        char name[512];
        if (s.error || !read_name(s, name)) return fail("a texture name is cut short or too long");
        if (const char *refusal = bm_load_refusal(name)) return fail(refusal);
        lod->textures[i] = bm_load(name, -1, true);
    }
    // The slots came from the block, but can be checked only now that the texture count is known.
    // With 3 textures, slot 2 passes and 3 is refused.
    for (const mesh_batch &b : lod->batches)
        if (b.texture_slot >= lod->texture_count) return fail("a batch names a missing texture");
    return owner.release();
}

// Leaves *out null unless the whole set was read, so a submesh never points at a partial one. An
// old set is not a failure: *why stays untouched and the stream stops right after the version, so
// the caller must leave the rest of the chunk alone.
mesh_read_status mesh_lod_set_read(yfile_stream &s, mesh_lod_set **out, const char **why) {
    *out = nullptr;
    const int version = yfile_stream_read_int(s);
    if (s.error) {
        *why = "the file ends before a level-of-detail set";
        return MESH_READ_BAD;
    }
    if (version <= MESH_LOD_SET_OLDEST_REFUSED) return MESH_READ_OLD;
    std::unique_ptr<mesh_lod_set, void (*)(mesh_lod_set *)> owner(new mesh_lod_set,
                                                                  mesh_lod_set_free);
    mesh_lod_set *set = owner.get();
    auto fail = [&](const char *text) {
        if (text) *why = text;
        return MESH_READ_BAD;
    };
    const int count = yfile_stream_read_int(s);
    // At least one level is required, and the prop lookups in mesh.cpp rely on it when they use
    // lods[0] untested.
    if (count < 1 || count > MESH_MAX_LODS)
        return fail("a submesh has not 1 to 3 levels of detail");
    for (int i = 0; i < count; i++)
        set->distances[i] = yfile_stream_read_float(s, 0, 0.0f);
    yfile_stream_read_vector(s, set->centre, 0, zero_vector);
    set->radius = yfile_stream_read_float(s, 0, 0.0f);
    yfile_stream_read_vector(s, set->box_min, 0, zero_vector);
    yfile_stream_read_vector(s, set->box_max, 0, zero_vector);
    if (s.error) return fail("the file ends inside a level-of-detail set");
    for (int i = 0; i < count; i++) {
        set->lods[i] = mesh_lod_read(s, why);
        if (!set->lods[i]) return fail(nullptr);
        // Raised after each level that succeeds, because mesh_lod_set_free goes by it. If the
        // third level fails, lod_count is 2 and just those two are freed.
        set->lod_count = i + 1;
    }
    *out = owner.release();
    return MESH_READ_OK;
}

// A block marked as not owned is left to its owner. mesh_lod_read clears that flag, so blocks it
// allocates are freed here. Pointers taken from the batches are dead afterwards.
void mesh_lod_free(mesh_lod *lod) {
    if (!lod) return;
    if (!(lod->flags & MESH_LOD_NOT_OWNED)) std::free(lod->block);
    delete lod;
}

void mesh_lod_set_free(mesh_lod_set *set) {
    if (!set) return;
    for (int i = 0; i < set->lod_count; i++)
        mesh_lod_free(set->lods[i]);
    delete set;
}

// Needs the whole name to match, ignoring case, whereas mesh_find_prop accepts a prefix.
int mesh_lod_find_prop(const mesh_lod *lod, const char *name) {
    if (!lod || !name) return -1;
    for (size_t i = 0; i < lod->props.size(); i++)
        if (str_icmp(lod->props[i].name, name) == 0) return (int)i;
    return -1;
}

// Either output may be null. For a bad index both are left as they were, so a caller that cannot
// be sure of the index must test it first.
void mesh_lod_get_prop(const mesh_lod *lod, int index, vector *pos, matrix *orient) {
    if (!lod || index < 0 || index >= (int)lod->props.size()) return;
    const mesh_prop &p = lod->props[(size_t)index];
    if (pos) *pos = p.pos;
    if (orient) quat_to_matrix(*orient, p.orient);
}
