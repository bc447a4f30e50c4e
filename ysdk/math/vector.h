/*
 * Defines the plain 3D vector, 2D vector and plane types, with their small operations inline and
 * the longer ones declared for vector.cpp. Most operations exist as free functions that write to
 * an out reference and return it, so calls can be nested; the operators on vector serve
 * expressions. Lengths, distances and comparisons build on a few primitives such as
 * vector_length_squared and vector_dot. Zero vectors, unit normals and index ranges are the
 * caller's responsibility unless a function has a safe form.
 */
#pragma once

#include <cmath>

// Three floats x, y, z; world frame is y-up, x right, z forward. Default
// construction leaves the components undefined on purpose (hot loops).
struct vector {
    float x, y, z;

    // Defaulted, so "vector v;" holds garbage until it is written, while "vector v{};" is zeroed.
    vector() = default;
    constexpr vector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    // No range check: 0 is x, 1 is y and any other index yields z.
    float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    vector operator+(const vector &b) const { return {x + b.x, y + b.y, z + b.z}; }
    vector operator-(const vector &b) const { return {x - b.x, y - b.y, z - b.z}; }
    vector operator-() const { return {-x, -y, -z}; }
    vector operator*(float s) const { return {x * s, y * s, z * s}; }
    vector &operator+=(const vector &b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    vector &operator-=(const vector &b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    vector &operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
};

// Lets the scalar stand on the left; the member operator covers only vector * float.
inline vector operator*(float s, const vector &a) {
    return a * s;
}

struct vector2 {
    float x, y;

    // Leaves x and y unset, as the default constructor of vector does.
    vector2() = default;
    constexpr vector2(float ax, float ay) : x(ax), y(ay) {}
};

// A point p is on the plane when dot(normal, p) + d == 0.
struct plane {
    // The plane functions do not normalise it, but plane_dist is a true distance only when it has
    // unit length.
    vector normal;
    // Minus the distance of the plane from the origin along a unit normal: the plane y = 3 with
    // normal (0, 1, 0) has d = -3.
    float d;
};

// A forward declaration is enough because matrix appears here only by reference; code that touches
// its rows must include matrix.h.
struct matrix;

extern const vector zero_vector;
extern const vector2 zero_vector2;

// --- construction and assignment
inline void vector_ctor(vector &) {}
inline vector &vector_set(vector &v, float x, float y, float z) {
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}
inline vector &vector_set_xyz(vector &v, float x, float y, float z) {
    return vector_set(v, x, y, z);
}
inline vector &vector_assign(vector &v, const vector &src) {
    v = src;
    return v;
}
// Writes src to both v and out and returns out, not v.
inline vector &vector_assign_copy(vector &v, const vector &src, vector &out) {
    v = src;
    out = v;
    return out;
}
inline void vector_zero(vector &v) {
    v = {0.0f, 0.0f, 0.0f};
}
// Points into v itself, so it is valid only as long as v lives. Follows the index rule of
// operator[].
inline float *vec3_index(vector &v, int i) {
    return &v[i];
}

// --- arithmetic; out may alias an input
inline vector &vector_add(vector &out, const vector &a, const vector &b) {
    out = {a.x + b.x, a.y + b.y, a.z + b.z};
    return out;
}
inline vector &vector_add_in_place(vector &a, const vector &b) {
    return a += b;
}
inline vector &vector_sub(vector &out, const vector &a, const vector &b) {
    out = {a.x - b.x, a.y - b.y, a.z - b.z};
    return out;
}
inline vector &vector_sub_in_place(vector &a, const vector &b) {
    return a -= b;
}
inline vector &vector_scale(vector &out, const vector &a, float s) {
    out = {a.x * s, a.y * s, a.z * s};
    return out;
}
inline vector &vector_scale_in_place(vector &a, float s) {
    return a *= s;
}
inline vector &vector_scaled(vector &out, float s, const vector &a) {
    return vector_scale(out, a, s);
}
// Divides each component directly, whereas vec3_div_assign multiplies by a reciprocal; the two can
// differ in the last bit. Neither guards against s = 0.
inline vector &vec3_div_scalar(vector &out, const vector &a, float s) {
    out = {a.x / s, a.y / s, a.z / s};
    return out;
}
inline vector &vec3_div_assign(vector &a, float s) {
    float k = 1.0f / s;
    return a *= k;
}
// Shifts every component by s, which changes direction as well as length; it is not a move along
// the vector.
inline vector &vector_add_scalar(vector &out, const vector &a, float s) {
    out = {a.x + s, a.y + s, a.z + s};
    return out;
}
inline vector &vector_add_scalar_in_place(vector &a, float s) {
    return vector_add_scalar(a, a, s);
}
inline vector &vector_sub_scalar(vector &out, const vector &a, float s) {
    out = {a.x - s, a.y - s, a.z - s};
    return out;
}
inline vector &vector_sub_scalar_in_place(vector &a, float s) {
    return vector_sub_scalar(a, a, s);
}
inline vector &vector_negate(vector &out, const vector &a) {
    out = {-a.x, -a.y, -a.z};
    return out;
}
inline vector &vector_negated(vector &out, const vector &a) {
    return vector_negate(out, a);
}
inline vector &vector_negate_in_place(vector &a) {
    return vector_negate(a, a);
}
inline float vector_dot(const vector &a, const vector &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Saves building a temporary vector when the second operand is held as loose components.
inline float vector_dot_xyz(const vector &a, float x, float y, float z) {
    return a.x * x + a.y * y + a.z * z;
}
// Follows the usual component formula: x cross y gives z, and swapping a and b negates the result.
// Parallel inputs give zero.
inline vector &vector_cross(vector &out, const vector &a, const vector &b) {
    out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return out;
}

// --- comparisons
inline bool vec3_equal(const vector &a, const vector &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool vector_not_equal(const vector &a, const vector &b) {
    return !vec3_equal(a, b);
}
// Strict: a difference of exactly 0.0001 is not equal.
inline bool vector_nearly_equal(const vector &a, const vector &b) {
    // A NaN component makes its comparison false, so such vectors never count as nearly equal. The
    // tolerance is absolute and does not scale with the size of the values.
    return std::fabs(a.x - b.x) < 0.0001f && std::fabs(a.y - b.y) < 0.0001f &&
           std::fabs(a.z - b.z) < 0.0001f;
}
inline bool vector_is_zero(const vector &a) {
    return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f;
}
// Rejects NaN only; infinite components pass.
inline bool vector_is_valid(const vector &a) {
    return !std::isnan(a.x) && !std::isnan(a.y) && !std::isnan(a.z);
}

// --- lengths and distances
inline float vector_length_squared(const vector &a) {
    return a.x * a.x + a.y * a.y + a.z * a.z;
}
inline float vector_length(const vector &a) {
    return std::sqrt(vector_length_squared(a));
}
// An estimate whose error depends on direction: (1, 1, 1) gives 1.5625 instead of 1.732. Suitable
// for rough tests, not for normalising.
float vector_fast_length(const vector &a);
inline float vector_distance(const vector &a, const vector &b) {
    return vector_length(a - b);
}
inline float vector_distance_squared(const vector &a, const vector &b) {
    return vector_length_squared(a - b);
}
// Carries the same direction-dependent error as vector_fast_length.
inline float vector_fast_distance(const vector &a, const vector &b) {
    return vector_fast_length(a - b);
}
float vector_sub_and_length(vector &out, const vector &a, const vector &b);

// --- normalisation; the forms without "safe" expect a non-zero vector
vector &vector_normalized(vector &out, const vector &a);
// A zero vector yields (1, 0, 0), so the result has a usable direction.
vector &vector_normalized_safe(vector &out, const vector &a);
void vector_normalize(vector &a);
// Returns the length held before normalising.
float vector_normalize_len(vector &a);
void vector_normalize_safe(vector &a);
float vector_normalize_safe_len(vector &a);

// --- rotation by an orientation (rows rvec, uvec, fvec)
vector &vector_rotate(vector &out, const vector &v, const matrix &m);
// Rotates into the frame of m; the unrotate pair leads back out.
vector &vector_rotate_in_place(vector &v, const matrix &m);
vector &vector_unrotate(vector &out, const vector &v, const matrix &m);
vector &vector_unrotate_in_place(vector &v, const matrix &m);
// p is both input and output.
void vector_world_to_local(vector &p, const vector &origin, const matrix &m);
void vector_local_to_world(vector &p, const vector &origin, const matrix &m);
vector &vector_rotate_about_axis(vector &out, const vector &p, float angle, const vector &centre,
                                 const vector &axis);

// --- geometry
vector &vector_triangle_perp(vector &out, const vector &p0, const vector &p1, const vector &p2);
vector &vector_triangle_normal(vector &out, const vector &p0, const vector &p1, const vector &p2);
// axis receives the dropped coordinate, i and j the two kept ones, all usable as operator[]
// indices.
void vector_projection_axes(const vector &n, int &axis, int &i, int &j);
float vector_project_onto(vector &out, const vector &v, const vector &dir);
vector &vector_remove_component(vector &out, const vector &v, const vector &dir);
// Positive when p lies on the side of q that n points to.
float vector_plane_offset(const vector &p, const vector &q, const vector &n);
vector &vector_project_to_plane(vector &out, const vector &p, const vector &q, const vector &n);
float vector_dot_direction(const vector &n, const vector &p, const vector &q);
// Result in radians from -pi to pi, positive when a x b points along n. a, b and n may have any
// non-zero length.
float vector_signed_angle(const vector &a, const vector &b, const vector &n);
vector &vector_slerp_unit(vector &out, const vector &a, const vector &b, float t);
vector &vector_slerp(vector &out, const vector &a, const vector &b, float t);
// radius is a plain length, not squared.
void vector_bounding_sphere(const vector *points, int count, vector &centre, float &radius);
// Returns the area and writes the centroid through the last argument.
float polygon_area_centroid(int count, const vector *points, vector &centroid);

// --- random directions
vector &vector_random_unit(vector &out);
vector &vector_random_unit_b(vector &out);
vector &vector_random_unit_min_z(vector &out, float min_z);
// The cone is given by the cosine of its half angle, so a smaller value means a wider cone.
vector &vector_random_in_cone(vector &out, const vector &dir, float cos_half_angle);

// --- vector2
inline vector2 &vec2_set(vector2 &v, float x, float y) {
    v.x = x;
    v.y = y;
    return v;
}
inline vector2 &vec2_copy(vector2 &v, const vector2 &src) {
    v = src;
    return v;
}
// The temporary is built before the assignment, so out may be a or b, as in the 3D forms.
inline vector2 &vec2_sub(vector2 &out, const vector2 &a, const vector2 &b) {
    out = {a.x - b.x, a.y - b.y};
    return out;
}
inline vector2 &vector2_add(vector2 &out, const vector2 &a, const vector2 &b) {
    out = {a.x + b.x, a.y + b.y};
    return out;
}
inline vector2 &vector2_scaled(vector2 &out, float s, const vector2 &a) {
    out = {a.x * s, a.y * s};
    return out;
}
inline vector2 &vector2_negate_in_place(vector2 &a) {
    a = {-a.x, -a.y};
    return a;
}
inline float vector2_length_squared(const vector2 &a) {
    return a.x * a.x + a.y * a.y;
}
inline float vector2_length(const vector2 &a) {
    return std::sqrt(vector2_length_squared(a));
}
inline float vector2_distance_squared(const vector2 &a, const vector2 &b) {
    vector2 d{a.x - b.x, a.y - b.y};
    return vector2_length_squared(d);
}
// Prefer the squared form for comparisons, which saves the root.
inline float vector2_distance(const vector2 &a, const vector2 &b) {
    return std::sqrt(vector2_distance_squared(a, b));
}
float vector2_normalize_safe_len(vector2 &a);
// Measures to the infinite line, unlike vector2_closest_on_segment, which stops at the ends.
float vector2_point_line_dist_sq(const vector2 &p, const vector2 &a, const vector2 &b);
// Returns the squared distance and writes the nearest point to out.
float vector2_closest_on_segment(const vector2 &p, const vector2 &a, const vector2 &b,
                                 vector2 &out);

// --- planes
plane &plane_from_normal_point(plane &pl, const vector &normal, const vector &point);
const vector &plane_from_normal_point_b(plane &pl, const vector &normal, const vector &point);
// The winding of the points decides which way the normal faces.
plane &plane_set_from_points(plane &pl, const vector &p0, const vector &p1, const vector &p2);
plane plane_init_from_points(const vector &p0, const vector &p1, const vector &p2);
// Positive on the side the normal points to, negative behind it. With normal (0, 1, 0) and d = -3,
// the point (0, 5, 0) gives 2.
inline float plane_dist(const plane &pl, const vector &p) {
    return vector_dot(pl.normal, p) + pl.d;
}
vector &plane_project_point(vector &out, const plane &pl, const vector &p);
inline plane &plane_assign(plane &pl, const plane &src) {
    pl = src;
    return pl;
}
inline void plane_copy(plane &pl, const plane &src) {
    pl = src;
}
// Both parts must flip together: the same points stay on the plane, but plane_dist changes sign.
inline plane &plane_negate(plane &pl) {
    pl.normal = -pl.normal;
    pl.d = -pl.d;
    return pl;
}
// Gives the point of the plane nearest the origin. This relies on a unit normal, since only then
// does dot(normal, out) equal -d.
inline vector &plane_get_point(vector &out, const plane &pl) {
    return vector_scale(out, pl.normal, -pl.d);
}
