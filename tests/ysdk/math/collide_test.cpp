/*
 * Feeds the collision functions small axis-aligned scenes whose answers can be worked out by hand,
 * and compares hit flag, time, contact point and result code. Most tests walk a local table of
 * cases through one function, and the rest call several related forms in turn to show how their
 * limits differ. The scenes sit on the boundaries: touching, starting inside, stopping short,
 * parallel motion and zero length. Output variables are often reused between calls, so their
 * values are compared where the call is expected to have written them.
 */
#include "ysdk/math/collide.h"

#include "expect_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

plane floor_plane() // y = 0, facing up
{
    plane pl;
    plane_from_normal_point(pl, {0, 1, 0}, {0, 0, 0});
    return pl;
}

} // namespace

TEST(CollidePlane, SegmentFrontSideOnly) {
    plane pl = floor_plane();
    // Here p is the start and d the whole displacement, so t is a fraction of d: from y = 1 moving
    // by -2 the plane is met at 1 / 2 = 0.5. A hit needs motion against the normal, a start not
    // behind the plane, and t no greater than 1.
    struct {
        vector p, d;
        bool hit;
        float t;
    } cases[] = {
        {{0, 0, 0}, {0, -1, 0}, true, 0.0f},  // starts on the plane moving in
        {{0, 1, 0}, {0, -0.5f, 0}, false, 0}, // stops short
        {{0, 1, 0}, {0, -2, 0}, true, 0.5f},  //
        {{0, 1, 0}, {1, -1, 0}, true, 1.0f},  // just reaches it
        {{0, -1, 0}, {0, 2, 0}, false, 0},    // starts behind
        {{0, 1, 0}, {0, 1, 0}, false, 0},     // moves away
        {{0, 0, 0}, {1, 0, 0}, false, 0},     // on the plane, parallel
    };
    for (const auto &c : cases) {
        float t = -99;
        EXPECT_EQ(collide_segment_plane(c.p, c.d, pl, t), c.hit) << c.p.y << " " << c.d.y;
        // The expected t in a miss row is only a filler, so it must not be compared.
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
}

TEST(CollidePlane, RayPlaneForms) {
    plane pl = floor_plane();
    collide_hit hit{{9, 9, 9}, -1};
    // The crossing lies at 4 / 2 = 2, past the end of the displacement, so the result is false
    // although hit.t is filled in. Callers must look at the return value before using the hit.
    EXPECT_FALSE(collide_ray_plane(hit, {0, 4, 0}, {0, -2, 0}, pl));
    EXPECT_FLOAT_EQ(hit.t, 2.0f); // written even though the answer is no
    EXPECT_TRUE(collide_ray_plane(hit, {0, -1, 0}, {3, 2, 0}, pl)); // either side
    EXPECT_FLOAT_EQ(hit.t, 0.5f);
    expect_vec(hit.point, 1.5f, 0, 0);
    // Motion parallel to the plane has no crossing at all.
    EXPECT_FALSE(collide_ray_plane(hit, {0, 1, 0}, {1, 0, 0}, pl));
    // Here the plane is given by a point and a normal. Its height is y = 2, so falling from 3 by 2
    // meets it at (3 - 2) / 2 = 0.5.
    EXPECT_TRUE(collide_segment_plane_point(hit, {0, 3, 0}, {0, -2, 0}, {5, 2, 5}, {0, 1, 0}));
    EXPECT_FLOAT_EQ(hit.t, 0.5f);

    float t;
    // The ray starts at y = 2 and points up, so the plane lies behind it at t = -2. The unlimited
    // forms accept that, while the forward form refuses it.
    ray r{{0, 2, 0}, {0, 1, 0}};
    EXPECT_TRUE(collide_ray_plane_t(r, pl, t));
    EXPECT_FLOAT_EQ(t, -2.0f);
    vector p;
    EXPECT_FALSE(collide_ray_plane_forward(r, pl, p));
    expect_vec(p, 0, 0, 0); // the point is written all the same
    EXPECT_TRUE(collide_line_plane_point(r, pl, p));
    EXPECT_FALSE(collide_ray_plane_t({{0, 2, 0}, {1, 0, 0}}, pl, t));
    EXPECT_TRUE(collide_point_in_front({0, 1, 0}, {0, 1, 0}, {0, 0, 0}));
    // A point exactly on the plane does not count as in front.
    EXPECT_FALSE(collide_point_in_front({0, 0, 0}, {0, 1, 0}, {0, 0, 0}));
}

TEST(CollidePlane, SphereSweep) {
    plane pl = floor_plane();
    float t;
    vector contact;
    struct {
        vector p, d;
        bool hit;
        float t;
        vector contact;
    } cases[] = {
        {{0, 0.5f, 0}, {0, -1, 0}, true, 0.0f, {0, 0, 0}}, // already touching
        {{0, 0.5f, 0}, {0, 1, 0}, false, 0, {}},           // moving away
        {{0, 3, 0}, {0, -4, 0}, true, 0.5f, {0, 0, 0}},    //
        {{0, 3, 0}, {2, -1, 0}, false, 0, {}},             // stops short
        {{0, -0.5f, 0}, {0, -1, 0}, false, 0, {}},         // centre behind
        {{1, 2, 0}, {2, -2, 0}, true, 0.5f, {2, 0, 0}},    //
    };
    for (const auto &c : cases) {
        // The assert stops the test at the first wrong flag, because t and contact are shared by
        // all rows and could otherwise hold values from an earlier one.
        ASSERT_EQ(collide_sphere_sweep_plane(c.p, c.d, 1.0f, pl, t, contact), c.hit) << c.p.y;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
            expect_vec(contact, c.contact.x, c.contact.y, c.contact.z);
        }
    }
}

TEST(CollidePlane, SphereSlab) {
    vector point{7, 7, 7};
    float t, span;
    // First touch comes when the centre reaches y = 1, at (5 - 1) / 10 = 0.4. The span is the time
    // the centre takes to cross from one radius above the plane to one below: 2 / 10 = 0.2.
    EXPECT_TRUE(
        collide_sphere_slab(point, {0, 5, 0}, {0, -10, 0}, 1, {0, 1, 0}, {0, 0, 0}, t, span));
    EXPECT_FLOAT_EQ(t, 0.4f);
    EXPECT_FLOAT_EQ(span, 0.2f);
    expect_vec(point, 0, 0, 0);
    // Sliding parallel to the plane at height 5 never brings the sphere to it.
    EXPECT_FALSE(
        collide_sphere_slab(point, {0, 5, 0}, {3, 0, 0}, 1, {0, 1, 0}, {0, 0, 0}, t, span));
    // The centre only gets down to y = 3, still two units short of touching.
    EXPECT_FALSE(
        collide_sphere_slab(point, {0, 5, 0}, {0, -2, 0}, 1, {0, 1, 0}, {0, 0, 0}, t, span));
}

TEST(CollidePlane, PlanePlaneIntersection) {
    plane a, b;
    plane_from_normal_point(a, {0, 1, 0}, {0, 2, 0});
    plane_from_normal_point(b, {1, 0, 0}, {3, 0, 0});
    ray line;
    ASSERT_TRUE(plane_plane_intersection(a, b, line));
    // Any point on the line is a valid origin, so the test checks that it lies on both planes
    // instead of expecting fixed coordinates.
    EXPECT_NEAR(plane_dist(a, line.origin), 0, 1e-5f);
    EXPECT_NEAR(plane_dist(b, line.origin), 0, 1e-5f);
    // The direction is the first normal crossed with the second: (0, 1, 0) x (1, 0, 0) = (0, 0,
    // -1). Swapping the planes would flip its sign.
    expect_vec(line.dir, 0, 0, -1);

    plane c;
    plane_from_normal_point(c, {0, 1, 0}, {0, 5, 0});
    // Parallel planes, here y = 2 and y = 5, have no common line.
    EXPECT_FALSE(plane_plane_intersection(a, c, line));

    plane d, e;
    plane_from_normal_point(d, {0.6f, 0, 0.8f}, {1, 2, 3});
    plane_from_normal_point(e, {0, 0.8f, 0.6f}, {-1, 0, 4});
    ASSERT_TRUE(plane_plane_intersection(d, e, line));
    EXPECT_NEAR(plane_dist(d, line.origin), 0, 1e-5f);
    EXPECT_NEAR(plane_dist(e, line.origin), 0, 1e-5f);
    // These normals are not perpendicular, so their cross product is only about 0.877 long. The
    // result must be normalised to pass.
    EXPECT_NEAR(vector_length(line.dir), 1, 1e-6f);
}

TEST(CollidePolygon, PointInPolygonIncludesEdgesAndCorners) {
    vector v[4] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}};
    const vector *quad[4] = {&v[0], &v[1], &v[2], &v[3]};
    struct {
        vector p;
        bool inside;
    } cases[] = {
        {{1, 0, 1}, true}, {{0, 0, 1}, true},      {{2, 0, 2}, true},       {{0, 0, 0}, true},
        {{1, 0, 0}, true}, {{2.01f, 0, 1}, false}, {{1, 0, -0.01f}, false}, {{-1, 0, -1}, false},
        {{1, 5, 1}, true}, // projected along the normal
    };
    // Both directions of the normal are tried because the answer must not depend on the winding of
    // the corners.
    for (vector n : {vector{0, 1, 0}, vector{0, -1, 0}})
        for (const auto &c : cases)
            EXPECT_EQ(point_in_polygon(c.p, 4, quad, n), c.inside)
                << c.p.x << "," << c.p.y << "," << c.p.z << " n.y " << n.y;

    // A polygon whose first edge is parallel to the projection's first axis.
    vector w[3] = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
    const vector *tri[3] = {&w[0], &w[1], &w[2]};
    EXPECT_TRUE(point_in_polygon({0.5f, 0.5f, 0}, 3, tri, {0, 0, 1}));
    // The long edge is x + y = 2, so (1.5, 1.5) with a sum of 3 is outside even though each
    // coordinate is below 2.
    EXPECT_FALSE(point_in_polygon({1.5f, 1.5f, 0}, 3, tri, {0, 0, 1}));
    // A degenerate fan triangle is skipped.
    vector z[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const vector *flat[3] = {&z[0], &z[1], &z[2]};
    EXPECT_FALSE(point_in_polygon({5, 5, 0}, 3, flat, {0, 0, 1}));
}

TEST(CollidePolygon, RayTriangle) {
    vector v[3] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 0}};
    const vector *tri[3] = {&v[0], &v[1], &v[2]};
    // The corner order decides which side is the front: (0, 0, 2) x (2, 0, 0) points along +y.
    // Reversing two corners would turn the hits from above into hits from behind.
    plane pl = plane_init_from_points(v[0], v[1], v[2]);
    expect_vec(pl.normal, 0, 1, 0);
    vector point;
    float t;
    struct {
        vector p, d;
        bool hit;
        float t;
    } cases[] = {
        {{0.5f, 1, 0.5f}, {0, -2, 0}, true, 0.5f},
        {{1.5f, 1, 1.5f}, {0, -2, 0}, false, 0},    // beside the triangle
        {{0.5f, -1, 0.5f}, {0, 2, 0}, false, 0},    // from behind
        {{0.5f, 1, 0.5f}, {0, -0.5f, 0}, false, 0}, // stops short
        {{1, 1, 0}, {0, -1, 0}, true, 1.0f},        // grazes an edge at the very end
    };
    for (const auto &c : cases) {
        EXPECT_EQ(collide_ray_triangle(c.p, c.d, tri, pl, point, t), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
    // The line form has no range and no side.
    EXPECT_TRUE(collide_line_triangle({{0.5f, -1, 0.5f}, {0, 2, 0}}, tri, pl, point, t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Starting at y = 3 and pointing away, the line still meets the triangle, at t = -3.
    EXPECT_TRUE(collide_line_triangle({{0.5f, 3, 0.5f}, {0, 1, 0}}, tri, pl, point, t));
    EXPECT_FLOAT_EQ(t, -3.0f);
}

TEST(CollidePolygon, SphereEdgeSideCornerAndNearStart) {
    vector contact;
    float t;
    // Edge along x from (0,0,0) to (4,0,0); sphere r = 1 falling from y = 3.
    ASSERT_TRUE(collide_sphere_edge(contact, {2, 3, 0}, {0, -4, 0}, 1, {0, 0, 0}, {4, 0, 0}, t, 2));
    EXPECT_FLOAT_EQ(t, 0.5f);
    expect_vec(contact, 2, 0, 0);
    // The tmax limit rejects a later contact.
    EXPECT_FALSE(
        collide_sphere_edge(contact, {2, 3, 0}, {0, -4, 0}, 1, {0, 0, 0}, {4, 0, 0}, t, 0.5f));
    // Past the end of the edge: the first corner is hit.
    ASSERT_TRUE(
        collide_sphere_edge(contact, {-0.5f, 3, 0}, {0, -4, 0}, 1, {0, 0, 0}, {4, 0, 0}, t, 2));
    expect_vec(contact, 0, 0, 0);
    // The centre is 0.5 to the side of the corner, so it touches at height sqrt(1 - 0.25) = 0.866,
    // giving t = (3 - 0.866) / 4 = 0.533.
    EXPECT_NEAR(t, (3 - std::sqrt(0.75f)) / 4, 1e-6f);
    // Beyond the far end only the second edge's own corner test could catch it.
    EXPECT_FALSE(
        collide_sphere_edge(contact, {4.5f, 3, 0}, {0, -4, 0}, 1, {0, 0, 0}, {4, 0, 0}, t, 2));
    // First root -0.03 (already slightly inside): reported as just touching.
    ASSERT_TRUE(
        collide_sphere_edge(contact, {2, 0.88f, 0}, {0, -4, 0}, 1, {0, 0, 0}, {4, 0, 0}, t, 2));
    EXPECT_FLOAT_EQ(t, 1e-6f);
    // First root -0.06: the side test gives up and the corner test runs (and misses).
    EXPECT_FALSE(
        collide_sphere_edge(contact, {2, 0.76f, 0}, {0, -4, 0}, 1, {0, 0, 0}, {4, 0, 0}, t, 2));
    // Moving parallel to the edge goes straight to the corner.
    ASSERT_TRUE(
        collide_sphere_edge(contact, {-3, 0.5f, 0}, {4, 0, 0}, 1, {0, 0, 0}, {4, 0, 0}, t, 2));
    // The centre line passes 0.5 from the corner, so contact comes at x = -0.866, which is 3 -
    // 0.866 units along a path of 4.
    EXPECT_NEAR(t, (3 - std::sqrt(0.75f)) / 4, 1e-6f);
}

TEST(CollidePolygon, SphereAgainstPolygonEdgesTakesTheEarliest) {
    vector v[4] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    const vector *quad[4] = {&v[0], &v[1], &v[2], &v[3]};
    vector contact;
    float t;
    // The near edge is z = 0, and the centre reaches one radius from it at z = -1: (3 - 1) / 4 =
    // 0.5. The far edge would be met later, so keeping the earliest matters.
    ASSERT_TRUE(collide_sphere_polygon_edges(contact, {2, 0, -3}, {0, 0, 4}, 1, 4, quad, t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    expect_vec(contact, 2, 0, 0);
    // Moving by 1 leaves the centre at z = -2, short of contact.
    EXPECT_FALSE(collide_sphere_polygon_edges(contact, {2, 0, -3}, {0, 0, 1}, 1, 4, quad, t));
    // A count of zero means no edges and therefore no hit.
    EXPECT_FALSE(collide_sphere_polygon_edges(contact, {2, 0, -3}, {0, 0, 4}, 1, 0, quad, t));
    // Heading at a corner: the corner is the contact.
    ASSERT_TRUE(collide_sphere_polygon_edges(contact, {-3, 0, -3}, {4, 0, 4}, 1, 4, quad, t));
    expect_vec(contact, 0, 0, 0);
}

TEST(CollidePolygon, ParallelogramAndQuad) {
    vector point;
    float s;
    ray r{{1, 1, 0.5f}, {0, -2, 0}};
    // The output s is not the time of the hit, which would be 0.5, but the position along the
    // second edge: z = 0.5 on an edge of length 2 gives 0.25.
    ASSERT_TRUE(collide_segment_parallelogram(r, {0, 0, 0}, {2, 0, 0}, {0, 0, 2}, point, s));
    expect_vec(point, 1, 0, 0.5f);
    EXPECT_FLOAT_EQ(s, 0.25f);
    // At x = 3 the segment crosses the plane outside the first edge's range of 0 to 2.
    EXPECT_FALSE(collide_segment_parallelogram({{3, 1, 0.5f}, {0, -2, 0}}, {0, 0, 0}, {2, 0, 0},
                                               {0, 0, 2}, point, s));
    // This segment ends at y = 0.5, above the surface.
    EXPECT_FALSE(collide_segment_parallelogram({{1, 1, 0.5f}, {0, -0.5f, 0}}, {0, 0, 0}, {2, 0, 0},
                                               {0, 0, 2}, point, s));

    // The quad form takes four corner points. Again s is 0.5 / 2 = 0.25 along the direction from
    // the first corner to the third, while the plane itself is met at a time of 1.
    ASSERT_TRUE(collide_ray_quad_param({{1, 1, 0.5f}, {0, -1, 0}}, {0, 0, 0}, {2, 0, 0}, {0, 0, 2},
                                       {2, 0, 2}, point, s));
    expect_vec(point, 1, 0, 0.5f);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FALSE(collide_ray_quad_param({{5, 1, 0.5f}, {0, -1, 0}}, {0, 0, 0}, {2, 0, 0}, {0, 0, 2},
                                        {2, 0, 2}, point, s));
}

TEST(CollideSphere, TouchingIsNotOverlapping) {
    // The centres are 3 apart and the radii add up to 3, so equality must give false.
    EXPECT_FALSE(collide_sphere_sphere({0, 0, 0}, {3, 0, 0}, 1, 2));
    EXPECT_TRUE(collide_sphere_sphere({0, 0, 0}, {2.99f, 0, 0}, 1, 2));
}

TEST(CollideSphere, SegmentSphere) {
    vector centre{5, 0, 0};
    struct {
        vector a, b;
        bool hit;
        vector point;
    } cases[] = {
        {{0, 0, 0}, {10, 0, 0}, true, {4, 0, 0}},      // passes through
        {{5, 0, 0}, {5, 0, 0}, true, {5, 0, 0}},       // zero length inside
        {{0, 0, 0}, {0, 0, 0}, false, {}},             // zero length outside
        {{5.5f, 0, 0}, {9, 0, 0}, true, {5.5f, 0, 0}}, // starts inside
        {{0, 0.99f, 0}, {10, 0.99f, 0}, true, {}},     // grazing inside
        {{0, 1, 0}, {10, 1, 0}, false, {}},            // tangent is not a hit
        {{0, 0, 0}, {3.5f, 0, 0}, false, {}},          // stops short of the sphere
        {{7, 0.9f, 0}, {9, 0.9f, 0}, false, {}},       // starts just past it
    };
    for (const auto &c : cases) {
        vector point{-9, -9, -9};
        ASSERT_EQ(collide_segment_sphere(point, c.a, c.b, centre, 1.0f), c.hit)
            << c.a.x << "->" << c.b.x;
        // The grazing row leaves its point blank because only the hit flag matters there. A zero x
        // marks that, so a new row whose true contact has x = 0 would go unchecked.
        if (c.hit && c.point.x != 0) expect_vec(point, c.point.x, c.point.y, c.point.z);
    }
}

TEST(CollideSphere, RaySphere) {
    vector point;
    float t;
    ray r{{0, 0, 0}, {1, 0, 0}};
    // The returned t is a fraction of the given length: entry at x = 4 on a ray of length 10 gives
    // 0.4.
    ASSERT_TRUE(collide_ray_sphere(point, t, r, 10, {5, 0, 0}, 1));
    expect_vec(point, 4, 0, 0);
    EXPECT_FLOAT_EQ(t, 0.4f);
    // A start inside the sphere counts as a hit at once, with the start itself as the point.
    ASSERT_TRUE(collide_ray_sphere(point, t, {{4.5f, 0, 0}, {1, 0, 0}}, 10, {5, 0, 0}, 1));
    EXPECT_EQ(t, 0.0f);
    expect_vec(point, 4.5f, 0, 0);
    // A length of 0 from outside reaches nothing, and the next call stops at 3.5, half a unit
    // before the surface.
    EXPECT_FALSE(collide_ray_sphere(point, t, r, 0, {5, 0, 0}, 1));
    EXPECT_FALSE(collide_ray_sphere(point, t, r, 3.5f, {5, 0, 0}, 1));
    EXPECT_FALSE(collide_ray_sphere(point, t, r, 10, {-5, 0, 0}, 1));
    EXPECT_FALSE(collide_ray_sphere(point, t, r, 10, {5, 1.5f, 0}, 1));
}

TEST(CollideSphere, OverlapLengthAndTangentCone) {
    EXPECT_FLOAT_EQ(segment_sphere_overlap_length({0, 0, 0}, {10, 0, 0}, {5, 0, 0}, 2), 4.0f);
    // The sphere covers x from 3 to 7, but the segment ends at 4, so just 1 unit of it lies
    // inside.
    EXPECT_FLOAT_EQ(segment_sphere_overlap_length({0, 0, 0}, {4, 0, 0}, {5, 0, 0}, 2), 1.0f);
    EXPECT_FLOAT_EQ(segment_sphere_overlap_length({0, 0, 0}, {10, 0, 0}, {5, 3, 0}, 2), 0.0f);
    // A zero length segment at the centre reports 1, not its own length of 0.
    EXPECT_FLOAT_EQ(segment_sphere_overlap_length({5, 0, 0}, {5, 0, 0}, {5, 0, 0}, 2), 1.0f);

    float radius, apex, offset;
    // At distance 2 from a unit sphere the half angle is asin(1 / 2), 30 degrees, and apex is the
    // full 60. The tangent circle has radius cos 30 = 0.866 and lies 1 / 2 = 0.5 from the sphere's
    // centre.
    ASSERT_TRUE(sphere_tangent_cone({0, 0, 2}, {0, 0, 0}, 1, radius, apex, offset));
    EXPECT_NEAR(apex, 2 * std::asin(0.5f), 1e-5f);
    EXPECT_NEAR(radius, std::sqrt(3.0f) / 2, 1e-6f);
    EXPECT_NEAR(offset, 0.5f, 1e-6f);
    // From inside the sphere no tangent exists. The call after it uses the centre itself, where
    // the distance is zero.
    EXPECT_FALSE(sphere_tangent_cone({0, 0, 0.5f}, {0, 0, 0}, 1, radius, apex, offset));
    EXPECT_FALSE(sphere_tangent_cone({0, 0, 0}, {0, 0, 0}, 1, radius, apex, offset));
}

TEST(CollideBox, OverlapAndContainment) {
    vector a0{0, 0, 0}, a1{1, 1, 1}, b0{1, 1, 1}, b1{2, 2, 2};
    // The boxes share only the corner (1, 1, 1): the plain test counts touching as overlap and the
    // strict one does not.
    EXPECT_TRUE(aabb_overlap(a0, a1, b0, b1));
    EXPECT_FALSE(aabb_overlap_strict(a0, a1, b0, b1));
    EXPECT_FALSE(aabb_overlap(a0, a1, {1.01f, 0, 0}, b1));
    EXPECT_TRUE(aabb_overlap_strict(a0, a1, {0.5f, 0.5f, 0.5f}, b1));

    EXPECT_TRUE(point_in_aabb({1, 0, 0.5f}, a0, a1));
    EXPECT_FALSE(point_in_aabb({1.01f, 0, 0.5f}, a0, a1));
    EXPECT_TRUE(point_in_aabb_expanded({1.5f, -0.5f, 0.5f}, 0.5f, a0, a1));

    matrix turned = matrix_ctor_angles(0, 0, 0.7853982f);
    // The box is given by full sizes, so each half is 1. Turned 45 degrees in the xz plane, its
    // corner reaches 1.414 along z, which takes in 1.4.
    EXPECT_TRUE(point_in_obb({0, 0, 1.4f}, {0, 0, 0}, turned, {2, 2, 2}));
    // This point lies 1.414 along one of the turned axes, beyond the half size of 1. Growing the
    // box by 0.5 in the next call raises the limit to 1.5 and lets it in.
    EXPECT_FALSE(point_in_obb({1, 0, 1}, {0, 0, 0}, turned, {2, 2, 2}));
    EXPECT_TRUE(point_in_obb_expanded({1, 0, 1}, 0.5f, {0, 0, 0}, turned, {2, 2, 2}));
}

TEST(CollideBox, Outcodes) {
    vector lo{0, 0, 0}, hi{1, 1, 1};
    struct {
        vector p;
        int code;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0},  {{2, 0.5f, 0.5f}, 1},  {{-1, 0.5f, 0.5f}, 2},
        {{0.5f, 2, 0.5f}, 4},     {{0.5f, -1, 0.5f}, 8}, {{0.5f, 0.5f, 2}, 0x20},
        {{0.5f, 0.5f, -1}, 0x10}, {{2, -1, 2}, 0x29},    {{1, 1, 1}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(aabb_outcode(lo, hi, c.p), c.code);
}

TEST(CollideBox, SegmentAgainstBox) {
    vector lo{0, 0, 0}, hi{2, 2, 2};
    struct {
        vector a, b;
        bool hit;
        vector point;
    } cases[] = {
        {{1, 1, 1}, {5, 5, 5}, true, {1, 1, 1}},     // start inside: the start
        {{-1, 1, 1}, {3, 1, 1}, true, {0, 1, 1}},    // through along x
        {{1, 3, 1}, {1, -3, 1}, true, {1, 2, 1}},    // through along y
        {{1, 1, -2}, {1, 1, 3}, true, {1, 1, 0}},    // through along z
        {{-1, -1, 1}, {3, 3, 1}, true, {0, 0, 1}},   // enters through an edge
        {{-1, 3, 1}, {3, 3.5f, 1}, false, {}},       // passes above
        {{3, 1, 1}, {4, 1, 1}, false, {}},           // both beyond max x
        {{-2, 1, 1}, {1, 1, 1}, true, {0, 1, 1}},    // only the end inside: the entry point
        {{-2, 3, 1}, {1, 1.5f, 1}, true, {0, 2, 1}}, // end inside, enters through the top
        {{-1, 1, 1}, {0, 1, 1}, true, {0, 1, 1}},    // ends on the face
    };
    for (const auto &c : cases) {
        // The odd start value makes a hit that forgets to write its point fail the comparison.
        vector point{-9, -9, -9};
        ASSERT_EQ(collide_segment_aabb(lo, hi, c.a, c.b, point), c.hit)
            << c.a.x << "," << c.a.y << "," << c.a.z;
        if (c.hit) expect_vec(point, c.point.x, c.point.y, c.point.z);
    }
}

TEST(CollideBox, RayAgainstBox) {
    vector lo{0, 0, 0}, hi{2, 2, 2}, point;
    ASSERT_TRUE(collide_ray_aabb(lo, hi, {1, 1, 1}, {1, 0, 0}, point));
    expect_vec(point, 1, 1, 1);
    ASSERT_TRUE(collide_ray_aabb(lo, hi, {-3, 1, 1}, {1, 0, 0}, point));
    expect_vec(point, 0, 1, 1);
    EXPECT_EQ(point.x, 0.0f); // the chosen face takes the plane's value exactly
    // The ray passes x = 0 at t = 1 and y = 0 at t = 2. It is inside only after the later of the
    // two, so the entry point is (-1 + 2, -4 + 4, 1) = (1, 0, 1).
    ASSERT_TRUE(collide_ray_aabb(lo, hi, {-1, -4, 1}, {1, 2, 0}, point));
    expect_vec(point, 1, 0, 1);
    EXPECT_FALSE(collide_ray_aabb(lo, hi, {-3, 1, 1}, {-1, 0, 0}, point));
    EXPECT_FALSE(collide_ray_aabb(lo, hi, {-3, 5, 1}, {1, 0, 0}, point));

    matrix turned = matrix_ctor_angles(0, 0, 0.7853982f);
    // Travelling along z, the segment meets the turned box at its corner edge, sqrt(2) from the
    // centre, not at a flat face 1 away.
    ASSERT_TRUE(collide_segment_obb({0, 0, 0}, turned, {2, 2, 2}, {0, 0, -5}, {0, 0, 5}, point));
    expect_vec(point, 0, 0, -std::sqrt(2.0f), 1e-5f);
    ASSERT_TRUE(collide_ray_obb({{-5, 0, 0}, {1, 0, 0}}, {0, 0, 0}, turned, {2, 2, 2}, point));
    expect_vec(point, -std::sqrt(2.0f), 0, 0, 1e-5f);
    EXPECT_FALSE(collide_segment_obb({0, 0, 0}, turned, {2, 2, 2}, {0, 3, -5}, {0, 3, 5}, point));
}

TEST(CollideBox, OrientedOverlapNamesTheSeparatingAxis) {
    vector half{1, 1, 1};
    matrix34 same = matrix34_identity();
    // Sizes here are half extents, so two aligned boxes overlap until an offset exceeds 2. Zero
    // means overlap, and any other result is the number of the first axis found to separate them.
    EXPECT_EQ(obb_overlap(same, {1.5f, 0, 0}, half, half), 0);
    EXPECT_EQ(obb_overlap(same, {2.5f, 0, 0}, half, half), 1);
    EXPECT_EQ(obb_overlap(same, {0, 2.5f, 0}, half, half), 3);
    EXPECT_EQ(obb_overlap(same, {0, 0, -2.5f}, half, half), 4);
    // Box 2 turned 45 degrees about z: its x axis separates first.
    matrix34 rz = matrix34_rotation_z(45);
    // Along box 1's x the boxes reach 1 + 1.414 = 2.414, more than 2.3, so that axis fails to
    // separate. Along box 2's x the distance is 2.3 * 1.414 = 3.25, which does.
    EXPECT_EQ(obb_overlap(rz, {2.3f, 2.3f, 0}, half, half), 2);
    EXPECT_EQ(obb_overlap(rz, {2.3f, 0, 0}, half, half), 0);
    // Box 2 turned 45 degrees about x, then about y: at this offset no face
    // axis separates, only box 1's x crossed with box 2's z.
    float c = std::cos(0.7853982f), si = std::sin(0.7853982f);
    const matrix34 both{{c, si * si, si * c, 0, 0, c, -si, 0, -si, c * si, c * c, 0}};
    // Along box 1's z the reach is 1 + 0.5 + 0.5 + 0.707 = 2.707, just over 2.7. On the crossed
    // axis the distance is 0.5 * 1.1 + 0.707 * 2.7 = 2.459 against a reach of 2.414, so only there
    // a gap shows.
    EXPECT_EQ(obb_overlap(both, {0, 1.1f, 2.7f}, half, half), 9);
    EXPECT_EQ(obb_overlap(both, {0, 1.1f, 2.0f}, half, half), 0);
}

TEST(CollideClosest, PointsAndTwoDimensionalSegments) {
    vector out;
    // The return value is a distance from the start, not a fraction: 1 on a segment of length 4.
    // It is clamped to between 0 and that length.
    EXPECT_FLOAT_EQ(closest_point_on_segment({1, 5, 0}, {0, 0, 0}, {4, 0, 0}, out), 1.0f);
    expect_vec(out, 1, 0, 0);
    EXPECT_FLOAT_EQ(closest_point_on_segment({9, 5, 0}, {0, 0, 0}, {4, 0, 0}, out), 4.0f);
    expect_vec(out, 4, 0, 0);
    EXPECT_FLOAT_EQ(closest_point_on_segment({-9, 5, 0}, {0, 0, 0}, {4, 0, 0}, out), 0.0f);
    // When both ends coincide there is no direction to project on, so the result is 0 and the
    // shared point.
    EXPECT_FLOAT_EQ(closest_point_on_segment({9, 5, 0}, {2, 2, 2}, {2, 2, 2}, out), 0.0f);
    expect_vec(out, 2, 2, 2);
    // An endless line has no clamp, so the distance may be negative.
    EXPECT_FLOAT_EQ(closest_point_on_line({-3, 1, 0}, {{0, 0, 0}, {1, 0, 0}}, out), -3.0f);
    expect_vec(out, -3, 0, 0);

    EXPECT_TRUE(segments_intersect_2d({0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}));
    EXPECT_TRUE(segments_intersect_2d({0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 3, 0})); // end touch
    // The lines would meet at (1, 1), but the second segment stops at x = 0.9.
    EXPECT_FALSE(segments_intersect_2d({0, 0, 0}, {1, 1, 0}, {0, 2, 0}, {0.9f, 1.1f, 0}));
    EXPECT_FALSE(segments_intersect_2d({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0})); // parallel
}
