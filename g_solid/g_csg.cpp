#include "g_solid/g_csg.h"

#include "g_solid/bbox.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/face_tests.h"
#include "g_solid/g_decal.h"
#include "g_solid/hooks.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/portal.h"
#include "g_solid/ray.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const int k_op_table[2][G_CSG_OP_COUNT][5] = {
    {
        {0, 2, 2, 2, 2},
        {0, 1, 2, 1, 2},
        // R(other) - R(target) is bounded where a target face has the other
        // solid behind it (class 4), not where both look the same way: the
        // faces op 3 deletes, so the removed material and the gain agree.
        {0, 2, 1, 1, 2},
        {0, 1, 2, 2, 1},
        {0, 1, 2, 2, 1},
        {0, 2, 2, 2, 2},
        {0, 2, 2, 2, 2},
        {0, 1, 2, 1, 2},
    },
    {
        {0, 2, 2, 2, 2},
        {0, 3, 1, 1, 1},
        {0, 1, 3, 1, 1},
        {0, 1, 2, 1, 1},
        {0, 1, 2, 1, 1},
        {0, 2, 1, 1, 1},
        {0, 2, 1, 1, 1},
        {0, 1, 1, 1, 1},
    },
};

// Headroom a cut needs before it may start.
constexpr int k_min_free_faces = 325;
constexpr int k_min_free_corners = 1500;
constexpr int k_min_free_vertices = 1500;
constexpr int k_min_free_nodes = 50;

constexpr int k_max_face_corners = 16;
constexpr float k_ray_cone = 0.9753f;
constexpr float k_ray_cone_step = 0.13579f;
constexpr int k_max_ambiguous = 15;
// Work budget of a try: this much per face and pair it starts with, plus a
// floor for small cuts.
constexpr long k_budget_per_item = 400;
constexpr long k_budget_base = 20000;
// Cutter corners closer than this to a plane of the target move onto it.
constexpr float k_snap = 50.0f * G_EPS;

struct csg_pair {
    g_face *a;
    g_face *b;
};

// The pairs stage 2 has still to intersect, taken from the front. A split
// face's pieces take its place in its pairs: each face knows its pairs, so
// a split does not walk the whole list. Nodes stay until the list is
// cleared; a pair taken or replaced is only marked done.
struct pair_list {
    struct node {
        csg_pair pair;
        int prev, next;
        bool done;
    };
    std::vector<node> nodes;
    int head = -1;
    long live = 0;
    std::unordered_map<g_face *, std::vector<int>> of;

    void clear() {
        nodes.clear();
        of.clear();
        head = -1;
        live = 0;
    }
    bool empty() const { return live == 0; }
    // Puts a pair before node at (-1: at the front).
    void insert(int at, const csg_pair &p) {
        int n = (int)nodes.size();
        int before = at < 0 ? head : at;
        int prev = before < 0 ? -1 : nodes[(size_t)before].prev;
        nodes.push_back({p, prev, before, false});
        if (before >= 0) nodes[(size_t)before].prev = n;
        if (prev >= 0)
            nodes[(size_t)prev].next = n;
        else
            head = n;
        of[p.a].push_back(n);
        of[p.b].push_back(n);
        live++;
    }
    void push_front(const csg_pair &p) { insert(-1, p); }
    void finish(int n) {
        node &x = nodes[(size_t)n];
        x.done = true;
        live--;
        if (x.prev >= 0)
            nodes[(size_t)x.prev].next = x.next;
        else
            head = x.next;
        if (x.next >= 0) nodes[(size_t)x.next].prev = x.prev;
    }
    csg_pair pop_front() {
        csg_pair p = nodes[(size_t)head].pair;
        finish(head);
        return p;
    }
};

// Where the line of two planes crosses a face's ring: at vertex a (b null)
// or inside the edge a-b.
struct csg_crossing {
    g_vertex *a;
    g_vertex *b;
    dvec point; // in the cut's frame
    double t;   // along the line
};

// A face as it was before the cut first changed it, kept so that a cut
// which would leave the level broken can be taken back.
struct saved_corner {
    g_vertex *vertex;
    float u, v, lu, lv;
};

struct saved_face {
    g_face_attributes attr;
    plane pl;
    vector bbox_min, bbox_max;
    g_room *room;
    g_bbox *node; // its tree node: a take-back puts it back there
    uint16_t render_index;
    int first_corner; // into csg_state::saved_corners
    int corner_count;
};

struct saved_room {
    g_room *room;
    vector bbox_min, bbox_max;
    float liquid_depth;
};

// A broken cut is tried again with the cutter moved this far, in turn along
// each of these directions, and given up after the last.
constexpr int k_max_retries = 3;
const vector k_nudges[k_max_retries] = {
    {0.0113f, 0.0071f, -0.0089f}, {-0.0097f, 0.0131f, 0.0067f}, {0.0059f, -0.0149f, 0.0127f}};

struct csg_state {
    int stage = -1;
    bool noop = false;
    g_solid *target = nullptr;
    g_solid *other = nullptr;
    int op = 0;
    int report = 0;
    bool has_position = false;
    vector position{0, 0, 0};
    bool has_orientation = false;
    matrix orientation;
    g_solid *third = nullptr;
    int third_op = 0;
    float scale = 0.0f;
    float *area_out = nullptr;
    int flag = 0;
    bool has_stretch[2] = {false, false};
    vector stretch[2] = {{0, 0, 0}, {0, 0, 0}};

    // Box a face of each side is tested against: side 0 against the other
    // solid, side 1 against the target.
    vector box_min[2], box_max[2];

    g_face_list side_list;
    int copy_count = 0; // faces copied from the other solid, at the list's front
    std::vector<g_face *> candidates[2];
    pair_list pairs;
    std::vector<csg_crossing> crossings;
    std::vector<g_vertex *> crossing_vertices; // every vertex a crossing named
    // Vertices this cut made at crossings, by cell of the cut's frame: two
    // edges that lie along each other without sharing their ends (a
    // T-junction of the level) meet the cutter at one point, and must share
    // the vertex there.
    std::unordered_map<uint64_t, std::vector<g_vertex *>> made_at;

    // Target face -> its copy in the third solid, made in stage 4.
    std::unordered_map<g_face *, g_face *> third_copies;

    std::vector<g_face *> flood;
    std::vector<g_room *> touched;
    g_room *cut_room = nullptr;
    float cut_room_min_y = 0.0f;
    bool update_lightmaps = true;

    // Undo record of the running cut.
    std::vector<saved_face> saved;
    std::vector<saved_corner> saved_corners;
    std::unordered_set<g_face *> saved_alive; // saved faces not freed yet
    std::unordered_set<g_face *> fresh;       // faces the cut made
    bool side_touched = false;                // a face of the side list was changed or made
    std::vector<saved_room> saved_rooms;
    int saved_room_count = 0;
    std::vector<g_face *> third_faces;
    int third_vertex_count = 0;
    double cutter_volume6 = 0.0; // six times the placed cutter's volume
    int tries = 0;
    bool given_up = false; // every try was taken back
    bool grouped_changed = false; // the last stage made or freed a face of a face group
    bool nothing = false;  // the cutter was air already: the level stays as it was

    // Work of the running try, against its budget: pairs intersected and
    // faces made in stage 2, faces a ray was tested against in stage 3.
    long work = 0;
    long budget = 0;
    bool over_budget = false;

    // The faces of the last kept cut, for the loose pieces it may have made.
    std::vector<g_face *> cut_faces;

    // A point well inside the placed cutter, which a crater must leave in
    // the level's air.
    bool has_probe = false;
    dvec probe{0, 0, 0};
};

csg_state S;
// The cut's frame: every position and plane test of the cut goes through it.
csg_frame F;
g_csg_counts counts;
float budget_scale = 1.0f;
int last_result = G_CSG_RESULT_NONE;

// --- small helpers

// A fresh mark for the vertices' scratch field (used by nothing else): a
// vertex whose scratch holds it was seen in the present walk.
int vertex_stamp = 0;
int next_vertex_stamp() {
    vertex_stamp = vertex_stamp == INT_MAX ? 1 : vertex_stamp + 1;
    return vertex_stamp;
}

// Faces a cut leaves without lightmap get one, unless they draw none:
// portal faces and faces that are not drawn, liquid, unlit or special.
bool lightmap_wanted(const g_face *f) {
    return g_face_needs_lightmap(f) && !g_face_is_portal(f);
}

int face_side(const g_face *f) {
    return g_face_get_csg_side(f);
}

int face_class(const g_face *f) {
    return g_face_get_csg_class(f);
}

int op_value(const g_face *f, int op) {
    return k_op_table[face_side(f)][op][face_class(f)];
}

bool boxes_overlap(const vector &amin, const vector &amax, const vector &bmin, const vector &bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y &&
           amin.z <= bmax.z && amax.z >= bmin.z;
}

// Far from the origin a box's 0.0001 margin rounds away; the cut's own
// tolerance keeps faces that touch within it paired.
bool faces_overlap(const g_face *a, const g_face *b) {
    float m = (float)F.eps;
    vector grow{m, m, m};
    return boxes_overlap(a->bbox_min - grow, a->bbox_max + grow, b->bbox_min, b->bbox_max);
}

template <typename Fn> void for_each_corner(const g_face *f, Fn fn) {
    g_face_vertex *c = f->corners;
    if (!c) return;
    do {
        g_face_vertex *next = c->next;
        fn(c);
        c = next;
    } while (c && c != f->corners);
}

// Joins two solid-linked lists, a's faces first, into a; b is left empty.
// The first face's back link names the last (see g_face_list_append).
void list_join(g_face_list &a, g_face_list &b) {
    if (!b.first) return;
    if (!a.first) {
        a = b;
    } else {
        g_face *a_last = a.first->solid_prev, *b_last = b.first->solid_prev;
        a_last->solid_next = b.first;
        b.first->solid_prev = a_last;
        a.first->solid_prev = b_last;
        a.count += b.count;
    }
    b = g_face_list{};
}

// Moves every face of src to the end of dst.
void list_splice_back(g_face_list &dst, g_face_list &src) {
    list_join(dst, src);
}

// Puts every face of src in front of dst.
void list_splice_front(g_face_list &dst, g_face_list &src) {
    list_join(src, dst);
    dst = src;
    src = g_face_list{};
}

void list_unlink(g_face_list &list, g_face *f) {
    g_face_list_unlink(list, f, &g_face::solid_next);
}

// --- the undo record

// A face of a face group came or went: the groups must list their faces
// again.
void note_grouped(const g_face *f) {
    if (f && f->attr.group >= 0) S.grouped_changed = true;
}

void note_fresh(g_face *f) {
    note_grouped(f);
    if (f) S.fresh.insert(f);
}

// Keeps a face as it is now, unless the cut made it or kept it already.
void save_face(g_face *f) {
    if (S.fresh.count(f) || S.saved_alive.count(f)) return;
    saved_face s;
    s.attr = f->attr;
    s.pl = f->pl;
    s.bbox_min = f->bbox_min;
    s.bbox_max = f->bbox_max;
    s.room = f->room;
    s.node = f->tree_node;
    s.render_index = f->render_index;
    s.first_corner = (int)S.saved_corners.size();
    for_each_corner(f, [](g_face_vertex *c) {
        S.saved_corners.push_back({c->vertex, c->u, c->v, c->lu, c->lv});
    });
    s.corner_count = (int)S.saved_corners.size() - s.first_corner;
    S.saved_alive.insert(f);
    S.saved.push_back(s);
}

// A face is about to be freed: its pointer may come back for a new face.
void forget_face(g_face *f) {
    if (S.fresh.erase(f)) return;
    S.saved_alive.erase(f);
}

void discard_face(g_face_list &list, g_face *f) {
    note_grouped(f);
    F.forget(f);
    list_unlink(list, f);
    varray_remove_value(S.target->selected_faces, f);
    if (g_hooks.face_detach_decals) g_hooks.face_detach_decals(f);
    g_face_free(f);
}

// Unlinks a face from whichever list holds it and frees it.
void free_face(g_face_list &list, g_face *f) {
    save_face(f);
    forget_face(f);
    discard_face(list, f);
}

// Inserting a vertex into an edge changes every face along it, some of
// them far from the cut. Faces the removed material already copied get it
// in their copies too: far out the vertex stands off the edge by a rounding,
// and the copy would bound another volume than the face.
void insert_edge_vertex(g_vertex *p, g_vertex *q, g_vertex *x) {
    std::vector<g_face *> copies;
    for (g_face *g : p->faces) {
        if (!g_face_has_vertex(g, q)) continue;
        if (!S.fresh.count(g) && !S.saved_alive.count(g)) {
            save_face(g);
            S.side_touched = true;
        }
        auto it = S.third_copies.find(g);
        if (it != S.third_copies.end()) copies.push_back(it->second);
    }
    g_solid_insert_edge_vertex(S.target, p, q, x);
    auto *tp = (g_vertex *)p->work_slot, *tq = (g_vertex *)q->work_slot;
    if (copies.empty() || !tp || !tq) return;
    auto *tx = (g_vertex *)x->work_slot;
    if (!tx) x->work_slot = tx = g_solid_add_vertex(S.third, x->pos);
    if (!tx) return;
    for (g_face *copy : copies)
        g_face_insert_edge_vertex(S.third, copy, tp, tq, tx);
}

// Distinct-vertex count of the faces that share edge p-q and pass the filter.
template <typename Fn>
int faces_on_edge(g_vertex *p, g_vertex *q, const g_face *skip, Fn keep, g_face **out,
                  int max_out) {
    int n = 0;
    for (int i = 0; i < p->faces.count; i++) {
        g_face *g = p->faces[i];
        if (g == skip || !g_face_has_vertex(g, q) || !keep(g)) continue;
        if (n < max_out) out[n] = g;
        n++;
    }
    return n;
}

// Six times the volume a face adds, as the divergence theorem sums it
// about the frame's origin.
double face_volume6(const g_face *f) {
    return F.volume6(f);
}

// A face whose corners lie on one line, to within a fiftieth of the cut's
// tolerance, has no area: its normal is whatever the rounding made it. It
// bounds nothing, and its edges close through the vertices lying on its
// long one.
bool no_area(const g_face *f) {
    if (!f->corners) return true;
    dvec o = F.at(f->corners->vertex), twice{0, 0, 0};
    double longest = 0.0;
    for_each_corner(f, [&](g_face_vertex *c) {
        dvec a = F.at(c->vertex) - o, b = F.at(c->next->vertex) - o;
        twice = twice + cross(a, b);
        longest = std::max(longest, length_sq(b - a));
    });
    return std::sqrt(length_sq(twice)) < 0.02 * F.eps * std::sqrt(longest);
}

double line_t(const dline &line, const dvec &p) {
    return dot(p - line.origin, line.dir);
}

// The near-origin snap distance, grown with the cut's tolerance, and no
// more than a small part of the cutter: a crater a few centimetres across
// would otherwise change shape with it.
double snap_distance() {
    double reach = (S.scale > G_EPS ? S.scale : 1.0) * (S.other ? S.other->radius : 1.0);
    return std::max(std::min(F.scaled(k_snap), 0.004 * reach), 3.0 * F.eps);
}

// Appends the faces of the target's rooms whose boxes overlap mn..mx, from
// the rooms' box trees where they have them. A face may stick out of its
// room's box by a hair.
void collect_room_faces(const vector &mn, const vector &mx, varray<g_face *> &out) {
    float m = (float)snap_distance();
    const vector margin{m, m, m};
    for (g_room *room : S.target->rooms) {
        if (!boxes_overlap(room->bbox_min - margin, room->bbox_max + margin, mn, mx)) continue;
        if (room->tree) {
            g_bbox_collect_faces(room->tree, mn, mx, out);
        } else {
            for (g_face *f = room->faces.first; f; f = f->room_next)
                if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) varray_push(out, f);
        }
    }
}

// --- stage 0

// A cutter corner a hair off a plane of the target is cut off by that plane
// a few 0.0001 away, at the edge of what the 0.0001 plane tests resolve: a
// sliver, a cluster of vertices and pieces on either side that no longer
// meet. Such a corner moves onto the plane before the cut (by at most
// 0.005, nothing anyone sees); the cutter's faces are made from the moved
// corners, so they stay flat.
void snap_to_target_planes(int count) {
    if (count == 0) return;
    g_solid *target = S.target;
    const double snap = snap_distance();
    vector grow{(float)snap, (float)snap, (float)snap};
    vector mn = S.box_min[0] - grow, mx = S.box_max[0] + grow;
    varray<g_face *> near;
    collect_room_faces(mn, mx, near);
    if (target->rooms.count == 0)
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) varray_push(near, f);
    if (near.count == 0) {
        varray_free(near);
        return;
    }
    bool first = true;
    for (int i = target->vertices.count - count; i < target->vertices.count; i++) {
        g_vertex *v = target->vertices[i];
        dvec p = F.at(v);
        // A corner as near to a corner of the target goes onto it: the
        // repeat of a crater then lies on the faces the first one left, not
        // a hair beside them.
        const g_vertex *onto = nullptr;
        double nearest = snap * snap;
        for (g_face *f : near) {
            if (!(g_face_is_solid(f) || g_face_is_liquid_surface(f)) ||
                !boxes_overlap(f->bbox_min - grow, f->bbox_max + grow, v->pos, v->pos))
                continue;
            for_each_corner(f, [&](g_face_vertex *c) {
                double d = length_sq(F.at(c->vertex) - p);
                if (d < nearest) {
                    nearest = d;
                    onto = c->vertex;
                }
            });
        }
        // Near an edge or a corner of the target the planes take turns.
        for (int pass = 0; pass < 3 && !onto; pass++) {
            bool moved = false;
            for (g_face *f : near) {
                if (!(g_face_is_solid(f) || g_face_is_liquid_surface(f)) ||
                    !boxes_overlap(f->bbox_min - grow, f->bbox_max + grow, v->pos, v->pos))
                    continue;
                const dplane &pl = F.plane_of(f);
                double d = plane_distance(pl, p);
                if (std::fabs(d) < snap && std::fabs(d) > 0.01 * F.eps) {
                    p = p - pl.n * d;
                    moved = true;
                }
            }
            if (!moved) break;
        }
        v->pos = onto ? onto->pos : F.world(p);
        if (first) {
            S.box_min[0] = S.box_max[0] = v->pos;
            first = false;
        } else {
            g_box_union(S.box_min[0], S.box_max[0], v->pos, v->pos);
        }
    }
    varray_free(near);
}

void find_probe(const g_face_list &copies);

// The merged ring of two faces sharing edge p-q (f runs p -> q, g q -> p):
// p, g's corners after p up to q, then f's from q back to p.
bool merged_ring(g_face *f, g_face_vertex *cp, g_face *g, std::vector<g_face_vertex *> &out) {
    out.clear();
    g_face_vertex *gq = g_face_find_corner(g, cp->next->vertex);
    if (!gq || gq->next->vertex != cp->vertex) return false;
    out.push_back(cp);
    for (g_face_vertex *c = gq->next->next; c != gq; c = c->next) {
        if (g_face_has_vertex(f, c->vertex)) return false;
        out.push_back(c);
    }
    for (g_face_vertex *c = cp->next; c != cp; c = c->next)
        out.push_back(c);
    return (int)out.size() <= k_max_face_corners;
}

// Whether a ring lies within tol of the plane through its centre, and is
// convex.
bool ring_flat_and_convex(const std::vector<g_face_vertex *> &ring, double tol) {
    size_t n = ring.size();
    dvec o = F.at(ring[0]->vertex), nn{0, 0, 0}, sum{0, 0, 0};
    for (size_t i = 0; i < n; i++) {
        dvec a = F.at(ring[i]->vertex) - o, b = F.at(ring[(i + 1) % n]->vertex) - o;
        nn = nn + cross(a, b);
        sum = sum + a;
    }
    double len = std::sqrt(length_sq(nn));
    if (!(len > 0.0)) return false;
    nn = nn * (1.0 / len);
    dvec centre = o + sum * (1.0 / n);
    for (size_t i = 0; i < n; i++) {
        dvec a = F.at(ring[i]->vertex), b = F.at(ring[(i + 1) % n]->vertex),
             c = F.at(ring[(i + 2) % n]->vertex);
        if (std::fabs(dot(a - centre, nn)) > tol) return false;
        if (dot(cross(b - a, c - b), nn) < 0.0) return false;
    }
    return true;
}

// Neighbouring faces of the placed cutter that are flat together within the
// cut's tolerance become one face. Their lines on a plane of the level
// would cross at so small an angle that the plane tests could not tell them
// apart over their whole length, and the splits along them fold.
void merge_flat_copies(g_face_list &copies) {
    const double tol = F.eps;
    std::vector<g_face_vertex *> ring;
    bool again = true;
    while (again) {
        again = false;
        for (g_face *f = copies.first; f && !again; f = f->solid_next) {
            g_face_vertex *c = f->corners;
            do {
                g_vertex *p = c->vertex, *q = c->next->vertex;
                std::vector<g_face *> around(p->faces.begin(), p->faces.end());
                for (g_face *g : around) {
                    if (g == f || !S.fresh.count(g) || !g_face_has_vertex(g, q)) continue;
                    // One face carries one surface.
                    if (g->attr.texture != f->attr.texture || g->attr.flags != f->attr.flags)
                        continue;
                    if (!merged_ring(f, c, g, ring) || !ring_flat_and_convex(ring, tol)) continue;
                    g_face *m = g_face_create(f->attr);
                    if (!m) continue;
                    bool ok = true;
                    for (g_face_vertex *k : ring)
                        ok = ok && g_face_add_corner(m, k->vertex, k->u, k->v, k->lu, k->lv);
                    dplane pl;
                    if (!ok || !g_face_calc_plane(m, nullptr) || !F.fit_plane(m, pl)) {
                        g_face_free(m);
                        continue;
                    }
                    F.store_plane(m, pl);
                    g_face_list_append(copies, m, &g_face::solid_next);
                    note_fresh(m);
                    forget_face(f);
                    forget_face(g);
                    discard_face(copies, f);
                    discard_face(copies, g);
                    again = true;
                    break;
                }
                c = c->next;
            } while (!again && c != f->corners);
        }
    }
}

void g_csg_setup() {
    g_solid *target = S.target;
    g_solid *other = S.other;
    S.noop = !target || !other || target == other;
    if (S.noop) return;

    g_solid_calc_bounds(target);
    S.box_min[1] = target->bbox_min;
    S.box_max[1] = target->bbox_max;

    S.side_list = g_face_list{};
    S.pairs.clear();
    S.candidates[0].clear();
    S.candidates[1].clear();
    S.touched.clear();
    S.crossing_vertices.clear();
    S.made_at.clear();
    S.cut_room = nullptr;
    S.saved.clear();
    S.saved_corners.clear();
    S.saved_alive.clear();
    S.fresh.clear();
    S.side_touched = false;
    S.saved_rooms.clear();
    for (g_room *r : target->rooms)
        S.saved_rooms.push_back({r, r->bbox_min, r->bbox_max, r->liquid_depth});
    S.saved_room_count = target->rooms.count;
    S.third_faces.clear();
    vector nudge = S.tries > 0 ? k_nudges[S.tries - 1] : vector{0, 0, 0};

    // The target's faces get side 0 and class 0 in the walk of stage 1,
    // which visits every one of them anyway.
    for (g_face *f = other->faces.first; f; f = f->solid_next) {
        g_face_set_csg_mark(f, false);
        g_face_set_csg_side(f, 1);
        g_face_set_csg_class(f, 0);
    }

    // Stretching pulls the far half of the cutter along a direction, so a
    // crater can be drawn out into a tunnel.
    float reach = S.scale * other->radius;
    vector dir[2];
    float len[2] = {0, 0};
    bool stretch[2] = {false, false};
    for (int i = 0; i < 2; i++) {
        if (S.has_position && S.has_stretch[i] && !vector_is_zero(S.stretch[i])) {
            len[i] = vector_length(S.stretch[i]);
            dir[i] = S.stretch[i] * (1.0f / len[i]);
            stretch[i] = reach > 0.0f;
        }
    }

    bool first = true;
    for (int i = 0; i < other->vertices.count; i++) {
        g_vertex *src = other->vertices[i];
        vector p = src->pos;
        if (S.has_orientation) {
            const matrix &m = S.orientation;
            p = m.rvec * src->pos.x + m.uvec * src->pos.y + m.fvec * src->pos.z;
        }
        if (S.scale > G_EPS) p *= S.scale;
        if (S.has_position) {
            p += S.position;
            for (int k = 0; k < 2; k++) {
                if (!stretch[k]) continue;
                vector n;
                vector_normalized_safe(n, p - S.position);
                if (vector_dot(n, dir[k]) > 0.0f) {
                    float h = vector_dot(p - S.position, dir[k]);
                    vector q = p - dir[k] * h;
                    float dist = std::fabs(h);
                    p = q + dir[k] * (dist / reach * len[k]);
                }
            }
        }
        p += nudge;
        if (first) {
            S.box_min[0] = S.box_max[0] = p;
            first = false;
        } else {
            S.box_min[0] = {std::min(S.box_min[0].x, p.x), std::min(S.box_min[0].y, p.y),
                            std::min(S.box_min[0].z, p.z)};
            S.box_max[0] = {std::max(S.box_max[0].x, p.x), std::max(S.box_max[0].y, p.y),
                            std::max(S.box_max[0].z, p.z)};
        }
        src->work_slot = g_solid_add_vertex(target, p);
    }
    if (first) S.box_min[0] = S.box_max[0] = vector{0, 0, 0};
    F.begin((S.box_min[0] + S.box_max[0]) * 0.5f,
            0.5f * vector_length(S.box_max[0] - S.box_min[0]) + (float)(2.0 * k_snap));
    snap_to_target_planes(other->vertices.count);
    float m = (float)F.eps;
    S.box_min[0] -= vector{m, m, m};
    S.box_max[0] += vector{m, m, m};

    // The copies are appended one by one; with the level's faces set aside
    // each append finds an almost empty list instead of walking the level.
    g_face_list level_faces = target->faces;
    target->faces = g_face_list{};
    S.cutter_volume6 = 0.0;
    for (g_face *f = other->faces.first; f; f = f->solid_next) {
        g_face *copy = g_face_copy_to_solid(f, target);
        note_fresh(copy);
        if (!copy) continue;
        dplane pl;
        if (F.fit_plane(copy, pl)) F.store_plane(copy, pl);
    }
    merge_flat_copies(target->faces);
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        S.cutter_volume6 += face_volume6(f);
    S.cutter_volume6 = std::fabs(S.cutter_volume6);
    S.copy_count = target->faces.count;
    find_probe(target->faces);
    list_splice_front(level_faces, target->faces);
    target->faces = level_faces;
}

// The crater's probe: the cutter's centre, when it lies inside the placed
// cutter and clear of its faces.
void find_probe(const g_face_list &copies) {
    S.has_probe = false;
    if (!S.has_position || (S.op != 3 && S.op != 4) || !copies.first) return;
    dvec p = F.local(S.position + (S.tries > 0 ? k_nudges[S.tries - 1] : vector{0, 0, 0}));
    // Winding number of the cutter's faces around p, and its clearance.
    const double clear = 0.01 * std::cbrt(S.cutter_volume6 / 6.0);
    double turns = 0.0;
    for (const g_face *f = copies.first; f; f = f->solid_next) {
        const dplane &pl = F.plane_of(f);
        double d = plane_distance(pl, p);
        if (std::fabs(d) < clear + F.eps && F.inside(f, p - pl.n * d, pl.n)) return;
        const g_face_vertex *c0 = f->corners;
        dvec a = F.at(c0->vertex) - p;
        for (const g_face_vertex *c = c0->next; c->next != c0; c = c->next) {
            dvec b = F.at(c->vertex) - p, e = F.at(c->next->vertex) - p;
            double la = std::sqrt(length_sq(a)), lb = std::sqrt(length_sq(b)),
                   le = std::sqrt(length_sq(e));
            double num = dot(a, cross(b, e));
            double den = la * lb * le + dot(a, b) * le + dot(a, e) * lb + dot(b, e) * la;
            turns += 2.0 * std::atan2(num, den);
        }
    }
    // The faces look inward, so the inside turns the negative way.
    if (-turns / (4.0 * M_PI) < 0.5) return;
    S.has_probe = true;
    S.probe = p;
}

// --- stage 1

// Appends the faces of a tree whose boxes meet mn..mx, bounds included.
void collect_tree_touching(const g_bbox *n, const vector &mn, const vector &mx,
                           std::vector<g_face *> &out) {
    if (!n || !boxes_overlap(n->min, n->max, mn, mx)) return;
    for (g_face *f = n->faces.first; f; f = f->tree_next)
        if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) out.push_back(f);
    collect_tree_touching(n->left, mn, mx, out);
    collect_tree_touching(n->right, mn, mx, out);
}

// The target's faces whose boxes meet the other solid's box: from the
// rooms' trees, and the room lists for liquid surfaces (never in a tree)
// and rooms without one. A target without rooms is walked whole. The order
// follows the rooms and trees, never where faces lie in memory: a cut must
// not depend on what the pools went through before.
void faces_touching_cutter(std::vector<g_face *> &out) {
    g_solid *target = S.target;
    const vector &mn = S.box_min[0], &mx = S.box_max[0];
    if (target->rooms.count == 0)
        for (g_face *f = S.side_list.first; f; f = f->solid_next)
            if (boxes_overlap(f->bbox_min, f->bbox_max, mn, mx)) out.push_back(f);
    for (g_room *room : target->rooms) {
        if (!room->faces.first) continue;
        if (room->tree) {
            collect_tree_touching(room->tree, mn, mx, out);
            if (!room->has_liquid) continue;
        }
        // A face may stick out of its room's box by a hair.
        float m = (float)snap_distance();
        if (!boxes_overlap(room->bbox_min - vector{m, m, m}, room->bbox_max + vector{m, m, m}, mn,
                           mx))
            continue;
        for (g_face *f = room->faces.first; f; f = f->room_next)
            if ((!room->tree || g_face_is_liquid_surface(f)) &&
                boxes_overlap(f->bbox_min, f->bbox_max, mn, mx))
                out.push_back(f);
    }
}

// Only the faces near the cutter take part; the rest of the level waits in
// the side list untouched. The neighbours of those that take part get side
// 0 and class 2 (outside), as every face far from the cutter would: the
// flood, the neighbour rule and the sliver rule look at them, and a side or
// class left from an earlier cut would mislead them.
void g_csg_find_pairs(int op) {
    g_solid *target = S.target;
    S.side_list = target->faces;
    target->faces = g_face_list{};
    std::vector<g_face *> near;
    // The copies of the other solid come first in the list.
    for (int i = 0; i < S.copy_count && S.side_list.first; i++) {
        near.push_back(S.side_list.first);
        list_unlink(S.side_list, near.back());
    }
    size_t copies = near.size();
    faces_touching_cutter(near);
    for (size_t i = copies; i < near.size(); i++)
        for_each_corner(near[i], [](g_face_vertex *c) {
            for (g_face *g : c->vertex->faces) {
                g_face_set_csg_mark(g, false);
                g_face_set_csg_side(g, 0);
                g_face_set_csg_class(g, G_CSG_OUTSIDE);
            }
        });
    g_face_list back{}; // copies that take no part
    for (size_t i = 0; i < near.size(); i++) {
        g_face *f = near[i];
        if (i >= copies) {
            // A face of the target: fresh side, class and mark, and its
            // detail bit agrees with its room.
            g_face_set_csg_mark(f, false);
            g_face_set_csg_side(f, 0);
            g_face_set_csg_class(f, 0);
            if (f->room) {
                if (f->room->detail)
                    f->attr.flags |= GF_DETAIL;
                else
                    f->attr.flags &= ~GF_DETAIL;
            }
        }
        int side = face_side(f);
        if (!boxes_overlap(f->bbox_min, f->bbox_max, S.box_min[side], S.box_max[side]))
            g_face_set_csg_class(f, G_CSG_OUTSIDE);
        bool usable = g_face_is_solid(f) || g_face_is_liquid_surface(f);
        if (usable && (side == 1 || k_op_table[0][op][face_class(f)] != G_CSG_KEEP)) {
            if (i >= copies) list_unlink(S.side_list, f);
            g_face_list_append(target->faces, f, &g_face::solid_next);
            S.candidates[side].push_back(f);
            if (side == 0) save_face(f);
        } else if (i < copies) {
            g_face_list_append(back, f, &g_face::solid_next);
        }
    }
    list_splice_front(S.side_list, back);
    for (g_face *a : S.candidates[0])
        for (g_face *b : S.candidates[1])
            if (faces_overlap(a, b)) S.pairs.push_front({a, b});
    // A normal cut's stages do a few times as much work as it has faces
    // and pairs; a try that needs far more has gone wrong and stops.
    long size = S.pairs.live + (long)S.candidates[0].size() + (long)S.candidates[1].size();
    S.work = 0;
    S.over_budget = false;
    S.budget = (long)(budget_scale * (k_budget_per_item * size + k_budget_base));
}

// Counts work; true once the try is over its budget.
bool spend(long units) {
    S.work += units;
    if (S.work > S.budget && !S.over_budget) {
        S.over_budget = true;
        counts.over_budget++;
    }
    return S.over_budget;
}

// --- stage 2

// The pieces of a split face take its place in the remaining pairs.
void replace_in_pairs(g_face *old, g_face *p1, g_face *p2) {
    auto at = S.pairs.of.find(old);
    if (at == S.pairs.of.end()) return;
    std::vector<int> listed = std::move(at->second);
    S.pairs.of.erase(at);
    for (int n : listed) {
        if (S.pairs.nodes[(size_t)n].done) continue;
        csg_pair was = S.pairs.nodes[(size_t)n].pair;
        bool is_a = was.a == old;
        g_face *partner = is_a ? was.b : was.a;
        g_face *pieces[2] = {p1, p2};
        for (g_face *p : pieces) {
            if (p && faces_overlap(p, partner))
                S.pairs.insert(n, is_a ? csg_pair{p, partner} : csg_pair{partner, p});
        }
        S.pairs.finish(n);
    }
}

// Where the line meets a face lying across plane pl: the corners on the
// plane and the crossings inside edges, appended to the crossing table with
// the indexes of the smallest and largest t. 0 when the face lies in the
// plane, 1 when wholly on one side, 3 when it straddles, else 2.
int plane_crossings(const g_face *f, const dplane &pl, const dline &line, int &smallest,
                    int &largest) {
    smallest = largest = -1;
    auto store = [&](g_vertex *a, g_vertex *b, const dvec &p) {
        if ((int)S.crossings.size() >= G_CROSSING_TABLE_SIZE) return;
        int i = (int)S.crossings.size();
        S.crossings.push_back({a, b, p, line_t(line, p)});
        if (smallest < 0) {
            smallest = largest = i;
        } else {
            if (S.crossings[i].t < S.crossings[smallest].t) smallest = i;
            if (S.crossings[i].t > S.crossings[largest].t) largest = i;
        }
    };
    return g_frame_plane_crossings(F, f, pl, store);
}

// Cells of the made-vertex index are four tolerances wide; a point looks
// only in the cells its tolerance reaches, mostly just its own.
uint64_t made_key(int64_t x, int64_t y, int64_t z) {
    const uint64_t m = (1u << 21) - 1;
    return ((uint64_t)x & m) | ((uint64_t)y & m) << 21 | ((uint64_t)z & m) << 42;
}

int64_t made_cell(double v) {
    // Coordinates past any level's reach (a bad file) share the end cells.
    const double lim = 1e15;
    double c = std::floor(v / (4.0 * F.eps));
    if (!(c > -lim)) return (int64_t)-lim;
    if (c > lim) return (int64_t)lim;
    return (int64_t)c;
}

void note_made(g_vertex *v) {
    const dvec p = F.at(v);
    S.made_at[made_key(made_cell(p.x), made_cell(p.y), made_cell(p.z))].push_back(v);
}

g_vertex *made_near(const dvec &p, double tol) {
    if (S.made_at.empty()) return nullptr;
    for (int64_t x = made_cell(p.x - tol); x <= made_cell(p.x + tol); x++)
        for (int64_t y = made_cell(p.y - tol); y <= made_cell(p.y + tol); y++)
            for (int64_t z = made_cell(p.z - tol); z <= made_cell(p.z + tol); z++) {
                auto it = S.made_at.find(made_key(x, y, z));
                if (it == S.made_at.end()) continue;
                for (g_vertex *v : it->second)
                    if (length_sq(F.at(v) - p) <= tol * tol) return v;
            }
    return nullptr;
}

// A vertex already standing at a crossing point: a crossing placed before in
// this pair, or a corner of the partner face. Two edges that cross the line
// at one point must share one vertex there, or the cut leaves a crack.
g_vertex *vertex_at(int upto, const g_face *partner, const g_vertex *edge_p, const g_vertex *edge_q,
                    const dvec &p) {
    const double tol2 = 4.0 * F.eps * F.eps;
    for (int j = 0; j < upto; j++) {
        const csg_crossing &r = S.crossings[j];
        if (!r.b && length_sq(F.at(r.a) - p) <= tol2) return r.a;
    }
    g_vertex *found = nullptr;
    auto look = [&](const g_face *f) {
        for_each_corner(f, [&](g_face_vertex *c) {
            if (!found && length_sq(F.at(c->vertex) - p) <= tol2) found = c->vertex;
        });
    };
    look(partner);
    // Earlier pairs may have left a vertex there on a face around the edge.
    for (int k = 0; k < 2 && !found; k++) {
        const g_vertex *end = k == 0 ? edge_p : edge_q;
        for (int i = 0; i < end->faces.count && !found; i++)
            look(end->faces[i]);
    }
    return found ? found : made_near(p, 2.0 * F.eps);
}

// Inserts a vertex at every crossing that lies inside an edge. Records below
// a_count lie on a's edges, the others on b's.
void place_crossing_vertices(int a_count, const g_face *a, const g_face *b, bool merge,
                             int protected_side) {
    for (int i = 0; i < (int)S.crossings.size(); i++) {
        csg_crossing &r = S.crossings[i];
        if (!r.b) continue;
        g_vertex *p = r.a, *q = r.b;
        g_vertex *x = vertex_at(i, i < a_count ? b : a, p, q, r.point);
        if (x == p || x == q) {
            r.a = x;
            r.b = nullptr;
            continue;
        }
        if (!x) {
            x = g_solid_add_vertex(S.target, F.world(r.point));
            note_made(x);
        }
        if (!merge) {
            insert_edge_vertex(p, q, x);
        } else {
            std::vector<g_face *> faces(p->faces.begin(), p->faces.end());
            for (g_face *g : faces)
                if (face_side(g) != protected_side && g_face_has_vertex(g, q)) {
                    save_face(g);
                    g_face_insert_edge_vertex(S.target, g, p, q, x);
                }
        }
        r.a = x;
        r.b = nullptr;
    }
}

void sort_and_dedup_crossings() {
    std::vector<csg_crossing> &c = S.crossings;
    std::stable_sort(c.begin(), c.end(),
                     [](const csg_crossing &x, const csg_crossing &y) { return x.t < y.t; });
    size_t n = 0;
    for (size_t i = 0; i < c.size(); i++) {
        bool seen = false;
        for (size_t j = 0; j < n; j++)
            if (c[j].a == c[i].a) seen = true;
        if (!seen) c[n++] = c[i];
    }
    c.resize(n);
}

int crossing_index(const g_vertex *v) {
    for (int i = 0; i < (int)S.crossings.size(); i++)
        if (S.crossings[i].a == v) return i;
    return -1;
}

// The ends of the chord that splits f along the line: the ring runs
// behind the partner plane, along the line, in front of it and back along
// the line, and the chord joins the two runs along the line where they come
// closest. A run along the line may be longer than one corner where an edge
// of f lies on the plane to the tolerance; a chord from its far end would
// pass the other corners of the run, which would then bound both pieces.
bool chord_ends(const g_face *f, const dplane &partner, const dline &line, g_vertex *&lo,
                g_vertex *&hi) {
    std::vector<g_face_vertex *> ring;
    for_each_corner(f, [&](g_face_vertex *c) { ring.push_back(c); });
    size_t n = ring.size();
    std::vector<int> cls(n);
    for (size_t i = 0; i < n; i++) {
        g_vertex *v = ring[i]->vertex;
        cls[i] = crossing_index(v) >= 0 ? 2 : F.classify(partner, F.at(v));
    }
    // Start at the first corner of the behind run.
    size_t first = n;
    for (size_t i = 0; i < n && first == n; i++)
        if (cls[i] == 3 && cls[(i + n - 1) % n] != 3) first = i;
    if (first == n) return false;
    // behind, on, front, on: exactly four runs, in that order.
    std::vector<g_vertex *> runs[2];
    int phase = 0; // 0 behind, 1 on, 2 front, 3 on
    const int order[4] = {3, 2, 1, 2};
    for (size_t k = 0; k < n; k++) {
        int c = cls[(first + k) % n];
        if (c != order[phase]) {
            if (phase == 3 || c != order[phase + 1]) return false;
            phase++;
        }
        if (phase == 1 || phase == 3) runs[phase / 2].push_back(ring[(first + k) % n]->vertex);
    }
    if (phase != 3) return false;
    double best = 0.0;
    bool found = false;
    for (g_vertex *u : runs[0])
        for (g_vertex *v : runs[1]) {
            double span = std::fabs(line_t(line, F.at(u)) - line_t(line, F.at(v)));
            if (!found || span < best) {
                best = span;
                lo = u;
                hi = v;
                found = true;
            }
        }
    return found;
}

// Whether a corner of f other than the chord's ends lies between them on
// the line: it would bound one piece by its ring and the other by the chord.
bool chord_passes_corner(const g_face *f, int start, int end) {
    for (int r = start + 1; r < end; r++)
        if (g_face_has_vertex(f, S.crossings[r].a)) return true;
    return false;
}

// Splits f along the chord between two crossings; returns the faces that
// stand in its place.
int split_along(g_face *f, const dplane &partner, const dline &line, g_vertex *lo, g_vertex *hi,
                g_face **out) {
    g_vertex *run_lo, *run_hi;
    if (chord_ends(f, partner, line, run_lo, run_hi) && crossing_index(run_lo) >= 0 &&
        crossing_index(run_hi) >= 0) {
        lo = run_lo;
        hi = run_hi;
    }
    int start = crossing_index(lo);
    int end = crossing_index(hi);
    if (start > end) std::swap(start, end);
    if (start >= 0 && start != end && !chord_passes_corner(f, start, end)) {
        // The split itself only needs the vertices and their order.
        g_crossing records[G_CROSSING_TABLE_SIZE];
        int n = 0;
        for (const csg_crossing &c : S.crossings)
            records[n++] = {c.a, nullptr, F.world(c.point), (float)c.t};
        dplane pl = F.plane_of(f);
        g_face *p1 = nullptr, *p2 = nullptr;
        if (g_face_split_at_crossings(f, S.target, start, end, records, &p1, &p2)) {
            note_fresh(p1);
            note_fresh(p2);
            // The pieces lie in their face's plane, as it was.
            if (p1) F.set_plane(p1, pl);
            if (p2) F.set_plane(p2, pl);
            replace_in_pairs(f, p1, p2);
            if (g_hooks.face_split_decals) g_hooks.face_split_decals(f, p1, p2);
            free_face(S.target->faces, f);
            int k = 0;
            if (p1) out[k++] = p1;
            if (p2) out[k++] = p2;
            return k;
        }
    }
    out[0] = f;
    return 1;
}

// Closes the T-junctions along the cut: every crossing inside the overlap
// goes into the edge of a resulting face that runs along the partner plane.
void repair_t_junctions(g_face **faces, int nfaces, const dplane &partner, const dline &line,
                        double lo, double hi) {
    const double eps = F.eps;
    for (const csg_crossing &cr : S.crossings) {
        g_vertex *x = cr.a;
        double tx = cr.t;
        if (tx < lo - eps || tx > hi + eps) continue;
        for (int k = 0; k < nfaces; k++) {
            g_face *f = faces[k];
            if (g_face_has_vertex(f, x)) continue;
            g_face_vertex *c = f->corners;
            do {
                g_vertex *p = c->vertex, *q = c->next->vertex;
                dvec pp = F.at(p), pq = F.at(q);
                if (std::fabs(plane_distance(partner, pp)) <= eps &&
                    std::fabs(plane_distance(partner, pq)) <= eps) {
                    double tp = line_t(line, pp), tq = line_t(line, pq);
                    if (std::min(tp, tq) + eps < tx && tx < std::max(tp, tq) - eps) {
                        insert_edge_vertex(p, q, x);
                        break;
                    }
                }
                c = c->next;
            } while (c != f->corners);
        }
    }
}

void g_csg_intersect_pair(g_face *a, g_face *b, bool merge, int protected_side) {
    const double eps = F.eps;
    const dplane plane_a = F.plane_of(a), plane_b = F.plane_of(b);
    dline line;
    if (!csg_frame::meet(plane_a, plane_b, line)) return;
    S.crossings.clear();
    int a_lo, a_hi, b_lo, b_hi;
    int ra = plane_crossings(a, plane_b, line, a_lo, a_hi);
    if (ra <= 1 || a_lo < 0) return;
    int a_count = (int)S.crossings.size();
    int rb = plane_crossings(b, plane_a, line, b_lo, b_hi);
    if (rb <= 1 || b_lo < 0) return;
    bool split_a = !(merge && face_side(a) == protected_side);
    bool split_b = !(merge && face_side(b) == protected_side);

    double ends[4] = {S.crossings[a_lo].t, S.crossings[a_hi].t, S.crossings[b_lo].t,
                      S.crossings[b_hi].t};
    if (ends[2] - eps >= ends[1] || ends[3] + eps <= ends[0]) return;
    std::stable_sort(ends, ends + 4);
    if (ends[2] - ends[1] < eps) {
        g_face_set_csg_mark(a, true);
        g_face_set_csg_mark(b, true);
        return;
    }

    place_crossing_vertices(a_count, a, b, merge, protected_side);
    for (const csg_crossing &c : S.crossings)
        S.crossing_vertices.push_back(c.a);
    g_vertex *av[2] = {S.crossings[a_lo].a, S.crossings[a_hi].a};
    g_vertex *bv[2] = {S.crossings[b_lo].a, S.crossings[b_hi].a};
    sort_and_dedup_crossings();

    if (!merge) {
        // A face edge that runs along the other plane must carry the
        // crossings lying on it before the split, or the chord would pass
        // them a second time and fold the piece back on itself.
        double lo = S.crossings.front().t, hi = S.crossings.back().t;
        repair_t_junctions(&a, 1, plane_b, line, lo, hi);
        repair_t_junctions(&b, 1, plane_a, line, lo, hi);
    }

    g_face *res_a[2], *res_b[2];
    int na = (ra == 3 && split_a) ? split_along(a, plane_b, line, av[0], av[1], res_a) : 1;
    if (na == 1 && !(ra == 3 && split_a)) res_a[0] = a;
    int nb = (rb == 3 && split_b) ? split_along(b, plane_a, line, bv[0], bv[1], res_b) : 1;
    if (nb == 1 && !(rb == 3 && split_b)) res_b[0] = b;
    for (int i = 0; i < na; i++) {
        g_face_set_csg_mark(res_a[i], true);
        g_face_set_csg_class(res_a[i], 0);
    }
    for (int i = 0; i < nb; i++) {
        g_face_set_csg_mark(res_b[i], true);
        g_face_set_csg_class(res_b[i], 0);
    }
    if (!merge) {
        repair_t_junctions(res_a, na, plane_b, line, ends[1], ends[2]);
        repair_t_junctions(res_b, nb, plane_a, line, ends[1], ends[2]);
    }
}

// Faces of more than 16 corners are halved; the pieces stay in the list the
// face was in. Only faces that gained corners in this cut can have grown,
// so only the faces of the cut's crossing vertices are looked at.
void split_large_faces() {
    g_solid *target = S.target;
    std::vector<g_face *> check;
    for (g_vertex *v : S.crossing_vertices)
        for (g_face *f : v->faces)
            if (g_face_num_vertices(f) > k_max_face_corners &&
                std::find(check.begin(), check.end(), f) == check.end())
                check.push_back(f);
    S.crossing_vertices.clear();
    if (check.empty()) return;
    std::unordered_set<g_face *> in_target;
    for (g_face *g = target->faces.first; g; g = g->solid_next)
        in_target.insert(g);
    std::unordered_set<g_face *> from_side;
    for (g_face *f : check)
        if (!in_target.count(f) && from_side.insert(f).second) list_unlink(S.side_list, f);
    while (!check.empty()) {
        g_face *f = check.back();
        check.pop_back();
        bool side = from_side.count(f) > 0;
        g_face *p1 = nullptr, *p2 = nullptr;
        save_face(f);
        dplane pl = F.plane_of(f);
        if (!g_face_split_in_two(target, f, &p1, &p2)) {
            // Left whole rather than lost: back where it came from.
            if (side) g_face_list_push(S.side_list, f, &g_face::solid_next);
            continue;
        }
        note_fresh(p1);
        note_fresh(p2);
        if (p1) F.set_plane(p1, pl);
        if (p2) F.set_plane(p2, pl);
        forget_face(f);
        if (side) {
            S.side_touched = true;
            varray_remove_value(target->selected_faces, f);
            if (g_hooks.face_detach_decals) g_hooks.face_detach_decals(f);
            F.forget(f);
            note_grouped(f);
            g_face_free(f);
        } else {
            discard_face(target->faces, f);
        }
        g_face *pieces[2] = {p1, p2};
        for (g_face *p : pieces) {
            if (!p) continue;
            if (side) {
                // The split appended the piece to the target's list; it
                // belongs with the faces that take no part.
                list_unlink(target->faces, p);
                g_face_list_push(S.side_list, p, &g_face::solid_next);
                from_side.insert(p);
            }
            if (g_face_num_vertices(p) > k_max_face_corners) check.push_back(p);
        }
    }
}

// Intersects the pairs still listed, emptying the list.
void intersect_listed_pairs(bool merge, int protected_side) {
    while (!S.pairs.empty()) {
        csg_pair p = S.pairs.pop_front();
        // A pair costs more as the pair list grows.
        if (spend(1 + S.pairs.live / 64)) {
            S.pairs.clear();
            return;
        }
        g_csg_intersect_pair(p.a, p.b, merge, protected_side);
    }
}

// Faces with wrapping decals that gained corners in this cut get their
// decals fitted to the new corners; the faces halved next refit theirs.
void refit_changed_decals() {
    if (!g_hooks.face_reclip_decals) return;
    for (g_vertex *v : S.crossing_vertices)
        for (g_face *f : v->faces)
            if ((f->attr.flags & GF_DECALS_CLIPPED) && (f->attr.flags & GF_DECALS_RECLIP) &&
                g_face_num_vertices(f) <= k_max_face_corners)
                g_hooks.face_reclip_decals(f);
}

void g_csg_intersect_faces() {
    intersect_listed_pairs(false, 0);
    refit_changed_decals();
    split_large_faces();
}

// --- stage 3

bool classes_inconsistent(int op);

// Faces that stay after the apply stage: everything the op does not delete.
bool stays(const g_face *f, int op) {
    return op_value(f, op) != G_CSG_DELETE;
}

// True when p and q are neighbours in the face's ring.
bool has_edge(const g_face *g, const g_vertex *p, const g_vertex *q) {
    g_face_vertex *c = g_face_find_corner(g, p);
    return c && (c->next->vertex == q || c->prev->vertex == q);
}

bool stays_as(const g_face *f, int op, int cls) {
    return k_op_table[face_side(f)][op][cls] != G_CSG_DELETE;
}

// A cut face whose fate leaves every one of its edges open (kept alone
// among deleted neighbours, or deleted among kept ones) is a sliver whose
// class the plane tests could not tell; it follows its neighbours instead.
void settle_slivers(int op) {
    for (int pass = 0; pass < 4; pass++) {
        int changed = 0;
        for (g_face *f = S.target->faces.first; f; f = f->solid_next) {
            if (!g_face_get_csg_mark(f) || face_class(f) == 0) continue;
            bool kept = stays(f, op);
            bool all_open = true;
            g_face_vertex *c = f->corners;
            do {
                g_vertex *p = c->vertex, *q = c->next->vertex;
                int others = 0;
                for (g_face *g : p->faces)
                    if (g != f && has_edge(g, p, q) && stays(g, op)) others++;
                // A closed result has an even number of faces on every edge.
                bool open = ((others + (kept ? 1 : 0)) & 1) != 0;
                if (!open) all_open = false;
                c = c->next;
            } while (c != f->corners && all_open);
            if (!all_open) continue;
            for (int cls = G_CSG_INSIDE; cls <= G_CSG_OUTSIDE; cls++) {
                if (stays_as(f, op, cls) != kept) {
                    g_face_set_csg_class(f, cls);
                    changed++;
                    break;
                }
            }
        }
        if (!changed) break;
    }
}

bool classify_vertex_done(const g_vertex *v) {
    for (int i = 0; i < v->faces.count; i++) {
        const g_face *g = v->faces[i];
        if (g_face_is_solid(g) && face_class(g) == 0) return false;
    }
    return true;
}

// Spreads a face's class over shared vertices to unmarked, unclassified solid
// faces of its side.
void flood_from(g_face *seed) {
    int cls = face_class(seed);
    int side = face_side(seed);
    S.flood.clear();
    S.flood.push_back(seed);
    while (!S.flood.empty()) {
        g_face *f = S.flood.back();
        S.flood.pop_back();
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *v = c->vertex;
            if (v->visited) return;
            for (int i = 0; i < v->faces.count; i++) {
                g_face *g = v->faces[i];
                if (face_side(g) == side && !g_face_get_csg_mark(g) && face_class(g) == 0 &&
                    g_face_is_solid(g)) {
                    g_face_set_csg_class(g, cls);
                    S.flood.push_back(g);
                }
            }
            if (classify_vertex_done(v)) v->visited = 1;
        });
    }
}

// The neighbour rule: a face that shares an edge with exactly two faces of
// the other side takes its class from their planes.
void classify_by_neighbours(g_face *f) {
    int other_side = 1 - face_side(f);
    g_face *n[3];
    int found = 0;
    bool decided = false;
    g_face_vertex *c = f->corners;
    do {
        int k = faces_on_edge(
            c->vertex, c->next->vertex, f,
            [&](const g_face *g) { return face_side(g) == other_side && g_face_is_solid(g); }, n,
            3);
        if (k > 2) return;
        if (k == 2) {
            found = 2;
            break;
        }
        c = c->next;
    } while (c != f->corners);
    if (found != 2) return;
    dvec centre = F.centroid(f);
    for (int i = 0; i < 2 && !decided; i++) {
        const dplane &pl = F.plane_of(n[i]);
        if (F.classify(pl, centre) == 2 && F.inside(n[i], centre, pl.n)) {
            bool same = vector_dot(f->pl.normal, n[i]->pl.normal) >= 0.0f;
            g_face_set_csg_class(f, same ? G_CSG_COPLANAR_SAME : G_CSG_COPLANAR_OPPOSITE);
            decided = true;
        }
    }
    if (decided) return;
    double d0 = plane_distance(F.plane_of(n[0]), centre);
    double d1 = plane_distance(F.plane_of(n[1]), centre);
    if (d0 > F.eps && d1 > F.eps)
        g_face_set_csg_class(f, G_CSG_INSIDE);
    else if (d0 < -F.eps && d1 < -F.eps)
        g_face_set_csg_class(f, G_CSG_OUTSIDE);
}

// A classification ray in the cut's frame: which side of the other solid
// its origin lies on.
using frame_ray = g_frame_ray;

bool frame_ray_test(frame_ray &r, const g_face *g) {
    return g_frame_ray_test(F, r, g);
}

struct ray_scan {
    frame_ray ray;
    const g_face *face;
    int other_side;
    int ambiguous;
    // The candidates are the level's faces in its rooms: all of side 0,
    // whatever side an earlier cut left in faces that take no part.
    bool level_faces = false;
};

// Tests one candidate; false when the scan must restart with a new direction.
bool ray_test(ray_scan &rs, const g_face *g) {
    if (g == rs.face || (!rs.level_faces && face_side(g) != rs.other_side) || !g_face_is_solid(g))
        return true;
    // Over budget every ray ends at once; the try is taken back anyway.
    if (spend(1)) return true;
    if (!frame_ray_test(rs.ray, g)) return true;
    rs.ambiguous++;
    return rs.ambiguous > k_max_ambiguous;
}

bool ray_scan_tree(ray_scan &rs, const g_bbox *node) {
    if (!node || !frame_segment_hits_box(F, rs.ray.origin, rs.ray.end, node->min, node->max, F.eps))
        return true;
    for (g_face *g = node->faces.first; g; g = g->tree_next)
        if (!ray_test(rs, g)) return false;
    return ray_scan_tree(rs, node->left) && ray_scan_tree(rs, node->right);
}

// Casts rays from the face's centre until one meets no face too near an
// edge (or the ambiguous ones run out), each scan over the candidates scan
// passes to its argument; the class of the best hit.
template <typename Scan>
int classify_by_ray_over(ray_scan &rs, g_face *f, double length, Scan scan) {
    rs.face = f;
    rs.ambiguous = 0;
    rs.ray.own = f;
    dvec origin = F.centroid(f);
    float k = k_ray_cone;
    for (;;) {
        rs.ray.aim(origin, g_csg_ray_direction(f->pl.normal, k), length);
        if (scan(rs)) break;
        k = std::max(k - k_ray_cone_step, -1.0f);
    }
    return rs.ray.cls();
}

int g_csg_classify_by_ray(g_face *f, bool through_rooms) {
    g_solid *target = S.target;
    ray_scan rs;
    rs.other_side = 1 - face_side(f);
    rs.level_faces = through_rooms;
    double length = (double)(target->bbox_max.x - target->bbox_min.x) +
                    (target->bbox_max.y - target->bbox_min.y) +
                    (target->bbox_max.z - target->bbox_min.z) + F.eps;
    return classify_by_ray_over(rs, f, length, [&](ray_scan &r) {
        bool done = true;
        if (through_rooms) {
            for (int i = 0; i < target->normal_rooms.count && done; i++) {
                g_room *room = target->normal_rooms[i];
                if (room->tree) {
                    done = ray_scan_tree(r, room->tree);
                } else {
                    for (g_face *g = room->faces.first; g && done; g = g->room_next)
                        done = ray_test(r, g);
                }
            }
        } else {
            for (g_face *g = target->faces.first; g && done; g = g->solid_next)
                done = ray_test(r, g);
        }
        return done;
    });
}

void classify_unclassified_by_ray(bool flood) {
    g_solid *target = S.target;
    bool rooms = target->rooms.count > 0;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (face_class(f) != 0) continue;
        int cls = g_csg_classify_by_ray(f, face_side(f) == 1 && rooms);
        g_face_set_csg_class(f, cls);
        if (flood && (cls == G_CSG_INSIDE || cls == G_CSG_OUTSIDE) && !g_face_get_csg_mark(f) &&
            g_face_is_solid(f))
            flood_from(f);
    }
}

// Floods only run over the faces of the target's list and the classified
// faces next to them, so only their vertices need a clean visited byte.
void clear_visited() {
    for (g_face *f = S.target->faces.first; f; f = f->solid_next)
        for_each_corner(f, [](g_face_vertex *c) { c->vertex->visited = 0; });
}

void g_csg_classify_faces(int op) {
    g_solid *target = S.target;
    clear_visited();
    // These ops keep the whole target: its faces count as inside, as in the
    // merge; the other solid's faces are classified as usual.
    if (op == 5 || op == 6) {
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (face_side(f) == 0) g_face_set_csg_class(f, G_CSG_INSIDE);
    }
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        if (face_class(f) == 0 && g_face_get_csg_mark(f)) classify_by_neighbours(f);

    // Flood from classified faces next to the unclassified ones; the faces
    // far from the cut are already class 2 and never need a visit.
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (face_class(f) != 0 || g_face_get_csg_mark(f) || !g_face_is_solid(f)) continue;
        g_face *seed = nullptr;
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *v = c->vertex;
            for (int i = 0; i < v->faces.count && !seed; i++) {
                g_face *g = v->faces[i];
                int cls = face_class(g);
                if ((cls == G_CSG_INSIDE || cls == G_CSG_OUTSIDE) && !g_face_get_csg_mark(g) &&
                    g_face_is_solid(g) && face_side(g) == face_side(f))
                    seed = g;
            }
        });
        if (seed) flood_from(seed);
    }
    classify_unclassified_by_ray(true);

    // Checked here rather than when the faces are applied, so that the third
    // solid and the area output see the same classes as the apply stage.
    if (classes_inconsistent(op)) {
        clear_visited();
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (g_face_get_csg_mark(f)) g_face_set_csg_class(f, 0);
        classify_unclassified_by_ray(false);
    }
    settle_slivers(op);
}

// --- stage 4

void g_csg_do_other_solid(g_solid *third, int third_op, float *area_out) {
    g_solid *target = S.target;
    S.third_copies.clear();
    if (third) {
        for (int i = 0; i < target->vertices.count; i++)
            target->vertices[i]->work_slot = nullptr;
        S.third_vertex_count = third->vertices.count;
    }
    if (area_out) *area_out = 0.0f;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        int value = op_value(f, third_op);
        if (value != G_CSG_KEEP && value != G_CSG_FLIP) continue;
        if (third) {
            g_face *copy = g_face_copy_to_solid(f, third);
            if (copy) {
                S.third_faces.push_back(copy);
                if (value == G_CSG_FLIP) g_face_flip(copy);
                if (face_side(f) == 1) delvecut_apply_texture(third, copy);
                S.third_copies[f] = copy;
            }
        }
        if (area_out) *area_out += g_face_get_area(f);
    }
}

// --- stage 5

bool kept_solid(const g_face *f, int op) {
    int v = op_value(f, op);
    return g_face_is_solid(f) && (v == G_CSG_KEEP || v == G_CSG_FLIP);
}

// A deleted face bordered on more than two edges by a single kept face means
// the classes disagree; the flood is then distrusted and rays decide.
bool classes_inconsistent(int op) {
    for (g_face *f = S.target->faces.first; f; f = f->solid_next) {
        if (op_value(f, op) != G_CSG_DELETE || !g_face_is_solid(f)) continue;
        int lonely = 0;
        g_face_vertex *c = f->corners;
        do {
            g_face *dummy[1];
            int k = faces_on_edge(
                c->vertex, c->next->vertex, f, [&](const g_face *g) { return kept_solid(g, op); },
                dummy, 1);
            if (k == 1) lonely++;
            c = c->next;
        } while (c != f->corners);
        if (lonely > 2) return true;
    }
    return false;
}

void collect_touched_rooms(int op) {
    S.touched.clear();
    S.cut_room = nullptr;
    for (g_face *f = S.target->faces.first; f; f = f->solid_next) {
        if (face_side(f) != 0 || !f->room || op_value(f, op) != G_CSG_DELETE) continue;
        if (std::find(S.touched.begin(), S.touched.end(), f->room) == S.touched.end())
            S.touched.push_back(f->room);
    }
    for (g_room *r : S.touched) {
        if (!S.cut_room || r->index < S.cut_room->index) S.cut_room = r;
        if (g_room_batch *b = g_room_get_batch(r)) b->state = G_BATCH_CHANGED;
    }
}

// A cut that deletes no face of any room but keeps faces of the other solid
// (a cutter wholly in rock, or outside the level) still adds their region:
// they join the room they stand in, or a room of their own, so that every
// face stays in a room and later cuts see them.
void adopt_room_for_loose_faces(int op) {
    g_solid *target = S.target;
    g_face *first = nullptr;
    vector mn{0, 0, 0}, mx{0, 0, 0};
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (face_side(f) != 1 || f->room) continue;
        int v = op_value(f, op);
        if (v != G_CSG_KEEP && v != G_CSG_FLIP) continue;
        if (!first) {
            first = f;
            mn = f->bbox_min;
            mx = f->bbox_max;
        } else {
            mn = {std::min(mn.x, f->bbox_min.x), std::min(mn.y, f->bbox_min.y),
                  std::min(mn.z, f->bbox_min.z)};
            mx = {std::max(mx.x, f->bbox_max.x), std::max(mx.y, f->bbox_max.y),
                  std::max(mx.z, f->bbox_max.z)};
        }
    }
    if (!first) return;
    vector normal = first->pl.normal;
    if (op_value(first, op) == G_CSG_FLIP) normal = -normal;
    vector probe = g_face_get_centroid(first) + normal * 0.01f;
    g_room *room = target->rooms.count ? g_solid_find_room_at(target, probe) : nullptr;
    if (!room) room = g_room_new(target, mn, mx);
    S.cut_room = room;
}

// A crater that reaches the water of its room gets surface pieces inside
// the cutter, seen from both sides; the old surface there went with the cut.
void crater_liquid() {
    g_room *room = S.cut_room;
    if (!room || !room->has_liquid) return;
    room->liquid_depth += S.cut_room_min_y - room->bbox_min.y;
    float h = room->bbox_min.y + room->liquid_depth;
    float scale = S.scale > G_EPS ? S.scale : 1.0f;
    float reach = scale * S.other->radius;
    float cy = S.has_position ? S.position.y : 0.0f;
    if (!(h > cy - reach && h < cy + reach)) return;
    g_face *rect = g_room_liquid_rectangle(room, S.target, h);
    if (!rect) return;
    note_fresh(rect);
    for (g_face *f = S.target->faces.first; f; f = f->solid_next)
        g_face_set_csg_class(f, G_CSG_INSIDE);
    S.pairs.clear();
    for (g_face *f = S.target->faces.first; f; f = f->solid_next)
        if (face_side(f) == 1 && faces_overlap(f, rect)) S.pairs.push_front({rect, f});
    g_room_add_face(room, rect);
    g_face_set_csg_side(rect, 0);
    g_face_set_csg_class(rect, 0);
    g_face_set_csg_mark(rect, false);
    intersect_listed_pairs(true, 1);
    std::vector<g_face *> pieces;
    for (g_face *f = S.target->faces.first; f; f = f->solid_next)
        if (face_side(f) == 0 && face_class(f) == 0) pieces.push_back(f);
    for (g_face *f : pieces) {
        if (g_csg_classify_by_ray(f, false) != G_CSG_INSIDE) {
            free_face(S.target->faces, f);
            continue;
        }
        g_face_set_csg_class(f, G_CSG_INSIDE);
        g_face *copy = g_face_copy_flipped(f);
        if (!copy) continue;
        note_fresh(copy);
        g_face_list_push(S.target->faces, copy, &g_face::solid_next);
        g_room_add_face(room, copy);
    }
}

// A room the cut grew may now hold detail rooms it did not list.
void link_detail_rooms() {
    g_solid *target = S.target;
    if (target->detail_rooms.count == 0) return;
    std::vector<g_room *> rooms = S.touched;
    if (S.cut_room && std::find(rooms.begin(), rooms.end(), S.cut_room) == rooms.end())
        rooms.push_back(S.cut_room);
    for (g_room *room : rooms) {
        for (g_room *d : target->detail_rooms) {
            if (varray_find(room->detail_rooms, d) >= 0 ||
                !boxes_overlap(d->bbox_min, d->bbox_max, room->bbox_min, room->bbox_max))
                continue;
            bool touching = false;
            for (g_face *f = d->faces.first; f && !touching; f = f->room_next) {
                if (!boxes_overlap(f->bbox_min, f->bbox_max, room->bbox_min, room->bbox_max))
                    continue;
                for (g_face *g = room->faces.first; g && !touching; g = g->room_next)
                    touching = faces_overlap(f, g);
            }
            if (!touching && d->faces.first && d->faces.first->corners) {
                const vector &p = d->faces.first->corners->vertex->pos;
                touching = g_solid_find_room(target, nullptr, p, p) == room;
            }
            if (touching) varray_push(room->detail_rooms, d);
        }
    }
}

// The removed material of a crater cut (third op 2) is bounded by the faces
// the level loses and, turned over, by the cutter faces it gains, so the two
// volumes agree. The repairs below change the level after stage 4 made that
// copy; each change goes into the third solid and the area turned over.
bool third_follows_repairs() {
    return (S.op == 3 || S.op == 4) && S.third_op == 2;
}

void third_add_face(g_face *f, bool flip) {
    if (S.area_out) *S.area_out += g_face_get_area(f);
    if (!S.third) return;
    g_face *copy = g_face_copy_to_solid(f, S.third);
    if (!copy) return;
    S.third_faces.push_back(copy);
    if (flip) g_face_flip(copy);
    if (face_side(f) == 1) delvecut_apply_texture(S.third, copy);
    S.third_copies[f] = copy;
}

// A face a repair adds to the level.
void third_added(g_face *f) {
    if (third_follows_repairs()) third_add_face(f, true);
}

// A face a repair takes out of the level: its turned copy leaves the third
// solid (a cutter face kept in rock), or else the face joins it as it is.
void third_dropped(g_face *f) {
    if (!third_follows_repairs()) return;
    if (op_value(f, S.third_op) != G_CSG_FLIP) {
        third_add_face(f, false);
        return;
    }
    if (S.area_out) *S.area_out -= g_face_get_area(f);
    auto it = S.third_copies.find(f);
    if (it == S.third_copies.end()) return;
    auto at = std::find(S.third_faces.begin(), S.third_faces.end(), it->second);
    if (at != S.third_faces.end()) S.third_faces.erase(at);
    g_solid_delete_face(S.third, it->second, true);
    S.third_copies.erase(it);
}

// Where two faces of a cut fold over each other a little the plane tests
// can leave a small flat hole along the cut: a short ring of edges that one
// face on one side uses and none on the other. It is closed by a face of its
// own, made like the face that borders it, so the level stays watertight.
constexpr int k_patch_max_corners = 8;
constexpr float k_patch_max_perimeter = 2.0f;
// A long thin hole along a wall edge, where two neighbouring faces were cut
// a hair apart, is closed too: its area stays tiny however long it runs.
constexpr float k_patch_max_sliver_perimeter = 8.0f;
constexpr float k_patch_max_sliver_area = 0.01f;
constexpr float k_patch_flatness = 5.0f * G_EPS;

vector cross_of(const vector &a, const vector &b) {
    vector out;
    return vector_cross(out, a, b);
}

// Twice the ring's area seen along n, summed in doubles about its first
// corner: positive when the ring winds the way n points.
double winding_along(const std::vector<g_vertex *> &ring, const vector &n) {
    const vector &o = ring[0]->pos;
    double sx = 0, sy = 0, sz = 0;
    for (size_t i = 1; i + 1 < ring.size(); i++) {
        double ax = ring[i]->pos.x - o.x, ay = ring[i]->pos.y - o.y, az = ring[i]->pos.z - o.z;
        const vector &b = ring[i + 1]->pos;
        double bx = b.x - o.x, by = b.y - o.y, bz = b.z - o.z;
        sx += ay * bz - az * by;
        sy += az * bx - ax * bz;
        sz += ax * by - ay * bx;
    }
    return sx * n.x + sy * n.y + sz * n.z;
}

// Makes one patch face on the given corners, its texture taken from the
// face beside it; false when the corners make no face. A patch that
// closes rock the crater took goes into the removed material too.
bool add_patch_face(g_face *owner, const std::vector<g_vertex *> &corners, bool removed = true) {
    // A hole in the plane of a face around it is made like that face and
    // takes its plane: the sums over a long thin ring far from the origin
    // tilt a plane made in floats.
    g_face *flat = nullptr;
    for (size_t i = 0; i < corners.size() && !flat; i++) {
        for (g_face *g : corners[i]->faces) {
            if (!g_face_is_solid(g) || winding_along(corners, g->pl.normal) <= 0.0) continue;
            bool on = true;
            const dplane &pl = F.plane_of(g);
            for (g_vertex *r : corners)
                if (std::fabs(F.distance(pl, r)) > F.scaled(k_patch_flatness)) on = false;
            if (on) {
                flat = g;
                break;
            }
        }
    }
    if (flat) owner = flat;
    g_face *patch = g_face_create(owner->attr);
    if (!patch) return false;
    patch->attr.lightmap = -1;
    bool ok = true;
    for (g_vertex *r : corners) {
        float u = 0, w = 0;
        g_face_uv_at_point(owner, r->pos, &u, &w);
        ok = ok && g_face_add_corner(patch, r, u, w, 0, 0);
    }
    ok = ok && g_face_calc_plane(patch, flat) && !no_area(patch);
    if (ok) {
        dplane pl;
        if (flat)
            pl = F.plane_of(flat);
        else
            ok = F.fit_plane(patch, pl);
        if (ok) F.store_plane(patch, pl);
        for (g_vertex *r : corners)
            if (ok && std::fabs(F.distance(pl, r)) > F.scaled(k_patch_flatness)) ok = false;
    }
    if (!ok) {
        F.forget(patch);
        g_face_free(patch);
        return false;
    }
    note_fresh(patch);
    g_face_list_push(S.target->faces, patch, &g_face::solid_next);
    if (removed) third_added(patch);
    if (!owner->room) return true;
    // Like every face of the cut, it joins its room's tree once the cut is
    // kept.
    g_room_add_face(owner->room, patch);
    return true;
}

// Whether a, b, c lie on one line, to the cut's precision, and never wider
// than the gaps the closing check lets pass (0.001): far out, a thin
// triangle that check sees as open was taken for a line and left open.
bool on_one_line(const vector &a, const vector &b, const vector &c) {
    float longest =
        std::max(vector_distance(a, b), std::max(vector_distance(b, c), vector_distance(c, a)));
    return vector_length(cross_of(b - a, c - a)) <
           (float)std::min(F.scaled(4.0 * G_EPS), 10.0 * G_EPS) * longest;
}

// The ring runs along one long edge and back through vertices lying on it:
// they go into the long edge, in order along it. False, with nothing
// changed, when they cannot: one lies past the edge's ends, or a face along
// the edge already has it (the face doubles back there).
bool close_t_junction_chain(const std::vector<g_vertex *> &ring) {
    size_t n = ring.size(), span = 0;
    double longest = -1.0;
    for (size_t i = 0; i < n; i++) {
        double len = length_sq(F.at(ring[(i + 1) % n]) - F.at(ring[i]));
        if (len > longest) {
            longest = len;
            span = i;
        }
    }
    g_vertex *a = ring[span], *b = ring[(span + 1) % n];
    dvec pa = F.at(a), ab = F.at(b) - pa;
    std::vector<std::pair<double, g_vertex *>> inner;
    for (size_t i = 0; i < n; i++) {
        if (i == span || i == (span + 1) % n) continue;
        double t = dot(F.at(ring[i]) - pa, ab) / longest;
        // Only a chain that lies between the long edge's ends.
        if (!(t > 0.0 && t < 1.0)) return false;
        inner.push_back({t, ring[i]});
    }
    for (g_face *g : a->faces)
        if (g_face_has_vertex(g, b))
            for (auto &e : inner)
                if (g_face_has_vertex(g, e.second)) return false;
    std::sort(inner.begin(), inner.end());
    g_vertex *prev = a;
    for (auto &e : inner) {
        insert_edge_vertex(prev, b, e.second);
        prev = e.second;
    }
    return true;
}

// Closes one ring of the hole. A flat ring becomes one face; a ring that
// runs through T-junction vertices or folds over itself becomes a fan of
// triangles (those whose corners make no plane are left out).
void patch_ring(g_face *owner, const std::vector<g_vertex *> &ring) {
    float perimeter = 0.0f;
    vector n{0, 0, 0};
    for (size_t i = 0; i < ring.size(); i++) {
        const vector &a = ring[i]->pos, &b = ring[(i + 1) % ring.size()]->pos;
        perimeter += vector_distance(a, b);
        n += cross_of(a - ring[0]->pos, b - ring[0]->pos);
    }
    bool sliver = perimeter <= k_patch_max_sliver_perimeter &&
                  vector_length(n) <= 2.0f * k_patch_max_sliver_area;
    if (ring.size() < 3 || (perimeter > k_patch_max_perimeter && !sliver)) return;
    bool any_corner = false;
    for (size_t i = 0; i < ring.size() && !any_corner; i++)
        any_corner = !on_one_line(ring[i]->pos, ring[(i + 1) % ring.size()]->pos,
                                  ring[(i + 2) % ring.size()]->pos);
    // All on one line: a T-junction chain. The faces close it only to the
    // tolerance; the vertices go into the long edge so that it closes
    // exactly, whatever point the level's volume is measured about. Where
    // they cannot, thin patch faces close it; they mend a sliver of the
    // faces around the cut, not rock the crater took, so they stay out of
    // the removed material.
    if (!any_corner && close_t_junction_chain(ring)) return;
    const bool removed = any_corner;
    bool convex = vector_length(n) >= (float)F.scaled(4.0 * G_EPS) * perimeter;
    for (size_t i = 0; i < ring.size() && convex; i++) {
        const vector &a = ring[i]->pos, &b = ring[(i + 1) % ring.size()]->pos,
                     &c = ring[(i + 2) % ring.size()]->pos;
        convex = vector_dot(cross_of(b - a, c - b), n) > 0.0f;
    }
    if (convex && add_patch_face(owner, ring, removed)) return;
    // Thin triangles stay: left out, they would leave the short edges open.
    for (size_t i = 1; i + 1 < ring.size(); i++)
        add_patch_face(owner, {ring[0], ring[i], ring[i + 1]}, removed);
}

// A small piece whose corners turned over against its plane in the split
// is taken out, and so is a face with no area; the patcher below closes
// their place again with faces that follow their own winding, or with the
// vertices of a line put into its long edge.
bool drop_folded_pieces() {
    bool dropped = false;
    g_face *f = S.target->faces.first;
    while (f) {
        g_face *next = f->solid_next;
        if (!f->corners) {
            f = next;
            continue;
        }
        // Summed in doubles about the first corner: tiny pieces far from the
        // origin lose their sign in floats.
        double nx = 0, ny = 0, nz = 0;
        float perimeter = 0.0f;
        int corners = 0;
        const vector o = f->corners->vertex->pos;
        for_each_corner(f, [&](g_face_vertex *c) {
            const vector &pa = c->vertex->pos, &pb = c->next->vertex->pos;
            double ax = pa.x - o.x, ay = pa.y - o.y, az = pa.z - o.z;
            double bx = pb.x - o.x, by = pb.y - o.y, bz = pb.z - o.z;
            nx += ay * bz - az * by;
            ny += az * bx - ax * bz;
            nz += ax * by - ay * bx;
            perimeter += vector_distance(pa, pb);
            corners++;
        });
        const vector &pn = f->pl.normal;
        // As small as the holes the patcher closes: short, or a long thin
        // sliver (far out, a vertex the cut put into the edge of a level
        // face one float spacing wide turns it over).
        double area = 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
        bool small =
            corners <= k_patch_max_corners &&
            (perimeter <= k_patch_max_perimeter ||
             (perimeter <= k_patch_max_sliver_perimeter && area <= k_patch_max_sliver_area));
        if ((nx * pn.x + ny * pn.y + nz * pn.z <= 0.0 && small) || no_area(f)) {
            third_dropped(f);
            free_face(S.target->faces, f);
            dropped = true;
        }
        f = next;
    }
    return dropped;
}

struct edge_hash {
    size_t operator()(const std::pair<g_vertex *, g_vertex *> &e) const {
        return std::hash<g_vertex *>()(e.first) * 31 + std::hash<g_vertex *>()(e.second);
    }
};

// Whether the cut leaves every edge it changed run as often one way as the
// other: the faces it made or changed against those it changed or took
// away. The level was closed before, so then it still is, and there is no
// hole to look for.
bool changes_balance() {
    std::unordered_map<std::pair<g_vertex *, g_vertex *>, int, edge_hash> net;
    auto use = [&](g_vertex *a, g_vertex *b, int k) {
        if (a < b)
            net[{a, b}] += k;
        else
            net[{b, a}] -= k;
    };
    for (const saved_face &s : S.saved) {
        const saved_corner *c = &S.saved_corners[s.first_corner];
        for (int i = 0; i < s.corner_count; i++)
            use(c[i].vertex, c[(i + 1) % s.corner_count].vertex, -1);
    }
    for (const auto *set : {&S.fresh, &S.saved_alive})
        for (g_face *f : *set)
            for_each_corner(f, [&](g_face_vertex *c) { use(c->vertex, c->next->vertex, 1); });
    for (auto &e : net)
        if (e.second != 0) return false;
    return true;
}

void patch_small_holes() {
    g_solid *target = S.target;
    if (!drop_folded_pieces() && changes_balance()) {
        S.third_copies.clear();
        return;
    }
    // Every edge used more often in one direction than in the other must be
    // closed by as many edges the other way: these, by start vertex, with
    // the face that uses the open edge.
    std::unordered_map<g_vertex *, std::vector<std::pair<g_vertex *, g_face *>>> need;
    const int seen = next_vertex_stamp();
    // In the order found, so the rings do not depend on where vertices sit
    // in memory.
    std::vector<g_vertex *> starts;
    std::vector<std::pair<g_vertex *, int>> out;
    auto visit = [&](g_vertex *p) {
        if (p->scratch == seen) return;
        p->scratch = seen;
        // Every edge leaving or entering p, counted over p's faces.
        out.clear();
        auto count = [&](g_vertex *x, int d) {
            for (auto &e : out)
                if (e.first == x) {
                    e.second += d;
                    return;
                }
            out.emplace_back(x, d);
        };
        for (g_face *g : p->faces) {
            g_face_vertex *k = g_face_find_corner(g, p);
            if (!k) continue;
            count(k->next->vertex, 1);
            count(k->prev->vertex, -1);
        }
        for (auto &e : out) {
            if (e.second <= 0) continue;
            // p -> x used more than x -> p: the hole's ring runs x -> p.
            g_face *owner = nullptr;
            for (g_face *g : p->faces)
                if (has_edge(g, p, e.first)) owner = g;
            auto &to = need[e.first];
            if (to.empty()) starts.push_back(e.first);
            for (int k = 0; k < e.second; k++)
                to.emplace_back(p, owner);
        }
    };
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        for_each_corner(f, [&](g_face_vertex *c) { visit(c->vertex); });
    // A hole's ring may run through vertices of the faces around the cut
    // only, where a piece's vertex stands a hair off an edge beside it.
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        for_each_corner(f, [&](g_face_vertex *c) {
            for (g_face *g : c->vertex->faces)
                for_each_corner(g, [&](g_face_vertex *k) { visit(k->vertex); });
        });
    // The open edges split into rings: walk from vertex to vertex, and each
    // time the walk comes back to a vertex on it, cut off that ring.
    std::vector<std::pair<g_vertex *, g_face *>> path;
    for (g_vertex *v0 : starts) {
        path.assign(1, {v0, nullptr});
        while (!path.empty()) {
            auto it = need.find(path.back().first);
            if (it == need.end() || it->second.empty()) break;
            auto step = it->second.back();
            it->second.pop_back();
            size_t at = path.size();
            for (size_t i = 0; i < path.size(); i++)
                if (path[i].first == step.first) at = i;
            path.push_back(step);
            if (at == path.size() - 1) continue;
            std::vector<g_vertex *> ring;
            g_face *owner = nullptr;
            for (size_t i = at + 1; i < path.size(); i++) {
                ring.push_back(path[i].first);
                if (!owner) owner = path[i].second;
            }
            path.resize(at + 1);
            if (owner && (int)ring.size() <= k_patch_max_corners) patch_ring(owner, ring);
        }
    }
    S.third_copies.clear();
}

// --- checking the cut, and taking it back

// Gaps below this are no holes: slivers of a cut sit a few 0.0001 off
// their lines.
constexpr float k_open_tolerance = 10.0f * G_EPS;

// A face of the cut with at least three distinct corners, flat, and wound
// the way its normal says. Flat to the gap the closing check lets pass,
// grown with the cut's tolerance far out: there corners snapped onto a
// level plane leave a thin face's own plane by a few tolerances.
bool face_is_sound(const g_face *f) {
    std::vector<const g_vertex *> ring;
    bool ok = true;
    const dplane &pl = F.plane_of(f);
    const double tolerance = F.scaled(k_open_tolerance);
    for_each_corner(f, [&](g_face_vertex *c) { ring.push_back(c->vertex); });
    if (ring.size() < 3 || ring.size() > 1000) return false;
    double nx = 0, ny = 0, nz = 0;
    for (size_t i = 0; i < ring.size() && ok; i++) {
        const vector &a = ring[i]->pos, &b = ring[(i + 1) % ring.size()]->pos;
        for (size_t j = 0; j < i; j++)
            if (ring[j] == ring[i]) ok = false;
        if (std::fabs(F.distance(pl, ring[i])) > tolerance) ok = false;
        nx += ((double)a.y - b.y) * ((double)a.z + b.z);
        ny += ((double)a.z - b.z) * ((double)a.x + b.x);
        nz += ((double)a.x - b.x) * ((double)a.y + b.y);
    }
    return ok && nx * f->pl.normal.x + ny * f->pl.normal.y + nz * f->pl.normal.z > 0.0;
}

// Whether the faces of the cut and those around them close up: every piece
// of an edge, split at the vertices lying on it, runs as often one way as
// the other. Only the cutter's box can have changed: the cut makes its
// vertices on the cutter's faces and deletes faces inside it, and the
// edges of the faces it split run on unchanged beyond it. The faces of the
// cut reach further (a wall split by a crater), but only their pieces in
// the box are looked at, so the cost follows the crater, not the walls.
bool cut_is_sound() {
    g_solid *target = S.target;
    if (!target->faces.first) return true;
    std::vector<g_face *> faces;
    std::unordered_set<g_face *> in;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (!face_is_sound(f)) return false;
        faces.push_back(f);
        in.insert(f);
    }
    vector grow{k_open_tolerance, k_open_tolerance, k_open_tolerance};
    vector mn = S.box_min[0] - grow, mx = S.box_max[0] + grow;
    // A face closes a piece lying within the tolerance of its edge, so its
    // box may stand that far off the piece's.
    varray<g_face *> near;
    collect_room_faces(mn - grow, mx + grow, near);
    // Detail faces never take part in a cut and need not be closed.
    for (g_face *f : near)
        if (!g_face_is_detail(f) && in.insert(f).second) faces.push_back(f);
    varray_free(near);

    // An edge run as often one way as the other between its two vertices
    // closes, whatever lies on it; only the others are split, at the
    // vertices ending them (those of a T-junction do).
    auto in_box = [&](const g_vertex *a, const g_vertex *b) {
        vector lo = {std::min(a->pos.x, b->pos.x), std::min(a->pos.y, b->pos.y),
                     std::min(a->pos.z, b->pos.z)};
        vector hi = {std::max(a->pos.x, b->pos.x), std::max(a->pos.y, b->pos.y),
                     std::max(a->pos.z, b->pos.z)};
        // Pieces outside the box may close against faces not gathered.
        return boxes_overlap(lo, hi, mn, mx);
    };
    auto key = [](g_vertex *a, g_vertex *b) {
        return a < b ? std::pair<g_vertex *, g_vertex *>{a, b}
                     : std::pair<g_vertex *, g_vertex *>{b, a};
    };
    std::unordered_map<std::pair<g_vertex *, g_vertex *>, int, edge_hash> exact;
    for (g_face *f : faces)
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *a = c->vertex, *b = c->next->vertex;
            if (in_box(a, b)) exact[key(a, b)] += a < b ? 1 : -1;
        });
    std::vector<std::pair<g_vertex *, g_vertex *>> open;
    std::vector<g_vertex *> verts;
    const int stamp = next_vertex_stamp();
    for (g_face *f : faces)
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *a = c->vertex, *b = c->next->vertex;
            if (!in_box(a, b) || exact[key(a, b)] == 0) return;
            open.push_back({a, b});
            for (g_vertex *v : {a, b})
                if (v->scratch != stamp) {
                    v->scratch = stamp;
                    verts.push_back(v);
                }
        });
    if (open.empty()) return true;
    std::sort(verts.begin(), verts.end(),
              [](const g_vertex *a, const g_vertex *b) { return a->pos.x < b->pos.x; });

    // Net use of each piece: +1 one way, -1 the other.
    std::unordered_map<std::pair<g_vertex *, g_vertex *>, int, edge_hash> net;
    auto use = [&](g_vertex *a, g_vertex *b) {
        if (!in_box(a, b)) return;
        if (a < b)
            net[{a, b}]++;
        else
            net[{b, a}]--;
    };
    std::vector<std::pair<double, g_vertex *>> chain;
    const double tol2 = (double)k_open_tolerance * k_open_tolerance;
    for (auto &e : open) {
        g_vertex *a = e.first, *b = e.second;
        double ax = a->pos.x, ay = a->pos.y, az = a->pos.z;
        double dx = b->pos.x - ax, dy = b->pos.y - ay, dz = b->pos.z - az;
        double len2 = dx * dx + dy * dy + dz * dz;
        chain.clear();
        float lo = std::min(a->pos.x, b->pos.x) - k_open_tolerance;
        float hi = std::max(a->pos.x, b->pos.x) + k_open_tolerance;
        auto it = std::lower_bound(verts.begin(), verts.end(), lo,
                                   [](const g_vertex *v, float x) { return v->pos.x < x; });
        for (; it != verts.end() && (*it)->pos.x <= hi; ++it) {
            g_vertex *v = *it;
            if (v == a || v == b || len2 <= 0.0) continue;
            double vx = v->pos.x - ax, vy = v->pos.y - ay, vz = v->pos.z - az;
            double t = (vx * dx + vy * dy + vz * dz) / len2;
            if (t <= 0.0 || t >= 1.0) continue;
            double ox = vx - dx * t, oy = vy - dy * t, oz = vz - dz * t;
            if (ox * ox + oy * oy + oz * oz < tol2) chain.push_back({t, v});
        }
        std::sort(chain.begin(), chain.end());
        g_vertex *prev = a;
        for (auto &c : chain) {
            use(prev, c.second);
            prev = c.second;
        }
        use(prev, b);
    }
    for (auto &e : net)
        if (e.second != 0) return false;
    return true;
}

// The material a crater removes is what the level gained: the third solid's
// new faces bound as much as the level's faces around the cut grew, to a
// part in 2000 of the cutter (sound cuts stay below a part in 10000) or
// 0.00002 units.
constexpr double k_removed_tolerance = 5e-4;
constexpr double k_removed_slack = 2e-5;

// Six times the air the level gained: the faces the cut changed or took
// away against those it made or changed, summed about the cut (the faces
// look into the air, so a sum over them is the negated volume).
double air_gained6() {
    double before = 0.0, after = 0.0;
    for (const saved_face &s : S.saved) {
        const saved_corner *c = &S.saved_corners[s.first_corner];
        for (int i = 1; i + 1 < s.corner_count; i++)
            before += dot(F.at(c[0].vertex), cross(F.at(c[i].vertex), F.at(c[i + 1].vertex)));
    }
    for (g_face *f : S.fresh)
        after += face_volume6(f);
    for (g_face *f : S.saved_alive)
        after += face_volume6(f);
    return before - after;
}

// Six times the volume by which the level's faces the cut split may bound
// differently in pieces than whole. Far from the origin, in a room turned
// off the axes, every corner is rounded to the float spacing there: the
// walls are a little bent, and the vertices a cut makes on a wall stand off
// its plane by up to a spacing. Near the origin, or with walls along the
// axes, it is next to nothing.
double bend_slack6() {
    // Twice a ring's area, and its farthest corner from a plane (its own
    // when none is given).
    auto bend = [](const auto &corner, int n, const dplane *on) {
        dvec o = corner(0), sum{0, 0, 0}, normal{0, 0, 0};
        for (int i = 0; i < n; i++) {
            dvec a = corner(i) - o, b = corner((i + 1) % n) - o;
            normal = normal + cross(a, b);
            sum = sum + a;
        }
        double twice_area = std::sqrt(length_sq(normal));
        if (!(twice_area > 0.0)) return 0.0;
        dplane own{normal * (1.0 / twice_area), 0.0};
        own.d = -dot(own.n, o + sum * (1.0 / n));
        const dplane &pl = on ? *on : own;
        double far = 0.0;
        for (int i = 0; i < n; i++)
            far = std::max(far, std::fabs(plane_distance(pl, corner(i))));
        return 6.0 * twice_area * far;
    };
    double slack = 0.0;
    for (const saved_face &s : S.saved) {
        const saved_corner *c = &S.saved_corners[s.first_corner];
        slack += bend([&](int i) { return F.at(c[i].vertex); }, s.corner_count, nullptr);
    }
    auto level_face = [&](g_face *f) {
        if (face_side(f) != 0) return;
        std::vector<dvec> ring;
        for_each_corner(f, [&](g_face_vertex *c) { ring.push_back(F.at(c->vertex)); });
        slack += bend([&](int i) { return ring[(size_t)i]; }, (int)ring.size(), &F.plane_of(f));
    };
    for (g_face *f : S.fresh)
        level_face(f);
    for (g_face *f : S.saved_alive)
        level_face(f);
    return slack;
}

bool removed_matches_cut() {
    if (!S.third || !third_follows_repairs()) return true;
    double removed = 0.0;
    for (g_face *f : S.third_faces)
        removed += face_volume6(f);
    double miss = std::fabs(removed - air_gained6());
    return miss <= k_removed_tolerance * S.cutter_volume6 + bend_slack6() ||
           miss <= 6.0 * F.scaled(k_removed_slack);
}

// The faces a cut changed bound the same directed area before and after
// it when every edge of the change closes by its own vertices. An edge
// closed only through a vertex a hair off it, or a sliver covered twice,
// leaves a difference: the level's volume then depends on the point it is
// measured from. A difference below this part of the cutter's squared
// size moves that volume by a part in 10^5 of the cutter at its own
// distance; a larger one is a hole to cut again.
constexpr double k_area_slack = 1e-5;
constexpr double k_last_area_slack = 1e-3;

bool closes_exactly(double slack) {
    dvec before{0, 0, 0}, after{0, 0, 0};
    for (const saved_face &s : S.saved) {
        const saved_corner *c = &S.saved_corners[s.first_corner];
        for (int i = 0; i < s.corner_count; i++)
            before = before + cross(F.at(c[i].vertex), F.at(c[(i + 1) % s.corner_count].vertex));
    }
    auto add = [&](const g_face *f) {
        for_each_corner(f, [&](g_face_vertex *c) {
            after = after + cross(F.at(c->vertex), F.at(c->next->vertex));
        });
    };
    for (g_face *f : S.fresh)
        add(f);
    for (g_face *f : S.saved_alive)
        add(f);
    double reach = (S.scale > G_EPS ? S.scale : 1.0) * (S.other ? S.other->radius : 1.0);
    double allowed = 2.0 * slack * reach * reach * (F.eps / G_EPS) + 1e-12;
    bool ok = length_sq(after - before) <= allowed * allowed;
    return ok;
}

// Takes the running cut back: the faces it made go, the faces it changed
// come back as they were, and so do the rooms and the third solid.
void undo_cut() {
    g_solid *target = S.target;
    if (S.side_touched) {
        // Faces of the side list the cut made or changed go with the rest,
        // in pool order: the order faces are freed in decides where later
        // ones are made.
        std::unordered_set<g_face *> in_target;
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            in_target.insert(f);
        std::vector<g_face *> moved;
        for (const auto *set : {&S.fresh, &S.saved_alive})
            for (g_face *f : *set)
                if (!in_target.count(f)) moved.push_back(f);
        std::sort(moved.begin(), moved.end());
        for (g_face *f : moved) {
            list_unlink(S.side_list, f);
            g_face_list_push(target->faces, f, &g_face::solid_next);
        }
    }
    while (target->faces.first)
        discard_face(target->faces, target->faces.first);

    // Faces come back into the tree nodes they left, which the try kept:
    // a take-back leaves the trees as they were.
    for (const saved_face &s : S.saved) {
        g_face *f = g_face_create(s.attr);
        if (!f) break;
        for (int i = 0; i < s.corner_count; i++) {
            const saved_corner &c = S.saved_corners[s.first_corner + i];
            g_face_add_corner(f, c.vertex, c.u, c.v, c.lu, c.lv);
        }
        f->pl = s.pl;
        f->bbox_min = s.bbox_min;
        f->bbox_max = s.bbox_max;
        f->render_index = s.render_index;
        note_grouped(f);
        g_face_list_push(S.side_list, f, &g_face::solid_next);
        if (s.room) g_room_add_face(s.room, f);
        if (s.node) {
            f->tree_node = s.node;
            f->tree_next = s.node->faces.first;
            s.node->faces.first = f;
            s.node->faces.count++;
        }
    }
    for (const saved_room &r : S.saved_rooms) {
        r.room->bbox_min = r.bbox_min;
        r.room->bbox_max = r.bbox_max;
        r.room->liquid_depth = r.liquid_depth;
    }
    while (target->rooms.count > S.saved_room_count) {
        g_room *r = target->rooms[target->rooms.count - 1];
        varray_remove_value(target->rooms, r);
        varray_remove_value(target->normal_rooms, r);
        varray_remove_value(target->detail_rooms, r);
        g_room_delete(r, 1);
    }
    if (S.third) {
        for (g_face *f : S.third_faces)
            g_solid_delete_face(S.third, f, false);
        int n = S.third_vertex_count;
        for (int i = S.third_vertex_count; i < S.third->vertices.count; i++) {
            g_vertex *v = S.third->vertices[i];
            if (v->faces.count == 0)
                g_vertex_free(v);
            else
                S.third->vertices[n++] = v;
        }
        S.third->vertices.count = n;
    }
    if (S.area_out) *S.area_out = 0.0f;

    target->faces = S.side_list;
    S.side_list = g_face_list{};
    S.pairs.clear();
    S.candidates[0].clear();
    S.candidates[1].clear();
    S.saved.clear();
    S.saved_corners.clear();
    S.saved_alive.clear();
    S.fresh.clear();
    S.third_faces.clear();
    S.third_copies.clear();
    S.cut_room = nullptr;
}

// After a crater the inside of the cutter is air: a ray from the probe
// meets a face of the level looking at it first. A cut whose faces were
// classified the wrong way round can close up and keep its volumes and
// still leave the rock there. Without the cut's faces, the level as it
// was before the cut is asked.
bool probe_in_air(bool with_cut = true) {
    if (!S.has_probe) return true;
    g_solid *target = S.target;
    frame_ray ray;
    ray.own = nullptr;
    double length = (double)(target->bbox_max.x - target->bbox_min.x) +
                    (target->bbox_max.y - target->bbox_min.y) +
                    (target->bbox_max.z - target->bbox_min.z) + F.eps;
    // True unless the ray passed too near an edge of g.
    auto test = [&](const g_face *g) { return !g_face_is_solid(g) || !frame_ray_test(ray, g); };
    std::function<bool(const g_bbox *)> tree = [&](const g_bbox *node) {
        if (!node || !frame_segment_hits_box(F, ray.origin, ray.end, node->min, node->max, F.eps))
            return true;
        for (g_face *g = node->faces.first; g; g = g->tree_next)
            if (!test(g)) return false;
        return tree(node->left) && tree(node->right);
    };
    const vector dirs[4] = {{0.267f, 0.535f, 0.802f},
                            {-0.802f, 0.267f, 0.535f},
                            {0.535f, -0.802f, 0.267f},
                            {-0.577f, -0.577f, -0.577f}};
    for (const vector &d : dirs) {
        ray.aim(S.probe, d, length);
        // The faces of the cut are not in the room trees yet.
        bool clean = true;
        for (g_face *g = target->faces.first; g && clean && with_cut; g = g->solid_next)
            clean = test(g);
        for (int i = 0; i < target->normal_rooms.count && clean; i++) {
            g_room *room = target->normal_rooms[i];
            if (room->tree) {
                clean = tree(room->tree);
            } else {
                for (g_face *g = room->faces.first; g && clean; g = g->room_next)
                    clean = test(g);
            }
        }
        if (clean) return ray.hit && ray.facing;
    }
    // Every direction passed too near an edge: no verdict, the other
    // checks stand.
    return true;
}

// The kept cut's trees: nodes its deleted faces left go back to the pool,
// and its new faces are built into a subtree for each room, or the room's
// tree is built when it has none. Only the faces of the cut are looked at,
// never a whole room.
void update_trees() {
    g_solid *target = S.target;
    float m = (float)snap_distance() + k_open_tolerance;
    const vector mn = S.box_min[0] - vector{m, m, m}, mx = S.box_max[0] + vector{m, m, m};
    for (g_room *room : target->rooms)
        if (room->tree && boxes_overlap(room->tree->min, room->tree->max, mn, mx))
            g_bbox_prune(room->tree, mn, mx);
    std::vector<std::pair<g_room *, std::vector<g_face *>>> fresh;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (!f->room || f->tree_node || g_face_is_liquid_surface(f)) continue;
        auto at = std::find_if(fresh.begin(), fresh.end(),
                               [&](const auto &e) { return e.first == f->room; });
        if (at == fresh.end()) at = fresh.insert(fresh.end(), {f->room, {}});
        at->second.push_back(f);
    }
    for (auto &e : fresh) {
        if (e.first->tree)
            g_bbox_add_faces(e.first->tree, e.second.data(), (int)e.second.size());
        else
            g_room_build_bbox_tree(e.first);
    }
}

// A crater whose cutter is air already, to within a part in a thousand of
// its volume (the exact repeat of an earlier crater), has nothing to remove:
// its faces lie on the level's, and cutting them against each other makes
// only slivers, which may not even close. It is taken back, and the level
// keeps its shape, but the crater is done. The probe tells it from a cut
// that failed to take rock it should have.
constexpr double k_nothing_removed = 1e-3;

bool removes_nothing() {
    return (S.op == 3 || S.op == 4) &&
           std::fabs(air_gained6()) <= k_nothing_removed * S.cutter_volume6 && probe_in_air();
}

// A crater only ever adds air. One whose faces near the level's were
// classified the wrong way round can close up, keep its removed material
// and leave the probe in air, and still have filled some of the level.
bool only_adds_air() {
    return (S.op != 3 && S.op != 4) || air_gained6() >= -k_nothing_removed * S.cutter_volume6;
}

enum { CUT_KEPT, CUT_TAKEN_BACK, CUT_NOTHING };

// The target's box and sphere grown to hold the cut's new faces, as the
// next cut's start makes them again: a walk over every vertex of the level
// is saved. They may stay a little larger than the level where it lost
// faces.
void grow_bounds(g_solid *target) {
    for (g_face *f : S.cut_faces) {
        if (!S.fresh.count(f)) continue;
        for_each_corner(f, [&](g_face_vertex *c) {
            const vector &p = c->vertex->pos;
            g_box_union(target->bbox_min, target->bbox_max, p, p);
            float d = vector_distance(p, target->centre);
            if (d > target->radius) {
                // The sphere moves towards the point just enough to hold it.
                float r = (target->radius + d) * 0.5f;
                target->centre += (p - target->centre) * ((r - target->radius) / d);
                target->radius = r;
            }
        });
    }
}

int g_csg_update_rooms(int op) {
    g_solid *target = S.target;

    collect_touched_rooms(op);
    if (!S.cut_room) adopt_room_for_loose_faces(op);
    S.cut_room_min_y = S.cut_room ? S.cut_room->bbox_min.y : 0.0f;

    // The faces of the side list take no part and never keep these bits
    // past a cut (they are cleared again below once used).
    const uint32_t csg_bits = GF_CSG_PORTAL | GF_CSG_PORTAL_COPY | GF_CSG_DELETE;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        f->attr.flags &= ~csg_bits;
        f->attr.label = -1;
    }

    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        int side = face_side(f);
        int value = op_value(f, op);
        if (value == G_CSG_DELETE) {
            if (op == 4 && side == 0) {
                f->attr.portal = 1;
                g_face *copy = g_face_copy_flipped(f);
                note_fresh(copy);
                copy->attr.portal = 1;
                g_face_list_push(target->faces, copy, &g_face::solid_next);
                if (S.cut_room) g_room_add_face(S.cut_room, copy);
            } else if (op != 4 && side == 0 && f->room && S.cut_room && f->room != S.cut_room) {
                f->attr.flags |= GF_CSG_PORTAL;
                f->attr.label = f->room->index;
                g_face *copy = g_face_copy_flipped(f);
                note_fresh(copy);
                copy->attr.flags &= ~GF_CSG_PORTAL;
                copy->attr.flags |= GF_CSG_PORTAL_COPY;
                g_face_list_push(target->faces, copy, &g_face::solid_next);
                g_room_add_face(S.cut_room, copy);
            } else {
                f->attr.flags |= GF_CSG_DELETE;
            }
        } else if (value == G_CSG_KEEP || value == G_CSG_FLIP) {
            if (value == G_CSG_FLIP) g_face_flip(f);
            if (op == 5 && side == 1) f->attr.portal = 1;
        }
    }

    if (S.cut_room)
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (face_side(f) == 1 && !f->room && !(f->attr.flags & GF_CSG_DELETE))
                g_room_add_face(S.cut_room, f);

    for (int pass_side = 0; pass_side < 2; pass_side++) {
        g_face *f = target->faces.first;
        while (f) {
            g_face *next = f->solid_next;
            if (face_side(f) == pass_side && (f->attr.flags & GF_CSG_DELETE))
                free_face(target->faces, f);
            f = next;
        }
        if (pass_side == 0) crater_liquid();
    }
    patch_small_holes();
    if (removes_nothing()) {
        undo_cut();
        return CUT_NOTHING;
    }
    // A cut that closes only to the tolerance is cut again; on its last
    // try a small opening is kept rather than the crater left out.
    bool closed = cut_is_sound() &&
                  closes_exactly(S.tries >= k_max_retries ? k_last_area_slack : k_area_slack);
    if (!closed || !removed_matches_cut() || !probe_in_air() || !only_adds_air()) {
        undo_cut();
        return CUT_TAKEN_BACK;
    }

    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (!(f->attr.flags & (GF_CSG_PORTAL | GF_CSG_PORTAL_COPY))) continue;
        if (f->attr.label >= 0 && f->attr.label < target->rooms.count && S.cut_room)
            g_solid_add_portal_face(target, f, target->rooms[f->attr.label], S.cut_room);
        f->attr.flags &= ~(GF_CSG_PORTAL | GF_CSG_PORTAL_COPY);
    }

    if (op != 6)
        for (g_face *f = target->faces.first; f; f = f->solid_next)
            if (face_side(f) == 1) {
                delvecut_apply_texture(target, f);
                if (f->attr.lightmap < 0 && lightmap_wanted(f))
                    g_lightmap_create_for_face(target, f, 4.0f);
            }

    update_trees();
    S.cut_faces.clear();
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        S.cut_faces.push_back(f);
    // The faces of the cut go in front of the untouched ones: the same set
    // as appending them, without a walk over the whole level.
    list_splice_front(S.side_list, target->faces);
    target->faces = S.side_list;
    S.side_list = g_face_list{};

    if (S.cut_room) grow_bounds(target);
    link_detail_rooms();
    return CUT_KEPT;
}

// --- stages 6 and 7

void g_csg_remove_unused_verts() {
    g_solid *target = S.target;
    int n = 0;
    for (int i = 0; i < target->vertices.count; i++) {
        g_vertex *v = target->vertices[i];
        if (v->faces.count == 0) {
            varray_remove_value(target->selected_vertices, v);
            g_vertex_free(v);
        } else {
            target->vertices[n++] = v;
        }
    }
    target->vertices.count = n;
}

void g_csg_update_lightmaps() {
    if (!S.update_lightmaps) return;
    g_solid *target = S.target;
    bool made = false;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (f->attr.lightmap >= 0) continue;
        f->attr.lightmap = -1;
        if (f->room && lightmap_wanted(f))
            made = g_lightmap_create_for_face(target, f, 2.0f) || made;
    }
    if (made) g_decal_update_lightmap_uv();
}

} // namespace

int g_csg_op_value(int side, int op, int cls) {
    if (side < 0 || side > 1 || op < 0 || op >= G_CSG_OP_COUNT || cls < 0 || cls > 4) return 0;
    return k_op_table[side][op][cls];
}

bool g_csg_start(g_solid *target, g_solid *other, int op, int report, const vector *position,
                 const matrix *orientation, g_solid *third, int third_op, float scale,
                 float *area_out, int flag, const vector *stretch_a, const vector *stretch_b) {
    if (g_face_pool_free_count() < k_min_free_faces ||
        g_face_vertex_pool_free_count() < k_min_free_corners ||
        g_vertex_pool_free_count() < k_min_free_vertices ||
        g_bbox_pool_free_count() < k_min_free_nodes)
        return false;
    if (op < 0 || op >= G_CSG_OP_COUNT || third_op < 0 || third_op >= G_CSG_OP_COUNT) return false;
    // One operation at a time: a second start would lose the faces the
    // running one has set aside.
    if (S.stage >= 0) return false;
    S.target = target;
    S.other = other;
    S.op = op;
    S.report = report;
    S.has_position = position != nullptr;
    if (position) S.position = *position;
    S.has_orientation = orientation != nullptr;
    if (orientation) S.orientation = *orientation;
    S.third = third;
    S.third_op = third_op;
    S.scale = scale;
    S.area_out = area_out;
    S.flag = flag;
    S.has_stretch[0] = stretch_a != nullptr;
    S.has_stretch[1] = stretch_b != nullptr;
    if (stretch_a) S.stretch[0] = *stretch_a;
    if (stretch_b) S.stretch[1] = *stretch_b;
    S.tries = 0;
    S.stage = 0;
    S.cut_faces.clear();
    S.given_up = false;
    S.nothing = false;
    counts.cuts++;
    return true;
}

bool g_csg_in_progress() {
    return S.stage >= 0;
}

int g_csg_get_stage() {
    return S.stage;
}

bool g_csg_do_stage() {
    S.grouped_changed = false;
    if (S.stage < 0) return false;
    int stage = S.stage;
    if (stage == 0)
        g_csg_setup();
    else if (!S.noop) {
        switch (stage) {
        case 1:
            g_csg_find_pairs(S.op);
            break;
        case 2:
            g_csg_intersect_faces();
            break;
        case 3:
            if (!S.over_budget) g_csg_classify_faces(S.op);
            break;
        case 4:
            if (!S.over_budget) g_csg_do_other_solid(S.third, S.third_op, S.area_out);
            break;
        case 5: {
            if (S.over_budget) undo_cut();
            int cut = S.over_budget ? CUT_TAKEN_BACK : g_csg_update_rooms(S.op);
            if (cut == CUT_NOTHING) {
                S.nothing = true;
            } else if (cut == CUT_TAKEN_BACK) {
                // Tried again from the start with the cutter moved a hair;
                // after the last try the level stays as it was.
                if (S.tries < k_max_retries) {
                    counts.retries++;
                    S.stage = 0;
                } else {
                    S.given_up = true;
                    S.stage = 6;
                }
                S.tries++;
                return true;
            }
            break;
        }
        case 6:
            g_csg_remove_unused_verts();
            break;
        case 7:
            g_csg_update_lightmaps();
            break;
        }
    }
    if (stage >= 7) {
        g_render_mark_stale();
        F.clear();
        if (S.given_up) counts.given_up++;
        if (S.nothing) counts.nothing++;
        last_result = S.given_up  ? G_CSG_RESULT_GIVEN_UP
                      : S.nothing ? G_CSG_RESULT_NOTHING
                                  : G_CSG_RESULT_DONE;
        S.stage = -1;
        return false;
    }
    S.stage = stage + 1;
    return true;
}

bool g_csg_run(g_solid *target, g_solid *other, int op, int report, const vector *position,
               const matrix *orientation, g_solid *third, int third_op, float scale,
               float *area_out, int flag, const vector *stretch_a, const vector *stretch_b) {
    if (!g_csg_start(target, other, op, report, position, orientation, third, third_op, scale,
                     area_out, flag, stretch_a, stretch_b))
        return false;
    while (g_csg_do_stage()) {
    }
    return last_result == G_CSG_RESULT_DONE || last_result == G_CSG_RESULT_NOTHING;
}

int g_csg_last_result() {
    return last_result;
}

bool g_csg_stage_changed_grouped_faces() {
    return S.grouped_changed;
}

int g_csg_last_cut_faces(g_face *const **faces) {
    *faces = S.cut_faces.data();
    return (int)S.cut_faces.size();
}

g_csg_counts g_csg_get_counts() {
    return counts;
}

void g_csg_reset_counts() {
    counts = g_csg_counts{};
}

void g_csg_set_budget_scale(float scale) {
    budget_scale = scale > 0.0f ? scale : 1.0f;
}

void g_csg_set_update_lightmaps(bool on) {
    S.update_lightmaps = on;
}

int g_csg_merge_solids(g_solid *target, g_solid *other, g_room *room) {
    if (!target || !other || target == other || !room) return target ? target->vertices.count : 0;
    S.target = target;
    S.other = other;
    S.op = 6;
    S.third = nullptr;
    S.area_out = nullptr;
    S.has_position = S.has_orientation = false;
    S.has_stretch[0] = S.has_stretch[1] = false;
    S.scale = 0.0f;
    S.tries = 0;
    g_csg_setup();
    S.cut_room = nullptr;
    g_csg_find_pairs(6);
    intersect_listed_pairs(true, 0);
    split_large_faces();

    for (g_face *f = target->faces.first; f; f = f->solid_next)
        if (face_side(f) == 0) g_face_set_csg_class(f, G_CSG_INSIDE);
    for (g_face *f = S.side_list.first; f; f = f->solid_next)
        if (face_side(f) == 0) g_face_set_csg_class(f, G_CSG_INSIDE);

    // Classify the surface pieces against the room's own faces only.
    double length = (double)(room->bbox_max.x - room->bbox_min.x) +
                    (room->bbox_max.y - room->bbox_min.y) + (room->bbox_max.z - room->bbox_min.z) +
                    F.eps;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (face_side(f) != 1 || face_class(f) != 0) continue;
        ray_scan rs;
        rs.other_side = 0;
        int cls = classify_by_ray_over(rs, f, length, [&](ray_scan &r) {
            for (g_face *g = room->faces.first; g; g = g->room_next) {
                if (g == f || !g_face_is_plain(g)) continue;
                if (frame_ray_test(r.ray, g) && ++r.ambiguous <= k_max_ambiguous) return false;
            }
            return true;
        });
        g_face_set_csg_class(f, cls);
    }

    g_face *f = target->faces.first;
    while (f) {
        g_face *next = f->solid_next;
        int value = op_value(f, 6);
        if (value == G_CSG_DELETE)
            free_face(target->faces, f);
        else if (value == G_CSG_KEEP && !f->room)
            g_room_add_face(room, f);
        f = next;
    }
    std::vector<g_face *> surface;
    for (g_face *g = target->faces.first; g; g = g->solid_next)
        if (face_side(g) == 1) surface.push_back(g);
    for (g_face *g : surface) {
        g_face_normalize_uv(g);
        g_face *copy = g_face_copy_flipped(g);
        g_face_list_push(target->faces, copy, &g_face::solid_next);
        g_room_add_face(room, copy);
    }

    list_splice_back(S.side_list, target->faces);
    target->faces = S.side_list;
    S.side_list = g_face_list{};
    S.cut_room = room;
    g_csg_remove_unused_verts();
    return target->vertices.count;
}

void g_csg_init() {
    g_hooks.csg_merge_solids = g_csg_merge_solids;
}
