/*
 * Compares vectors, and matrices as three vectors, component by component within an absolute
 * tolerance, reporting each mismatch without stopping the test.
 */
#pragma once

#include "ysdk/math/matrix.h"

#include <gtest/gtest.h>

inline void expect_vec(const vector &v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

inline void expect_mat(const matrix &a, const matrix &b, float tol = 1e-5f) {
    for (int i = 0; i < 3; i++)
        expect_vec(a[i], b[i].x, b[i].y, b[i].z, tol);
}
