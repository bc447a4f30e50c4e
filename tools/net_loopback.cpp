/*
 * Runs network endpoints, raw sockets and a faulty relay against a clock that moves only when told
 * to, so timeouts and resends take no real waiting. The clock is shared by the whole program:
 * install and uninstall swap the timer's counter, and sleeping advances it and calls a hook.
 * net_pair joins two endpoints, through the relay when faults are asked for, and moves server,
 * relay and client in turn. Its connect must succeed before send_messages, which uses the sockets
 * it leaves behind.
 */
#include "tools/net_loopback.h"

#include "platform/net/plat_net.h"
#include "platform/os/plat_counter.h"
#include "platform/os/plat_thread.h"
#include "ysdk/net/nw.h"
#include "ysdk/timer/timer.h"

#include <algorithm>
#include <cstring>

// ---- the virtual clock ----

namespace {

uint64_t clock_us = 0;
std::function<void()> sleep_hook;
// Set while the hook runs, so a sleep inside the hook moves the time but doesn't call the hook
// again.
bool in_hook = false;

uint64_t read_clock() {
    return clock_us;
}

void sleep_clock(int ms) {
    // The time moves before the hook is called, so the hook already sees the end of the sleep.
    // Negative sleeps count as 0.
    clock_us += static_cast<uint64_t>(ms < 0 ? 0 : ms) * 1000;
    if (sleep_hook && !in_hook) {
        in_hook = true;
        sleep_hook();
        in_hook = false;
    }
}

} // namespace

void net_clock::install(uint64_t start_ms) {
    clock_us = 0;
    sleep_hook = nullptr;
    // The rate of 1000000 matches clock_us, which counts microseconds.
    timer_use_counter(read_clock, 1000000, sleep_clock);
    timer_init();
    // Set after timer_init, which thus sees the counter at 0; a start_ms of 5000 then appears as
    // 5,000,000 counts gone by.
    clock_us = start_ms * 1000;
}

void net_clock::uninstall() {
    // Dropped because the hook may hold references to objects that are about to go.
    sleep_hook = nullptr;
    timer_use_counter(plat_counter_now, static_cast<uint32_t>(plat_counter_frequency()),
                      plat_sleep);
    timer_init();
}

void net_clock::advance(int ms) {
    // Unlike a sleep, this doesn't run the hook.
    clock_us += static_cast<uint64_t>(ms) * 1000;
}

int net_clock::now_ms() {
    return timer_get(1000);
}

void net_clock::on_sleep(std::function<void()> fn) {
    sleep_hook = std::move(fn);
}

// ---- endpoints ----

selected_endpoint::selected_endpoint() {
    e = net_endpoint_create();
    // Stays selected for the object's whole life, so nested ones must end in the reverse order of
    // their making.
    was_ = net_endpoint_select(e);
    if (bxnet_open(0)) port = bxnet_bound_port();
}

selected_endpoint::~selected_endpoint() {
    // The earlier endpoint is selected again first, so the one destroyed is no longer current.
    net_endpoint_select(was_);
    net_endpoint_destroy(e);
}

// ---- raw peer ----

raw_peer::raw_peer(uint32_t local) : local_(local) {
    sock_ = plat_udp_open_at(local, 0);
    port_ = plat_udp_port(sock_);
}

namespace {

// One waiting datagram into buf (cut to its size): its length, or below 0
// when none is waiting.
int recv_one(int sock, net_bytes &buf, net_addr *from) {
    plat_udp_datagram d;
    d.data = buf.data();
    d.size = static_cast<int>(buf.size());
    if (plat_udp_recv_batch(sock, &d, 1) != 1) return -1;
    if (from) *from = {d.addr, d.port};
    return d.length;
}

} // namespace

raw_peer::~raw_peer() {
    plat_udp_close(sock_);
}

void raw_peer::send(const net_bytes &d, uint16_t to_port) {
    plat_udp_send(sock_, d.data(), static_cast<int>(d.size()), NET_LOOPBACK, to_port);
}

std::optional<net_bytes> raw_peer::take(int wait_ms, net_addr *from) {
    if (!plat_udp_wait_readable(sock_, wait_ms)) return std::nullopt;
    net_bytes buf(2048);
    int n = recv_one(sock_, buf, from);
    // Only a negative length means nothing came; an empty datagram is returned as an empty vector.
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
}

void raw_peer::drain() {
    // Tests whether there was a datagram, not its size, so empty ones don't end the loop.
    while (take(0)) {
    }
}

// ---- the lossy relay ----

net_shim::net_shim(uint16_t a_port, uint16_t b_port, const net_shim_faults &faults, uint32_t seed)
    : a_port_(a_port), b_port_(b_port), faults_(faults), rng_(seed * 0x9E3779B97F4A7C15ull + 1) {
    sock_a_side_ = plat_udp_open(0);
    sock_b_side_ = plat_udp_open(0);
    port_a_side_ = plat_udp_port(sock_a_side_);
    port_b_side_ = plat_udp_port(sock_b_side_);
}

net_shim::~net_shim() {
    plat_udp_close(sock_a_side_);
    plat_udp_close(sock_b_side_);
}

uint32_t net_shim::random(uint32_t n) {
    // splitmix64: the same faults for the same seed on every machine.
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // A draw below 100 compared with a percentage makes 0 never happen and 100 always. An n of 0
    // gives 0, though the state has still moved on.
    return n ? static_cast<uint32_t>(z % n) : 0;
}

void net_shim::schedule(int now_ms, bool to_b, const net_bytes &data) {
    int delay = faults_.latency_ms;
    if (faults_.delay_max_ms > 0 && static_cast<int>(random(100)) < faults_.reorder) {
        // With a latency of 20, a delay_max_ms of 30 and a draw of 4 the datagram waits 25 ms; the
        // extra is 1 to 30. Datagrams arriving later can overtake it, which is how reordering
        // comes about.
        delay += 1 + static_cast<int>(random(static_cast<uint32_t>(faults_.delay_max_ms)));
        ++held_back;
    }
    queue_.push_back({now_ms + delay, next_order_++, to_b, data});
}

void net_shim::pump(int now_ms) {
    net_bytes buf(2048);
    for (bool from_a : {true, false}) {
        int sock = from_a ? sock_a_side_ : sock_b_side_;
        for (;;) {
            int n = recv_one(sock, buf, nullptr);
            if (n < 0) break;
            net_bytes d(buf.begin(), buf.begin() + n);
            // The order of the draws is part of the replay: loss, delay, copy, then the copy's own
            // delay. Adding or moving one changes all later faults for a seed. A lost datagram
            // gets no copy.
            if (static_cast<int>(random(100)) < faults_.loss) {
                ++lost;
                continue;
            }
            schedule(now_ms, from_a, d);
            if (static_cast<int>(random(100)) < faults_.duplicate) {
                ++duplicated;
                schedule(now_ms, from_a, d);
            }
        }
    }
    std::stable_sort(queue_.begin(), queue_.end(), [](const pending &a, const pending &b) {
        // Equal due times fall back to the order of scheduling, so only the drawn delays change
        // the order.
        return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.order < b.order;
    });
    size_t sent = 0;
    // The queue is sorted by due time, so the first datagram still in the future ends the sending.
    // Without latency a datagram leaves in the same pump that read it.
    for (; sent < queue_.size() && queue_[sent].due_ms <= now_ms; ++sent) {
        const pending &p = queue_[sent];
        // What A sent leaves through B's side, so B sees A there.
        if (p.to_b)
            plat_udp_send(sock_b_side_, p.data.data(), static_cast<int>(p.data.size()),
                          NET_LOOPBACK, b_port_);
        else
            plat_udp_send(sock_a_side_, p.data.data(), static_cast<int>(p.data.size()),
                          NET_LOOPBACK, a_port_);
        ++relayed;
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(sent));
}

// ---- a connected pair ----

namespace {

const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};

// Size must be at least 4, for the index. The other bytes depend on index and position: byte 4 of
// message 2 is 2 * 31 + 4 = 66, modulo 256.
void fill_message(uint8_t *m, int size, uint32_t index) {
    std::memcpy(m, &index, 4);
    for (int j = 4; j < size; ++j)
        m[j] = static_cast<uint8_t>(index * 31 + j);
}

} // namespace

net_pair::net_pair(const net_shim_faults &faults, uint32_t seed, uint64_t clock_ms) {
    // Before the endpoints, so that they are made under virtual time.
    net_clock::install(clock_ms);
    server = net_endpoint_create();
    client = net_endpoint_create();
    uint16_t server_port = 0, client_port = 0;
    net_on(server, [&] {
        bxnet_open(0);
        server_port = bxnet_bound_port();
    });
    net_on(client, [&] {
        bxnet_open(0);
        client_port = bxnet_bound_port();
    });
    server_addr = {NET_LOOPBACK, server_port};
    if (faults.loss || faults.duplicate || faults.reorder) {
        shim = new net_shim(client_port, server_port, faults, seed);
        // The client is given the relay's port in place of the server's. Without a relay shim
        // stays null, which is why its uses test for it.
        server_addr.port = shim->port_for_a();
    }
}

net_pair::~net_pair() {
    delete shim;
    net_endpoint_destroy(server);
    net_endpoint_destroy(client);
    // Last, so the endpoints are still destroyed under virtual time.
    net_clock::uninstall();
}

void net_pair::pump(int step_ms) {
    int now = net_clock::now_ms();
    net_on(server, [&] {
        nw_WorkReliable();
        // Accepts a single connection; once there is a socket, no further one is looked for. The
        // greeting lets the client see that data gets through.
        if (server_socket < 0) {
            server_socket = nw_CheckListen(nullptr);
            if (server_socket >= 0) nw_SendReliable(server_socket, hello, sizeof hello);
        }
    });
    // The relay runs after each side, so without latency a server's packet reaches the client in
    // this step and the client's answer is waiting for the server in the next. Both passes use the
    // same time, which moves on only at the end.
    if (shim) shim->pump(now);
    net_on(client, [] { nw_WorkReliable(); });
    if (shim) shim->pump(now);
    net_clock::advance(step_ms);
}

bool net_pair::connect(int limit_ms) {
    // nw_ConnectToServer blocks, so the server and the relay get their turns from inside its
    // sleeps.
    net_clock::on_sleep([this] {
        net_on(server, [] { nw_WorkReliable(); });
        if (shim) shim->pump(net_clock::now_ms());
    });
    net_on(client, [&] { nw_ConnectToServer(&client_socket, server_addr); });
    // Cleared since pump() does this work from here on, and the hook holds this.
    net_clock::on_sleep(nullptr);
    if (client_socket < 0) return false;
    // The limit counts from here, so it covers the greeting and not the blocking connect.
    int start = net_clock::now_ms();
    bool greeted = false;
    while (!greeted && timer_since(start, net_clock::now_ms()) < limit_ms) {
        pump();
        net_on(client, [&] {
            uint8_t buf[NW_MAX_PACKET];
            // The status is tested first, so nothing is received before the connection stands. A
            // packet of another size is taken and passed over.
            if (net_get_reliable_socket_status(client_socket) == NW_CONNECTED &&
                nw_ReceiveReliable(client_socket, buf, sizeof buf) == sizeof hello)
                greeted = std::memcmp(buf, hello, sizeof hello) == 0;
        });
        int status = 0;
        net_on(client, [&] { status = net_get_reliable_socket_status(client_socket); });
        if (status == NW_DISCONNECTED || status == NW_FREE) return false;
    }
    return greeted;
}

net_pair::result net_pair::send_messages(bool from_client, int count, int size, int limit_ms) {
    net_endpoint *tx = from_client ? client : server;
    net_endpoint *rx = from_client ? server : client;
    int tx_socket = from_client ? client_socket : server_socket;
    int rx_socket = from_client ? server_socket : client_socket;
    // Room for the index that fill_message writes.
    size = std::max(size, 4);
    std::vector<uint8_t> msg(static_cast<size_t>(size)), want(static_cast<size_t>(size));
    std::vector<uint8_t> buf(16384);
    result r;
    int next = 0;
    int start = net_clock::now_ms();
    while (r.delivered < count && !r.fault && !r.dropped) {
        int now = net_clock::now_ms();
        if (timer_since(start, now) > limit_ms) break;
        int before_sent = next, before_delivered = r.delivered;
        net_on(tx, [&] {
            // Sends as many as the window has room for; the rest wait for a later round.
            while (next < count && nw_GetSendRoom(tx_socket) > 0 &&
                   net_get_reliable_socket_status(tx_socket) == NW_CONNECTED) {
                fill_message(msg.data(), size, static_cast<uint32_t>(next));
                nw_SendReliable(tx_socket, msg.data(), size);
                ++next;
            }
            nw_WorkReliable();
        });
        if (shim) shim->pump(now);
        net_on(rx, [&] {
            nw_WorkReliable();
            int n;
            while (!r.fault && (n = nw_ReceiveReliable(rx_socket, buf.data(),
                                                       static_cast<int>(buf.size()))) > 0) {
                // The expected message comes from the count delivered so far, so a lost, repeated,
                // swapped or damaged one shows up as a mismatch and sets fault.
                fill_message(want.data(), size, static_cast<uint32_t>(r.delivered));
                if (n != size || std::memcmp(buf.data(), want.data(), want.size()) != 0)
                    r.fault = true;
                else
                    ++r.delivered;
            }
        });
        if (shim) shim->pump(now);
        // Either end losing its connection ends the run. A short count with neither dropped nor
        // fault set means the time ran out.
        net_on(tx, [&] { r.dropped |= net_get_reliable_socket_status(tx_socket) != NW_CONNECTED; });
        net_on(rx, [&] { r.dropped |= net_get_reliable_socket_status(rx_socket) != NW_CONNECTED; });
        // Small steps while packets flow, longer ones while waiting for a resend.
        bool moved = next != before_sent || r.delivered != before_delivered;
        // Fifty idle rounds make 5000 ms of virtual time.
        net_clock::advance(moved ? 2 : 100);
    }
    r.virtual_ms = timer_since(start, net_clock::now_ms());
    return r;
}
