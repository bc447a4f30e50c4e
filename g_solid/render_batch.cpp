/*
 * Turns a room into a batch that can be drawn in few calls: the faces of the room and its detail
 * rooms, with their decal pieces, become sorted items, neighbouring items with equal state become
 * runs, and runs become slots. Scratch vectors hold the work and are reused from build to build,
 * so builds must not overlap. The result is carved out of one block that only grows until it is
 * reset as a whole. cached_rooms lists the rooms whose batch points into that block, so that a
 * reset can clear those pointers too. g_render_buffer_init has to come before the first build.
 */
#include "g_solid/render_batch.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "g_solid/g_decal.h"
#include "g_solid/gr_level.h"
#include "g_solid/lightmap_surface.h"
#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"

namespace {

// --- the block

uint8_t *block = nullptr;
int block_size = 0;
int block_pos = 0;
std::vector<g_room *> cached_rooms;

// Moves block_pos past count objects, aligned to at least 8: from position 13 the next object
// starts at 16. The memory is neither cleared nor constructed, so the caller has to fill it. Null
// means that the block is absent or too full; that can also happen for a count of 0, which is why
// callers look at the count before they fail.
template <typename T> T *take(int count) {
    constexpr int align = alignof(T) < 8 ? 8 : alignof(T);
    int start = (block_pos + align - 1) & ~(align - 1);
    long long end = (long long)start + (long long)sizeof(T) * count;
    if (!block || count < 0 || end > block_size) return nullptr;
    block_pos = (int)end;
    return reinterpret_cast<T *>(block + start);
}

// --- the build's scratch

// Decal pieces draw in one of four modes by their decal's flags.
constexpr uint32_t k_decal_clamp_alpha = 0x20;
constexpr uint32_t k_decal_wrap_u = 0x40;
constexpr uint32_t k_decal_wrap_v = 0x80;

enum : uint8_t { RUN_ORDINARY, RUN_SEE_THROUGH, RUN_DECAL };

// One face or one decal piece waiting to be sorted. The upper half of key holds the texture and
// its class, the lower half the lightmap page.
struct item {
    const g_face *face;       // the face, or a decal piece's source face
    const g_decal_poly *poly; // decal pieces
    int group;                // scroll group rank, 0 none
    uint32_t key;
    int texture, lightmap;
    uint8_t kind;
    float u_speed, v_speed;
};

// A run as built, before it goes into the block. Its corners and faces are
// ranges of the flat arrays below; a lightmap pass shares its texture
// pass's ranges.
struct run {
    // Set for runs that repeat faces held by another run: decal pieces and the separate lightmap
    // pass.
    bool overlay;
    bool lightmap_pass;
    gr_mode mode;
    uint32_t colour;
    int texture, lightmap;
    float u_speed, v_speed;
    bool proctex;
    int corner_first, corner_count;
    int face_first, face_count;
};

struct corner_data {
    int vertex;
    float uv[4]; // u, v, lightmap u, lightmap v
};
std::vector<corner_data> run_corners;  // per run: its distinct corners
std::vector<int> run_face_item;        // per face of a run: its item
std::vector<int> run_face_start;       // per face: first of its corners below
std::vector<uint16_t> run_face_corner; // corner numbers within the run

// Open-addressing tables reused from build to build; a generation stamp
// empties them at once.
template <typename Key> struct stamp_table {
    struct slot {
        uint32_t stamp;
        int value;
        Key key;
    };
    std::vector<slot> slots;
    uint32_t gen = 0;
    // Must be called before each new use. The size is a power of two because the lookup masks the
    // hash, and at least twice the entries, so half the slots stay empty while no more than that
    // many keys are stored: 100 entries give 256 slots. Slots are never shrunk.
    void begin(size_t entries) {
        size_t want = 16;
        while (want < entries * 2)
            want *= 2;
        if (slots.size() < want) {
            slots.assign(want, slot{0, 0, Key{}});
            gen = 0;
        }
        if (++gen == 0) {
            for (slot &e : slots)
                e.stamp = 0;
            // After the counter wraps to 0, old stamps could match again, so they are all cleared
            // and counting restarts at 1.
            gen = 1;
        }
    }
    // The value of key, or value_if_new after storing it; *added tells.
    int find_or_add(const Key &key, size_t hash, int value_if_new, bool *added) {
        // Linear probing. Nothing is removed within a generation, so the first slot with an old
        // stamp proves that the key is not there and is also the place to store it. A lookup that
        // misses therefore always adds the key.
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            slot &e = slots[i];
            if (e.stamp != gen) {
                e = {gen, value_if_new, key};
                *added = true;
                return value_if_new;
            }
            if (e.key == key) {
                *added = false;
                return e.value;
            }
        }
    }
};

struct corner_key {
    int vertex;
    float uv[4];
    bool operator==(const corner_key &o) const {
        return vertex == o.vertex && uv[0] == o.uv[0] && uv[1] == o.uv[1] && uv[2] == o.uv[2] &&
               uv[3] == o.uv[3];
    }
};
// Hashes the bits of the coordinates, while equality compares their values. 0.0 and -0.0 can thus
// end up as two corners, which costs an entry but draws the same. The last shift folds high bits
// into the low ones that the table's mask keeps.
size_t corner_hash(const corner_key &k) {
    uint32_t b[4];
    std::memcpy(b, k.uv, sizeof b);
    size_t h = (size_t)(uint32_t)k.vertex * 0x9E3779B97F4A7C15ull;
    for (uint32_t x : b)
        h = (h ^ x) * 0x100000001B3ull;
    return h ^ (h >> 29);
}
size_t pointer_hash(const void *p) {
    size_t h = (size_t)(uintptr_t)p * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

stamp_table<corner_key> corner_table;
stamp_table<const void *> pointer_table;

std::vector<item> items;
// Per item its first corner in corner_vertex_ids: the batch vertex of each
// corner, in item and corner order.
std::vector<int> item_corner_start, corner_vertex_ids;
std::vector<run> runs;
std::vector<vector> batch_positions;
std::vector<const g_room *> detail_list;
std::vector<uint8_t> detail_taken;

bool skip_face(const g_face *f, bool detail) {
    if (f->attr.flags & (GF_NOT_DRAWN | GF_HIDDEN)) return true;
    if (g_face_is_portal(f)) return true;
    // Liquid surfaces are drawn see-through by the render walk, between the
    // room's objects; an opaque copy here would hide what lies beyond them.
    if (g_face_is_liquid_surface(f)) return true;
    // See-through faces of detail rooms stay out of the batch, while those of the room itself go
    // in as RUN_SEE_THROUGH.
    return detail && (f->attr.flags & GF_SEE_THROUGH);
}

void collect(const g_face *f, bool sorted_room, int passes, int *pass_total) {
    // A face past the limit gets no item and so keeps render index 0xFFFF, like a skipped one.
    if ((int)items.size() >= G_RENDER_MAX_BATCH_FACES) return;
    item it{};
    it.face = f;
    it.kind = (f->attr.flags & GF_SEE_THROUGH) ? RUN_SEE_THROUGH : RUN_ORDINARY;
    // Texture key with 0x4000 for ordinary faces; faces of sorted detail
    // rooms go last.
    it.key = (uint32_t)((f->attr.texture & 0x3FFF) + (sorted_room ? 0 : 0x4000)) << 16;
    it.texture = f->attr.texture;
    items.push_back(it);
    *pass_total += passes;
    if (!(f->attr.flags & GF_DECALS_CLIPPED)) return;
    g_decal_poly *layers[G_DECAL_MAX_WRAP_LIST], *polys[1];
    int nl = 0, np = 0;
    g_face_get_decal_polys(f, layers, G_DECAL_MAX_WRAP_LIST, &nl, polys, 0, &np);
    for (int i = 0; i < nl && (int)items.size() < G_RENDER_MAX_BATCH_FACES; i++) {
        const g_decal *d = layers[i]->decal;
        item p{};
        p.face = f;
        p.poly = layers[i];
        p.kind = RUN_DECAL;
        // Bitmap 5 gives 0x8005 in the upper half. A face's texture part ends at 0x7FFF, so the
        // descending sort puts decal pieces ahead of all faces outside the scroll groups.
        p.key = (uint32_t)((d->bitmap & 0x3FFF) + 0x8000) << 16;
        p.texture = d->bitmap;
        items.push_back(p);
        *pass_total += 1;
    }
}

// Descending by (group, key), then by what else splits a run, so that equal
// runs stay together.
bool before(const item &a, const item &b) {
    if (a.group != b.group) return a.group > b.group;
    if (a.key != b.key) return a.key > b.key;
    // The key keeps only 14 bits of the texture, so textures 1 and 0x4001 look alike in it; the
    // full number separates them.
    if (a.texture != b.texture) return a.texture > b.texture;
    if (a.kind != b.kind) return a.kind > b.kind;
    if (a.lightmap != b.lightmap) return a.lightmap > b.lightmap;
    if (a.poly && b.poly && a.poly->decal != b.poly->decal)
        return a.poly->decal->flags > b.poly->decal->flags ||
               (a.poly->decal->flags == b.poly->decal->flags &&
                a.poly->decal->alpha > b.poly->decal->alpha);
    return false;
}

// Has to compare the same things as before(): a property tested here but not sorted on would
// scatter equal items and break them into many short runs. Scroll speeds need no test, because
// they come from the group and equal groups have equal speeds.
bool same_run(const item &a, const item &b) {
    if (a.group != b.group || a.key != b.key || a.texture != b.texture || a.kind != b.kind ||
        a.lightmap != b.lightmap)
        return false;
    if (a.poly && b.poly)
        return a.poly->decal->flags == b.poly->decal->flags &&
               a.poly->decal->alpha == b.poly->decal->alpha;
    return true;
}

// Sorts in place with gaps n/2, n/4 and so on down to 1: 10 elements use 5, 2 and 1. It is not
// stable, so items that less does not tell apart may change places.
template <typename T, typename Less> void shell_sort(T *a, int n, Less less) {
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; i++) {
            T v = a[i];
            int j = i;
            for (; j >= gap && less(v, a[j - gap]); j -= gap)
                a[j] = a[j - gap];
            a[j] = v;
        }
}

gr_mode decal_mode(uint32_t flags) {
    if (flags & k_decal_clamp_alpha) return gr_mode_face_clamp_alpha;
    if (flags & k_decal_wrap_u) return gr_mode_face_lightmap_wrapu;
    if (flags & k_decal_wrap_v) return gr_mode_face_lightmap_wrapv;
    return gr_mode_face_lightmap_clamp;
}

// Faces in an order that lets each reuse the corners of the one before:
// at each place the remaining face sharing most corners with its
// predecessor (the first on a tie), then corners renumbered by first use.
std::vector<int> reuse_count, reuse_start, reuse_faces, reuse_order, reuse_pos, reuse_share,
    reuse_touched, reuse_renumber, reuse_item, reuse_start_new;
std::vector<uint8_t> reuse_placed;
std::vector<uint16_t> reuse_corner;
std::vector<corner_data> reuse_corners;

// Permutes the faces of one run and renumbers its corners, all within the ranges the run already
// owns. A lightmap pass uses the same ranges as its texture pass, so only one of the two may be
// passed in. The order is greedy: an index from corners to faces finds the candidates for each
// place without comparing all pairs.
void reorder_for_reuse(const run &r) {
    const int n = r.face_count, nc = r.corner_count;
    const int *start = &run_face_start[r.face_first];
    auto corners_of = [&](int f, int *count) {
        const int b = start[f];
        const int e = f + 1 < n ? start[f + 1]
                                : (r.face_first + n < (int)run_face_start.size()
                                       ? run_face_start[r.face_first + n]
                                       : (int)run_face_corner.size());
        *count = e - b;
        return &run_face_corner[b];
    };
    if (n > 1) {
        reuse_count.assign(nc + 1, 0);
        for (int f = 0; f < n; f++) {
            int k;
            const uint16_t *c = corners_of(f, &k);
            for (int i = 0; i < k; i++)
                reuse_count[c[i] + 1]++;
        }
        // Running sums turn the counts into ranges: corners used 2, 1 and 3 times give 0, 2, 3, 6,
        // so the faces of corner 1 are at position 2 up to 3. reuse_start is a copy whose entries
        // move forward while the faces are filled in.
        for (int c = 0; c < nc; c++)
            reuse_count[c + 1] += reuse_count[c];
        reuse_start = reuse_count;
        reuse_faces.resize(reuse_count[nc]);
        for (int f = 0; f < n; f++) {
            int k;
            const uint16_t *c = corners_of(f, &k);
            for (int i = 0; i < k; i++)
                reuse_faces[reuse_start[c[i]]++] = f;
        }
        reuse_order.resize(n);
        reuse_pos.resize(n);
        reuse_share.assign(n, 0);
        reuse_placed.assign(n, 0);
        for (int i = 0; i < n; i++)
            reuse_order[i] = reuse_pos[i] = i;
        reuse_placed[0] = 1;
        for (int i = 1; i < n; i++) {
            int k;
            const uint16_t *c = corners_of(reuse_order[i - 1], &k);
            reuse_touched.clear();
            for (int q = 0; q < k; q++)
                for (int j = reuse_count[c[q]]; j < reuse_count[c[q] + 1]; j++) {
                    const int g = reuse_faces[j];
                    if (!reuse_placed[g] && reuse_share[g]++ == 0) reuse_touched.push_back(g);
                }
            // With no sharing face left, the next one in the present order is taken. Any touched
            // face shares at least one corner and so beats the starting share of 0.
            int best = reuse_order[i], best_share = 0;
            for (int g : reuse_touched) {
                if (reuse_share[g] > best_share ||
                    (reuse_share[g] == best_share && reuse_pos[g] < reuse_pos[best])) {
                    best = g;
                    best_share = reuse_share[g];
                }
                // Only touched faces have a nonzero share, so clearing them here readies the array
                // for the next place.
                reuse_share[g] = 0;
            }
            // The chosen face trades places with the one at i, and both positions are updated to
            // keep reuse_pos the inverse of reuse_order.
            const int at = reuse_pos[best];
            std::swap(reuse_order[i], reuse_order[at]);
            reuse_pos[reuse_order[at]] = at;
            reuse_pos[best] = i;
            reuse_placed[best] = 1;
        }
    } else {
        reuse_order.assign(n, 0);
    }
    // Faces in the new order, corners renumbered by first use.
    reuse_renumber.assign(nc, -1);
    reuse_corner.clear();
    reuse_corners.clear();
    reuse_item.resize(n);
    reuse_start_new.resize(n);
    const int base = start[0];
    for (int i = 0; i < n; i++) {
        int k;
        const uint16_t *c = corners_of(reuse_order[i], &k);
        reuse_item[i] = run_face_item[r.face_first + reuse_order[i]];
        reuse_start_new[i] = base + (int)reuse_corner.size();
        for (int q = 0; q < k; q++) {
            if (reuse_renumber[c[q]] < 0) {
                reuse_renumber[c[q]] = (int)reuse_corners.size();
                reuse_corners.push_back(run_corners[r.corner_first + c[q]]);
            }
            reuse_corner.push_back((uint16_t)reuse_renumber[c[q]]);
        }
    }
    // Copied back only now, because corners_of reads the old order from these arrays until the
    // loop ends. The run has as many faces, face corners and distinct corners as before, so the
    // ranges of other runs are untouched.
    std::copy(reuse_corner.begin(), reuse_corner.end(), run_face_corner.begin() + base);
    std::copy(reuse_item.begin(), reuse_item.end(), run_face_item.begin() + r.face_first);
    std::copy(reuse_start_new.begin(), reuse_start_new.end(),
              run_face_start.begin() + r.face_first);
    std::copy(reuse_corners.begin(), reuse_corners.end(), run_corners.begin() + r.corner_first);
}

struct flatten_ctx {
    g_room_batch *batch;
    const g_room *room;
    bool failed;
    std::vector<uint16_t> list;
};

// Gathers the faces of a whole subtree, leaving out those with render index 0xFFFF, which have no
// entry in the batch.
void list_faces_of_subtree(const g_bbox *n, std::vector<uint16_t> &out) {
    if (!n) return;
    for (const g_face *f = n->faces.first; f; f = f->tree_next)
        if (f->render_index != 0xFFFF) out.push_back(f->render_index);
    list_faces_of_subtree(n->left, out);
    list_faces_of_subtree(n->right, out);
}

void list_detail_room(const g_room *d, std::vector<uint16_t> &out) {
    for (const g_face *f = d->faces.first; f; f = f->room_next)
        if (f->render_index != 0xFFFF) out.push_back(f->render_index);
}

bool box_inside(const vector &mn, const vector &mx, const vector &omn, const vector &omx) {
    for (int k = 0; k < 3; k++)
        if (mn[k] < omn[k] || mx[k] > omx[k]) return false;
    return true;
}

// Writes the node's list: its faces, then the detail rooms inside its box
// that no deeper node took (the root takes the rest).
bool write_list(flatten_ctx &c, g_render_node *out, bool root) {
    // detail_taken is shared by the whole tree, so a detail room is listed by one node only. Since
    // children are written before their parent, that is a deepest node whose box holds the room.
    for (size_t i = 0; i < detail_list.size(); i++) {
        if (detail_taken[i]) continue;
        const g_room *d = detail_list[i];
        if (!root && !box_inside(d->bbox_min, d->bbox_max, out->min, out->max)) continue;
        detail_taken[i] = 1;
        list_detail_room(d, c.list);
    }
    // The list's faces must belong to this batch: a detail room in two
    // rooms keeps the render index of the batch built last.
    std::vector<uint16_t> &l = c.list;
    l.erase(std::remove_if(l.begin(), l.end(),
                           [&](uint16_t ri) {
                               if (ri >= c.batch->face_count) return true;
                               const g_face *f = c.batch->faces[ri].face;
                               return f->render_index != ri;
                           }),
            l.end());
    if ((int)l.size() > G_RENDER_NODE_MAX_FACES) l.resize(G_RENDER_NODE_MAX_FACES);
    // Ascending render index is the order of the batch's faces array, which runs slot by slot.
    shell_sort(l.data(), (int)l.size(), [](uint16_t a, uint16_t b) { return a < b; });
    out->face_count = (int)l.size();
    out->faces = take<uint16_t>(out->face_count);
    if (!out->faces && out->face_count) return false;
    if (out->face_count) std::memcpy(out->faces, l.data(), l.size() * sizeof(uint16_t));
    return true;
}

// Copies the room's box tree into the block, children before the node's own list. At
// G_RENDER_TREE_DEPTH the copy stops, and the node there lists every face of the subtree below it,
// so none is lost with the cut. The depth also marks the root, which is at 0.
g_render_node *flatten(flatten_ctx &c, const g_bbox *n, int depth) {
    g_render_node *out = take<g_render_node>(1);
    if (!out) {
        c.failed = true;
        return nullptr;
    }
    out->stamp = -1;
    out->min = n->min;
    out->max = n->max;
    out->child[0] = out->child[1] = nullptr;
    const bool split = depth < G_RENDER_TREE_DEPTH && (n->left || n->right);
    if (split) {
        for (int k = 0; k < 2; k++) {
            const g_bbox *ch = k ? n->right : n->left;
            if (ch) out->child[k] = flatten(c, ch, depth + 1);
            if (c.failed) return nullptr;
        }
    }
    // The list is shared by the whole recursion, so it can be started only after the children have
    // finished with it.
    c.list.clear();
    if (split) {
        for (const g_face *f = n->faces.first; f; f = f->tree_next)
            if (f->render_index != 0xFFFF) c.list.push_back(f->render_index);
    } else {
        list_faces_of_subtree(n, c.list);
    }
    if (!write_list(c, out, depth == 0)) c.failed = true;
    return out;
}

g_render_node *flatten_tree(g_room_batch *b, const g_room *room, bool *failed) {
    flatten_ctx c{b, room, false, {}};
    g_render_node *root;
    if (room->tree) {
        root = flatten(c, room->tree, 0);
    } else {
        // No tree: one node over the room listing every face.
        root = take<g_render_node>(1);
        if (root) {
            root->stamp = -1;
            root->min = room->bbox_min;
            root->max = room->bbox_max;
            root->child[0] = root->child[1] = nullptr;
            c.list.clear();
            list_detail_room(room, c.list);
            if (!write_list(c, root, true)) c.failed = true;
        } else {
            c.failed = true;
        }
    }
    *failed = c.failed;
    return root;
}

} // namespace

// Replaces any earlier block, dropping the batches in it. Returns 0, or -1 for a size that is not
// positive or when memory runs out. The exit handler is registered once, however often the buffer
// is set up again.
int g_render_buffer_init(int bytes) {
    g_render_buffer_free();
    if (bytes <= 0) return -1;
    block = static_cast<uint8_t *>(std::malloc((size_t)bytes));
    if (!block) return -1;
    block_size = bytes;
    block_pos = 0;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(g_render_buffer_free);
    }
    return 0;
}

void g_render_buffer_free() {
    // Rooms must lose their batch pointers while the list still names them and before the memory
    // goes.
    g_render_reset_buffer();
    std::free(block);
    block = nullptr;
    block_size = 0;
}

void g_render_reset_buffer() {
    for (g_room *r : cached_rooms)
        r->batch = nullptr;
    cached_rooms.clear();
    block_pos = 0;
}

void g_render_mark_stale() {
    for (g_room *r : cached_rooms) {
        g_room_batch *b = g_room_get_batch(r);
        // Only a changed batch becomes stale here; one in another state keeps it.
        if (b && b->state == G_BATCH_CHANGED) b->state = G_BATCH_STALE;
    }
}

// Has to be called before a room with a batch is freed, since a reset writes through every pointer
// in cached_rooms. The batch's space in the block stays taken until that reset.
void g_render_forget_room(g_room *room) {
    if (!room->batch) return;
    room->batch = nullptr;
    auto it = std::find(cached_rooms.begin(), cached_rooms.end(), room);
    if (it != cached_rooms.end()) cached_rooms.erase(it);
}

void g_render_slot_init(g_render_slot *slot) {
    slot->cache_id = -1;
}

int g_render_buffer_used() {
    return block_pos;
}
int g_render_cached_room_count() {
    return (int)cached_rooms.size();
}

// Condenses the wrapping decals into one number, FNV-style, a word at a time. Adding, removing or
// reordering them, or changing the alpha, piece count or bitmap of one, gives another stamp unless
// two hashes collide. Without such decals it is the starting value. The loop ends at null, after
// count entries or on coming back to the first.
uint32_t g_render_decal_stamp() {
    int count = 0;
    g_decal *first = g_decal_get_list(&count);
    uint32_t h = 2166136261u;
    g_decal *d = first;
    for (int i = 0; d && i < count; i++, d = d->next) {
        if (!(d->flags & GD_WRAP)) continue;
        const uint32_t parts[4] = {(uint32_t)(uintptr_t)d, (uint32_t)((uintptr_t)d >> 32),
                                   (uint32_t)d->alpha << 16 | (uint32_t)d->poly_count,
                                   (uint32_t)d->bitmap};
        for (uint32_t p : parts)
            h = (h ^ p) * 16777619u;
        if (d->next == first) break;
    }
    return h;
}

// Builds the batch of one room and returns 0, or -1 when it does not fit. All grouping is done in
// the scratch vectors; the block is touched only once the runs are final. A room that already has
// a batch gets a new one further on in the block.
int g_render_build_room_batch(g_solid *s, g_room *room) {
    const int mark = block_pos;
    // Gives back everything this build took from the block. The room's earlier batch is dropped
    // too: the render indices in the faces have been reset by then and no longer match it.
    auto fail = [&] {
        block_pos = mark;
        g_render_forget_room(room);
        return -1;
    };
    if (!block) return -1;
    // Without multitexture the lightmap goes on in a second pass.
    const bool single_pass = gr_screen.mode == GR_RENDERER_SOFTWARE ||
                             (gr_screen.mode == GR_RENDERER_DIRECT3D && gr_direct3d_multitexture);
    const int passes = single_pass ? 1 : 2;

    items.clear();
    detail_list.clear();
    int pass_total = 0;
    for (g_face *f = room->faces.first; f; f = f->room_next) {
        // 0xFFFF means no place in the batch. Faces that reach an ordinary slot get their real
        // index further down.
        f->render_index = 0xFFFF;
        if (!skip_face(f, false)) collect(f, false, passes, &pass_total);
    }
    for (int i = 0; i < room->detail_rooms.count; i++) {
        g_room *d = room->detail_rooms.data[i];
        if (d->all_hidden) continue;
        detail_list.push_back(d);
        for (g_face *f = d->faces.first; f; f = f->room_next) {
            f->render_index = 0xFFFF;
            if (!skip_face(f, true)) collect(f, d->alpha_detail != 0, passes, &pass_total);
        }
    }
    detail_taken.assign(detail_list.size(), 0);

    // Scroll groups of the solid that have faces here.
    if (s->face_groups.count > 0) {
        // Groups sharing an id scroll their faces at the sum of their speeds.
        g_face_group_sum_speeds(s);
        pointer_table.begin(items.size());
        bool added;
        // Maps each face to its item's number, which holds only until the sort below. Decal pieces
        // are left out, so they keep group 0 and do not scroll.
        for (int i = 0; i < (int)items.size(); i++)
            if (!items[i].poly)
                pointer_table.find_or_add(items[i].face, pointer_hash(items[i].face), i, &added);
        for (int gi = 0; gi < s->face_groups.count; gi++) {
            const g_face_group *g = s->face_groups.data[gi];
            for (int k = 0; k < g->faces.count; k++) {
                const g_face *f = g->faces.data[k];
                // A group covers faces of the whole solid; one without an item in this batch gives
                // -1 and is passed over.
                const int i = pointer_table.find_or_add(f, pointer_hash(f), -1, &added);
                if (i < 0) continue;
                item &m = items[i];
                m.group = gi + 1;
                m.u_speed = g->total_u;
                m.v_speed = g->total_v;
            }
        }
    }

    // Lightmap pages: keyed by their order of first appearance.
    std::vector<int> pages;
    for (item &m : items) {
        m.lightmap = g_lightmap_bitmap_of(s, m.face);
        // The page number fits the key's lower half, with 0 for no lightmap. Lightmap bitmaps 40,
        // 12, 40 in item order give pages 1, 2, 1.
        int page = 0;
        if (m.lightmap >= 0) {
            auto it = std::find(pages.begin(), pages.end(), m.lightmap);
            page = (int)(it - pages.begin()) + 1;
            if (it == pages.end()) pages.push_back(m.lightmap);
        }
        m.key |= (uint32_t)page & 0xFFFF;
    }

    shell_sort(items.data(), (int)items.size(), before);

    // Distinct vertices in face order; each corner's number is kept for the
    // runs, which go through the corners in the same order.
    std::vector<vector> &positions = batch_positions;
    positions.clear();
    item_corner_start.clear();
    corner_vertex_ids.clear();
    pointer_table.begin(items.size() * 4);
    for (const item &m : items) {
        // Pushed even for an item without corners, so that the array stays in step with items.
        item_corner_start.push_back((int)corner_vertex_ids.size());
        const g_face_vertex *c = m.face->corners;
        if (!c) continue;
        do {
            bool added;
            corner_vertex_ids.push_back(pointer_table.find_or_add(
                c->vertex, pointer_hash(c->vertex), (int)positions.size(), &added));
            if (added) positions.push_back(c->vertex->pos);
            c = c->next;
        } while (c != m.face->corners);
    }

    // Runs.
    runs.clear();
    run_corners.clear();
    run_face_item.clear();
    run_face_start.clear();
    run_face_corner.clear();
    int fallback = -1;
    const int neutral_lightmap = gr_direct3d_gray16;
    for (int i = 0; i < (int)items.size();) {
        run r{};
        r.corner_first = (int)run_corners.size();
        r.face_first = (int)run_face_item.size();
        const item &head = items[i];
        corner_table.begin(G_RENDER_MAX_RUN_CORNERS + 64);
        int indices = 0;
        int j = i;
        // Extends the run from its head item as long as the state matches and the limits hold.
        for (; j < (int)items.size() && j - i < G_RENDER_MAX_RUN_FACES; j++) {
            const item &m = items[j];
            if (!same_run(head, m)) break;
            const int n = g_face_num_vertices(m.face);
            if (n < 3) continue;
            // Counts all n corners as new, the worst case, before any are shared. A polygon of n
            // corners makes n - 2 triangles, so 5 corners need 9 indices. The first item is exempt
            // from the limits: breaking off at it would leave j at i, and the outer loop would
            // never advance.
            if (j > i && (r.corner_count + n > G_RENDER_MAX_RUN_CORNERS ||
                          indices + 3 * (n - 2) > G_RENDER_MAX_RUN_INDICES))
                break;
            run_face_item.push_back(j);
            run_face_start.push_back((int)run_face_corner.size());
            const g_face_vertex *c = m.face->corners;
            const int *vertex_ids = &corner_vertex_ids[(size_t)item_corner_start[(size_t)j]];
            for (int k = 0; k < n; k++, c = c->next) {
                bool added;
                corner_key key{vertex_ids[k], {c->u, c->v, c->lu, c->lv}};
                if (m.poly) {
                    // A piece with fewer coordinates than the face has corners repeats its last
                    // one: with 3 of them, corner 3 uses entry 2. With none, both coordinates are
                    // 0.
                    const int w = k < m.poly->wrap_count ? k : m.poly->wrap_count - 1;
                    key.uv[0] = w >= 0 ? m.poly->wrap_uv[w][0] : 0.0f;
                    key.uv[1] = w >= 0 ? m.poly->wrap_uv[w][1] : 0.0f;
                }
                const int id =
                    corner_table.find_or_add(key, corner_hash(key), r.corner_count, &added);
                if (added) {
                    run_corners.push_back(
                        {key.vertex, {key.uv[0], key.uv[1], key.uv[2], key.uv[3]}});
                    r.corner_count++;
                }
                run_face_corner.push_back((uint16_t)id);
            }
            indices += 3 * (n - 2);
            r.face_count++;
        }
        i = j;
        // Happens when every item looked at had fewer than three corners; i has moved on already.
        if (r.face_count == 0) continue;
        r.u_speed = head.u_speed;
        r.v_speed = head.v_speed;
        r.proctex = !head.poly && (head.face->attr.flags & GF_PROCTEX);
        r.colour = 0xFFFFFFFFu;
        // Faces without a lightmap share the grey bitmap, so a run always names one.
        r.lightmap = head.lightmap >= 0 ? head.lightmap : neutral_lightmap;
        if (head.texture < 0 && fallback < 0) fallback = gr_direct3d_face_fallback_bitmap();
        r.texture = head.texture >= 0 ? head.texture : fallback;
        if (head.kind == RUN_DECAL) {
            const g_decal *d = head.poly->decal;
            r.overlay = true;
            r.texture = d->bitmap;
            r.mode = decal_mode(d->flags);
            // White with the decal's alpha in the top byte: alpha 128 gives 0x80FFFFFF.
            r.colour = (uint32_t)d->alpha << 24 | 0xFFFFFFu;
            runs.push_back(r);
        } else if (single_pass) {
            r.mode = head.kind == RUN_SEE_THROUGH ? gr_mode_face_lightmap_see_through
                                                  : gr_mode_face_lightmap;
            runs.push_back(r);
        } else {
            // The copy keeps the corner and face ranges of the texture pass and is pushed right
            // behind it. As an overlay it gets face records of its own, with the lightmap bitmap
            // in the texture's place.
            run lm = r;
            r.mode = gr_mode_make(1, 1, 0, 0, head.kind == RUN_SEE_THROUGH ? 5 : 4, 2);
            r.lightmap = -1;
            lm.overlay = true;
            lm.lightmap_pass = true;
            lm.mode = gr_mode_face_mul2x_equal;
            lm.texture = lm.lightmap;
            lm.lightmap = -1;
            runs.push_back(r);
            runs.push_back(lm);
        }
    }
    if ((int)runs.size() > G_RENDER_MAX_SLOTS) return fail();
    for (const run &r : runs)
        if (!r.lightmap_pass) reorder_for_reuse(r);

    // Into the block.
    g_room_batch *b = take<g_room_batch>(1);
    if (!b) return fail();
    std::memset(b, 0, sizeof *b);
    b->vertex_count = (int)positions.size();
    b->positions = take<vector>(b->vertex_count);
    if (!b->positions && b->vertex_count) return fail();
    if (b->vertex_count)
        std::memcpy(static_cast<void *>(b->positions), positions.data(),
                    positions.size() * sizeof(vector));
    b->pass_count = pass_total;
    // Overlays repeat faces that are counted already, so only the other runs add to the batch's
    // face count.
    int ordinary = 0;
    for (const run &r : runs)
        if (!r.overlay) ordinary += r.face_count;
    b->face_count = ordinary;
    b->faces = take<g_render_face>(ordinary);
    b->visible = take<uint8_t>(ordinary);
    if (ordinary && (!b->faces || !b->visible)) return fail();
    std::memset(b->visible, 0, (size_t)ordinary);
    b->slot_count = (int)runs.size();
    b->slots = take<g_render_slot>(b->slot_count);
    if (!b->slots && b->slot_count) return fail();

    int next_index = 0;
    for (int si = 0; si < b->slot_count; si++) {
        const run &r = runs[si];
        g_render_slot &sl = b->slots[si];
        std::memset(&sl, 0, sizeof sl);
        g_render_slot_init(&sl);
        const int nf = r.face_count;
        sl.overlay = r.overlay;
        sl.mode = r.mode;
        sl.colour = r.colour;
        sl.texture = r.texture;
        sl.lightmap = r.lightmap;
        sl.u_speed = r.u_speed;
        sl.v_speed = r.v_speed;
        sl.scrolling = r.u_speed != 0.0f || r.v_speed != 0.0f;
        sl.proctex = r.proctex;
        sl.corner_count = (uint16_t)r.corner_count;
        sl.face_count = (uint16_t)nf;
        sl.corner_vertex = take<uint16_t>(sl.corner_count);
        sl.corner_uv = reinterpret_cast<float(*)[4]>(take<float>(4 * sl.corner_count));
        if (!sl.corner_vertex || !sl.corner_uv) return fail();
        sl.min_u = sl.min_v = 0.0f;
        for (int c = 0; c < sl.corner_count; c++) {
            const corner_data &cd = run_corners[r.corner_first + c];
            sl.corner_vertex[c] = (uint16_t)cd.vertex;
            // A lightmap pass puts the lightmap coordinates first.
            const float uv[4] = {cd.uv[r.lightmap_pass ? 2 : 0], cd.uv[r.lightmap_pass ? 3 : 1],
                                 r.lightmap_pass ? 0.0f : cd.uv[2],
                                 r.lightmap_pass ? 0.0f : cd.uv[3]};
            for (int k = 0; k < 4; k++)
                sl.corner_uv[c][k] = uv[k];
            // Starting from the first corner rather than from 0 lets the minimum be positive: 2.5
            // and 3 give 2.5.
            if (c == 0 || uv[0] < sl.min_u) sl.min_u = uv[0];
            if (c == 0 || uv[1] < sl.min_v) sl.min_v = uv[1];
        }
        if (r.overlay) {
            sl.faces = take<g_render_face>(nf);
            sl.visible = take<uint8_t>(nf);
            sl.face_map = take<uint16_t>(nf);
            if (!sl.faces || !sl.visible || !sl.face_map) return fail();
            std::memset(sl.visible, 0, (size_t)nf);
        } else {
            // Ordinary slots own consecutive stretches of the batch's arrays, so a render index
            // selects the same face in both. Slots of 3 and 2 faces cover indices 0..2 and 3..4,
            // whatever overlays stand between them. next_index must be read here, before the loop
            // below moves it.
            sl.faces = b->faces + next_index;
            sl.visible = b->visible + next_index;
        }
        for (int k = 0; k < nf; k++) {
            const int fi = r.face_first + k;
            const item &m = items[run_face_item[fi]];
            const int first = run_face_start[fi];
            const int end = fi + 1 < (int)run_face_start.size() ? run_face_start[fi + 1]
                                                                : (int)run_face_corner.size();
            g_render_face &rf = sl.faces[k];
            rf.corner_count = (uint16_t)(end - first);
            rf.corners = take<uint16_t>(rf.corner_count);
            if (!rf.corners) return fail();
            std::memcpy(rf.corners, &run_face_corner[first], rf.corner_count * sizeof(uint16_t));
            rf.pl = m.face->pl;
            rf.light_mask = 0;
            rf.face = m.face;
            rf.surface = r.overlay ? -1 : m.face->attr.lightmap;
            sl.triangle_count += rf.corner_count - 2;
            if (!r.overlay) const_cast<g_face *>(m.face)->render_index = (uint16_t)next_index++;
        }
    }
    // Overlay faces name the render index of the face they repeat.
    for (int si = 0; si < b->slot_count; si++) {
        g_render_slot &sl = b->slots[si];
        if (!sl.overlay) continue;
        for (int k = 0; k < sl.face_count; k++)
            sl.face_map[k] = sl.faces[k].face->render_index;
        b->has_decal_pieces |= !runs[si].lightmap_pass;
    }
    b->decal_stamp = g_render_decal_stamp();

    bool failed = false;
    // Comes after the slots because the tree's lists consist of the render indices given out
    // there.
    b->root = flatten_tree(b, room, &failed);
    if (failed) return fail();

    b->state = G_BATCH_BUILT;
    // A room being rebuilt is in the list already; adding it again would leave an entry behind
    // when the room is forgotten.
    if (!room->batch) cached_rooms.push_back(room);
    room->batch = b;
    return 0;
}
