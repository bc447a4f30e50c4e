/*
 * Cuts polygons and lines of rotated vertices against the view planes, and plain point polygons
 * against world planes or a convex 2-D outline. The view half is templates shared by two vertex
 * types, each with its own pool. A plane cut takes new vertices from the pool and gives back pool
 * vertices that fall outside, so whoever holds the finished list must return the rest. The
 * combined vertex codes, renewed after each plane, decide which planes run. The point clippers use
 * only stack arrays.
 */
#include "ysdk/gr/gr_clip.h"

#include "ysdk/gr/gr_3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// A fixed pool with a stack of free pointers; at most GR_CLIP_POOL_LIMIT out.
template <class V> struct vertex_pool {
    V verts[GR_CLIP_POOL_SIZE];
    // Entries from handed upwards are the free vertices, so handed is both the number out and the
    // index of the next one to give.
    V *stack[GR_CLIP_POOL_SIZE];
    bool out[GR_CLIP_POOL_SIZE];
    int handed;

    vertex_pool() { init(); }
    void init() {
        for (int i = 0; i < GR_CLIP_POOL_SIZE; i++) {
            stack[i] = &verts[i];
            out[i] = false;
        }
        handed = 0;
    }
    // Only flags is set; the other fields still hold what their last use left. Null at the limit,
    // which poly_plane answers by dropping the polygon.
    V *alloc() {
        if (handed >= GR_CLIP_POOL_LIMIT) return nullptr;
        V *v = stack[handed++];
        out[v - verts] = true;
        v->flags = GR_VERTEX_FROM_POOL;
        return v;
    }
    // Only vertices of this pool that are out go back, once.
    void release(V *v) {
        if (v < verts || v >= verts + GR_CLIP_POOL_SIZE || !out[v - verts] || handed <= 0) return;
        out[v - verts] = false;
        stack[--handed] = v;
    }
};

vertex_pool<gr_vertex> pool;
vertex_pool<gr_level_vertex> level_pool;

vertex_pool<gr_vertex> &pool_of(gr_vertex *) {
    return pool;
}
vertex_pool<gr_level_vertex> &pool_of(gr_level_vertex *) {
    return level_pool;
}

// The caller's own vertices lack the pool flag and are left alone, so mixed lists may come here.
template <class V> void give_back(V *v) {
    if (v->flags & GR_VERTEX_FROM_POOL) pool_of(v).release(v);
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
uint8_t lerp_byte(uint8_t a, uint8_t b, float t) {
    // A vertex of a degenerate edge (t not a number) keeps the first colour.
    const float v = lerp(a, b, t);
    // Tested before the clamp, which would let a NaN through to an integer cast with no defined
    // result.
    if (std::isnan(v)) return a;
    return (uint8_t)(int)std::clamp(v, 0.0f, 255.0f);
}

void lerp_colour(uint8_t *o, const uint8_t *p, const uint8_t *q, float t, int attr) {
    if (attr & GR_CLIP_RGB)
        for (int i = 0; i < 3; i++)
            o[i] = lerp_byte(p[i], q[i], t);
    if (attr & GR_CLIP_ALPHA) o[3] = lerp_byte(p[3], q[3], t);
}

void lerp_attrs(gr_vertex &o, const gr_vertex &p, const gr_vertex &q, float t, int attr) {
    if (attr & GR_CLIP_UV) {
        o.u = lerp(p.u, q.u, t);
        o.v = lerp(p.v, q.v, t);
    }
    if (attr & GR_CLIP_UV2) {
        o.u2 = lerp(p.u2, q.u2, t);
        o.v2 = lerp(p.v2, q.v2, t);
    }
    uint8_t oc[4] = {o.r, o.g, o.b, o.a}, pc[4] = {p.r, p.g, p.b, p.a},
            qc[4] = {q.r, q.g, q.b, q.a};
    lerp_colour(oc, pc, qc, t, attr);
    o.r = oc[0], o.g = oc[1], o.b = oc[2], o.a = oc[3];
}

// Texture coordinates are carried whatever attr says; it steers only the colours. The pair count
// is p's, held to 0..12 so the arrays are not overrun.
void lerp_attrs(gr_level_vertex &o, const gr_level_vertex &p, const gr_level_vertex &q, float t,
                int attr) {
    o.n = p.n < 0 ? 0 : p.n > GR_LEVEL_VERTEX_UVS ? GR_LEVEL_VERTEX_UVS : p.n;
    for (int i = 0; i < o.n; i++) {
        o.u[i] = lerp(p.u[i], q.u[i], t);
        o.v[i] = lerp(p.v[i], q.v[i], t);
    }
    uint8_t oc[4] = {o.r, o.g, o.b, o.a}, pc[4] = {p.r, p.g, p.b, p.a},
            qc[4] = {q.r, q.g, q.b, q.a};
    lerp_colour(oc, pc, qc, t, attr);
    o.r = oc[0], o.g = oc[1], o.b = oc[2], o.a = oc[3];
}

template <class V> V *interpolate(int code, V *p, V *q, int attr) {
    V *o = pool_of(p).alloc();
    if (!o) return nullptr;
    if (code == GR_CODE_FAR) {
        const float fz = gr_view.far_z;
        // With far_z 100, p at 80 and q at 120, t is 0.5. Equal depths would divide by zero, so
        // q's x and y are taken.
        const float t = q->z == p->z ? 1.0f : (fz - p->z) / (q->z - p->z);
        o->x = lerp(p->x, q->x, t);
        o->y = lerp(p->y, q->y, t);
        o->z = fz;
        lerp_attrs(*o, *p, *q, t, attr);
    } else {
        const bool on_x = code == GR_CODE_LEFT || code == GR_CODE_RIGHT;
        const float s = code == GR_CODE_LEFT || code == GR_CODE_BOTTOM ? -1.0f : 1.0f;
        const float pa = on_x ? p->x : p->y, qa = on_x ? q->x : q->y;
        // The plane is x = s * z, or y = s * z. For s = 1, p with x 0 and z 2, and q with x 4 and
        // z 2, t = (0 - 2) / (0 - 4) = 0.5, so the cut is at x 2.
        const float t = (s * pa - p->z) / ((q->z - p->z) - s * (qa - pa));
        o->x = lerp(p->x, q->x, t);
        o->y = lerp(p->y, q->y, t);
        // Exactly on the plane.
        o->z = s * (on_x ? o->x : o->y);
        lerp_attrs(*o, *p, *q, t, attr);
    }
    o->flags = GR_VERTEX_FROM_POOL;
    o->codes = gr_codes_of(o->x, o->y, o->z);
    return o;
}

template <class V> void free_list(V **list, int n) {
    for (int i = 0; i < n; i++)
        give_back(list[i]);
}

// Passes inside vertices on and replaces an outside one by a cut towards each inside neighbour.
// The walk starts at vertex 1 and ends at vertex 0: a triangle with only vertex 0 outside comes
// out as 1, 2, the cut on edge 2-0 and the cut on edge 1-0. codes is rebuilt from what remains.
template <class V> int poly_plane(int code, V **in, V **out, int *n, uint8_t codes[2], int attr) {
    const int count = *n;
    uint8_t or_codes = 0, and_codes = 0xFF;
    if (count < 1 || count > GR_CLIP_MAX_VERTS) {
        free_list(in, count < 0 ? 0 : count > GR_CLIP_LIST_SIZE ? GR_CLIP_LIST_SIZE : count);
        *n = 0;
        codes[0] = 0;
        codes[1] = 0xFF;
        return 0;
    }
    // Decided before any vertex goes back to the pool and is reused.
    bool inside[GR_CLIP_LIST_SIZE];
    for (int i = 0; i < count; i++)
        inside[i] = !(in[i]->codes & code);
    int m = 0;
    auto emit = [&](V *v) {
        if (!v || m >= GR_CLIP_MAX_VERTS) {
            if (v) give_back(v);
            return false;
        }
        out[m++] = v;
        or_codes |= v->codes;
        and_codes &= v->codes;
        return true;
    };
    for (int i = 1; i <= count; i++) {
        const int k = i % count, a = i - 1, b = (i + 1) % count;
        V *vert = in[k];
        bool ok = true;
        if (inside[k]) {
            ok = emit(vert);
        } else {
            if (inside[a]) ok = emit(interpolate(code, in[a], vert, attr));
            if (ok && inside[b]) ok = emit(interpolate(code, in[b], vert, attr));
            give_back(vert);
        }
        if (!ok) {
            // Out of pool or list: the polygon is dropped, its pool vertices
            // given back.
            if (inside[k]) give_back(vert);
            // out holds what was kept or cut so far; the loop below covers the vertices not yet
            // visited, j = count being vertex 0.
            free_list(out, m);
            for (int j = i + 1; j <= count; j++)
                give_back(in[j % count]);
            *n = 0;
            codes[0] = 0;
            codes[1] = 0xFF;
            return 0;
        }
    }
    *n = m;
    codes[0] = or_codes;
    codes[1] = m ? and_codes : 0xFF;
    return m;
}

// The lists change roles after each plane that is run, so only the returned pointer tells where
// the result is. codes[0] is read afresh each time: a cut can remove the last vertex outside a
// later plane, which is then skipped.
template <class V> V **poly_to_frustum(V **list, V **work, int *n, uint8_t codes[2], int attr) {
    static const uint8_t order[] = {GR_CODE_FAR, GR_CODE_LEFT, GR_CODE_RIGHT, GR_CODE_BOTTOM,
                                    GR_CODE_TOP};
    V **cur = list, **other = work;
    for (uint8_t bit : order) {
        if (!(codes[0] & bit)) continue;
        poly_plane(bit, cur, other, n, codes, attr);
        V **t = cur;
        cur = other;
        other = t;
        // Either nothing is left or all that is left shares an outside bit. In the second case n
        // is still above zero, so callers must look at codes[1] too.
        if (codes[1]) break;
    }
    return cur;
}

} // namespace

void clip_vertex_pools_init() {
    pool.init();
}
gr_vertex *clip_vertex_alloc() {
    return pool.alloc();
}
void clip_vertex_free(gr_vertex *v) {
    if (v) pool.release(v);
}
int clip_vertex_in_use() {
    return pool.handed;
}

gr_vertex *clip_vertex_interpolate(int code, gr_vertex *inside, gr_vertex *outside, int attr) {
    return interpolate(code, inside, outside, attr);
}

int clip_poly_plane(int code, gr_vertex **in, gr_vertex **out, int *n, uint8_t codes[2], int attr) {
    return poly_plane(code, in, out, n, codes, attr);
}

gr_vertex **clip_poly_to_frustum(gr_vertex **list, gr_vertex **work, int *n, uint8_t codes[2],
                                 int attr) {
    return poly_to_frustum(list, work, n, codes, attr);
}

void clip_free_list(gr_vertex **list, int n) {
    free_list(list, n);
}

// Replaces the outside end plane by plane. The inside end is moved to a first, so the ends may
// come back swapped. The second texture pair is not carried over.
void clip_line_to_frustum(gr_vertex **a, gr_vertex **b, int or_codes) {
    for (int bit = GR_CODE_FAR; bit <= GR_CODE_TOP; bit <<= 1) {
        if (!(or_codes & bit)) continue;
        if ((*a)->codes & bit) std::swap(*a, *b);
        // Both outside: nothing of the segment is left; the codes say so.
        if (((*a)->codes & bit) || !((*b)->codes & bit)) break;
        gr_vertex *nv =
            clip_vertex_interpolate(bit, *a, *b, GR_CLIP_UV | GR_CLIP_RGB | GR_CLIP_ALPHA);
        // With the pool exhausted the segment stays partly cut, and b still carries this plane's
        // code to show it.
        if (!nv) return;
        give_back(*b);
        *b = nv;
        or_codes = (*a)->codes | (*b)->codes;
    }
}

void clip_level_vertex_pool_init() {
    level_pool.init();
}
gr_level_vertex *clip_level_vertex_alloc() {
    return level_pool.alloc();
}
void clip_level_vertex_free(gr_level_vertex *v) {
    if (v) level_pool.release(v);
}

gr_level_vertex *clip_level_vertex_interpolate(int code, gr_level_vertex *inside,
                                               gr_level_vertex *outside, int attr) {
    return interpolate(code, inside, outside, attr);
}

int clip_level_poly_plane(int code, gr_level_vertex **in, gr_level_vertex **out, int *n,
                          uint8_t codes[2], int attr) {
    return poly_plane(code, in, out, n, codes, attr);
}

gr_level_vertex **clip_level_poly_to_frustum(gr_level_vertex **list, gr_level_vertex **work, int *n,
                                             uint8_t codes[2], int attr) {
    return poly_to_frustum(list, work, n, codes, attr);
}

int plane_classify_point(const plane &p, const vector &point, float offset) {
    const float d = plane_dist(p, point);
    if (d > offset + 0.0001f) return 1;
    if (d >= offset - 0.0001f) return 3;
    return 2;
}

// Points on the plane count as not in front and are kept. in and out must not overlap, since up to
// two points are written for each one read. A result too large for out gives 0.
int poly_clip_plane(int n, const vector *in, vector *out, const plane *p) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        const vector &a = in[i], &b = in[(i + 1) % n];
        const bool a_front = plane_classify_point(*p, a, 0.0f) == 1;
        const bool b_front = plane_classify_point(*p, b, 0.0f) == 1;
        if (!a_front) {
            if (m >= POLY_CLIP_MAX_POINTS) return 0;
            out[m++] = a;
        }
        if (a_front != b_front) {
            if (m >= POLY_CLIP_MAX_POINTS) return 0;
            const float da = vector_dot(p->normal, a), db = vector_dot(p->normal, b);
            // Distance of a over the difference of both distances. With a 3 in front and b 1
            // behind, t = 3 / 4.
            const float t = (p->d + da) / (da - db);
            out[m++] = a + (b - a) * t;
        }
    }
    return m;
}

// The same cut as poly_clip_plane, each point's side found once; a plane
// the polygon lies wholly behind leaves it where it is. A decal meets most
// faces with only one or two of its six sides.
int poly_clip_planes(int n, const vector *in, vector *out, const plane *planes, int plane_count) {
    // A full 32 points is refused as well, since a convex polygon can gain a point at a cut.
    if (n >= POLY_CLIP_MAX_POINTS || n < 0) return 0;
    std::memmove(out, in, sizeof(vector) * n);
    if (plane_count <= 0) return n;
    vector scratch[POLY_CLIP_MAX_POINTS];
    vector *cur = out, *next = scratch;
    bool front[POLY_CLIP_MAX_POINTS];
    for (int i = 0; i < plane_count; i++) {
        const plane &p = planes[i];
        int fronts = 0;
        for (int k = 0; k < n; k++) {
            front[k] = plane_classify_point(p, cur[k], 0.0f) == 1;
            fronts += front[k];
        }
        if (fronts == 0) {
            if (n < 3) return 0;
            continue;
        }
        int m = 0;
        for (int k = 0; k < n; k++) {
            const int j = k + 1 < n ? k + 1 : 0;
            const vector &a = cur[k], &b = cur[j];
            if (!front[k]) {
                if (m >= POLY_CLIP_MAX_POINTS) return 0;
                next[m++] = a;
            }
            if (front[k] != front[j]) {
                if (m >= POLY_CLIP_MAX_POINTS) return 0;
                const float da = vector_dot(p.normal, a), db = vector_dot(p.normal, b);
                const float t = (p.d + da) / (da - db);
                next[m++] = a + (b - a) * t;
            }
        }
        n = m;
        if (n < 3) return 0;
        std::swap(cur, next);
    }
    // After an odd number of cuts the points are in scratch, which ends with this call.
    if (cur != out) std::memcpy(out, cur, sizeof(vector) * n);
    return n;
}

// Moves only pointers, which lead to poly or to new corners in fresh; out is written at the very
// end and must not overlap poly. 0 means no overlap, unusable counts or no room, with *result
// still poly.
int poly2d_clip_convex(int a, const vector2 *clip_poly, int n, vector2 *poly, vector2 *out,
                       vector2 **result) {
    *result = poly;
    if (n < 3 || n > POLY_CLIP_MAX_POINTS || a < 3) return 0;
    vector2 fresh[64];
    int fresh_count = 0;
    float dist[POLY_CLIP_MAX_POINTS];
    vector2 *lists[2][POLY_CLIP_MAX_POINTS];
    vector2 **cur = lists[0], **next = lists[1];
    for (int i = 0; i < n; i++)
        cur[i] = &poly[i];
    int count = n;
    bool cut = false;
    float side = 0.0f; // 0 until the first usable edge fixes it
    for (int e = 0; e < a; e++) {
        const vector2 &c0 = clip_poly[e], &c1 = clip_poly[(e + 1) % a];
        const float dx = c1.x - c0.x, dy = c1.y - c0.y;
        // Not the true length: distances shrink, to about 0.71 of their value at worst, but t is a
        // ratio of two of them and does not change.
        const float len = std::fabs(dx) + std::fabs(dy);
        if (len < 0.0001f) continue;
        float nx = dy / len, ny = -dx / len;
        if (side == 0.0f) {
            const vector2 &third = clip_poly[2];
            // The normal is turned away from the third corner, so the outline may wind either way
            // and positive distances are outside. For (0,0), (1,0), (1,1) the first normal is
            // (0,-1) and side stays 1.
            side = nx * (third.x - c0.x) + ny * (third.y - c0.y) > 0.0001f ? -1.0f : 1.0f;
        }
        nx *= side;
        ny *= side;
        int outside = 0;
        for (int i = 0; i < count; i++) {
            dist[i] = nx * (cur[i]->x - c0.x) + ny * (cur[i]->y - c0.y);
            if (dist[i] > 0.0001f) outside++;
        }
        if (outside == count) return 0;
        if (outside == 0) continue;
        cut = true;
        int m = 0;
        for (int i = 0; i < count; i++) {
            const int j = (i + 1) % count;
            if (dist[i] < 0.0001f) {
                if (m >= POLY_CLIP_MAX_POINTS) return 0;
                next[m++] = cur[i];
            }
            // Cut only when the ends are clearly on opposite sides. An end within 0.0001 of the
            // line is kept as the corner itself, so no second point appears beside it. Distances
            // -1 and 3 give t = 0.25.
            if ((dist[i] < -0.0001f && dist[j] > 0.0001f) ||
                (dist[i] > 0.0001f && dist[j] < -0.0001f)) {
                if (m >= POLY_CLIP_MAX_POINTS || fresh_count >= 64) return 0;
                const float t = dist[i] / (dist[i] - dist[j]);
                vector2 &p = fresh[fresh_count++];
                p.x = cur[i]->x + (cur[j]->x - cur[i]->x) * t;
                p.y = cur[i]->y + (cur[j]->y - cur[i]->y) * t;
                next[m++] = &p;
            }
        }
        count = m;
        std::swap(cur, next);
        if (count < 3) return 0;
    }
    if (count < 3) return 0;
    if (!cut) return count;
    for (int i = 0; i < count; i++)
        out[i] = *cur[i];
    *result = out;
    return count;
}
