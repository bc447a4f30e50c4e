#pragma once

// Faces of a solid: the face and corner pools, corner rings, planes and
// boxes, classification against planes, copies, flips, splits, point tests
// and measures.

#include "g_solid/types.h"
#include "ysdk/math/collide.h"

struct textbuf;

constexpr int G_FACE_POOL_SIZE = 30000;
constexpr int G_FACE_VERTEX_POOL_SIZE = 150000;
constexpr int G_CROSSING_TABLE_SIZE = 128;

// --- pools
int g_face_pool_free_count();
// Reserves n fresh values for faces' mark fields, the first returned: a
// face whose mark lies in first .. first + n - 1 was marked by the walk
// that took them. New faces hold a mark no walk has.
int32_t g_face_take_marks(int n);
int g_face_vertex_pool_free_count();
// The pools' free lists counted by walking them (-1 when one is broken):
// equal to the free counts while every free was a true one.
int g_face_pool_recount_free();
int g_face_vertex_pool_recount_free();

// --- attribute blocks and flag accessors
void g_face_attributes_init(g_face_attributes &a);

inline int g_face_get_csg_class(const g_face *f) {
    return (int)((f->attr.flags & GF_CSG_CLASS_MASK) >> GF_CSG_CLASS_SHIFT);
}
inline void g_face_set_csg_class(g_face *f, int c) {
    f->attr.flags = (f->attr.flags & ~GF_CSG_CLASS_MASK) |
                    (((uint32_t)c << GF_CSG_CLASS_SHIFT) & GF_CSG_CLASS_MASK);
}
inline int g_face_get_csg_side(const g_face *f) {
    return (f->attr.flags & GF_CSG_SIDE) ? 1 : 0;
}
inline void g_face_set_csg_side(g_face *f, int side) {
    if (side == 1)
        f->attr.flags |= GF_CSG_SIDE;
    else
        f->attr.flags &= ~GF_CSG_SIDE;
}
inline bool g_face_get_csg_mark(const g_face *f) {
    return (f->attr.flags & GF_CSG_MARK) != 0;
}
inline void g_face_set_csg_mark(g_face *f, bool on) {
    if (on)
        f->attr.flags |= GF_CSG_MARK;
    else
        f->attr.flags &= ~GF_CSG_MARK;
}
inline void g_face_set_portal_mark(g_face *f) {
    f->attr.portal = 1;
}
inline bool g_face_is_liquid_surface(const g_face *f) {
    return (f->attr.flags & GF_LIQUID_SURFACE) != 0;
}
inline bool g_face_is_detail(const g_face *f) {
    return (f->attr.flags & GF_DETAIL) != 0;
}
inline bool g_face_has_flag13(const g_face *f) {
    return (f->attr.flags & GF_HIDDEN) != 0;
}
inline void g_face_set_see_through(g_face *f, bool on) {
    if (on)
        f->attr.flags |= GF_SEE_THROUGH;
    else
        f->attr.flags &= ~GF_SEE_THROUGH;
}
inline bool g_face_is_plain(const g_face *f) {
    return (f->attr.flags & (GF_LIQUID_SURFACE | GF_DETAIL)) == 0;
}
inline bool g_face_is_solid(const g_face *f) {
    return g_face_is_plain(f) && f->attr.portal <= 0;
}
inline bool g_face_is_portal(const g_face *f) {
    return f->attr.portal > 0;
}
inline g_face *g_room_face_next(const g_face *f) {
    return f->room_next;
}
inline g_face *g_solid_face_next(const g_face *f) {
    return f->solid_next;
}
inline g_face *g_tree_face_next(const g_face *f) {
    return f->tree_next;
}

// --- intrusive face lists; link picks the chain (solid, room or tree)
using g_face_link = g_face *g_face::*;
void g_face_list_append(g_face_list &list, g_face *f, g_face_link link);
void g_face_list_push(g_face_list &list, g_face *f, g_face_link link);
void g_face_list_unlink(g_face_list &list, g_face *f, g_face_link link);

// --- creation and freeing. Both creators yield null when the pool is empty.
g_face *g_face_create(const g_face_attributes &attr);
void g_face_free(g_face *f);
// Faces freed since start-up: a face pointer kept across frames is still
// good while this has not changed (the pool hands freed faces out again).
uint32_t g_face_free_count();

// --- corners and rings

// Iterates the ring of a face; the body sees 'c' and must not unlink it.
#define FOR_CORNERS(f, c)                                                                          \
    for (g_face_vertex *c = (f)->corners, *c##_end = nullptr; c && c != c##_end;                   \
         c##_end = (f)->corners, c = c->next)

bool g_face_add_corner(g_face *f, g_vertex *v, float u, float vv, float lu, float lv);
void g_face_move_corner(g_face *dest, g_face *src, g_face_vertex *c);
// Small walks of a ring that the cut runs in its inner loops.
inline g_face_vertex *g_face_find_corner(const g_face *f, const g_vertex *v) {
    g_face_vertex *c = f->corners;
    if (!c) return nullptr;
    do {
        if (c->vertex == v) return c;
        c = c->next;
    } while (c && c != f->corners);
    return nullptr;
}
inline bool g_face_has_vertex(const g_face *f, const g_vertex *v) {
    return g_face_find_corner(f, v) != nullptr;
}
inline int g_face_num_vertices(const g_face *f) {
    int n = 0;
    g_face_vertex *c = f->corners;
    if (!c) return 0;
    do {
        n++;
        c = c->next;
    } while (c && c != f->corners);
    return n;
}
bool g_face_ring_is_closed(const g_face *f);

// --- plane and box; false when the face is degenerate
bool g_face_calc_plane(g_face *f, const g_face *source);
void g_face_calc_bbox(g_face *f);

// 1 front, 2 on (within +-0.0001), 3 behind.
int g_face_classify_point(const plane &pl, const vector &p);

// --- copies and flips
g_face *g_face_copy_to_solid(g_face *f, g_solid *dest);
g_face *g_face_copy_flipped(const g_face *f);
void g_face_flip(g_face *f);

// --- crossings with a plane and splits
struct g_crossing {
    g_vertex *a;
    g_vertex *b; // null when the crossing lies at a
    vector point;
    float t;
};

// What a face's corner counts in front of, on and behind a plane say:
// 0 in the plane, 1 wholly on one side, 3 straddling, 2 touching it.
inline int g_crossings_result(int front, int on, int behind) {
    if (front == 0 && behind == 0) return 0;
    if ((front > 0 && on == 0 && behind == 0) || (behind > 0 && on == 0 && front == 0)) return 1;
    if (front > 0 && behind > 0) return 3;
    return 2;
}
int g_face_plane_crossings(const g_face *f, const plane &pl, const ray &line, g_crossing *table,
                           int &count, int capacity, int &smallest, int &largest);
bool g_face_split_at_crossings(g_face *f, g_solid *s, int start, int end, const g_crossing *records,
                               g_face **piece1, g_face **piece2);
bool g_face_split_in_two(g_solid *s, g_face *f, g_face **piece1, g_face **piece2);
void g_solid_insert_edge_vertex(g_solid *s, g_vertex *p, g_vertex *q, g_vertex *x);
bool g_face_insert_edge_vertex(g_solid *s, g_face *f, g_vertex *p, g_vertex *q, g_vertex *x);

// --- point tests and coordinates
bool g_face_point_inside(const g_face *f, const vector &p);
bool g_face_uv_at_point(const g_face *f, const vector &p, float *u, float *v);
bool g_face_lightmap_uv_at_point(const g_face *f, const vector &p, float *u, float *v);
void g_face_closest_point(const g_face *f, const vector &p, vector &out);
bool g_face_point_on_edge(const g_face *f, const vector &p);

// --- measures
float g_face_get_area(const g_face *f);
vector g_face_get_centroid(const g_face *f);
void g_face_normalize_uv(g_face *f);
float g_face_solid_angle(const g_face *f, const vector &p);
float g_face_texel_density(const g_face *f);
void g_face_uv_average(const g_face *f, float &u, float &v);
void g_face_edge_normal(const vector &normal, g_vertex *p, g_vertex *q, vector &out);

// --- tests and small edits
bool g_face_straddles_plane(const g_face *f, const plane &pl);
bool g_face_mark_outside_box(g_face *f, const vector &mn, const vector &mx);
bool g_face_touches_face(const g_face *a, const g_face *b);
void g_face_replace_texture(g_face *f, int old_tex, int new_tex);
bool g_face_is_breakable(const g_face *f);
void g_bbox_unlink_face(g_face_list &list, g_face *f);

// Merging two coplanar faces that share one edge; messages may be null.
bool g_face_merge(g_solid *s, g_face *a, g_face *b, textbuf *messages);
