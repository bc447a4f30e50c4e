/*
 * Exercises rotation matrices as three row axes, written in braces as right, up, forward, with +z
 * forward in the identity. Matrices are built from angles, directions or axis-angle pairs, passed
 * through products, inverses, clean-up or rate-limited turning, and compared with hand-worked
 * values or with a second route to the same result. The 4x3 and 3x4 forms, which add a position,
 * are checked the same way. The tests share no state; the stepping ones carry orientation and turn
 * rate from one call to the next themselves.
 */
#include "ysdk/math/matrix.h"

#include "expect_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float pi = 3.1415927f;

} // namespace

// Arguments run pitch, bank, heading, in radians.
TEST(Matrix, AnglesFollowTheAxisConventions) {
    expect_mat(matrix_ctor_angles(0, 0, 0), identity_matrix, 0);

    // A quarter turn of heading swings forward from +z to +x and right from +x to -z, which fixes
    // the sign of heading for the tests below.
    matrix h = matrix_ctor_angles(0, 0, pi / 2);
    expect_vec(h.fvec, 1, 0, 0);
    expect_vec(h.rvec, 0, 0, -1);

    matrix p = matrix_ctor_angles(pi / 2, 0, 0);
    expect_vec(p.fvec, 0, -1, 0); // positive pitch looks down

    matrix b = matrix_ctor_angles(0, 0.5f, 0);
    EXPECT_NEAR(b.rvec.y, std::sin(0.5f), 1e-6f); // positive bank lifts the right axis
}

// Pitch is compared directly, so the cases stay inside a quarter turn either way (1.5 is just
// short of 1.5708). Bank and heading may come back a full turn away and are compared modulo 2 pi.
TEST(Matrix, ExtractAnglesRoundTrip) {
    struct {
        float p, b, h;
    } cases[] = {
        {0.3f, -0.7f, 2.1f}, {-1.2f, 0.4f, -0.5f}, {0.0f, 0.0f, 0.0f},
        {1.5f, 2.5f, 3.0f},  {-0.1f, -3.0f, 4.0f},
    };
    for (const auto &c : cases) {
        float p, b, h;
        matrix_extract_angles(matrix_ctor_angles(c.p, c.b, c.h), p, b, h);
        EXPECT_NEAR(p, c.p, 1e-4f);
        // std::remainder rounds to the nearest multiple, so a difference close to a full turn
        // lands near 0 from either side. A heading of 4.0 returned as -2.2832 differs by -6.2832,
        // which leaves about 0.
        float db = std::remainder(b - c.b, 2 * pi);
        float dh = std::remainder(h - c.h, 2 * pi);
        EXPECT_NEAR(db, 0, 1e-4f) << c.b;
        EXPECT_NEAR(dh, 0, 1e-4f) << c.h;
    }
}

TEST(Matrix, FromFvecCases) {
    matrix m;
    // Straight up or down has no horizontal part from which to take a right axis, so +x is
    // expected. Up then follows from the sign of y: -z when facing up, +z when facing down.
    // Neither 5 nor 0.00005 is unit length, yet the forward row must be.
    matrix_from_fvec(m, {0, 5, 0});
    expect_mat(m, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, 0);
    matrix_from_fvec(m, {0, -0.00005f, 0});
    expect_mat(m, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, 0);

    // Just past the vertical tolerance the general case builds a level right axis.
    matrix_from_fvec(m, {0.001f, 1, 0});
    EXPECT_EQ(m.rvec.y, 0.0f);
    EXPECT_NEAR(m.rvec.z, -1.0f, 1e-6f);
    EXPECT_NEAR(vector_dot(m.uvec, m.fvec), 0, 1e-6f);

    // Length 5 gives forward (0.6, 0, 0.8). The level right axis is (z, 0, -x) of that, (0.8, 0,
    // -0.6), which leaves up at +y.
    matrix_from_fvec(m, {3, 0, 4});
    expect_vec(m.fvec, 0.6f, 0, 0.8f);
    expect_vec(m.rvec, 0.8f, 0, -0.6f);
    expect_vec(m.uvec, 0, 1, 0);
}

// A hint that is zero or parallel to forward cannot fix the roll, so the result must equal that of
// matrix_from_fvec, which ref holds.
TEST(Matrix, FromFvecHintsFallBackWhenParallel) {
    matrix m, ref;
    matrix_from_fvec(ref, {1, 2, 3});
    matrix_from_fvec_uvec(m, {1, 2, 3}, {2, 4, 6});
    expect_mat(m, ref);
    matrix_from_fvec_uvec(m, {1, 2, 3}, {0, 0, 0});
    expect_mat(m, ref);
    matrix_from_fvec_rvec(m, {1, 2, 3}, {0, 0, 0});
    expect_mat(m, ref);

    // This hint is already perpendicular to forward, so it keeps its direction and is just scaled
    // by 1/sqrt(2).
    matrix_from_fvec_uvec(m, {0, 0, 1}, {1, 1, 0});
    expect_vec(m.fvec, 0, 0, 1);
    expect_vec(m.uvec, 0.70710677f, 0.70710677f, 0);
    matrix_from_fvec_rvec(m, {0, 0, 1}, {1, 0, 0});
    expect_mat(m, identity_matrix);
}

TEST(Matrix, AxisAngleRoundTrip) {
    vector axis;
    float angle;
    // No rotation has no axis of its own; callers get +x and an angle of exactly 0.
    matrix_to_axis_angle(identity_matrix, axis, angle);
    expect_vec(axis, 1, 0, 0, 0);
    EXPECT_EQ(angle, 0.0f);

    // At half a turn the sine is 0, so the antisymmetric part of the matrix, the usual source of
    // the axis, vanishes. The axis has to come from the diagonal (-1, 1, -1), where (d + 1) / 2
    // gives (0, 1, 0).
    matrix half_turn = matrix_ctor_axis_angle({0, 1, 0}, pi);
    matrix_to_axis_angle(half_turn, axis, angle);
    expect_vec(axis, 0, 1, 0);
    EXPECT_FLOAT_EQ(angle, pi);

    // Already unit length: 0.2304 + 0.36 + 0.4096 = 1.
    vector a{0.48f, 0.6f, 0.64f};
    matrix_to_axis_angle(matrix_ctor_axis_angle(a, 1.1f), axis, angle);
    expect_vec(axis, a.x, a.y, a.z);
    EXPECT_NEAR(angle, 1.1f, 1e-5f);
}

TEST(Matrix, MultiplyOrder) {
    // b given in the frame of a: turning a heading by a further heading adds up.
    matrix a = matrix_ctor_angles(0, 0, 0.4f), b = matrix_ctor_angles(0, 0, 0.3f), out;
    matrix_multiply(a, b, out);
    expect_mat(out, matrix_ctor_angles(0, 0, 0.7f));

    matrix p = matrix_ctor_angles(0.5f, 0, 0), h = matrix_ctor_angles(0, 0, 1.0f);
    matrix_multiply(h, p, out); // pitch in the frame of the heading
    expect_mat(out, matrix_ctor_angles(0.5f, 0, 1.0f));

    // matrix_transposed takes its output first while the multiply functions take it last. The
    // combined call must equal p times the transpose of h, done here in two steps.
    matrix ht, by_t, ref;
    matrix_transposed(ht, h);
    matrix_multiply_by_transpose(p, h, by_t);
    matrix_multiply(p, ht, ref);
    expect_mat(by_t, ref);
}

// For a pure rotation the determinant is 1 and the inverse is the transpose, so the two routes are
// compared.
TEST(Matrix, InvertAndDeterminant) {
    matrix r = matrix_ctor_angles(0.2f, 0.9f, -1.3f), inv, t;
    EXPECT_NEAR(matrix_determinant(r), 1.0f, 1e-5f);
    matrix_inverted(inv, r);
    matrix_transposed(t, r);
    expect_mat(inv, t);

    // Determinant 2 * 12 + 1 * 1 = 25, so this is invertible but no rotation, and a plain
    // transpose would not pass.
    matrix general{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}}, prod;
    matrix_inverted(inv, general);
    matrix_multiply(general, inv, prod);
    expect_mat(prod, identity_matrix);

    // The second row is twice the first, so the determinant is 0. matrix_invert must then leave
    // its argument exactly as it was, which is why a copy is taken first.
    matrix singular{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}};
    matrix copy = singular;
    matrix_invert(singular);
    expect_mat(singular, copy, 0);
}

TEST(Matrix, Orthonormalisation) {
    matrix drifted{{1.01f, 0.02f, 0}, {0.01f, 0.98f, 0.03f}, {0, 0.01f, 1.02f}}, m;
    matrix_orthonormalized(m, drifted);
    // The index wraps, so the pairs tested are right-up, up-forward and forward-right.
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(vector_length(m[i]), 1, 1e-5f);
        EXPECT_NEAR(vector_dot(m[i], m[(i + 1) % 3]), 0, 1e-5f);
    }
    matrix_orthogonalized(m, drifted);
    EXPECT_NEAR(vector_length(m.fvec), 1, 1e-6f);
    EXPECT_NEAR(vector_dot(m.fvec, m.uvec), 0, 1e-5f);

    // Zero rows take the fallbacks.
    matrix only_f{{0, 0, 0}, {0, 0, 0}, {0, 2, 0}};
    matrix_orthogonalized(m, only_f);
    expect_vec(m.fvec, 0, 1, 0);
    expect_vec(m.uvec, 0, 0, 1);
    matrix_orthonormalized(m, only_f);
    expect_mat(m, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}});

    EXPECT_TRUE(matrix_is_degenerate(only_f));
    EXPECT_FALSE(matrix_is_degenerate(identity_matrix));
    // No row is zero here, but the y column is, and that alone must count as degenerate.
    matrix col_zero{{1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    EXPECT_TRUE(matrix_is_degenerate(col_zero));
    matrix bad = identity_matrix;
    bad.uvec.y = std::nanf("");
    EXPECT_FALSE(matrix_is_valid(bad));
}

TEST(Matrix, TurnAboutOwnAxes) {
    matrix m = identity_matrix;
    // The sign is opposite to heading: minus a quarter turn about up takes forward to +x, as a
    // heading of plus a quarter turn does.
    matrix_turn_about_uvec(m, -pi / 2);
    expect_vec(m.fvec, 1, 0, 0);
    expect_vec(m.uvec, 0, 1, 0);

    m = identity_matrix;
    matrix_turn_about_fvec(m, pi / 2);
    expect_vec(m.fvec, 0, 0, 1);
    EXPECT_NEAR(vector_dot(m.rvec, m.uvec), 0, 1e-6f);
    // The absolute value accepts up landing on +x or -x, so this test does not pin the direction
    // of roll.
    EXPECT_NEAR(std::fabs(m.uvec.x), 1, 1e-6f);

    m = identity_matrix;
    matrix_turn_about_rvec(m, 0.3f);
    expect_vec(m.rvec, 1, 0, 0);
    EXPECT_NEAR(vector_dot(m.uvec, m.fvec), 0, 1e-6f);
}

// 200 steps of 0.02 make 4 time units. Speeding up and braking at 6 over an angle of about 1 needs
// roughly 2 * sqrt(1/6) = 0.82, so the goal is reached with time to spare.
TEST(Matrix, InterpolateLimitedReachesTheGoal) {
    matrix cur = identity_matrix, goal = matrix_ctor_angles(0.2f, 0.1f, 1.0f), next;
    vector rate{0, 0, 0}, next_rate;
    vector max_rate{3, 3, 3}, accel{6, 6, 6};
    for (int step = 0; step < 200; step++) {
        matrix_interpolate_limited(goal, cur, rate, 0.02f, max_rate, accel, false, next, next_rate);
        cur = next;
        // The rate must be fed back along with the orientation; otherwise each step would start
        // from rest again.
        rate = next_rate;
    }
    expect_mat(cur, goal, 1e-3f);

    // First step from rest moves a little, not all the way.
    matrix_interpolate_limited(goal, identity_matrix, {0, 0, 0}, 0.02f, max_rate, accel, false,
                               next, next_rate);
    EXPECT_GT(vector_length(next_rate), 0.0f);
    // Forward z starts at 1 and falls towards the goal's value of about 0.53, so a larger z means
    // the turn is not complete.
    EXPECT_GT(next.fvec.z, goal.fvec.z);
}

// Arguments are current rate, maximum rate, angle left, acceleration and step time; the return
// value is the angle moved and the last argument receives the new rate. The first case gives 0.5 *
// 2 * 0.5 * 0.5 = 0.25 and a rate of 1.
TEST(Matrix, AngleApproachFromRest) {
    float rate;
    // From rest, plenty of room: accelerate for the whole step.
    EXPECT_FLOAT_EQ(angle_approach(0, 10, 100, 2, 0.5f, false, rate), 0.25f);
    EXPECT_FLOAT_EQ(rate, 1.0f);
    // Capped by the maximum rate mid-step.
    EXPECT_FLOAT_EQ(angle_approach(0.9f, 1, 100, 2, 0.5f, false, rate), 0.5f * 1.9f / 2);
    EXPECT_FLOAT_EQ(rate, 1.0f);
    // No acceleration keeps the rate.
    EXPECT_FLOAT_EQ(angle_approach(2, 10, 100, 0, 0.5f, false, rate), 1.0f);
    EXPECT_FLOAT_EQ(rate, 2.0f);
    // Already stopped at the goal.
    EXPECT_FLOAT_EQ(angle_approach_reversing(0, 1, 0, 1, 0.1f, false, rate), 0.0f);
    EXPECT_FLOAT_EQ(rate, 0.0f);
}

// The product applies its first operand first: transforming by ab must equal transforming by a and
// then by b. The inverse of the product then has to bring the point back.
TEST(Matrix43, MultiplyAppliesFirstThenSecond) {
    matrix43 a, b, ab, inv;
    matrix43_from_matrix(a, {1, 2, 3}, matrix_ctor_angles(0.3f, 0.2f, 0.1f));
    matrix43_from_matrix(b, {-4, 0, 2}, matrix_ctor_angles(-0.5f, 1.0f, 2.0f));
    matrix43_multiply(a, b, ab);
    vector p{0.5f, -1, 2}, pa, pab, direct;
    matrix43_transform_point(pa, a, p);
    matrix43_transform_point(pab, b, pa);
    matrix43_transform_point(direct, ab, p);
    expect_vec(direct, pab.x, pab.y, pab.z, 1e-5f);

    matrix43_inverted(inv, ab);
    vector back;
    matrix43_transform_point(back, inv, direct);
    expect_vec(back, p.x, p.y, p.z, 1e-5f);
}

TEST(Matrix34, BuildersAndLayout) {
    // The -7 fields on both sides of the matrix show up a builder that writes outside its twelve
    // floats.
    struct guarded {
        float before;
        matrix34 m;
        float after;
    } g{-7, {}, -7};
    g.m = matrix34_translation(1, 2, 3);
    // Rows of four, with the translation last in each row, at indices 3, 7 and 11. Element (2, 3)
    // is therefore 2 * 4 + 3 = 11, holding 3.
    const float expected[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(g.m.m[i], expected[i]);
    EXPECT_EQ(g.before, -7);
    EXPECT_EQ(g.after, -7);
    EXPECT_EQ(*matrix34_element(g.m, 2, 3), 3.0f);

    // The angle is in degrees here, unlike the radians used elsewhere in these tests. Being const,
    // rz, s and c select the matrix34_element overload that gives a value; for the non-const g.m
    // the result has to be dereferenced.
    const matrix34 rz = matrix34_rotation_z(90);
    EXPECT_NEAR(matrix34_element(rz, 0, 1), -1.0f, 1e-6f);
    EXPECT_NEAR(matrix34_element(rz, 1, 0), 1.0f, 1e-6f);
    const matrix34 s = matrix34_scale(2, 3, 4);
    EXPECT_EQ(matrix34_element(s, 1, 1), 3.0f);

    matrix43 t;
    matrix43_from_matrix(t, {7, 8, 9}, matrix_ctor_angles(0.1f, 0.2f, 0.3f));
    matrix34 conv;
    const matrix34 &c = matrix43_to_matrix34(t, conv);
    for (int row = 0; row < 3; row++) {
        // The row axes of a matrix43 become columns here, with the position as the fourth column.
        EXPECT_EQ(matrix34_element(c, row, 0), t.rot.rvec[row]);
        EXPECT_EQ(matrix34_element(c, row, 1), t.rot.uvec[row]);
        EXPECT_EQ(matrix34_element(c, row, 2), t.rot.fvec[row]);
        EXPECT_EQ(matrix34_element(c, row, 3), t.pos[row]);
    }
}

TEST(Matrix, InterpolateFvecLimitedTurnsTowardTheGoal) {
    matrix cur = identity_matrix, next;
    vector rate{0, 0, 0}, next_rate;
    vector goal{1, 0, 0};
    // 300 steps of 0.02 make 6 time units. A quarter turn with rate 2 and acceleration 4 needs
    // about 1.3: 0.5 speeding up, 0.29 cruising and 0.5 braking.
    for (int step = 0; step < 300; step++) {
        matrix_interpolate_fvec_limited(goal, 0, cur, rate, 0.02f, {2, 2, 0}, {4, 4, 0}, false,
                                        next, next_rate);
        cur = next;
        rate = next_rate;
    }
    expect_vec(cur.fvec, 1, 0, 0, 2e-3f);
    EXPECT_NEAR(cur.uvec.y, 1, 2e-3f); // no bank was asked for

    // Facing the goal already: nothing moves.
    matrix_interpolate_fvec_limited({0, 0, 1}, 0, identity_matrix, {0, 0, 0}, 0.02f, {2, 2, 0},
                                    {4, 4, 0}, false, next, next_rate);
    expect_mat(next, identity_matrix, 0);
}

TEST(Matrix, RotationRatesAndApplyInFrame) {
    vector accel, peak;
    matrix goal = matrix_ctor_axis_angle({0, 1, 0}, 1.0f);
    // A turn of 1 in time 2, half speeding up and half braking, peaks at 1 and accelerates at 1,
    // both along the turn axis. A time of 0 must give zero acceleration rather than a division by
    // zero.
    matrix_rotation_rates(identity_matrix, goal, 2.0f, accel, peak);
    expect_vec(accel, 0, 1, 0);
    expect_vec(peak, 0, 1, 0);
    matrix_rotation_rates(identity_matrix, goal, 0.0f, accel, peak);
    expect_vec(accel, 0, 0, 0, 0);

    // A turn given in the identity frame is applied as it stands.
    matrix m = identity_matrix;
    matrix_apply_in_frame(m, identity_matrix, matrix_ctor_angles(0, 0, 0.5f));
    // Heading 0.5 comes out as heading -0.5, which for a rotation is the transpose of the matrix
    // passed in.
    matrix expected = matrix_ctor_angles(0, 0, -0.5f);
    expect_mat(m, expected);
}
