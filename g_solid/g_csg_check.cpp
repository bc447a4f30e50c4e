// Checking a cut before it is kept.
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

// --- checking the cut

constexpr double k_plane_spacings = 4.0;

// A face of the cut with at least three distinct corners, flat, and wound
// the way its normal says. Flat to the gap the closing check lets pass,
// grown with the cut's tolerance far out: there corners snapped onto a
// level plane leave a thin face's own plane by a few tolerances.
static bool face_is_sound(csg_state &s, const g_face *f, std::vector<const g_vertex *> &ring) {
    ring.clear();
    bool ok = true;
    const dplane &pl = s.frame.plane_of(f);
    const double tolerance = s.frame.scaled(k_open_tolerance);
    double reach = std::fabs(f->pl.d);
    for_each_corner(f, [&](g_face_vertex *c) {
        ring.push_back(c->vertex);
        reach =
            std::max({reach, (double)std::fabs(c->vertex->pos.x),
                      (double)std::fabs(c->vertex->pos.y), (double)std::fabs(c->vertex->pos.z)});
    });
    if (ring.size() < 3 || ring.size() > 1000) return false;
    // The face keeps its float plane, which far out is no finer than a few
    // float spacings of its offset and corners; the cut's tolerance there
    // is wider, and a corner it lets pass may stand off that plane by more.
    const double own = std::max((double)k_open_tolerance, k_plane_spacings * float_spacing(reach));
    const double nd[3] = {f->pl.normal.x, f->pl.normal.y, f->pl.normal.z};
    double nx = 0, ny = 0, nz = 0;
    for (size_t i = 0; i < ring.size() && ok; i++) {
        const vector &a = ring[i]->pos, &b = ring[(i + 1) % ring.size()]->pos;
        for (size_t j = 0; j < i; j++)
            if (ring[j] == ring[i]) ok = false;
        if (std::fabs(s.frame.distance(pl, ring[i])) > tolerance) ok = false;
        if (std::fabs(nd[0] * a.x + nd[1] * a.y + nd[2] * a.z + f->pl.d) > own) ok = false;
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
bool cut_is_sound(csg_state &s) {
    g_solid *target = s.target;
    if (!target->faces.first) return true;
    std::vector<g_face *> faces;
    std::vector<const g_vertex *> ring;
    for (g_face *f = target->faces.first; f; f = f->solid_next) {
        if (!face_is_sound(s, f, ring)) return false;
        faces.push_back(f);
    }
    std::vector<g_face *> cut(faces);
    std::sort(cut.begin(), cut.end());
    vector grow{k_open_tolerance, k_open_tolerance, k_open_tolerance};
    vector mn = s.box_min[0] - grow, mx = s.box_max[0] + grow;
    // A face closes a piece lying within the tolerance of its edge, so its
    // box may stand that far off the piece's.
    varray<g_face *> near;
    collect_room_faces(s, mn - grow, mx + grow, near);
    // Detail faces never take part in a cut and need not be closed. A
    // face around the cut that took a vertex into an edge must still be
    // sound: in a sliver the vertex, off the edge by a rounding, can turn
    // the ring over against the normal.
    bool sound = true;
    for (g_face *f : near)
        if (!g_face_is_detail(f) && !std::binary_search(cut.begin(), cut.end(), f)) {
            if (s.record.saved_alive.count(f) && !face_is_sound(s, f, ring)) sound = false;
            faces.push_back(f);
        }
    varray_free(near);
    if (!sound) return false;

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
    edge_tally &exact = s.tally[0];
    exact.clear();
    for (g_face *f : faces)
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *a = c->vertex, *b = c->next->vertex;
            if (in_box(a, b)) exact.add(a, b, 1);
        });
    exact.settle();
    std::vector<std::pair<g_vertex *, g_vertex *>> open;
    std::vector<g_vertex *> verts;
    const int stamp = g_vertex_new_stamp();
    for (g_face *f : faces)
        for_each_corner(f, [&](g_face_vertex *c) {
            g_vertex *a = c->vertex, *b = c->next->vertex;
            if (!in_box(a, b) || exact.net(a, b) == 0) return;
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
    edge_tally &net = s.tally[1];
    net.clear();
    auto use = [&](g_vertex *a, g_vertex *b) {
        if (in_box(a, b)) net.add(a, b, 1);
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
    net.settle();
    return net.balanced();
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
double air_gained6(csg_state &s) {
    double before = 0.0, after = 0.0;
    for (const saved_face &sf : s.record.saved) {
        const saved_corner *c = &s.record.saved_corners[sf.first_corner];
        for (int i = 1; i + 1 < sf.corner_count; i++)
            before += dot(s.frame.at(c[0].vertex),
                          cross(s.frame.at(c[i].vertex), s.frame.at(c[i + 1].vertex)));
    }
    for (g_face *f : s.record.fresh)
        after += face_volume6(s, f);
    for (g_face *f : s.record.saved_alive)
        after += face_volume6(s, f);
    return before - after;
}

// Six times the volume by which the level's faces the cut split may bound
// differently in pieces than whole. Far from the origin, in a room turned
// off the axes, every corner is rounded to the float spacing there: the
// walls are a little bent, and the vertices a cut makes on a wall stand off
// its plane by up to a spacing. Near the origin, or with walls along the
// axes, it is next to nothing.
static double bend_slack6(csg_state &s) {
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
    for (const saved_face &sf : s.record.saved) {
        const saved_corner *c = &s.record.saved_corners[sf.first_corner];
        slack += bend([&](int i) { return s.frame.at(c[i].vertex); }, sf.corner_count, nullptr);
    }
    auto level_face = [&](g_face *f) {
        if (face_side(f) != 0) return;
        std::vector<dvec> ring;
        for_each_corner(f, [&](g_face_vertex *c) { ring.push_back(s.frame.at(c->vertex)); });
        slack +=
            bend([&](int i) { return ring[(size_t)i]; }, (int)ring.size(), &s.frame.plane_of(f));
    };
    for (g_face *f : s.record.fresh)
        level_face(f);
    for (g_face *f : s.record.saved_alive)
        level_face(f);
    return slack;
}

bool removed_matches_cut(csg_state &s, double gained6) {
    if (!s.third || !third_follows_repairs(s)) return true;
    double removed = 0.0;
    for (g_face *f : s.record.third_faces)
        removed += face_volume6(s, f);
    double miss = std::fabs(removed - gained6);
    return miss <= k_removed_tolerance * s.cutter_volume6 + bend_slack6(s) ||
           miss <= 6.0 * s.frame.scaled(k_removed_slack);
}

bool closes_exactly(csg_state &s, double slack) {
    dvec before{0, 0, 0}, after{0, 0, 0};
    for (const saved_face &sf : s.record.saved) {
        const saved_corner *c = &s.record.saved_corners[sf.first_corner];
        for (int i = 0; i < sf.corner_count; i++)
            before = before + cross(s.frame.at(c[i].vertex),
                                    s.frame.at(c[(i + 1) % sf.corner_count].vertex));
    }
    auto add = [&](const g_face *f) {
        for_each_corner(f, [&](g_face_vertex *c) {
            after = after + cross(s.frame.at(c->vertex), s.frame.at(c->next->vertex));
        });
    };
    for (g_face *f : s.record.fresh)
        add(f);
    for (g_face *f : s.record.saved_alive)
        add(f);
    double reach = (s.scale > G_EPS ? s.scale : 1.0) * (s.other ? s.other->radius : 1.0);
    double allowed = 2.0 * slack * reach * reach * (s.frame.eps / G_EPS) + 1e-12;
    bool ok = length_sq(after - before) <= allowed * allowed;
    return ok;
}

// After a crater the inside of the cutter is air: a ray from the probe
// meets a face of the level looking at it first. A cut whose faces were
// classified the wrong way round can close up and keep its volumes and
// still leave the rock there. Without the cut's faces, the level as it
// was before the cut is asked.
bool probe_in_air(csg_state &s, bool with_cut) {
    if (!s.has_probe) return true;
    g_solid *target = s.target;
    frame_ray ray;
    ray.own = nullptr;
    double length = (double)(target->bbox_max.x - target->bbox_min.x) +
                    (target->bbox_max.y - target->bbox_min.y) +
                    (target->bbox_max.z - target->bbox_min.z) + s.frame.eps;
    // True unless the ray passed too near an edge of g.
    auto test = [&](const g_face *g) { return !g_face_is_solid(g) || !frame_ray_test(s, ray, g); };
    const vector dirs[4] = {{0.267f, 0.535f, 0.802f},
                            {-0.802f, 0.267f, 0.535f},
                            {0.535f, -0.802f, 0.267f},
                            {-0.577f, -0.577f, -0.577f}};
    for (const vector &d : dirs) {
        ray.aim(s.probe, d, length);
        // The faces of the cut are not in the room trees yet.
        bool clean = true;
        for (g_face *g = target->faces.first; g && clean && with_cut; g = g->solid_next)
            clean = test(g);
        if (clean) clean = walk_rooms_nearest(s, ray, test);
        if (clean) return ray.hit && ray.facing;
    }
    // Every direction passed too near an edge: no verdict, the other
    // checks stand.
    return true;
}

} // namespace csg
