#pragma once

// The crater engine's own parts, shared by its stages (g_csg_*.cpp): the
// record of the running operation, the constants of the cut, and the calls
// one stage makes into another. Nothing outside the engine includes it.

#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/face_tests.h"
#include "g_solid/types.h"
#include "g_solid/ray.h"
#include "ysdk/math/matrix.h"

#include <algorithm>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace csg {

extern const int k_op_table[2][G_CSG_OP_COUNT][5];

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

// Gaps below this are no holes: slivers of a cut sit a few 0.0001 off
// their lines.
constexpr float k_open_tolerance = 10.0f * G_EPS;

// The faces a cut changed bound the same directed area before and after
// it when every edge of the change closes by its own vertices. An edge
// closed only through a vertex a hair off it, or a sliver covered twice,
// leaves a difference: the level's volume then depends on the point it is
// measured from. A difference below this part of the cutter's squared
// size moves that volume by a part in 10^5 of the cutter at its own
// distance; a larger one is a hole to cut again.
constexpr double k_area_slack = 1e-5;
constexpr double k_last_area_slack = 1e-3;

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

// A broken cut is tried again with the cutter moved a hair, and given up
// after the last try.
constexpr int k_max_retries = 3;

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
    bool given_up = false;        // every try was taken back
    bool grouped_changed = false; // the last stage made or freed a face of a face group
    bool nothing = false;         // the cutter was air already: the level stays as it was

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

extern csg_state S;
// The cut's frame: every position and plane test of the cut goes through it.
extern csg_frame F;
extern g_csg_counts counts;
extern float budget_scale;
extern int last_result;

// --- small helpers

// A fresh mark for the vertices' scratch field (used by nothing else): a
// vertex whose scratch holds it was seen in the present walk.
int next_vertex_stamp();

// Faces a cut leaves without lightmap get one, unless they draw none:
// portal faces and faces that are not drawn, liquid, unlit or special.
inline bool lightmap_wanted(const g_face *f) {
    return g_face_needs_lightmap(f) && !g_face_is_portal(f);
}

inline int face_side(const g_face *f) {
    return g_face_get_csg_side(f);
}

inline int face_class(const g_face *f) {
    return g_face_get_csg_class(f);
}

inline int op_value(const g_face *f, int op) {
    return k_op_table[face_side(f)][op][face_class(f)];
}

inline bool boxes_overlap(const vector &amin, const vector &amax, const vector &bmin,
                          const vector &bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y &&
           amin.z <= bmax.z && amax.z >= bmin.z;
}

// Far from the origin a box's 0.0001 margin rounds away; the cut's own
// tolerance keeps faces that touch within it paired.
inline bool faces_overlap(const g_face *a, const g_face *b) {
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
inline void list_join(g_face_list &a, g_face_list &b) {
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
inline void list_splice_back(g_face_list &dst, g_face_list &src) {
    list_join(dst, src);
}

// Puts every face of src in front of dst.
inline void list_splice_front(g_face_list &dst, g_face_list &src) {
    list_join(src, dst);
    dst = src;
    src = g_face_list{};
}

inline void list_unlink(g_face_list &list, g_face *f) {
    g_face_list_unlink(list, f, &g_face::solid_next);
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

struct edge_hash {
    size_t operator()(const std::pair<g_vertex *, g_vertex *> &e) const {
        return std::hash<g_vertex *>()(e.first) * 31 + std::hash<g_vertex *>()(e.second);
    }
};

// --- the record of the cut (g_csg_common.cpp)

void note_grouped(const g_face *f);
void note_fresh(g_face *f);
void save_face(g_face *f);
void forget_face(g_face *f);
void discard_face(g_face_list &list, g_face *f);
void free_face(g_face_list &list, g_face *f);
void insert_edge_vertex(g_vertex *p, g_vertex *q, g_vertex *x);
double face_volume6(const g_face *f);
bool no_area(const g_face *f);
double line_t(const dline &line, const dvec &p);
double snap_distance();
void collect_room_faces(const vector &mn, const vector &mx, varray<g_face *> &out);
void undo_cut();

// --- stage 0 (g_csg_setup.cpp)

void g_csg_setup();

// --- stage 1 (g_csg_pairs.cpp)

void g_csg_find_pairs(int op);
bool spend(long units);

// --- stage 2 (g_csg_intersect.cpp)

void g_csg_intersect_pair(g_face *a, g_face *b, bool merge, int protected_side);
void split_large_faces();
void intersect_listed_pairs(bool merge, int protected_side);
void g_csg_intersect_faces();

// --- stage 3 (g_csg_classify.cpp)

// True when p and q are neighbours in the face's ring.
bool has_edge(const g_face *g, const g_vertex *p, const g_vertex *q);

// A classification ray in the cut's frame: which side of the other solid
// its origin lies on.
using frame_ray = g_frame_ray;

bool frame_ray_test(frame_ray &r, const g_face *g);

struct ray_scan {
    frame_ray ray;
    const g_face *face;
    int other_side;
    int ambiguous;
    // The candidates are the level's faces in its rooms: all of side 0,
    // whatever side an earlier cut left in faces that take no part.
    bool level_faces = false;
};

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

int g_csg_classify_by_ray(g_face *f, bool through_rooms);
void g_csg_classify_faces(int op);
bool classes_inconsistent(int op);

// --- stages 4 and 5 (g_csg_apply.cpp)

enum { CUT_KEPT, CUT_TAKEN_BACK, CUT_NOTHING };

void g_csg_do_other_solid(g_solid *third, int third_op, float *area_out);
bool third_follows_repairs();
void third_added(g_face *f);
void third_dropped(g_face *f);
int g_csg_update_rooms(int op);

// --- small holes (g_csg_patch.cpp)

void patch_small_holes();

// --- checking the cut (g_csg_check.cpp)

bool cut_is_sound();
double air_gained6();
bool removed_matches_cut();
bool closes_exactly(double slack);
bool probe_in_air(bool with_cut = true);

// --- stages 6 and 7 (g_csg_finish.cpp)

void g_csg_remove_unused_verts();
void g_csg_update_lightmaps();

} // namespace csg
