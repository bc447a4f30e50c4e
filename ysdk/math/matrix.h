/*
 * Defines orientation and rigid-transform types and the functions that build, combine, invert and
 * turn them. Most functions write to a reference parameter and return it, so calls can be nested.
 * An orientation is usually made from angles, an axis or a direction, combined with
 * matrix_multiply, and squared up again by one of the orthogonalising functions when rounding
 * builds up. matrix43 adds a position, and matrix43_to_matrix34 converts the pair for code that
 * uses column vectors.
 */
#pragma once

#include "ysdk/math/vector.h"

// Orientation: rows are the object's right, up and forward axes in world
// coordinates. m[i][j] is component j of row i.
struct matrix {
    // The order must match operator[], where 0, 1 and 2 mean right, up and forward.
    vector rvec, uvec, fvec;

    matrix() = default;
    constexpr matrix(const vector &r, const vector &u, const vector &f)
        : rvec(r), uvec(u), fvec(f) {}

    // No range check: any index other than 0 or 1 yields fvec.
    vector &operator[](int i) { return i == 0 ? rvec : (i == 1 ? uvec : fvec); }
    const vector &operator[](int i) const { return i == 0 ? rvec : (i == 1 ? uvec : fvec); }
};

// Rigid transform: local p maps to p.x*rvec + p.y*uvec + p.z*fvec + pos.
struct matrix43 {
    // Expected to be orthonormal, because matrix43_inverted inverts it by transposing.
    matrix rot;
    vector pos;
};

// Column-vector layout (R*p + t), three rows of four; transpose of matrix43.
struct matrix34 {
    // Row r, column c is at r * 4 + c, so the translation sits at 3, 7 and 11.
    float m[12];
};

// A forward declaration is enough, as quat appears below only by reference.
struct quat;

extern const matrix identity_matrix;
extern const matrix43 identity_matrix43;

// --- construction
inline void matrix_ctor(matrix &) {}
inline void matrix_copy(matrix &dst, const matrix &src) {
    dst = src;
}
inline matrix &matrix_assign(matrix &dst, const matrix &src) {
    dst = src;
    return dst;
}
inline matrix &matrix_make(matrix &m, const vector &r, const vector &u, const vector &f) {
    m.rvec = r;
    m.uvec = u;
    m.fvec = f;
    return m;
}
inline matrix &matrix_identity(matrix &m) {
    m = identity_matrix;
    return m;
}
// Arguments are sine and cosine pairs for pitch, bank and heading, useful when the caller already
// has them.
matrix &matrix_from_sincos(matrix &m, float sp, float cp, float sb, float cb, float sh, float ch);
matrix matrix_ctor_sincos(float sp, float cp, float sb, float cb, float sh, float ch);
// Angles are pitch (positive looks down), bank, heading (+z toward +x).
matrix &matrix_from_angles(matrix &m, float pitch, float bank, float heading);
matrix matrix_ctor_angles(float pitch, float bank, float heading);
// The axis must be unit length and the angle is in radians.
matrix &matrix_from_axis_angle(matrix &m, const vector &axis, float angle);
matrix matrix_ctor_axis_angle(const vector &axis, float angle);
matrix &matrix_from_fvec(matrix &m, const vector &f);
// Skips the normalising step of matrix_from_fvec, so f must already be unit length.
matrix &matrix_from_fvec_raw(matrix &m, const vector &f);
// The hint need not be perpendicular or unit length; forward wins where the two disagree.
matrix &matrix_from_fvec_uvec(matrix &m, const vector &f, const vector &up_hint);
matrix &matrix_from_fvec_rvec(matrix &m, const vector &f, const vector &right_hint);
matrix &matrix_random(matrix &m);

// --- products, conversions and tests
// out = b*a: b given in the frame of a, expressed in the frame a is given in.
matrix &matrix_multiply(const matrix &a, const matrix &b, matrix &out);
// out = transpose(b)*a.
matrix &matrix_multiply_by_transpose(const matrix &a, const matrix &b, matrix &out);
matrix &matrix_transposed(matrix &out, const matrix &m);
matrix &matrix_transpose(matrix &m);
float matrix_determinant(const matrix &m);
void matrix_invert(matrix &m);
// Full inverse through the determinant. For a pure rotation matrix_transposed gives the same
// result with less work.
matrix &matrix_inverted(matrix &out, const matrix &m);
// Returns radians. Pitch stays within a quarter turn either way, while bank and heading lie in
// (-pi/2, 3pi/2].
void matrix_extract_angles(const matrix &m, float &pitch, float &bank, float &heading);
// The angle is in 0..PI, so a turn the other way shows up as a reversed axis.
void matrix_to_axis_angle(const matrix &m, vector &axis, float &angle);
bool matrix_is_valid(const matrix &m);
bool matrix_is_degenerate(const matrix &m);
void matrix_orthogonalize(matrix &m);
// Normalises forward only; right and up become perpendicular but may be slightly short.
matrix &matrix_orthogonalized(matrix &out, const matrix &m);
void matrix_orthonormalize(matrix &m);
// Also rescales right and up, at the cost of extra square roots.
matrix &matrix_orthonormalized(matrix &out, const matrix &m);
void matrix_turn_about_rvec(matrix &m, float angle);
void matrix_turn_about_uvec(matrix &m, float angle);
void matrix_turn_about_fvec(matrix &m, float angle);
void matrix_apply_in_frame(matrix &m, const matrix &frame, const matrix &r);

// --- acceleration-limited turning; each returns the angle moved this step
float angle_approach(float rate, float max_rate, float to_go, float accel, float dt, bool snap,
                     float &new_rate);
// For a rate that is zero or points away from the goal, with to_go not negative. The returned
// angle is negative while the motion is still being braked.
float angle_approach_reversing(float rate, float max_rate, float to_go, float accel, float dt,
                               bool snap, float &new_rate);
// Rates, limits and accelerations are per axis of cur, in radians: x about right, y about up, z
// about forward. Feed next and next_rate back in on the following step.
void matrix_interpolate_limited(const matrix &goal, const matrix &cur, const vector &rate, float dt,
                                const vector &max_rate, const vector &accel, bool snap,
                                matrix &next, vector &next_rate);
// Steers only the forward direction, which must be unit length, and treats bank separately.
void matrix_interpolate_fvec_limited(const vector &goal_fvec, float bank_goal_degrees,
                                     const matrix &cur, const vector &rate, float dt,
                                     const vector &max_rate, const vector &accel, bool snap,
                                     matrix &next, vector &next_rate);
// Gives the accelerations and peak rates with which each axis would cover its angle in the given
// time, from rest to rest.
void matrix_rotation_rates(const matrix &cur, const matrix &goal, float time, vector &accel,
                           vector &peak_rate);

// --- matrix43
inline void matrix43_ctor(matrix43 &) {}
matrix43 &matrix43_make(matrix43 &t, const vector &r, const vector &u, const vector &f,
                        const vector &pos);
matrix43 &matrix43_from_matrix(matrix43 &t, const vector &pos, const matrix &m);
matrix43 &matrix43_from_rotation(matrix43 &t, const matrix &m);
matrix43 &matrix43_from_rotation_b(matrix43 &t, const matrix &m);
matrix43 &matrix43_identity(matrix43 &t);
inline void matrix43_set_pos(matrix43 &t, const vector &pos) {
    t.pos = pos;
}
inline vector &matrix43_get_pos(const matrix43 &t, vector &out) {
    out = t.pos;
    return out;
}
// Returns a reference into t, valid only as long as t is, and it follows later changes to t.
inline const vector &matrix43_get_pos_b(const matrix43 &t) {
    return t.pos;
}
inline matrix &matrix43_get_matrix(const matrix43 &t, matrix &out) {
    out = t.rot;
    return out;
}
// The position of t is left as it was.
inline void matrix43_copy_rotation(matrix43 &t, const matrix43 &src) {
    t.rot = src.rot;
}
vector &matrix43_transform_point(vector &out, const matrix43 &t, const vector &p);
// out applies a first, then b.
matrix43 &matrix43_multiply(const matrix43 &a, const matrix43 &b, matrix43 &out);
// Valid for rotation plus translation only.
matrix43 &matrix43_inverted(matrix43 &out, const matrix43 &t);
matrix43 &matrix43_from_quat_pos(matrix43 &t, const quat &q, const vector &pos);
matrix43 &matrix43_interpolate(matrix43 &out, const matrix43 &a, const matrix43 &b, float t);
matrix43 matrix43_from_slerp_lerp(const quat &qa, const quat &qb, const vector &pa,
                                  const vector &pb, float t);
void matrix43_set_slerp_lerp(matrix43 &out, const quat &qa, const quat &qb, const vector &pa,
                             const vector &pb, float t);
// Same twelve numbers in the transposed layout.
matrix34 &matrix43_to_matrix34(const matrix43 &t, matrix34 &out);

// --- matrix34 builders; angles in degrees
matrix34 matrix34_identity();
matrix34 matrix34_rotation_x(float degrees);
matrix34 matrix34_rotation_y(float degrees);
matrix34 matrix34_rotation_z(float degrees);
matrix34 matrix34_translation(float x, float y, float z);
matrix34 matrix34_scale(float x, float y, float z);
// Points into m, so the caller can write through it. Rows run 0..2 and columns 0..3, unchecked:
// row 1, column 3 is element 7, the y translation.
inline float *matrix34_element(matrix34 &m, int row, int column) {
    return &m.m[row * 4 + column];
}
inline float matrix34_element(const matrix34 &m, int row, int column) {
    return m.m[row * 4 + column];
}
