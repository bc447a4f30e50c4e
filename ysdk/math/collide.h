/*
 * Declares stateless geometric queries over planes, convex polygons, spheres and boxes, all
 * working on plain vectors. Hits are reported by the return value and details through reference
 * parameters, some of which are written even when the answer is false. A motion is passed as a
 * start and a full delta, so t is the fraction of the motion, while some ray queries take a
 * direction with a separate length.
 */
#pragma once

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

// Origin then direction (or delta). A segment accepts t in [0, 1], a ray
// t >= 0, a line any t.
struct ray {
    vector origin;
    // Its length matters: t is counted in multiples of it, and callers that treat t as a distance
    // need it normalised.
    vector dir;
};

// Filled by the segment-plane tests; t can be set while point is not.
struct collide_hit {
    vector point;
    float t;
};

// --- planes
bool collide_point_in_front(const vector &p, const vector &n, const vector &q);
// Leaves t alone when the line is parallel to the plane.
bool collide_ray_plane_t(const ray &r, const plane &pl, float &t);
bool collide_line_plane_point(const ray &r, const plane &pl, vector &point);
bool collide_ray_plane_forward(const ray &r, const plane &pl, vector &point);
bool collide_ray_plane(collide_hit &hit, const vector &p, const vector &d, const plane &pl);
// Takes the plane as a point q and a normal n, and otherwise behaves like collide_ray_plane.
bool collide_segment_plane_point(collide_hit &hit, const vector &p, const vector &d,
                                 const vector &q, const vector &n);
// Front side only: the start must be in front and the motion must reach the plane.
bool collide_segment_plane(const vector &p, const vector &d, const plane &pl, float &t);
// Front side only, with a unit normal; a sphere already touching returns t = 0 if it moves toward
// the plane.
bool collide_sphere_sweep_plane(const vector &p, const vector &d, float r, const plane &pl,
                                float &t, vector &contact);
// t is the first touch and span the time in contact, both as fractions of d; both may be set when
// the result is false.
bool collide_sphere_slab(vector &point, const vector &p, const vector &d, float r, const vector &n,
                         const vector &q, float &t, float &span);
// On success line.dir has unit length and line.origin has one zero coordinate.
bool plane_plane_intersection(const plane &a, const plane &b, ray &line);

// --- triangles and polygons (vertex pointer lists, convex, in order)
bool point_in_polygon(const vector &point, int count, const vector *const *verts,
                      const vector &normal);
// Needs pl to be the triangle's own plane; hits come only from its front side.
bool collide_ray_triangle(const vector &p, const vector &d, const vector *const *verts,
                          const plane &pl, vector &point, float &t);
bool collide_line_triangle(const ray &r, const vector *const *verts, const plane &pl, vector &point,
                           float &t);
// Does not test corner e1, so call it for each edge of a closed loop to cover the corners.
bool collide_sphere_edge(vector &contact, const vector &s, const vector &v, float r,
                         const vector &e0, const vector &e1, float &t, float tmax);
// t and contact change only on a hit; the polygon's interior is not tested here.
bool collide_sphere_polygon_edges(vector &contact, const vector &s, const vector &v, float r,
                                  int count, const vector *const *verts, float &t);
bool collide_segment_parallelogram(const ray &r, const vector &o, const vector &u, const vector &v,
                                   vector &point, float &s);
// s is clamped to 0..1 and tells how far the hit lies from side a-b toward side c-e.
bool collide_ray_quad_param(const ray &r, const vector &a, const vector &b, const vector &c,
                            const vector &e, vector &point, float &s);

// --- spheres
bool collide_sphere_sphere(const vector &c1, const vector &c2, float r1, float r2);
bool collide_segment_sphere(vector &point, const vector &a, const vector &b, const vector &centre,
                            float r);
// r.dir must have unit length; t is a fraction of length, and a length of zero gives false.
bool collide_ray_sphere(vector &point, float &t, const ray &r, float length, const vector &centre,
                        float radius);
float segment_sphere_overlap_length(const vector &a, const vector &b, const vector &centre,
                                    float r);
// Fails unless the eye is strictly outside the sphere; apex_angle is the full opening in radians.
bool sphere_tangent_cone(const vector &eye, const vector &centre, float r, float &circle_radius,
                         float &apex_angle, float &circle_offset);

// --- boxes
bool aabb_overlap(const vector &min1, const vector &max1, const vector &min2, const vector &max2);
bool aabb_overlap_strict(const vector &min1, const vector &max1, const vector &min2,
                         const vector &max2);
bool point_in_aabb(const vector &p, const vector &min, const vector &max);
bool point_in_aabb_expanded(const vector &p, float r, const vector &min, const vector &max);
bool point_in_obb(const vector &p, const vector &centre, const matrix &orient, const vector &size);
// size is the full extent on each axis, while r is added to every half extent.
bool point_in_obb_expanded(const vector &p, float r, const vector &centre, const matrix &orient,
                           const vector &size);
// Bits: 1 x > max, 2 x < min, 4 y > max, 8 y < min, 0x20 z > max, 0x10 z < min.
int aabb_outcode(const vector &min, const vector &max, const vector &p);
bool collide_segment_aabb(const vector &min, const vector &max, const vector &a, const vector &b,
                          vector &point);
// Has no far limit, and a start inside the box returns the origin itself.
bool collide_ray_aabb(const vector &min, const vector &max, const vector &origin, const vector &dir,
                      vector &point);
bool collide_segment_obb(const vector &centre, const matrix &orient, const vector &size,
                         const vector &a, const vector &b, vector &point);
bool collide_ray_obb(const ray &r, const vector &centre, const matrix &orient, const vector &size,
                     vector &point);
// 0 when the boxes overlap, else the number (1-15) of the first separating axis.
int obb_overlap(const matrix34 &rotation, const vector &offset, const vector &half_a,
                const vector &half_b);

// --- closest points and 2-D
float closest_point_on_segment(const vector &p, const vector &a, const vector &b, vector &out);
// Returns the unclamped distance along r, negative behind its origin; r.dir must have unit length.
float closest_point_on_line(const vector &p, const ray &r, vector &out);
// Uses x and y only and ignores z.
bool segments_intersect_2d(const vector &p0, const vector &p1, const vector &q0, const vector &q1);
