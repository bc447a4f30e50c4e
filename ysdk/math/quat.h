/*
 * Declares a float quaternion and its 16-bit counterpart with matching sets of operations, and
 * defines the trivial setters inline. Functions write through their first reference in general,
 * but the two multiply functions take it second, between the operands. A typical path goes from
 * matrix to quat, through slerp or squad, and back to matrix; cquat serves as the smaller storage
 * form and is reached through cquat_from_quat.
 */
#pragma once

#include "ysdk/math/matrix.h"

#include <cstdint>

// x, y, z vector part, w scalar part; identity (0, 0, 0, 1).
struct quat {
    // Nothing here enforces unit length, yet the matrix and slerp functions rely on it.
    float x, y, z, w;
};

// Compressed: every component times 16383, truncated; all four are stored.
struct cquat {
    // With 16383 standing for 1.0, a short reaches about 2.0, so adding two components of 1.0
    // gives 32766 and still fits.
    int16_t x, y, z, w;
};

extern const quat identity_quat;
extern const cquat identity_cquat;

// Nearest float to 1/16383: turns a compressed component back into a float.
constexpr float cquat_unit = 6.103888e-5f;

// --- quat
inline void quat_identity(quat &q) {
    q = {0.0f, 0.0f, 0.0f, 1.0f};
}
inline void quat_make_identity(quat &q) {
    quat_identity(q);
}
inline quat &quat_set(quat &q, float x, float y, float z, float w) {
    q = {x, y, z, w};
    return q;
}
inline quat &quat_assign(quat &q, const quat &src) {
    q = src;
    return q;
}
inline void quat_copy(quat &q, const quat &src) {
    q = src;
}
quat &quat_add(quat &out, const quat &a, const quat &b);
quat &quat_sub(quat &out, const quat &a, const quat &b);
quat &quat_negated(quat &out, const quat &a);
quat &quat_conjugate(quat &out, const quat &a);
quat &quat_conjugate_in_place(quat &q);
float quat_dot(const quat &a, const quat &b);
// out = a*b (Hamilton product).
quat &quat_multiply(const quat &a, quat &out, const quat &b);
// The non-zero requirement is the caller's to meet; there is no fallback value.
quat &quat_normalized(quat &out, const quat &a);
void quat_normalize(quat &q);
// The result is a half-angle vector with w = 0, not a rotation; pass it to quat_exp before using
// it as one.
quat &quat_log(quat &out, const quat &a);
void quat_log_in_place(quat &q);
quat &quat_exp(quat &out, const quat &a);
void quat_exp_in_place(quat &q);
quat &quat_from_matrix(quat &q, const matrix &m);
quat &quat_from_matrix(quat &q, const matrix43 &t);
// The _b forms differ from quat_from_matrix by a final normalise.
quat &quat_from_matrix_b(quat &q, const matrix &m);
quat &quat_from_matrix_b(quat &q, const matrix43 &t);
// vector_rotate by the result applies q; the transpose of matrix_from_axis_angle.
matrix &quat_to_matrix(matrix &m, const quat &q);
// Overwrites the whole transform: the position is reset to zero.
matrix43 &quat_to_matrix_b(matrix43 &t, const quat &q);
// t outside [0, 1] wraps round instead of clamping, and ends that nearly coincide return b for any
// finite t.
quat &quat_slerp(quat &out, const quat &a, const quat &b, float t);
quat &quat_squad(quat &out, const quat &p, const quat &a, const quat &b, const quat &q, float t);
quat &quat_log_ratio(quat &out, const quat &a, const quat &b);
inline int quat_stub_zero() {
    return 0;
}

// --- cquat
inline void cquat_identity(cquat &c) {
    c = {0, 0, 0, 16383};
}
// Takes raw scaled integers, not floats: 1.0 must be passed as 16383.
inline cquat &cquat_set(cquat &c, int16_t x, int16_t y, int16_t z, int16_t w) {
    c = {x, y, z, w};
    return c;
}
inline cquat &cquat_assign(cquat &c, const cquat &src) {
    c = src;
    return c;
}
inline void cquat_copy(cquat &c, const cquat &src) {
    c = src;
}
cquat &cquat_from_quat(cquat &c, const quat &q);
cquat &cquat_add(cquat &out, const cquat &a, const cquat &b);
cquat &cquat_sub(cquat &out, const cquat &a, const cquat &b);
cquat &cquat_negated(cquat &out, const cquat &a);
cquat &cquat_conjugate(cquat &out, const cquat &a);
cquat &cquat_conjugate_in_place(cquat &c);
// Returns an ordinary float scaled back to the -1 to 1 range for unit inputs.
float cquat_dot(const cquat &a, const cquat &b);
cquat &cquat_normalized(cquat &out, const cquat &a);
void cquat_normalize(cquat &c);
cquat &cquat_multiply(const cquat &a, cquat &out, const cquat &b);
cquat &cquat_log(cquat &out, const cquat &a);
void cquat_log_in_place(cquat &c);
cquat &cquat_exp(cquat &out, const cquat &a);
void cquat_exp_in_place(cquat &c);
cquat &cquat_slerp(cquat &out, const cquat &a, const cquat &b, float t);
// The four inputs are ordered as start, two control points, end.
quat &cquat_squad_to_quat(quat &out, const cquat &p, const cquat &a, const cquat &b, const cquat &q,
                          float t);
cquat &cquat_log_ratio(cquat &out, const cquat &a, const cquat &b);
