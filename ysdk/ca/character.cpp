/*
 * Loads character files into a fixed table and keeps each character's skeleton, tags and list of
 * motions. character_load takes a free slot, reads the file through the mesh reader with
 * character_chunk handling the bone chunks, and marks the slot used only when everything has
 * passed. Motions are registered afterwards, each entry holding a reference on a cached motion
 * slot that unloading gives back. Bones, tags and props share one run of indices, in that order,
 * which the find functions return and the pose code accepts.
 */
#include "ysdk/ca/character.h"

#include "ysdk/console/console.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Slots never move, so a pointer to a character stays usable until its slot is reset. A slot is
// free when CHARACTER_USED is clear.
base_character table[MAX_BASE_CHARACTERS];

float get_float(const uint8_t *p) {
    return std::bit_cast<float>(wire_get_u32(p));
}

// Frees the mesh and rebuilds the slot in place with default values. Motion references are not
// given back here, so a character with registered motions has to go through character_unload.
void reset(base_character &c) {
    delete c.mesh;
    c.~base_character();
    new (&c) base_character();
}

constexpr uint32_t CHARACTER_MAGIC = mesh_fourcc("ZQCM");
constexpr uint32_t CHUNK_BONE = mesh_fourcc("BONE");
constexpr uint32_t CHUNK_WAIT = mesh_fourcc("WAIT");

// The chunks a character adds to the mesh file's: its bones, a chunk whose
// payload is read as further chunks, and a single submesh.
int character_chunk(yfile_stream &s, uint32_t id, int size, void *ctx, const char **why) {
    auto &c = *static_cast<base_character *>(ctx);
    // Claimed without skipping its payload, so the reader carries on inside it and meets the
    // nested chunks.
    if (id == CHUNK_WAIT) return 1;
    // The first submesh falls through to the return of 0, which leaves the chunk to the mesh
    // reader.
    if (id == MESH_CHUNK_SUBM && c.mesh->submeshes_read > 0) {
        *why = "a character carries one submesh";
        return -1;
    }
    if (id != CHUNK_BONE) return 0;
    if (!mesh_chunk_fits(s, size)) {
        *why = "a chunk runs past the end of the file";
        return -1;
    }
    // A second skeleton is passed over.
    if (c.bone_count == 0 && !character_read_bones(c, s.data + s.position, size, why)) return -1;
    // The bones were read through a pointer, which did not move the stream, so the payload still
    // has to be stepped over.
    yfile_stream_skip(s, size);
    return 1;
}

// Every vertex of the mesh must name bones of the skeleton.
const char *check_skin(const base_character &c) {
    const mesh_lod_set *set = c.first_submesh->lod_set;
    for (int l = 0; l < set->lod_count; l++)
        for (const mesh_batch &b : set->lods[l]->batches) {
            if (b.vertex_count && !b.skin) return "a batch of the mesh has no skin weights";
            for (int v = 0; v < b.vertex_count; v++) {
                // Eight bytes per vertex: four weights, then four bone indices. As in skinning,
                // the first weight of 0 ends the list, so indices behind it are not checked.
                const uint8_t *w = b.skin + 8 * v;
                for (int k = 0; k < 4 && w[k]; k++)
                    if (w[4 + k] >= c.bone_count) return "a vertex names a bone the skeleton lacks";
            }
        }
    return nullptr;
}

} // namespace

// Expects a freshly reset character: the mesh pointer is overwritten and tags are appended to the
// present count. After a failure the character may be half filled, and character_load resets it.
bool character_read(base_character &c, const uint8_t *data, int size, const char *filename) {
    yfile_stream s;
    yfile_stream_init_memory(s, data, size, filename);
    // A file with another signature is turned down silently; the refusals further on print their
    // reason.
    if (yfile_stream_read_uint(s, 0, 0) != CHARACTER_MAGIC || s.error) return false;
    c.mesh = new static_mesh;
    std::snprintf(c.mesh->name, sizeof c.mesh->name, "%s", filename);
    const char *why = "damaged";
    bool ok = mesh_read_header(s, *c.mesh, &why) &&
              mesh_read_chunks(s, *c.mesh, &why, character_chunk, &c);
    if (ok && (c.mesh->submeshes_read < 1 || !c.mesh->submeshes[0].lod_set)) {
        why = "the character has no mesh";
        ok = false;
    }
    // Props and collision spheres become tags in the same array, so their counts are limited
    // together before anything is appended.
    if (ok && c.mesh->prop_count + c.mesh->csphere_count > CA_MAX_TAGS) {
        why = "more than 32 tags";
        ok = false;
    }
    if (ok) {
        // Skin indices can be checked only now, when all chunks are in, because the bones may
        // follow the mesh in the file.
        c.first_submesh = &c.mesh->submeshes[0];
        if (const char *bad = check_skin(c)) {
            why = bad;
            ok = false;
        }
    }
    if (!ok) {
        std::snprintf(message_text, sizeof message_text, "Character %s refused: %s\n", filename,
                      why);
        console_printf("%s", message_text);
        return false;
    }
    // Tags from the header's prop records, then from the collision spheres.
    for (const mesh_prop &p : c.mesh->props) {
        ca_tag &t = c.tags[c.tag_count++];
        t.name = p.name;
        matrix43_from_quat_pos(t.local, p.orient, p.pos);
    }
    for (const mesh_csphere &sp : c.mesh->cspheres) {
        ca_tag &t = c.tags[c.tag_count++];
        t.name = sp.name;
        matrix43_identity(t.local);
        t.local.pos = sp.centre;
    }
    c.mesh_count = 1;
    return true;
}

namespace {

bool load_mesh(base_character &c) {
    // The spare bytes leave room for the extension when the name itself has none.
    char file[CHARACTER_NAME_LEN + 8];
    yfile_change_ext(file, c.name, ".y3c");
    std::vector<uint8_t> bytes;
    if (!yfile_read_all(file, YFILE_ANY_PATH_TYPE, bytes)) return false;
    return character_read(c, bytes.data(), (int)bytes.size(), file);
}

} // namespace

// Always loads into a new slot, even if the name is present already; character_find_or_load is the
// call that looks first. Returns null for a null or overlong name and for a file that is refused,
// while a full table is fatal.
base_character *character_load(const char *name) {
    if (!name) return nullptr;
    base_character *c = nullptr;
    for (base_character &slot : table)
        if (!(slot.flags & CHARACTER_USED)) {
            c = &slot;
            break;
        }
    if (!c) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Error loading character %s.  No more base character room.\nPlease up the "
                      "constance MAX_BASE_CHARACTERS.",
                      name);
        ERROR_FATAL(text);
    }
    reset(*c);
    // Tested before the copy, since strcpy needs room for the terminator as well.
    if (std::strlen(name) >= sizeof c->name) {
        console_printf("Character name %s is longer than %d characters\n", name,
                       CHARACTER_NAME_LEN - 1);
        return nullptr;
    }
    std::strcpy(c->name, name);
    if (!load_mesh(*c)) {
        reset(*c);
        return nullptr;
    }
    // Set last, so that a failed load leaves the slot free for the next attempt.
    c->flags |= CHARACTER_USED;
    return c;
}

// Never returns null: a character that can't be loaded ends in the fatal error. The second
// argument is ignored.
base_character *character_find_or_load(const char *name, int) {
    if (base_character *c = character_find(name)) return c;
    if (base_character *c = character_load(name)) return c;
    char text[256];
    std::snprintf(text, sizeof text, "Couldn't load character %s in charanim.tbl file.",
                  name ? name : "");
    ERROR_FATAL(text);
}

// Compares names without their extensions, whereas character_find compares them whole. The length
// test keeps both local buffers large enough.
bool character_is_loaded(const char *name) {
    if (!name || std::strlen(name) >= CHARACTER_NAME_LEN) return false;
    char want[CHARACTER_NAME_LEN], have[CHARACTER_NAME_LEN];
    yfile_strip_ext(want, name);
    for (const base_character &c : table) {
        if (!(c.flags & CHARACTER_USED)) continue;
        yfile_strip_ext(have, c.name);
        if (str_icmp(have, want) == 0) return true;
    }
    return false;
}

void character_table_init() {
    for (base_character &c : table)
        reset(c);
}

// Hands out free slots too, so the caller has to look at CHARACTER_USED.
base_character *character_get(int index) {
    return index >= 0 && index < MAX_BASE_CHARACTERS ? &table[index] : nullptr;
}

base_character *character_find(const char *name) {
    if (!name) return nullptr;
    for (base_character &c : table)
        if ((c.flags & CHARACTER_USED) && str_icmp(c.name, name) == 0) return &c;
    return nullptr;
}

// The body is a count followed by fixed-size records. bone_count is set only after every check, so
// a refused chunk leaves the skeleton without bones. A count of 0 or less is accepted and changes
// nothing.
bool character_read_bones(base_character &c, const uint8_t *body, int size, const char **why) {
    if (size < 4) {
        *why = "a bone chunk is cut short";
        return false;
    }
    const int count = (int32_t)wire_get_u32(body);
    if (count <= 0) return true;
    if (count > CA_MAX_BONES) {
        *why = "more than 50 bones";
        return false;
    }
    if ((int64_t)count * CA_BONE_RECORD_SIZE > size - 4) {
        *why = "a bone chunk is cut short";
        return false;
    }
    for (int i = 0; i < count; i++) {
        const uint8_t *p = body + 4 + i * CA_BONE_RECORD_SIZE;
        ca_bone &b = c.bones[i];
        std::memcpy(b.name, p, CA_BONE_NAME_LEN);
        // The name in the file may fill its whole field, so the terminator goes in the extra byte
        // behind it.
        b.name[CA_BONE_NAME_LEN] = 0;
        for (char *s = b.name; *s; s++)
            *s = (char)std::tolower((unsigned char)*s);
        quat q = {get_float(p + 24), get_float(p + 28), get_float(p + 32), get_float(p + 36)};
        const float len2 = quat_dot(q, q);
        // Written so that NaN fails as well; the second test stops infinities and squares that
        // overflow. Normalizing needs a finite length above 0.
        if (!(len2 > 1e-12f) || !std::isfinite(len2)) {
            *why = "a bone's rotation has zero length";
            return false;
        }
        quat_normalize(q);
        const vector pos = {get_float(p + 40), get_float(p + 44), get_float(p + 48)};
        matrix43_from_quat_pos(b.base, q, pos);
        b.parent = (int32_t)wire_get_u32(p + 52);
        // Checked before the walk below, which uses parents as indices. -1 marks a root.
        if (b.parent < -1 || b.parent >= count || b.parent == i) {
            *why = "a bone's parent is not a bone of the skeleton";
            return false;
        }
    }
    // Every chain of parents must end at a root.
    for (int i = 0; i < count; i++) {
        // A chain without a loop visits each bone at most once, so more than count steps proves a
        // loop, such as bones 1 and 2 naming each other.
        int steps = 0;
        for (int p = c.bones[i].parent; p >= 0; p = c.bones[p].parent)
            if (++steps > count) {
                *why = "the bones' parents form a loop";
                return false;
            }
    }
    c.bone_count = count;
    character_order_bones(c);
    return true;
}

// Sorts bones by their depth below a root, so that a parent comes before its children. Parents 2,
// 0 and -1 give depths 1, 2 and 0 and the order 2, 0, 1. With several roots, root_bone is the last
// of them.
void character_order_bones(base_character &c) {
    int depth[CA_MAX_BONES];
    int deepest = 0;
    c.root_bone = -1;
    for (int i = 0; i < c.bone_count; i++) {
        depth[i] = 0;
        for (int p = c.bones[i].parent; p >= 0 && depth[i] <= c.bone_count; p = c.bones[p].parent)
            depth[i]++;
        deepest = std::max(deepest, depth[i]);
        if (c.bones[i].parent < 0) c.root_bone = i;
    }
    int n = 0;
    for (int d = 0; d <= deepest && n < c.bone_count; d++)
        for (int i = 0; i < c.bone_count; i++)
            if (depth[i] == d) c.eval_order[n++] = (uint8_t)i;
}

// Registers a motion and returns its index in the character's list, which the playing functions
// take. Asking again for the same slot in the same role returns the existing index without another
// reference; the other role gets an entry of its own.
int character_load_skeleton(base_character *c, const char *motion, bool is_state) {
    if (!c) return -1;
    motion_slot *slot = motion_cache_find(motion);
    if (!slot) ERROR_FATAL("Couldn't load skeleton!\n");
    for (int i = 0; i < c->motion_count; i++)
        if (c->motions[i] == slot && (c->motion_is_state[i] != 0) == is_state) return i;
    if (c->motion_count >= CA_MAX_MOTIONS) {
        console_printf("Character %s has %d motions; %s not registered\n", c->name, CA_MAX_MOTIONS,
                       motion);
        return -1;
    }
    // One reference per entry of the list, so that unloading gives back
    // exactly what registering took.
    slot->references++;
    c->motions[c->motion_count] = slot;
    c->motion_is_state[c->motion_count] = is_state ? 1 : 0;
    return c->motion_count++;
}

void character_add_event(base_character *c, int motion, const char *event, int frame) {
    if (!c || motion < 0 || motion >= c->motion_count) return;
    // The event is stored on the cached slot, so every character that registered this motion
    // shares it. Frames are turned into ticks here.
    motion_event_add(c->motions[motion], event, frame * MOTION_TICKS_PER_FRAME);
}

// Bones are searched before tags and tags before props, so the first kind wins when names
// coincide. The result is offset to fit the shared indices: with 20 bones and 3 tags, prop 1 is
// 24.
int character_find_tag(const base_character *c, const char *name) {
    if (!c || !name) return -1;
    for (int i = 0; i < c->bone_count; i++)
        if (str_icmp(c->bones[i].name, name) == 0) return i;
    for (int i = 0; i < c->tag_count; i++)
        if (str_icmp(c->tags[i].name, name) == 0) return c->bone_count + i;
    const int props = character_prop_count(c);
    for (int i = 0; i < props; i++)
        if (str_icmp(character_prop_name(c, i), name) == 0) return c->bone_count + c->tag_count + i;
    return -1;
}

// Case matters to strstr and bone names were lowered on reading, so the text must be in lower case
// to match.
int character_find_bone_containing(const base_character *c, const char *text) {
    if (!c || !text) return -1;
    for (int i = 0; i < c->bone_count; i++)
        if (std::strstr(c->bones[i].name, text)) return i;
    return -1;
}

void character_keep(base_character *c) {
    // The mark protects only against character_unload_unkept; direct unloading and
    // character_unload_all ignore it.
    if (c) c->flags |= CHARACTER_KEPT;
}

void character_unkeep(base_character *c) {
    if (c) c->flags &= ~CHARACTER_KEPT;
}

void character_keep_all() {
    for (base_character &c : table)
        if (c.flags & CHARACTER_USED) c.flags |= CHARACTER_KEPT;
}

int character_attach_count(const base_character *c) {
    return c ? c->bone_count + c->tag_count + character_prop_count(c) : 0;
}

// Returns the number of motion entries released, 0 for a free slot. The motions go first, because
// the reset wipes the list that names them.
int character_unload(base_character *c, bool force) {
    if (!c || !(c->flags & CHARACTER_USED)) return 0;
    const int motions = c->motion_count;
    for (int i = 0; i < motions; i++)
        motion_release(c->motions[i], force);
    reset(*c);
    return motions;
}

void character_unload_unkept() {
    for (base_character &c : table)
        if ((c.flags & CHARACTER_USED) && !(c.flags & CHARACTER_KEPT)) character_unload(&c, false);
}

void character_unload_all() {
    for (base_character &c : table)
        if (c.flags & CHARACTER_USED) character_unload(&c, true);
}

namespace {
// Props come from the first LOD of the submesh. A break in the chain of pointers gives null, which
// the functions below treat as having no props.
const mesh_lod *prop_lod(const base_character *c) {
    return c && c->first_submesh && c->first_submesh->lod_set ? c->first_submesh->lod_set->lods[0]
                                                              : nullptr;
}
} // namespace

int character_prop_count(const base_character *c) {
    const mesh_lod *lod = prop_lod(c);
    return lod ? (int)lod->props.size() : 0;
}

// A bad index gives an empty string rather than null, so the result can go straight into a
// comparison.
const char *character_prop_name(const base_character *c, int i) {
    const mesh_lod *lod = prop_lod(c);
    return lod && i >= 0 && i < (int)lod->props.size() ? lod->props[(size_t)i].name : "";
}

// On failure neither output is written, so callers set their own defaults first. The bone is
// passed on unchecked, and ca_get_bone_matrix tests its range.
bool character_prop(const base_character *c, int i, matrix43 *local, int *bone) {
    const mesh_lod *lod = prop_lod(c);
    if (!lod || i < 0 || i >= (int)lod->props.size()) return false;
    const mesh_prop &p = lod->props[(size_t)i];
    matrix43_from_quat_pos(*local, p.orient, p.pos);
    *bone = p.parent;
    return true;
}
