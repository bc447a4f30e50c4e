// Cost of the collision primitives the level geometry and the CSG engine
// call most: ray against triangle, swept sphere against a polygon's edges,
// and box overlap tests.
#include "ysdk/math/collide.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Each benchmark seeds the generator with its own constant and draws a table of random cases
// before the timed loop, then cycles through the table with one test per iteration. The fixed
// seeds keep the cases the same from run to run, whichever benchmarks ran before. Results are
// summed and passed to DoNotOptimize so that the calls are not dropped as unused. The count must
// stay a power of two: indices wrap by masking with count - 1, so 1024 & 1023 gives 0.
constexpr int case_count = 1024;

vector random_point(float extent) {
    // Braces evaluate left to right, so the draws go to x, y and z in that order; arguments of a
    // plain call would have no fixed order.
    return {frand_range(-extent, extent), frand_range(-extent, extent),
            frand_range(-extent, extent)};
}

struct triangle_case {
    vector v[3];
    plane pl;
    vector start, delta;
};

std::vector<triangle_case> make_triangles() {
    crt_srand(17);
    std::vector<triangle_case> cases(case_count);
    for (auto &c : cases) {
        c.v[0] = random_point(4);
        c.v[1] = random_point(4);
        c.v[2] = random_point(4);
        plane_set_from_points(c.pl, c.v[0], c.v[1], c.v[2]);
        // Without the random offsets the ray starts 3 normal lengths above the centroid, ends 3
        // below it and crosses the plane at t = 0.5. The offsets tilt and shift it, so small
        // triangles can be missed.
        c.start =
            c.pl.normal * 3.0f + (c.v[0] + c.v[1] + c.v[2]) * (1.0f / 3.0f) + random_point(1.0f);
        c.delta = c.pl.normal * -6.0f + random_point(1.0f);
    }
    return cases;
}

void BM_ray_triangle(benchmark::State &state) {
    auto cases = make_triangles();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const triangle_case &c = cases[i++ & (case_count - 1)];
        const vector *tri[3] = {&c.v[0], &c.v[1], &c.v[2]};
        vector point;
        float t;
        hits += collide_ray_triangle(c.start, c.delta, tri, c.pl, point, t);
        benchmark::DoNotOptimize(point);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_ray_triangle);

void BM_sphere_polygon_edges(benchmark::State &state) {
    crt_srand(23);
    const int sides = static_cast<int>(state.range(0));
    struct polygon_case {
        std::vector<vector> verts;
        vector start, delta;
    };
    std::vector<polygon_case> cases(case_count);
    for (auto &c : cases) {
        vector centre = random_point(2);
        for (int k = 0; k < sides; k++) {
            // Corners lie evenly on a flat circle of radius 2 around the centre: with 4 sides, k =
            // 1 gives a quarter turn and the corner at z + 2.
            float a = 6.2831855f * k / sides;
            c.verts.push_back(centre + vector{2.0f * std::cos(a), 0.0f, 2.0f * std::sin(a)});
        }
        c.start = centre + random_point(3.0f);
        // At t = 1 the sphere's centre is within 0.5 of the polygon's centre on each axis, so a
        // steep path can pass inside the rim without touching an edge.
        c.delta = centre - c.start + random_point(0.5f);
    }
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        polygon_case &c = cases[i++ & (case_count - 1)];
        // Holds the largest side count registered below, 16; a larger Arg needs a larger array. It
        // is filled inside the timed loop, so that cost grows with the sides too.
        const vector *ptrs[16];
        for (int k = 0; k < sides; k++)
            ptrs[k] = &c.verts[k];
        vector contact;
        float t;
        hits += collide_sphere_polygon_edges(contact, c.start, c.delta, 0.5f, sides, ptrs, t);
        benchmark::DoNotOptimize(contact);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_sphere_polygon_edges)->Arg(3)->Arg(4)->Arg(8)->Arg(16);

void BM_aabb_overlap(benchmark::State &state) {
    crt_srand(31);
    std::vector<vector> mins(case_count), maxs(case_count);
    for (int k = 0; k < case_count; k++) {
        mins[k] = random_point(10);
        maxs[k] = mins[k] + vector{frand() * 4, frand() * 4, frand() * 4};
    }
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        // The two indices never meet: they would need 6i + 3 to be a multiple of 1024, and it is
        // odd. So no box is tested against itself; i = 1000 pairs box 1000 with box 859.
        size_t a = i & (case_count - 1), b = (i * 7 + 3) & (case_count - 1);
        hits += aabb_overlap(mins[a], maxs[a], mins[b], maxs[b]);
        i++;
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_aabb_overlap);

void BM_obb_overlap(benchmark::State &state) {
    crt_srand(37);
    struct obb_case {
        matrix34 rotation;
        vector offset, half_a, half_b;
    };
    std::vector<obb_case> cases(case_count);
    for (auto &c : cases) {
        // One transform is drawn, then split into the rotation and the offset that the test takes
        // separately.
        matrix43 t;
        matrix43_from_matrix(t, random_point(3),
                             matrix_ctor_angles(frand() * 6.28f, frand() * 6.28f, frand() * 6.28f));
        matrix43_to_matrix34(t, c.rotation);
        c.offset = t.pos;
        c.half_a = vector{0.5f, 0.5f, 0.5f} + vector{frand(), frand(), frand()};
        c.half_b = vector{0.5f, 0.5f, 0.5f} + vector{frand(), frand(), frand()};
    }
    size_t i = 0;
    int separated = 0;
    for (auto _ : state) {
        const obb_case &c = cases[i++ & (case_count - 1)];
        separated += obb_overlap(c.rotation, c.offset, c.half_a, c.half_b);
    }
    benchmark::DoNotOptimize(separated);
}
BENCHMARK(BM_obb_overlap);

void BM_segment_aabb(benchmark::State &state) {
    crt_srand(41);
    std::vector<vector> a(case_count), b(case_count);
    for (int k = 0; k < case_count; k++) {
        a[k] = random_point(4);
        b[k] = random_point(4);
    }
    // The box spans a quarter of the points' range on each axis, so about one start in 64 lies
    // inside it, some 16 of the 1024; the others begin outside and may cross or miss.
    const vector lo{-1, -1, -1}, hi{1, 1, 1};
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        size_t k = i++ & (case_count - 1);
        vector point;
        hits += collide_segment_aabb(lo, hi, a[k], b[k], point);
        benchmark::DoNotOptimize(point);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_segment_aabb);

} // namespace
