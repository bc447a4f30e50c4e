/*
 * Builds, edits, measures and frees the polygon faces of solids. A face is a circular, doubly
 * linked ring of corners; faces and corners come from two fixed-size pools, and a corner ties a
 * shared vertex to its own texture and lightmap coordinates. Vertices list the faces that use
 * them, so code that links or moves a corner updates the ring and the vertex's list together. Ring
 * edits leave the plane and box stale until g_face_calc_plane runs. Splits and merges test their
 * preconditions and pool room first, then build new faces; a split empties the old ring but leaves
 * freeing the face to the caller.
 */
#include "g_solid/face.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "g_solid/face_tests.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/hooks.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "ysdk/containers/pool.h"
#include "ysdk/math/collide.h"
#include "ysdk/strings/textbuf.h"

static pool<g_face, G_FACE_POOL_SIZE> face_pool("g_face");
static pool<g_face_vertex, G_FACE_VERTEX_POOL_SIZE> corner_pool("g_face_vertex");

// Hands out consecutive marks: with next at 1, asking for 3 returns 1 and leaves next at 4. A
// request below 1 is raised to 1. Counting starts at 1, so the 0 that g_face_create writes belongs
// to no walk.
int32_t g_face_take_marks(int n) {
    static int32_t next = 1;
    n = std::max(n, 1);
    // Tested by subtraction because next + n could itself overflow.
    if (next > INT32_MAX - n) {
        // Once in billions of marks: every record forgets its mark, so no
        // face holds one of the values handed out again. A free record
        // keeps its link in its first bytes, before the mark.
        for (int32_t i = 0; i < G_FACE_POOL_SIZE; i++)
            face_pool.record(i)->mark = 0;
        next = 1;
    }
    int32_t first = next;
    next += n;
    return first;
}

int g_face_pool_free_count() {
    return pool_free_count(face_pool);
}

int g_face_vertex_pool_free_count() {
    return pool_free_count(corner_pool);
}

int g_face_pool_recount_free() {
    return pool_recount_free(face_pool);
}

int g_face_vertex_pool_recount_free() {
    return pool_recount_free(corner_pool);
}

// With portal at 0 g_face_is_portal says no, and -1 is the value g_face_copy_to_solid also gives
// to any negative texture.
void g_face_attributes_init(g_face_attributes &a) {
    a.flags = 0x100;
    a.label = 0;
    a.texture = -1;
    a.portal = 0;
    a.lightmap = -1;
    a.group = -1;
    a.extra = 0;
    a.smooth = 0;
}

// --- intrusive lists

// A solid's and a room's lists hold every face of the level and change with
// every cut: they also link backwards (the first face's back link names the
// last face), so that appending to them and unlinking from them never walk
// them.
static g_face_link back_link(g_face_link link) {
    if (link == &g_face::solid_next) return &g_face::solid_prev;
    if (link == &g_face::tree_next) return &g_face::tree_prev;
    // Null tells the list functions that this chain runs forward only and has to be walked.
    return link == &g_face::room_next ? &g_face::room_prev : nullptr;
}

// f must not already be in a list of this chain: its links are overwritten without being read.
void g_face_list_append(g_face_list &list, g_face *f, g_face_link link) {
    g_face_link back = back_link(link);
    f->*link = nullptr;
    if (!list.first) {
        list.first = f;
        // A lone face is both first and last, so its back link names itself.
        if (back) f->*back = f;
    } else if (back) {
        // The first face's back link gives the last face at once; it has to be moved on to f
        // below, or the next append would overwrite f's place.
        g_face *last = list.first->*back;
        last->*link = f;
        f->*back = last;
        list.first->*back = f;
    } else {
        g_face *last = list.first;
        while (last->*link)
            last = last->*link;
        last->*link = f;
    }
    list.count++;
}

void g_face_list_push(g_face_list &list, g_face *f, g_face_link link) {
    if (g_face_link back = back_link(link)) {
        // The new first face takes over the name of the last one. Pushing A before B, C: B's back
        // link held C, so A gets C and B gets A. In an empty list A names itself.
        f->*back = list.first ? list.first->*back : f;
        if (list.first) list.first->*back = f;
    }
    f->*link = list.first;
    list.first = f;
    list.count++;
}

void g_face_list_unlink(g_face_list &list, g_face *f, g_face_link link) {
    if (g_face_link back = back_link(link)) {
        if (!list.first) return;
        g_face *next = f->*link;
        if (f == list.first) {
            list.first = next;
            // The new first face inherits the name of the last. From A, B, C, removing A gives B
            // the back link C; from A, B it gives B itself.
            if (next) next->*back = f->*back;
        } else {
            // A face in no list has a null back link, since creation and unlinking both clear it.
            g_face *prev = f->*back;
            // Not in this list: nothing to unlink.
            if (!prev || prev->*link != f) return;
            // When f was the last face, next is null and the first face's back link must name prev
            // as the new last.
            prev->*link = next;
            (next ? next : list.first)->*back = prev;
        }
        f->*link = nullptr;
        f->*back = nullptr;
        list.count--;
        return;
    }
    // pp points at the link that leads to f, so removing the first face needs no case of its own.
    g_face **pp = &list.first;
    while (*pp && *pp != f)
        pp = &((*pp)->*link);
    // f is not in the list: neither the links nor the count change.
    if (!*pp) return;
    *pp = f->*link;
    f->*link = nullptr;
    list.count--;
}

// --- creation

g_face *g_face_create(const g_face_attributes &attr) {
    g_face *f = pool_alloc(face_pool);
    if (!f) return nullptr;
    // The pool hands freed records out again, so what the last face left in the record is
    // overwritten here.
    f->pl = {{0, 0, 0}, 0};
    f->bbox_min = f->bbox_max = {0, 0, 0};
    f->attr = attr;
    f->corners = nullptr;
    f->room = nullptr;
    f->tree_node = nullptr;
    f->decals = nullptr;
    f->render_index = 0xFFFF;
    f->mark = 0;
    f->solid_next = f->solid_prev = f->tree_next = f->tree_prev = f->room_next = f->room_prev =
        nullptr;
    return f;
}

// Only the ring changes. The vertex's face list and the pool are left to the caller, and c keeps
// its vertex, which g_face_move_corner still reads afterwards.
static void ring_unlink(g_face *f, g_face_vertex *c) {
    if (c->next == c) {
        f->corners = nullptr;
    } else {
        c->prev->next = c->next;
        c->next->prev = c->prev;
        // The face must not go on naming a corner that has left the ring, so the next one becomes
        // first.
        if (f->corners == c) f->corners = c->next;
    }
    c->next = c->prev = nullptr;
}

// Puts c into the ring right before 'before' (at the end when before is the
// first corner); an empty ring gets c as its only corner.
static void ring_insert_before(g_face *f, g_face_vertex *before, g_face_vertex *c) {
    // 'before' is not read here, so callers may pass f->corners even when it is null.
    if (!f->corners) {
        c->next = c->prev = c;
        f->corners = c;
        return;
    }
    // before->prev is read twice and must be overwritten last. f->corners stays as it is, which is
    // why inserting before the first corner lands at the end of the ring.
    c->next = before;
    c->prev = before->prev;
    before->prev->next = c;
    before->prev = c;
}

namespace {
uint32_t faces_freed = 0;
} // namespace

uint32_t g_face_free_count() {
    return faces_freed;
}

// Takes the face out of its decals, vertices, tree node and room, then returns it to the pool. The
// solid's chain is not touched here, so a face still in one has to be unlinked by the caller.
void g_face_free(g_face *f) {
    // A face freed twice is refused before its parts are taken apart again.
    if (!pool_may_free(face_pool, f)) return;
    ++faces_freed;
    // Runs while the ring still stands, so the hook can read the face's corners. The hook may be
    // unset.
    if (f->decals && g_hooks.face_detach_decals) g_hooks.face_detach_decals(f);
    f->decals = nullptr;
    while (f->corners) {
        g_face_vertex *c = f->corners;
        if (c->vertex) varray_remove_value(c->vertex->faces, f);
        ring_unlink(f, c);
        pool_free(corner_pool, c);
    }
    if (f->tree_node) g_bbox_unlink_face(f->tree_node->faces, f);
    f->tree_node = nullptr;
    g_room_remove_face(f);
    // Last, because the unlinking above reads f's own fields.
    pool_free(face_pool, f);
}

// --- corners

static g_face_vertex *corner_new(g_vertex *v, float u, float vv, float lu, float lv) {
    g_face_vertex *c = pool_alloc(corner_pool);
    if (!c) return nullptr;
    c->vertex = v;
    c->u = u;
    c->v = vv;
    c->lu = lu;
    c->lv = lv;
    c->next = c->prev = nullptr;
    return c;
}

// Appends a corner at the end of the ring. The corner is allocated first, so an empty pool leaves
// the face as it was. The vertex lists f once however often it is added. Plane and box are not
// updated.
bool g_face_add_corner(g_face *f, g_vertex *v, float u, float vv, float lu, float lv) {
    g_face_vertex *c = corner_new(v, u, vv, lu, lv);
    if (!c) return false;
    ring_insert_before(f, f->corners, c);
    varray_add_unique(v->faces, f);
    return true;
}

static bool add_corner_copy(g_face *f, const g_face_vertex *src) {
    return g_face_add_corner(f, src->vertex, src->u, src->v, src->lu, src->lv);
}

// Moves the corner record itself, so nothing is taken from the corner pool. c's links change, so a
// caller walking src's ring must fetch c->next beforehand.
void g_face_move_corner(g_face *dest, g_face *src, g_face_vertex *c) {
    ring_unlink(src, c);
    varray_remove_value(c->vertex->faces, src);
    ring_insert_before(dest, dest->corners, c);
    varray_add_unique(c->vertex->faces, dest);
}

// An empty ring counts as closed; a null next link means it is open.
bool g_face_ring_is_closed(const g_face *f) {
    g_face_vertex *c = f->corners;
    if (!c) return true;
    do {
        if (!c->next) return false;
        c = c->next;
    } while (c != f->corners);
    return true;
}

// --- plane and box

// Sum of the cross products over the fan from the first corner (a face of
// at least 3 corners): twice the area along the winding's normal.
static vector fan_cross_sum(const g_face *f) {
    vector sum{0, 0, 0};
    const vector &c0 = f->corners->vertex->pos;
    // Stops one short of the first corner, giving n - 2 triangles. A unit square gives two
    // triangles of cross length 1 each, so a sum of length 2 for an area of 1.
    for (g_face_vertex *c = f->corners->next; c->next != f->corners; c = c->next) {
        vector cr;
        vector_cross(cr, c->vertex->pos - c0, c->next->vertex->pos - c0);
        sum += cr;
    }
    return sum;
}

void g_face_calc_bbox(g_face *f) {
    bool first = true;
    FOR_CORNERS(f, c) {
        const vector &p = c->vertex->pos;
        if (first) {
            f->bbox_min = f->bbox_max = p;
            first = false;
            continue;
        }
        g_box_union(f->bbox_min, f->bbox_max, p, p);
    }
    if (first) f->bbox_min = f->bbox_max = {0, 0, 0};
    // Grown by G_EPS on each side, so a face lying flat along an axis still has a box with some
    // thickness. A face without corners gets a tiny box around the origin.
    vector_sub_scalar_in_place(f->bbox_min, G_EPS);
    vector_add_scalar_in_place(f->bbox_max, G_EPS);
}

// With a source the plane is copied bit for bit, so split pieces stay exactly in their parent's
// plane; without one it is fitted to the corners. Plane and box are written even when the result
// is false.
bool g_face_calc_plane(g_face *f, const g_face *source) {
    bool ok = true;
    if (source) {
        f->pl = source->pl;
    } else {
        // Summed in doubles about the first corner: far from the origin
        // float sums of the coordinates lose the face's own size.
        double n[3] = {0, 0, 0}, s[3] = {0, 0, 0};
        int count = 0;
        const vector o = f->corners ? f->corners->vertex->pos : vector{0, 0, 0};
        FOR_CORNERS(f, c) {
            const vector &pa = c->vertex->pos;
            const vector &pb = c->next->vertex->pos;
            double a[3] = {(double)pa.x - o.x, (double)pa.y - o.y, (double)pa.z - o.z};
            double b[3] = {(double)pb.x - o.x, (double)pb.y - o.y, (double)pb.z - o.z};
            // Newell's method: edge terms add up to a normal twice the area long. For the square
            // (0,0), (1,0), (1,1), (0,1) only the third edge counts in n[2]: (1 - 0) * (1 + 1) =
            // 2, so counter-clockwise corners face +z.
            n[0] += (a[1] - b[1]) * (a[2] + b[2]);
            n[1] += (a[2] - b[2]) * (a[0] + b[0]);
            n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            for (int k = 0; k < 3; k++)
                s[k] += a[k];
            count++;
        }
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len != 0.0 && count > 0) {
            for (int k = 0; k < 3; k++)
                n[k] /= len;
            f->pl.normal = {(float)n[0], (float)n[1], (float)n[2]};
            // The plane goes through the mean of the corners, not through one of them, which
            // spreads the error of a slightly bent face. o is added back because the sums were
            // taken relative to it.
            double centre_dot = (n[0] * (s[0] / count + o.x) + n[1] * (s[1] / count + o.y) +
                                 n[2] * (s[2] / count + o.z));
            f->pl.d = (float)-centre_dot;
        } else {
            // No direction can be found, so the plane becomes the one across the x axis through
            // the first corner: usable numbers, but reported as false.
            f->pl.normal = {1, 0, 0};
            f->pl.d = f->corners ? -f->corners->vertex->pos.x : 0.0f;
            ok = false;
        }
    }
    g_face_calc_bbox(f);
    if (g_face_num_vertices(f) < 3) return false;
    // Needed for a copied plane too, where no length was tested: a split piece whose corners all
    // lie on one line ends here. Only an exact zero fails, and the winding's sign is not judged.
    if (vector_dot(fan_cross_sum(f), f->pl.normal) == 0.0f) return false;
    return ok;
}

int g_face_classify_point(const plane &pl, const vector &p) {
    // A distance of exactly G_EPS to either side still counts as on the plane.
    float d = plane_dist(pl, p);
    if (d > G_EPS) return 1;
    if (d < -G_EPS) return 3;
    return 2;
}

// --- copies and flips

g_face *g_face_copy_to_solid(g_face *f, g_solid *dest) {
    g_face *copy = g_solid_new_face(dest, f->attr);
    if (!copy) return nullptr;
    copy->attr.texture = f->attr.texture < 0 ? -1 : f->attr.texture;
    copy->attr.lightmap = -1;
    bool ok = true;
    FOR_CORNERS(f, c) {
        // work_slot maps a source vertex to its copy in dest, so faces copied one after another
        // share their vertices. The slots must be null before the first face goes into a new dest,
        // or a pointer left there would be taken for the copy.
        g_vertex *nv = (g_vertex *)c->vertex->work_slot;
        if (!nv) {
            nv = g_solid_add_vertex(dest, c->vertex->pos);
            if (!nv) {
                ok = false;
                break;
            }
            c->vertex->work_slot = nv;
        }
        // Two source corners may map to one vertex of dest; the ring takes that vertex once.
        if (g_face_has_vertex(copy, nv)) continue;
        if (!g_face_add_corner(copy, nv, c->u, c->v, c->lu, c->lv)) {
            ok = false;
            break;
        }
    }
    // The plane is worked out from the copied positions, not taken from f. Fewer than 3 distinct
    // vertices or no area means the copy is deleted and the caller gets null.
    if (ok && g_face_num_vertices(copy) > 2 && g_face_calc_plane(copy, nullptr)) return copy;
    g_solid_delete_face(dest, copy, true);
    return nullptr;
}

// The copy is put in no solid, room or tree list and has no decals; the caller owns it. f is left
// unchanged.
g_face *g_face_copy_flipped(const g_face *f) {
    int n = g_face_num_vertices(f);
    // Room is checked up front, which is why the results of creating the face and adding its
    // corners are not tested below.
    if (g_face_pool_free_count() < 1 || g_face_vertex_pool_free_count() < n) return nullptr;
    g_face *copy = g_face_create(f->attr);
    FOR_CORNERS(f, c) {
        add_corner_copy(copy, c);
    }
    // The plane has to be copied before the flip, which negates it along with the winding.
    g_face_calc_plane(copy, f);
    g_face_flip(copy);
    return copy;
}

void g_face_flip(g_face *f) {
    if (f->corners) {
        // Starting at the old last corner makes the ring an exact reversal: A B C D becomes D C B
        // A rather than A D C B.
        g_face_vertex *old_last = f->corners->prev;
        g_face_vertex *c = f->corners;
        do {
            // The old next link must be saved, since the swap turns c->next round.
            g_face_vertex *nx = c->next;
            c->next = c->prev;
            c->prev = nx;
            c = nx;
        } while (c != f->corners);
        f->corners = old_last;
    }
    // Keeps the normal in step with the reversed winding. The box needs no change, as no corner
    // has moved.
    plane_negate(f->pl);
}

// --- crossings with a plane

int g_face_plane_crossings(const g_face *f, const plane &pl, const ray &line, g_crossing *table,
                           int &count, int capacity, int &smallest, int &largest) {
    // These two are reset on each call while count is not: crossings are appended behind those
    // already in the table, and the two indices speak for this face alone. They stay -1 when
    // nothing is added.
    smallest = largest = -1;
    // The cut's own crossings, in the world frame.
    const g_world_frame world{};
    const dplane dpl{to_dvec(pl.normal), (double)pl.d};
    return g_frame_plane_crossings(world, f, dpl, [&](g_vertex *a, g_vertex *b, const dvec &p) {
        // A full table drops further crossings instead of writing past its end.
        if (count >= capacity) return;
        g_crossing &r = table[count];
        r.a = a;
        r.b = b;
        // At a vertex the stored position is used, so the crossing matches the vertex exactly.
        r.point = b ? world.world(p) : a->pos;
        // Position along the line, measured in units set by the length of line.dir; the split
        // later interpolates with it.
        r.t = vector_dot(r.point - line.origin, line.dir);
        if (smallest < 0) {
            smallest = largest = count;
        } else {
            if (r.t < table[smallest].t) smallest = count;
            if (r.t > table[largest].t) largest = count;
        }
        count++;
    });
}

// --- splits

static void lerp_corner(g_face *f, g_vertex *v, const g_face_vertex *from, const g_face_vertex *to,
                        float g) {
    // g is 0 at 'from' and 1 at 'to': with u from 2 to 6, g = 0.25 gives 3. The result is not
    // passed on, because the split has already made sure the corner pool has room.
    g_face_add_corner(f, v, from->u + (to->u - from->u) * g, from->v + (to->v - from->v) * g,
                      from->lu + (to->lu - from->lu) * g, from->lv + (to->lv - from->lv) * g);
}

static g_face *finish_piece(g_solid *s, g_face *src, g_face *piece) {
    // The source's plane is reused, so rounding in a small piece cannot tilt it away from its
    // neighbour.
    bool ok = g_face_num_vertices(piece) >= 3 && g_face_calc_plane(piece, src);
    if (!ok) {
        g_solid_delete_face(s, piece, true);
        return nullptr;
    }
    // A piece that survives joins the same tree node and room as its source, so src must still be
    // linked to them at this point.
    if (src->tree_node) {
        piece->tree_node = src->tree_node;
        g_face_list_append(src->tree_node->faces, piece, &g_face::tree_next);
    }
    if (src->room) g_room_add_face(src->room, piece);
    return piece;
}

// Cuts f along the chord between two of its corners. Piece 1 runs forward from the start vertex to
// the end vertex, piece 2 from there back round; records in between become extra vertices on the
// chord. On true f's ring is empty and f is still the caller's to free, and either piece may be
// null if it had no area. On false f is unchanged.
bool g_face_split_at_crossings(g_face *f, g_solid *s, int start, int end, const g_crossing *records,
                               g_face **piece1, g_face **piece2) {
    if (piece1) *piece1 = nullptr;
    if (piece2) *piece2 = nullptr;
    g_face_vertex *ca = g_face_find_corner(f, records[start].a);
    g_face_vertex *cb = g_face_find_corner(f, records[end].a);
    // Both ends must already be corners of f, so a crossing inside an edge has to be inserted
    // first. Equal or neighbouring corners would leave one side with no polygon.
    if (!ca || !cb || ca == cb || ca->next == cb || cb->next == ca) return false;
    // Both pieces together need at most the ring, two copies and the chord
    // twice; refuse up front rather than leave a half-split face.
    int n = g_face_num_vertices(f);
    // Records strictly between the ends: start 2 and end 5 give 2, so a quad asks for 4 + 2 + 4 =
    // 10 free corners.
    int chord = end - start - 1;
    if (chord < 0) chord = 0;
    if (g_face_pool_free_count() < 2 || g_face_vertex_pool_free_count() < n + 2 + 2 * chord)
        return false;
    float ta = records[start].t, tb = records[end].t;

    g_face *p1 = g_solid_new_face(s, f->attr);
    g_face *p2 = g_solid_new_face(s, f->attr);
    // Remember a's and b's coordinates; both corners move to piece 2.
    g_face_vertex a_copy = *ca, b_copy = *cb;

    // Piece 1 gets copies of both end corners, because the originals go to piece 2.
    add_corner_copy(p1, ca);
    for (g_face_vertex *c = ca->next; c != cb;) {
        // Moving c rewrites its links, so the next corner is taken first.
        g_face_vertex *nx = c->next;
        g_face_move_corner(p1, f, c);
        c = nx;
    }
    add_corner_copy(p1, cb);
    // Piece 1 has reached the end vertex, so the chord is added backwards to lead round to the
    // start vertex again.
    for (int r = end - 1; r > start; r--) {
        if (g_face_has_vertex(p1, records[r].a)) continue;
        // Measured from the end. With ta = 0, tb = 10 and t = 7, g is 0.3 from b towards a; piece
        // 2 gets 0.7 from a towards b, the same place on the chord.
        float g = (ta - tb) != 0.0f ? (records[r].t - tb) / (ta - tb) : 0.0f;
        lerp_corner(p1, records[r].a, &b_copy, &a_copy, g);
    }

    // Starts at the end corner and takes whatever is left, finishing with the start corner; moving
    // that one empties the ring and ends the loop.
    for (g_face_vertex *c = cb; f->corners;) {
        g_face_vertex *nx = c->next;
        g_face_move_corner(p2, f, c);
        c = nx;
    }
    // Piece 2 ends at the start vertex, so its chord runs forwards, opposite to piece 1's.
    for (int r = start + 1; r < end; r++) {
        if (g_face_has_vertex(p2, records[r].a)) continue;
        float g = (tb - ta) != 0.0f ? (records[r].t - ta) / (tb - ta) : 0.0f;
        lerp_corner(p2, records[r].a, &a_copy, &b_copy, g);
    }

    p1 = finish_piece(s, f, p1);
    p2 = finish_piece(s, f, p2);
    if (piece1) *piece1 = p1;
    if (piece2) *piece2 = p2;
    return true;
}

// Corners that lie on one line but for rounding fail the straight test
// (far from the origin, or a few millimetres apart), and the chord can then
// run along them: one piece would have no area, and a cut that made it
// could never close. Such a chord is replaced by the one whose smaller
// piece is largest. Areas are summed in doubles about the first corner.
static void halving_chord(g_face_vertex *const *ring, int n, int &from, int &to) {
    const vector &o = ring[0]->vertex->pos;
    std::vector<dvec> q(n);
    double far = 0.0;
    for (int k = 0; k < n; k++) {
        const vector &p = ring[k]->vertex->pos;
        q[k] = to_dvec(p) - to_dvec(o);
        far =
            std::max({far, std::fabs((double)p.x), std::fabs((double)p.y), std::fabs((double)p.z)});
    }
    // sum[k]: the ring's cross products from corner 0 up to corner k.
    std::vector<dvec> sum(n + 1, dvec{0, 0, 0});
    for (int k = 0; k < n; k++)
        sum[k + 1] = sum[k] + cross(q[k], q[(k + 1) % n]);
    double whole = std::sqrt(length_sq(sum[n]));
    // Without area no chord can be better than another, so the given one stays. Written this way
    // the test also catches NaN.
    if (!(whole > 0.0)) return;
    dvec normal = sum[n] * (1.0 / whole);
    // Twice the area of the smaller piece the chord a-b leaves, along the
    // normal: corners a..b closed by the chord, or the rest.
    auto smaller = [&](int a, int b) {
        if (a > b) std::swap(a, b);
        // The edges from a to b come from the running sums, and cross(q[b], q[a]) closes them. In
        // a unit square chord 0-2 gives 0 + 1 + 0 = 1 out of a whole of 2, so both halves are
        // equal.
        double one = dot(sum[b] - sum[a] + cross(q[b], q[a]), normal);
        return std::min(one, whole - one);
    };
    // Thinner than this a piece is a sliver: ten times the near-origin
    // tolerance, or two float spacings where the face lies.
    int e = 0;
    // far is a fraction in 0.5 to 1 times 2^e, so 24-bit floats there lie 2^(e-24) apart. At
    // 20000, e is 15 and the spacing about 0.00195; twice that, 0.0039, outweighs ten times G_EPS.
    std::frexp(far, &e);
    double thin = std::max(10.0 * G_EPS, 2.0 * std::ldexp(1.0, e - 24));
    // Twice the area over the chord's length is the height of a triangle on that chord.
    // Multiplying instead of dividing avoids a zero-length chord. A piece thick enough keeps the
    // caller's chord.
    if (smaller(from, to) > thin * std::sqrt(length_sq(q[from] - q[to]))) return;
    double best = -1.0;
    // Tries each pair of corners that are not neighbours; the running sums make one test cheap. In
    // a quad that leaves 0-2 and 1-3. On a tie the earlier pair stays.
    for (int a = 0; a < n; a++)
        for (int b = a + 2; b < n; b++) {
            // The first and last corners are neighbours across the ring's seam.
            if (a == 0 && b == n - 1) continue;
            double m = smaller(a, b);
            if (m > best) {
                best = m;
                from = a;
                to = b;
            }
        }
}

// Splits a face of at least 4 corners into two of roughly equal corner count, preferring a chord
// that breaks up a long straight side. On true f's ring is empty and freeing f is up to the
// caller.
bool g_face_split_in_two(g_solid *s, g_face *f, g_face **piece1, g_face **piece2) {
    int n = g_face_num_vertices(f);
    if (n < 4) return false;
    int axis, i, j;
    vector_projection_axes(f->pl.normal, axis, i, j);
    g_face_vertex **ring = new g_face_vertex *[n];
    {
        int k = 0;
        FOR_CORNERS(f, c) {
            ring[k++] = c;
        }
    }
    bool *straight = new bool[n];
    for (int k = 0; k < n; k++) {
        const vector &pp = ring[(k + n - 1) % n]->vertex->pos;
        const vector &pc = ring[k]->vertex->pos;
        const vector &pn = ring[(k + 1) % n]->vertex->pos;
        float ax = pn[i] - pp[i], ay = pn[j] - pp[j];
        float bx = pc[i] - pp[i], by = pc[j] - pp[j];
        // Twice the area of the triangle formed by the corner and its two neighbours, seen in the
        // projection; near zero means the corner lies on the line between them.
        float cr = ax * by - ay * bx;
        straight[k] = cr >= -G_EPS && cr <= G_EPS;
    }
    int best_s = -1, best_m = 0;
    // Looks for the longest run of straight corners. A single one is ignored, and a run across the
    // ring's seam is seen as two.
    for (int k = 0; k < n;) {
        if (!straight[k]) {
            k++;
            continue;
        }
        int m = 0;
        while (k + m < n && straight[k + m])
            m++;
        if (m >= 2 && m > best_m) {
            best_m = m;
            best_s = k;
        }
        k += m;
    }
    int from, to;
    if (best_s >= 0) {
        // Cuts from the middle of the run to halfway round the rest. With n = 6 and corners 1 to 3
        // straight, from is 1 + 1 = 2 and to is 3 + 1 + 1 = 5.
        from = (best_s + best_m / 2) % n;
        to = (best_m + (n - best_m) / 2 + best_s) % n;
    } else {
        from = 0;
        to = n / 2;
    }
    // May replace the chord chosen by counting corners, since that choice takes no account of
    // area.
    halving_chord(ring, n, from, to);
    g_crossing recs[2] = {};
    // Only the vertices and t matter here: records 0 and 1 have nothing between them, so the chord
    // gains no extra vertices.
    recs[0].a = ring[from]->vertex;
    recs[1].a = ring[to]->vertex;
    recs[0].t = 0.0f;
    recs[1].t = 1.0f;
    delete[] straight;
    delete[] ring;
    g_face *p1 = nullptr, *p2 = nullptr;
    bool ok = g_face_split_at_crossings(f, s, 0, 1, recs, &p1, &p2);
    // Every decal follows the pieces, not only the wrapping ones: the face is
    // freed after the split and would take the others with it.
    if (ok && f->decals && g_hooks.face_split_decals) g_hooks.face_split_decals(f, p1, p2);
    if (piece1) *piece1 = p1;
    if (piece2) *piece2 = p2;
    return ok;
}

static bool all_faces_detail(const g_vertex *v) {
    for (int k = 0; k < v->faces.count; k++)
        if (!g_face_is_detail(v->faces.data[k])) return false;
    return true;
}

// Puts x between neighbouring corners p and q of f, whichever way round the ring runs. False means
// nothing was inserted. x's position is taken as given, and plane and box stay as they were.
bool g_face_insert_edge_vertex(g_solid *, g_face *f, g_vertex *p, g_vertex *q, g_vertex *x) {
    if (g_face_has_vertex(f, x)) return false;
    // A detail face takes x only if all faces at p are detail. A face that is not detail and is
    // listed at p passes.
    if (g_face_is_detail(f) != all_faces_detail(p)) return false;
    float len_xp = vector_distance(x->pos, p->pos);
    float len_qp = vector_distance(q->pos, p->pos);
    float e;
    // e is how far x lies from p towards q. x at p gives 0, and a p-q edge of almost no length
    // gives 1 instead of a division by nearly zero.
    if (len_xp < G_EPS)
        e = 0.0f;
    else if (len_qp < G_EPS)
        e = 1.0f;
    else
        e = len_xp / len_qp;
    bool inserted = false;
    g_face_vertex *c = f->corners;
    // Counted before inserting, and c moves on to nx, so the loop covers the old edges and skips
    // the new corner.
    int n = g_face_num_vertices(f);
    for (int k = 0; k < n; k++) {
        g_face_vertex *nx = c->next;
        g_face_vertex *cp = nullptr, *cq = nullptr;
        // cp stays the corner at p in either direction, because e is measured from p.
        if (c->vertex == p && nx->vertex == q) {
            cp = c;
            cq = nx;
        } else if (c->vertex == q && nx->vertex == p) {
            cp = nx;
            cq = c;
        }
        if (cp) {
            g_face_vertex *nc =
                corner_new(x, cp->u + (cq->u - cp->u) * e, cp->v + (cq->v - cp->v) * e,
                           cp->lu + (cq->lu - cp->lu) * e, cp->lv + (cq->lv - cp->lv) * e);
            if (!nc) break;
            // Between c and nx; nx is never the first corner's predecessor
            // slot here, so inserting before nx keeps the ring order.
            nc->next = nx;
            nc->prev = c;
            c->next = nc;
            nx->prev = nc;
            varray_add_unique(x->faces, f);
            inserted = true;
        }
        c = nx;
    }
    // The ring has changed, so clipped decals on this face are flagged to be clipped again.
    if (inserted && (f->attr.flags & GF_DECALS_CLIPPED)) f->attr.flags |= GF_DECALS_RECLIP;
    return inserted;
}

// Adds x to the faces around edge p-q, so that neighbours keep matching corners along it.
void g_solid_insert_edge_vertex(g_solid *s, g_vertex *p, g_vertex *q, g_vertex *x) {
    // Copy the list: inserting never changes p's faces, but be safe.
    int n = p->faces.count;
    if (n == 0) return;
    g_face **faces = new g_face *[n];
    for (int k = 0; k < n; k++)
        faces[k] = p->faces.data[k];
    // Holding both vertices does not make p-q an edge of the face; g_face_insert_edge_vertex
    // checks that they are neighbours and otherwise changes nothing.
    for (int k = 0; k < n; k++)
        if (g_face_has_vertex(faces[k], q)) g_face_insert_edge_vertex(s, faces[k], p, q, x);
    delete[] faces;
}

// --- point tests

bool g_face_point_inside(const g_face *f, const vector &p) {
    int axis, i, j;
    // Works in the projection on axes i and j, so p is not tested for lying on the plane;
    // g_face_closest_point projects it there first.
    vector_projection_axes(f->pl.normal, axis, i, j);
    bool inside = false;
    FOR_CORNERS(f, c) {
        const vector &a = c->vertex->pos;
        const vector &b = c->next->vertex->pos;
        // Counts the edges that a ray from p along +i crosses; an odd number means inside. Taking
        // one end as strictly above and the other as not counts a corner at p's height once, and
        // skips level edges, which would divide by zero below.
        if ((a[j] > p[j]) != (b[j] > p[j])) {
            float x = a[i] + (p[j] - a[j]) * (b[i] - a[i]) / (b[j] - a[j]);
            if (p[i] < x) inside = !inside;
        }
    }
    return inside;
}

static bool coords_at_point(const g_face *f, const vector &p, float *u, float *v, bool lightmap) {
    if (g_face_num_vertices(f) < 3) return false;
    int axis, i, j;
    vector_projection_axes(f->pl.normal, axis, i, j);
    const g_face_vertex *h = f->corners;
    // Walks the fan of triangles from the first corner and takes the first that holds p. If none
    // does, the result is false and u and v keep their values.
    for (const g_face_vertex *q = h->next; q->next != h; q = q->next) {
        const g_face_vertex *n = q->next;
        const vector &H = h->vertex->pos;
        float qi = q->vertex->pos[i] - H[i], qj = q->vertex->pos[j] - H[j];
        float ni = n->vertex->pos[i] - H[i], nj = n->vertex->pos[j] - H[j];
        float pi = p[i] - H[i], pj = p[j] - H[j];
        float det = qi * nj - qj * ni;
        if (det == 0.0f) continue;
        // Weights of p: m for q, a for n, and w, the rest, for h. With h at (0,0), q at (4,0), n
        // at (0,4) and p at (1,2), det is 16, m = 0.25, a = 0.5 and w = 0.25.
        float m = (pi * nj - pj * ni) / det;
        float a = (qi * pj - qj * pi) / det;
        if (a < 0.0f || a > 1.0f || m < 0.0f || a + m > 1.0f) continue;
        float w = 1.0f - a - m;
        // Either output may be null when the caller wants just one coordinate.
        if (u) *u = lightmap ? a * n->lu + w * h->lu + m * q->lu : a * n->u + w * h->u + m * q->u;
        if (v) *v = lightmap ? a * n->lv + w * h->lv + m * q->lv : a * n->v + w * h->v + m * q->v;
        return true;
    }
    return false;
}

bool g_face_uv_at_point(const g_face *f, const vector &p, float *u, float *v) {
    return coords_at_point(f, p, u, v, false);
}

bool g_face_lightmap_uv_at_point(const g_face *f, const vector &p, float *u, float *v) {
    return coords_at_point(f, p, u, v, true);
}

void g_face_closest_point(const g_face *f, const vector &p, vector &out) {
    vector proj;
    plane_project_point(proj, f->pl, p);
    // If the projection falls inside the outline it is the nearest point; otherwise the nearest
    // point lies on an edge, and all edges are tried. Without corners the projection stands.
    if (g_face_point_inside(f, proj)) {
        out = proj;
        return;
    }
    float best = 3.4028235e38f;
    out = proj;
    FOR_CORNERS(f, c) {
        vector q;
        closest_point_on_segment(p, c->vertex->pos, c->next->vertex->pos, q);
        float d = vector_distance_squared(q, p);
        if (d < best) {
            best = d;
            out = q;
        }
    }
}

bool g_face_point_on_edge(const g_face *f, const vector &p) {
    FOR_CORNERS(f, c) {
        vector d = c->next->vertex->pos - c->vertex->pos;
        vector w = p - c->vertex->pos;
        float dd = vector_length_squared(d);
        float dist = vector_length_squared(w);
        // Squared distance to the line through the edge, by Pythagoras: d = (2,0,0) and w =
        // (1,0.5,0) give 1.25 - 4/4 = 0.25. An edge of zero length keeps the distance to its
        // corner.
        if (dd > 0.0f) {
            float k = vector_dot(w, d);
            dist -= k * k / dd;
        }
        if (dist < G_EPS_SQ) return true;
    }
    return false;
}

// --- measures

float g_face_get_area(const g_face *f) {
    if (g_face_num_vertices(f) < 3) return 0.0f;
    // Signed: a ring wound against the plane's normal gives a negative area.
    return 0.5f * vector_dot(fan_cross_sum(f), f->pl.normal);
}

// Plain mean of the corners, not weighted by area, so extra corners along one side pull it that
// way. A face without corners gives the origin.
vector g_face_get_centroid(const g_face *f) {
    vector s{0, 0, 0};
    int n = 0;
    FOR_CORNERS(f, c) {
        s += c->vertex->pos;
        n++;
    }
    if (n) s *= 1.0f / (float)n;
    return s;
}

void g_face_normalize_uv(g_face *f) {
    int n = g_face_num_vertices(f);
    if (!n) return;
    float su = 0, sv = 0;
    FOR_CORNERS(f, c) {
        su += c->u;
        sv += c->v;
    }
    // Whole steps that bring the average into 0 to 1: 2.3 gives -2 and ends at 0.3, -0.4 gives +1
    // and ends at 0.6. Whole steps keep the look of a repeating texture, and one shift for all
    // corners keeps the mapping undistorted.
    auto shift_of = [](float avg) {
        float fl = std::floor(avg);
        if (avg < 0.0f) return std::fabs(fl);
        if (avg > 1.0f) return -std::fabs(fl);
        return 0.0f;
    };
    float du = shift_of(su / (float)n), dv = shift_of(sv / (float)n);
    FOR_CORNERS(f, c) {
        c->u += du;
        c->v += dv;
    }
}

float g_face_solid_angle(const g_face *f, const vector &p) {
    int n = g_face_num_vertices(f);
    if (n < 3) return 0.0f;
    // Normals of the planes through p and each edge.
    vector *edge_n = new vector[n];
    int k = 0;
    FOR_CORNERS(f, c) {
        vector a = c->vertex->pos - p, b = c->next->vertex->pos - p;
        vector cr;
        vector_cross(cr, a, b);
        vector_normalize_safe(cr);
        edge_n[k++] = cr;
    }
    double sum = 0.0;
    for (k = 0; k < n; k++) {
        float d = vector_dot(edge_n[k], edge_n[(k + 1) % n]);
        // Rounding can push the product of two unit vectors just past 1, where acos would give
        // NaN.
        if (d > 1.0f) d = 1.0f;
        if (d < -1.0f) d = -1.0f;
        sum += 3.1415927 - std::acos(d);
    }
    delete[] edge_n;
    // Area of the face as seen on a unit sphere around p: the sum of its corner angles less (n -
    // 2) pi. A cube's side seen from the centre has four angles of 120 degrees, 8.378 - 6.283 =
    // 2.094, a sixth of the sphere.
    float angle = (float)(sum - (n - 2) * 3.1415927);
    // Seen from behind, the angle counts as negative.
    if (g_face_classify_point(f->pl, p) == 3) angle = -angle;
    return angle;
}

float g_face_texel_density(const g_face *f) {
    if (!f->corners) return 8.0f;
    const g_face_vertex *a = f->corners, *b = f->corners->next;
    float len = vector_distance(a->vertex->pos, b->vertex->pos);
    if (len == 0.0f) return 8.0f;
    int w = 0, h = 0;
    // With no hook, or when it fails, the width is 0 and so is the density.
    if (!g_hooks.bitmap_size || !g_hooks.bitmap_size(f->attr.texture, &w, &h)) w = 0;
    return (float)w * std::fabs(b->u - a->u) / len;
}

void g_face_uv_average(const g_face *f, float &u, float &v) {
    u = v = 0.0f;
    int n = 0;
    FOR_CORNERS(f, c) {
        u += c->u;
        v += c->v;
        n++;
    }
    if (n) {
        u /= (float)n;
        v /= (float)n;
    }
}

// Blends the given normal with those of the faces at p that also hold q. If the given normal
// belongs to one of these faces, it counts twice.
void g_face_edge_normal(const vector &normal, g_vertex *p, g_vertex *q, vector &out) {
    out = normal;
    for (int k = 0; k < p->faces.count; k++) {
        g_face *f = p->faces.data[k];
        if (g_face_has_vertex(f, q)) out += f->pl.normal;
    }
    vector_normalize_safe(out);
}

// --- tests and small edits

bool g_face_straddles_plane(const g_face *f, const plane &pl) {
    int front = 0, behind = 0, n = 0;
    FOR_CORNERS(f, c) {
        int k = g_face_classify_point(pl, c->vertex->pos);
        if (k == 1)
            front++;
        else if (k == 3)
            behind++;
        n++;
    }
    // False only when all corners are strictly on one side, so a face that touches the plane or
    // lies in it also yields true. A face without corners yields false.
    return !(front == n || behind == n);
}

// A gap along one axis is enough to put the face outside, and it then gets class 2. Boxes that
// just touch do not count as apart, and the class is left alone when the result is false.
bool g_face_mark_outside_box(g_face *f, const vector &mn, const vector &mx) {
    for (int k = 0; k < 3; k++) {
        if (f->bbox_max[k] < mn[k] || f->bbox_min[k] > mx[k]) {
            g_face_set_csg_class(f, 2);
            return true;
        }
    }
    return false;
}

// Goes by shared vertex records, not by position: two vertices at the same spot do not make the
// faces touch.
bool g_face_touches_face(const g_face *a, const g_face *b) {
    FOR_CORNERS(a, c) {
        if (varray_find(c->vertex->faces, const_cast<g_face *>(b)) >= 0) return true;
    }
    return false;
}

void g_face_replace_texture(g_face *f, int old_tex, int new_tex) {
    if (f->attr.texture == old_tex) f->attr.texture = new_tex;
}

bool g_face_is_breakable(const g_face *f) {
    return f->room && f->room->detail && !f->room->unbreakable;
}

void g_bbox_unlink_face(g_face_list &list, g_face *f) {
    g_face_list_unlink(list, f, &g_face::tree_next);
}

// --- merge

static void merge_message(textbuf *tb, const char *text) {
    if (tb) textbuf_append(*tb, text);
}

// Replaces a and b by one face with a's attributes, plane and room. All the tests come before the
// first change, so false leaves both faces as they were; running out of pool room is the one
// refusal that adds no message.
bool g_face_merge(g_solid *s, g_face *a, g_face *b, textbuf *messages) {
    // Nearly equal normals are not enough, as parallel faces at different heights have them too,
    // so the corners of each face are tested against the other's plane.
    bool coplanar = vector_dot(a->pl.normal, b->pl.normal) >= 0.9999f;
    if (coplanar) {
        FOR_CORNERS(a, c) {
            if (g_face_classify_point(b->pl, c->vertex->pos) != 2) coplanar = false;
        }
        FOR_CORNERS(b, c) {
            if (g_face_classify_point(a->pl, c->vertex->pos) != 2) coplanar = false;
        }
    }
    if (!coplanar) {
        merge_message(messages, "Faces aren't coplanar.\n");
        return false;
    }
    int shared = 0;
    FOR_CORNERS(a, c) {
        if (g_face_has_vertex(b, c->vertex)) shared++;
    }
    if (shared != 2) {
        merge_message(messages, "Faces must share exactly two vertices.\n");
        return false;
    }
    // Corner x followed by y in a, with y followed by x in b.
    g_face_vertex *ax = nullptr, *bx = nullptr, *by = nullptr;
    FOR_CORNERS(a, c) {
        // Neighbours with the same winding run their common edge in opposite directions, so x-y in
        // a must be y-x in b.
        g_face_vertex *cy = g_face_find_corner(b, c->next->vertex);
        if (cy && cy->next->vertex == c->vertex) {
            ax = c;
            by = cy;
            bx = cy->next;
            break;
        }
    }
    if (!ax) {
        merge_message(messages, "No common edge found between them.\n");
        return false;
    }
    g_face_vertex *ay = ax->next;
    // At a joint the turn p0-p1-p2 must not bend against a's normal. The small allowance lets a
    // straight joint through.
    auto turn_ok = [&](const vector &p0, const vector &p1, const vector &p2) {
        vector n;
        vector_triangle_perp(n, p0, p1, p2);
        return vector_dot(n, a->pl.normal) >= -G_EPS;
    };
    // Only the two ends of the common edge get new neighbours, so only these two corners are
    // tested.
    if (!turn_ok(ax->prev->vertex->pos, ax->vertex->pos, bx->next->vertex->pos) ||
        !turn_ok(by->prev->vertex->pos, ay->vertex->pos, ay->next->vertex->pos)) {
        merge_message(messages, "Faces would form a concave polygon.\n");
        return false;
    }
    // The two shared vertices are counted in both faces but needed once: two quads give 4 + 4 - 2
    // = 6.
    int need = g_face_num_vertices(a) + g_face_num_vertices(b) - 2;
    if (g_face_pool_free_count() < 1 || g_face_vertex_pool_free_count() < need) return false;
    g_face *m = g_solid_new_face(s, a->attr);
    // Each walk stops before the other shared vertex, so both occur once. With a = x y c d and b =
    // y x e f the new ring is y c d x e f.
    for (g_face_vertex *c = ay; c != ax; c = c->next)
        add_corner_copy(m, c);
    for (g_face_vertex *c = bx; c != by; c = c->next)
        add_corner_copy(m, c);
    g_face_calc_plane(m, a);
    if (a->room) g_room_add_face(a->room, m);
    // Deleted last, since the corners, plane and room above are read from a and b.
    g_solid_delete_face(s, a, false);
    g_solid_delete_face(s, b, false);
    return true;
}
