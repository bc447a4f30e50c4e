// Cost of the box tree of one big room: building it, and the box queries
// that collision and the boolean cut make against it.

#include <benchmark/benchmark.h>

#include "g_solid/bbox.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/crt_rand.h"

namespace {

// 6 walls of 70 x 70 cells: 29400 faces, just under the face pool.
g_solid *big_room() {
    static g_solid *s = sb_make_box_room({0, 0, 0}, {700, 350, 700}, 70);
    return s;
}

void BM_BuildTree(benchmark::State &state) {
    g_solid *s = big_room();
    g_room *room = s->rooms.data[0];
    for (auto _ : state) {
        g_room_build_bbox_tree(room);
        benchmark::DoNotOptimize(room->tree);
    }
    state.counters["faces"] = room->faces.count;
    state.counters["nodes"] = g_bbox_pool_take_peak();
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

void BM_QueryBox(benchmark::State &state) {
    g_solid *s = big_room();
    g_room *room = s->rooms.data[0];
    if (!room->tree) g_room_build_bbox_tree(room);
    float size = (float)state.range(0);
    crt_srand(1);
    varray<g_face *> out;
    int64_t found = 0;
    for (auto _ : state) {
        vector mn{(float)(crt_rand() % 700), (float)(crt_rand() % 350), (float)(crt_rand() % 700)};
        // Keep the box touching a wall half the time, as collision does.
        if (crt_rand() & 1) mn.y = -size * 0.5f;
        vector mx = mn + vector{size, size, size};
        varray_clear(out);
        found += g_bbox_collect_faces(room->tree, mn, mx, out);
    }
    state.counters["faces_per_query"] =
        benchmark::Counter((double)found / (double)state.iterations());
}
BENCHMARK(BM_QueryBox)->Arg(2)->Arg(20)->Arg(100);

} // namespace
