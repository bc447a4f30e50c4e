// Reliable delivery between two endpoints over 127.0.0.1.
//
// Lossy: 100 000 small messages through a relay that loses 10 % and doubles
// 5 % of datagrams. The clock is virtual, so resend waits cost no real time:
// the figures are the processing cost of the reliable layer and the sockets
// under it.
//
// Streams: one peer, reliable and ordered, loopback, one thread doing both
// ends, the sender keeping at most a window of messages unacknowledged (the
// reliable layer's own, 75). Each message carries its send time, so its
// latency is what it waited from the send call to the receive call. The
// same streams run through ENet, a general UDP library, when the build
// found it: its figures are the peer the reliable layer is measured
// against in the same run.
#include "platform/net/plat_net.h"
#include "tools/net_loopback.h"
#include "ysdk/net/nw.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#ifdef CINDRATH_BENCH_ENET
#include <enet/enet.h>
#endif

namespace {

constexpr int MESSAGES = 100000;
constexpr int SMALL = 16, LARGE = 500;
// A slow transport would take hours for all of them: a stream stops after
// this much real time and counts what arrived.
constexpr double LIMIT_S = 20;

using bench_clock = std::chrono::steady_clock;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               bench_clock::now().time_since_epoch())
        .count();
}

void BM_ReliableLossyLoopback(benchmark::State &state) {
    for (auto _ : state) {
        net_pair pair({10, 5, 0, 0}, 7);
        if (!pair.connect()) {
            state.SkipWithError("no connection");
            return;
        }
        auto wall0 = bench_clock::now();
        std::clock_t cpu0 = std::clock();
        net_pair::result r = pair.send_messages(true, MESSAGES, SMALL, 100000000);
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

// One stream's bookkeeping: what was sent, what arrived (in order, intact)
// and how long each waited.
struct stream {
    int size;
    int sent = 0;
    bool fault = false;
    std::vector<double> latency_us;
    std::vector<uint8_t> msg;

    explicit stream(int bytes) : size(bytes), msg(static_cast<size_t>(bytes)) {
        latency_us.reserve(MESSAGES);
    }
    int delivered() const { return static_cast<int>(latency_us.size()); }
    bool done() const { return delivered() >= MESSAGES || fault; }
    bool may_send(int window) const { return sent < MESSAGES && sent - delivered() < window; }
    const uint8_t *next() {
        int64_t t = now_ns();
        std::memcpy(msg.data(), &sent, 4);
        std::memcpy(msg.data() + 4, &t, 8);
        for (int i = 12; i < size; ++i)
            msg[static_cast<size_t>(i)] = static_cast<uint8_t>(sent + i);
        return msg.data();
    }
    void arrived(const uint8_t *data, int n) {
        int index;
        int64_t t;
        std::memcpy(&index, data, 4);
        std::memcpy(&t, data + 4, 8);
        if (n != size || index != delivered()) {
            fault = true;
            return;
        }
        latency_us.push_back(static_cast<double>(now_ns() - t) / 1000.0);
    }
};

// Runs a stream with step() doing one round of both ends; the counters.
template <class Step>
void run_stream(benchmark::State &state, stream &s, Step step, const char *fault_text) {
    uint64_t calls0 = plat_udp_system_call_count();
    auto wall0 = bench_clock::now();
    std::clock_t cpu0 = std::clock();
    double wall = 0;
    while (!s.done() && wall < LIMIT_S) {
        step();
        wall = std::chrono::duration<double>(bench_clock::now() - wall0).count();
    }
    double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    uint64_t calls = plat_udp_system_call_count() - calls0;
    if (s.fault || s.latency_us.empty()) {
        state.SkipWithError(fault_text);
        return;
    }
    double n = static_cast<double>(s.latency_us.size());
    state.counters["delivered"] = n;
    state.counters["msgs_per_s"] = n / wall;
    state.counters["cpu_us_per_msg"] = cpu * 1e6 / n;
    if (calls) state.counters["syscalls_per_msg"] = static_cast<double>(calls) / n;
    state.counters["p50_ms"] = percentile(s.latency_us, 0.50) / 1000.0;
    state.counters["p99_ms"] = percentile(s.latency_us, 0.99) / 1000.0;
    state.counters["max_ms"] = *std::max_element(s.latency_us.begin(), s.latency_us.end()) / 1000.0;
}

void BM_ReliableStream(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        net_pair pair;
        if (!pair.connect()) {
            state.SkipWithError("no connection");
            return;
        }
        net_clock::uninstall(); // the real clock from here on
        stream s(size);
        std::vector<uint8_t> buf(16384);
        auto step = [&] {
            int before_sent = s.sent, before = s.delivered();
            net_on(pair.client, [&] {
                nw_WorkReliable();
                // The window's sends leave together.
                bxnet_batch_begin();
                while (s.may_send(NW_SLOTS) && nw_GetSendRoom(pair.client_socket) > 0)
                    if (nw_SendReliable(pair.client_socket, s.next(), size) > 0)
                        ++s.sent;
                    else
                        break;
                bxnet_batch_end();
            });
            net_on(pair.server, [&] {
                nw_WorkReliable();
                for (int n; !s.fault && (n = nw_ReceiveReliable(pair.server_socket, buf.data(),
                                                                static_cast<int>(buf.size()))) > 0;)
                    s.arrived(buf.data(), n);
            });
            // Idle as a game loop would be: wait a little for the next
            // datagram, at the end it goes to, instead of spinning.
            if (s.delivered() == before && s.sent == before_sent)
                net_on(s.delivered() < s.sent ? pair.server : pair.client,
                       [] { bxnet_wait_readable(1); });
        };
        run_stream(state, s, step, "messages lost, repeated or out of order");
    }
}
BENCHMARK(BM_ReliableStream)
    ->Arg(SMALL)
    ->Arg(LARGE)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef CINDRATH_BENCH_ENET

struct enet_session {
    ENetHost *server = nullptr, *client = nullptr;
    ENetPeer *to_server = nullptr;
    bool ok = false;

    enet_session() {
        if (enet_initialize() != 0) return;
        ENetAddress any{};
        any.host = ENET_HOST_ANY;
        any.port = 0;
        server = enet_host_create(&any, 1, 1, 0, 0);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!server || !client) return;
        ENetAddress to{};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = server->address.port;
        to_server = enet_host_connect(client, &to, 1, 0);
        if (!to_server) return;
        bool client_up = false, server_up = false;
        auto start = bench_clock::now();
        while (!(client_up && server_up) &&
               std::chrono::duration<double>(bench_clock::now() - start).count() < 10) {
            ENetEvent ev;
            while (enet_host_service(client, &ev, 1) > 0)
                client_up |= ev.type == ENET_EVENT_TYPE_CONNECT;
            while (enet_host_service(server, &ev, 1) > 0)
                server_up |= ev.type == ENET_EVENT_TYPE_CONNECT;
        }
        ok = client_up && server_up;
    }
    ~enet_session() {
        if (client) enet_host_destroy(client);
        if (server) enet_host_destroy(server);
        enet_deinitialize();
    }
};

void BM_EnetStream(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        enet_session e;
        if (!e.ok) {
            state.SkipWithError("no ENet connection");
            return;
        }
        stream s(size);
        auto step = [&] {
            int before_sent = s.sent, before = s.delivered();
            ENetEvent ev;
            while (enet_host_service(e.client, &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            while (s.may_send(NW_SLOTS)) {
                ENetPacket *p = enet_packet_create(s.next(), static_cast<size_t>(size),
                                                   ENET_PACKET_FLAG_RELIABLE);
                if (enet_peer_send(e.to_server, 0, p) != 0) {
                    enet_packet_destroy(p);
                    break;
                }
                ++s.sent;
            }
            enet_host_flush(e.client);
            while (!s.fault && enet_host_service(e.server, &ev, 0) > 0) {
                if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
                s.arrived(ev.packet->data, static_cast<int>(ev.packet->dataLength));
                enet_packet_destroy(ev.packet);
            }
            // Idle as the other stream does.
            if (s.delivered() == before && s.sent == before_sent) {
                ENetHost *waiting = s.delivered() < s.sent ? e.server : e.client;
                if (enet_host_service(waiting, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (waiting == e.server)
                        s.arrived(ev.packet->data, static_cast<int>(ev.packet->dataLength));
                    enet_packet_destroy(ev.packet);
                }
            }
        };
        run_stream(state, s, step, "ENet lost, repeated or reordered messages");
    }
}
BENCHMARK(BM_EnetStream)
    ->Arg(SMALL)
    ->Arg(LARGE)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif

} // namespace
