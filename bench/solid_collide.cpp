// Cost of one collision query against the 28 512-face level the crater
// benchmark cuts into (132 box rooms with rock between them): rays and swept
// spheres from random points in the rooms' air, in random directions. A
// query's own time is taken one by one, so the median and the slowest
// hundredth are reported beside the mean.

#include <benchmark/benchmark.h>

#include "g_solid/collide.h"
#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

g_solid *level() {
    static g_solid *s = sb_make_room_grid(11, 12);
    return s;
}

struct sweep {
    vector start, delta;
};

// Starts inside a room, anywhere in it; directions uniform on the sphere.
std::vector<sweep> make_sweeps(float length, int count) {
    crt_srand(17);
    std::vector<sweep> out;
    while ((int)out.size() < count) {
        int i = crt_rand() % 11, j = crt_rand() % 12;
        vector start{14.0f * i + frand_range(1, 11), frand_range(1, 5),
                     14.0f * j + frand_range(1, 11)};
        vector d{frand_range(-1, 1), frand_range(-1, 1), frand_range(-1, 1)};
        float l2 = vector_length_squared(d);
        if (l2 < 0.01f || l2 > 1.0f) continue;
        out.push_back({start, d * (length / std::sqrt(l2))});
    }
    return out;
}

void BM_Collide(benchmark::State &state, float radius) {
    g_solid *s = level();
    float length = (float)state.range(0);
    std::vector<sweep> sweeps = make_sweeps(length, 4096);
    std::vector<double> us;
    us.reserve(1 << 20);
    size_t k = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const sweep &w = sweeps[k++ % sweeps.size()];
        g_collide_query q;
        q.start = w.start;
        q.delta = w.delta;
        q.radius = radius;
        g_collide_hit hit;
        auto t0 = std::chrono::steady_clock::now();
        g_solid_collide(s, &q, &hit, true);
        auto t1 = std::chrono::steady_clock::now();
        hits += hit.count > 0;
        if (us.size() < us.capacity())
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
    state.counters["hit_share"] = (double)hits / (double)state.iterations();
    state.counters["faces"] = s->faces.count;
}

void BM_Ray(benchmark::State &state) {
    BM_Collide(state, 0.0f);
}
void BM_SweptSphere(benchmark::State &state) {
    BM_Collide(state, 0.5f);
}

// Sweep lengths in units: a step of a walking entity, a projectile's frame,
// a line of sight across several rooms.
BENCHMARK(BM_Ray)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SweptSphere)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace
