/*
 * Checks quaternions in float form and in a compressed integer form where 16383 stands for 1.
 * Inputs come mostly from a local axis-angle helper and go through compression, slerp, squad,
 * logarithm and matrix conversion, and results are compared with exact integers or with the float
 * counterpart. The last test joins both halves of a 4x3 transform, blending rotation and position
 * together. Much of the checking is about edges: truncation, fractions outside 0 to 1, opposite
 * signs and a w of zero.
 */
#include "ysdk/math/quat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float pi = 3.1415927f;

// Compares component by component, so q and -q count as different although they are the same
// rotation; a test that allows either must align the sign first. A tolerance of 0 demands
// equality.
void expect_quat(const quat &q, float x, float y, float z, float w, float tol = 1e-5f) {
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

// Exact on purpose: a difference of one unit is what tells truncation from rounding.
void expect_cquat(const cquat &c, int x, int y, int z, int w) {
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.z, z);
    EXPECT_EQ(c.w, w);
}

quat axis_angle(vector a, float angle) {
    float s = std::sin(angle / 2);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle / 2)};
}

} // namespace

// 0.7071068 * 16383 is about 11584.5, so rounding would give 11585 where truncation gives 11584.
// The negative case becomes -11584, which shows that the cut goes towards zero and not downwards.
TEST(Quat, CompressionTruncates) {
    cquat c;
    struct {
        quat q;
        int x, y, z, w;
    } cases[] = {
        {{0, 0, 0, 1}, 0, 0, 0, 16383},
        {{0.7071068f, 0, 0, 0.7071068f}, 11584, 0, 0, 11584},
        {{-0.7071068f, 0, 0, 0.7071068f}, -11584, 0, 0, 11584},
        {{0, -1, 0, 0}, 0, -16383, 0, 0},
    };
    for (const auto &tc : cases) {
        cquat_from_quat(c, tc.q);
        expect_cquat(c, tc.x, tc.y, tc.z, tc.w);
    }
    expect_cquat(identity_cquat, 0, 0, 0, 16383);
}

TEST(Quat, CompressedNormaliseScalesJustBelowOne) {
    cquat c;
    // The extra 1 makes the length slightly more than 16383, so the scale is just under one and
    // truncation costs each component a unit: 16383 becomes 16382 and 1 becomes 0. The identity is
    // already unit length and must come through unchanged.
    cquat_normalized(c, {16383, 1, 0, 0});
    expect_cquat(c, 16382, 0, 0, 0);
    cquat_normalized(c, {0, 0, 0, 16383});
    expect_cquat(c, 0, 0, 0, 16383);
}

TEST(Quat, SlerpWrapsTheFraction) {
    quat a = identity_quat, b = axis_angle({0, 1, 0}, 1.0f), out, ref;
    // Fractions above 1 come down by whole steps until they are at most 1, and negative ones go up
    // until they are at least 0. That is why 3 ends at 1 but -2 ends at 0.
    struct {
        float t, same_as;
    } cases[] = {{1.5f, 0.5f}, {-0.25f, 0.75f}, {1.25f, 0.25f}, {-2.0f, 0.0f}, {3.0f, 1.0f}};
    for (const auto &c : cases) {
        quat_slerp(out, a, b, c.t);
        quat_slerp(ref, a, b, c.same_as);
        expect_quat(out, ref.x, ref.y, ref.z, ref.w, 1e-6f);
    }
    quat_slerp(out, a, b, 1.0f); // 1 stays 1: the result is b, not a
    expect_quat(out, b.x, b.y, b.z, b.w);
    quat_slerp(out, a, b, 0.5f);
    quat half = axis_angle({0, 1, 0}, 0.5f);
    expect_quat(out, half.x, half.y, half.z, half.w);
    // Huge fractions end instead of looping forever.
    quat_slerp(out, a, b, 1e30f);
    expect_quat(out, b.x, b.y, b.z, b.w);
}

TEST(Quat, SlerpShortestPathAndNearThreshold) {
    // nq is the same rotation with a dot product of -1. Once the sign is aligned both ends
    // coincide, so every fraction must give q, in q's own sign.
    quat q = axis_angle({0.6f, 0, 0.8f}, 0.7f), nq, out;
    quat_negated(nq, q);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        quat_slerp(out, q, nq, t);
        expect_quat(out, q.x, q.y, q.z, q.w, 1e-6f);
    }
    // dot 0.9999995: within the threshold, b' is returned for every t.
    quat a{0, 0, 0, 1}, b{0.001f, 0, 0, 0.9999995f};
    for (float t : {0.0f, 0.5f}) {
        quat_slerp(out, a, b, t);
        expect_quat(out, b.x, b.y, b.z, b.w, 0);
    }
    // The short way round from a negative-w quaternion.
    quat far = axis_angle({0, 1, 0}, 2 * pi - 0.4f);
    quat_slerp(out, identity_quat, far, 1.0f);
    expect_quat(out, -far.x, -far.y, -far.z, -far.w);
}

// Both inputs have w = 0, so a plain blend would too. The float version is expected to put 1e-6
// there and the compressed one its smallest step, 1.
TEST(Quat, SlerpNeverLeavesWAtZero) {
    quat out;
    quat_slerp(out, {1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f);
    EXPECT_EQ(out.w, 1e-6f);
    cquat c;
    cquat_slerp(c, {16383, 0, 0, 0}, {0, 16383, 0, 0}, 0.5f);
    EXPECT_EQ(c.w, 1);
    quat sq;
    cquat_squad_to_quat(sq, {16383, 0, 0, 0}, {16383, 0, 0, 0}, {16383, 0, 0, 0}, {16383, 0, 0, 0},
                        0.5f);
    EXPECT_NE(sq.w, 0.0f);
}

// One compressed step is about 6.1e-5, so 3e-4 allows some five steps for truncating both inputs
// and the output. The fraction 1.25 checks that the compressed version wraps as well.
TEST(Quat, CompressedSlerpFollowsTheFloatOne) {
    quat a = axis_angle({0, 1, 0}, 0.2f), b = axis_angle({0.6f, 0.8f, 0}, 1.4f), f;
    cquat ca, cb, c;
    cquat_from_quat(ca, a);
    cquat_from_quat(cb, b);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f, 1.25f}) {
        quat_slerp(f, a, b, t);
        cquat_slerp(c, ca, cb, t);
        EXPECT_NEAR(c.x * cquat_unit, f.x, 3e-4f);
        EXPECT_NEAR(c.y * cquat_unit, f.y, 3e-4f);
        EXPECT_NEAR(c.z * cquat_unit, f.z, 3e-4f);
        EXPECT_NEAR(c.w * cquat_unit, f.w, 3e-4f);
    }
}

TEST(Quat, MatrixConversions) {
    matrix m;
    quat_to_matrix(m, identity_quat);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
    quat q;
    quat_from_matrix(q, identity_matrix);
    expect_quat(q, 0, 0, 0, 1, 0);

    // Half a turn about x has trace -1 and so w = 0. Dividing by w would fail; x has to come from
    // the largest diagonal element.
    matrix half_x{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    quat_from_matrix(q, half_x);
    expect_quat(q, 1, 0, 0, 0);

    // The quaternion's matrix is the transpose of the axis-angle matrix.
    vector axis{0.48f, 0.6f, 0.64f};
    quat_to_matrix(m, axis_angle(axis, 0.9f));
    matrix aa = matrix_ctor_axis_angle(axis, 0.9f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m[i][j], aa[j][i], 1e-6f);

    // Round trip through every branch of the conversion.
    for (vector a : {vector{1, 0, 0}, vector{0, 1, 0}, vector{0, 0, 1}, vector{0.6f, 0, 0.8f}}) {
        // 0.5 gives a positive trace, 1 + 2 cos 0.5 = 2.76, and 2.9 a negative one, about -0.94.
        // With a negative trace the largest diagonal element decides, so the x, y and z axes each
        // lead to a different case.
        for (float angle : {0.5f, 2.9f}) {
            quat src = axis_angle(a, angle), back;
            quat_to_matrix(m, src);
            quat_from_matrix_b(back, m);
            // The matrix is the same for src and -src, so the conversion may return either; the
            // sign of the dot product aligns them before comparing.
            float sign = quat_dot(src, back) < 0 ? -1.0f : 1.0f;
            expect_quat(back, sign * src.x, sign * src.y, sign * src.z, sign * src.w, 1e-5f);
        }
    }
}

TEST(Quat, RotatesVectorsLikeItsMatrix) {
    // The vector travels as a quaternion with w = 0 through q * v * conjugate(q).
    quat q = axis_angle({0, 1, 0}, pi / 2), v{0, 0, 1, 0}, c, tmp, r;
    quat_conjugate(c, q);
    // quat_multiply takes its output as the middle argument, between the two operands.
    quat_multiply(q, tmp, v);
    quat_multiply(tmp, r, c);
    matrix m;
    quat_to_matrix(m, q);
    vector out;
    vector_rotate(out, {0, 0, 1}, m);
    EXPECT_NEAR(out.x, r.x, 1e-6f);
    EXPECT_NEAR(out.y, r.y, 1e-6f);
    EXPECT_NEAR(out.z, r.z, 1e-6f);
}

TEST(Quat, LogAndExp) {
    quat out;
    quat_log(out, identity_quat);
    expect_quat(out, 0, 0, 0, 0, 0);
    quat_exp(out, {0, 0, 0, 0});
    expect_quat(out, 0, 0, 0, 1, 0);

    quat q = axis_angle({0, 0, 1}, 1.2f), l, back;
    quat_log(l, q);
    expect_quat(l, 0, 0, 0.6f, 0);
    quat_exp(back, l);
    expect_quat(back, q.x, q.y, q.z, q.w);

    quat ratio;
    // Half the turn from the first to the second: (1.0 - 0.2) / 2 = 0.4.
    quat_log_ratio(ratio, axis_angle({0, 0, 1}, 0.2f), axis_angle({0, 0, 1}, 1.0f));
    expect_quat(ratio, 0, 0, 0.4f, 0);

    cquat cl, cq;
    cquat_from_quat(cq, q);
    cquat_log(cl, cq);
    EXPECT_NEAR(cl.z * cquat_unit, 0.6f, 1e-3f);
    EXPECT_EQ(cl.w, 0);
    cquat ce;
    cquat_exp(ce, cl);
    // Log and exp each truncate, so the round trip is allowed to be 3 units off.
    EXPECT_NEAR(ce.z, cq.z, 3);
    EXPECT_NEAR(ce.w, cq.w, 3);
}

// The curve must start at the first quaternion and end at the last. The two middle ones turn about
// another axis, so any influence they had at 0 or 1 would show up in y.
TEST(Quat, SquadEndsOnTheInnerPair) {
    quat p = axis_angle({1, 0, 0}, 0.3f), a = axis_angle({0, 1, 0}, 0.2f),
         b = axis_angle({0, 1, 0}, 0.8f), q = axis_angle({1, 0, 0}, -0.3f), out;
    quat_squad(out, p, a, b, q, 0.0f);
    expect_quat(out, p.x, p.y, p.z, p.w);
    quat_squad(out, p, a, b, q, 1.0f);
    expect_quat(out, q.x, q.y, q.z, q.w);
}

TEST(Quat, CompressedAlgebra) {
    cquat out;
    cquat_add(out, {1, 2, 3, 4}, {10, 20, 30, 40});
    expect_cquat(out, 11, 22, 33, 44);
    cquat_sub(out, {1, 2, 3, 4}, {10, 20, 30, 40});
    expect_cquat(out, -9, -18, -27, -36);
    cquat_conjugate(out, {1, 2, 3, 4});
    expect_cquat(out, -1, -2, -3, 4);
    // The dot product comes back in float scale, so two identities give 1 and not 16383 squared.
    EXPECT_NEAR(cquat_dot(identity_cquat, identity_cquat), 1.0f, 1e-6f);

    cquat a, b, prod;
    cquat_from_quat(a, axis_angle({0, 0, 1}, 0.4f));
    cquat_from_quat(b, axis_angle({0, 0, 1}, 0.6f));
    // The output is the middle argument here as well. Both turns are about z, so 0.4 and 0.6 add
    // up to 1.0 and the operand order does not affect this check.
    cquat_multiply(a, prod, b);
    quat expected = axis_angle({0, 0, 1}, 1.0f);
    EXPECT_NEAR(prod.z * cquat_unit, expected.z, 2e-4f);
    EXPECT_NEAR(prod.w * cquat_unit, expected.w, 2e-4f);
}

TEST(Matrix43, InterpolateBlendsRotationAndPosition) {
    matrix43 a, b, out;
    matrix43_from_matrix(a, {0, 0, 0}, identity_matrix);
    // b takes its rotation from a quaternion, so the expected half turn is built with
    // quat_to_matrix as well; the axis-angle matrix would be its transpose.
    quat qb = axis_angle({0, 1, 0}, 1.0f);
    matrix43_from_quat_pos(b, qb, {2, 4, 6});
    matrix43_interpolate(out, a, b, 0.5f);
    EXPECT_FLOAT_EQ(out.pos.x, 1);
    EXPECT_FLOAT_EQ(out.pos.y, 2);
    EXPECT_FLOAT_EQ(out.pos.z, 3);
    matrix half;
    quat_to_matrix(half, axis_angle({0, 1, 0}, 0.5f));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(out.rot[i][j], half[i][j], 1e-5f);
    matrix43 s = matrix43_from_slerp_lerp(identity_quat, qb, {0, 0, 0}, {2, 4, 6}, 1.0f);
    EXPECT_NEAR(s.rot.fvec.x, b.rot.fvec.x, 1e-6f);
    EXPECT_FLOAT_EQ(s.pos.z, 6);
}
