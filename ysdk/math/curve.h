/*
 * Stores the control points of four kinds of curve in fixed-size arrays inside the curve itself,
 * so the arrays need no allocation. A curve is filled through its ctor or set functions and then
 * sampled by a separate eval function that takes it as const. The variable-length kinds carry a
 * count that tells how much of their arrays is in use.
 */
#pragma once

#include "ysdk/math/vector.h"

#include <cstdint>

// Cubic Bezier: evaluation reads the control points through ptrs, which
// construction aims at the curve's own points.
struct bezier {
    vector points[4];
    vector *ptrs[4];

    bezier();
    // A memberwise copy would leave ptrs aimed at the points of o, which dangle once o is gone.
    bezier(const bezier &o);
    bezier &operator=(const bezier &o);
};

struct bezier_n {
    static constexpr int max_points = 20;
    vector points[max_points];
    int32_t count;
};

// Catmull-Rom: real points in slots 1..count, extrapolated ends in slots 0
// and count + 1.
struct spline {
    static constexpr int max_points = 30;
    // Two more than max_points, for the extrapolated ends: with 30 real points the last end is
    // slot 31.
    vector slots[32];
    int32_t count;
};

struct hermite {
    static constexpr int max_points = 3;
    vector points[max_points];
    vector tangents[max_points];
    int32_t count;
};

void bezier_ctor(bezier &b);
void bezier_ctor_points(bezier &b, const vector *points);
void bezier_set(bezier &b, const vector *points);
float bezier_weight(int i, float t);
void bezier_eval(const bezier &b, vector *out, float t);

void bezier_n_ctor(bezier_n &b);
void bezier_n_ctor_points(bezier_n &b, int count, const vector *const *points);
void bezier_n_set(bezier_n &b, int count, const vector *const *points);
float bezier_n_weight(int i, int n, float t);
int bezier_n_eval(const bezier_n &b, vector *out, float t);
int32_t factorial(int n);

void spline_ctor(spline &s);
void spline_ctor_points(spline &s, int count, const vector *points);
void spline_set(spline &s, int count, const vector *points);
void spline_eval(const spline &s, vector &out, float t);

void hermite_ctor(hermite &h);
void hermite_ctor_points(hermite &h, int count, const vector *const *points,
                         const vector *const *tangents);
void hermite_set(hermite &h, int count, const vector *const *points, const vector *const *tangents);
void hermite_eval(const hermite &h, vector &out, float s, int segment);
void hermite_tangent(const hermite &h, vector &out, float s, int segment);
