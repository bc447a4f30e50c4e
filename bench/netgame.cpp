// A dedicated server's netgame with 16 clients joined over 127.0.0.1, in one
// process on the virtual clock, for 60 s of game time at 60 frames a second:
// the server's share of one core (its frames' time over the game time) and
// the bytes it sends each client per second, against the budget of the
// default update rate (the larger of 1000 and 0.8 × 2600 bytes a second).
#include "netgame_root.h"
#include "platform/net/plat_net.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int CLIENTS = 16;
constexpr int GAME_SECONDS = 60;
constexpr double BUDGET = std::max(1000.0, 0.8 * MULTI_DEFAULT_RATE);

using bench_clock = std::chrono::steady_clock;

void BM_DedicatedServer16Clients(benchmark::State &state) {
    for (auto _ : state) {
        bench_peers peers;
        if (!bench_netgame_start(CLIENTS, peers)) {
            state.SkipWithError("a client could not join");
            return;
        }

        bench_clock::duration server_time{};
        uint64_t server_bytes = 0;
        int frames = GAME_SECONDS * 60;
        for (int f = 0; f < frames; ++f) {
            uint64_t bytes0 = plat_udp_bytes_sent();
            auto t0 = bench_clock::now();
            multi_do_frame();
            server_time += bench_clock::now() - t0;
            server_bytes += plat_udp_bytes_sent() - bytes0;
            for (auto &p : peers) {
                p->work();
                p->inbox.clear();
            }
            net_clock::advance(f % 3 == 2 ? 16 : 17);
        }
        double cpu = std::chrono::duration<double>(server_time).count() / GAME_SECONDS * 100.0;
        double per_client = static_cast<double>(server_bytes) / CLIENTS / GAME_SECONDS;
        state.counters["server_cpu_pct"] = cpu;
        state.counters["bytes_per_client_s"] = per_client;
        state.counters["budget_bytes_s"] = BUDGET;
        state.counters["players"] = multi_player_count();
        std::printf("server CPU %.3f %% of one core (goal <= 5 %%), %.1f bytes per client per "
                    "second (budget %.0f)\n",
                    cpu, per_client, BUDGET);

        bench_netgame_stop(peers);
    }
}
BENCHMARK(BM_DedicatedServer16Clients)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
