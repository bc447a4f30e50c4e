/*
 * Implements the larger vector, plane and 2D routines on top of the inline arithmetic of the
 * header. Changes of frame go through vector_rotate and its reverse vector_unrotate, on which axis
 * rotation, slerp and cone sampling are built. Normalising comes in two kinds: plain forms divide
 * by the length and need a non-zero input, while safe forms fall back to the x axis. Many
 * geometric helpers take a direction or normal and assume it has unit length without checking.
 */
#include "ysdk/math/vector.h"

#include "ysdk/math/fastmath.h"
#include "ysdk/math/matrix.h"

const vector zero_vector{0.0f, 0.0f, 0.0f};
const vector2 zero_vector2{0.0f, 0.0f};

// Estimates the length without a square root by sorting the absolute components and weighting them
// 1, 0.375 and 0.1875. (3, 4, 0) gives 4 + 1.125 = 5.125 instead of 5.
float vector_fast_length(const vector &a) {
    float l = std::fabs(a.x);
    float m = std::fabs(a.y);
    float s = std::fabs(a.z);
    if (l < m) {
        float t = l;
        l = m;
        m = t;
    }
    if (m < s) {
        float t = m;
        m = s;
        s = t;
        // The smallest slot is settled by now, but the value just moved into m may still exceed l.
        if (l < m) {
            t = l;
            l = m;
            m = t;
        }
    }
    return l + 1.5f * (0.25f * m + 0.125f * s);
}

// Leaves the unit direction from b to a in out and returns the distance. The points must differ,
// or out becomes NaN.
float vector_sub_and_length(vector &out, const vector &a, const vector &b) {
    vector_sub(out, a, b);
    return vector_normalize_len(out);
}

vector &vector_normalized(vector &out, const vector &a) {
    float k = 1.0f / vector_length(a);
    return vector_scale(out, a, k);
}

vector &vector_normalized_safe(vector &out, const vector &a) {
    float len = vector_length(a);
    // A NaN length fails this test too and so ends in the fallback.
    if (len > 0.0f) return vector_scale(out, a, 1.0f / len);
    return vector_set(out, 1.0f, 0.0f, 0.0f);
}

void vector_normalize(vector &a) {
    vector_normalized(a, a);
}

float vector_normalize_len(vector &a) {
    float len = vector_length(a);
    a *= 1.0f / len;
    return len;
}

void vector_normalize_safe(vector &a) {
    vector_normalized_safe(a, a);
}

float vector_normalize_safe_len(vector &a) {
    float len = vector_length(a);
    if (len > 0.0f) {
        a *= 1.0f / len;
        return len;
    }
    vector_set(a, 1.0f, 0.0f, 0.0f);
    // Returns 1 for a zero vector, matching the unit fallback, so a caller cannot detect the zero
    // case by testing for 0.
    return 1.0f;
}

// Dotting with the rows expresses v in the frame of m; the full result is built before out is
// written, so out may be v.
vector &vector_rotate(vector &out, const vector &v, const matrix &m) {
    out = {vector_dot(v, m.rvec), vector_dot(v, m.uvec), vector_dot(v, m.fvec)};
    return out;
}

vector &vector_rotate_in_place(vector &v, const matrix &m) {
    return vector_rotate(v, v, m);
}

// Sums the rows weighted by v, which is multiplication by the transpose. It undoes vector_rotate
// only if the rows are orthonormal.
vector &vector_unrotate(vector &out, const vector &v, const matrix &m) {
    out = m.rvec * v.x + m.uvec * v.y + m.fvec * v.z;
    return out;
}

vector &vector_unrotate_in_place(vector &v, const matrix &m) {
    return vector_unrotate(v, v, m);
}

// The origin is subtracted before rotating; vector_local_to_world undoes the steps in reverse
// order.
void vector_world_to_local(vector &p, const vector &origin, const matrix &m) {
    vector d = p - origin;
    vector_rotate(p, d, m);
}

void vector_local_to_world(vector &p, const vector &origin, const matrix &m) {
    vector_unrotate_in_place(p, m);
    p += origin;
}

// Moves the point into a frame whose fvec is meant to lie along axis, turns it there about the
// local z axis, then goes back. The frame must be the same in both directions, and centre is
// removed first and restored last.
vector &vector_rotate_about_axis(vector &out, const vector &p, float angle, const vector &centre,
                                 const vector &axis) {
    matrix frame;
    matrix_from_fvec(frame, axis);
    matrix bank;
    matrix_from_angles(bank, 0.0f, angle, 0.0f);
    vector v = p - centre;
    vector_rotate_in_place(v, frame);
    vector_rotate_in_place(v, bank);
    vector_unrotate_in_place(v, frame);
    out = v + centre;
    return out;
}

// The cross product of two successive edges has twice the triangle's area as its length. (0,0,0),
// (1,0,0), (0,1,0) gives (0, 0, 1); reversing the winding flips the sign.
vector &vector_triangle_perp(vector &out, const vector &p0, const vector &p1, const vector &p2) {
    return vector_cross(out, p1 - p0, p2 - p1);
}

// The points must not be collinear, since the perpendicular would then be zero and cannot be
// normalised.
vector &vector_triangle_normal(vector &out, const vector &p0, const vector &p1, const vector &p2) {
    vector_triangle_perp(out, p0, p1, p2);
    vector_normalize(out);
    return out;
}

// Picks the dominant axis of n to drop, so that a projected polygon keeps as much area as
// possible, and returns the other two as i and j. Ties go to the later axis.
void vector_projection_axes(const vector &n, int &axis, int &i, int &j) {
    static const int pairs[3][2] = {{2, 1}, {0, 2}, {1, 0}};
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int k;
    if (ax > ay)
        k = ax > az ? 0 : 2;
    else
        k = ay > az ? 1 : 2;
    axis = k;
    // Swapping i and j by sign keeps the projected winding the same for opposite faces: (0, 0, 1)
    // gives i = 1, j = 0 and (0, 0, -1) gives i = 0, j = 1.
    if (n[k] > 0.0f) {
        i = pairs[k][0];
        j = pairs[k][1];
    } else {
        i = pairs[k][1];
        j = pairs[k][0];
    }
}

// Returns the signed length along dir, which must be a unit vector for out to be the true
// projection.
float vector_project_onto(vector &out, const vector &v, const vector &dir) {
    float d = vector_dot(v, dir);
    vector_scale(out, dir, d);
    return d;
}

vector &vector_remove_component(vector &out, const vector &v, const vector &dir) {
    float d = vector_dot(v, dir);
    out = v - dir * d;
    return out;
}

float vector_plane_offset(const vector &p, const vector &q, const vector &n) {
    return vector_dot(n, p - q);
}

vector &vector_project_to_plane(vector &out, const vector &p, const vector &q, const vector &n) {
    float k = vector_dot(p, n) - vector_dot(q, n);
    out = p - n * k;
    return out;
}

// Gives the cosine between unit n and the direction from q to p; the two points must differ.
float vector_dot_direction(const vector &n, const vector &p, const vector &q) {
    vector d = p - q;
    vector_normalize(d);
    return vector_dot(n, d);
}

float vector_signed_angle(const vector &a, const vector &b, const vector &n) {
    vector ua, ub, un, c;
    vector_normalized(ua, a);
    vector_normalized(ub, b);
    vector_normalized(un, n);
    float angle = std::acos(vector_dot(ua, ub));
    vector_cross(c, a, b);
    // acos covers only 0 to pi, so the side of n on which a x b lies supplies the sign. Opposite
    // vectors have a zero cross product and keep +pi.
    if (vector_dot(c, un) < 0.0f) angle = -angle;
    return angle;
}

// Needs unit vectors that are not parallel, because their cross product serves as the axis.
vector &vector_slerp_unit(vector &out, const vector &a, const vector &b, float t) {
    vector w;
    vector_cross(w, a, b);
    vector_normalize(w);
    float angle = std::acos(vector_dot(a, b));
    // The angle is negated because vector_rotate_about_axis counts the other way round a x b.
    return vector_rotate_about_axis(out, a, -angle * t, zero_vector, w);
}

// The lengths of a and b are dropped: this interpolates direction only.
vector &vector_slerp(vector &out, const vector &a, const vector &b, float t) {
    vector ua, ub;
    vector_normalized_safe(ua, a);
    vector_normalized_safe(ub, b);
    return vector_slerp_unit(out, ua, ub, t);
}

// Starts from the most distant pair of axis extremes and grows the sphere over any point left
// outside. The result encloses the points but need not be the smallest sphere. Needs at least one
// point, with coordinates inside the 1e8 start values.
void vector_bounding_sphere(const vector *points, int count, vector &centre, float &radius) {
    vector min_pt[3], max_pt[3];
    for (int k = 0; k < 3; k++) {
        min_pt[k] = {1e8f, 1e8f, 1e8f};
        max_pt[k] = {-1e8f, -1e8f, -1e8f};
    }
    for (int n = 0; n < count; n++) {
        for (int k = 0; k < 3; k++) {
            // Whole points are kept, not just the extreme coordinate, because the distance between
            // them is needed below.
            if (points[n][k] < min_pt[k][k]) min_pt[k] = points[n];
            if (points[n][k] > max_pt[k][k]) max_pt[k] = points[n];
        }
    }
    float sx = vector_distance_squared(max_pt[0], min_pt[0]);
    float sy = vector_distance_squared(max_pt[1], min_pt[1]);
    float sz = vector_distance_squared(max_pt[2], min_pt[2]);
    int pick = 0;
    float span = sx;
    if (sy > span) {
        pick = 1;
        span = sy;
    }
    if (sz > span) pick = 2;
    vector c = (min_pt[pick] + max_pt[pick]) * 0.5f;
    float r2 = vector_distance_squared(max_pt[pick], c);
    float r = std::sqrt(r2);
    for (int n = 0; n < count; n++) {
        float d2 = vector_distance_squared(points[n], c);
        if (d2 > r2) {
            float d = std::sqrt(d2);
            // The new sphere spans from the old far side to the point. With r = 1 and d = 3, the
            // radius becomes 2 and the centre moves 1 towards the point, so the old sphere stays
            // covered.
            float r_new = (d + r) * 0.5f;
            r2 = r_new * r_new;
            float k = d - r_new;
            c = (c * r_new + points[n] * k) * (1.0f / d);
            r = r_new;
        }
    }
    centre = c;
    radius = r;
}

// Splits the polygon into a fan around points[0] and weights each triangle's centroid by its area.
// Areas are unsigned, so the polygon must be convex. Fewer than three points give area 0 and a
// zero centroid.
float polygon_area_centroid(int count, const vector *points, vector &centroid) {
    float total = 0.0f;
    for (int i = 1; i < count - 1; i++) {
        vector perp;
        vector_triangle_perp(perp, points[0], points[i], points[i + 1]);
        total += vector_length(perp) * 0.5f;
    }
    vector c{0.0f, 0.0f, 0.0f};
    // A second pass is needed because each weight divides by the finished total, which must not be
    // 0.
    for (int i = 1; i < count - 1; i++) {
        vector perp;
        vector_triangle_perp(perp, points[0], points[i], points[i + 1]);
        float area = vector_length(perp) * 0.5f;
        c += (points[0] + points[i] + points[i + 1]) * (1.0f / 3.0f) * (area / total);
    }
    centroid = c;
    return total;
}

// Equal steps in z cover equal areas of a unit sphere, so drawing z and the turn separately does
// not crowd the pole. min_z must lie in [-1, 1], or the square root may get a negative argument.
vector &vector_random_unit_min_z(vector &out, float min_z) {
    float z = frand_range(min_z, 1.0f);
    float a = frand() * 6.2831855f;
    float r = std::sqrt(1.0f - z * z);
    return vector_set(out, r * std::cos(a), r * std::sin(a), z);
}

vector &vector_random_unit(vector &out) {
    return vector_random_unit_min_z(out, -1.0f);
}

vector &vector_random_unit_b(vector &out) {
    return vector_random_unit_min_z(out, -1.0f);
}

vector &vector_random_in_cone(vector &out, const vector &dir, float cos_half_angle) {
    vector local;
    vector_random_unit_min_z(local, cos_half_angle);
    matrix m;
    matrix_from_fvec_raw(m, dir);
    // The sample lies around local z, and unrotating maps local z onto m.fvec. A cosine of 0
    // allows a half sphere, -1 the whole sphere.
    return vector_unrotate(out, local, m);
}

float vector2_normalize_safe_len(vector2 &a) {
    float len = vector2_length(a);
    if (len > 0.0f) {
        float k = 1.0f / len;
        a.x *= k;
        a.y *= k;
        return len;
    }
    a = {1.0f, 0.0f};
    return 1.0f;
}

float vector2_point_line_dist_sq(const vector2 &p, const vector2 &a, const vector2 &b) {
    vector2 d{b.x - a.x, b.y - a.y};
    vector2 w{p.x - a.x, p.y - a.y};
    float wd = w.x * d.x + w.y * d.y;
    // Pythagoras on the infinite line through a and b, which must differ. For p = (1, 2), a = (0,
    // 0), b = (4, 0) this is 5 - 16/16 = 4.
    return vector2_length_squared(w) - wd * wd / vector2_length_squared(d);
}

float vector2_closest_on_segment(const vector2 &p, const vector2 &a, const vector2 &b,
                                 vector2 &out) {
    vector2 d{b.x - a.x, b.y - a.y};
    vector2 w{p.x - a.x, p.y - a.y};
    // t is the fraction of the way from a to b; clamping it keeps the point on the segment. a and
    // b must differ.
    float t = (w.x * d.x + w.y * d.y) / vector2_length_squared(d);
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    out = {a.x + t * d.x, a.y + t * d.y};
    // p is read again after out is written, so out must not be p.
    return vector2_distance_squared(p, out);
}

plane &plane_from_normal_point(plane &pl, const vector &normal, const vector &point) {
    pl.normal = normal;
    // Chosen so that plane_dist gives 0 at the point.
    pl.d = -vector_dot(normal, point);
    return pl;
}

// Returns the caller's normal, not the plane's copy of it.
const vector &plane_from_normal_point_b(plane &pl, const vector &normal, const vector &point) {
    plane_from_normal_point(pl, normal, point);
    return normal;
}

plane &plane_set_from_points(plane &pl, const vector &p0, const vector &p1, const vector &p2) {
    vector_triangle_normal(pl.normal, p0, p1, p2);
    pl.d = -vector_dot(pl.normal, p0);
    return pl;
}

plane plane_init_from_points(const vector &p0, const vector &p1, const vector &p2) {
    plane pl;
    plane_set_from_points(pl, p0, p1, p2);
    return pl;
}

// Subtracts the signed distance along the normal, which lands on the plane only for a unit normal.
vector &plane_project_point(vector &out, const plane &pl, const vector &p) {
    float k = plane_dist(pl, p);
    out = p - pl.normal * k;
    return out;
}
