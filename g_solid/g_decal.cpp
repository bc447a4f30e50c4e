#include "g_solid/g_decal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "g_solid/bbox.h"
#include "g_solid/face.h"
#include "g_solid/hooks.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "ysdk/containers/pool.h"
#include "ysdk/containers/ring.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/math/bbox.h"
#include "ysdk/math/collide.h"
#include "ysdk/os/hook.h"
#include "ysdk/timer/frametime.h"

int (*g_decal_reload_bitmap)(int old_bitmap) = nullptr;

namespace {

constexpr int k_global_fade_at = 96;
constexpr int k_room_delete_at = 48;
constexpr int k_room_fade_at = 40;
constexpr int k_kind_a_delete_at = 16; // more than 15
constexpr int k_kind_a_fade_at = 14;
constexpr int k_kind_b_delete_at = 32;
constexpr int k_kind_b_fade_at = 30;
constexpr int k_wrap_layers = 15;
constexpr float k_box_scale = 0.5f * 1.73205f;
constexpr float k_turn_dot = -0.5f;
constexpr float k_clip_dot = -0.25f;
constexpr int k_zbias = 12;

g_decal decals[G_DECAL_MAX];
g_decal *used_head = nullptr;
g_decal *free_head = nullptr;
int num_used = 0;
int num_fading = 0;
int kind_a_count = 0;
int kind_b_count = 0;
bool initialised = false;

pool<g_decal_poly, G_DECAL_POLY_POOL_SIZE> poly_pool("Decal poly pool");

// Shared by every creation: the faces the decal touches and their normals.
varray<g_face *> scratch_faces;
varray<vector> scratch_normals;

// The decals in use, oldest first; safe against deletions of the decal at
// hand, since every caller takes a copy.
int snapshot_used(g_decal **out) {
    int n = 0;
    if (g_decal *d = used_head) {
        do {
            out[n++] = d;
            d = d->next;
        } while (d != used_head && n < G_DECAL_MAX);
    }
    return n;
}

float safe_inverse(float x) {
    return x > 0.0f ? 1.0f / x : 0.0f;
}

float clamp01(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

float largest_extent(const vector &e) {
    return std::fmax(e.x, std::fmax(e.y, e.z));
}

bool face_has_decal(const g_face *f, const g_decal *d) {
    for (const g_decal_poly *p = f->decals; p; p = p->face_next)
        if (p->decal == d) return true;
    return false;
}

// The page bitmap and lightmap coordinates of a point of a face; -1 and
// zeros for a face without lightmap.
int lightmap_uv(const g_solid *s, const g_face *f, const vector &p, float &lu, float &lv) {
    lu = lv = 0.0f;
    const g_lightmap_surface *ls = g_lightmap_surface_of(s, f);
    if (!ls || !ls->page) return -1;
    g_lightmap_face_uv(ls, p, &lu, &lv);
    return ls->page->bitmap;
}

void set_lightmap(const g_decal *d, g_decal_poly *p) {
    p->lightmap_bm = -1;
    for (int i = 0; i < p->count; i++) {
        g_decal_vertex &v = p->verts[i];
        p->lightmap_bm = lightmap_uv(d->solid, p->face, v.pos, v.lu, v.lv);
    }
}

// Texture coordinates of a wrapping decal at every corner of its face.
void set_wrap_uv(const g_decal *d, g_decal_poly *p) {
    const float ix = safe_inverse(d->extent.x), iy = safe_inverse(d->extent.y);
    const bool scaled[2] = {(d->flags & GD_WRAP_U) != 0,
                            !(d->flags & GD_WRAP_U) && (d->flags & GD_WRAP_V)};
    const float su = scaled[0] ? d->extent.x * iy * d->texture_scale : 1.0f;
    const float sv = scaled[1] ? d->extent.y * ix * d->texture_scale : 1.0f;
    int n = 0;
    g_face_vertex *c = p->face->corners;
    if (c) {
        do {
            vector rel = c->vertex->pos - d->pos;
            p->wrap_uv[n][0] = (0.5f + vector_dot(d->orient.rvec, rel) * ix) * su;
            p->wrap_uv[n][1] = (0.5f - vector_dot(d->orient.uvec, rel) * iy) * sv;
            n++;
            c = c->next;
        } while (c != p->face->corners && n < G_DECAL_POLY_MAX_VERTS);
    }
    p->wrap_count = n;
    // A scaled axis is shifted by whole units so that it starts within 0..1.
    for (int axis = 0; axis < 2; axis++) {
        if (!scaled[axis] || n == 0) continue;
        float lo = p->wrap_uv[0][axis], hi = lo;
        for (int i = 1; i < n; i++) {
            lo = std::fmin(lo, p->wrap_uv[i][axis]);
            hi = std::fmax(hi, p->wrap_uv[i][axis]);
        }
        if (lo >= 0.0f && hi <= 1.0f) continue;
        float shift = std::floor(lo);
        if (!std::isfinite(shift)) continue;
        for (int i = 0; i < n; i++)
            p->wrap_uv[i][axis] -= shift;
    }
}

void mark_fading(g_decal *d) {
    d->flags |= GD_FADING;
    num_fading++;
}

// Oldest decal in use that passes the test; null when none does.
template <typename F> g_decal *oldest(F test) {
    if (g_decal *d = used_head) {
        do {
            if (test(d)) return d;
            d = d->next;
        } while (d != used_head);
    }
    return nullptr;
}

template <typename F> g_decal *first_in(const varray<g_decal *> &list, F test) {
    for (g_decal *d : list)
        if (test(d)) return d;
    return nullptr;
}

bool deletable(const g_decal *d) {
    return !(d->flags & (GD_PROTECTED | GD_CARRY));
}
bool fadeable(const g_decal *d) {
    return !(d->flags & (GD_PROTECTED | GD_FADING));
}

void room_cap(varray<g_decal *> &list) {
    if (list.count >= k_room_delete_at)
        if (g_decal *d = first_in(list, deletable)) g_decal_delete(d);
    if (list.count >= k_room_fade_at)
        if (g_decal *d = first_in(list, fadeable)) mark_fading(d);
}

// A kind holds fewer than delete_at: the oldest of the kind that is not
// carried over goes until it does (false when none can), and from fade_at
// on the oldest not yet fading starts to fade.
bool kind_cap(uint32_t kind, const int &count, int delete_at, int fade_at) {
    while (count >= delete_at) {
        g_decal *d = oldest(
            [kind](const g_decal *x) { return (x->flags & kind) && !(x->flags & GD_CARRY); });
        if (!d) return false;
        g_decal_delete(d);
    }
    if (count >= fade_at)
        if (g_decal *d = oldest(
                [kind](const g_decal *x) { return (x->flags & kind) && !(x->flags & GD_FADING); }))
            mark_fading(d);
    return true;
}

// Makes room for a new decal; false when a kind cap could free nothing.
bool apply_caps(g_solid *s, g_room *room, g_room *room2, uint32_t flags) {
    if (num_used >= G_DECAL_MAX)
        if (g_decal *d = oldest(deletable)) g_decal_delete(d);
    if (num_used - num_fading >= k_global_fade_at)
        if (g_decal *d = oldest(fadeable)) mark_fading(d);

    if (room) room_cap(room->decals);
    if (room2) room_cap(room2->decals);
    if (!room) room_cap(s->decals);

    if ((flags & GD_KIND_A) &&
        !kind_cap(GD_KIND_A, kind_a_count, k_kind_a_delete_at, k_kind_a_fade_at))
        return false;
    if ((flags & GD_KIND_B) &&
        !kind_cap(GD_KIND_B, kind_b_count, k_kind_b_delete_at, k_kind_b_fade_at))
        return false;
    return true;
}

// Faces of a room (by its box tree, or its face list when it has none)
// whose boxes overlap the query box.
void room_faces_in_box(g_room *r, const vector &mn, const vector &mx, varray<g_face *> &out) {
    if (r->tree) {
        g_bbox_collect_faces(r->tree, mn, mx, out);
        return;
    }
    for (g_face *f = r->faces.first; f; f = f->room_next)
        if (aabb_overlap(f->bbox_min, f->bbox_max, mn, mx)) varray_add(out, f);
}

// The faces near the decal whose boxes overlap mn..mx: through the box
// trees of its rooms and their detail rooms, or every face of a solid
// without rooms.
void faces_near(const g_decal *d, const vector &mn, const vector &mx, varray<g_face *> &out) {
    if (!d->room) {
        for (g_face *f = d->solid->faces.first; f; f = f->solid_next)
            varray_add(out, f);
        return;
    }
    for (g_room *r : {d->room, d->room2}) {
        if (!r) continue;
        room_faces_in_box(r, mn, mx, out);
        for (g_room *dr : r->detail_rooms)
            room_faces_in_box(dr, mn, mx, out);
    }
}

// Squared distance from p to the nearest point of the box mn..mx.
float box_distance_squared(const vector &mn, const vector &mx, const vector &p) {
    float sum = 0.0f;
    for (int k = 0; k < 3; k++) {
        const float out = std::max({mn[k] - p[k], p[k] - mx[k], 0.0f});
        sum += out * out;
    }
    return sum;
}

// Squared distance from p to the farthest corner of the box mn..mx.
float box_far_distance_squared(const vector &mn, const vector &mx, const vector &p) {
    float sum = 0.0f;
    for (int k = 0; k < 3; k++) {
        const float out = std::max(p[k] - mn[k], mx[k] - p[k]);
        sum += out * out;
    }
    return sum;
}

// Asks for the corner rings of the faces, and the lightmap surfaces their
// clip reads, a ring step at a time across all of them: under a late scorch
// lie dozens of small faces no recent crater touched, and walking each ring
// in turn waits on one cache miss after another.
void fetch_rings(const g_solid *s, g_face *const *faces, int count) {
    constexpr int k_most = 128;
    const g_face_vertex *at[k_most];
    int n = 0;
    for (int i = 0; i < count && n < k_most; i++) {
        const g_face *f = faces[i];
        if (!f->corners) continue;
        __builtin_prefetch(f->corners);
        if (const g_lightmap_surface *ls = g_lightmap_surface_of(s, f)) __builtin_prefetch(ls);
        at[n++] = f->corners;
    }
    // Each pass reads the corners the last one asked for and asks for the
    // next; a ring ends when it comes round to its first corner again.
    const g_face_vertex *first[k_most];
    std::copy(at, at + n, first);
    for (int pass = 0; n > 0 && pass < G_DECAL_POLY_MAX_VERTS; pass++) {
        int left = 0;
        for (int i = 0; i < n; i++) {
            __builtin_prefetch(at[i]->vertex);
            const g_face_vertex *next = at[i]->next;
            if (next == first[i]) continue;
            __builtin_prefetch(next);
            at[left] = next;
            first[left] = first[i];
            left++;
        }
        n = left;
    }
}

// Turns the decal's projection against the mean of the distinct normals of
// the faces it touches; those faces are kept in the scratch list.
void turn_to_surfaces(g_decal *d) {
    const float r = largest_extent(d->extent) * 0.5f;
    const vector half{r, r, r};
    const vector cmin = d->pos - half, cmax = d->pos + half;
    // Only faces overlapping the cube can count, and the trees hold each
    // face within its node's box but for a rounding: the cube is looked
    // up rather than the decal's box, nearly six times its volume, where a
    // much cratered wall holds hundreds of small faces.
    const float grow = 0.01f + 1e-6f * largest_extent({std::fabs(d->pos.x), std::fabs(d->pos.y),
                                                       std::fabs(d->pos.z)});
    const vector margin{grow, grow, grow};
    varray<g_face *> found;
    faces_near(d, cmin - margin, cmax + margin, found);
    fetch_rings(d->solid, found.data, found.count);
    for (g_face *f : found) {
        if (g_face_is_portal(f) || (f->attr.flags & GF_NO_DECALS)) continue;
        if (d->room && g_face_is_liquid_surface(f)) continue;
        if (!(vector_dot(f->pl.normal, d->orient.fvec) > k_turn_dot)) continue;
        if (!aabb_overlap(f->bbox_min, f->bbox_max, cmin, cmax)) continue;
        if (!f->corners) continue;
        // The face lies in its box, so a box farther than the reach (and
        // than the margin, for a face a rounding off its plane) holds no
        // point near enough, and the corners need not be read.
        if (box_distance_squared(f->bbox_min, f->bbox_max, d->pos) > (r + grow) * (r + grow))
            continue;
        // A box within the reach less the margin holds the face's nearest
        // point well inside it: the small faces of a cratered wall under
        // the decal are taken without a search of their edges.
        const bool within = r > grow && box_far_distance_squared(f->bbox_min, f->bbox_max, d->pos) <
                                            (r - grow) * (r - grow) * 0.999f;
        if (!within) {
            vector closest;
            g_face_closest_point(f, d->pos, closest);
            if (!(vector_distance(closest, d->pos) < r)) continue;
        }
        if (varray_find(scratch_faces, f) >= 0) continue;
        varray_add(scratch_faces, f);
        bool seen = false;
        for (const vector &n : scratch_normals)
            if (vector_nearly_equal(n, f->pl.normal)) seen = true;
        if (!seen) varray_add(scratch_normals, f->pl.normal);
    }
    vector sum{0, 0, 0};
    for (const vector &n : scratch_normals)
        sum += n;
    if (vector_is_zero(sum)) return;
    vector fvec = -sum;
    vector_normalize(fvec);
    if (d->flags & GD_RANDOM_ROLL) {
        vector roll;
        vector_random_unit(roll);
        matrix_from_fvec_uvec(d->orient, fvec, roll);
    } else {
        matrix_from_fvec_raw(d->orient, fvec);
    }
}

void build_planes(g_decal *d) {
    const matrix &m = d->orient;
    const vector normals[6] = {m.uvec, -m.uvec, m.fvec, -m.fvec, m.rvec, -m.rvec};
    const float halves[6] = {d->extent.y, d->extent.y, d->extent.z,
                             d->extent.z, d->extent.x, d->extent.x};
    for (int i = 0; i < 6; i++) {
        d->planes[i].normal = normals[i];
        d->planes[i].d = -(vector_dot(normals[i], d->pos) + halves[i] * 0.5f);
    }
}

// Clips the decal onto one face; the new polygon, or null when the face is
// refused or the pool is full. With once, a face that already holds one of
// the decal's polygons is refused (re-clips, and walks that may meet a face
// twice through a detail room both rooms list).
g_decal_poly *clip_onto_face(g_decal *d, g_face *f, bool once) {
    if (g_face_is_portal(f)) return nullptr;
    if (g_face_is_liquid_surface(f) && !(d->flags & GD_TIMED)) return nullptr;
    if (f->attr.flags & (GF_SEE_THROUGH2 | GF_HIDDEN)) return nullptr;
    if (f->room && g_room_is_sky(f->room)) return nullptr;
    if (!aabb_overlap(f->bbox_min, f->bbox_max, d->box_min, d->box_max)) return nullptr;
    if (!bbox_plane_straddle(d->box_min, d->box_max, f->pl)) return nullptr;
    if (!(vector_dot(d->orient.fvec, f->pl.normal) <= k_clip_dot)) return nullptr;
    if (once && face_has_decal(f, d)) return nullptr;
    const int n = g_face_num_vertices(f);
    if (n < 3 || n > G_DECAL_POLY_MAX_VERTS) return nullptr;
    if (pool_free_count(poly_pool) == 0) return nullptr;

    vector corners[POLY_CLIP_MAX_POINTS], clipped[POLY_CLIP_MAX_POINTS];
    int k = 0;
    g_face_vertex *c = f->corners;
    do {
        corners[k++] = c->vertex->pos;
        c = c->next;
    } while (c != f->corners);
    int m = poly_clip_planes(n, corners, clipped, d->planes, 6);
    // Six planes can add six corners to the face's; more than a polygon
    // holds is dropped rather than cut short.
    if (m < 3 || m > G_DECAL_POLY_MAX_VERTS) return nullptr;

    g_decal_poly *p = pool_alloc(poly_pool);
    // Only what the polygon uses is cleared: its corners are a few of the
    // places it has room for, and clearing them all wrote a kilobyte of
    // cold pool for every face a decal lies on. The wrapping coordinates
    // are read up to their count.
    for (int i = 0; i < m; i++)
        p->verts[i] = {};
    p->wrap_count = p->layer = p->lightmap_bm = 0;
    p->next = p->prev = p->face_next = nullptr;
    p->face = f;
    p->decal = d;
    p->count = m;
    const float ix = safe_inverse(d->extent.x), iy = safe_inverse(d->extent.y);
    for (int i = 0; i < m; i++) {
        g_decal_vertex &v = p->verts[i];
        v.pos = clipped[i];
        vector rel = clipped[i] - d->pos;
        v.u = clamp01(0.5f + vector_dot(d->orient.rvec, rel) * ix);
        v.v = clamp01(0.5f - vector_dot(d->orient.uvec, rel) * iy);
    }
    set_lightmap(d, p);
    if (d->flags & GD_WRAP) set_wrap_uv(d, p);

    ring_append(d->polys, p);
    d->poly_count++;
    g_face_add_decal(f, p);
    f->attr.flags |= (d->flags & GD_WRAP) ? GF_DECALS_CLIPPED : GF_DECALS_PLAIN;
    if (f->room && g_room_is_detail(f->room)) varray_add_unique(f->room->decals, d);
    return p;
}

void free_poly(g_decal_poly *p) {
    if (!pool_may_free(poly_pool, p)) return;
    g_decal *d = p->decal;
    ring_remove(d->polys, p);
    d->poly_count--;
    pool_free(poly_pool, p);
}

// Gives back every polygon of the decal and takes it out of the lists of
// its rooms (and of the detail rooms its polygons lie in) and its solid.
void unbind(g_decal *d) {
    while (g_decal_poly *p = d->polys) {
        if (g_room *r = p->face->room)
            if (g_room_is_detail(r)) varray_remove_value(r->decals, d);
        g_face_remove_decal(p->face, p);
        free_poly(p);
    }
    for (g_room *r : {d->room, d->room2}) {
        if (!r) continue;
        varray_remove_value(r->decals, d);
        for (g_room *dr : r->detail_rooms)
            varray_remove_value(dr->decals, d);
    }
    if (d->solid) varray_remove_value(d->solid->decals, d);
}

// Wrapping layers: the new polygon goes on top of the others of its face;
// with too many unprotected layers the lowest one's decal goes.
void stack_wrap_layers(g_decal *d) {
    g_decal_poly *polys[G_DECAL_MAX_WRAP_LIST];
    varray<g_decal_poly *> own;
    if (g_decal_poly *p = d->polys) {
        do {
            varray_add(own, p);
            p = p->next;
        } while (p != d->polys);
    }
    for (g_decal_poly *p : own) {
        int n = g_face_get_decal_polys_masked(p->face, GD_WRAP, 0, polys, G_DECAL_MAX_WRAP_LIST);
        int top = -1, unprotected = 0;
        g_decal_poly *lowest = nullptr;
        for (int i = 0; i < n; i++) {
            g_decal_poly *o = polys[i];
            if (o == p) continue;
            if (o->layer > top) top = o->layer;
            if (o->decal->flags & GD_PROTECTED) continue;
            unprotected++;
            if (!lowest || o->layer < lowest->layer) lowest = o;
        }
        p->layer = top + 1;
        // The new polygon plus the unprotected others.
        if (unprotected + 1 > k_wrap_layers && lowest) g_decal_delete(lowest->decal);
    }
}

} // namespace

// --- lifecycle

void g_decal_init() {
    if (initialised)
        while (used_head)
            g_decal_delete(used_head);
    used_head = free_head = nullptr;
    for (g_decal &d : decals) {
        std::memset(&d, 0, sizeof d);
        ring_append(free_head, &d);
    }
    num_used = num_fading = kind_a_count = kind_b_count = 0;
    varray_clear(scratch_faces);
    varray_clear(scratch_normals);
    initialised = true;
}

static void room_drop_decals(g_room *r) {
    g_decal *all[G_DECAL_MAX];
    int n = snapshot_used(all);
    for (int i = 0; i < n; i++) {
        g_decal *d = all[i];
        if (!d->in_use || (d->room != r && d->room2 != r)) continue;
        if (d->flags & GD_CARRY) {
            unbind(d);
            d->room = d->room2 = nullptr;
        } else {
            g_decal_delete(d);
        }
    }
}

static void solid_drop_decals(g_solid *s) {
    g_decal *all[G_DECAL_MAX];
    int n = snapshot_used(all);
    for (int i = 0; i < n; i++) {
        g_decal *d = all[i];
        if (!d->in_use || d->solid != s) continue;
        // A carried decal outlives its level: it keeps its parameters
        // and is laid down again by the carry-over.
        if (d->flags & GD_CARRY) {
            unbind(d);
            d->room = d->room2 = nullptr;
            d->solid = nullptr;
        } else {
            g_decal_delete(d);
        }
    }
}

void g_decal_install() {
    HOOK(g_hooks, face_detach_decals, g_decal_face_removed);
    HOOK(g_hooks, face_split_decals, g_decal_face_split);
    HOOK(g_hooks, face_reclip_decals, g_decal_update_wrap_uv);
    HOOK(g_hooks, room_drop_decals, room_drop_decals);
    HOOK(g_hooks, solid_drop_decals, solid_drop_decals);
}

void g_decal_shutdown() {
    while (used_head)
        g_decal_delete(used_head);
    used_head = free_head = nullptr;
    varray_release(scratch_faces);
    varray_release(scratch_normals);
    initialised = false;
}

void g_decal_level_reset() {
    g_decal *all[G_DECAL_MAX];
    int n = snapshot_used(all);
    for (int i = 0; i < n; i++)
        if (all[i]->in_use && !(all[i]->flags & GD_CARRY)) g_decal_delete(all[i]);
    varray_clear(scratch_faces);
    varray_clear(scratch_normals);
}

// --- creation

g_decal *g_decal_create(g_solid *s, g_room *room, g_room *room2, const vector &pos,
                        const matrix &orient, const vector &extent, int bitmap, uint8_t alpha,
                        uint32_t flags, int tag, float texture_scale) {
    if (!s || !initialised) return nullptr;
    // Faces gathered for an earlier decal may be gone since.
    varray_clear(scratch_faces);
    varray_clear(scratch_normals);
    if (!apply_caps(s, room, room2, flags)) return nullptr;
    if (!free_head) return nullptr;

    g_decal *d = free_head;
    ring_remove(free_head, d);
    ring_append(used_head, d);
    num_used++;
    if (flags & GD_KIND_A) kind_a_count++;
    if (flags & GD_KIND_B) kind_b_count++;
    if (room) varray_add(room->decals, d);
    if (room2) varray_add(room2->decals, d);
    if (!room) varray_add(s->decals, d);

    d->pos = pos;
    d->orient = orient;
    d->extent = extent;
    d->bitmap = bitmap;
    d->room = room;
    d->room2 = room2;
    d->solid = s;
    d->alpha = alpha;
    d->flags = flags;
    d->tag = tag;
    d->texture_scale = texture_scale;
    d->polys = nullptr;
    d->poly_count = 0;
    d->lifetime = 0.0f;
    d->in_use = true;
    const float half = largest_extent(extent) * k_box_scale;
    d->box_min = pos - vector{half, half, half};
    d->box_max = pos + vector{half, half, half};

    if (!(flags & GD_KEEP_ORIENT)) turn_to_surfaces(d);
    build_planes(d);

    if (flags & GD_TIMED) {
        for (g_room *r : {room, room2}) {
            if (!r || !r->has_liquid) continue;
            for (g_face *f : r->liquid_surfaces)
                clip_onto_face(d, f, true);
        }
    } else if (scratch_faces.count > 0) {
        for (g_face *f : scratch_faces)
            clip_onto_face(d, f, false);
    } else {
        varray<g_face *> found;
        faces_near(d, d->box_min, d->box_max, found);
        for (g_face *f : found)
            if (!(f->attr.flags & GF_NO_DECALS)) clip_onto_face(d, f, true);
    }
    if (flags & GD_WRAP) stack_wrap_layers(d);
    return d;
}

g_decal *g_decal_create_from_info(const g_decal_info &info) {
    if (!info.solid) return nullptr;
    g_room *room2 = nullptr;
    if (info.room) {
        const float h = 0.866025f * largest_extent(info.extent);
        const vector mn = info.pos - vector{h, h, h}, mx = info.pos + vector{h, h, h};
        for (g_portal *p : info.solid->portals) {
            if (p->room_a != info.room && p->room_b != info.room) continue;
            if (!aabb_overlap(p->bbox_min, p->bbox_max, mn, mx)) continue;
            room2 = p->room_a == info.room ? p->room_b : p->room_a;
            break;
        }
    }
    return g_decal_create(info.solid, info.room, room2, info.pos, info.orient, info.extent,
                          info.bitmap, info.alpha, info.flags, -1, info.texture_scale);
}

g_decal *g_decal_create_simple(g_solid *s, const vector &pos, const matrix &orient,
                               const vector &extent, int bitmap, uint32_t flags,
                               float texture_scale) {
    g_decal *d = g_decal_create(s, nullptr, nullptr, pos, orient, extent, bitmap, 255, flags, -1,
                                texture_scale);
    varray_clear(scratch_faces);
    return d;
}

void g_decal_delete(g_decal *d) {
    if (!d || !d->in_use) return;
    unbind(d);
    if (d->flags & GD_KIND_A) kind_a_count--;
    if (d->flags & GD_KIND_B) kind_b_count--;
    if ((d->flags & GD_FADING) && num_fading > 0) num_fading--;
    ring_remove(used_head, d);
    ring_append(free_head, d);
    num_used--;
    d->in_use = false;
    d->flags = 0;
    d->room = d->room2 = nullptr;
    d->solid = nullptr;
}

// --- frame

void g_decal_do_frame() {
    const int step = (int)(frametime * 255.0f);
    g_decal *all[G_DECAL_MAX];
    int n = snapshot_used(all);
    for (int i = 0; i < n; i++) {
        g_decal *d = all[i];
        if (d->flags & GD_FADING) {
            if (d->alpha < step) {
                d->alpha = 0;
                d->flags |= GD_DELETE;
            } else {
                d->alpha = (uint8_t)(d->alpha - step);
            }
        }
        if (d->flags & GD_TIMED) {
            d->lifetime -= frametime;
            if (d->lifetime <= 0.0f) d->flags |= GD_DELETE;
        }
    }
    for (int i = 0; i < n; i++)
        if (all[i]->flags & GD_DELETE) g_decal_delete(all[i]);
    num_fading = 0;
    n = snapshot_used(all);
    for (int i = 0; i < n; i++)
        if (all[i]->flags & GD_FADING) num_fading++;
    varray_clear(scratch_faces);
    varray_clear(scratch_normals);
}

g_decal *g_decal_get_list(int *count) {
    if (count) *count = num_used;
    return used_head;
}

int g_decal_get_num_fading() {
    return num_fading;
}

void g_decal_carry_over(g_solid *s, const vector &offset) {
    g_decal *all[G_DECAL_MAX];
    int n = snapshot_used(all);
    g_decal *carried[G_DECAL_MAX];
    int k = 0;
    for (int i = 0; i < n; i++)
        if (all[i]->flags & GD_CARRY) carried[k++] = all[i];
    for (int i = 0; i < k; i++) {
        g_decal *d = carried[i];
        // Creating the ones before may have deleted or reused this slot.
        if (!d->in_use || !(d->flags & GD_CARRY)) continue;
        const vector pos = d->pos + offset;
        const matrix orient = d->orient;
        const vector extent = d->extent;
        const uint8_t alpha = d->alpha;
        const uint32_t flags = d->flags & ~(GD_CARRY | GD_DELETE);
        const int tag = d->tag;
        const float scale = d->texture_scale;
        const int bitmap = g_decal_reload_bitmap ? g_decal_reload_bitmap(d->bitmap) : -1;
        g_decal_delete(d);
        if (!s || bitmap < 0 || (flags & GD_FADING)) continue;
        g_room *room = g_solid_find_room_at(s, pos);
        g_decal_create(s, room, nullptr, pos, orient, extent, bitmap, alpha, flags, tag, scale);
    }
}

// --- geometry hooks

void g_decal_face_split(g_face *f, g_face *piece1, g_face *piece2) {
    g_decal *moving[G_DECAL_MAX];
    int layers[G_DECAL_MAX];
    int n = 0;
    while (g_decal_poly *p = f->decals) {
        g_decal *d = p->decal;
        bool listed = false;
        for (int i = 0; i < n; i++)
            listed |= moving[i] == d;
        if (!listed && n < G_DECAL_MAX) {
            layers[n] = p->layer;
            moving[n++] = d;
        }
        g_face_remove_decal(f, p);
        free_poly(p);
    }
    g_face_clear_decals(f);
    for (g_face *piece : {piece1, piece2})
        if (piece && !piece->decals)
            piece->attr.flags &= ~(GF_DECALS_RECLIP | GF_DECALS_PLAIN | GF_DECALS_CLIPPED);
    for (int i = 0; i < n; i++) {
        g_decal *d = moving[i];
        for (g_face *piece : {piece1, piece2}) {
            if (!piece) continue;
            if (g_decal_poly *p = clip_onto_face(d, piece, true)) p->layer = layers[i];
        }
        if (d->poly_count == 0) g_decal_delete(d);
    }
}

void g_decal_face_removed(g_face *f) {
    g_decal *touched[G_DECAL_MAX];
    int n = 0;
    while (g_decal_poly *p = f->decals) {
        g_decal *d = p->decal;
        bool listed = false;
        for (int i = 0; i < n; i++)
            listed |= touched[i] == d;
        if (!listed && n < G_DECAL_MAX) touched[n++] = d;
        g_face_remove_decal(f, p);
        free_poly(p);
    }
    g_face_clear_decals(f);
    for (int i = 0; i < n; i++)
        if (touched[i]->poly_count == 0 && !(touched[i]->flags & GD_CARRY))
            g_decal_delete(touched[i]);
}

void g_decal_update_wrap_uv(g_face *f) {
    f->attr.flags &= ~GF_DECALS_RECLIP;
    for (g_decal_poly *p = f->decals; p; p = p->face_next)
        if (p->decal->flags & GD_WRAP) set_wrap_uv(p->decal, p);
}

void g_decal_update_lightmap_uv() {
    if (g_decal *d = used_head) {
        do {
            if (!(d->flags & GD_WRAP))
                if (g_decal_poly *p = d->polys) {
                    do {
                        set_lightmap(d, p);
                        p = p->next;
                    } while (p != d->polys);
                }
            d = d->next;
        } while (d != used_head);
    }
}

void g_decal_update_face_lightmap_uv(g_face *f) {
    for (g_decal_poly *p = f->decals; p; p = p->face_next)
        if (!(p->decal->flags & GD_WRAP)) set_lightmap(p->decal, p);
}

// --- a face's decal list

void g_face_add_decal(g_face *f, g_decal_poly *p) {
    p->face_next = f->decals;
    f->decals = p;
}

void g_face_remove_decal(g_face *f, g_decal_poly *p) {
    for (g_decal_poly **link = &f->decals; *link; link = &(*link)->face_next) {
        if (*link == p) {
            *link = p->face_next;
            p->face_next = nullptr;
            break;
        }
    }
    if (!f->decals) f->attr.flags &= ~GF_DECALS_CLIPPED;
}

void g_face_clear_decals(g_face *f) {
    f->decals = nullptr;
    f->attr.flags &= ~(GF_DECALS_PLAIN | GF_DECALS_CLIPPED);
}

// --- drawing

int g_face_get_decal_polys(const g_face *f, g_decal_poly **layers, int max_layers, int *num_layers,
                           g_decal_poly **polys, int max_polys, int *num_polys) {
    int nl = 0, np = 0;
    for (g_decal_poly *p = f->decals; p; p = p->face_next) {
        if (p->decal->flags & GD_WRAP) {
            if (nl < max_layers) layers[nl++] = p;
        } else if (np < max_polys) {
            polys[np++] = p;
        }
    }
    if (num_layers) *num_layers = nl;
    if (num_polys) *num_polys = np;
    return nl + np;
}

int g_face_get_decal_polys_masked(const g_face *f, uint32_t mask, uint32_t exclude,
                                  g_decal_poly **out, int max) {
    int n = 0;
    for (g_decal_poly *p = f->decals; p && n < max; p = p->face_next) {
        uint32_t flags = p->decal->flags;
        if ((flags & mask) && !(flags & exclude)) out[n++] = p;
    }
    return n;
}

bool g_decal_faces_enabled = true;

void g_face_render_decals(g_face *f) {
    if (!g_decal_faces_enabled || !(f->attr.flags & GF_DECALS_PLAIN)) return;
    bool any = false;
    const gr_mode mode = gr_mode_make(1, 1, 3, 3, 1, 0);
    for (g_decal_poly *p = f->decals; p; p = p->face_next) {
        const g_decal *d = p->decal;
        if (d->flags & GD_WRAP) continue;
        if (!any) gr_set_zbias(k_zbias);
        any = true;
        vector pts[G_DECAL_POLY_MAX_VERTS];
        float uvs[G_DECAL_POLY_MAX_VERTS * 2];
        for (int i = 0; i < p->count; i++) {
            pts[i] = p->verts[i].pos;
            uvs[i * 2] = p->verts[i].u;
            uvs[i * 2 + 1] = p->verts[i].v;
        }
        gr_3d_poly(d->bitmap, p->count, pts, uvs, mode, 255, 255, 255, d->alpha);
    }
    if (any)
        gr_set_zbias(0);
    else
        f->attr.flags &= ~GF_DECALS_PLAIN;
}

int g_decal_poly_pool_free_count() {
    return pool_free_count(poly_pool);
}
