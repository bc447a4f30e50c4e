/*
 * Intersection, overlap and closest-point tests on rays, planes, polygons, spheres and boxes, as
 * free functions that keep no state between calls and write results through references. Larger
 * tests are built from smaller ones: triangle tests find the plane crossing and then ask the
 * polygon test, the polygon sweep culls edges with the segment-box test before solving them, and
 * oriented boxes turn the query into the box's own axes and reuse the axis-aligned code. A plane
 * is dot(normal, p) + d = 0, with positive distances in front.
 */
#include "ysdk/math/collide.h"

#include "ysdk/math/bbox.h"
#include "ysdk/math/fastmath.h"

#include <cmath>

bool collide_point_in_front(const vector &p, const vector &n, const vector &q) {
    // Strict, so a point on the plane through q is not in front.
    return vector_dot(p - q, n) > 0.0f;
}

bool collide_ray_plane_t(const ray &r, const plane &pl, float &t) {
    float denom = vector_dot(r.dir, pl.normal);
    // Only an exactly zero slope is refused; a nearly parallel line passes and can give a very
    // large t.
    if (denom == 0.0f) return false;
    t = -plane_dist(pl, r.origin) / denom;
    return true;
}

bool collide_line_plane_point(const ray &r, const plane &pl, vector &point) {
    float t;
    if (!collide_ray_plane_t(r, pl, t)) return false;
    point = r.origin + r.dir * t;
    return true;
}

bool collide_ray_plane_forward(const ray &r, const plane &pl, vector &point) {
    float t;
    if (!collide_ray_plane_t(r, pl, t)) return false;
    point = r.origin + r.dir * t;
    // The point is already written, so a plane behind the origin returns false with point changed.
    return t >= 0.0f;
}

bool collide_ray_plane(collide_hit &hit, const vector &p, const vector &d, const plane &pl) {
    float denom = vector_dot(d, pl.normal);
    if (denom == 0.0f) return false;
    float t = plane_dist(pl, p) / -denom;
    // Stored before the range test, so a crossing beyond either end still reports its t while the
    // point stays untouched.
    hit.t = t;
    if (t < 0.0f || t > 1.0f) return false;
    hit.point = p + d * t;
    return true;
}

bool collide_segment_plane_point(collide_hit &hit, const vector &p, const vector &d,
                                 const vector &q, const vector &n) {
    plane pl;
    plane_from_normal_point(pl, n, q);
    return collide_ray_plane(hit, p, d, pl);
}

bool collide_segment_plane(const vector &p, const vector &d, const plane &pl, float &t) {
    float dist = plane_dist(pl, p);
    if (dist < 0.0f) return false;
    // Positive when approaching. With dist 2 and toward 4 the plane is reached at t = 0.5; with
    // toward 1 the motion stops short.
    float toward = -vector_dot(d, pl.normal);
    // Starting on the plane and moving along it gives no fraction at all.
    if (toward < dist || toward == 0.0f) return false;
    t = dist / toward;
    return true;
}

bool collide_sphere_sweep_plane(const vector &p, const vector &d, float r, const plane &pl,
                                float &t, vector &contact) {
    float c = vector_dot(d, pl.normal);
    if (!(-c > 0.0f)) return false;
    float dist = plane_dist(pl, p);
    if (dist < 0.0f) return false;
    if (dist >= r) {
        // The centre only has to come within r of the plane: dist 5, r 1 and a closing motion of 8
        // give t = 4 / 8 = 0.5. Comparing dist with r requires a unit normal.
        if (-c < dist - r) return false;
        t = (dist - r) / -c;
        contact = p - pl.normal * r + d * t;
    } else {
        // The sphere already reaches the plane at the start, so the contact is the foot of its
        // centre at time zero.
        contact = p - pl.normal * dist;
        t = 0.0f;
    }
    return true;
}

bool collide_sphere_slab(vector &point, const vector &p, const vector &d, float r, const vector &n,
                         const vector &q, float &t, float &span) {
    float c = vector_dot(n, d);
    if (std::fabs(c) <= 1e-30f) return false;
    float base = vector_dot(n, q) - vector_dot(n, p);
    // t1 is when the centre stands at distance -r from the plane, t2 when it stands at +r. The
    // sign of c decides which comes first, hence the sorting. With base 5, r 1 and c 8 the sphere
    // touches from 0.5 to 0.75, a span of 0.25.
    float t1 = (base - r) / c;
    float t2 = (base + r) / c;
    float t_in = t1 < t2 ? t1 : t2;
    float t_out = t1 < t2 ? t2 : t1;
    t = t_in;
    // Written only when contact begins within the motion; a sphere already touching returns true
    // with t at or below zero and point untouched.
    if (t_in > 0.0f && t_in < 1.0f) vector_project_to_plane(point, p + d * t_in, q, n);
    span = t_out - t_in;
    return t_in < 1.0f && t_out > 0.0f;
}

bool plane_plane_intersection(const plane &a, const plane &b, ray &line) {
    vector dir;
    vector_cross(dir, a.normal, b.normal);
    float sx = dir.x * dir.x, sy = dir.y * dir.y, sz = dir.z * dir.z;
    const vector &na = a.normal, &nb = b.normal;
    float da = a.d, db = b.d;
    // The largest component of the cross product is used as divisor, which keeps it away from
    // zero. That coordinate of the origin is set to 0 and the other two solve both plane
    // equations. Planes too close to parallel fail all three branches.
    if (sz > sy && sz > sx && sz > 1e-8f) {
        line.origin = {(db * na.y - da * nb.y) / dir.z, (da * nb.x - db * na.x) / dir.z, 0.0f};
    } else if (sy > sx && sy > 1e-8f) {
        line.origin = {(da * nb.z - db * na.z) / dir.y, 0.0f, (db * na.x - da * nb.x) / dir.y};
    } else if (sx > 1e-8f) {
        line.origin = {0.0f, (db * na.z - da * nb.z) / dir.x, (da * nb.y - db * na.y) / dir.x};
    } else {
        return false;
    }
    line.dir = dir * (1.0f / std::sqrt(sx + sy + sz));
    return true;
}

// Drops to the two coordinates chosen from the normal and cuts the polygon into a fan of triangles
// around verts[0]; a hit in one is enough. Fewer than three vertices give false, but verts[0] is
// read first, so the list must not be empty.
bool point_in_polygon(const vector &point, int count, const vector *const *verts,
                      const vector &normal) {
    int axis, i, j;
    vector_projection_axes(normal, axis, i, j);
    const vector &v0 = *verts[0];
    float pi = point[i] - v0[i];
    float pj = point[j] - v0[j];
    for (int k = 2; k < count; k++) {
        const vector &va = *verts[k - 1];
        const vector &vb = *verts[k];
        float e1i = va[i] - v0[i], e1j = va[j] - v0[j];
        float e2i = vb[i] - v0[i], e2j = vb[j] - v0[j];
        float alpha, beta;
        // Solves p = alpha * e1 + beta * e2. If e1 has almost no extent on axis i it cannot serve
        // as divisor, so the other branch takes beta from axis i alone and alpha from axis j.
        if (e1i >= 0.0001f || e1i <= -0.0001f) {
            beta = (e1i * pj - e1j * pi) / (e1i * e2j - e1j * e2i);
            // The negated range also skips a NaN from a degenerate triangle.
            if (!(beta >= 0.0f && beta <= 1.0f)) continue;
            alpha = (pi - e2i * beta) / e1i;
        } else {
            beta = pi / e2i;
            if (!(beta >= 0.0f && beta <= 1.0f)) continue;
            alpha = (pj - e2j * beta) / e1j;
        }
        // Borders count as inside. e1 = (4, 0), e2 = (0, 4) and p = (1, 2) give beta 0.5 and alpha
        // 0.25, a sum of 0.75.
        if (alpha >= 0.0f && alpha + beta <= 1.0f) return true;
    }
    return false;
}

bool collide_ray_triangle(const vector &p, const vector &d, const vector *const *verts,
                          const plane &pl, vector &point, float &t) {
    if (!collide_segment_plane(p, d, pl, t)) return false;
    // Set from the plane alone, so point and t may have changed even when the polygon test then
    // fails.
    point = p + d * t;
    return point_in_polygon(point, 3, verts, pl.normal);
}

bool collide_line_triangle(const ray &r, const vector *const *verts, const plane &pl, vector &point,
                           float &t) {
    if (!collide_ray_plane_t(r, pl, t)) return false;
    point = r.origin + r.dir * t;
    return point_in_polygon(point, 3, verts, pl.normal);
}

// Finds when a sphere moving from s by v first touches the edge, strictly before tmax. The edge's
// infinite line is solved first; if that contact falls off the ends, only corner e0 is tried,
// since a caller walking a closed polygon meets e1 as the start of the next edge.
bool collide_sphere_edge(vector &contact, const vector &s, const vector &v, float r,
                         const vector &e0, const vector &e1, float &t, float tmax) {
    vector edge = e1 - e0, w = s - e0;
    float a = vector_dot(w, edge), b = vector_dot(w, v), c = vector_length_squared(w);
    float ev = vector_dot(edge, v), ee = vector_length_squared(edge), vv = vector_length_squared(v);
    float g = ev * ev - vv * ee;
    // Zero when the motion is parallel to the edge or either has no length; only the corner can
    // then be hit.
    if (g != 0.0f) {
        // The side of the edge: the moving centre at distance r from its line.
        float k = 2.0f * (ev * a - ee * b);
        // Discriminant of g t^2 + k t + (r^2 ee + a^2 - ee c) = 0, the squared distance to the
        // line multiplied by ee to avoid a division. A grazing double root counts as a miss.
        float disc = k * k - 4.0f * g * (r * r * ee + a * a - ee * c);
        if (disc <= 0.0f) return false;
        float root = std::sqrt(disc);
        float r1 = (-k - root) / (2.0f * g);
        float r2 = (root - k) / (2.0f * g);
        // g is negative here apart from rounding, which reverses the usual order of the roots, so
        // they are sorted.
        float t_first = r1 < r2 ? r1 : r2;
        float t_second = r1 < r2 ? r2 : r1;
        // A contact up to 0.05 of the motion in the past is moved to just after the start, so a
        // slight overlap with the line still gives a hit.
        if (t_first >= -0.05f) {
            if (t_first < 0.0f) t_first = 1e-6f;
            if (t_first > 1.0f || t_first >= tmax) return false;
            vector centre = s + v * t_first;
            float u = vector_dot(centre - e0, edge) / ee;
            if (u >= 0.0f && u <= 1.0f) {
                contact = e0 + edge * u;
                t = t_first;
                return true;
            }
        } else if (t_second < 0.0f) {
            // Both contacts are past, so the line has been left behind. If only the first is past,
            // the sphere overlaps the line now and the corner is still tried.
            return false;
        }
    }
    // The first corner.
    float j = 2.0f * b;
    // Solves |w + v t| = r for the corner. A zero v makes this 0, which returns before the
    // division by vv.
    float disc = j * j - 4.0f * (c - r * r) * vv;
    if (disc <= 0.0f) return false;
    float root = std::sqrt(disc);
    float ta = (root - j) / (2.0f * vv);
    float tb = (-j - root) / (2.0f * vv);
    float tc = ta < tb ? ta : tb;
    if (!(tc >= 0.0f && tc <= 1.0f && tc < tmax)) return false;
    contact = e0;
    t = tc;
    return true;
}

bool collide_sphere_polygon_edges(vector &contact, const vector &s, const vector &v, float r,
                                  int count, const vector *const *verts, float &t) {
    float best = 3.4028235e38f;
    if (count <= 0) return false;
    vector box_min, box_max;
    // Box around the sphere, stretched along the motion; edges that stay outside it skip the
    // costlier solve.
    bbox_from_points(box_min, box_max, s - vector{r, r, r}, s + vector{r, r, r});
    bbox_sweep(box_min, box_max, v);
    vector best_contact = contact;
    for (int i = 0; i < count; i++) {
        const vector &e0 = *verts[i];
        const vector &e1 = *verts[i + 1 < count ? i + 1 : 0];
        vector touch, hit;
        float edge_t;
        if (!collide_segment_aabb(box_min, box_max, e0, e1, touch)) continue;
        // Passing best as tmax makes later edges count only when touched sooner, so a tie stays
        // with the earlier edge.
        if (collide_sphere_edge(hit, s, v, r, e0, e1, edge_t, best) && edge_t < best) {
            best = edge_t;
            best_contact = hit;
        }
    }
    // Still the huge starting value if no edge was hit; t and contact then keep the caller's
    // values.
    if (best > 1.0f) return false;
    t = best;
    contact = best_contact;
    return true;
}

bool collide_segment_parallelogram(const ray &r, const vector &o, const vector &u, const vector &v,
                                   vector &point, float &s) {
    plane pl = plane_init_from_points(o, o + u, o + v);
    float t;
    if (!collide_ray_plane_t(r, pl, t) || t < 0.0f || t > 1.0f) return false;
    point = r.origin + r.dir * t;
    // w is u without its part along v, so projecting on it isolates the share of u even in a
    // skewed shape. With u = (4, 0, 0), v = (2, 2, 0) and point - o = (3, 1, 0), w is (2, -2, 0),
    // a is 4 / 8 = 0.5, e is (1, 1, 0) and s is 0.5.
    vector w = u - v * (vector_dot(u, v) / vector_dot(v, v));
    float a = vector_dot(point - o, w) / vector_dot(w, w);
    if (a < 0.0f || a > 1.0f) return false;
    vector e = point - (o + u * a);
    // The length below loses the sign, so points on the wrong side of o, or exactly on the side
    // along u, are refused here.
    if (!(vector_dot(e, v) > 0.0f)) return false;
    s = vector_length(e) / vector_length(v);
    return s >= 0.0f && s <= 1.0f;
}

namespace {

bool line_hits_triangle(const ray &r, const vector &a, const vector &b, const vector &c, float &t) {
    const vector *tri[3] = {&a, &b, &c};
    plane pl = plane_init_from_points(a, b, c);
    vector point;
    return collide_line_triangle(r, tri, pl, point, t);
}

} // namespace

bool collide_ray_quad_param(const ray &r, const vector &a, const vector &b, const vector &c,
                            const vector &e, vector &point, float &s) {
    float t1, t2;
    // The corners run a, b, e, c around the quad. It is split once along b-c and once along a-e;
    // when the corners are not in one plane the two splits meet the line at different depths, and
    // the mean is used.
    if (!line_hits_triangle(r, a, b, c, t1) && !line_hits_triangle(r, e, b, c, t1)) return false;
    if (!line_hits_triangle(r, a, b, e, t2) && !line_hits_triangle(r, a, c, e, t2)) return false;
    point = r.origin + r.dir * ((t1 + t2) * 0.5f);
    vector ca = c - a, eb = e - b;
    // s runs from 0 on side a-b to 1 on side c-e, averaged over the two sides a-c and b-e.
    float s1 = vector_dot(point - a, ca) / vector_length_squared(ca);
    float s2 = vector_dot(point - b, eb) / vector_length_squared(eb);
    s = (s1 + s2) * 0.5f;
    clamp_float(s, 0.0f, 1.0f);
    return true;
}

bool collide_sphere_sphere(const vector &c1, const vector &c2, float r1, float r2) {
    float sum = r1 + r2;
    // Squares spare the root; spheres that merely touch do not count.
    return vector_distance_squared(c1, c2) < sum * sum;
}

bool collide_segment_sphere(vector &point, const vector &a, const vector &b, const vector &centre,
                            float r) {
    vector d = b - a, w = centre - a;
    float len = vector_length(d);
    if (len == 0.0f) {
        point = a;
        return vector_length(w) < r;
    }
    vector u = d * (1.0f / len);
    float proj = vector_dot(u, w);
    if (proj < -r || proj > len + r) return false;
    vector foot = a + u * proj;
    float off = vector_distance(foot, centre);
    if (off >= r) return false;
    // Half the chord the line cuts. With r 5 and off 3 it is 4, so a centre 10 along the segment
    // is entered at 6.
    float half = std::sqrt(r * r - off * off);
    float entry = proj - half;
    // A segment that ends before the sphere, or starts past it, does not touch it.
    if (entry > len || proj + half < 0.0f) return false;
    point = entry < 0.0f ? a : a + u * entry;
    return true;
}

bool collide_ray_sphere(vector &point, float &t, const ray &r, float length, const vector &centre,
                        float radius) {
    if (length == 0.0f) return false;
    vector w = centre - r.origin;
    float proj = vector_dot(r.dir, w);
    // The centre must lie ahead of the origin, and this is decided before the inside test. proj is
    // a distance only if r.dir has unit length.
    if (proj <= 0.0f || proj - length > radius) return false;
    float w2 = vector_length_squared(w);
    if (w2 <= radius * radius) {
        point = r.origin;
        t = 0.0f;
        return true;
    }
    // The half chord squared, by Pythagoras. Radius 5, proj 10 and w2 109 give 16, so dist is 6,
    // and a length of 12 makes t 0.5.
    float e = radius * radius - (w2 - proj * proj);
    if (e < 0.0f) return false;
    float dist = proj - std::sqrt(e);
    if (length < dist) return false;
    point = r.origin + r.dir * dist;
    t = dist / length;
    return true;
}

float segment_sphere_overlap_length(const vector &a, const vector &b, const vector &centre,
                                    float r) {
    vector d = b - a;
    float len = vector_normalize_safe_len(d);
    vector w = centre - a;
    float p = vector_dot(d, w);
    if (p < -r || p >= r + len) return 0.0f;
    float e = r * r - (vector_length_squared(w) - p * p);
    if (e <= 0.0f) return 0.0f;
    float h = std::sqrt(e);
    float t0 = p - h, t1 = p + h;
    // Only the part of the chord shared with the segment counts: len 10, p 2 and h 4 give -2 to 6,
    // cut to 0 to 6, a result of 6.
    clamp_float(t0, 0.0f, len);
    clamp_float(t1, 0.0f, len);
    return t1 - t0;
}

bool sphere_tangent_cone(const vector &eye, const vector &centre, float r, float &circle_radius,
                         float &apex_angle, float &circle_offset) {
    float c = vector_distance(eye, centre);
    if (c <= 0.0f || r <= 0.0f || r >= c) return false;
    // Works on a unit sphere at the origin with the eye k away; the tangent circle then lies 1 / k
    // toward the eye with radius s. For c 5 and r 3, q is 0.6 and s 0.8, giving a circle of radius
    // 2.4 set 1.8 from the centre.
    float k = c / r;
    float s = std::sqrt(k * k - 1.0f) / k;
    float q = 1.0f / k;
    vector to_centre{0.0f, q - k, 0.0f}, to_rim{s, q - k, 0.0f};
    vector_normalize(to_centre);
    vector_normalize(to_rim);
    apex_angle = 2.0f * std::acos(vector_dot(to_centre, to_rim));
    circle_radius = r * s;
    circle_offset = r * q;
    return true;
}

bool aabb_overlap(const vector &min1, const vector &max1, const vector &min2, const vector &max2) {
    // A gap on one axis separates the boxes; equal faces are no gap, so touching boxes overlap.
    for (int i = 0; i < 3; i++)
        if (min1[i] > max2[i] || max1[i] < min2[i]) return false;
    return true;
}

bool aabb_overlap_strict(const vector &min1, const vector &max1, const vector &min2,
                         const vector &max2) {
    for (int i = 0; i < 3; i++)
        if (!(min1[i] < max2[i] && max1[i] > min2[i])) return false;
    return true;
}

bool point_in_aabb(const vector &p, const vector &min, const vector &max) {
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z &&
           p.z <= max.z;
}

bool point_in_aabb_expanded(const vector &p, float r, const vector &min, const vector &max) {
    // The grown box keeps square corners, so a point diagonally off a corner can pass although it
    // is more than r away.
    return point_in_aabb(p, min - vector{r, r, r}, max + vector{r, r, r});
}

bool point_in_obb(const vector &p, const vector &centre, const matrix &orient, const vector &size) {
    return point_in_obb_expanded(p, 0.0f, centre, orient, size);
}

bool point_in_obb_expanded(const vector &p, float r, const vector &centre, const matrix &orient,
                           const vector &size) {
    vector local;
    // In the box's own axes the test becomes an axis-aligned one around zero; size holds full
    // extents, hence the halving.
    vector_rotate(local, p - centre, orient);
    vector half = size * 0.5f + vector{r, r, r};
    return point_in_aabb(local, -half, half);
}

int aabb_outcode(const vector &min, const vector &max, const vector &p) {
    int code = 0;
    // A point on a face sets no bit. The z pair is ordered differently from x and y: its high side
    // has the larger bit.
    if (p.x > max.x) code |= 1;
    if (p.x < min.x) code |= 2;
    if (p.y > max.y) code |= 4;
    if (p.y < min.y) code |= 8;
    if (p.z > max.z) code |= 0x20;
    if (p.z < min.z) code |= 0x10;
    return code;
}

bool collide_segment_aabb(const vector &min, const vector &max, const vector &a, const vector &b,
                          vector &point) {
    int ca = aabb_outcode(min, max, a);
    if (ca == 0) {
        point = a;
        return true;
    }
    int cb = aabb_outcode(min, max, b);
    // A shared bit puts both ends beyond the same face, so the segment cannot reach the box.
    if (ca & cb) return false;
    // Entry faces in the order x, y, z, each only where a lies outside. An end
    // inside the box is reached through one of them too, so the point found is
    // where the segment enters, also when only b is inside.
    struct face {
        int mask, high_bit, axis;
    };
    // Each row holds both bits of an axis, the bit of its high side and the axis index, and must
    // agree with aabb_outcode.
    static const face faces[3] = {{3, 1, 0}, {0xc, 4, 1}, {0x30, 0x20, 2}};
    for (const face &f : faces) {
        if (!(ca & f.mask)) continue;
        int k = f.axis;
        float plane_value = (ca & f.high_bit) ? max[k] : min[k];
        // Never divides by zero: a is beyond this face and b is not, or the shared bit would have
        // returned above. From x = -5 to 5 against min.x = 0, t is 0.5.
        float t = (plane_value - a[k]) / (b[k] - a[k]);
        vector p;
        // The crossing axis takes the face value itself, so rounding cannot move it off the face
        // and only the other two axes need checking.
        for (int i = 0; i < 3; i++)
            p[i] = i == k ? plane_value : a[i] + (b[i] - a[i]) * t;
        int o1 = (k + 1) % 3, o2 = (k + 2) % 3;
        if (min[o1] <= p[o1] && p[o1] <= max[o1] && min[o2] <= p[o2] && p[o2] <= max[o2]) {
            point = p;
            return true;
        }
    }
    if (cb == 0) {
        // Rounding kept every crossing a hair outside; the end is inside all the same.
        point = b;
        return true;
    }
    return false;
}

bool collide_ray_aabb(const vector &min, const vector &max, const vector &origin, const vector &dir,
                      vector &point) {
    bool inside = true;
    bool middle[3];
    float candidate[3];
    for (int i = 0; i < 3; i++) {
        middle[i] = false;
        if (origin[i] < min[i]) {
            candidate[i] = min[i];
            inside = false;
        } else if (origin[i] > max[i]) {
            candidate[i] = max[i];
            inside = false;
        } else {
            middle[i] = true;
            candidate[i] = 0.0f;
        }
    }
    if (inside) {
        point = origin;
        return true;
    }
    float dist[3];
    // -1 marks an axis without a usable entry face, so a forward crossing wins over it.
    for (int i = 0; i < 3; i++)
        dist[i] = (middle[i] || dir[i] == 0.0f) ? -1.0f : (candidate[i] - origin[i]) / dir[i];
    // The ray is in the box only after passing each candidate face, so the farthest one is the
    // entry. Distances 2 on x and 5 on y pick y, and x is then checked at 5.
    int pick = 0;
    for (int i = 1; i < 3; i++)
        if (dist[i] > dist[pick]) pick = i;
    if (dist[pick] < 0.0f) return false;
    vector p;
    for (int i = 0; i < 3; i++) {
        if (i == pick) {
            p[i] = candidate[i];
            continue;
        }
        p[i] = origin[i] + dir[i] * dist[pick];
        // Also refuses a ray that starts outside on this axis and does not move along it.
        if (p[i] < min[i] || p[i] > max[i]) return false;
    }
    point = p;
    return true;
}

bool collide_segment_obb(const vector &centre, const matrix &orient, const vector &size,
                         const vector &a, const vector &b, vector &point) {
    vector la, lb, local;
    vector_rotate(la, a - centre, orient);
    vector_rotate(lb, b - centre, orient);
    vector half = size * 0.5f;
    bool hit = collide_segment_aabb(-half, half, la, lb, local);
    if (hit) {
        vector_unrotate(point, local, orient);
        point += centre;
    }
    return hit;
}

bool collide_ray_obb(const ray &r, const vector &centre, const matrix &orient, const vector &size,
                     vector &point) {
    vector lo, ld, local;
    vector_rotate(lo, r.origin - centre, orient);
    // A direction is only turned, not shifted by the centre.
    vector_rotate(ld, r.dir, orient);
    vector half = size * 0.5f;
    bool hit = collide_ray_aabb(-half, half, lo, ld, local);
    if (hit) {
        vector_unrotate(point, local, orient);
        point += centre;
    }
    return hit;
}

// Separating-axis test in box 1's frame, where offset is the centre of box 2: an axis on which the
// centres lie farther apart than both boxes reach proves them apart. Touching boxes count as
// overlapping.
int obb_overlap(const matrix34 &rotation, const vector &offset, const vector &half_a,
                const vector &half_b) {
    // Column j of b is box 2's axis j in box 1's frame; the epsilon keeps
    // near-parallel edge pairs from giving a false separation.
    float b[3][3], bf[3][3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            b[i][j] = rotation.m[i * 4 + j];
            bf[i][j] = std::fabs(b[i][j]) + 1e-6f;
        }
    }
    const vector &t = offset;
    auto a_axis = [&](int i) {
        float rb = half_b.x * bf[i][0] + half_b.y * bf[i][1] + half_b.z * bf[i][2];
        return std::fabs(t[i]) > half_a[i] + rb;
    };
    auto b_axis = [&](int j) {
        float s = t.x * b[0][j] + t.y * b[1][j] + t.z * b[2][j];
        float ra = half_a.x * bf[0][j] + half_a.y * bf[1][j] + half_a.z * bf[2][j];
        return std::fabs(s) > half_b[j] + ra;
    };
    // The order of the tests fixes the returned numbers, so it cannot be changed without changing
    // the result.
    if (a_axis(0)) return 1;
    if (b_axis(0)) return 2;
    if (a_axis(1)) return 3;
    if (a_axis(2)) return 4;
    if (b_axis(1)) return 5;
    if (b_axis(2)) return 6;
    int number = 7;
    for (int i = 0; i < 3; i++) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; j++, number++) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // Projects the offset on the cross product of box 1's axis i and box 2's axis j. Its
            // length is not normalised, as it scales both sides of the comparison alike. The
            // number is 7 + 3 * i + j, so i 1 and j 2 give 12.
            float s = t[i2] * b[i1][j] - t[i1] * b[i2][j];
            float ra = half_a[i1] * bf[i2][j] + half_a[i2] * bf[i1][j];
            float rb = half_b[j1] * bf[i][j2] + half_b[j2] * bf[i][j1];
            if (std::fabs(s) > ra + rb) return number;
        }
    }
    return 0;
}

float closest_point_on_segment(const vector &p, const vector &a, const vector &b, vector &out) {
    vector u = b - a;
    float len = vector_length(u);
    if (len == 0.0f) {
        out = a;
        return 0.0f;
    }
    u *= 1.0f / len;
    // A distance from a, not a fraction: on a segment 10 long, a point past b returns 10.
    float s = vector_dot(u, p - a);
    clamp_float(s, 0.0f, len);
    out = a + u * s;
    return s;
}

float closest_point_on_line(const vector &p, const ray &r, vector &out) {
    float t = vector_dot(p - r.origin, r.dir);
    out = r.origin + r.dir * t;
    return t;
}

bool segments_intersect_2d(const vector &p0, const vector &p1, const vector &q0, const vector &q1) {
    float den = (q1.y - q0.y) * (p1.x - p0.x) - (q1.x - q0.x) * (p1.y - p0.y);
    // Parallel segments give false, even when they lie on one line and overlap.
    if (den == 0.0f) return false;
    // ua and ub are fractions along p and q, ends included. (0, 0)-(4, 0) against (1, -1)-(1, 3)
    // has den 16 and gives 0.25 for both.
    float ua = ((q1.x - q0.x) * (p0.y - q0.y) - (q1.y - q0.y) * (p0.x - q0.x)) / den;
    float ub = ((p1.x - p0.x) * (p0.y - q0.y) - (p1.y - p0.y) * (p0.x - q0.x)) / den;
    return ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f;
}
