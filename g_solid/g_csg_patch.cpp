// Small holes a cut leaves along its seams, closed.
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

static vector cross_of(const vector &a, const vector &b) {
    vector out;
    return vector_cross(out, a, b);
}

// Twice the ring's area seen along n, summed in doubles about its first
// corner: positive when the ring winds the way n points.
static double winding_along(const std::vector<g_vertex *> &ring, const vector &n) {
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
static bool add_patch_face(csg_state &s, g_face *owner, const std::vector<g_vertex *> &corners,
                           bool removed = true) {
    // A hole in the plane of a face around it is made like that face and
    // takes its plane: the sums over a long thin ring far from the origin
    // tilt a plane made in floats.
    g_face *flat = nullptr;
    for (size_t i = 0; i < corners.size() && !flat; i++) {
        for (g_face *g : corners[i]->faces) {
            if (!g_face_is_solid(g) || winding_along(corners, g->pl.normal) <= 0.0) continue;
            bool on = true;
            const dplane &pl = s.frame.plane_of(g);
            for (g_vertex *r : corners)
                if (std::fabs(s.frame.distance(pl, r)) > s.frame.scaled(k_patch_flatness))
                    on = false;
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
    ok = ok && g_face_calc_plane(patch, flat) && !no_area(s, patch);
    if (ok) {
        dplane pl;
        if (flat)
            pl = s.frame.plane_of(flat);
        else
            ok = s.frame.fit_plane(patch, pl);
        if (ok) s.frame.store_plane(patch, pl);
        for (g_vertex *r : corners)
            if (ok && std::fabs(s.frame.distance(pl, r)) > s.frame.scaled(k_patch_flatness))
                ok = false;
    }
    if (!ok) {
        s.frame.forget(patch);
        g_face_free(patch);
        return false;
    }
    note_fresh(s, patch);
    g_face_list_push(s.target->faces, patch, &g_face::solid_next);
    if (removed) third_added(s, patch);
    if (!owner->room) return true;
    // Like every face of the cut, it joins its room's tree once the cut is
    // kept.
    g_room_add_face(owner->room, patch);
    return true;
}

// Whether a, b, c lie on one line, to the cut's precision, and never wider
// than the gaps the closing check lets pass (0.001): far out, a thin
// triangle that check sees as open was taken for a line and left open.
static bool on_one_line(csg_state &s, const vector &a, const vector &b, const vector &c) {
    float longest =
        std::max(vector_distance(a, b), std::max(vector_distance(b, c), vector_distance(c, a)));
    return vector_length(cross_of(b - a, c - a)) <
           (float)std::min(s.frame.scaled(4.0 * G_EPS), 10.0 * G_EPS) * longest;
}

// The ring runs along one long edge and back through vertices lying on it:
// they go into the long edge, in order along it. False, with nothing
// changed, when they cannot: one lies past the edge's ends, or a face along
// the edge already has it (the face doubles back there).
static bool close_t_junction_chain(csg_state &s, const std::vector<g_vertex *> &ring) {
    size_t n = ring.size(), span = 0;
    double longest = -1.0;
    for (size_t i = 0; i < n; i++) {
        double len = length_sq(s.frame.at(ring[(i + 1) % n]) - s.frame.at(ring[i]));
        if (len > longest) {
            longest = len;
            span = i;
        }
    }
    g_vertex *a = ring[span], *b = ring[(span + 1) % n];
    dvec pa = s.frame.at(a), ab = s.frame.at(b) - pa;
    std::vector<std::pair<double, g_vertex *>> inner;
    for (size_t i = 0; i < n; i++) {
        if (i == span || i == (span + 1) % n) continue;
        double t = dot(s.frame.at(ring[i]) - pa, ab) / longest;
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
        insert_edge_vertex(s, prev, b, e.second);
        prev = e.second;
    }
    return true;
}

// Closes one ring of the hole. A flat ring becomes one face; a ring that
// runs through T-junction vertices or folds over itself becomes a fan of
// triangles (those whose corners make no plane are left out).
static void patch_ring(csg_state &s, g_face *owner, const std::vector<g_vertex *> &ring) {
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
        any_corner = !on_one_line(s, ring[i]->pos, ring[(i + 1) % ring.size()]->pos,
                                  ring[(i + 2) % ring.size()]->pos);
    // All on one line: a T-junction chain. The faces close it only to the
    // tolerance; the vertices go into the long edge so that it closes
    // exactly, whatever point the level's volume is measured about. Where
    // they cannot, thin patch faces close it; they mend a sliver of the
    // faces around the cut, not rock the crater took, so they stay out of
    // the removed material.
    if (!any_corner && close_t_junction_chain(s, ring)) return;
    const bool removed = any_corner;
    bool convex = vector_length(n) >= (float)s.frame.scaled(4.0 * G_EPS) * perimeter;
    for (size_t i = 0; i < ring.size() && convex; i++) {
        const vector &a = ring[i]->pos, &b = ring[(i + 1) % ring.size()]->pos,
                     &c = ring[(i + 2) % ring.size()]->pos;
        convex = vector_dot(cross_of(b - a, c - b), n) > 0.0f;
    }
    if (convex && add_patch_face(s, owner, ring, removed)) return;
    // Thin triangles stay: left out, they would leave the short edges open.
    for (size_t i = 1; i + 1 < ring.size(); i++)
        add_patch_face(s, owner, {ring[0], ring[i], ring[i + 1]}, removed);
}

// A small piece whose corners turned over against its plane, or a face
// with no area.
static bool folded(csg_state &s, const g_face *f) {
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
    bool small = corners <= k_patch_max_corners &&
                 (perimeter <= k_patch_max_perimeter ||
                  (perimeter <= k_patch_max_sliver_perimeter && area <= k_patch_max_sliver_area));
    return (nx * pn.x + ny * pn.y + nz * pn.z <= 0.0 && small) || no_area(s, f);
}

// Folded pieces of the cut are taken out, and so are faces around it that
// folded when the cut put a vertex into their edge; the patcher below
// closes their place again with faces that follow their own winding, or
// with the vertices of a line put into its long edge.
static bool drop_folded_pieces(csg_state &s) {
    bool dropped = false;
    std::unordered_set<const g_face *> in_target;
    g_face *f = s.target->faces.first;
    while (f) {
        g_face *next = f->solid_next;
        if (f->corners && folded(s, f)) {
            third_dropped(s, f);
            free_face(s, s.target->faces, f);
            dropped = true;
        } else {
            in_target.insert(f);
        }
        f = next;
    }
    // In pool order, so the patch does not depend on the set's order.
    std::vector<g_face *> around;
    for (g_face *g : s.record.saved_alive)
        if (!in_target.count(g) && g->corners && folded(s, g)) around.push_back(g);
    std::sort(around.begin(), around.end());
    for (g_face *g : around) {
        third_dropped(s, g);
        free_face(s, s.side_list, g);
        dropped = true;
    }
    return dropped;
}

// Whether the cut leaves every edge it changed run as often one way as the
// other: the faces it made or changed against those it changed or took
// away. The level was closed before, so then it still is, and there is no
// hole to look for.
static bool changes_balance(csg_state &s) {
    edge_tally &net = s.tally[0];
    net.clear();
    for (const saved_face &sf : s.record.saved) {
        const saved_corner *c = &s.record.saved_corners[sf.first_corner];
        for (int i = 0; i < sf.corner_count; i++)
            net.add(c[i].vertex, c[(i + 1) % sf.corner_count].vertex, -1);
    }
    for (const auto *set : {&s.record.fresh, &s.record.saved_alive})
        for (g_face *f : *set)
            for_each_corner(f, [&](g_face_vertex *c) { net.add(c->vertex, c->next->vertex, 1); });
    net.settle();
    return net.balanced();
}

void patch_small_holes(csg_state &s) {
    g_solid *target = s.target;
    if (!drop_folded_pieces(s) && changes_balance(s)) {
        s.record.third_copies.clear();
        return;
    }
    // Every edge used more often in one direction than in the other must be
    // closed by as many edges the other way: these, by start vertex, with
    // the face that uses the open edge.
    std::unordered_map<g_vertex *, std::vector<std::pair<g_vertex *, g_face *>>> need;
    const int seen = g_vertex_new_stamp();
    // In the order found, so the rings do not depend on where vertices sit
    // in memory.
    std::vector<g_vertex *> starts;
    // Each neighbour x of p: edges p -> x less edges x -> p, and the last of
    // p's faces with an edge to x.
    struct edge_count {
        g_vertex *x;
        int balance;
        g_face *owner;
    };
    std::vector<edge_count> out;
    auto visit = [&](g_vertex *p) {
        if (p->scratch == seen) return;
        p->scratch = seen;
        // Every edge leaving or entering p, counted over p's faces.
        out.clear();
        auto count = [&](g_vertex *x, int d, g_face *g) {
            for (auto &e : out)
                if (e.x == x) {
                    e.balance += d;
                    e.owner = g;
                    return;
                }
            out.push_back({x, d, g});
        };
        for (g_face *g : p->faces) {
            g_face_vertex *k = g_face_find_corner(g, p);
            if (!k) continue;
            count(k->next->vertex, 1, g);
            count(k->prev->vertex, -1, g);
        }
        for (auto &e : out) {
            if (e.balance <= 0) continue;
            // p -> x used more than x -> p: the hole's ring runs x -> p.
            auto &to = need[e.x];
            if (to.empty()) starts.push_back(e.x);
            for (int k = 0; k < e.balance; k++)
                to.emplace_back(p, e.owner);
        }
    };
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        for_each_corner(f, [&](g_face_vertex *c) { visit(c->vertex); });
    // A hole's ring may run through vertices of the faces around the cut
    // only, where a piece's vertex stands a hair off an edge beside it.
    // Each such face is gone round once: its vertices are seen after that.
    const int32_t round = g_face_take_marks(1);
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        for_each_corner(f, [&](g_face_vertex *c) {
            for (g_face *g : c->vertex->faces) {
                if (g->mark == round) continue;
                g->mark = round;
                for_each_corner(g, [&](g_face_vertex *k) { visit(k->vertex); });
            }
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
            if (owner && (int)ring.size() <= k_patch_max_corners) patch_ring(s, owner, ring);
        }
    }
    s.record.third_copies.clear();
}

} // namespace csg
