#pragma once

// The ray-face test and the plane-face crossings, one implementation each,
// worked in doubles in a frame: the cut's own frame near the cutter
// (g_csg.cpp), or the world frame for the float queries of the level
// (g_ray_test_face, g_face_plane_crossings). A fix made here reaches both.
//
// A Frame is a csg_frame, or a type that gives the same calls with its own
// plane_of.

#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/ray.h"

#include <cmath>

// The world as a frame: origin 0, the near-origin tolerance, and each
// face's own float plane, as the level keeps it.
struct g_world_frame : csg_frame {
    dplane plane;
    const dplane &plane_of(const g_face *f) {
        plane = {to_dvec(f->pl.normal), (double)f->pl.d};
        return plane;
    }
};

// A classification ray: which side of a solid its origin lies on, from the
// nearest face it meets.
struct g_frame_ray {
    dvec origin, dir, end;
    double reach = 0.0; // end = origin + dir * reach
    const g_face *own = nullptr;
    const g_face *hit = nullptr;
    double hit_t = 0.0;
    bool facing = false;
    bool coplanar = false;

    void aim(const dvec &from, const vector &direction, double length) {
        origin = from;
        dir = to_dvec(direction);
        reach = length;
        end = origin + dir * length;
        hit = nullptr;
        facing = coplanar = false;
    }
    // Ends the segment a margin past the best hit: a face farther than it
    // by more than the tolerance loses to it, and is not even looked at
    // for a hit near its edges, so a scan need not look past it.
    void clip_to_hit(double margin) {
        if (!hit || !(hit_t + margin < reach)) return;
        reach = hit_t + margin;
        end = origin + dir * reach;
    }
    int cls() const {
        if (!hit) return G_CSG_OUTSIDE;
        if (coplanar) return facing ? G_CSG_COPLANAR_OPPOSITE : G_CSG_COPLANAR_SAME;
        return facing ? G_CSG_INSIDE : G_CSG_OUTSIDE;
    }
};

// One float ray tested against many faces in the world frame: the frame
// and the ray's double form are made once, not for each face. The ray's
// best hit stays in r, rounded to float after each hit as it always was.
class g_ray_scan {
  public:
    explicit g_ray_scan(g_ray &r) : r_(r) {
        d_.origin = to_dvec(r.origin);
        d_.dir = to_dvec(r.dir);
        d_.end = to_dvec(r.end);
        d_.own = r.own;
    }
    // After the ray's end was moved.
    void end_moved() { d_.end = to_dvec(r_.end); }
    // Tests one face; true only for an ambiguous hit (too close to an edge).
    bool test(g_face *g);

  private:
    g_ray &r_;
    g_world_frame world_;
    g_frame_ray d_;
};

// Tests one face; true only for an ambiguous hit (too close to an edge).
template <class Frame> bool g_frame_ray_test(Frame &fr, g_frame_ray &r, const g_face *g) {
    const double eps = fr.eps;
    if (!frame_segment_hits_box(fr, r.origin, r.end, g->bbox_min, g->bbox_max, eps)) return false;
    const dplane &pl = fr.plane_of(g);
    double denom = dot(pl.n, r.dir);
    if (denom == 0.0) return false;
    double t = -plane_distance(pl, r.origin) / denom;
    if (!(t > -eps)) return false;

    bool facing, coplanar = false;
    int side = fr.classify(pl, r.origin);
    if (side == 1) {
        facing = true;
    } else if (side == 2) {
        if (!r.own) {
            facing = true;
        } else {
            int count[4] = {0, 0, 0, 0};
            const g_face_vertex *c = r.own->corners;
            if (c) {
                do {
                    count[fr.classify(pl, fr.at(c->vertex))]++;
                    c = c->next;
                } while (c != r.own->corners);
            }
            bool opposite = vector_dot(r.own->pl.normal, g->pl.normal) < 0.0f;
            facing = g_ray_facing_on_plane(count[1], count[2], count[3], opposite, coplanar);
        }
    } else {
        facing = false;
    }

    if (r.hit && !g_ray_hit_wins(t, facing, r.hit_t, r.facing, eps)) return false;
    dvec p = r.origin + r.dir * t;
    // A ray through the seam of two faces can miss both by a rounding: a
    // point a hair outside the face is as ambiguous as one a hair inside.
    if (!fr.inside(g, p, pl.n)) return t > eps && fr.near_edge(g, p);
    if (t > eps && fr.near_edge_line(g, p)) return true;
    r.hit = g;
    r.hit_t = t;
    r.facing = facing;
    r.coplanar = coplanar;
    return false;
}

// Where a face's ring meets plane pl: store(a, null, point) for each corner
// on the plane, store(a, b, point) for each crossing inside the edge a-b.
// Returns what g_crossings_result says of the corner counts.
template <class Frame, class Store>
int g_frame_plane_crossings(const Frame &fr, const g_face *f, const dplane &pl, Store store) {
    int front = 0, on = 0, behind = 0;
    const double eps = fr.eps;
    auto side_of = [&](double d) { return d > eps ? 1 : d < -eps ? 3 : 2; };
    g_face_vertex *c = f->corners;
    if (!c) return 0;
    // Each corner's distance once: a corner's class looks at its
    // neighbours' too. Most faces lie wholly on one side, and are done here.
    constexpr int k_kept = 64;
    const g_face_vertex *ring[k_kept];
    double dist[k_kept];
    int n = 0, sides = 0;
    do {
        if (n == k_kept) break;
        ring[n] = c;
        dist[n] = fr.distance(pl, c->vertex);
        sides |= 1 << side_of(dist[n]);
        n++;
        c = c->next;
    } while (c != f->corners);
    const bool whole = c == f->corners;
    if (whole && (sides == 1 << 1 || sides == 1 << 3)) return g_crossings_result(n, 0, 0);
    // A corner just off the plane whose edge crosses it within three times
    // the tolerance counts as on the plane: a crossing that close would only
    // leave a sliver and a second vertex beside the corner.
    const double snap = 3.0 * eps;
    auto classify_at = [&](const g_face_vertex *cv, double d, double dp, double dn) {
        int k = side_of(d);
        if (k == 2) return k;
        const g_face_vertex *near[2] = {cv->prev, cv->next};
        const double dd[2] = {dp, dn};
        for (int j = 0; j < 2; j++) {
            if (side_of(dd[j]) != 4 - k) continue;
            double w = d / (d - dd[j]);
            if (w * std::sqrt(length_sq(fr.at(near[j]->vertex) - fr.at(cv->vertex))) < snap)
                return 2;
        }
        return k;
    };
    int cls[k_kept];
    if (whole)
        for (int i = 0; i < n; i++)
            cls[i] = classify_at(ring[i], dist[i], dist[(i + n - 1) % n], dist[(i + 1) % n]);
    auto classify = [&](const g_face_vertex *cv) {
        return classify_at(cv, fr.distance(pl, cv->vertex), fr.distance(pl, cv->prev->vertex),
                           fr.distance(pl, cv->next->vertex));
    };
    c = f->corners;
    int i = 0;
    int cb = whole ? cls[0] : classify(c);
    do {
        int ca = cb;
        i++;
        cb = whole ? cls[i % n] : classify(c->next);
        if (ca == 1)
            front++;
        else if (ca == 2)
            on++;
        else
            behind++;
        if (ca == 2) {
            store(c->vertex, nullptr, fr.at(c->vertex));
        } else if ((ca == 1 && cb == 3) || (ca == 3 && cb == 1)) {
            dvec pa = fr.at(c->vertex), pb = fr.at(c->next->vertex);
            double da = plane_distance(pl, pa), db = plane_distance(pl, pb);
            store(c->vertex, c->next->vertex, pa + (pb - pa) * (da / (da - db)));
        }
        c = c->next;
    } while (c != f->corners);
    return g_crossings_result(front, on, behind);
}
