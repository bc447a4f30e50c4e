/*
 * Implements quaternion arithmetic twice, on floats (quat) and on 16-bit scaled components
 * (cquat), plus transforms built from a rotation and a position. Results are computed in full
 * before the out reference is written, so out may be one of the quaternion inputs. Interpolation
 * runs from wrap_unit through a sign choice that takes the shorter arc to slerp_weights, which
 * both formats share. Products and slerps are not renormalised here, so callers that chain many of
 * them must normalise in between.
 */
#include "ysdk/math/quat.h"

#include <cmath>

const quat identity_quat{0.0f, 0.0f, 0.0f, 1.0f};
const cquat identity_cquat{0, 0, 0, 16383};

namespace {

// Truncates toward zero and keeps the low 16 bits, as a store into a short
// does; NaN and values beyond 32 bits (which the hardware turns into
// garbage) become 0 rather than undefined behaviour.
int16_t trunc16(double v) {
    // The range test is negated so that NaN, for which both comparisons are false, also leaves
    // here.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    // The step through 32 bits makes large values wrap: 40000.7 becomes 40000 and then -25536.
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// Sums of two 16-bit operands cannot overflow an int, so the wrap happens only here: 20000 + 20000
// gives -25536, and negating -32768 gives -32768 again.
int16_t wrap16(int32_t v) {
    return static_cast<int16_t>(v);
}

// Brings t into [0, 1] exactly as repeatedly adding or subtracting 1 would;
// beyond 2^24 every float is whole, where that loop would never end.
float wrap_unit(float t) {
    if (std::fabs(t) >= 16777216.0f) return t > 0.0f ? 1.0f : 0.0f;
    // -0.25 becomes 0.75 and -2 becomes 0.
    if (t < 0.0f) t -= std::floor(t);
    // 2.25 becomes 0.25, but a whole 2.0 becomes 1.0 rather than 0, because ceil(t) - 1 stops one
    // step short.
    if (t > 1.0f) t -= std::ceil(t) - 1.0f;
    return t;
}

// Weights of the two ends; within about 0.16 degrees the result is the second end.
void slerp_weights(float d, float t, float &ka, float &kb) {
    ka = 0.0f;
    kb = 1.0f;
    // Avoids dividing by a vanishing sine, and also catches a d that rounding pushed above 1, for
    // which acos would give NaN.
    if (1.0f - d > 1e-6f) {
        float theta = std::acos(d);
        float r = 1.0f / std::sin(theta);
        // With d = 0 and t = 0.5, theta is pi/2 and both weights come out as 0.7071.
        ka = r * std::sin(theta * (1.0f - t));
        kb = r * std::sin(theta * t);
    }
}

} // namespace

quat &quat_add(quat &out, const quat &a, const quat &b) {
    out = {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    return out;
}

quat &quat_sub(quat &out, const quat &a, const quat &b) {
    out = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    return out;
}

quat &quat_negated(quat &out, const quat &a) {
    out = {-a.x, -a.y, -a.z, -a.w};
    return out;
}

// Equals the inverse for a unit quaternion; for other lengths it is the inverse up to scale.
quat &quat_conjugate(quat &out, const quat &a) {
    out = {-a.x, -a.y, -a.z, a.w};
    return out;
}

quat &quat_conjugate_in_place(quat &q) {
    return quat_conjugate(q, q);
}

float quat_dot(const quat &a, const quat &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The product is collected in r because out may be a or b, whose components are needed until the
// last line. The order of a and b matters: swapping them flips the cross product terms.
quat &quat_multiply(const quat &a, quat &out, const quat &b) {
    quat r;
    r.x = a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y);
    r.y = a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z);
    r.z = a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x);
    r.w = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
    out = r;
    return out;
}

// Needs a non-zero input; all zeros would multiply 0 by infinity and give NaN.
quat &quat_normalized(quat &out, const quat &a) {
    float k = std::sqrt(1.0f / quat_dot(a, a));
    out = {a.x * k, a.y * k, a.z * k, a.w * k};
    return out;
}

void quat_normalize(quat &q) {
    quat_normalized(q, q);
}

// Turns a rotation into its axis times half its angle, with w = 0. For (0, 0, 0.7071, 0.7071), len
// is 0.7071, k is 1.1107 and z becomes 0.7854, or pi/4.
quat &quat_log(quat &out, const quat &a) {
    float len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // Without a vector part there is no axis to scale and the division below would be 0/0. This
    // covers w = -1 as well as w = 1.
    if (len == 0.0f) {
        out = {0.0f, 0.0f, 0.0f, 0.0f};
        return out;
    }
    // atan2 depends only on the ratio of len to w, so the input need not be of unit length.
    float k = std::atan2(len, a.w) / len;
    out = {a.x * k, a.y * k, a.z * k, 0.0f};
    return out;
}

void quat_log_in_place(quat &q) {
    quat_log(q, q);
}

// Inverse of quat_log: reads x, y, z as axis times half angle and ignores a.w. The result has unit
// length.
quat &quat_exp(quat &out, const quat &a) {
    float theta = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // sin(theta) / theta tends to 1 as theta tends to 0, so the fallback joins smoothly and a zero
    // input gives the identity.
    float k = theta > 1e-10f ? std::sin(theta) / theta : 1.0f;
    out = {a.x * k, a.y * k, a.z * k, std::cos(theta)};
    return out;
}

void quat_exp_in_place(quat &q) {
    quat_exp(q, q);
}

// Expects orthonormal rows. The diagonal yields one component by square root, and the others come
// from off-diagonal sums or differences divided by four times that component.
quat &quat_from_matrix(quat &q, const matrix &m) {
    float tr = m[0][0] + m[1][1] + m[2][2];
    // The trace is 4w*w - 1, so s is 2w and k is 1/(4w). For the identity, s = 2, k = 0.25 and w =
    // 1.
    if (tr >= 0.0f) {
        float s = std::sqrt(tr + 1.0f);
        float k = 0.5f / s;
        q = {(m[2][1] - m[1][2]) * k, (m[0][2] - m[2][0]) * k, (m[1][0] - m[0][1]) * k, s * 0.5f};
        return q;
    }
    // With a negative trace w is small and a poor divisor, so the largest diagonal element selects
    // the component to solve first. Half a turn about x has diagonal (1, -1, -1): i = 0, h = 2,
    // and q is (1, 0, 0, 0).
    int i = m[1][1] > m[0][0] ? 1 : 0;
    if (m[2][2] > m[i][i]) i = 2;
    if (i == 0) {
        float h = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        float k = 0.5f / h;
        q = {h * 0.5f, (m[1][0] + m[0][1]) * k, (m[2][0] + m[0][2]) * k, (m[2][1] - m[1][2]) * k};
    } else if (i == 1) {
        float h = std::sqrt(m[1][1] - (m[2][2] + m[0][0]) + 1.0f);
        float k = 0.5f / h;
        q = {(m[1][0] + m[0][1]) * k, h * 0.5f, (m[2][1] + m[1][2]) * k, (m[0][2] - m[2][0]) * k};
    } else {
        float h = std::sqrt(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
        float k = 0.5f / h;
        q = {(m[2][0] + m[0][2]) * k, (m[2][1] + m[1][2]) * k, h * 0.5f, (m[1][0] - m[0][1]) * k};
    }
    return q;
}

quat &quat_from_matrix(quat &q, const matrix43 &t) {
    return quat_from_matrix(q, t.rot);
}

// Normalising afterwards removes the length error left by a matrix that is not quite orthonormal.
quat &quat_from_matrix_b(quat &q, const matrix &m) {
    quat_from_matrix(q, m);
    quat_normalize(q);
    return q;
}

quat &quat_from_matrix_b(quat &q, const matrix43 &t) {
    return quat_from_matrix_b(q, t.rot);
}

// Assumes unit q, since no division by its length takes place. q and -q give the same matrix
// because each term is a product of two components.
matrix &quat_to_matrix(matrix &m, const quat &q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    m.rvec = {1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * (x * y - w * z), 2.0f * (x * z + w * y)};
    m.uvec = {2.0f * (x * y + w * z), 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * (y * z - w * x)};
    m.fvec = {2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * x * x - 2.0f * y * y};
    return m;
}

matrix43 &quat_to_matrix_b(matrix43 &t, const quat &q) {
    quat_to_matrix(t.rot, q);
    t.pos = {0.0f, 0.0f, 0.0f};
    return t;
}

// Expects unit ends and returns the blend without renormalising it.
quat &quat_slerp(quat &out, const quat &a, const quat &b, float t) {
    t = wrap_unit(t);
    quat sum, diff, bp = b;
    quat_add(sum, a, b);
    quat_sub(diff, a, b);
    // The sum being longer than the difference means the dot product is positive. Otherwise b is
    // negated, which is the same rotation reached by the shorter arc; a tie also negates.
    if (!(quat_dot(sum, sum) > quat_dot(diff, diff))) quat_negated(bp, b);
    float d = quat_dot(a, bp);
    float ka, kb;
    slerp_weights(d, t, ka, kb);
    quat r{ka * a.x + kb * bp.x, ka * a.y + kb * bp.y, ka * a.z + kb * bp.z, ka * a.w + kb * bp.w};
    // Keeps w from being exactly 0 in the result.
    if (r.w == 0.0f) r.w = 1e-6f;
    out = r;
    return out;
}

// Blends the ends p, q and the control points a, b separately, then mixes the two. Expects t in
// [0, 1], because the slerps wrap t themselves while the last weight is built from t as given.
quat &quat_squad(quat &out, const quat &p, const quat &a, const quat &b, const quat &q, float t) {
    quat outer, inner;
    quat_slerp(outer, p, q, t);
    quat_slerp(inner, a, b, t);
    // The weight is 0 at both ends and peaks at 0.5 for t = 0.5, so the curve starts at p and
    // finishes at q.
    return quat_slerp(out, outer, inner, 2.0f * t * (1.0f - t));
}

// Gives the log of the rotation leading from a to b, as inverse(a) * b. No sign is chosen here, so
// b and -b give different results.
quat &quat_log_ratio(quat &out, const quat &a, const quat &b) {
    quat c, n, prod;
    quat_conjugate(c, a);
    quat_normalized(n, c);
    quat_multiply(n, prod, b);
    return quat_log(out, prod);
}

// Truncates without rounding or clamping: 0.7071 becomes 11584. Components beyond about 2 in
// magnitude no longer fit and wrap.
cquat &cquat_from_quat(cquat &c, const quat &q) {
    c = {trunc16(q.x * 16383.0), trunc16(q.y * 16383.0), trunc16(q.z * 16383.0),
         trunc16(q.w * 16383.0)};
    return c;
}

cquat &cquat_add(cquat &out, const cquat &a, const cquat &b) {
    out = {wrap16(a.x + b.x), wrap16(a.y + b.y), wrap16(a.z + b.z), wrap16(a.w + b.w)};
    return out;
}

cquat &cquat_sub(cquat &out, const cquat &a, const cquat &b) {
    out = {wrap16(a.x - b.x), wrap16(a.y - b.y), wrap16(a.z - b.z), wrap16(a.w - b.w)};
    return out;
}

cquat &cquat_negated(cquat &out, const cquat &a) {
    out = {wrap16(-a.x), wrap16(-a.y), wrap16(-a.z), wrap16(-a.w)};
    return out;
}

cquat &cquat_conjugate(cquat &out, const cquat &a) {
    out = {wrap16(-a.x), wrap16(-a.y), wrap16(-a.z), a.w};
    return out;
}

cquat &cquat_conjugate_in_place(cquat &c) {
    return cquat_conjugate(c, c);
}

float cquat_dot(const cquat &a, const cquat &b) {
    // 32-bit sum; unsigned so that an out-of-range input wraps instead of trapping.
    uint32_t s = static_cast<uint32_t>(a.x * b.x) + static_cast<uint32_t>(a.y * b.y) +
                 static_cast<uint32_t>(a.z * b.z) + static_cast<uint32_t>(a.w * b.w);
    // The factor is 1 / (16383 * 16383), so the identity dotted with itself gives about 1.
    return static_cast<float>(static_cast<int32_t>(s)) * 3.725745e-9f;
}

cquat &cquat_normalized(cquat &out, const cquat &a) {
    // In double: a factor just below 1 must stay below 1 (16383 becomes 16382).
    int64_t sum = int64_t{a.x} * a.x + int64_t{a.y} * a.y + int64_t{a.z} * a.z + int64_t{a.w} * a.w;
    // A zero input makes k infinite; 0 times infinity is NaN, which trunc16 turns into 0, so zero
    // stays zero.
    double k = std::sqrt(268402689.0 / static_cast<double>(sum));
    out = {trunc16(a.x * k), trunc16(a.y * k), trunc16(a.z * k), trunc16(a.w * k)};
    return out;
}

void cquat_normalize(cquat &c) {
    cquat_normalized(c, c);
}

namespace {

quat cquat_scaled(const cquat &c) {
    return {c.x * cquat_unit, c.y * cquat_unit, c.z * cquat_unit, c.w * cquat_unit};
}

} // namespace

// Goes through floats and truncates the product, so each call can lose up to one unit per
// component.
cquat &cquat_multiply(const cquat &a, cquat &out, const cquat &b) {
    quat r;
    quat_multiply(cquat_scaled(a), r, cquat_scaled(b));
    return cquat_from_quat(out, r);
}

cquat &cquat_log(cquat &out, const cquat &a) {
    quat s = cquat_scaled(a);
    float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    if (len == 0.0f) {
        out = {0, 0, 0, 0};
        return out;
    }
    float k = std::atan2(len, s.w) / len;
    // k scales the raw components, so the result is already in 16383 units: (0, 0, 11584, 11584)
    // gives z = 12867, which is pi/4. A short holds up to about 2 radians.
    out = {trunc16(a.x * k), trunc16(a.y * k), trunc16(a.z * k), 0};
    return out;
}

void cquat_log_in_place(cquat &c) {
    cquat_log(c, c);
}

cquat &cquat_exp(cquat &out, const cquat &a) {
    quat s = cquat_scaled(a);
    float theta = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    float k = theta > 1e-10f ? std::sin(theta) / theta : 1.0f;
    out = {trunc16(a.x * k), trunc16(a.y * k), trunc16(a.z * k),
           trunc16(std::cos(theta) * 16383.0f)};
    return out;
}

void cquat_exp_in_place(cquat &c) {
    cquat_exp(c, c);
}

cquat &cquat_slerp(cquat &out, const cquat &a, const cquat &b, float t) {
    t = wrap_unit(t);
    // A component sum can reach 65536 in magnitude, whose square does not fit in 32 bits.
    int64_t plus = 0, minus = 0;
    const int av[4] = {a.x, a.y, a.z, a.w};
    const int bv[4] = {b.x, b.y, b.z, b.w};
    for (int i = 0; i < 4; i++) {
        int64_t s = av[i] + bv[i], d = av[i] - bv[i];
        plus += s * s;
        minus += d * d;
    }
    cquat bp = b;
    if (!(plus > minus)) cquat_negated(bp, b);
    float d = cquat_dot(a, bp);
    float ka, kb;
    slerp_weights(d, t, ka, kb);
    cquat r{trunc16(ka * a.x + kb * bp.x), trunc16(ka * a.y + kb * bp.y),
            trunc16(ka * a.z + kb * bp.z), trunc16(ka * a.w + kb * bp.w)};
    // One unit is the smallest non-zero w this format can hold.
    if (r.w == 0) r.w = 1;
    out = r;
    return out;
}

// Follows quat_squad but blends in compressed form, truncating after each of the three slerps and
// converting to float only at the end.
quat &cquat_squad_to_quat(quat &out, const cquat &p, const cquat &a, const cquat &b, const cquat &q,
                          float t) {
    cquat outer, inner, r;
    cquat_slerp(outer, p, q, t);
    cquat_slerp(inner, a, b, t);
    cquat_slerp(r, outer, inner, 2.0f * t * (1.0f - t));
    out = cquat_scaled(r);
    if (r.w == 0) out.w = 1e-6f;
    return out;
}

cquat &cquat_log_ratio(cquat &out, const cquat &a, const cquat &b) {
    cquat c, n, prod;
    cquat_conjugate(c, a);
    cquat_normalized(n, c);
    cquat_multiply(n, prod, b);
    return cquat_log(out, prod);
}

matrix43 &matrix43_from_quat_pos(matrix43 &t, const quat &q, const vector &pos) {
    // This call zeroes t.pos, so the position must be stored after it, and pos must not refer to
    // t.pos itself.
    quat_to_matrix_b(t, q);
    t.pos = pos;
    return t;
}

void matrix43_set_slerp_lerp(matrix43 &out, const quat &qa, const quat &qb, const vector &pa,
                             const vector &pb, float t) {
    quat q;
    quat_slerp(q, qa, qb, t);
    quat_to_matrix_b(out, q);
    // The position uses t as given while the slerp wraps it: t = 1.25 gives a quarter of the turn
    // but 125 percent of the move.
    out.pos = pa * (1.0f - t) + pb * t;
}

matrix43 matrix43_from_slerp_lerp(const quat &qa, const quat &qb, const vector &pa,
                                  const vector &pb, float t) {
    matrix43 out;
    matrix43_set_slerp_lerp(out, qa, qb, pa, pb, t);
    return out;
}

matrix43 &matrix43_interpolate(matrix43 &out, const matrix43 &a, const matrix43 &b, float t) {
    quat qa, qb;
    quat_from_matrix(qa, a.rot);
    quat_from_matrix(qb, b.rot);
    // The positions are copied because out may be a or b, and out.pos is zeroed before pa and pb
    // are read.
    vector pa = a.pos, pb = b.pos;
    matrix43_set_slerp_lerp(out, qa, qb, pa, pb, t);
    return out;
}
