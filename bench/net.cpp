// Reliable delivery of 100 000 small messages between two endpoints over
// 127.0.0.1 through a relay that loses 10 % and doubles 5 % of datagrams.
// The clock is virtual, so resend waits cost no real time: the figures are
// the processing cost of the reliable layer and the sockets under it.
#include "tools/net_loopback.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>

namespace {

constexpr int MESSAGES = 100000;
constexpr int MESSAGE_SIZE = 16;

void BM_ReliableLossyLoopback(benchmark::State &state) {
    for (auto _ : state) {
        net_pair pair({10, 5, 0, 0}, 7);
        if (!pair.connect()) {
            state.SkipWithError("no connection");
            return;
        }
        auto wall0 = std::chrono::steady_clock::now();
        std::clock_t cpu0 = std::clock();
        net_pair::result r = pair.send_messages(true, MESSAGES, MESSAGE_SIZE, 100000000);
        double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        if (r.delivered != MESSAGES || r.fault || r.dropped) {
            state.SkipWithError("messages lost, repeated or out of order");
            return;
        }
        state.counters["msgs_per_s"] = MESSAGES / wall;
        state.counters["cpu_us_per_msg"] = cpu * 1e6 / MESSAGES;
        state.counters["virtual_s"] = r.virtual_ms / 1000.0;
        state.counters["lost"] = pair.shim->lost;
        state.counters["doubled"] = pair.shim->duplicated;
    }
}
BENCHMARK(BM_ReliableLossyLoopback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
