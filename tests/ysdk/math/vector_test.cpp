/*
 * Covers the vector, 2D vector and plane helpers with small inputs whose results can be worked out
 * by hand. Many cases sit on a boundary: zero vectors, ties between components, points beyond the
 * end of a segment. Rotation into and out of a matrix frame is checked by going there and back.
 * The random cone test checks bounds over many draws instead of fixed values.
 */
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include "expect_math.h"

#include <gtest/gtest.h>

// A zero vector becomes (1, 0, 0), and the variants that return a length report 1 for it, not 0. A
// caller therefore cannot recognise a zero input from the returned length.
TEST(Vector, SafeNormalisationTurnsZeroIntoXAxis) {
    vector v{0, 0, 0};
    vector_normalize_safe(v);
    expect_vec(v, 1, 0, 0, 0);

    v = {0, 0, 0};
    EXPECT_EQ(vector_normalize_safe_len(v), 1.0f);
    expect_vec(v, 1, 0, 0, 0);

    vector in{0, 0, 0}, out{9, 9, 9};
    vector_normalized_safe(out, in);
    expect_vec(out, 1, 0, 0, 0);
    expect_vec(in, 0, 0, 0, 0);

    vector2 w{0, 0};
    EXPECT_EQ(vector2_normalize_safe_len(w), 1.0f);
    EXPECT_EQ(w.x, 1.0f);
    EXPECT_EQ(w.y, 0.0f);

    v = {0, 3, 4};
    EXPECT_FLOAT_EQ(vector_normalize_safe_len(v), 5.0f);
    expect_vec(v, 0, 0.6f, 0.8f);
}

// The estimate is the largest absolute component plus 3/8 of the middle one plus 3/16 of the
// smallest: (3, 4, 0) gives 4 + 1.125 = 5.125. It can lie above the true length, as there, or
// below it: (-1, -1, -1) gives 1.5625 against 1.732. The last two cases show that component order
// does not matter.
TEST(Vector, FastLength) {
    struct {
        vector v;
        float expected;
    } cases[] = {
        {{3, 4, 0}, 5.125f},
        {{0, 0, -2}, 2.0f},
        {{-1, -1, -1}, 1.5625f},
        {{1, 2, 4}, 4.0f + 0.75f + 0.1875f},
        {{4, 1, 2}, 4.0f + 0.75f + 0.1875f},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(vector_fast_length(c.v), c.expected);
}

// A difference of exactly 0.0001 already counts as unequal, in either direction.
TEST(Vector, NearlyEqualIsStrict) {
    vector zero{0, 0, 0};
    EXPECT_FALSE(vector_nearly_equal(zero, {0.0001f, 0, 0}));
    EXPECT_TRUE(vector_nearly_equal(zero, {0.00009f, 0, 0}));
    EXPECT_FALSE(vector_nearly_equal(zero, {0, 0, -0.0001f}));
}

// The axis is that of the largest absolute component, with ties going to the later one, so (1, 1,
// 1) gives 2. For a negative component i and j follow the axis in cyclic order, and for a positive
// one they are swapped: -x gives 1, 2 and +x gives 2, 1. The zero vector is treated like the
// negative case.
TEST(Vector, ProjectionAxesTieRules) {
    struct {
        vector n;
        int axis, i, j;
    } cases[] = {
        {{1, 1, 0}, 1, 0, 2},  {{1, 0, 1}, 2, 1, 0}, {{1, 1, 1}, 2, 1, 0}, {{0, 0, -1}, 2, 0, 1},
        {{-1, 0, 0}, 0, 1, 2}, {{1, 0, 0}, 0, 2, 1}, {{0, 0, 0}, 2, 0, 1}, {{0, -2, 1}, 1, 2, 0},
    };
    for (const auto &c : cases) {
        int axis, i, j;
        vector_projection_axes(c.n, axis, i, j);
        EXPECT_EQ(axis, c.axis) << c.n.x << "," << c.n.y << "," << c.n.z;
        EXPECT_EQ(i, c.i) << c.n.x << "," << c.n.y << "," << c.n.z;
        EXPECT_EQ(j, c.j) << c.n.x << "," << c.n.y << "," << c.n.z;
    }
}

TEST(Vector, RotateUnrotateRoundTrip) {
    vector v{1.5f, -2, 0.25f}, r, back;
    vector_rotate(r, v, identity_matrix);
    expect_vec(r, 1.5f, -2, 0.25f, 0);

    matrix m = matrix_ctor_angles(0.3f, -0.7f, 2.1f);
    vector_rotate(r, v, m);
    vector_unrotate(back, r, m);
    expect_vec(back, v.x, v.y, v.z);

    // rotate takes world into the frame: the forward row maps to +z.
    vector_rotate(r, m.fvec, m);
    expect_vec(r, 0, 0, 1);

    vector p{3, 4, 5}, origin{1, 1, 1};
    // Both calls work in place and must use the same origin and matrix to cancel out.
    vector_world_to_local(p, origin, m);
    vector_local_to_world(p, origin, m);
    expect_vec(p, 3, 4, 5, 1e-5f);
}

TEST(Vector, RotateAboutAxis) {
    vector out;
    // A positive turn about +y takes +z to -x; heading turns the other way.
    vector_rotate_about_axis(out, {0, 0, 1}, 1.5707964f, {0, 0, 0}, {0, 1, 0});
    expect_vec(out, -1, 0, 0);
    vector_rotate_about_axis(out, {0, 0, 1}, -1.5707964f, {0, 0, 0}, {0, 1, 0});
    expect_vec(out, 1, 0, 0);
    // Axis need not be unit length; the centre is kept fixed.
    vector_rotate_about_axis(out, {2, 0, 2}, 3.1415927f, {2, 0, 1}, {0, 5, 0});
    expect_vec(out, 2, 0, 0);
}

TEST(Vector, SlerpTurnsTowardTheSecondDirection) {
    vector a{1, 0, 0}, b{0, 0, 1}, out;
    vector_slerp_unit(out, a, b, 0.0f);
    expect_vec(out, 1, 0, 0);
    vector_slerp_unit(out, a, b, 1.0f);
    expect_vec(out, 0, 0, 1);
    vector_slerp_unit(out, a, b, 0.5f);
    expect_vec(out, 0.70710677f, 0, 0.70710677f);
    // The lengths 2 and 3 have no influence: halfway between the two directions the result is a
    // unit vector.
    vector_slerp(out, {2, 0, 0}, {0, 3, 0}, 0.5f);
    expect_vec(out, 0.70710677f, 0.70710677f, 0);
}

TEST(Vector, PlaneFromNormalPoint) {
    plane pl;
    plane_from_normal_point(pl, {0, 1, 0}, {5, 2, 7});
    // d is minus the dot product of normal and point, -2 here, so the distance of (0, 3, 0) is 3 -
    // 2 = 1. Negating the plane flips the normal and d together, which just changes the sign of
    // distances.
    EXPECT_EQ(pl.d, -2.0f);
    EXPECT_EQ(plane_dist(pl, {0, 3, 0}), 1.0f);
    vector out;
    plane_project_point(out, pl, {0, 3, 0});
    expect_vec(out, 0, 2, 0, 0);
    plane_get_point(out, pl);
    expect_vec(out, 0, 2, 0, 0);
    plane_negate(pl);
    EXPECT_EQ(plane_dist(pl, {0, 3, 0}), -1.0f);
}

TEST(Vector, PlaneFromPointsFollowsTheWinding) {
    // (p1 - p0) x (p2 - p1)
    plane pl = plane_init_from_points({0, 0, 0}, {1, 0, 0}, {1, 0, 1});
    expect_vec(pl.normal, 0, -1, 0);
    EXPECT_FLOAT_EQ(pl.d, 0.0f);
    plane_set_from_points(pl, {0, 2, 0}, {0, 2, 1}, {1, 2, 1});
    expect_vec(pl.normal, 0, 1, 0);
    EXPECT_FLOAT_EQ(plane_dist(pl, {7, 5, -3}), 3.0f);
}

TEST(Vector, SubAndLength) {
    vector out;
    // The return value is the length of the difference, while out receives the difference scaled
    // to unit length.
    EXPECT_FLOAT_EQ(vector_sub_and_length(out, {3, 0, 4}, {0, 0, 0}), 5.0f);
    expect_vec(out, 0.6f, 0, 0.8f);
}

TEST(Vector, RandomInCone) {
    crt_srand(7);
    vector dir{0.6f, 0, 0.8f}, out;
    for (int i = 0; i < 50; i++) {
        // The last argument is the cosine of the widest angle allowed. At 1 the direction itself
        // must come back, at -1 any direction will do, and 0.5 allows up to 60 degrees.
        vector_random_in_cone(out, dir, 1.0f);
        expect_vec(out, 0.6f, 0, 0.8f, 1e-5f);
    }
    for (int i = 0; i < 200; i++) {
        vector_random_in_cone(out, dir, -1.0f);
        EXPECT_NEAR(vector_length(out), 1.0f, 1e-5f);
    }
    for (int i = 0; i < 200; i++) {
        vector_random_in_cone(out, dir, 0.5f);
        EXPECT_GE(vector_dot(out, dir), 0.5f - 1e-5f);
    }
}

TEST(Vector, BoundingSphereEnclosesEveryPoint) {
    const vector pts[] = {{0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {1, 1, 5}, {-2, 0.5f, 1}};
    vector c;
    float r;
    vector_bounding_sphere(pts, 5, c, r);
    // This checks that the sphere encloses the points, not that it is the smallest one. For the
    // pair below the exact answer is required: the midpoint and half the distance.
    for (const auto &p : pts)
        EXPECT_LE(vector_distance(p, c), r + 1e-4f);

    const vector pair[] = {{-1, 0, 0}, {3, 0, 0}};
    vector_bounding_sphere(pair, 2, c, r);
    expect_vec(c, 1, 0, 0);
    EXPECT_FLOAT_EQ(r, 2.0f);
}

TEST(Vector, PolygonAreaCentroid) {
    const vector square[] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    vector c;
    EXPECT_FLOAT_EQ(polygon_area_centroid(4, square, c), 4.0f);
    expect_vec(c, 1, 0, 1);
}

TEST(Vector, SignedAngle) {
    // The sign is taken around the third vector. x cross z is -y, so the quarter turn is positive
    // about -y and negative about +y.
    EXPECT_NEAR(vector_signed_angle({1, 0, 0}, {0, 0, 1}, {0, -1, 0}), 1.5707964f, 1e-5f);
    EXPECT_NEAR(vector_signed_angle({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), -1.5707964f, 1e-5f);
}

TEST(Vector, TwoDimensionalSegments) {
    vector2 out;
    // The distance is to the endless line: x = 5 lies well past (1, 0), yet the result is 3
    // squared = 9.
    EXPECT_FLOAT_EQ(vector2_point_line_dist_sq({5, 3}, {0, 0}, {1, 0}), 9.0f);
    struct {
        vector2 p;
        float dist_sq;
        vector2 closest;
    } cases[] = {
        {{-3, 4}, 25.0f, {0, 0}},
        {{5, 1}, 1.0f, {5, 0}},
        {{13, 0}, 9.0f, {10, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_FLOAT_EQ(vector2_closest_on_segment(c.p, {0, 0}, {10, 0}, out), c.dist_sq);
        EXPECT_FLOAT_EQ(out.x, c.closest.x);
        EXPECT_FLOAT_EQ(out.y, c.closest.y);
    }
}

TEST(Vector, ProjectionsOntoDirectionsAndPlanes) {
    vector out;
    EXPECT_FLOAT_EQ(vector_project_onto(out, {3, 4, 5}, {0, 1, 0}), 4.0f);
    expect_vec(out, 0, 4, 0);
    vector_remove_component(out, {3, 4, 5}, {0, 1, 0});
    expect_vec(out, 3, 0, 5);
    EXPECT_FLOAT_EQ(vector_plane_offset({1, 5, 1}, {0, 2, 0}, {0, 1, 0}), 3.0f);
    vector_project_to_plane(out, {1, 5, 1}, {0, 2, 0}, {0, 1, 0});
    expect_vec(out, 1, 2, 1);
    // The direction from the first point to the second is +y. The result is 1 although neither the
    // offset of 6 nor the vector of 2 has unit length, so both are normalised.
    EXPECT_FLOAT_EQ(vector_dot_direction({0, 1, 0}, {0, 7, 0}, {0, 2, 0}), 1.0f);
    vector perp;
    // Edges (2, 0, 0) and (0, 0, 2) give (0, -4, 0), whose length is twice the triangle's area.
    // vector_triangle_normal gives the same direction at unit length.
    vector_triangle_perp(perp, {0, 0, 0}, {2, 0, 0}, {2, 0, 2});
    expect_vec(perp, 0, -4, 0);
    vector_triangle_normal(perp, {0, 0, 0}, {2, 0, 0}, {2, 0, 2});
    expect_vec(perp, 0, -1, 0);
}
