// Queries against a 5000-triangle mesh (a ball in two batches), placed and
// turned in the world: rays from outside through the ball, and swept
// spheres of a quarter unit along the same paths.
#include "tools/meshes/sample_meshes.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/mesh_collide.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct scene {
    static_mesh mesh;
    std::vector<mesh_query> queries;
    bool ok = false;

    explicit scene(float radius) {
        // 2 x 50 x 50 = 5000 triangles.
        const y3m_batch ball = y3m_sphere_batch({0, 0, 0}, 2.0f, 51, 50, 0);
        const y3m_submesh s = y3m_simple_submesh("ball", y3m_split_batch(ball, 2500), "ball.tga");
        const std::vector<uint8_t> bytes = y3m_build(y3m_file_of({s}));
        ok = mesh_read_memory(mesh, bytes.data(), (int)bytes.size(), "ball.y3m") == 0;
        const vector pos = {40, 3, -12};
        const matrix orient = matrix_ctor_angles(0.2f, 0.1f, 0.7f);
        crt_srand(7);
        for (int i = 0; i < 1024; i++) {
            auto unit = [] {
                vector v = {frand_range(-1, 1), frand_range(-1, 1), frand_range(-1, 1)};
                vector_normalize_safe(v);
                return v;
            };
            const vector from = unit() * 6.0f, to = unit() * 1.5f;
            mesh_query q;
            q.mesh_pos = pos;
            q.mesh_orient = orient;
            vector_unrotate(q.start, from, orient);
            q.start += pos;
            vector_unrotate(q.delta, to - from, orient);
            q.radius = radius;
            queries.push_back(q);
        }
    }
};

void run(benchmark::State &state, float radius) {
    scene s(radius);
    if (!s.ok) {
        state.SkipWithError("the mesh did not load");
        return;
    }
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // Each query starts from the world again, as a caller's would.
        mesh_query q = s.queries[i++ & 1023];
        mesh_hit hit;
        hits += mesh_collide(&s.mesh, &q, &hit, true);
        benchmark::DoNotOptimize(hit.fraction);
    }
    state.counters["hit_rate"] = (double)hits / (double)state.iterations();
}

void BM_MeshRay5000(benchmark::State &state) {
    run(state, 0.0f);
}

void BM_MeshSphere5000(benchmark::State &state) {
    run(state, 0.25f);
}

BENCHMARK(BM_MeshRay5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshSphere5000)->Unit(benchmark::kMicrosecond);

} // namespace
