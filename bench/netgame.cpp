// A dedicated server's netgame with 16 clients joined over 127.0.0.1, in one
// process on the virtual clock, for 60 s of game time at 60 frames a second:
// the server's share of one core (its frames' time over the game time) and
// the bytes it sends each client per second, against the budget of the
// default update rate (the larger of 1000 and 0.8 × 2600 bytes a second).
#include "netgame_root.h"
#include "gamesrc/multi_game/multi_session.h"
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

// 1 800 join requests a second from 256 addresses that never answer, for
// 10 s of game time, while a client 80 ms of round trip away joins: the
// server's share of one core, and when the client was in.
constexpr int FLOOD_PER_S = 1800;
constexpr int FLOOD_ADDRESSES = 256;

struct join_flood {
    std::vector<std::unique_ptr<raw_peer>> forged;
    net_bytes request;
    net_shim *shim = nullptr;
    long sent = 0;
    int32_t start = 0;
    bench_clock::duration server_time{};
};
join_flood *flood = nullptr;

// One frame: the flood's requests due by now, the relay, the server's work.
void flood_frame() {
    const int32_t now = net_clock::now_ms() - flood->start;
    for (const long due = static_cast<long>(now) * FLOOD_PER_S / 1000; flood->sent < due;
         ++flood->sent)
        flood->forged[static_cast<size_t>(flood->sent % FLOOD_ADDRESSES)]->send(flood->request,
                                                                                bxnet_bound_port());
    flood->shim->pump(now);
    net_endpoint *was = net_endpoint_select(nullptr);
    auto t0 = bench_clock::now();
    multi_do_frame();
    flood->server_time += bench_clock::now() - t0;
    net_endpoint_select(was);
    net_clock::advance(10);
}

void BM_JoinThroughAJoinFlood(benchmark::State &state) {
    for (auto _ : state) {
        bench_peers none;
        if (!bench_netgame_start(0, none)) return;
        join_flood f;
        flood = &f;
        for (uint32_t i = 0; i < FLOOD_ADDRESSES; ++i)
            f.forged.push_back(std::make_unique<raw_peer>(NET_LOOPBACK + 0x10000 + (i << 8)));
        join_request_fields forged_fields;
        forged_fields.name = "Forged";
        f.request = datagram(0, join_request_msg(forged_fields));
        game_peer joiner;
        net_shim shim(joiner.port, bxnet_bound_port(), {0, 0, 0, 0, 40}, 3);
        f.shim = &shim;
        joiner.server = {NET_LOOPBACK, shim.port_for_a()};
        f.start = net_clock::now_ms();
        net_clock::on_sleep(flood_frame);
        join_request_fields honest;
        honest.name = "Honest";
        const bool in = joiner.join(honest, flood_frame, 10000);
        const int joined_ms = net_clock::now_ms() - f.start;
        net_clock::on_sleep(nullptr);
        while (net_clock::now_ms() - f.start < 10000) {
            flood_frame();
            joiner.work();
        }
        const double seconds = (net_clock::now_ms() - f.start) * 0.001;
        const double cpu = std::chrono::duration<double>(f.server_time).count() / seconds * 100.0;
        state.counters["server_cpu_pct"] = cpu;
        state.counters["joined_ms"] = in ? joined_ms : -1;
        state.counters["forged_requests"] = static_cast<double>(f.sent);
        std::printf("%s after %d ms of game time among %ld forged join requests; server CPU %.2f "
                    "%% of one core (goal < 20 %%)\n",
                    in ? "joined" : "NOT joined", joined_ms, f.sent, cpu);
        flood = nullptr;
        bench_netgame_stop(none);
    }
}
BENCHMARK(BM_JoinThroughAJoinFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
