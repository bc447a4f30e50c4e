// The box, polygon and swept-sphere tests checked against plain geometry on
// random cases; near-grazing cases, where rounding decides, are skipped.
#include "ysdk/math/collide.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

float rnd(float lo, float hi) {
    return frand_range(lo, hi);
}

vector rnd_vec(float lo, float hi) {
    // Declarators and braced initialisers are evaluated left to right, so the draws are taken in
    // the order x, y, z.
    float x = rnd(lo, hi), y = rnd(lo, hi);
    return {x, y, rnd(lo, hi)};
}

} // namespace

TEST(CollideCross, OrientedOverlapNumbersTheFirstSeparatingAxis) {
    // Seeding in each test keeps its draws from depending on the tests that ran before it.
    crt_srand(7);
    int separated = 0;
    for (int n = 0; n < 3000; n++) {
        matrix r1, r2;
        matrix_from_angles(r1, rnd(-3, 3), rnd(-3, 3), rnd(-3, 3));
        matrix_from_angles(r2, rnd(-3, 3), rnd(-3, 3), rnd(-3, 3));
        vector c1 = rnd_vec(-2, 2), c2 = rnd_vec(-2, 2);
        // Half extents, at least 0.1 so that neither box is flat.
        vector h1 = rnd_vec(0.1f, 1), h2 = rnd_vec(0.1f, 1);
        // World axes in the stated order: A.x, B.x, A.y, A.z, B.y, B.z, then A.i x B.j.
        vector axes[15] = {r1.rvec, r2.rvec, r1.uvec, r1.fvec, r2.uvec, r2.fvec};
        // The cross product for i = 1, j = 2 lands in slot 11 and is reported as axis 12.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                vector_cross(axes[6 + 3 * i + j], r1[i], r2[j]);
        // Zero means no axis separates the boxes, which is why axis numbers start at 1.
        int first = 0;
        bool grazing = false;
        for (int a = 0; a < 15; a++) {
            float len = vector_length(axes[a]);
            // Nearly parallel edges give a cross product close to zero, with no usable direction
            // to scale to unit length.
            if (len < 1e-3f) continue;
            vector ax = axes[a] * (1 / len);
            float ra = 0, rb = 0;
            for (int i = 0; i < 3; i++) {
                // A box reaches along the axis by the sum of its half extents, each scaled by how
                // far its own axis leans that way.
                ra += h1[i] * std::fabs(vector_dot(r1[i], ax));
                rb += h2[i] * std::fabs(vector_dot(r2[i], ax));
            }
            float d = std::fabs(vector_dot(c2 - c1, ax));
            // The loop runs on after the first separating axis, so a near tie on a later axis
            // drops the case too.
            if (std::fabs(d - ra - rb) < 1e-3f) grazing = true;
            if (d > ra + rb && first == 0) first = a + 1;
        }
        if (grazing) continue;
        // Box 2's axes as seen from box 1. The last column stays zero because the offset between
        // centres goes in separately as t, turned into the same frame.
        matrix34 b;
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++)
                b.m[i * 4 + j] = vector_dot(r1[i], r2[j]);
            b.m[i * 4 + 3] = 0;
        }
        vector t;
        vector_rotate(t, c2 - c1, r1);
        ASSERT_EQ(obb_overlap(b, t, h1, h2), first) << "case " << n;
        separated += first != 0;
    }
    // Guards against a run where nearly every case overlaps and the axis numbers go untested.
    EXPECT_GT(separated, 100);
}

TEST(CollideCross, RayAndSegmentEnterBoxesWhereTheSlabsSay) {
    crt_srand(11);
    const vector lo{-1, -1, -1}, hi{1, 2, 1};
    for (int n = 0; n < 3000; n++) {
        vector o = rnd_vec(-4, 4), d = rnd_vec(-1, 1);
        // The slab distances divide by each component.
        if (d.x == 0 || d.y == 0 || d.z == 0) continue;
        // Starting at 0 makes an origin inside the box its own entry point and rules out boxes
        // behind the ray.
        float t0 = 0, t1 = 1e30f;
        bool hit = true;
        for (int i = 0; i < 3; i++) {
            float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
            // A negative component meets the max face first. With o.x = -3 and d.x = 0.5 the x
            // slab spans t = 4 to 8.
            if (a > b) std::swap(a, b);
            t0 = std::fmax(t0, a);
            t1 = std::fmin(t1, b);
        }
        if (t0 > t1) hit = false;
        // The second check drops entries near t = 5, where the segment tested below ends.
        if (std::fabs(t1 - t0) < 1e-3f || std::fabs(t0 - 5) < 1e-3f) continue;
        vector entry = o + d * t0, point;
        ASSERT_EQ(collide_ray_aabb(lo, hi, o, d, point), hit) << "case " << n;
        if (hit) {
            ASSERT_LT(vector_distance(point, entry), 1e-3f) << "case " << n;
        }
        bool seg_hit = hit && t0 <= 5;
        ASSERT_EQ(collide_segment_aabb(lo, hi, o, o + d * 5, point), seg_hit) << "case " << n;
        if (seg_hit) {
            ASSERT_LT(vector_distance(point, entry), 1e-3f) << "case " << n;
        }
    }
}

TEST(CollideCross, PointInTriangleEitherFacing) {
    crt_srand(3);
    for (int n = 0; n < 3000; n++) {
        vector a = rnd_vec(-1, 1), b = rnd_vec(-1, 1), c = rnd_vec(-1, 1);
        // The ranges run past the triangle on each side, so both answers come up.
        float u = rnd(-0.5f, 1.2f), v = rnd(-0.5f, 1.2f);
        if (std::fabs(u) < 1e-3f || std::fabs(v) < 1e-3f || std::fabs(u + v - 1) < 1e-3f) continue;
        vector normal;
        vector_triangle_perp(normal, a, b, c);
        if (vector_length(normal) < 1e-2f) continue;
        vector p = a + (b - a) * u + (c - a) * v;
        // The sum matters as well: u = 0.3 and v = 0.9 are each below 1, yet 1.2 puts the point
        // beyond the edge from b to c.
        bool inside = u > 0 && v > 0 && u + v < 1;
        const vector *verts[3] = {&a, &b, &c};
        ASSERT_EQ(point_in_polygon(p, 3, verts, normal), inside) << "case " << n;
        // The flipped normal stands for the opposite winding, which must not change the answer.
        ASSERT_EQ(point_in_polygon(p, 3, verts, -normal), inside) << "case " << n;
    }
}

// The swept sphere meets the side of the edge or its first corner at the
// earliest time a fine march finds; the far corner is left to the next edge.
TEST(CollideCross, SphereEdgeFindsTheFirstContact) {
    crt_srand(21);
    constexpr int steps = 4000;
    for (int n = 0; n < 400; n++) {
        vector s = rnd_vec(-3, 3), v = rnd_vec(-4, 4), e0 = rnd_vec(-1, 1), e1 = rnd_vec(-1, 1);
        float r = rnd(0.1f, 1);
        vector near;
        closest_point_on_segment(s, e0, e1, near);
        // Only spheres that start clear of the edge, with one percent to spare, are marched.
        if (vector_distance(s, near) <= r * 1.01f) continue;
        // Stays -1 when the march finds no contact, which the comparison with hit below relies on.
        float first = -1;
        bool far_corner = false;
        for (int i = 0; i <= steps; i++) {
            float t = static_cast<float>(i) / steps;
            vector c = s + v * t;
            closest_point_on_segment(c, e0, e1, near);
            if (vector_distance(c, near) <= r) {
                first = t;
                // Contact whose nearest point is e1 belongs to the far corner, so the case is
                // dropped.
                far_corner = vector_distance(near, e1) < 1e-4f;
                break;
            }
        }
        // The march ends at t = 1, so contacts just before it are left out as too close to call.
        if (far_corner || first > 0.995f) continue;
        vector contact;
        float t;
        bool hit = collide_sphere_edge(contact, s, v, r, e0, e1, t, 1e30f);
        ASSERT_EQ(hit, first >= 0) << "case " << n;
        if (!hit) continue;
        // A march step is 1/4000, or 0.00025, so the tolerance allows eight steps.
        EXPECT_NEAR(t, first, 2e-3f) << "case " << n;
        // At the time of contact the sphere's centre must be one radius from the reported point.
        EXPECT_NEAR(vector_distance(s + v * t, contact), r, 1e-2f) << "case " << n;
    }
}
