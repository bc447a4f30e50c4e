#pragma once

// Small helpers the collision queries and the contact recording share; not
// for other modules.

#include "g_solid/collide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/geom/mesh_collide.h"

#include <algorithm>

namespace obj_collide_detail {

int face_material(const g_face *f);
// The solid a mover brush carries.
g_solid *brush_solid(const object *o);
// The box that encloses the object's motion of this pass.
inline void world_box(const object *o, vector &mn, vector &mx) {
    const physics_info &p = o->physics_info;
    if (o->type == OBJ_MOVER_BRUSH) {
        // A brush has no spheres: its object radius encloses its solid.
        const float r = std::max(o->radius, p.reach);
        mn = p.cur_pos - vector{r, r, r};
        mx = p.cur_pos + vector{r, r, r};
        return;
    }
    mn = p.box_min;
    mx = p.box_max;
}
// World centre of a body-space sphere at a pose.
inline vector sphere_at(const physics_sphere &s, const vector &pos, const matrix &orient) {
    return orient.rvec * s.centre.x + orient.uvec * s.centre.y + orient.fvec * s.centre.z + pos;
}
// The path of a sphere's centre as its body (turned by body) moves from
// start to end, in the frame placed at frame_pos and frame_orient.
void sphere_path_in_frame(const physics_sphere &s, const matrix &body, const vector &start,
                          const vector &end, const vector &frame_pos, const matrix &frame_orient,
                          vector &from, vector &to);
// Sweeps each sphere of the body p, moving from start to end, through the
// solid placed at pos and orient (q's flags hold G_COLLIDE_LOCAL); hit keeps
// the running fraction, and on_hit(sphere) hears each nearer contact.
template <typename F>
void sweep_spheres_in_frame(g_solid *s, const physics_info &p, const vector &start,
                            const vector &end, const vector &pos, const matrix &orient,
                            g_collide_query &q, g_collide_hit &hit, F &&on_hit) {
    for (const physics_sphere &sp : p.spheres) {
        vector to;
        sphere_path_in_frame(sp, p.cur_orient, start, end, pos, orient, q.start, to);
        q.delta = to - q.start;
        q.radius = sp.radius;
        g_solid_collide(s, &q, &hit, false);
        if (hit.count > 0) on_hit(sp);
    }
}
void box_of_motion(const vector &a, const vector &b, float grow, vector &mn, vector &mx);
// Fraction, normal, point, material, bitmap and face of a solid's hit; with
// an orientation the hit is turned from the solid's space to the world.
void fill_from_hit(collide_info &info, const g_collide_hit &hit, const vector *pos,
                   const matrix *orient);
// The filter word of a body's sweeps.
int sweep_filter(const physics_info &p);
// A sweep against the target's mesh at its current pose, keeping hit's
// fraction as the limit.
bool mesh_sweep(object *target, mesh_query &q, mesh_hit &hit);

// Where a body's points lie in another body's frame: the matrix that takes
// offsets in the body into the frame's axes, and the body's origin there.
// Made once for a pair of poses, it spares turning each sphere twice.
struct frame_map {
    matrix turn;
    vector origin;
};

inline frame_map frame_map_of(const vector &pos, const matrix &orient, const vector &frame_pos,
                              const matrix &frame_orient) {
    const vector d = pos - frame_pos;
    auto row = [&](const vector &axis) {
        return vector{vector_dot(axis, orient.rvec), vector_dot(axis, orient.uvec),
                      vector_dot(axis, orient.fvec)};
    };
    return {{row(frame_orient.rvec), row(frame_orient.uvec), row(frame_orient.fvec)},
            {vector_dot(d, frame_orient.rvec), vector_dot(d, frame_orient.uvec),
             vector_dot(d, frame_orient.fvec)}};
}

// A body-space point of the body in the frame.
inline vector frame_map_point(const frame_map &f, const vector &c) {
    return {f.origin.x + vector_dot(f.turn.rvec, c), f.origin.y + vector_dot(f.turn.uvec, c),
            f.origin.z + vector_dot(f.turn.fvec, c)};
}

// How far a point of the body within reach of its origin can lie apart
// in two maps: the origins' distance and what the change of the turn can
// add (its Frobenius norm bounds how far it moves a point at distance 1).
inline float frame_map_drift(const frame_map &a, const frame_map &b, float reach) {
    const vector r = a.turn.rvec - b.turn.rvec, u = a.turn.uvec - b.turn.uvec,
                 f = a.turn.fvec - b.turn.fvec;
    const float turn =
        std::sqrt(vector_length_squared(r) + vector_length_squared(u) + vector_length_squared(f));
    return vector_distance(a.origin, b.origin) + turn * reach;
}

// The same for a body's own move from its current to its goal pose.
inline float pose_drift(const physics_info &p, float reach) {
    const matrix &a = p.cur_orient, &b = p.goal_orient;
    const float turn = std::sqrt(vector_distance_squared(a.rvec, b.rvec) +
                                 vector_distance_squared(a.uvec, b.uvec) +
                                 vector_distance_squared(a.fvec, b.fvec));
    return vector_distance(p.cur_pos, p.goal_pos) + turn * reach;
}

// An axis-aligned box.
struct box3 {
    vector min, max;
};

inline box3 box_of_segment(const vector &a, const vector &b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
            {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

// Whether box a, grown by grow on every side, meets box b.
inline bool boxes_meet(const box3 &a, float grow, const box3 &b) {
    return a.min.x - grow <= b.max.x && a.max.x + grow >= b.min.x && a.min.y - grow <= b.max.y &&
           a.max.y + grow >= b.min.y && a.min.z - grow <= b.max.z && a.max.z + grow >= b.min.z;
}

// Whether the point lies in the box grown by grow on every side.
inline bool box_holds(const box3 &b, float grow, const vector &p) {
    return p.x >= b.min.x - grow && p.x <= b.max.x + grow && p.y >= b.min.y - grow &&
           p.y <= b.max.y + grow && p.z >= b.min.z - grow && p.z <= b.max.z + grow;
}

// The box of a body's sphere centres in its own space, and its largest
// radius: no sphere of the body reaches beyond the box grown by it.
struct sphere_bounds {
    box3 box;
    float radius;
};

// The box in the frame's space, seen from the body's own space: the box
// about it turned back. A body-space point farther than d from this box
// is farther than d from the box itself.
inline box3 box_in_body(const frame_map &f, const box3 &box) {
    const vector centre = (box.min + box.max) * 0.5f - f.origin;
    const vector half = (box.max - box.min) * 0.5f;
    const matrix &m = f.turn;
    const vector c = m.rvec * centre.x + m.uvec * centre.y + m.fvec * centre.z;
    const vector h{
        std::fabs(m.rvec.x) * half.x + std::fabs(m.uvec.x) * half.y + std::fabs(m.fvec.x) * half.z,
        std::fabs(m.rvec.y) * half.x + std::fabs(m.uvec.y) * half.y + std::fabs(m.fvec.y) * half.z,
        std::fabs(m.rvec.z) * half.x + std::fabs(m.uvec.z) * half.y + std::fabs(m.fvec.z) * half.z};
    return {c - h, c + h};
}

inline sphere_bounds sphere_bounds_of_spheres(const physics_info &p) {
    sphere_bounds b{{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}}, 0.0f};
    for (const physics_sphere &s : p.spheres) {
        const vector &c = s.centre;
        b.box.min = {std::min(b.box.min.x, c.x), std::min(b.box.min.y, c.y),
                     std::min(b.box.min.z, c.z)};
        b.box.max = {std::max(b.box.max.x, c.x), std::max(b.box.max.y, c.y),
                     std::max(b.box.max.z, c.z)};
        b.radius = std::max(b.radius, s.radius);
    }
    return b;
}

// The sphere bounds of a body. While they are held (the passes and the
// push-apart, which change no body's spheres) each body's are worked out
// once and kept; holds nest, and the outermost one ends the keeping.
sphere_bounds sphere_bounds_of(const object *o);
void sphere_bounds_hold();
void sphere_bounds_release();
// A body's spheres changed (an entity that stands up as it wades in, say):
// what was kept is worked out again.
void sphere_bounds_forget();

// The box of the faces collected for sweeps with this filter: a sphere that
// sweeps clear of it meets none of them. False when the sweeps search on
// their own (the collection overflowed, or liquid surfaces count, which it
// does not hold).
bool collected_faces_box(int filter, box3 &box);

} // namespace obj_collide_detail
