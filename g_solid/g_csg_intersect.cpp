// Stage 2: every pair of faces cut along the line where they cross.
#include "g_solid/g_csg_state.h"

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

namespace csg {

// --- stage 2

// The pieces of a split face take its place in the remaining pairs.
static void replace_in_pairs(csg_state &s, g_face *old, g_face *p1, g_face *p2) {
    auto at = s.pairs.of.find(old);
    if (at == s.pairs.of.end()) return;
    int next = at->second.first;
    s.pairs.of.erase(at);
    while (next >= 0) {
        int n = next;
        next = s.pairs.next_of(n, old);
        if (s.pairs.nodes[(size_t)n].done) continue;
        csg_pair was = s.pairs.nodes[(size_t)n].pair;
        bool is_a = was.a == old;
        g_face *partner = is_a ? was.b : was.a;
        g_face *pieces[2] = {p1, p2};
        for (g_face *p : pieces) {
            if (p && faces_overlap(s, p, partner))
                s.pairs.insert(n, is_a ? csg_pair{p, partner} : csg_pair{partner, p});
        }
        s.pairs.finish(n);
    }
}

// Where the line meets a face lying across plane pl: the corners on the
// plane and the crossings inside edges, appended to the crossing table with
// the indexes of the smallest and largest t. 0 when the face lies in the
// plane, 1 when wholly on one side, 3 when it straddles, else 2.
static int plane_crossings(csg_state &s, crossing_work &cw, const g_face *f, const dplane &pl,
                           const dline &line, int &smallest, int &largest) {
    smallest = largest = -1;
    auto store = [&](g_vertex *a, g_vertex *b, const dvec &p) {
        if ((int)cw.list.size() >= G_CROSSING_TABLE_SIZE) return;
        int i = (int)cw.list.size();
        cw.list.push_back({a, b, p, line_t(line, p)});
        if (smallest < 0) {
            smallest = largest = i;
        } else {
            if (cw.list[i].t < cw.list[smallest].t) smallest = i;
            if (cw.list[i].t > cw.list[largest].t) largest = i;
        }
    };
    return g_frame_plane_crossings(s.frame, f, pl, store);
}

// Cells of the made-vertex index are four tolerances wide; a point looks
// only in the cells its tolerance reaches, mostly just its own.
static uint64_t made_key(int64_t x, int64_t y, int64_t z) {
    const uint64_t m = (1u << 21) - 1;
    return ((uint64_t)x & m) | ((uint64_t)y & m) << 21 | ((uint64_t)z & m) << 42;
}

static int64_t made_cell(csg_state &s, double v) {
    // Coordinates past any level's reach (a bad file) share the end cells.
    const double lim = 1e15;
    double c = std::floor(v / (4.0 * s.frame.eps));
    if (!(c > -lim)) return (int64_t)-lim;
    if (c > lim) return (int64_t)lim;
    return (int64_t)c;
}

static void note_made(csg_state &s, g_vertex *v) {
    const dvec p = s.frame.at(v);
    s.made_at[made_key(made_cell(s, p.x), made_cell(s, p.y), made_cell(s, p.z))].push_back(v);
}

static g_vertex *made_near(csg_state &s, const dvec &p, double tol) {
    if (s.made_at.empty()) return nullptr;
    for (int64_t x = made_cell(s, p.x - tol); x <= made_cell(s, p.x + tol); x++)
        for (int64_t y = made_cell(s, p.y - tol); y <= made_cell(s, p.y + tol); y++)
            for (int64_t z = made_cell(s, p.z - tol); z <= made_cell(s, p.z + tol); z++) {
                auto it = s.made_at.find(made_key(x, y, z));
                if (it == s.made_at.end()) continue;
                for (g_vertex *v : it->second)
                    if (length_sq(s.frame.at(v) - p) <= tol * tol) return v;
            }
    return nullptr;
}

// A vertex already standing at a crossing point: a crossing placed before in
// this pair, or a corner of the partner face. Two edges that cross the line
// at one point must share one vertex there, or the cut leaves a crack.
static g_vertex *vertex_at(csg_state &s, crossing_work &cw, int upto, const g_face *partner,
                           const g_vertex *edge_p, const g_vertex *edge_q, const dvec &p) {
    const double tol2 = 4.0 * s.frame.eps * s.frame.eps;
    for (int j = 0; j < upto; j++) {
        const csg_crossing &r = cw.list[j];
        if (!r.b && length_sq(s.frame.at(r.a) - p) <= tol2) return r.a;
    }
    g_vertex *found = nullptr;
    auto look = [&](const g_face *f) {
        for_each_corner(f, [&](g_face_vertex *c) {
            if (!found && length_sq(s.frame.at(c->vertex) - p) <= tol2) found = c->vertex;
        });
    };
    look(partner);
    // Earlier pairs may have left a vertex there on a face around the edge.
    for (int k = 0; k < 2 && !found; k++) {
        const g_vertex *end = k == 0 ? edge_p : edge_q;
        for (int i = 0; i < end->faces.count && !found; i++)
            look(end->faces[i]);
    }
    return found ? found : made_near(s, p, 2.0 * s.frame.eps);
}

// Inserts a vertex at every crossing that lies inside an edge. Records below
// a_count lie on a's edges, the others on b's. False when the vertex pool
// ran dry.
static bool place_crossing_vertices(csg_state &s, crossing_work &cw, int a_count, const g_face *a,
                                    const g_face *b, bool merge, int protected_side) {
    for (int i = 0; i < (int)cw.list.size(); i++) {
        csg_crossing &r = cw.list[i];
        if (!r.b) continue;
        g_vertex *p = r.a, *q = r.b;
        g_vertex *x = vertex_at(s, cw, i, i < a_count ? b : a, p, q, r.point);
        if (x == p || x == q) {
            r.a = x;
            r.b = nullptr;
            continue;
        }
        if (!x) {
            x = g_solid_add_vertex(s.target, s.frame.world(r.point));
            if (!x) {
                ran_out_of_room(s);
                return false;
            }
            note_made(s, x);
        }
        if (!merge) {
            insert_edge_vertex(s, p, q, x);
        } else {
            std::vector<g_face *> faces(p->faces.begin(), p->faces.end());
            for (g_face *g : faces)
                if (face_side(g) != protected_side && g_face_has_vertex(g, q)) {
                    save_face(s, g);
                    g_face_insert_edge_vertex(s.target, g, p, q, x);
                }
        }
        r.a = x;
        r.b = nullptr;
    }
    return true;
}

// A stable sort by insertion: the lists are a handful long, and a library
// stable sort asks for a buffer each time.
template <typename T, typename Key> void insertion_sort(T *first, T *last, Key key) {
    for (T *i = first + (first != last); i < last; i++) {
        T x = *i;
        T *j = i;
        for (; j > first && key(x) < key(*(j - 1)); j--)
            *j = *(j - 1);
        *j = x;
    }
}

static void sort_and_dedup_crossings(crossing_work &cw) {
    std::vector<csg_crossing> &c = cw.list;
    insertion_sort(c.data(), c.data() + c.size(), [](const csg_crossing &x) { return x.t; });
    size_t n = 0;
    for (size_t i = 0; i < c.size(); i++) {
        bool seen = false;
        for (size_t j = 0; j < n; j++)
            if (c[j].a == c[i].a) seen = true;
        if (!seen) c[n++] = c[i];
    }
    c.resize(n);
}

static int crossing_index(crossing_work &cw, const g_vertex *v) {
    for (int i = 0; i < (int)cw.list.size(); i++)
        if (cw.list[i].a == v) return i;
    return -1;
}

// The ends of the chord that splits f along the line: the ring runs
// behind the partner plane, along the line, in front of it and back along
// the line, and the chord joins the two runs along the line where they come
// closest. A run along the line may be longer than one corner where an edge
// of f lies on the plane to the tolerance; a chord from its far end would
// pass the other corners of the run, which would then bound both pieces.
static bool chord_ends(csg_state &s, crossing_work &cw, const g_face *f, const dplane &partner,
                       const dline &line, g_vertex *&lo, g_vertex *&hi) {
    std::vector<g_face_vertex *> &ring = cw.ring;
    ring.clear();
    for_each_corner(f, [&](g_face_vertex *c) { ring.push_back(c); });
    size_t n = ring.size();
    std::vector<int> &cls = cw.classes;
    cls.assign(n, 0);
    for (size_t i = 0; i < n; i++) {
        g_vertex *v = ring[i]->vertex;
        cls[i] = crossing_index(cw, v) >= 0 ? 2 : s.frame.classify(partner, s.frame.at(v));
    }
    // Start at the first corner of the behind run.
    size_t first = n;
    for (size_t i = 0; i < n && first == n; i++)
        if (cls[i] == 3 && cls[(i + n - 1) % n] != 3) first = i;
    if (first == n) return false;
    // behind, on, front, on: exactly four runs, in that order.
    std::vector<g_vertex *> *runs = cw.runs;
    runs[0].clear();
    runs[1].clear();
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
            double span = std::fabs(line_t(line, s.frame.at(u)) - line_t(line, s.frame.at(v)));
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
static bool chord_passes_corner(crossing_work &cw, const g_face *f, int start, int end) {
    for (int r = start + 1; r < end; r++)
        if (g_face_has_vertex(f, cw.list[r].a)) return true;
    return false;
}

// Splits f along the chord between two crossings; returns the faces that
// stand in its place.
static int split_along(csg_state &s, crossing_work &cw, g_face *f, const dplane &partner,
                       const dline &line, g_vertex *lo, g_vertex *hi, g_face **out) {
    g_vertex *run_lo, *run_hi;
    if (chord_ends(s, cw, f, partner, line, run_lo, run_hi) && crossing_index(cw, run_lo) >= 0 &&
        crossing_index(cw, run_hi) >= 0) {
        lo = run_lo;
        hi = run_hi;
    }
    int start = crossing_index(cw, lo);
    int end = crossing_index(cw, hi);
    if (start > end) std::swap(start, end);
    if (start >= 0 && start != end && !chord_passes_corner(cw, f, start, end)) {
        // The split itself only needs the vertices and their order.
        g_crossing records[G_CROSSING_TABLE_SIZE];
        int n = 0;
        for (const csg_crossing &c : cw.list)
            records[n++] = {c.a, nullptr, s.frame.world(c.point), (float)c.t};
        dplane pl = s.frame.plane_of(f);
        g_face *p1 = nullptr, *p2 = nullptr;
        if (g_face_split_at_crossings(f, s.target, start, end, records, &p1, &p2)) {
            note_fresh(s, p1);
            note_fresh(s, p2);
            // The pieces lie in their face's plane, as it was.
            if (p1) s.frame.set_plane(p1, pl);
            if (p2) s.frame.set_plane(p2, pl);
            replace_in_pairs(s, f, p1, p2);
            if (g_hooks.face_split_decals) g_hooks.face_split_decals(f, p1, p2);
            free_face(s, s.target->faces, f);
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
static void repair_t_junctions(csg_state &s, crossing_work &cw, g_face **faces, int nfaces,
                               const dplane &partner, const dline &line, double lo, double hi) {
    const double eps = s.frame.eps;
    for (const csg_crossing &cr : cw.list) {
        g_vertex *x = cr.a;
        double tx = cr.t;
        if (tx < lo - eps || tx > hi + eps) continue;
        for (int k = 0; k < nfaces; k++) {
            g_face *f = faces[k];
            if (g_face_has_vertex(f, x)) continue;
            g_face_vertex *c = f->corners;
            do {
                g_vertex *p = c->vertex, *q = c->next->vertex;
                dvec pp = s.frame.at(p), pq = s.frame.at(q);
                if (std::fabs(plane_distance(partner, pp)) <= eps &&
                    std::fabs(plane_distance(partner, pq)) <= eps) {
                    double tp = line_t(line, pp), tq = line_t(line, pq);
                    if (std::min(tp, tq) + eps < tx && tx < std::max(tp, tq) - eps) {
                        insert_edge_vertex(s, p, q, x);
                        break;
                    }
                }
                c = c->next;
            } while (c != f->corners);
        }
    }
}

void g_csg_intersect_pair(csg_state &s, crossing_work &cw, g_face *a, g_face *b, bool merge,
                          int protected_side) {
    const double eps = s.frame.eps;
    const dplane plane_a = s.frame.plane_of(a), plane_b = s.frame.plane_of(b);
    dline line;
    if (!csg_frame::meet(plane_a, plane_b, line)) return;
    cw.list.clear();
    int a_lo, a_hi, b_lo, b_hi;
    int ra = plane_crossings(s, cw, a, plane_b, line, a_lo, a_hi);
    if (ra <= 1 || a_lo < 0) return;
    int a_count = (int)cw.list.size();
    int rb = plane_crossings(s, cw, b, plane_a, line, b_lo, b_hi);
    if (rb <= 1 || b_lo < 0) return;
    bool split_a = !(merge && face_side(a) == protected_side);
    bool split_b = !(merge && face_side(b) == protected_side);

    double ends[4] = {cw.list[a_lo].t, cw.list[a_hi].t, cw.list[b_lo].t, cw.list[b_hi].t};
    if (ends[2] - eps >= ends[1] || ends[3] + eps <= ends[0]) return;
    insertion_sort(ends, ends + 4, [](double t) { return t; });
    if (ends[2] - ends[1] < eps) {
        g_face_set_csg_mark(a, true);
        g_face_set_csg_mark(b, true);
        return;
    }

    if (!place_crossing_vertices(s, cw, a_count, a, b, merge, protected_side)) return;
    for (const csg_crossing &c : cw.list)
        cw.vertices.push_back(c.a);
    g_vertex *av[2] = {cw.list[a_lo].a, cw.list[a_hi].a};
    g_vertex *bv[2] = {cw.list[b_lo].a, cw.list[b_hi].a};
    sort_and_dedup_crossings(cw);

    if (!merge) {
        // A face edge that runs along the other plane must carry the
        // crossings lying on it before the split, or the chord would pass
        // them a second time and fold the piece back on itself.
        double lo = cw.list.front().t, hi = cw.list.back().t;
        repair_t_junctions(s, cw, &a, 1, plane_b, line, lo, hi);
        repair_t_junctions(s, cw, &b, 1, plane_a, line, lo, hi);
    }

    g_face *res_a[2], *res_b[2];
    int na = (ra == 3 && split_a) ? split_along(s, cw, a, plane_b, line, av[0], av[1], res_a) : 1;
    if (na == 1 && !(ra == 3 && split_a)) res_a[0] = a;
    int nb = (rb == 3 && split_b) ? split_along(s, cw, b, plane_a, line, bv[0], bv[1], res_b) : 1;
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
        repair_t_junctions(s, cw, res_a, na, plane_b, line, ends[1], ends[2]);
        repair_t_junctions(s, cw, res_b, nb, plane_a, line, ends[1], ends[2]);
    }
}

// Faces of more than 16 corners are halved; the pieces stay in the list the
// face was in. Only faces that gained corners in this cut can have grown,
// so only the faces of the cut's crossing vertices are looked at.
void split_large_faces(csg_state &s, crossing_work &cw) {
    g_solid *target = s.target;
    std::vector<g_face *> check;
    // A vertex is listed once for each pair that crossed at it; its faces
    // are looked at once.
    const int seen = g_vertex_new_stamp();
    for (g_vertex *v : cw.vertices) {
        if (v->scratch == seen) continue;
        v->scratch = seen;
        for (g_face *f : v->faces)
            if (g_face_num_vertices(f) > k_max_face_corners &&
                std::find(check.begin(), check.end(), f) == check.end())
                check.push_back(f);
    }
    cw.vertices.clear();
    if (check.empty()) return;
    std::unordered_set<g_face *> in_target;
    for (g_face *g = target->faces.first; g; g = g->solid_next)
        in_target.insert(g);
    // Each face to halve goes with the list it belongs to. A halved face is
    // freed and the pool hands its record straight out again, often to a
    // piece of the next face halved: what list a face is in is carried with
    // it, never looked up by its address afterwards.
    struct to_halve {
        g_face *f;
        bool side;
    };
    std::vector<to_halve> todo;
    for (g_face *f : check) {
        const bool side = !in_target.count(f);
        if (side) list_unlink(s.side_list, f);
        todo.push_back({f, side});
    }
    while (!todo.empty()) {
        const to_halve t = todo.back();
        todo.pop_back();
        g_face *f = t.f;
        const bool side = t.side;
        g_face *p1 = nullptr, *p2 = nullptr;
        save_face(s, f);
        dplane pl = s.frame.plane_of(f);
        if (!g_face_split_in_two(target, f, &p1, &p2)) {
            // Left whole rather than lost: back where it came from.
            if (side) g_face_list_push(s.side_list, f, &g_face::solid_next);
            continue;
        }
        note_fresh(s, p1);
        note_fresh(s, p2);
        if (p1) s.frame.set_plane(p1, pl);
        if (p2) s.frame.set_plane(p2, pl);
        forget_face(s, f);
        if (side) {
            s.record.side_touched = true;
            varray_remove_value(target->selected_faces, f);
            if (g_hooks.face_detach_decals) g_hooks.face_detach_decals(f);
            s.frame.forget(f);
            note_grouped_gone(s, f);
            note_released(s, f);
            g_face_free(f);
        } else {
            discard_face(s, target->faces, f);
        }
        g_face *pieces[2] = {p1, p2};
        for (g_face *p : pieces) {
            if (!p) continue;
            const bool again = g_face_num_vertices(p) > k_max_face_corners;
            if (side) {
                // The split appended the piece to the target's list; it
                // belongs with the faces that take no part. One to be
                // halved again waits in no list, as the faces above do.
                list_unlink(target->faces, p);
                if (!again) g_face_list_push(s.side_list, p, &g_face::solid_next);
            }
            if (again) todo.push_back({p, side});
        }
    }
}

bool intersect_listed_pairs(csg_state &s, crossing_work &cw, bool merge, int protected_side,
                            long limit) {
    for (long taken = 0; !s.pairs.empty(); taken++) {
        if (limit >= 0 && taken >= limit) return false;
        csg_pair p = s.pairs.pop_front();
        // A pair costs more as the pair list grows.
        if (spend(s, 1 + s.pairs.live / 64) || s.out_of_room) {
            s.pairs.clear();
            return true;
        }
        g_csg_intersect_pair(s, cw, p.a, p.b, merge, protected_side);
    }
    return true;
}

// Faces with wrapping decals that gained corners in this cut get their
// decals fitted to the new corners; the faces halved next refit theirs.
static void refit_changed_decals(crossing_work &cw) {
    if (!g_hooks.face_reclip_decals) return;
    for (g_vertex *v : cw.vertices)
        for (g_face *f : v->faces)
            if ((f->attr.flags & GF_DECALS_CLIPPED) && (f->attr.flags & GF_DECALS_RECLIP) &&
                g_face_num_vertices(f) <= k_max_face_corners)
                g_hooks.face_reclip_decals(f);
}

bool g_csg_intersect_faces(csg_state &s) {
    crossing_work &cw = s.crossings;
    if (!intersect_listed_pairs(s, cw, false, 0, k_pairs_per_frame)) return false;
    refit_changed_decals(cw);
    split_large_faces(s, cw);
    return true;
}

} // namespace csg
