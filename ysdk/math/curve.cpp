/*
 * Evaluates four kinds of curve through control points: cubic Bezier, Bezier of up to 20 points, a
 * spline through its points, and Hermite segments with tangents. Each is filled by a constructor
 * or set function and then read by its evaluation function, which blends the stored points with
 * polynomial weights. The set functions copy the points in, so the caller's arrays are not needed
 * afterwards.
 */
#include "ysdk/math/curve.h"

#include <cmath>

bezier::bezier() {
    bezier_ctor(*this);
}

bezier::bezier(const bezier &o) {
    bezier_ctor_points(*this, o.points);
}

bezier &bezier::operator=(const bezier &o) {
    // Goes through bezier_set because a memberwise copy would leave ptrs aimed at the other
    // curve's points.
    bezier_set(*this, o.points);
    return *this;
}

void bezier_ctor(bezier &b) {
    for (int i = 0; i < 4; i++) {
        b.points[i] = zero_vector;
        b.ptrs[i] = &b.points[i];
    }
}

void bezier_ctor_points(bezier &b, const vector *points) {
    bezier_set(b, points);
}

void bezier_set(bezier &b, const vector *points) {
    for (int i = 0; i < 4; i++) {
        b.points[i] = points[i];
        b.ptrs[i] = &b.points[i];
    }
}

// Cubic Bernstein weights, which sum to 1 for any t; at t = 0.5 they are 0.125, 0.375, 0.375 and
// 0.125. An index outside 0-3 weighs nothing.
float bezier_weight(int i, float t) {
    float u = 1.0f - t;
    switch (i) {
    case 0:
        return u * u * u;
    case 1:
        return 3.0f * t * u * u;
    case 2:
        return 3.0f * t * t * u;
    case 3:
        return t * t * t;
    default:
        return 0.0f;
    }
}

void bezier_eval(const bezier &b, vector *out, float t) {
    if (!out) return;
    vector sum{0.0f, 0.0f, 0.0f};
    // Reads through ptrs rather than points, so ptrs must be set before the first evaluation.
    for (int i = 0; i < 4; i++)
        sum += *b.ptrs[i] * bezier_weight(i, t);
    *out = sum;
}

void bezier_n_ctor(bezier_n &b) {
    for (vector &p : b.points)
        p = zero_vector;
    b.count = 0;
}

void bezier_n_ctor_points(bezier_n &b, int count, const vector *const *points) {
    bezier_n_ctor(b);
    bezier_n_set(b, count, points);
}

void bezier_n_set(bezier_n &b, int count, const vector *const *points) {
    // The curve holds 20 points; a longer list is cut there.
    if (count < 0) count = 0;
    if (count > bezier_n::max_points) count = bezier_n::max_points;
    b.count = count;
    // A null entry keeps the point already stored there, which is zero straight after
    // bezier_n_ctor.
    for (int i = 0; i < count; i++)
        if (points[i]) b.points[i] = *points[i];
}

namespace {

double binomial(int n, int k) {
    if (k < 0 || k > n) return 0.0;
    double c = 1.0;
    // Multiplying before dividing keeps each step a whole number: for n 4 and k 2, c goes 1, 3, 6.
    for (int i = 1; i <= k; i++)
        c = c * (n - k + i) / i;
    return std::round(c);
}

} // namespace

// At t = 0 and t = 1 the power 0^0 counts as 1, so the curve starts and ends on its outer points.
float bezier_n_weight(int i, int n, float t) {
    return static_cast<float>(binomial(n, i)) * std::pow(t, static_cast<float>(i)) *
           std::pow(1.0f - t, static_cast<float>(n - i));
}

int bezier_n_eval(const bezier_n &b, vector *out, float t) {
    if (!out) return 0;
    vector sum{0.0f, 0.0f, 0.0f};
    // The degree is one less than the number of points; an empty curve writes zero and returns 0.
    for (int i = 0; i < b.count; i++)
        sum += b.points[i] * bezier_n_weight(i, b.count - 1, t);
    *out = sum;
    return b.count;
}

int32_t factorial(int n) {
    // 32-bit product; wraps past 12! as the fixed width does.
    uint32_t f = 1;
    for (int i = 2; i <= n; i++)
        f *= static_cast<uint32_t>(i);
    return static_cast<int32_t>(f);
}

void spline_ctor(spline &s) {
    for (vector &v : s.slots)
        v = zero_vector;
    s.count = 0;
}

void spline_ctor_points(spline &s, int count, const vector *points) {
    spline_ctor(s);
    spline_set(s, count, points);
}

void spline_set(spline &s, int count, const vector *points) {
    // An overlong list is refused whole and leaves the spline empty, unlike bezier_n_set, which
    // cuts it.
    if (count > spline::max_points || count <= 0) {
        s.count = 0;
        return;
    }
    s.count = count;
    // Points sit one slot up, leaving slot 0 and slot count + 1 for the extrapolated ends, so
    // slots needs two more entries than max_points.
    for (int i = 0; i < count; i++)
        s.slots[i + 1] = points[i];
    // A single point has no neighbour to extrapolate from; it stands in for one.
    const vector &second = count > 1 ? points[1] : points[0];
    const vector &before_last = count > 1 ? points[count - 2] : points[0];
    // Steps a tenth of the end span outward: a first point at 10 followed by one at 20 puts this
    // slot at 9.
    s.slots[0] = points[0] + (points[0] - second) * 0.1f;
    s.slots[count + 1] = points[count - 1] + (points[count - 1] - before_last) * 0.1f;
}

void spline_eval(const spline &s, vector &out, float t) {
    if (s.count == 0) {
        out = zero_vector;
        return;
    }
    // The negated test also sends NaN to 0.
    if (!(t >= 0.0f)) t = 0.0f; // before the first point there is no slot to read
    float whole = std::floor(t);
    if (whole >= static_cast<float>(s.count)) {
        out = s.slots[s.count];
        return;
    }
    // Converted only after the range check, so the slot index stays in bounds.
    int k = static_cast<int>(whole);
    float u = t - whole;
    float u2 = u * u, u3 = u2 * u;
    // The last unit's fourth slot lies past the extrapolated end; the end stands in.
    int k3 = k + 3 <= s.count + 1 ? k + 3 : s.count + 1;
    // Catmull-Rom weights: a whole t = k lands on points[k], and halfway the four weights are
    // -0.0625, 0.5625, 0.5625 and -0.0625.
    out = s.slots[k] * (-0.5f * u3 + u2 - 0.5f * u) + s.slots[k + 1] * (1.5f * u3 - 2.5f * u2 + 1) +
          s.slots[k + 2] * (-1.5f * u3 + 2.0f * u2 + 0.5f * u) +
          s.slots[k3] * (0.5f * u3 - 0.5f * u2);
}

void hermite_ctor(hermite &h) {
    for (int i = 0; i < hermite::max_points; i++)
        h.points[i] = h.tangents[i] = zero_vector;
    h.count = 0;
}

void hermite_ctor_points(hermite &h, int count, const vector *const *points,
                         const vector *const *tangents) {
    hermite_ctor(h);
    hermite_set(h, count, points, tangents);
}

void hermite_set(hermite &h, int count, const vector *const *points,
                 const vector *const *tangents) {
    if (count < 0) count = 0;
    if (count > hermite::max_points) count = hermite::max_points;
    h.count = count;
    for (int i = 0; i < count; i++) {
        // Null lists or entries leave the stored values as they were.
        if (points && points[i]) h.points[i] = *points[i];
        if (tangents && tangents[i]) h.tangents[i] = *tangents[i];
    }
}

void hermite_eval(const hermite &h, vector &out, float s, int segment) {
    // The check is against the array size, not h.count, so the caller keeps segment below count -
    // 1 to stay among the set points. Out of range leaves out unchanged.
    if (segment < 0 || segment + 1 >= hermite::max_points) return;
    int i = segment;
    float s2 = s * s, s3 = s2 * s;
    // s = 0 gives points[i] and s = 1 gives points[i + 1]; at 0.5 the weights are 0.5, 0.5, 0.125
    // and -0.125.
    out = h.points[i] * (2 * s3 - 3 * s2 + 1) + h.points[i + 1] * (-2 * s3 + 3 * s2) +
          h.tangents[i] * (s3 - 2 * s2 + s) + h.tangents[i + 1] * (s3 - s2);
}

void hermite_tangent(const hermite &h, vector &out, float s, int segment) {
    if (segment < 0 || segment + 1 >= hermite::max_points) return;
    int i = segment;
    float s2 = s * s;
    // Derivative of hermite_eval by s, so it equals tangents[i] at s = 0 and tangents[i + 1] at s
    // = 1; it is not normalised.
    out = h.points[i] * (6 * s2 - 6 * s) + h.points[i + 1] * (-6 * s2 + 6 * s) +
          h.tangents[i] * (3 * s2 - 4 * s + 1) + h.tangents[i + 1] * (3 * s2 - 2 * s);
}
