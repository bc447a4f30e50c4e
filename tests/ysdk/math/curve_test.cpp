/*
 * Checks the curve types at parameters where the result is known, mainly at their ends and
 * midpoints. Each test fills a curve from a list of points, evaluates it and compares the output,
 * then tries the limits: bad indices, null entries, too many points and parameters out of range.
 */
#include "ysdk/math/curve.h"

#include "expect_math.h"

#include <gtest/gtest.h>

TEST(Curve, BezierWeightsAndEval) {
    EXPECT_FLOAT_EQ(bezier_weight(0, 0.5f), 0.125f);
    // The weight is 3 * t * (1 - t)^2 = 3 * 0.5 * 0.25 = 0.375. An index outside 0 to 3 weighs
    // nothing.
    EXPECT_FLOAT_EQ(bezier_weight(1, 0.5f), 0.375f);
    EXPECT_FLOAT_EQ(bezier_weight(3, 1.0f), 1.0f);
    EXPECT_EQ(bezier_weight(4, 0.5f), 0.0f);
    EXPECT_EQ(bezier_weight(-1, 0.5f), 0.0f);

    const vector pts[4] = {{0, 0, 0}, {0, 3, 0}, {3, 3, 0}, {3, 0, 0}};
    bezier b;
    bezier_set(b, pts);
    bezier copy = b; // the copy reads its own points
    b.points[1] = {100, 100, 100};
    vector out;
    bezier_eval(copy, &out, 0.5f);
    // All four weights take part: y = 0.375 * 3 + 0.375 * 3 = 2.25 and x = 0.375 * 3 + 0.125 * 3 =
    // 1.5.
    expect_vec(out, 1.5f, 2.25f, 0);
    bezier_eval(copy, &out, 0.0f);
    expect_vec(out, 0, 0, 0);
    bezier_eval(copy, nullptr, 0.5f); // nothing to write
}

TEST(Curve, GeneralBezierMatchesTheCubicAndKeepsSlots) {
    const vector pts[4] = {{0, 0, 0}, {0, 3, 0}, {3, 3, 0}, {3, 0, 0}};
    const vector *list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
    bezier_n b;
    bezier_n_ctor_points(b, 4, list);
    vector out;
    EXPECT_EQ(bezier_n_eval(b, &out, 0.5f), 4);
    expect_vec(out, 1.5f, 2.25f, 0);
    EXPECT_EQ(bezier_n_eval(b, nullptr, 0.5f), 0);

    vector keep{9, 9, 9};
    // A null entry leaves the point already in that slot, so just the second point changes.
    const vector *partial[4] = {nullptr, &keep, nullptr, nullptr};
    bezier_n_set(b, 4, partial);
    expect_vec(b.points[0], 0, 0, 0);
    expect_vec(b.points[1], 9, 9, 9);
    expect_vec(b.points[2], 3, 3, 0);

    EXPECT_FLOAT_EQ(bezier_n_weight(2, 4, 0.5f), 6 / 16.0f);
    // The second argument is the degree: 19 choose 9 is 92378, over 2^19. This is the highest
    // degree that 20 points allow.
    EXPECT_FLOAT_EQ(bezier_n_weight(9, 19, 0.5f), 92378 / 524288.0f);
    EXPECT_EQ(factorial(0), 1);
    EXPECT_EQ(factorial(-3), 1);
    EXPECT_EQ(factorial(5), 120);
    // 12! is the largest factorial that fits in a signed 32-bit integer.
    EXPECT_EQ(factorial(12), 479001600);

    // A list longer than the curve holds is cut at 20.
    const vector *many[25] = {};
    bezier_n_set(b, 25, many);
    EXPECT_EQ(b.count, 20);
}

TEST(Curve, SplineSlotsAndEval) {
    const vector pts[3] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    spline s;
    spline_ctor_points(s, 3, pts);
    EXPECT_EQ(s.count, 3);
    // The curve stores one extra slot at each end, a tenth of the neighbouring step beyond the end
    // point: 0 - 0.1 * 1 = -0.1 here, and (2, 1) + 0.1 * (1, 1) at the other end.
    expect_vec(s.slots[0], -0.1f, 0, 0);
    expect_vec(s.slots[4], 2.1f, 1.1f, 0);

    vector out;
    spline_eval(s, out, 0.0f);
    expect_vec(out, 0, 0, 0);
    spline_eval(s, out, 1.0f);
    expect_vec(out, 1, 0, 0);
    spline_eval(s, out, 2.0f);
    expect_vec(out, 2, 1, 0);
    spline_eval(s, out, 3.0f); // past the end: the last point
    expect_vec(out, 2, 1, 0);
    spline_eval(s, out, 7.5f);
    expect_vec(out, 2, 1, 0);
    spline_eval(s, out, 0.5f);
    EXPECT_GT(out.x, 0.0f);
    EXPECT_LT(out.x, 1.0f);
    spline_eval(s, out, -2.0f); // before the start: the first point
    expect_vec(out, 0, 0, 0);

    vector long_list[31] = {};
    spline_set(s, 31, long_list);
    // Unlike the general Bezier, a list that is too long is refused whole, leaving an empty spline
    // that evaluates to zero.
    EXPECT_EQ(s.count, 0);
    spline_eval(s, out, 0.5f);
    expect_vec(out, 0, 0, 0);

    // Thirty points: the last unit stays inside the slots.
    vector thirty[30];
    for (int i = 0; i < 30; i++)
        thirty[i] = {float(i), 0, 0};
    spline_set(s, 30, thirty);
    // The final unit runs from the last point at 29 towards the extra slot at 29.1, hence the
    // narrow bounds below.
    spline_eval(s, out, 29.5f);
    EXPECT_GT(out.x, 29.0f);
    EXPECT_LT(out.x, 29.2f);
}

TEST(Curve, Hermite) {
    const vector p[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const vector t[3] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const vector *pl[3] = {&p[0], &p[1], &p[2]};
    const vector *tl[3] = {&t[0], &t[1], &t[2]};
    hermite h;
    hermite_ctor_points(h, 3, pl, tl);
    vector out;
    // The last argument picks the segment and the one before it is the position within it, so 0 on
    // segment 1 is the second point.
    hermite_eval(h, out, 0.0f, 1);
    expect_vec(out, 1, 0, 0);
    hermite_eval(h, out, 1.0f, 1);
    expect_vec(out, 1, 1, 0);
    // Both end tangents equal the step between the points, so the segment is straight and its
    // middle is at 0.5.
    hermite_eval(h, out, 0.5f, 0);
    expect_vec(out, 0.5f, 0, 0);
    hermite_tangent(h, out, 0.0f, 1);
    expect_vec(out, 1, 0, 0);
    hermite_tangent(h, out, 1.0f, 1);
    expect_vec(out, 0, 1, 0);
    vector untouched{7, 7, 7};
    hermite_eval(h, untouched, 0.5f, 2); // no segment after the last point
    expect_vec(untouched, 7, 7, 7);
}
