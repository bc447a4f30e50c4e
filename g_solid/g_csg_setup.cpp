// Stage 0: the cutter placed into the target.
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

// A broken cut is tried again with the cutter moved this far, in turn along
// each of these directions.
const vector k_nudges[k_max_retries] = {
    {0.0113f, 0.0071f, -0.0089f}, {-0.0097f, 0.0131f, 0.0067f}, {0.0059f, -0.0149f, 0.0127f}};

// --- stage 0

// A cutter corner a hair off a plane of the target is cut off by that plane
// a few 0.0001 away, at the edge of what the 0.0001 plane tests resolve: a
// sliver, a cluster of vertices and pieces on either side that no longer
// meet. Such a corner moves onto the plane before the cut (by at most
// 0.005, nothing anyone sees); the cutter's faces are made from the moved
// corners, so they stay flat.
static void snap_to_target_planes(csg_state &s, int count) {
    if (count == 0) return;
    g_solid *target = s.target;
    const double snap = snap_distance(s);
    vector grow{(float)snap, (float)snap, (float)snap};
    vector mn = s.box_min[0] - grow, mx = s.box_max[0] + grow;
    varray<g_face *> near;
    collect_room_faces(s, mn, mx, near);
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
        dvec p = s.frame.at(v);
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
                double d = length_sq(s.frame.at(c->vertex) - p);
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
                const dplane &pl = s.frame.plane_of(f);
                double d = plane_distance(pl, p);
                if (std::fabs(d) < snap && std::fabs(d) > 0.01 * s.frame.eps) {
                    p = p - pl.n * d;
                    moved = true;
                }
            }
            if (!moved) break;
        }
        v->pos = onto ? onto->pos : s.frame.world(p);
        if (first) {
            s.box_min[0] = s.box_max[0] = v->pos;
            first = false;
        } else {
            g_box_union(s.box_min[0], s.box_max[0], v->pos, v->pos);
        }
    }
    varray_free(near);
}

static void find_probe(csg_state &s, const g_face_list &copies);

// The merged ring of two faces sharing edge p-q (f runs p -> q, g q -> p):
// p, g's corners after p up to q, then f's from q back to p.
static bool merged_ring(g_face *f, g_face_vertex *cp, g_face *g,
                        std::vector<g_face_vertex *> &out) {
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
static bool ring_flat_and_convex(csg_state &s, const std::vector<g_face_vertex *> &ring,
                                 double tol) {
    size_t n = ring.size();
    dvec o = s.frame.at(ring[0]->vertex), nn{0, 0, 0}, sum{0, 0, 0};
    for (size_t i = 0; i < n; i++) {
        dvec a = s.frame.at(ring[i]->vertex) - o, b = s.frame.at(ring[(i + 1) % n]->vertex) - o;
        nn = nn + cross(a, b);
        sum = sum + a;
    }
    double len = std::sqrt(length_sq(nn));
    if (!(len > 0.0)) return false;
    nn = nn * (1.0 / len);
    dvec centre = o + sum * (1.0 / n);
    for (size_t i = 0; i < n; i++) {
        dvec a = s.frame.at(ring[i]->vertex), b = s.frame.at(ring[(i + 1) % n]->vertex),
             c = s.frame.at(ring[(i + 2) % n]->vertex);
        if (std::fabs(dot(a - centre, nn)) > tol) return false;
        if (dot(cross(b - a, c - b), nn) < 0.0) return false;
    }
    return true;
}

// Neighbouring faces of the placed cutter that are flat together within the
// cut's tolerance become one face. Their lines on a plane of the level
// would cross at so small an angle that the plane tests could not tell them
// apart over their whole length, and the splits along them fold.
static void merge_flat_copies(csg_state &s, g_face_list &copies) {
    const double tol = s.frame.eps;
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
                    if (g == f || !s.record.fresh.count(g) || !g_face_has_vertex(g, q)) continue;
                    // One face carries one surface.
                    if (g->attr.texture != f->attr.texture || g->attr.flags != f->attr.flags)
                        continue;
                    if (!merged_ring(f, c, g, ring) || !ring_flat_and_convex(s, ring, tol))
                        continue;
                    g_face *m = g_face_create(f->attr);
                    if (!m) continue;
                    bool ok = true;
                    for (g_face_vertex *k : ring)
                        ok = ok && g_face_add_corner(m, k->vertex, k->u, k->v, k->lu, k->lv);
                    dplane pl;
                    if (!ok || !g_face_calc_plane(m, nullptr) || !s.frame.fit_plane(m, pl)) {
                        g_face_free(m);
                        continue;
                    }
                    s.frame.store_plane(m, pl);
                    g_face_list_append(copies, m, &g_face::solid_next);
                    note_fresh(s, m);
                    forget_face(s, f);
                    forget_face(s, g);
                    discard_face(s, copies, f);
                    discard_face(s, copies, g);
                    again = true;
                    break;
                }
                c = c->next;
            } while (!again && c != f->corners);
        }
    }
}

void g_csg_setup(csg_state &s) {
    g_solid *target = s.target;
    g_solid *other = s.other;
    s.noop = !target || !other || target == other;
    if (s.noop) return;

    // The target's box holds every vertex: the level's reader makes it, and
    // every kept cut grows it by its new faces (stage 5).
    s.box_min[1] = target->bbox_min;
    s.box_max[1] = target->bbox_max;

    s.side_list = g_face_list{};
    s.pairs.clear();
    clear_lookup_map(s.made_at);
    s.record.saved.clear();
    s.record.saved_corners.clear();
    s.record.saved_alive.clear();
    s.record.fresh.clear();
    s.record.side_touched = false;
    s.record.saved_rooms.clear();
    for (g_room *r : target->rooms)
        s.record.saved_rooms.push_back({r, r->bbox_min, r->bbox_max, r->liquid_depth});
    s.record.saved_room_count = target->rooms.count;
    s.record.third_faces.clear();
    vector nudge = s.tries > 0 ? k_nudges[s.tries - 1] : vector{0, 0, 0};

    // The target's faces get side 0 and class 0 in the walk of stage 1,
    // which visits every one of them anyway.
    for (g_face *f = other->faces.first; f; f = f->solid_next) {
        g_face_set_csg_mark(f, false);
        g_face_set_csg_side(f, 1);
        g_face_set_csg_class(f, 0);
    }

    // Stretching pulls the far half of the cutter along a direction, so a
    // crater can be drawn out into a tunnel.
    float reach = s.scale * other->radius;
    vector dir[2];
    float len[2] = {0, 0};
    bool stretch[2] = {false, false};
    for (int i = 0; i < 2; i++) {
        if (s.has_position && s.has_stretch[i] && !vector_is_zero(s.stretch[i])) {
            len[i] = vector_length(s.stretch[i]);
            dir[i] = s.stretch[i] * (1.0f / len[i]);
            stretch[i] = reach > 0.0f;
        }
    }

    bool first = true;
    for (int i = 0; i < other->vertices.count; i++) {
        g_vertex *src = other->vertices[i];
        vector p = src->pos;
        if (s.has_orientation) {
            const matrix &m = s.orientation;
            p = m.rvec * src->pos.x + m.uvec * src->pos.y + m.fvec * src->pos.z;
        }
        if (s.scale > G_EPS) p *= s.scale;
        if (s.has_position) {
            p += s.position;
            for (int k = 0; k < 2; k++) {
                if (!stretch[k]) continue;
                vector n;
                vector_normalized_safe(n, p - s.position);
                if (vector_dot(n, dir[k]) > 0.0f) {
                    float h = vector_dot(p - s.position, dir[k]);
                    vector q = p - dir[k] * h;
                    float dist = std::fabs(h);
                    p = q + dir[k] * (dist / reach * len[k]);
                }
            }
        }
        p += nudge;
        if (first) {
            s.box_min[0] = s.box_max[0] = p;
            first = false;
        } else {
            s.box_min[0] = {std::min(s.box_min[0].x, p.x), std::min(s.box_min[0].y, p.y),
                            std::min(s.box_min[0].z, p.z)};
            s.box_max[0] = {std::max(s.box_max[0].x, p.x), std::max(s.box_max[0].y, p.y),
                            std::max(s.box_max[0].z, p.z)};
        }
        src->work_slot = g_solid_add_vertex(target, p);
    }
    if (first) s.box_min[0] = s.box_max[0] = vector{0, 0, 0};
    s.frame.begin((s.box_min[0] + s.box_max[0]) * 0.5f,
                  0.5f * vector_length(s.box_max[0] - s.box_min[0]) + (float)(2.0 * k_snap));
    snap_to_target_planes(s, other->vertices.count);
    float m = (float)s.frame.eps;
    s.box_min[0] -= vector{m, m, m};
    s.box_max[0] += vector{m, m, m};

    // The copies are appended one by one; with the level's faces set aside
    // each append finds an almost empty list instead of walking the level.
    g_face_list level_faces = target->faces;
    target->faces = g_face_list{};
    s.cutter_volume6 = 0.0;
    for (g_face *f = other->faces.first; f; f = f->solid_next) {
        g_face *copy = g_face_copy_to_solid(f, target);
        note_fresh(s, copy);
        if (!copy) continue;
        dplane pl;
        if (s.frame.fit_plane(copy, pl)) s.frame.store_plane(copy, pl);
    }
    merge_flat_copies(s, target->faces);
    for (g_face *f = target->faces.first; f; f = f->solid_next)
        s.cutter_volume6 += face_volume6(s, f);
    s.cutter_volume6 = std::fabs(s.cutter_volume6);
    s.copy_count = target->faces.count;
    find_probe(s, target->faces);
    list_splice_front(level_faces, target->faces);
    target->faces = level_faces;
}

// The crater's probe: the cutter's centre, when it lies inside the placed
// cutter and clear of its faces.
static void find_probe(csg_state &s, const g_face_list &copies) {
    s.has_probe = false;
    if (!s.has_position || (s.op != 3 && s.op != 4) || !copies.first) return;
    dvec p = s.frame.local(s.position + (s.tries > 0 ? k_nudges[s.tries - 1] : vector{0, 0, 0}));
    // Winding number of the cutter's faces around p, and its clearance.
    const double clear = 0.01 * std::cbrt(s.cutter_volume6 / 6.0);
    double turns = 0.0;
    for (const g_face *f = copies.first; f; f = f->solid_next) {
        const dplane &pl = s.frame.plane_of(f);
        double d = plane_distance(pl, p);
        if (std::fabs(d) < clear + s.frame.eps && s.frame.inside(f, p - pl.n * d, pl.n)) return;
        const g_face_vertex *c0 = f->corners;
        dvec a = s.frame.at(c0->vertex) - p;
        for (const g_face_vertex *c = c0->next; c->next != c0; c = c->next) {
            dvec b = s.frame.at(c->vertex) - p, e = s.frame.at(c->next->vertex) - p;
            double la = std::sqrt(length_sq(a)), lb = std::sqrt(length_sq(b)),
                   le = std::sqrt(length_sq(e));
            double num = dot(a, cross(b, e));
            double den = la * lb * le + dot(a, b) * le + dot(a, e) * lb + dot(b, e) * la;
            turns += 2.0 * std::atan2(num, den);
        }
    }
    // The faces look inward, so the inside turns the negative way.
    if (-turns / (4.0 * M_PI) < 0.5) return;
    s.has_probe = true;
    s.probe = p;
}

} // namespace csg
