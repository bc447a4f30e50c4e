// Entities of the sample classes (the player, the guard and the civilian,
// all the sample figure) made and deleted in random order, 64 at a time,
// with their meshes cached after the first of each class. Reported: the
// mean time of one creation and of one deletion.
// Run from the build folder (it reads the runnable root "game/", or the one
// CINDRATH_GAME_ROOT names), on one core: taskset -c 0.
#include "entity_root.h"
#include "gamesrc/entity/entity.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr int COUNT = 64;

} // namespace

static void BM_CreateDelete64(benchmark::State &state) {
    if (!bench_start_entities()) {
        state.SkipWithError("the runnable root's tables are not there");
        return;
    }
    const int classes[] = {entity_find_class("player"), entity_find_class("guard"),
                           entity_find_class("civilian")};
    std::mt19937 rng(11);
    std::vector<entity *> live(COUNT, nullptr);
    double create_s = 0, delete_s = 0;
    long creates = 0, deletes = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (int i = 0; i < COUNT; ++i) {
            const vector pos{float(rng() % 50), 0, float(rng() % 50)};
            const auto t0 = clock::now();
            live[i] = entity_create(classes[rng() % 3], "bench", -1, pos, identity_matrix, 0, -1);
            create_s += std::chrono::duration<double>(clock::now() - t0).count();
            ++creates;
        }
        std::shuffle(live.begin(), live.end(), rng);
        for (entity *&e : live) {
            const auto t0 = clock::now();
            obj_delete(e);
            delete_s += std::chrono::duration<double>(clock::now() - t0).count();
            ++deletes;
            e = nullptr;
        }
    }
    state.counters["create_us"] = create_s * 1e6 / double(creates);
    state.counters["delete_us"] = delete_s * 1e6 / double(deletes);
}
BENCHMARK(BM_CreateDelete64)->Unit(benchmark::kMicrosecond);
