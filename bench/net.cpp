// Reliable delivery between two endpoints over 127.0.0.1.
//
// Lossy: 100 000 small messages through a relay that loses 10 % and doubles
// 5 % of datagrams. The clock is virtual, so resend waits cost no real time:
// the figures are the processing cost of the reliable layer and the sockets
// under it.
//
// No loss: messages straight from one endpoint to the other on the real
// clock, the sender keeping its send window full. Each message carries its
// send time, so the latency is what a message waited from the send call to
// the receive call; a packet that waits for a resend shows as 750 ms.
#include "platform/net/plat_net.h"
#include "tools/net_loopback.h"
#include "ysdk/net/nw.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int MESSAGES = 100000;
constexpr int MESSAGE_SIZE = 16;

using bench_clock = std::chrono::steady_clock;

void BM_ReliableLossyLoopback(benchmark::State &state) {
    for (auto _ : state) {
        net_pair pair({10, 5, 0, 0}, 7);
        if (!pair.connect()) {
            state.SkipWithError("no connection");
            return;
        }
        auto wall0 = bench_clock::now();
        std::clock_t cpu0 = std::clock();
        net_pair::result r = pair.send_messages(true, MESSAGES, MESSAGE_SIZE, 100000000);
        double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        double wall = std::chrono::duration<double>(bench_clock::now() - wall0).count();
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

double percentile(std::vector<double> &v, double p) {
    if (v.empty()) return 0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

void BM_ReliableLoopbackNoLoss(benchmark::State &state) {
    // A slow layer would take hours for all of them: the run stops after
    // this much real time and counts what arrived.
    constexpr double LIMIT_S = 20;
    for (auto _ : state) {
        net_pair pair;
        if (!pair.connect()) {
            state.SkipWithError("no connection");
            return;
        }
        net_clock::uninstall(); // the real clock from here on
        std::vector<double> latency_us;
        latency_us.reserve(MESSAGES);
        uint8_t msg[MESSAGE_SIZE] = {};
        std::vector<uint8_t> buf(16384);
        int sent = 0;
        bool fault = false;
        uint64_t calls0 = plat_udp_system_calls();
        auto wall0 = bench_clock::now();
        std::clock_t cpu0 = std::clock();
        double wall = 0;
        while (static_cast<int>(latency_us.size()) < MESSAGES && !fault) {
            size_t before_delivered = latency_us.size();
            int before_sent = sent;
            net_on(pair.client, [&] {
                while (sent < MESSAGES && nw_GetSendRoom(pair.client_socket) > 0) {
                    int64_t t = bench_clock::now().time_since_epoch().count();
                    std::memcpy(msg, &sent, 4);
                    std::memcpy(msg + 4, &t, 8);
                    if (nw_SendReliable(pair.client_socket, msg, sizeof msg) <= 0) break;
                    ++sent;
                }
                nw_WorkReliable();
            });
            net_on(pair.server, [&] {
                nw_WorkReliable();
                for (int n; (n = nw_ReceiveReliable(pair.server_socket, buf.data(),
                                                    static_cast<int>(buf.size()))) > 0;) {
                    int index;
                    int64_t t;
                    std::memcpy(&index, buf.data(), 4);
                    std::memcpy(&t, buf.data() + 4, 8);
                    if (n != MESSAGE_SIZE || index != static_cast<int>(latency_us.size())) {
                        fault = true;
                        break;
                    }
                    latency_us.push_back(
                        static_cast<double>(bench_clock::now().time_since_epoch().count() - t) /
                        1000.0);
                }
            });
            // Idle as a game loop would be: wait a little for the next datagram
            // instead of spinning.
            if (latency_us.size() == before_delivered && sent == before_sent)
                net_on(pair.server, [] { bxnet_wait_readable(1); });
            wall = std::chrono::duration<double>(bench_clock::now() - wall0).count();
            if (wall > LIMIT_S) break;
        }
        double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        uint64_t calls = plat_udp_system_calls() - calls0;
        if (fault || latency_us.empty()) {
            state.SkipWithError("messages lost, repeated or out of order");
            return;
        }
        double n = static_cast<double>(latency_us.size());
        state.counters["delivered"] = n;
        state.counters["msgs_per_s"] = n / wall;
        state.counters["cpu_us_per_msg"] = cpu * 1e6 / n;
        state.counters["syscalls_per_msg"] = static_cast<double>(calls) / n;
        state.counters["p50_ms"] = percentile(latency_us, 0.50) / 1000.0;
        state.counters["p99_ms"] = percentile(latency_us, 0.99) / 1000.0;
        state.counters["max_ms"] = *std::max_element(latency_us.begin(), latency_us.end()) / 1000.0;
    }
}
BENCHMARK(BM_ReliableLoopbackNoLoss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
