// The object table: creation and deletion in random order, and handle
// look-ups (live, stale and out of range mixed).
#include "gamesrc/object/object.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Heap types and pooled types alike.
constexpr int kinds[] = {OBJ_CLUTTER, OBJ_ITEM, OBJ_TRIGGER, OBJ_DEBRIS, OBJ_ENTITY};

object *create(std::mt19937 &rng) {
    obj_create_info info;
    info.pos = {float(rng() % 100), 0, float(rng() % 100)};
    object *o = obj_create(kinds[rng() % std::size(kinds)], 0, -1, info, 0, nullptr);
    if (!o) o = obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
    return o;
}

} // namespace

// Per iteration: 10 000 creations and 10 000 deletions, each deletion of a
// random live object, with about 900 objects live.
static void BM_CreateDeleteRandomOrder(benchmark::State &state) {
    obj_close();
    obj_init();
    std::mt19937 rng(7);
    std::vector<object *> live;
    for (int i = 0; i < 900; i++)
        live.push_back(create(rng));
    const int ops = 10000;
    for (auto _ : state) {
        for (int i = 0; i < ops; i++) {
            size_t k = rng() % live.size();
            obj_delete(live[k]);
            live[k] = create(rng);
        }
    }
    // Seconds per creation plus deletion.
    state.counters["create_and_delete"] =
        benchmark::Counter(double(state.iterations()) * ops,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    obj_close();
}
BENCHMARK(BM_CreateDeleteRandomOrder)->Unit(benchmark::kMillisecond);

// Per iteration: 1 000 000 look-ups, a third of them of deleted objects or
// of no slot at all.
static void BM_LookupHandles(benchmark::State &state) {
    obj_close();
    obj_init();
    std::mt19937 rng(11);
    std::vector<obj_handle> live, stale;
    for (int i = 0; i < 1000; i++)
        live.push_back(create(rng)->handle);
    for (int i = 0; i < 200; i++) {
        size_t k = rng() % live.size();
        stale.push_back(live[k]);
        obj_delete(obj_from_handle(live[k]));
        live[k] = create(rng)->handle;
    }
    std::vector<obj_handle> handles(1000000);
    for (obj_handle &h : handles) {
        switch (rng() % 6) {
        case 0:
            h = stale[rng() % stale.size()];
            break;
        case 1:
            h = int32_t(rng() % 0x7FFFFFFF); // mostly slots of 1024 and up
            break;
        default:
            h = live[rng() % live.size()];
        }
    }
    int found = 0;
    for (auto _ : state) {
        for (obj_handle h : handles)
            found += obj_from_handle(h) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    // Seconds per look-up.
    state.counters["lookup"] =
        benchmark::Counter(double(state.iterations()) * double(handles.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    obj_close();
}
BENCHMARK(BM_LookupHandles)->Unit(benchmark::kMillisecond);
