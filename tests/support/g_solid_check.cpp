/*
 * Checks a solid's linked structure and measures the region its faces bound. solid_check first
 * gathers the distinct faces and the vertex array, then tests corner rings, planes, widths and the
 * links from vertices back to faces, and on request the room lists and box trees. Findings go
 * through one error_sink, and the test for a closed surface runs only while that sink is empty,
 * because it relies on sound rings and shared vertices. The volume, vector area and winding
 * functions walk the face list on their own and share the convention that faces look into the
 * region.
 */
#include "tests/support/g_solid_check.h"

#include "g_solid/bbox.h"
#include "g_solid/face.h"
#include "g_solid/g_edit/g_edit.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace {

// Positions are floats, and the product of two floats is exact in a double, so the sums below lose
// far less than they would in float.
struct dvec {
    double x, y, z;
};

dvec to_d(const vector &v) {
    return {v.x, v.y, v.z};
}
dvec dsub(dvec a, dvec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
dvec dcross(dvec a, dvec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double ddot(dvec a, dvec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double dlen(dvec a) {
    return std::sqrt(ddot(a, a));
}

// The gap between neighbouring floats of magnitude m, used to widen tolerances far from the
// origin. frexp gives m as a fraction in [0.5, 1) times 2^e, and a float has 24 significant bits,
// hence 2^(e-24). For m = 1000, e is 10 and the spacing 2^-14, about 0.00006. Zero gives zero.
double float_spacing(double m) {
    int e = 0;
    std::frexp(m, &e);
    return m > 0.0 ? std::ldexp(1.0, e - 24) : 0.0;
}

// A broken ring must not hang the checker: the walk stops at a bound.
std::vector<g_face_vertex *> ring(const g_face *f, int limit = 100000) {
    return g_edit_face_corners(f, limit);
}

// Keeps the text of the first 12 messages but counts all of them, so a badly broken solid yields a
// short report while count still tells the later stages that something failed.
struct error_sink {
    std::ostringstream text;
    int count = 0;
    template <typename... A> void add(A &&...parts) {
        if (count++ < 12) {
            ((text << parts), ...);
            text << "\n";
        }
    }
};

// Records for each face a node that lists it and how many times the tree walk met it. The maps are
// shared by all rooms, so a face held by two trees ends with a count above one; node and room are
// then those of the last meeting.
void collect_tree(const g_bbox *node,
                  std::unordered_map<const g_face *, std::pair<const g_bbox *, int>> &out,
                  const g_room *room,
                  std::unordered_map<const g_face *, const g_room *> &tree_room) {
    if (!node) return;
    for (g_face *f = node->faces.first; f; f = f->tree_next) {
        auto &e = out[f];
        e.first = node;
        e.second++;
        tree_room[f] = room;
    }
    collect_tree(node->left, out, room, tree_room);
    collect_tree(node->right, out, room, tree_room);
}

// Checks that every directed edge is matched by edges running the other way,
// after splitting edges at the vertices that lie on them. An edge run as
// often one way as the other between the same two vertices is closed
// whatever lies on it; only the others are split, at the vertices of the
// others (a T-junction's vertices end such edges), so a level of tens of
// thousands of faces is checked in a blink.
void check_closed(const g_solid *s, const std::vector<const g_face *> &faces,
                  solid_check_report &rep, error_sink &err) {
    using edge = std::pair<const g_vertex *, const g_vertex *>;
    struct edge_hash {
        size_t operator()(const edge &e) const {
            return std::hash<const void *>()(e.first) * 31 + std::hash<const void *>()(e.second);
        }
    };
    // Net count of runs per vertex pair: plus one from the lower address to the higher, minus one
    // the other way. Two faces sharing an edge in opposite directions give 0, while two running it
    // the same way give 2 or -2 and leave it open.
    std::unordered_map<edge, int, edge_hash> exact;
    auto undirected = [](const g_vertex *a, const g_vertex *b) {
        return a < b ? edge{a, b} : edge{b, a};
    };
    for (const g_face *f : faces)
        for (g_face_vertex *c : ring(f))
            exact[undirected(c->vertex, c->next->vertex)] += c->vertex < c->next->vertex ? 1 : -1;
    std::vector<edge> open_edges; // directed, as the faces run them
    std::vector<const g_vertex *> verts;
    {
        std::unordered_set<const g_vertex *> seen;
        for (const g_face *f : faces)
            for (g_face_vertex *c : ring(f)) {
                const g_vertex *a = c->vertex, *b = c->next->vertex;
                // The lookup uses the same key order as the counting pass above, so a zero here
                // means the pair already balances and neither its edge nor, through it, its
                // vertices need the costlier split.
                if (exact[undirected(a, b)] == 0) continue;
                open_edges.push_back({a, b});
                for (const g_vertex *v : {a, b})
                    if (seen.insert(v).second) verts.push_back(v);
            }
    }
    std::sort(verts.begin(), verts.end(),
              [](const g_vertex *a, const g_vertex *b) { return a->pos.x < b->pos.x; });
    // The x coordinates in the same order as verts, so an index found by binary search in one is
    // valid in the other.
    std::vector<float> xs;
    for (const g_vertex *v : verts)
        xs.push_back(v->pos.x);

    // Cuts leave slivers whose corners sit a few 0.0001 off their lines;
    // gaps below a thousandth of a unit are no holes.
    const double tol = 1e-3;
    std::unordered_map<edge, int, edge_hash> balance;
    for (const edge &e : open_edges) {
        const g_vertex *a = e.first, *b = e.second;
        dvec pa = to_d(a->pos), pb = to_d(b->pos), ab = dsub(pb, pa);
        double len2 = ddot(ab, ab);
        std::vector<std::pair<double, const g_vertex *>> chain;
        // Only vertices whose x lies within the edge's x range, widened by the tolerance, can lie
        // on the edge. The sorted xs let the scan start at the first of them and stop after the
        // last.
        float lo = std::min(a->pos.x, b->pos.x) - (float)tol;
        float hi = std::max(a->pos.x, b->pos.x) + (float)tol;
        auto it = std::lower_bound(xs.begin(), xs.end(), lo);
        for (size_t i = it - xs.begin(); i < verts.size() && xs[i] <= hi; i++) {
            const g_vertex *v = verts[i];
            // The edge's own ends do not split it, and an edge of no length is skipped before the
            // division by len2.
            if (v == a || v == b || len2 <= 0) continue;
            dvec av = dsub(to_d(v->pos), pa);
            // t is how far along the edge the vertex projects, 0 at a and 1 at b, and off is what
            // remains at right angles to it. On an edge from (0,0,0) to (2,0,0), the vertex
            // (1,0,0.0005) has t = 0.5 and an offset of 0.0005, below the tolerance, so it splits
            // the edge.
            double t = ddot(av, ab) / len2;
            if (t <= 0 || t >= 1) continue;
            dvec off = {av.x - ab.x * t, av.y - ab.y * t, av.z - ab.z * t};
            if (ddot(off, off) < tol * tol) chain.push_back({t, v});
        }
        if (!chain.empty()) {
            // Counts split edges, not the vertices on them, and keeps a sample of the first three.
            // A T-junction is only noted in the report; it is no error by itself.
            if (rep.t_junctions++ < 3) {
                std::ostringstream o;
                o << "(" << a->pos.x << "," << a->pos.y << "," << a->pos.z << ")-(" << b->pos.x
                  << "," << b->pos.y << "," << b->pos.z << ") through (" << chain[0].second->pos.x
                  << "," << chain[0].second->pos.y << "," << chain[0].second->pos.z << ")\n";
                rep.t_junction_sample += o.str();
            }
        }
        // Sorting by t puts the splitting vertices in order from a to b, so the pieces follow each
        // other. An edge a-b with v on it becomes a-v and v-b, which cancel against neighbours
        // that run b-v and v-a.
        std::sort(chain.begin(), chain.end());
        const g_vertex *prev = a;
        for (auto &c : chain) {
            balance[{prev, c.second}]++;
            prev = c.second;
        }
        balance[{prev, b}]++;
    }
    std::vector<std::pair<edge, int>> unmatched;
    // A piece is closed when it runs as often backwards as forwards. If both directions occur in
    // unequal numbers, each is listed as its own entry.
    for (auto &e : balance) {
        auto rev = balance.find({e.first.second, e.first.first});
        int back = rev == balance.end() ? 0 : rev->second;
        if (back != e.second) unmatched.push_back({e.first, back});
    }
    // The same few reported whatever the hash order.
    std::sort(unmatched.begin(), unmatched.end(), [](const auto &x, const auto &y) {
        const vector &p = x.first.first->pos, &q = y.first.first->pos;
        return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z);
    });
    int open = 0;
    for (auto &u : unmatched) {
        if (open++ < 4) {
            const vector &p = u.first.first->pos, &q = u.first.second->pos;
            err.add("open edge (", p.x, ",", p.y, ",", p.z, ")-(", q.x, ",", q.y, ",", q.z,
                    ") used ", balance[u.first], " times, reverse ", u.second);
        }
    }
    if (open > 4) err.add(open, " open edges in all");
    (void)s;
}

} // namespace

solid_check_report solid_check(const g_solid *s, const solid_check_options &opt) {
    solid_check_report rep;
    error_sink err;

    std::vector<const g_face *> faces;
    std::unordered_map<const g_face *, int> in_list;
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        // A face goes into faces once however often the list links it; in_list keeps the number of
        // meetings for the duplicate check below, and its keys serve later as the set of faces
        // that belong to the solid.
        if (in_list[f]++ == 0) faces.push_back(f);
        if ((int)faces.size() > 200000) {
            err.add("face list does not end");
            break;
        }
    }
    rep.faces = (int)faces.size();
    if (s->faces.count != (int)faces.size())
        err.add("face list count ", s->faces.count, " but ", faces.size(), " faces linked");
    for (auto &e : in_list)
        if (e.second != 1) err.add("face listed ", e.second, " times in the solid");

    std::unordered_set<const g_vertex *> solid_verts;
    int holes = 0;
    // Null slots are allowed in the vertex array, but their number has to agree with the solid's
    // own vertex_holes.
    for (const g_vertex *v : s->vertices) {
        if (!v) {
            holes++;
            continue;
        }
        if (!solid_verts.insert(v).second) err.add("vertex array holds a vertex twice");
    }
    if (holes != s->vertex_holes)
        err.add("vertex array has ", holes, " empty slots but counts ", s->vertex_holes);

    // Faces and their rings.
    for (const g_face *f : faces) {
        auto r = ring(f, 1000);
        // A ring of fewer than three corners has no plane or area to test, so the remaining checks
        // are skipped for that face.
        if (r.size() < 3) {
            err.add("face with ", r.size(), " corners");
            continue;
        }
        std::set<const g_vertex *> distinct;
        bool links_ok = true;
        for (g_face_vertex *c : r) {
            distinct.insert(c->vertex);
            // Each corner's successor must point back at it, which ties the next and prev
            // directions of the ring together.
            if (!c->next || c->next->prev != c) links_ok = false;
            if (!solid_verts.count(c->vertex))
                err.add("corner vertex not in the solid's vertex array");
            // A vertex must list each face that has a corner on it exactly once. The cast only
            // matches the array's element type.
            if (varray_count_value(c->vertex->faces, (g_face *)f) != 1)
                err.add("vertex lists its face ", varray_count_value(c->vertex->faces, (g_face *)f),
                        " times");
        }
        if (!links_ok) err.add("corner ring links broken");
        if (distinct.size() != r.size()) err.add("face repeats a vertex");
        dvec n = to_d(f->pl.normal);
        if (std::fabs(dlen(n) - 1.0) > 1e-3) err.add("face normal not unit: ", dlen(n));
        // Newell's sum over the ring: a vector of twice the face's area, pointing to the side from
        // which the corners run counterclockwise. The unit square (0,0,0), (1,0,0), (1,1,0),
        // (0,1,0) gives (0,0,2), which agrees with a normal of +z.
        dvec newell = {0, 0, 0};
        // A float plane far from the origin is no finer than the float
        // spacing of its offset and corners there.
        double reach = std::fabs(f->pl.d);
        for (g_face_vertex *c : r)
            reach = std::max({reach, (double)std::fabs(c->vertex->pos.x),
                              (double)std::fabs(c->vertex->pos.y),
                              (double)std::fabs(c->vertex->pos.z)});
        // The option's tolerance holds near the origin, and four float steps take over where they
        // are larger. At a reach of 1000 those are about 0.00024.
        const double plane_tolerance =
            std::max((double)opt.plane_tolerance, 4.0 * float_spacing(reach));
        for (g_face_vertex *c : r) {
            dvec a = to_d(c->vertex->pos), b = to_d(c->next->vertex->pos);
            newell.x += (a.y - b.y) * (a.z + b.z);
            newell.y += (a.z - b.z) * (a.x + b.x);
            newell.z += (a.x - b.x) * (a.y + b.y);
            // Signed distance of the corner from the plane, whose points satisfy normal · p + d =
            // 0.
            double d = ddot(n, a) + f->pl.d;
            if (std::fabs(d) > plane_tolerance) err.add("corner ", d, " off its face's plane");
        }
        if (ddot(newell, n) <= 0) {
            std::ostringstream o;
            for (g_face_vertex *c : r)
                o << " (" << c->vertex->pos.x << "," << c->vertex->pos.y << "," << c->vertex->pos.z
                  << ")";
            err.add("face winding disagrees with its normal", o.str());
        }
        // A face narrower than this has no area: its corners lie on one
        // line, and its normal is whatever the rounding made it. Far out
        // the corners are no finer than the float spacing there.
        dvec o = to_d(r[0]->vertex->pos), twice{0, 0, 0};
        double longest = 0.0;
        for (size_t i = 0; i < r.size(); i++) {
            dvec a = dsub(to_d(r[i]->vertex->pos), o);
            dvec b = dsub(to_d(r[(i + 1) % r.size()]->vertex->pos), o);
            dvec c = dcross(a, b);
            twice = {twice.x + c.x, twice.y + c.y, twice.z + c.z};
            longest = std::max(longest, dlen(dsub(b, a)));
        }
        const double min_width = std::max((double)opt.min_width, 0.01 * float_spacing(reach));
        // Twice the area over the longest edge is a triangle's height on that edge: base 2 and
        // height 0.5 give 1 / 2 = 0.5. Corners that all coincide have no longest edge and are not
        // divided.
        if (longest > 0.0 && dlen(twice) / longest < min_width)
            err.add("face with no area: ", dlen(twice) / longest, " wide");
    }

    // Vertex face arrays point back at corners.
    for (const g_vertex *v : s->vertices) {
        if (!v) continue;
        // The other direction of the corner check above: whatever face a vertex lists must belong
        // to the solid and really have a corner on that vertex.
        for (int i = 0; i < v->faces.count; i++) {
            const g_face *f = v->faces[i];
            if (!in_list.count(f)) {
                err.add("vertex lists a face that is not in the solid");
                continue;
            }
            if (!g_face_has_vertex(f, v)) err.add("vertex lists a face without a corner on it");
        }
    }

    if (opt.rooms) {
        std::unordered_map<const g_face *, const g_room *> room_of;
        std::unordered_map<const g_face *, std::pair<const g_bbox *, int>> tree;
        std::unordered_map<const g_face *, const g_room *> tree_room;
        for (const g_room *room : s->rooms) {
            int n = 0;
            for (const g_face *f = room->faces.first; f; f = f->room_next) {
                n++;
                if (room_of.count(f)) err.add("face in two room lists");
                room_of[f] = room;
                // Slack for rounding, so a face lying on its room's box is not reported as outside
                // it.
                const float e = 1e-3f;
                if (f->bbox_min.x < room->bbox_min.x - e || f->bbox_min.y < room->bbox_min.y - e ||
                    f->bbox_min.z < room->bbox_min.z - e || f->bbox_max.x > room->bbox_max.x + e ||
                    f->bbox_max.y > room->bbox_max.y + e || f->bbox_max.z > room->bbox_max.z + e)
                    err.add("face box outside its room's box");
                // n counts steps, not distinct faces, so a list that loops back on itself still
                // stops here.
                if (n > 200000) break;
            }
            if (n != room->faces.count)
                err.add("room face count ", room->faces.count, " but ", n, " linked");
            std::vector<const g_face *> liquid;
            int left = n; // a looped list stops where the count did
            for (const g_face *f = room->faces.first; f && left-- > 0; f = f->room_next)
                if (g_face_is_liquid_surface(f)) liquid.push_back(f);
            // Compares content and order together: the room's stored list must equal its liquid
            // faces exactly as the room's face list runs.
            if (!std::equal(liquid.begin(), liquid.end(), room->liquid_surfaces.begin(),
                            room->liquid_surfaces.end()))
                err.add("room's liquid surfaces are not those of its faces in their order");
            collect_tree(room->tree, tree, room, tree_room);
        }
        for (const g_face *f : faces) {
            if (!f->room) {
                err.add("face in no room");
                continue;
            }
            auto it = room_of.find(f);
            if (it == room_of.end() || it->second != f->room)
                err.add("face not in its room's face list");
            // Liquid surfaces are not required to be in the box tree, so the tree checks below
            // apply to the other faces only.
            if (g_face_is_liquid_surface(f)) continue;
            auto t = tree.find(f);
            if (t == tree.end()) {
                err.add("face not in its room's box tree");
                continue;
            }
            // Each of these faces belongs in exactly one node, the one its tree_node names, within
            // the tree of its own room.
            if (t->second.second != 1) err.add("face in ", t->second.second, " tree nodes");
            if (t->second.first != f->tree_node) err.add("face's tree node does not list it");
            if (tree_room[f] != f->room) err.add("face in another room's tree");
        }
        for (auto &e : room_of)
            if (!in_list.count(e.first)) err.add("room lists a face that is not in the solid");
    }

    // Edges are matched by vertex pointer, so earlier faults would only show up again as
    // misleading open edges.
    if (opt.closed && err.count == 0) check_closed(s, faces, rep, err);
    // The sign of the volume means something only for a closed surface, so this waits until the
    // edges have matched. Faces turned outwards make it negative.
    if (opt.closed && opt.bounded && err.count == 0 && solid_region_volume(s) <= 0.0)
        err.add("faces look away from the region they bound");

    // The text stays empty when nothing was added, and solid_is_valid takes that emptiness as
    // success.
    if (err.count) rep.errors = err.text.str();
    return rep;
}

::testing::AssertionResult solid_is_valid(const g_solid *s, const solid_check_options &opt) {
    solid_check_report rep = solid_check(s, opt);
    if (rep.errors.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << rep.errors;
}

namespace {

// A point near the solid: sums about it keep their precision when the
// solid lies far from the origin.
dvec reference_point(const g_solid *s) {
    // Any corner serves, since the sums over a closed surface do not depend on the point chosen.
    // Without one the origin is used.
    for (const g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->corners) return to_d(f->corners->vertex->pos);
    return {0, 0, 0};
}

} // namespace

// Cuts each face into a fan of triangles from its first corner and adds up the signed tetrahedra
// they form with the reference point; each triple product is six times such a volume. A unit cube
// whose faces look inwards sums to -6 and returns 1. The result is a volume only if the surface is
// closed.
double solid_region_volume(const g_solid *s) {
    dvec o = reference_point(s);
    double v = 0;
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        auto r = ring(f);
        if (r.size() < 3) continue;
        dvec p0 = dsub(to_d(r[0]->vertex->pos), o);
        for (size_t i = 1; i + 1 < r.size(); i++) {
            dvec p1 = dsub(to_d(r[i]->vertex->pos), o), p2 = dsub(to_d(r[i + 1]->vertex->pos), o);
            v += ddot(p0, dcross(p1, p2));
        }
    }
    // Faces look into the region, so the usual outward sum is negated.
    return -v / 6.0;
}

// Adds the area vectors of the faces, each half the sum of cross products around its ring. They
// cancel on a closed surface, so what is left measures a gap: a unit cube lacking one face leaves
// a vector of length 1.
vector_sum solid_vector_area(const g_solid *s) {
    dvec o = reference_point(s);
    dvec sum{0, 0, 0};
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        auto r = ring(f);
        for (size_t i = 0; i < r.size(); i++) {
            dvec a = dsub(to_d(r[i]->vertex->pos), o);
            dvec b = dsub(to_d(r[(i + 1) % r.size()]->vertex->pos), o);
            dvec c = dcross(a, b);
            sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
        }
    }
    return {sum.x / 2, sum.y / 2, sum.z / 2};
}

// Adds the signed solid angles under which p sees the fan triangles of the faces. Around a closed
// surface they total 4 pi in size when p is inside and 0 when it is outside; since faces look
// inwards the sum is negated, giving about 1 inside a simple region and 0 outside.
double solid_winding(const g_solid *s, const vector &p) {
    dvec o = to_d(p);
    double sum = 0;
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        auto r = ring(f);
        if (r.size() < 3) continue;
        dvec a = dsub(to_d(r[0]->vertex->pos), o);
        for (size_t i = 1; i + 1 < r.size(); i++) {
            dvec b = dsub(to_d(r[i]->vertex->pos), o), c = dsub(to_d(r[i + 1]->vertex->pos), o);
            double la = dlen(a), lb = dlen(b), lc = dlen(c);
            // The tangent of half a triangle's solid angle is num / den. atan2 keeps the right
            // angle when den is zero or negative, as happens when the triangle fills a large part
            // of the view.
            double num = ddot(a, dcross(b, c));
            double den = la * lb * lc + ddot(a, b) * lc + ddot(a, c) * lb + ddot(b, c) * la;
            sum += 2.0 * std::atan2(num, den);
        }
    }
    return -sum / (4.0 * M_PI);
}

// Compare this with a small tolerance, not with zero: the float corners and the summing leave
// rounding behind even where the areas cancel.
double vector_sum::length() const {
    return std::sqrt(x * x + y * y + z * z);
}
