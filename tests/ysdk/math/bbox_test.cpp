/*
 * Checks the axis-aligned box helpers against corners and bounds worked out by hand, many of them
 * on the constant unit box that the tests share. The two codes from dir_octant are fed to
 * bbox_corner, so the octant test leans on the corner numbering pinned down by the first test. The
 * building test carries one pair of bounds from call to call, so its steps must stay in order.
 */
#include "ysdk/math/bbox.h"
#include "ysdk/math/collide.h"

#include "expect_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const vector lo{0, 0, 0}, hi{1, 1, 1};

} // namespace

TEST(Bbox, CornerCodes) {
    const vector corners[8] = {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0},
                               {1, 1, 1}, {1, 0, 1}, {0, 0, 1}, {0, 1, 1}};
    for (int code = 0; code < 8; code++) {
        vector out;
        bbox_corner(out, code, lo, hi);
        expect_vec(out, corners[code].x, corners[code].y, corners[code].z, 0);
    }
    // Codes outside 0 to 7 must leave the output alone; 5 lies outside the unit box, so a corner
    // written by mistake would show.
    vector untouched{5, 5, 5};
    bbox_corner(untouched, 8, lo, hi);
    bbox_corner(untouched, -1, lo, hi);
    expect_vec(untouched, 5, 5, 5, 0);
}

TEST(Bbox, OctantsPickTheNearAndFarCorners) {
    for (int sx = -1; sx <= 1; sx++) {
        for (int sy = -1; sy <= 1; sy++) {
            for (int sz = -1; sz <= 1; sz++) {
                // For n = (1, 0, -1) the near corner is (0, 1, 1) and the far one (1, 0, 0). The
                // zero vector is among the 27 cases.
                vector n{float(sx), float(sy), float(sz)};
                int near_code, far_code;
                dir_octant(n, near_code, far_code);
                vector a, b;
                bbox_corner(a, near_code, lo, hi);
                bbox_corner(b, far_code, lo, hi);
                // Zero components count as negative, so min on them for the far corner.
                for (int i = 0; i < 3; i++) {
                    bool positive = n[i] > 0;
                    EXPECT_EQ(a[i], positive ? 0.0f : 1.0f);
                    EXPECT_EQ(b[i], positive ? 1.0f : 0.0f);
                }
            }
        }
    }
}

TEST(Bbox, PlaneStraddle) {
    struct {
        // A plane that only touches a face, at y = 0 or y = 1, still counts as straddling.
        float y;
        bool straddles;
    } cases[] = {{0.5f, true}, {1.0f, true}, {1.5f, false}, {0.0f, true}, {-0.1f, false}};
    for (const auto &c : cases) {
        plane pl;
        plane_from_normal_point(pl, {0, 1, 0}, {0, c.y, 0});
        EXPECT_EQ(bbox_plane_straddle(lo, hi, pl), c.straddles) << c.y;
        plane_negate(pl);
        EXPECT_EQ(bbox_plane_straddle(lo, hi, pl), c.straddles) << -c.y;
    }
}

TEST(Bbox, BuildingAndGrowing) {
    vector mn, mx;
    bbox_from_points(mn, mx, {3, -1, 2}, {1, 4, 2});
    expect_vec(mn, 1, -1, 2);
    expect_vec(mx, 3, 4, 2);
    // Equal values: min comes from b, max from a.
    vector zmn, zmx;
    // The two zeros compare equal, so only the sign bit tells which argument was kept.
    bbox_from_points(zmn, zmx, {-0.0f, 0.0f, 1}, {0.0f, -0.0f, 1});
    EXPECT_FALSE(std::signbit(zmn.x));
    EXPECT_TRUE(std::signbit(zmx.x));
    EXPECT_TRUE(std::signbit(zmn.y));
    EXPECT_FALSE(std::signbit(zmx.y));
    bbox_add_point(mn, mx, {0, 5, 2});
    expect_vec(mn, 0, -1, 2);
    expect_vec(mx, 3, 5, 2);
    bbox_union(mn, mx, {-2, 0, 0}, {1, 1, 9});
    expect_vec(mn, -2, -1, 0);
    expect_vec(mx, 3, 5, 9);
    // A sweep grows only the side each component points to: x max goes from 3 to 4, y min from -1
    // to -3, and z stays.
    bbox_sweep(mn, mx, {1, -2, 0});
    expect_vec(mn, -2, -3, 0);
    expect_vec(mx, 4, 5, 9);
    bbox_from_ray(mn, mx, {{1, 1, 1}, {0, -1, 0}}, 3);
    expect_vec(mn, 1, -2, 1);
    expect_vec(mx, 1, 1, 1);
}

TEST(Bbox, Transform) {
    vector mn, mx;
    bbox_transform(identity_matrix, {5, 6, 7}, lo, hi, mn, mx);
    expect_vec(mn, 5, 6, 7);
    expect_vec(mx, 6, 7, 8);
    matrix swap_xz{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    // Each row is dotted with the point, so (x, y, z) goes to (z, y, -x), and the old x max of 1
    // becomes the new z min of -1.
    bbox_transform(swap_xz, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}, mn, mx);
    expect_vec(mn, 0, 0, -1);
    expect_vec(mx, 3, 2, 0);
}

TEST(Bbox, Silhouette) {
    vector corners[6];
    EXPECT_EQ(bbox_silhouette(corners, {0.5f, 0.5f, 0.5f}, lo, hi), 0);
    // Below on z only (region 1): the face z = min, codes 3 0 1 2.
    ASSERT_EQ(bbox_silhouette(corners, {0.5f, 0.5f, -5}, lo, hi), 4);
    expect_vec(corners[0], 0, 1, 0);
    expect_vec(corners[1], 1, 1, 0);
    expect_vec(corners[2], 1, 0, 0);
    expect_vec(corners[3], 0, 0, 0);
    // Outside on all three axes: a hexagon.
    EXPECT_EQ(bbox_silhouette(corners, {5, 5, 5}, lo, hi), 6);
    // Two axes outside give six corners, one gives four. Region 11 is 9 for below on x plus 2 for
    // above on z.
    EXPECT_EQ(bbox_silhouette(corners, {-5, 0.5f, 5}, lo, hi), 6);    // region 11
    EXPECT_EQ(bbox_silhouette(corners, {-5, 0.5f, 0.5f}, lo, hi), 4); // region 9
}
