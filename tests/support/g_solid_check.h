#pragma once

// Invariant checker and measures for solids, shared by every geometry test.

#include "g_solid/types.h"

#include <gtest/gtest.h>

#include <string>

struct solid_check_options {
    // Every face must sit in a room and in that room's box tree.
    bool rooms = true;
    // The surface must be closed (edges balanced, T-junctions allowed).
    bool closed = true;
    // The faces look into a bounded region (positive region volume).
    bool bounded = true;
    // Distance a corner may lie off its face's plane; far from the origin
    // at least four float spacings of the coordinates there.
    float plane_tolerance = 1e-3f;
    // Width below which a face has no area (its area over its longest
    // edge); far from the origin at least a hundredth of the float spacing.
    float min_width = 1e-6f;
};

struct solid_check_report {
    std::string errors;  // empty when every invariant holds
    int t_junctions = 0; // edges that only close through a vertex lying on them
    int faces = 0;
    std::string t_junction_sample; // where the first few T-junctions are
};

solid_check_report solid_check(const g_solid *s, const solid_check_options &opt = {});

// gtest form: fails with the first few broken invariants.
::testing::AssertionResult solid_is_valid(const g_solid *s, const solid_check_options &opt = {});

// Volume of the region on the front side of the faces (divergence theorem,
// double precision). Positive for a closed solid that follows the
// orientation rule around a bounded region.
double solid_region_volume(const g_solid *s);

// Sum of every face's vector area, in doubles. Zero, to rounding, for a
// surface whose edges close exactly; a piece of face covered twice or a
// vertex standing off the edge it closes leaves it non-zero.
struct vector_sum {
    double x, y, z;
    double length() const;
};
vector_sum solid_vector_area(const g_solid *s);

// Winding number of the surface around a point: 1 inside the region, 0 out.
double solid_winding(const g_solid *s, const vector &p);

// Region volume of a box (rooms count as their air).
inline double box_volume(const vector &mn, const vector &mx) {
    return (double)(mx.x - mn.x) * (mx.y - mn.y) * (mx.z - mn.z);
}
