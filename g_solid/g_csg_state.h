#pragma once

// The crater engine's own parts, shared by its stages (g_csg_*.cpp): the
// record of the running operation, the constants of the cut, and the calls
// one stage makes into another. Nothing outside the engine includes it.

#include "g_solid/face.h"
#include "g_solid/face_tests.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/ray.h"
#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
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
// cleared; a pair taken or replaced is only marked done. A face's pairs are
// chained through their nodes, in the order they were listed, so listing a
// pair allocates nothing past the node arrays.
struct pair_list {
    struct node {
        csg_pair pair;
        int prev, next;
        int next_of[2]; // the next pair of pair.a, of pair.b
        bool done;
    };
    struct chain {
        int first, last;
    };
    std::vector<node> nodes;
    int head = -1;
    long live = 0;
    std::unordered_map<g_face *, chain> of;

    void clear() {
        nodes.clear();
        clear_lookup_map(of);
        head = -1;
        live = 0;
    }
    bool empty() const { return live == 0; }
    // Puts a pair before node at (-1: at the front).
    void insert(int at, const csg_pair &p) {
        int n = (int)nodes.size();
        int before = at < 0 ? head : at;
        int prev = before < 0 ? -1 : nodes[(size_t)before].prev;
        nodes.push_back({p, prev, before, {-1, -1}, false});
        if (before >= 0) nodes[(size_t)before].prev = n;
        if (prev >= 0)
            nodes[(size_t)prev].next = n;
        else
            head = n;
        link(p.a, n);
        link(p.b, n);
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
    // The pair after node n among f's pairs, -1 after the last.
    int next_of(int n, const g_face *f) const {
        const node &x = nodes[(size_t)n];
        return x.next_of[x.pair.a == f ? 0 : 1];
    }

  private:
    void link(g_face *f, int n) {
        auto [it, made] = of.try_emplace(f, chain{n, n});
        if (made) return;
        node &last = nodes[(size_t)it->second.last];
        last.next_of[last.pair.a == f ? 0 : 1] = n;
        it->second.last = n;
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
    int first_corner; // into csg_record::saved_corners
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

// What one try of a cut made and changed, kept so that a cut which would
// leave the level broken can be taken back, and so that its checks look
// at the change only.
struct csg_record {
    std::vector<saved_face> saved;
    std::vector<saved_corner> saved_corners;
    std::unordered_set<g_face *> saved_alive; // saved faces not freed yet
    std::unordered_set<g_face *> fresh;       // faces the cut made
    bool side_touched = false;                // a face of the side list was changed or made
    std::vector<saved_room> saved_rooms;
    int saved_room_count = 0;
    // The removed material's faces in the third solid, and the target face
    // each was copied from (stage 4 on).
    std::vector<g_face *> third_faces;
    std::unordered_map<g_face *, g_face *> third_copies;
    int third_vertex_count = 0;
};

// What intersecting pairs works with: the crossings of the pair being cut,
// and every vertex a crossing of the run named, whose faces may have
// gained corners.
struct crossing_work {
    std::vector<csg_crossing> list;
    std::vector<g_vertex *> vertices;
    // Scratch of a split: the face's ring, where each corner lies against
    // the partner plane, and the two runs along the line.
    std::vector<g_face_vertex *> ring;
    std::vector<int> classes;
    std::vector<g_vertex *> runs[2];
};

// Stage 2 intersects at most this many pairs in one frame and goes on in
// the next: a crater among many small faces has thousands, which in one
// go would hold a frame for several milliseconds. The pairs are taken in
// the same order however many frames it takes, so the cut is the same.
constexpr long k_pairs_per_frame = 256;
// Stage 3 casts at most this many classification rays in one frame, for
// the same reason; the faces are taken in the same order. A ray across a
// level riddled with craters meets hundreds of faces: 64 of them held a
// frame for 2 ms.
constexpr int k_rays_per_frame = 32;

// A step of a walk along a ray: a tree node or a face, by where the ray
// enters its box.
struct ray_step {
    double at;      // distance along the ray
    uint32_t order; // of two entered at once, the one listed first
    const void *item;
    bool face;
};

// Net use of edges: a use of a -> b counts +k on the edge, one of b -> a
// counts -k. The uses are summed in a flat table sized for them once they
// are all in: no node per edge as in a hash map, and no sort, whose cost
// grew with the faces around a late crater. An edge is keyed by its
// vertices' serials, which no two vertices share.
class edge_tally {
  public:
    // Empties the tally and keeps its room: a late crater tallies thousands
    // of edges, and tables mapped afresh for each cut cost more than the sums.
    void clear() {
        uses_.clear();
        table_.clear();
    }
    void add(const g_vertex *a, const g_vertex *b, int k) {
        uses_.push_back({key(a, b), a->serial < b->serial ? k : -k, true});
    }
    // Sums the uses of each edge; net and balanced answer after it.
    void settle() {
        size_t size = 16;
        int bits = 4;
        while (size < 2 * uses_.size()) {
            size *= 2;
            bits++;
        }
        shift_ = 64 - bits;
        table_.assign(size, use{0, 0, false});
        for (const use &u : uses_) {
            use &slot = table_[find(u.key)];
            if (slot.used)
                slot.k += u.k;
            else
                slot = u;
        }
        uses_.clear();
    }
    // The edge's net use, 0 for one never used.
    int net(const g_vertex *a, const g_vertex *b) const {
        const use &slot = table_[find(key(a, b))];
        if (!slot.used) return 0;
        return a->serial < b->serial ? slot.k : -slot.k;
    }
    // Every edge run as often one way as the other.
    bool balanced() const {
        for (const use &u : table_)
            if (u.used && u.k != 0) return false;
        return true;
    }

  private:
    struct use {
        uint64_t key; // lower serial above, higher below
        int k;
        bool used;
    };
    static uint64_t key(const g_vertex *a, const g_vertex *b) {
        uint32_t lo = std::min(a->serial, b->serial), hi = std::max(a->serial, b->serial);
        return (uint64_t)lo << 32 | hi;
    }
    // The key's slot, or the empty one where it would go (the table is at
    // most half full, so there always is one).
    size_t find(uint64_t k) const {
        const size_t mask = table_.size() - 1;
        size_t i = (size_t)((k * 0x9E3779B97F4A7C15ull) >> shift_);
        while (table_[i].used && table_[i].key != k)
            i = (i + 1) & mask;
        return i;
    }
    std::vector<use> uses_;
    std::vector<use> table_;
    int shift_ = 60;
};

// The engine's one operation, from its start to its last stage: what
// crosses from one stage to the next. Each stage keeps its own scratch.
struct csg_state {
    // --- the operation as started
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

    // --- settings and running totals
    bool update_lightmaps = true;
    float budget_scale = 1.0f; // scales every try's work budget
    g_csg_counts counts;

    // --- one try, set up by stage 0
    // The cut's frame: every position and plane test of the cut goes through it.
    csg_frame frame;
    // Box a face of each side is tested against: side 0 against the other
    // solid, side 1 against the target.
    vector box_min[2], box_max[2];
    g_face_list side_list;
    int copy_count = 0;          // faces copied from the other solid, at the list's front
    double cutter_volume6 = 0.0; // six times the placed cutter's volume
    // A point well inside the placed cutter, which a crater must leave in
    // the level's air.
    bool has_probe = false;
    dvec probe{0, 0, 0};
    csg_record record;

    // --- found by stage 1, intersected by stage 2 (and the liquid of stage 5)
    pair_list pairs;
    // Stage 2's crossings and the vertices they made, kept over the frames
    // it takes.
    crossing_work crossings;
    // Where stage 3 goes on in its next frame: its step, and the next face
    // its rays look at.
    int classify_step = 0;
    g_face *classify_next = nullptr;
    // Work of the running try, against its budget: pairs intersected and
    // faces made in stage 2, faces a ray was tested against in stage 3.
    long work = 0;
    long budget = 0;
    bool over_budget = false;
    // A pool ran dry in the try: it stops as one over budget does, is taken
    // back, and the cut is given up (another try would find no more room).
    bool out_of_room = false;
    // Vertices this cut made at crossings, by cell of the cut's frame: two
    // edges that lie along each other without sharing their ends (a
    // T-junction of the level) meet the cutter at one point, and must share
    // the vertex there.
    std::unordered_map<uint64_t, std::vector<g_vertex *>> made_at;

    // --- over the tries
    int tries = 0;
    bool given_up = false; // every try was taken back
    bool nothing = false;  // the cutter was air already: the level stays as it was

    // --- the vertices the operation may leave unused, for stage 6: those of
    // every face it freed, and those it made (the target's from this index
    // on; the array only grows until stage 6).
    std::vector<g_vertex *> released;
    int first_new_vertex = 0;

    // --- after the cut: the faces of the last kept cut, for the loose
    // pieces it may have made.
    std::vector<g_face *> cut_faces;

    // --- scratch of the closing checks, kept from cut to cut for its room
    edge_tally tally[2];
    // --- the heap of a walk along a ray, kept for its room
    std::vector<ray_step> ray_steps;
};

// --- small helpers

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
// tolerance keeps faces that touch within it paired. A face tested against
// many grows its box once.
inline void grown_box(const csg_state &s, const g_face *a, vector &mn, vector &mx) {
    float m = (float)s.frame.eps;
    vector grow{m, m, m};
    mn = a->bbox_min - grow;
    mx = a->bbox_max + grow;
}
inline bool faces_overlap(csg_state &s, const g_face *a, const g_face *b) {
    vector mn, mx;
    grown_box(s, a, mn, mx);
    return boxes_overlap(mn, mx, b->bbox_min, b->bbox_max);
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

// --- the record of the cut (g_csg_common.cpp)

void note_grouped_made(csg_state &s, g_face *f);
void note_grouped_gone(csg_state &s, const g_face *f);
// A face of the target is about to be freed: its corners' vertices may be
// left unused.
void note_released(csg_state &s, const g_face *f);
void note_fresh(csg_state &s, g_face *f);
void save_face(csg_state &s, g_face *f);
void forget_face(csg_state &s, g_face *f);
void discard_face(csg_state &s, g_face_list &list, g_face *f);
void free_face(csg_state &s, g_face_list &list, g_face *f);
void insert_edge_vertex(csg_state &s, g_vertex *p, g_vertex *q, g_vertex *x);
double face_volume6(csg_state &s, const g_face *f);
bool no_area(csg_state &s, const g_face *f);
double line_t(const dline &line, const dvec &p);
double snap_distance(csg_state &s);
void collect_room_faces(csg_state &s, const vector &mn, const vector &mx, varray<g_face *> &out);
void undo_cut(csg_state &s);

// --- stage 0 (g_csg_setup.cpp)

void g_csg_setup(csg_state &s);

// --- stage 1 (g_csg_pairs.cpp)

void g_csg_find_pairs(csg_state &s, int op);
bool spend(csg_state &s, long units);
// A record the try needed could not be had: the try stops.
void ran_out_of_room(csg_state &s);

// --- stage 2 (g_csg_intersect.cpp)

void split_large_faces(csg_state &s, crossing_work &cw);
// Intersects the pairs still listed, at most limit of them (all when it is
// negative); true once the list is empty.
bool intersect_listed_pairs(csg_state &s, crossing_work &cw, bool merge, int protected_side,
                            long limit = -1);
// One frame of stage 2; true once every pair is cut.
bool g_csg_intersect_faces(csg_state &s);

// --- stage 3 (g_csg_classify.cpp)

// True when p and q are neighbours in the face's ring.
bool has_edge(const g_face *g, const g_vertex *p, const g_vertex *q);

// A classification ray in the cut's frame: which side of the other solid
// its origin lies on.
using frame_ray = g_frame_ray;

bool frame_ray_test(csg_state &s, frame_ray &r, const g_face *g);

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
int classify_by_ray_over(csg_state &s, ray_scan &rs, g_face *f, double length, Scan scan) {
    rs.face = f;
    rs.ambiguous = 0;
    rs.ray.own = f;
    dvec origin = s.frame.centroid(f);
    float k = k_ray_cone;
    for (;;) {
        rs.ray.aim(origin, g_csg_ray_direction(f->pl.normal, k), length);
        if (scan(rs)) break;
        k = std::max(k - k_ray_cone_step, -1.0f);
    }
    return rs.ray.cls();
}

// Shows visit the faces of the target's normal rooms whose boxes the ray
// meets, in the order it enters them, nearest first, and stops once the
// nearest box left begins past the ray's end, which each hit pulls in. A
// walk of the trees in their own order meets the faces along the whole
// ray's length, the level's. visit false stops the walk, and the result is
// false then.
using ray_visit = bool (*)(void *context, const g_face *g);
bool walk_rooms_nearest(csg_state &s, frame_ray &ray, ray_visit visit, void *context);
template <typename Fn> bool walk_rooms_nearest(csg_state &s, frame_ray &ray, Fn &&visit) {
    using F = std::remove_reference_t<Fn>;
    return walk_rooms_nearest(
        s, ray, [](void *c, const g_face *g) { return (*static_cast<F *>(c))(g); }, &visit);
}

int g_csg_classify_by_ray(csg_state &s, g_face *f, bool through_rooms);
// One frame of stage 3; true once every face has its class.
bool g_csg_classify_faces(csg_state &s, int op);
bool classes_inconsistent(csg_state &s, int op);

// --- stages 4 and 5 (g_csg_apply.cpp)

enum { CUT_KEPT, CUT_TAKEN_BACK, CUT_NOTHING, CUT_NO_ROOM };

void g_csg_do_other_solid(csg_state &s, g_solid *third, int third_op, float *area_out);
bool third_follows_repairs(csg_state &s);
void third_added(csg_state &s, g_face *f);
void third_dropped(csg_state &s, g_face *f);
int g_csg_update_rooms(csg_state &s, int op);

// --- small holes (g_csg_patch.cpp)

void patch_small_holes(csg_state &s);

// --- checking the cut (g_csg_check.cpp)

bool cut_is_sound(csg_state &s);
double air_gained6(csg_state &s);
// gained6: air_gained6 of the cut as it stands.
bool removed_matches_cut(csg_state &s, double gained6);
bool closes_exactly(csg_state &s, double slack);
bool probe_in_air(csg_state &s, bool with_cut = true);

// --- stages 6 and 7 (g_csg_finish.cpp)

void g_csg_remove_unused_verts(csg_state &s);
void g_csg_update_lightmaps(csg_state &s);

} // namespace csg
