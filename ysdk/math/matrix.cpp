/*
 * Builds, combines and takes apart 3x3 orientations, and turns them toward a goal under rate and
 * acceleration limits. Axes are rows, so vectors multiply from the left and a product reads left
 * to right in order of application. The limited turns express the goal as a rotation vector in the
 * current frame, run each component through angle_approach or its reversing form, and rebuild one
 * rotation from the angles moved. Results are mostly formed in locals and stored last, which lets
 * many functions work in place. The matrix43 functions add a position to the same row layout, and
 * matrix34 holds the transposed form.
 */
#include "ysdk/math/matrix.h"

#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"

#include <cmath>

const matrix identity_matrix{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
// Copies identity_matrix, so it must stay below it: globals in one file are initialised in order
// of definition.
const matrix43 identity_matrix43{identity_matrix, {0.0f, 0.0f, 0.0f}};

namespace {

// Normalises in place and reports the length it had; a zero vector is left alone.
float normalize_checked(vector &v) {
    float len = vector_length(v);
    if (len != 0.0f) v *= 1.0f / len;
    return len;
}

} // namespace

// Takes sine and cosine pairs in the order pitch, bank, heading. Forward depends on pitch and
// heading alone, and the y components of right and up are cp * sb and cp * cb.
// matrix_extract_angles relies on exactly these terms, so the two must change together. With pitch
// and bank 0 and heading 90 degrees, forward is (1, 0, 0) and right is (0, 0, -1).
matrix &matrix_from_sincos(matrix &m, float sp, float cp, float sb, float cb, float sh, float ch) {
    m.rvec = {cb * ch + sp * sb * sh, cp * sb, sp * sb * ch - cb * sh};
    m.uvec = {sp * cb * sh - sb * ch, cp * cb, sp * cb * ch + sb * sh};
    m.fvec = {cp * sh, -sp, cp * ch};
    return m;
}

matrix matrix_ctor_sincos(float sp, float cp, float sb, float cb, float sh, float ch) {
    matrix m;
    matrix_from_sincos(m, sp, cp, sb, cb, sh, ch);
    return m;
}

matrix &matrix_from_angles(matrix &m, float pitch, float bank, float heading) {
    return matrix_from_sincos(m, std::sin(pitch), std::cos(pitch), std::sin(bank), std::cos(bank),
                              std::sin(heading), std::cos(heading));
}

matrix matrix_ctor_angles(float pitch, float bank, float heading) {
    matrix m;
    matrix_from_angles(m, pitch, bank, heading);
    return m;
}

// Goes through the half-angle quaternion (x, y, z, w), so the axis must have unit length for the
// result to be a rotation. A zero axis gives the identity whatever the angle. A quarter turn about
// +y makes forward (1, 0, 0), the same sense as a positive heading.
matrix &matrix_from_axis_angle(matrix &m, const vector &axis, float angle) {
    float s = std::sin(angle * 0.5f);
    float w = std::cos(angle * 0.5f);
    float x = s * axis.x, y = s * axis.y, z = s * axis.z;
    m.rvec = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)};
    m.uvec = {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)};
    m.fvec = {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)};
    return m;
}

matrix matrix_ctor_axis_angle(const vector &axis, float angle) {
    matrix m;
    matrix_from_axis_angle(m, axis, angle);
    return m;
}

// Expects a unit f, which is stored unchanged as forward. Right is world up crossed with f, so it
// stays horizontal and the result has no bank.
matrix &matrix_from_fvec_raw(matrix &m, const vector &f) {
    // Close to vertical the horizontal part of f is too short to give a dependable right vector,
    // so fixed axes are used and forward snaps to exactly +y or -y. A zero f also lands here and
    // comes out pointing up.
    if (f.x >= 0.0001f || f.x <= -0.0001f || f.z >= 0.0001f || f.z <= -0.0001f) {
        vector r{f.z, 0.0f, -f.x};
        vector_normalize(r);
        vector u;
        vector_cross(u, f, r);
        m.rvec = r;
        m.uvec = u;
        m.fvec = f;
    } else if (f.y >= 0.0f) {
        m = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}};
    } else {
        m = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}};
    }
    return m;
}

matrix &matrix_from_fvec(matrix &m, const vector &f) {
    vector n;
    vector_normalized(n, f);
    return matrix_from_fvec_raw(m, n);
}

// Forward is kept exactly and the hint only settles the roll. A zero hint, or one parallel to f,
// leaves no right vector, so the roll falls back to that of matrix_from_fvec. For f = (0, 0, 1)
// and hint (0, 1, 1), right becomes (1, 0, 0) and up (0, 1, 0).
matrix &matrix_from_fvec_uvec(matrix &m, const vector &f, const vector &up_hint) {
    vector fv, uv = up_hint, rv;
    vector_normalized(fv, f);
    if (normalize_checked(uv) == 0.0f) return matrix_from_fvec(m, f);
    vector_cross(rv, uv, fv);
    if (normalize_checked(rv) == 0.0f) return matrix_from_fvec(m, f);
    // fv and rv are unit and perpendicular, so this product is already unit length.
    vector_cross(uv, fv, rv);
    m.rvec = rv;
    m.uvec = uv;
    m.fvec = fv;
    return m;
}

// Same scheme as matrix_from_fvec_uvec with the right axis as the hint: up is derived first, then
// right is rebuilt square to both.
matrix &matrix_from_fvec_rvec(matrix &m, const vector &f, const vector &right_hint) {
    vector fv, uv, rv = right_hint;
    vector_normalized(fv, f);
    if (normalize_checked(rv) == 0.0f) return matrix_from_fvec(m, f);
    vector_cross(uv, fv, rv);
    if (normalize_checked(uv) == 0.0f) return matrix_from_fvec(m, f);
    vector_cross(rv, uv, fv);
    m.rvec = rv;
    m.uvec = uv;
    m.fvec = fv;
    return m;
}

// Only the forward direction is random; the right axis stays horizontal, so roll is not
// randomised.
matrix &matrix_random(matrix &m) {
    vector f;
    vector_random_unit(f);
    return matrix_from_fvec_raw(m, f);
}

// Each row of b is read as coordinates along the axes of a, which makes the product b * a. The
// local r lets out be the same object as a or b, as matrix_apply_in_frame needs.
matrix &matrix_multiply(const matrix &a, const matrix &b, matrix &out) {
    matrix r;
    for (int i = 0; i < 3; i++)
        r[i] = a.rvec * b[i].x + a.uvec * b[i].y + a.fvec * b[i].z;
    out = r;
    return out;
}

// Uses column i of b where matrix_multiply uses row i, which transposes b without building a copy.
// If a and b are the same rotation, the result is the identity.
matrix &matrix_multiply_by_transpose(const matrix &a, const matrix &b, matrix &out) {
    matrix r;
    for (int i = 0; i < 3; i++)
        r[i] = a.rvec * b.rvec[i] + a.uvec * b.uvec[i] + a.fvec * b.fvec[i];
    out = r;
    return out;
}

// The whole result is built before out is written, so matrix_transpose can pass one matrix for
// both. For a pure rotation the transpose is also the inverse.
matrix &matrix_transposed(matrix &out, const matrix &m) {
    matrix r{{m.rvec.x, m.uvec.x, m.fvec.x},
             {m.rvec.y, m.uvec.y, m.fvec.y},
             {m.rvec.z, m.uvec.z, m.fvec.z}};
    out = r;
    return out;
}

matrix &matrix_transpose(matrix &m) {
    return matrix_transposed(m, m);
}

float matrix_determinant(const matrix &m) {
    return m[0][0] * m[1][1] * m[2][2] + m[1][0] * m[0][2] * m[2][1] + m[1][2] * m[0][1] * m[2][0] -
           m[1][1] * m[0][2] * m[2][0] - m[2][1] * m[0][0] * m[1][2] - m[2][2] * m[1][0] * m[0][1];
}

// Divides the transposed cofactors by the determinant, so it also handles scaled or skewed
// matrices. A determinant of exactly 0 copies m through unchanged and the caller gets no signal.
// The swapped arguments in some det2 calls supply the negative cofactor signs. A uniform scale of
// 2 has determinant 8, and each diagonal entry becomes 4 / 8 = 0.5.
matrix &matrix_inverted(matrix &out, const matrix &m) {
    float det = matrix_determinant(m);
    if (det == 0.0f) {
        out = m;
        return out;
    }
    float k = 1.0f / det;
    matrix r;
    r[0] = {det2(m[1][1], m[1][2], m[2][1], m[2][2]) * k,
            det2(m[0][2], m[0][1], m[2][2], m[2][1]) * k,
            det2(m[0][1], m[0][2], m[1][1], m[1][2]) * k};
    r[1] = {det2(m[1][2], m[1][0], m[2][2], m[2][0]) * k,
            det2(m[0][0], m[0][2], m[2][0], m[2][2]) * k,
            det2(m[0][2], m[0][0], m[1][2], m[1][0]) * k};
    r[2] = {det2(m[1][0], m[1][1], m[2][0], m[2][1]) * k,
            det2(m[0][1], m[0][0], m[2][1], m[2][0]) * k,
            det2(m[0][0], m[0][1], m[1][0], m[1][1]) * k};
    out = r;
    return out;
}

void matrix_invert(matrix &m) {
    matrix_inverted(m, m);
}

// Reverses matrix_from_sincos for a rotation: heading comes from the horizontal part of forward,
// then the cosine of pitch, then pitch and bank. Results are in radians.
void matrix_extract_angles(const matrix &m, float &pitch, float &bank, float &heading) {
    const vector &f = m.fvec;
    if (f.x == 0.0f && f.z == 0.0f)
        heading = 0.0f;
    else
        heading = angle_atan2(f.x, f.z);
    float s = std::sin(heading);
    float c = std::cos(heading);
    // Dividing by the larger of the two keeps the divisor at 0.7 or more. At a heading of 90
    // degrees c is almost 0, so f.x / s is used.
    float cp = std::fabs(c) >= std::fabs(s) ? f.z / c : f.x / s;
    if (cp == 0.0f && f.y == 0.0f)
        pitch = 0.0f;
    else
        pitch = angle_atan2(-f.y, cp);
    // With forward vertical, heading and bank turn about the same line and cannot be told apart.
    // Both are reported as 0, so the roll is not recoverable from the angles.
    if (cp == 0.0f) {
        bank = 0.0f;
        return;
    }
    float a = m.rvec.y / cp;
    float b = m.uvec.y / cp;
    bank = (a == 0.0f && b == 0.0f) ? 0.0f : angle_atan2(a, b);
}

void matrix_to_axis_angle(const matrix &m, vector &axis, float &angle) {
    // The diagonal of a rotation sums to 1 + 2 * cos(angle). This also splits off the two ends of
    // the range, where the usual axis formula would divide something close to zero by its own
    // length.
    float c = (m[0][0] + m[1][1] + m[2][2] - 1.0f) * 0.5f;
    if (c > 0.99999988f) {
        angle = 0.0f;
        // No turn has no axis, so any unit vector serves.
        axis = {1.0f, 0.0f, 0.0f};
        return;
    }
    if (c > -0.99999988f) {
        angle = std::acos(c);
        // Opposite off-diagonal entries differ by twice the axis component times sin(angle). The
        // signs match matrix_from_axis_angle, so the pair round-trips.
        axis = {m.uvec.z - m.fvec.y, m.fvec.x - m.rvec.z, m.rvec.y - m.uvec.x};
        vector_normalize(axis);
        return;
    }
    angle = PI;
    // At a half turn those differences vanish, so the axis is read from the symmetric part
    // instead. The largest diagonal entry is chosen to keep h well away from 0. A half turn about
    // y has diagonal (-1, 1, -1), so k = 1, h = sqrt(2) and the axis normalises to (0, 1, 0). The
    // overall sign is free, because both directions give the same half turn.
    int k;
    if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2])
        k = 0;
    else if (m[1][1] > m[0][0] && m[1][1] >= m[2][2])
        k = 1;
    else
        k = 2;
    float h = std::sqrt(m[k][k] + 1.0f);
    for (int i = 0; i < 3; i++)
        axis[i] = i == k ? h : m[k][i] / h;
    vector_normalize(axis);
}

bool matrix_is_valid(const matrix &m) {
    return vector_is_valid(m.rvec) && vector_is_valid(m.uvec) && vector_is_valid(m.fvec);
}

// Tests for a zero row or a zero column only; it does not compute the determinant, so two equal
// nonzero rows are not reported.
bool matrix_is_degenerate(const matrix &m) {
    for (int i = 0; i < 3; i++) {
        if (vector_is_zero(m[i])) return true;
        if (m[0][i] == 0.0f && m[1][i] == 0.0f && m[2][i] == 0.0f) return true;
    }
    return false;
}

// Keeps the direction of forward and squares the other two axes to it. Right and up are not
// rescaled after the cross products: an up axis 80 degrees from forward leaves both with length
// about 0.985. That is negligible for small drift; matrix_orthonormalized rescales them.
matrix &matrix_orthogonalized(matrix &out, const matrix &m) {
    vector f, u, r;
    vector_normalized(f, m.fvec);
    // Up is taken from the matrix if present, else from forward and right, else from a world axis.
    // The world choice is +y, or +z when forward lies along y, since a parallel pair would make
    // the cross products zero.
    if (vector_length(m.uvec) > 0.0f)
        vector_normalized(u, m.uvec);
    else if (vector_length(m.rvec) > 0.0f)
        vector_cross(u, f, m.rvec);
    else if (f.x == 0.0f && f.z == 0.0f && f.y != 0.0f)
        u = {0.0f, 0.0f, 1.0f};
    else
        u = {0.0f, 1.0f, 0.0f};
    vector_cross(r, u, f);
    vector_cross(u, f, r);
    out.rvec = r;
    out.uvec = u;
    out.fvec = f;
    return out;
}

void matrix_orthogonalize(matrix &m) {
    matrix_orthogonalized(m, m);
}

matrix &matrix_orthonormalized(matrix &out, const matrix &m) {
    vector f = m.fvec, u = m.uvec, r = m.rvec;
    float lf = vector_length(f), lu = vector_length(u), lr = vector_length(r);
    bool up_from_right = false;
    if (lf > 0.0f) {
        f *= 1.0f / lf;
    } else if (lu == 0.0f) {
        up_from_right = true;
    } else if (lr > 0.0f && !vector_nearly_equal(u, r)) {
        vector_cross(f, u, r);
        vector_normalize(f);
    } else if (u.x == 0.0f && u.y == 0.0f && u.z != 0.0f) {
        f = {1.0f, 0.0f, 0.0f};
    } else {
        f = {0.0f, 0.0f, 1.0f};
    }
    if (!up_from_right && lu > 0.0f && !vector_nearly_equal(f, u)) {
        u *= 1.0f / lu;
    } else if (lr > 0.0f && !vector_nearly_equal(f, r)) {
        vector_cross(u, f, r);
        vector_normalize(u);
    } else if (f.x == 0.0f && f.z == 0.0f && f.y != 0.0f) {
        u = {0.0f, 0.0f, -1.0f};
    } else {
        u = {0.0f, 1.0f, 0.0f};
    }
    // Unlike in matrix_orthogonalized, right is normalised before up is rebuilt, so up comes out
    // unit length without a step of its own.
    vector_cross(r, u, f);
    vector_normalize(r);
    vector_cross(u, f, r);
    out.rvec = r;
    out.uvec = u;
    out.fvec = f;
    return out;
}

void matrix_orthonormalize(matrix &m) {
    matrix_orthonormalized(m, m);
}

// Right stays as it is; up is rotated and forward follows as right x up. Expects m to be
// orthonormal, since nothing is renormalised here.
void matrix_turn_about_rvec(matrix &m, float angle) {
    vector_rotate_about_axis(m.uvec, m.uvec, angle, zero_vector, m.rvec);
    vector_cross(m.fvec, m.rvec, m.uvec);
}

// Rebuilds the frame through matrix_from_fvec_uvec, so unlike the other two turns it also squares
// and normalises the axes.
void matrix_turn_about_uvec(matrix &m, float angle) {
    vector f;
    vector_rotate_about_axis(f, m.fvec, angle, zero_vector, m.uvec);
    vector up = m.uvec;
    matrix_from_fvec_uvec(m, f, up);
}

void matrix_turn_about_fvec(matrix &m, float angle) {
    vector_rotate_about_axis(m.uvec, m.uvec, angle, zero_vector, m.fvec);
    vector_cross(m.rvec, m.uvec, m.fvec);
}

// Takes the axes of m into frame, turns them by the transpose of r, and brings them back. frame
// may be m itself, because p is finished before m is written; the result is then r^T * m.
void matrix_apply_in_frame(matrix &m, const matrix &frame, const matrix &r) {
    matrix frame_t, r_t, tmp, p;
    matrix_transposed(frame_t, frame);
    matrix_transposed(r_t, r);
    matrix_multiply(frame, r_t, tmp); // r^T * frame
    matrix_multiply(tmp, frame_t, p); // frame^T * r^T * frame
    matrix_multiply(p, m, m);         // m * p
    matrix_orthogonalize(m);
}

// Moves toward an angle theta >= 0 at a rate w >= 0, speeding up or braking at a so as to arrive
// at rest. Stopping from w takes w * w / (2 * a), so w * w against 2 * a * theta tells whether to
// speed up or brake. Ratios from 1.9 to 2.1 count as on the braking curve, which keeps rounding
// from flipping the choice between steps.
float angle_approach(float w, float wmax, float theta, float a, float t, bool snap,
                     float &new_rate) {
    // Without acceleration the rate cannot change, so it coasts regardless of theta.
    if (a == 0.0f) {
        new_rate = w;
        return w * t;
    }
    float m = a * theta;
    // With snap set, an excessive rate is cut at once to the one that stops exactly at the goal,
    // so the normal braking case below handles it.
    if (snap && m * 2.1f < w * w) w = std::sqrt(2.0f * m);
    if (m * 2.1f >= w * w) {
        if (w * w < m * 1.9f) {
            // mp is the square of the peak rate from which braking ends exactly at theta, after
            // first speeding up from w.
            float mp = m + w * w * 0.5f;
            float v = w + a * t;
            if (wmax * wmax < mp) {
                float g = (wmax - w) / a;
                // Already above the limit, so the rate falls at a, but not below zero.
                if (g < 0.0f) {
                    new_rate = w - a * t;
                    if (new_rate < 0.0f) new_rate = 0.0f;
                    return t * (w + new_rate) * 0.5f;
                }
                if (t >= g) {
                    new_rate = wmax;
                    return t * (w + wmax) * 0.5f;
                }
            } else if (mp <= v * v) {
                float peak = std::sqrt(mp);
                float tp = (peak - w) / a;
                float t2 = t - tp;
                new_rate = peak - a * t2;
                if (new_rate >= 0.0f) return t2 * (peak + new_rate) * 0.5f + tp * (w + peak) * 0.5f;
                new_rate = 0.0f;
                return theta;
            }
            new_rate = v;
            return t * (w + v) * 0.5f;
        }
        if (w - a * t >= 0.0f) {
            new_rate = w - a * t;
            return t * (w + new_rate) * 0.5f;
        }
        // The rate would run out within the step, so it lands on theta exactly.
        // matrix_interpolate_limited compares with theta by equality and depends on this.
        new_rate = 0.0f;
        return theta;
    }
    // Too fast to stop in time: brake a little harder than the nominal rate.
    float d = t * a * 1.05f;
    float s = w * t - t * d * 0.5f;
    if (theta < s) {
        float g = a * 1.05f;
        float tr = (std::sqrt(w * w + 2.0f * theta * g) - w) / g;
        float wp = w - g * tr;
        float back_rate;
        float u = angle_approach_reversing(-wp, wmax, 0.0f, a, t - tr, snap, back_rate);
        new_rate = -back_rate;
        return tr * (wp + g * tr * 0.5f) - u;
    }
    if (s >= 0.0f) {
        new_rate = w - d;
        return s;
    }
    new_rate = 0.0f;
    return theta;
}

// Handles a rate that points away from the goal: w <= 0 while theta >= 0. It first brakes to zero,
// then hands the remaining time to angle_approach.
float angle_approach_reversing(float w, float wmax, float theta, float a, float t, bool snap,
                               float &new_rate) {
    if (w > -0.00001f && theta < 0.00001f) {
        new_rate = 0.0f;
        return theta;
    }
    if (a == 0.0f) {
        new_rate = w;
        return w * t;
    }
    float tb = -w / a;
    // Still moving away at the end of the step, so the angle returned is negative.
    if (tb > t) {
        new_rate = w + a * t;
        return t * (w + new_rate) * 0.5f;
    }
    float braking = -(w * w) / (2.0f * a);
    // Braking has widened the gap by w * w / (2 * a). For w = -1, theta = 1, a = 2, t = 1 and a
    // high limit, it backs off 0.25 in 0.5, then covers 0.25 of the 1.25 to go: net movement 0
    // with a new rate of 1.
    float rest = angle_approach(0.0f, wmax, theta + w * w / (2.0f * a), a, t - tb, snap, new_rate);
    return braking + rest;
}

namespace {

// One axis of a limited turn: picks the approach by the signs of the angle
// still to go and of the current rate, mirroring negative angles.
float approach_axis(float theta, float w, float wmax, float a, float t, bool snap,
                    float &new_rate) {
    if (theta > 0.0f) {
        if (w >= 0.0f) return angle_approach(w, wmax, theta, a, t, snap, new_rate);
        return angle_approach_reversing(w, wmax, theta, a, t, snap, new_rate);
    }
    // On the goal but perhaps still moving: any rate is treated as leading away, so it brakes and
    // comes back. A positive rate is mirrored, which means both the angle and the new rate change
    // sign.
    if (theta == 0.0f) {
        if (w >= 0.0f) {
            float moved = angle_approach_reversing(-w, wmax, 0.0f, a, t, snap, new_rate);
            new_rate = -new_rate;
            return -moved;
        }
        return angle_approach_reversing(w, wmax, 0.0f, a, t, snap, new_rate);
    }
    float mt = -theta, mw = -w;
    float moved = mw < 0.0f ? angle_approach_reversing(mw, wmax, mt, a, t, snap, new_rate)
                            : angle_approach(mw, wmax, mt, a, t, snap, new_rate);
    new_rate = -new_rate;
    return -moved;
}

// Per-axis angles that turn cur onto goal, in the frame of cur.
vector angles_to_goal(const matrix &goal, const matrix &cur, float &angle) {
    // For a rotation the transpose undoes cur, so d is goal seen from cur. Orthogonalising it
    // first keeps rounding out of the diagonal sum that yields the angle. In the result x turns
    // about right, y about up and z about forward.
    matrix cur_t, d;
    matrix_transposed(cur_t, cur);
    matrix_multiply(cur_t, goal, d);
    matrix_orthogonalize(d);
    vector axis;
    matrix_to_axis_angle(d, axis, angle);
    return axis * angle;
}

} // namespace

void matrix_interpolate_limited(const matrix &goal, const matrix &cur, const vector &rate, float dt,
                                const vector &max_rate, const vector &accel, bool snap,
                                matrix &next, vector &next_rate) {
    float angle;
    vector theta = angles_to_goal(goal, cur, angle);
    if (angle < 1e-7f) {
        next = goal;
        next_rate = {0.0f, 0.0f, 0.0f};
        return;
    }
    vector moved, rates;
    bool differs = false;
    for (int i = 0; i < 3; i++) {
        moved[i] = approach_axis(theta[i], rate[i], max_rate[i], accel[i], dt, snap, rates[i]);
        // Exact comparison works because an axis that arrives returns its theta unchanged.
        if (moved[i] != theta[i]) differs = true;
    }
    next_rate = rates;
    if (!differs) {
        // Copying goal instead of multiplying up to it avoids leaving a rounding error behind.
        next = goal;
        return;
    }
    // The three angles together form one rotation vector, whose length is the turn in radians.
    // That length must be taken before the vector is normalised.
    vector axis = moved;
    // A zero turn has no axis; the safe form gives an identity rotation.
    float turned = vector_length(axis);
    vector_normalize_safe(axis);
    matrix r;
    matrix_from_axis_angle(r, axis, turned);
    // r is expressed in the frame of cur, so it goes in as the second argument, giving r * cur.
    matrix_multiply(cur, r, next);
    matrix_orthogonalize(next);
}

void matrix_interpolate_fvec_limited(const vector &goal_fvec, float bank_goal_degrees,
                                     const matrix &cur, const vector &rate, float dt,
                                     const vector &max_rate, const vector &accel, bool snap,
                                     matrix &next, vector &next_rate) {
    vector e;
    vector_cross(e, cur.fvec, goal_fvec);
    float s = vector_length(e);
    // Rounding can lift the sine just above 1, where asin has no result.
    if (s > 1.0f) s = 1.0f;
    float c = vector_dot(cur.fvec, goal_fvec);
    float angle;
    if (s >= 1e-20f) {
        angle = std::asin(s);
        e *= 1.0f / s;
        // asin stops at a quarter turn, so the sign of the cosine selects the larger angle: a sine
        // of 0.5 with a negative cosine gives PI - 0.524 = 2.618.
        if (c < 0.0f) angle = PI - angle;
    } else if (c > 0.0f) {
        angle = 0.0f;
    } else {
        // Facing exactly away, every perpendicular axis is equally short, and the cross product
        // gives none; the right axis is used.
        angle = PI;
        e = cur.rvec;
    }
    vector theta;
    // Brings the world-space axis into the frame of cur, where rates and limits are given per
    // axis.
    vector_rotate(theta, e, cur);
    theta *= angle;
    vector moved, rates;
    for (int i = 0; i < 2; i++)
        moved[i] = approach_axis(theta[i], rate[i], max_rate[i], accel[i], dt, snap, rates[i]);
    // With no bank goal, limit or acceleration, z is left out altogether. approach_axis would
    // otherwise coast by rate.z * dt.
    if (bank_goal_degrees == 0.0f && max_rate.z == 0.0f && accel.z == 0.0f) {
        moved.z = 0.0f;
        rates.z = rate.z;
    } else {
        // The bank goal is used as the angle still to turn about forward, converted to radians.
        float goal_z = bank_goal_degrees * 0.017453f;
        moved.z = approach_axis(goal_z, rate.z, max_rate.z, accel.z, dt, snap, rates.z);
    }
    float turned = vector_length(moved);
    vector axis = moved;
    if (turned > 1e-7f) axis *= 1.0f / turned;
    if (turned >= 1e-7f) {
        matrix r;
        matrix_from_axis_angle(r, axis, turned);
        matrix_multiply(cur, r, next);
        matrix_orthogonalize(next);
        // The rates were measured about the axes of cur; this re-expresses them about the turned
        // axes for the next step.
        vector_rotate_in_place(rates, r);
    } else {
        next = cur;
    }
    next_rate = rates;
}

// Assumes a start and finish at rest, speeding up for half of time and braking for the other half.
// Half the angle is then accel * (time / 2)^2 / 2, hence the 4. An angle of 1 in time 2 needs an
// acceleration of 1 and peaks at a rate of 1. Results are magnitudes without sign, and a time near
// zero gives zeros.
void matrix_rotation_rates(const matrix &cur, const matrix &goal, float time, vector &accel,
                           vector &peak_rate) {
    float angle;
    vector theta = angles_to_goal(goal, cur, angle);
    if (time > 0.00001f) {
        for (int i = 0; i < 3; i++) {
            accel[i] = 4.0f * std::fabs(theta[i]) / (time * time);
            peak_rate[i] = time * accel[i] * 0.5f;
        }
    } else {
        accel = {0.0f, 0.0f, 0.0f};
        peak_rate = {0.0f, 0.0f, 0.0f};
    }
}

matrix43 &matrix43_make(matrix43 &t, const vector &r, const vector &u, const vector &f,
                        const vector &pos) {
    matrix_make(t.rot, r, u, f);
    t.pos = pos;
    return t;
}

matrix43 &matrix43_from_matrix(matrix43 &t, const vector &pos, const matrix &m) {
    t.rot = m;
    t.pos = pos;
    return t;
}

matrix43 &matrix43_from_rotation(matrix43 &t, const matrix &m) {
    return matrix43_from_matrix(t, zero_vector, m);
}

matrix43 &matrix43_from_rotation_b(matrix43 &t, const matrix &m) {
    return matrix43_from_rotation(t, m);
}

matrix43 &matrix43_identity(matrix43 &t) {
    t = identity_matrix43;
    return t;
}

vector &matrix43_transform_point(vector &out, const matrix43 &t, const vector &p) {
    out = t.rot.rvec * p.x + t.rot.uvec * p.y + t.rot.fvec * p.z + t.pos;
    return out;
}

// Rows compose left to right, so the rotation is a.rot * b.rot, which matrix_multiply takes in
// swapped order. The position of a is a point in the space b maps from, so it goes through the
// whole of b.
matrix43 &matrix43_multiply(const matrix43 &a, const matrix43 &b, matrix43 &out) {
    matrix43 r;
    matrix_multiply(b.rot, a.rot, r.rot);
    matrix43_transform_point(r.pos, b, a.pos);
    out = r;
    return out;
}

// Uses the transpose as the inverse rotation, which holds only while rot is orthonormal; scale
// would not be undone. The new position is the old one measured along the rotated axes and
// negated.
matrix43 &matrix43_inverted(matrix43 &out, const matrix43 &t) {
    matrix43 r;
    matrix_transposed(r.rot, t.rot);
    vector p;
    vector_rotate(p, t.pos, t.rot);
    r.pos = -p;
    out = r;
    return out;
}

matrix34 &matrix43_to_matrix34(const matrix43 &t, matrix34 &out) {
    matrix34 r;
    for (int c = 0; c < 3; c++) {
        // Component c of every axis goes to row c, and the position fills the fourth column,
        // elements 3, 7 and 11.
        r.m[c * 4 + 0] = t.rot.rvec[c];
        r.m[c * 4 + 1] = t.rot.uvec[c];
        r.m[c * 4 + 2] = t.rot.fvec[c];
        r.m[c * 4 + 3] = t.pos[c];
    }
    out = r;
    return out;
}

matrix34 matrix34_identity() {
    return matrix34{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
}

// Turns column vectors: at 90 degrees +y goes to +z.
matrix34 matrix34_rotation_x(float degrees) {
    float a = degrees * DEG_TO_RAD;
    float c = std::cos(a), s = std::sin(a);
    return matrix34{{1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0}};
}

// At 90 degrees +z goes to +x, the same sense as a positive heading.
matrix34 matrix34_rotation_y(float degrees) {
    float a = degrees * DEG_TO_RAD;
    float c = std::cos(a), s = std::sin(a);
    return matrix34{{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0}};
}

// At 90 degrees +x goes to +y.
matrix34 matrix34_rotation_z(float degrees) {
    float a = degrees * DEG_TO_RAD;
    float c = std::cos(a), s = std::sin(a);
    return matrix34{{c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0}};
}

matrix34 matrix34_translation(float x, float y, float z) {
    return matrix34{{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}};
}

matrix34 matrix34_scale(float x, float y, float z) {
    return matrix34{{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0}};
}
