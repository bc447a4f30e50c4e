#pragma once

// The geometry of one cut, worked out in a frame local to the cutter and in
// doubles. The level keeps its float positions; a position far from the
// origin is then only as fine as its float spacing, and planes and
// crossings summed in floats there lose far more. Every test of the cut is
// made on positions taken relative to an origin near the cutter, with a
// tolerance that grows with the float spacing of the coordinates there.

#include "g_solid/types.h"

#include <unordered_map>

struct dvec {
    double x, y, z;
};

inline dvec operator+(const dvec &a, const dvec &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline dvec operator-(const dvec &a, const dvec &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline dvec operator-(const dvec &a) {
    return {-a.x, -a.y, -a.z};
}
inline dvec operator*(const dvec &a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline double dot(const dvec &a, const dvec &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline dvec cross(const dvec &a, const dvec &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length_sq(const dvec &a) {
    return dot(a, a);
}
inline dvec to_dvec(const vector &v) {
    return {v.x, v.y, v.z};
}

// n . p + d = 0 for p in the frame; n is unit.
struct dplane {
    dvec n{0, 0, 1};
    double d = 0.0;
};

inline double plane_distance(const dplane &pl, const dvec &p) {
    return dot(pl.n, p) + pl.d;
}

// A line of two planes: points origin + dir * t, dir unit.
struct dline {
    dvec origin;
    dvec dir;
};

// Empties a hash map that is only looked up, never walked (a fresh map
// walks in another order). clear() wipes the whole bucket array, which
// stays as long as the biggest fill so far; after a much smaller fill a
// fresh map, sized for one like it, costs less.
template <class Map> void clear_lookup_map(Map &m) {
    if (m.empty()) return;
    const size_t last = m.size();
    if (m.bucket_count() > 4 * last + 256) {
        m = Map{};
        m.reserve(last);
    } else {
        m.clear();
    }
}

// Spacing of floats of magnitude m.
double float_spacing(double m);

struct csg_frame {
    // Near the cutter and on whole units, so that a float position near it
    // minus the origin is exact.
    vector origin{0, 0, 0};
    // Two points closer than this, or a point this close to a plane, are
    // one: 0.0001 near the origin, most of the float spacing there far
    // from it.
    double eps = G_EPS;

    // Sets the origin and the tolerance for a cut around centre whose
    // coordinates reach reach units out from it.
    void begin(const vector &centre, float reach);
    // Forgets every plane kept.
    void clear();

    // The tolerance scaled from the near-origin one: scaled(k * G_EPS) is
    // k * eps.
    double scaled(double near_origin) const { return near_origin * (eps / G_EPS); }

    dvec local(const vector &p) const {
        return {(double)p.x - origin.x, (double)p.y - origin.y, (double)p.z - origin.z};
    }
    dvec at(const g_vertex *v) const { return local(v->pos); }
    // The nearest float position to a frame position.
    vector world(const dvec &p) const;

    // The face's plane in the frame: its normal with the offset that fits
    // its corners, kept per face until the face's float plane changes.
    const dplane &plane_of(const g_face *f);
    void set_plane(const g_face *f, const dplane &pl);
    // Makes the face's float plane the rounded world form of pl, and keeps pl.
    void store_plane(g_face *f, const dplane &pl);
    // Plane through the face's corners (area-weighted normal); false when
    // they make none.
    bool fit_plane(const g_face *f, dplane &out) const;
    void forget(const g_face *f) { planes_.erase(f); }

    double distance(const dplane &pl, const g_vertex *v) const { return plane_distance(pl, at(v)); }
    // 1 front, 2 on (within eps), 3 behind.
    int classify(const dplane &pl, const dvec &p) const {
        double d = plane_distance(pl, p);
        return d > eps ? 1 : d < -eps ? 3 : 2;
    }

    dvec centroid(const g_face *f) const;
    // Inside the face's ring, seen along its normal's largest axis.
    bool inside(const g_face *f, const dvec &p, const dvec &normal) const;
    // Within eps of the line of one of the face's edges.
    bool near_edge_line(const g_face *f, const dvec &p) const;
    // Within eps of one of the face's edges.
    bool near_edge(const g_face *f, const dvec &p) const;
    // Six times the volume a face adds, about the frame's origin.
    double volume6(const g_face *f) const;

    // The line where two planes meet, its origin nearest the frame's
    // origin; false when the planes are parallel.
    static bool meet(const dplane &a, const dplane &b, dline &out);

  private:
    struct kept {
        plane pl; // the float plane it was made for
        dplane d;
    };
    std::unordered_map<const g_face *, kept> planes_;
};

// Segment a-b against a box grown by margin, in the frame.
bool frame_segment_hits_box(const csg_frame &fr, const dvec &a, const dvec &b, const vector &mn,
                            const vector &mx, double margin);
// The same, with where the segment enters the box: 0 at a, 1 at b.
bool frame_segment_enters_box(const csg_frame &fr, const dvec &a, const dvec &b, const vector &mn,
                              const vector &mx, double margin, double &enter);
