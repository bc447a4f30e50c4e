/*
 * Turns the bytes of a .y3m file into a static_mesh and keeps loaded meshes in one fixed array,
 * searched by file name without regard to case. mesh_load makes the file name, looks in the array
 * and otherwise calls mesh_read, which hands the bytes to mesh_read_memory. There the header comes
 * first, because it sizes the arrays that chunks are read into and that submeshes point into. A
 * reader that fails sets *why and returns false up the chain, and mesh_read_memory prints the
 * reason. The queries after that work on what was read, and the last functions decide how long
 * cached meshes live.
 */
#include "ysdk/mesh/mesh.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Slots below cache_count hold meshes the cache owns; those from cache_count on are null. There
// are no gaps, so each search can stop at cache_count.
static_mesh *cache[MESH_CACHE_SIZE];
int cache_count = 0;

// Raw name bytes of a fixed field, ended at the first NUL.
template <size_t N> bool read_name(yfile_stream &s, char (&out)[N], int field) {
    char raw[256] = {};
    if (!yfile_stream_read(s, raw, field)) return false;
    // A name may fill its field with no NUL, so the length is bounded by the field and by the room
    // in out. A full 24-byte field read into char[25] gives n = 24 and a terminator at out[24].
    const size_t n = std::min(strnlen(raw, (size_t)field), N - 1);
    std::memcpy(out, raw, n);
    out[n] = 0;
    return true;
}

bool read_material(yfile_stream &s, const static_mesh &m, const submesh &sub, mesh_material &mat,
                   const char **why) {
    char texture[MESH_MATERIAL_NAME_LEN + 1], second[MESH_MATERIAL_NAME_LEN + 1];
    // The results of both name reads are ignored because the stream's error flag is tested once
    // after the last field. A failed read leaves the buffer unset, so neither name may be used
    // before that test.
    read_name(s, texture, MESH_MATERIAL_NAME_LEN);
    const float self_illum = yfile_stream_read_float(s, 0, 0.0f);
    const float v0 = yfile_stream_read_float(s, 0, 0.0f), v1 = yfile_stream_read_float(s, 0, 0.0f),
                v2 = yfile_stream_read_float(s, 0, 0.0f);
    read_name(s, second, MESH_MATERIAL_NAME_LEN);
    const int file_flags = yfile_stream_read_int(s);
    if (s.error) {
        *why = "a material is cut short";
        return false;
    }
    if (!texture[0]) {
        char text[256];
        std::snprintf(text, sizeof text, "Material has no texture.  Mesh is %s\nMesh file: %s\n",
                      sub.name, m.name);
        ERROR_FATAL(text);
    }
    // Both names are tested before the material is changed or a bitmap loaded, so a refusal leaves
    // nothing half set.
    for (const char *name : {texture, second})
        if (const char *refusal = bm_load_refusal(name)) {
            *why = refusal;
            return false;
        }
    mesh_material_reset(mat);
    mat.type = MESH_MATERIAL_ONE_TEXTURE;
    std::memcpy(mat.first.name, texture, sizeof texture);
    mat.first.bitmap = bm_load(texture, -1, true);
    mesh_material_set_track(mat, mat.glow, 1, &self_illum);
    // The file's three lighting values.
    mat.specular_level = v0;
    mat.glossiness = v1;
    mat.reflection_amount = v2;
    std::memcpy(mat.second.name, second, sizeof second);
    // The second texture is optional: an empty name gives bitmap -1 and loads nothing.
    mat.second.bitmap = second[0] ? bm_load(second, -1, true) : -1;
    mat.flags |= MESH_MATERIAL_OWNS_TRACKS;
    // Either cause is enough. A two-sided material is marked as alpha even when its bitmap has
    // none.
    if (bm_has_alpha(mat.first.bitmap) || (file_flags & MESH_FILE_MATERIAL_TWO_SIDED))
        mat.flags |= MESH_MATERIAL_ALPHA;
    mat.double_sided = (file_flags & MESH_FILE_MATERIAL_TWO_SIDED) ? 1 : 0;
    if (file_flags & MESH_FILE_MATERIAL_BIT0) mat.flags |= MESH_MATERIAL_FILE_BIT0;
    return true;
}

void refuse(const char *filename, const char *why) {
    std::snprintf(message_text, sizeof message_text, "Mesh %s refused: %s\n", filename, why);
    // The text goes through "%s" because a file name in it may hold a percent sign, which must not
    // be taken as a format.
    console_printf("%s", message_text);
}

} // namespace

// Compares with the bytes left instead of adding size to the position, which could overflow for a
// huge size. At position 40 of a 100-byte stream, 60 fits and 61 does not.
bool mesh_chunk_fits(const yfile_stream &s, int size) {
    return size >= 0 && size <= s.size - s.position;
}

void (*mesh_freed_hook)(const static_mesh *m) = nullptr;

// Also runs for a mesh whose reading failed halfway, so it meets submeshes without a set and
// materials that were never filled. The hook must stay first: its listener may still look at the
// geometry.
static_mesh::~static_mesh() {
    if (mesh_freed_hook) mesh_freed_hook(this);
    for (submesh &sm : submeshes)
        mesh_lod_set_free(sm.lod_set);
    for (mesh_material &mat : materials)
        mesh_material_destroy(mat);
}

// Expects the magic to be consumed already; the nine values read here are the other 36 of the
// header's 40 bytes. Every count is checked before the arrays are sized.
bool mesh_read_header(yfile_stream &s, static_mesh &m, const char **why) {
    m.version = yfile_stream_read_int(s);
    yfile_stream_set_version(s, m.version);
    m.submesh_count = yfile_stream_read_int(s);
    m.count_a = yfile_stream_read_int(s);
    m.count_b = yfile_stream_read_int(s);
    m.count_c = yfile_stream_read_int(s);
    m.material_count = yfile_stream_read_int(s);
    // This value is dropped, but must be read to keep the next counts in step.
    yfile_stream_read_int(s);
    m.prop_count = yfile_stream_read_int(s);
    m.csphere_count = yfile_stream_read_int(s);
    if (s.error) {
        *why = "the file ends inside its header";
        return false;
    }
    // No count may ask for more records than the file's bytes could describe.
    const int most = s.size / 8;
    for (int n : {m.submesh_count, m.material_count, m.prop_count, m.csphere_count, m.count_a,
                  m.count_b, m.count_c})
        if (n < 0 || n > most) {
            *why = "a header count is negative or larger than the file";
            return false;
        }
    // These sizes are final. Submeshes and switches later keep pointers into materials and
    // submeshes, and a further resize could move the elements from under them.
    m.submeshes.resize((size_t)m.submesh_count);
    m.switches.resize((size_t)m.submesh_count);
    m.materials.resize((size_t)m.material_count);
    m.props.resize((size_t)m.prop_count);
    m.cspheres.resize((size_t)m.csphere_count);
    return true;
}

// Fills slot index from a chunk body in file order: names, detail levels, materials, switch
// entries. index must be below the header's submesh count, which mesh_read_chunks checks. On
// failure the slot may be partly filled and is left to the mesh's destructor.
bool mesh_read_submesh(yfile_stream &s, static_mesh &m, int index, const char **why) {
    submesh &sub = m.submeshes[(size_t)index];
    submesh_switch &sw = m.switches[(size_t)index];
    if (!read_name(s, sub.name, MESH_SUBMESH_NAME_LEN) ||
        !read_name(s, sub.parent_name, MESH_SUBMESH_NAME_LEN)) {
        *why = "a submesh chunk is cut short";
        return false;
    }
    sw.sub = &sub;
    // names[0] is the submesh itself, so entry i of the file goes to names[i + 1]. The 25th byte
    // stays zero and ends a name of full length.
    std::memcpy(sw.names[0], sub.name, MESH_SUBMESH_NAME_LEN);
    switch (mesh_lod_set_read(s, &sub.lod_set, why)) {
    case MESH_READ_BAD:
        return false;
    case MESH_READ_OLD:
        // The rest of the chunk is not understood: the submesh stays
        // without geometry and materials.
        return true;
    case MESH_READ_OK:
        break;
    }
    const int count = yfile_stream_read_int(s);
    // Submeshes take their materials from the shared array one after another. With 5 in the header
    // and 3 used, a count of 2 passes and 3 is refused, so materials_used never passes the end.
    if (s.error || count < 0 || count > m.material_count - m.materials_used) {
        *why = "a submesh has more materials than the header counts";
        return false;
    }
    sub.material_count = count;
    sub.materials = count ? &m.materials[(size_t)m.materials_used] : nullptr;
    m.materials_used += count;
    for (int i = 0; i < count; i++)
        if (!read_material(s, m, sub, sub.materials[i], why)) return false;
    sw.entry_count = yfile_stream_read_int(s);
    if (s.error || sw.entry_count < 0 || sw.entry_count > MESH_SWITCH_MAX_ENTRIES) {
        *why = "a submesh has more than 2 switch entries";
        return false;
    }
    for (int i = 0; i < sw.entry_count; i++) {
        read_name(s, sw.names[i + 1], MESH_SUBMESH_NAME_LEN);
        sw.distances[i] = yfile_stream_read_float(s, 0, 0.0f);
    }
    // The slot after the last entry gets the largest float, so the final range has no upper end.
    // With the maximum of 2 entries this is distances[2], the last element.
    sw.distances[sw.entry_count] = FLT_MAX;
    if (s.error) {
        *why = "a switch list is cut short";
        return false;
    }
    // Each texture's material must be one of this submesh's.
    if (count > 0)
        for (int l = 0; l < sub.lod_set->lod_count; l++) {
            // mesh_lod_read stored these indices before the material count was known, so they can
            // only be checked here. With 3 materials, indices 0 to 2 pass.
            const mesh_lod *lod = sub.lod_set->lods[l];
            for (int t = 0; t < lod->texture_count; t++)
                if (lod->material_index[t] >= count) {
                    *why = "a texture names a material its submesh does not have";
                    return false;
                }
        }
    return true;
}

// Reads the 44 bytes of one record and tests for an error once at the end, so c may hold partial
// values when this returns false.
bool mesh_read_csphere(yfile_stream &s, mesh_csphere &c, const char **why) {
    read_name(s, c.name, MESH_SUBMESH_NAME_LEN);
    c.parent = yfile_stream_read_int(s);
    yfile_stream_read_vector(s, c.centre, 0, zero_vector);
    c.radius = yfile_stream_read_float(s, 0, 0.0f);
    if (s.error) *why = "a collision sphere is cut short";
    return !s.error;
}

bool mesh_read_chunks(yfile_stream &s, static_mesh &m, const char **why,
                      int (*other)(yfile_stream &, uint32_t, int, void *, const char **),
                      void *ctx) {
    // A file may end at a chunk boundary without the 0 id.
    while (s.position < s.size) {
        const uint32_t id = yfile_stream_read_uint(s, 0, 0);
        if (s.error) {
            *why = "the file ends inside a chunk header";
            return false;
        }
        // The closing id has no size after it, so this must come before the size is read.
        if (id == 0) return true;
        const int size = yfile_stream_read_int(s);
        if (s.error) {
            *why = "the file ends inside a chunk header";
            return false;
        }
        // Its payload is read as further chunks.
        if (id == MESH_CHUNK_DUMB) continue;
        if (other) {
            const int taken = other(s, id, size, ctx, why);
            if (taken < 0) return false;
            if (taken > 0) continue;
        }
        if (!mesh_chunk_fits(s, size)) {
            *why = "a chunk runs past the end of the file";
            return false;
        }
        // Unknown chunks are stepped over by their size, so files with extra kinds of data still
        // load.
        if (id != MESH_CHUNK_SUBM && id != MESH_CHUNK_CSPH) {
            if (size > 0) yfile_stream_skip(s, size);
            continue;
        }
        // Chunk bodies are read from their own bytes and the next chunk
        // starts where the size says.
        yfile_stream body;
        yfile_stream_init_memory(body, s.data + s.position, size, s.name);
        // The body is a fresh stream and does not know the version that the header gave to s.
        yfile_stream_set_version(body, m.version);
        if (id == MESH_CHUNK_SUBM) {
            if (m.submeshes_read >= m.submesh_count) {
                *why = "more submesh chunks than the header counts";
                return false;
            }
            if (!mesh_read_submesh(body, m, m.submeshes_read, why)) return false;
            // Counted only once the submesh is complete, so code that stops at submeshes_read
            // never sees a partly read one.
            m.submeshes_read++;
        } else {
            if (m.cspheres_read >= m.csphere_count) {
                *why = "more collision spheres than the header counts";
                return false;
            }
            if (!mesh_read_csphere(body, m.cspheres[(size_t)m.cspheres_read], why)) return false;
            m.cspheres_read++;
        }
        if (size > 0) yfile_stream_skip(s, size);
    }
    // Having fewer chunks than the header counts is no error. The remaining elements keep their
    // defaults, and submeshes_read and cspheres_read tell how many were filled.
    return true;
}

int mesh_read_memory(static_mesh &m, const uint8_t *data, int size, const char *filename) {
    const size_t n = std::min(std::strlen(filename), sizeof m.name - 1);
    std::memcpy(m.name, filename, n);
    m.name[n] = 0;
    yfile_stream s;
    yfile_stream_init_memory(s, data, size, filename);
    // A wrong magic means another kind of file, so this returns without printing a refusal.
    if (yfile_stream_read_uint(s, 0, 0) != MESH_MAGIC || s.error) return MESH_READ_RESULT_NOT_READ;
    const char *why = "damaged";
    if (!mesh_read_header(s, m, &why) || !mesh_read_chunks(s, m, &why)) {
        refuse(filename, why);
        return MESH_READ_RESULT_DAMAGED;
    }
    return MESH_READ_RESULT_OK;
}

// Both failure results are negative, which is all mesh_load tests for.
int mesh_read(static_mesh &m, const char *filename) {
    std::vector<uint8_t> bytes;
    if (!yfile_read_all(filename, YFILE_ANY_PATH_TYPE, bytes)) return MESH_READ_RESULT_NOT_READ;
    return mesh_read_memory(m, bytes.data(), (int)bytes.size(), filename);
}

// The two int parameters are ignored. An extension is cut only when its dot comes after the last
// slash: "tank.abc" becomes "tank.y3m", while "a.b/tank" keeps its folder and becomes
// "a.b/tank.y3m".
static_mesh *mesh_load(const char *name, int, int) {
    if (!name) return nullptr;
    std::string file = name;
    const size_t dot = file.rfind('.');
    const size_t slash = file.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
    file += ".y3m";
    // At most 67 characters fit beside the terminator. A longer name would be stored shortened and
    // then never match in the search below.
    if (file.size() >= MESH_NAME_LEN) {
        refuse(file.c_str(), "its name is too long");
        return nullptr;
    }
    // Searched before the test for a full cache, so a mesh already loaded is still found when no
    // slot is free.
    for (int i = 0; i < cache_count; i++)
        if (str_icmp(cache[i]->name, file.c_str()) == 0) return cache[i];
    if (cache_count >= MESH_CACHE_SIZE) {
        refuse(file.c_str(), "the mesh cache is full");
        return nullptr;
    }
    // Held by the unique_ptr until reading succeeds, so a failed mesh is freed and never enters
    // the cache.
    auto m = std::make_unique<static_mesh>();
    if (mesh_read(*m, file.c_str()) < 0) return nullptr;
    cache[cache_count] = m.release();
    return cache[cache_count++];
}

// Compares with the stored name as it is and adds no extension: "tank.y3m" can match, "tank"
// cannot.
bool mesh_is_loaded(const char *name) {
    if (!name) return false;
    for (int i = 0; i < cache_count; i++)
        if (str_icmp(cache[i]->name, name) == 0) return true;
    return false;
}

// Matches the start of a name, so "gun" finds "gun01", and the first match wins. Only the most
// detailed slot, lods[0] of the first submesh, is searched; a set that was read has at least one
// level. The index returned suits mesh_get_prop.
int mesh_find_prop(const static_mesh *m, const char *text) {
    if (!m || !text || m->submeshes_read < 1 || !m->submeshes[0].lod_set) return -1;
    const mesh_lod *lod = m->submeshes[0].lod_set->lods[0];
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < lod->props.size(); i++)
        if (str_nicmp(lod->props[i].name, text, n) == 0) return (int)i;
    return -1;
}

bool mesh_get_prop(const static_mesh *m, int index, vector *pos, matrix *orient) {
    if (!m || m->submeshes_read < 1 || !m->submeshes[0].lod_set) return false;
    const mesh_lod *lod = m->submeshes[0].lod_set->lods[0];
    if (index < 0 || index >= (int)lod->props.size()) return false;
    mesh_lod_get_prop(lod, index, pos, orient);
    return true;
}

// Matches by prefix as well. Spheres the file left out have empty names, which no non-empty text
// matches.
int mesh_find_csphere(const static_mesh *m, const char *text) {
    if (!m || !text) return -1;
    const size_t n = std::strlen(text);
    for (int i = 0; i < m->csphere_count; i++)
        if (str_nicmp(m->cspheres[(size_t)i].name, text, n) == 0) return i;
    return -1;
}

// The centre is the plain average of the submeshes' centres, and the radius reaches the far side
// of the farthest sphere. Centres at x = 0 and x = 10 with radii 2 and 4 give centre 5 and radius
// max(5 + 2, 5 + 4) = 9. With no detail sets both results are zero. m must not be null.
void mesh_get_bsphere(const static_mesh *m, vector *centre, float *radius) {
    vector mean = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < m->submeshes_read; i++)
        if (const mesh_lod_set *set = m->submeshes[(size_t)i].lod_set) {
            mean += set->centre;
            n++;
        }
    if (n) mean = mean * (1.0f / (float)n);
    float r = 0.0f;
    for (int i = 0; i < m->submeshes_read; i++)
        if (const mesh_lod_set *set = m->submeshes[(size_t)i].lod_set)
            r = std::max(r, vector_distance(mean, set->centre) + set->radius);
    if (centre) *centre = mean;
    if (radius) *radius = r;
}

// Joins the boxes of the submeshes that have a set. If none has, the result is inside out, with
// min at FLT_MAX and max at -FLT_MAX, so a caller must not take it for a real box.
void mesh_get_bbox(const static_mesh *m, vector *min, vector *max) {
    vector lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < m->submeshes_read; i++)
        if (const mesh_lod_set *set = m->submeshes[(size_t)i].lod_set)
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], set->box_min[k]);
                hi[k] = std::max(hi[k], set->box_max[k]);
            }
    if (min) *min = lo;
    if (max) *max = hi;
}

vector &mesh_submesh_get_center(const mesh_lod_set *set, vector &out) {
    out = set ? set->centre : zero_vector;
    return out;
}

void mesh_keep(static_mesh *m) {
    if (m) m->flags |= MESH_KEPT;
}

// Marks only the meshes cached now; one loaded later starts without the flag.
void mesh_keep_all() {
    for (int i = 0; i < cache_count; i++)
        cache[i]->flags |= MESH_KEPT;
}

// Packs the kept meshes to the front in their old order. kept never passes i, so no unread slot is
// overwritten: for kept, unkept, kept, the third moves to slot 1 and slot 2 is cleared.
void mesh_free_unkept() {
    int kept = 0;
    for (int i = 0; i < cache_count; i++) {
        if (cache[i]->flags & MESH_KEPT)
            cache[kept++] = cache[i];
        else
            delete cache[i];
    }
    for (int i = kept; i < cache_count; i++)
        cache[i] = nullptr;
    cache_count = kept;
}

// Frees m only if it is in the cache, whether kept or not. Later meshes move down one slot, so
// their indices change: removing slot 1 of 5 moves 3 pointers.
void mesh_cache_remove(static_mesh *m) {
    for (int i = 0; i < cache_count; i++)
        if (cache[i] == m) {
            delete m;
            std::memmove(&cache[i], &cache[i + 1], sizeof cache[0] * (size_t)(cache_count - i - 1));
            cache[--cache_count] = nullptr;
            return;
        }
}

// Frees kept meshes too, unlike mesh_free_unkept.
void mesh_cache_free_all() {
    for (int i = 0; i < cache_count; i++) {
        delete cache[i];
        cache[i] = nullptr;
    }
    cache_count = 0;
}

int mesh_cache_count() {
    return cache_count;
}

// An index is good only until the next removal, which may shift the slots. Out of range gives
// null.
static_mesh *mesh_cache_get(int i) {
    return i >= 0 && i < cache_count ? cache[i] : nullptr;
}
