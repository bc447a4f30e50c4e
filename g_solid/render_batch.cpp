#include "g_solid/render_batch.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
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

struct item {
    const g_face *face;       // the face, or a decal piece's source face
    const g_decal_poly *poly; // decal pieces
    int group;                // scroll group rank, 0 none
    uint32_t key;
    int texture, lightmap;
    uint8_t kind;
    float u_speed, v_speed;
};

struct corner_key {
    int vertex;
    float u, v, lu, lv;
    bool operator==(const corner_key &o) const {
        return vertex == o.vertex && u == o.u && v == o.v && lu == o.lu && lv == o.lv;
    }
};
struct corner_hash {
    size_t operator()(const corner_key &k) const {
        uint32_t b[4];
        std::memcpy(b, &k.u, sizeof b);
        size_t h = (size_t)k.vertex * 0x9E3779B97F4A7C15ull;
        for (uint32_t x : b)
            h = (h ^ x) * 0x100000001B3ull;
        return h;
    }
};

// A run as built, before it goes into the block.
struct run {
    int first, count; // items
    bool overlay;
    bool lightmap_pass;
    gr_mode mode;
    uint32_t colour;
    int texture, lightmap;
    float u_speed, v_speed;
    std::vector<int> corner_vertex;
    std::vector<std::array<float, 4>> corner_uv;
    std::vector<std::vector<uint16_t>> face_corners; // per face of the run, in run order
    std::vector<int> face_items;                     // per face: its item
};

std::vector<item> items;
std::vector<run> runs;
std::vector<const g_room *> detail_list;
std::vector<uint8_t> detail_taken;

int lightmap_bitmap_of(const g_solid *s, const g_face *f) {
    int i = f->attr.lightmap;
    if (i < 0 || i >= s->lightmap_surfaces.count) return -1;
    const g_lightmap_surface *ls = s->lightmap_surfaces.data[i];
    return ls && ls->page ? ls->page->bitmap : -1;
}

bool skip_face(const g_face *f, bool detail) {
    if (f->attr.flags & (GF_NOT_DRAWN | GF_HIDDEN)) return true;
    if (g_face_is_portal(f)) return true;
    // Liquid surfaces are drawn see-through by the render walk, between the
    // room's objects; an opaque copy here would hide what lies beyond them.
    if (g_face_is_liquid_surface(f)) return true;
    return detail && (f->attr.flags & GF_SEE_THROUGH);
}

void collect(const g_face *f, bool sorted_room, int passes, int *pass_total) {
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
    if (a.texture != b.texture) return a.texture > b.texture;
    if (a.kind != b.kind) return a.kind > b.kind;
    if (a.lightmap != b.lightmap) return a.lightmap > b.lightmap;
    if (a.poly && b.poly && a.poly->decal != b.poly->decal)
        return a.poly->decal->flags > b.poly->decal->flags ||
               (a.poly->decal->flags == b.poly->decal->flags &&
                a.poly->decal->alpha > b.poly->decal->alpha);
    return false;
}

bool same_run(const item &a, const item &b) {
    if (a.group != b.group || a.key != b.key || a.texture != b.texture || a.kind != b.kind ||
        a.lightmap != b.lightmap)
        return false;
    if (a.poly && b.poly)
        return a.poly->decal->flags == b.poly->decal->flags &&
               a.poly->decal->alpha == b.poly->decal->alpha;
    return true;
}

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
void reorder_for_reuse(run &r) {
    const int n = (int)r.face_corners.size();
    if (n > 1) {
        const int corners = (int)r.corner_vertex.size();
        std::vector<std::vector<int>> faces_of(corners);
        for (int f = 0; f < n; f++)
            for (uint16_t c : r.face_corners[f])
                faces_of[c].push_back(f);
        std::vector<int> order(n), pos(n), share(n, 0);
        std::vector<uint8_t> placed(n, 0);
        for (int i = 0; i < n; i++)
            order[i] = pos[i] = i;
        placed[0] = 1;
        std::vector<int> touched;
        for (int i = 1; i < n; i++) {
            const int prev = order[i - 1];
            touched.clear();
            for (uint16_t c : r.face_corners[prev])
                for (int g : faces_of[c])
                    if (!placed[g] && share[g]++ == 0) touched.push_back(g);
            int best = order[i], best_share = 0;
            for (int g : touched) {
                if (share[g] > best_share || (share[g] == best_share && pos[g] < pos[best])) {
                    best = g;
                    best_share = share[g];
                }
                share[g] = 0;
            }
            const int at = pos[best];
            std::swap(order[i], order[at]);
            pos[order[at]] = at;
            pos[best] = i;
            placed[best] = 1;
        }
        std::vector<std::vector<uint16_t>> fc(n);
        std::vector<int> fi(n);
        for (int i = 0; i < n; i++) {
            fc[i] = std::move(r.face_corners[order[i]]);
            fi[i] = r.face_items[order[i]];
        }
        r.face_corners = std::move(fc);
        r.face_items = std::move(fi);
    }
    std::vector<int> renumber(r.corner_vertex.size(), -1);
    std::vector<int> cv;
    std::vector<std::array<float, 4>> cuv;
    cv.reserve(r.corner_vertex.size());
    cuv.reserve(r.corner_vertex.size());
    for (auto &list : r.face_corners)
        for (uint16_t &c : list) {
            if (renumber[c] < 0) {
                renumber[c] = (int)cv.size();
                cv.push_back(r.corner_vertex[c]);
                cuv.push_back(r.corner_uv[c]);
            }
            c = (uint16_t)renumber[c];
        }
    r.corner_vertex = std::move(cv);
    r.corner_uv = std::move(cuv);
}

struct flatten_ctx {
    g_room_batch *batch;
    const g_room *room;
    bool failed;
    std::vector<uint16_t> list;
};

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
    shell_sort(l.data(), (int)l.size(), [](uint16_t a, uint16_t b) { return a < b; });
    out->face_count = (int)l.size();
    out->faces = take<uint16_t>(out->face_count);
    if (!out->faces && out->face_count) return false;
    if (out->face_count) std::memcpy(out->faces, l.data(), l.size() * sizeof(uint16_t));
    return true;
}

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

int g_render_buffer_init(int bytes) {
    g_render_buffer_free();
    if (bytes <= 0) return -1;
    block = static_cast<uint8_t *>(std::malloc((size_t)bytes));
    if (!block) return -1;
    block_size = bytes;
    block_pos = 0;
    gr_level_plug_in();
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(g_render_buffer_free);
    }
    return 0;
}

void g_render_buffer_free() {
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
        if (b && b->state == G_BATCH_CHANGED) b->state = G_BATCH_STALE;
    }
}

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
int g_render_buffer_size() {
    return block_size;
}
int g_render_cached_room_count() {
    return (int)cached_rooms.size();
}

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

int g_render_build_room_batch(g_solid *s, g_room *room) {
    const int mark = block_pos;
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
    std::unordered_map<const g_face *, int> item_of;
    item_of.reserve(items.size() * 2);
    for (int i = 0; i < (int)items.size(); i++)
        if (!items[i].poly) item_of[items[i].face] = i;
    for (int gi = 0; gi < s->face_groups.count; gi++) {
        const g_face_group *g = s->face_groups.data[gi];
        for (int k = 0; k < g->faces.count; k++) {
            auto it = item_of.find(g->faces.data[k]);
            if (it == item_of.end()) continue;
            item &m = items[it->second];
            m.group = gi + 1;
            m.u_speed = g->u_speed;
            m.v_speed = g->v_speed;
        }
    }

    // Lightmap pages: key by their order of first appearance.
    std::unordered_map<int, int> page_number;
    for (item &m : items) {
        m.lightmap = lightmap_bitmap_of(s, m.face);
        int page = 0;
        if (m.lightmap >= 0) {
            auto it = page_number.emplace(m.lightmap, (int)page_number.size() + 1).first;
            page = it->second;
        }
        m.key |= (uint32_t)page & 0xFFFF;
    }

    shell_sort(items.data(), (int)items.size(), before);

    // Distinct vertices in face order.
    std::unordered_map<const g_vertex *, int> vertex_number;
    vertex_number.reserve(items.size() * 2);
    std::vector<vector> positions;
    for (const item &m : items) {
        const g_face_vertex *c = m.face->corners;
        if (!c) continue;
        do {
            if (vertex_number.emplace(c->vertex, (int)positions.size()).second)
                positions.push_back(c->vertex->pos);
            c = c->next;
        } while (c != m.face->corners);
    }

    // Runs.
    runs.clear();
    int fallback = -1;
    const int neutral_lightmap = gr_direct3d_gray16;
    for (int i = 0; i < (int)items.size();) {
        run r{};
        r.first = i;
        const item &head = items[i];
        std::unordered_map<corner_key, int, corner_hash> corner_of;
        int indices = 0;
        int j = i;
        for (; j < (int)items.size() && j - i < G_RENDER_MAX_RUN_FACES; j++) {
            const item &m = items[j];
            if (!same_run(head, m)) break;
            const int n = g_face_num_vertices(m.face);
            if (n < 3) continue;
            if (j > i && ((int)r.corner_vertex.size() + n > G_RENDER_MAX_RUN_CORNERS ||
                          indices + 3 * (n - 2) > G_RENDER_MAX_RUN_INDICES))
                break;
            std::vector<uint16_t> list;
            list.reserve(n);
            const g_face_vertex *c = m.face->corners;
            for (int k = 0; k < n; k++, c = c->next) {
                corner_key key{vertex_number[c->vertex], c->u, c->v, c->lu, c->lv};
                if (m.poly) {
                    const int w = k < m.poly->wrap_count ? k : m.poly->wrap_count - 1;
                    key.u = w >= 0 ? m.poly->wrap_uv[w][0] : 0.0f;
                    key.v = w >= 0 ? m.poly->wrap_uv[w][1] : 0.0f;
                }
                auto it = corner_of.emplace(key, (int)r.corner_vertex.size());
                if (it.second) {
                    r.corner_vertex.push_back(key.vertex);
                    r.corner_uv.push_back({key.u, key.v, key.lu, key.lv});
                }
                list.push_back((uint16_t)it.first->second);
            }
            indices += 3 * (n - 2);
            r.face_corners.push_back(std::move(list));
            r.face_items.push_back(j);
        }
        r.count = j - i;
        i = j;
        if (r.face_corners.empty()) continue;
        r.u_speed = head.u_speed;
        r.v_speed = head.v_speed;
        r.colour = 0xFFFFFFFFu;
        r.lightmap = head.lightmap >= 0 ? head.lightmap : neutral_lightmap;
        if (head.texture < 0 && fallback < 0) fallback = gr_direct3d_face_fallback_bitmap();
        r.texture = head.texture >= 0 ? head.texture : fallback;
        if (head.kind == RUN_DECAL) {
            const g_decal *d = head.poly->decal;
            r.overlay = true;
            r.texture = d->bitmap;
            r.mode = decal_mode(d->flags);
            r.colour = (uint32_t)d->alpha << 24 | 0xFFFFFFu;
            runs.push_back(std::move(r));
        } else if (single_pass) {
            r.mode = head.kind == RUN_SEE_THROUGH ? gr_mode_face_lightmap_see_through
                                                  : gr_mode_face_lightmap;
            runs.push_back(std::move(r));
        } else {
            run lm = r;
            r.mode = gr_mode_make(1, 1, 0, 0, head.kind == RUN_SEE_THROUGH ? 5 : 4, 2);
            r.lightmap = -1;
            lm.overlay = true;
            lm.lightmap_pass = true;
            lm.mode = gr_mode_face_mul2x_equal;
            lm.texture = lm.lightmap;
            lm.lightmap = -1;
            for (auto &uv : lm.corner_uv)
                uv = {uv[2], uv[3], 0.0f, 0.0f};
            runs.push_back(std::move(r));
            runs.push_back(std::move(lm));
        }
    }
    if ((int)runs.size() > G_RENDER_MAX_SLOTS) return fail();
    for (run &r : runs)
        reorder_for_reuse(r);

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
    int ordinary = 0;
    for (const run &r : runs)
        if (!r.overlay) ordinary += (int)r.face_corners.size();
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
        const int nf = (int)r.face_corners.size();
        sl.overlay = r.overlay;
        sl.mode = r.mode;
        sl.colour = r.colour;
        sl.texture = r.texture;
        sl.lightmap = r.lightmap;
        sl.u_speed = r.u_speed;
        sl.v_speed = r.v_speed;
        sl.scrolling = r.u_speed != 0.0f || r.v_speed != 0.0f;
        sl.corner_count = (uint16_t)r.corner_vertex.size();
        sl.face_count = (uint16_t)nf;
        sl.corner_vertex = take<uint16_t>(sl.corner_count);
        sl.corner_uv = reinterpret_cast<float(*)[4]>(take<float>(4 * sl.corner_count));
        if (!sl.corner_vertex || !sl.corner_uv) return fail();
        sl.min_u = sl.min_v = 0.0f;
        for (int c = 0; c < sl.corner_count; c++) {
            sl.corner_vertex[c] = (uint16_t)r.corner_vertex[c];
            for (int k = 0; k < 4; k++)
                sl.corner_uv[c][k] = r.corner_uv[c][k];
            if (c == 0 || r.corner_uv[c][0] < sl.min_u) sl.min_u = r.corner_uv[c][0];
            if (c == 0 || r.corner_uv[c][1] < sl.min_v) sl.min_v = r.corner_uv[c][1];
        }
        if (r.overlay) {
            sl.faces = take<g_render_face>(nf);
            sl.visible = take<uint8_t>(nf);
            sl.face_map = take<uint16_t>(nf);
            if (!sl.faces || !sl.visible || !sl.face_map) return fail();
            std::memset(sl.visible, 0, (size_t)nf);
        } else {
            sl.faces = b->faces + next_index;
            sl.visible = b->visible + next_index;
        }
        for (int k = 0; k < nf; k++) {
            const item &m = items[r.face_items[k]];
            g_render_face &rf = sl.faces[k];
            rf.corner_count = (uint16_t)r.face_corners[k].size();
            rf.corners = take<uint16_t>(rf.corner_count);
            if (!rf.corners) return fail();
            std::memcpy(rf.corners, r.face_corners[k].data(), rf.corner_count * sizeof(uint16_t));
            rf.pl = m.face->pl;
            rf.light_mask = 0;
            rf.face = m.face;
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
    b->root = flatten_tree(b, room, &failed);
    if (failed) return fail();

    b->state = G_BATCH_BUILT;
    if (!room->batch) cached_rooms.push_back(room);
    room->batch = b;
    return 0;
}
