#pragma once

// Network endpoints on 127.0.0.1 for tests and benchmarks: a clock that moves
// only when told to, a raw socket that speaks whatever bytes it is given, a
// lossy relay between two endpoints, and a connected pair of endpoints.

#include "tools/net_packets.h"
#include "ysdk/net/bxnet.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

constexpr uint32_t NET_LOOPBACK = 0x7F000001;

// The engine timer on a virtual millisecond clock. Sleeping advances it and
// runs the sleep hook, which lets other endpoints work while one blocks.
namespace net_clock {
void install(uint64_t start_ms = 1000);
void uninstall();
void advance(int ms);
int now_ms();
void on_sleep(std::function<void()> fn);
} // namespace net_clock

// Runs f with endpoint e selected.
template <class F> void net_on(net_endpoint *e, F &&f) {
    net_endpoint *was = net_endpoint_select(e);
    f();
    net_endpoint_select(was);
}

// A fresh endpoint with its socket on a free port, selected while it lives;
// the one selected before comes back after.
class selected_endpoint {
  public:
    selected_endpoint();
    ~selected_endpoint();
    selected_endpoint(const selected_endpoint &) = delete;
    selected_endpoint &operator=(const selected_endpoint &) = delete;

    net_endpoint *e = nullptr;
    uint16_t port = 0;

  private:
    net_endpoint *was_ = nullptr;
};

// A bare UDP socket on the loopback address local (any of 127/8 is this
// machine, so peers can have addresses of their own).
class raw_peer {
  public:
    explicit raw_peer(uint32_t local = NET_LOOPBACK);
    ~raw_peer();
    raw_peer(const raw_peer &) = delete;
    raw_peer &operator=(const raw_peer &) = delete;

    uint16_t port() const { return port_; }
    net_addr addr() const { return {local_, port_}; }
    void send(const net_bytes &datagram, uint16_t to_port);
    // The next datagram and its sender, waiting at most wait_ms real time.
    std::optional<net_bytes> take(int wait_ms = 2000, net_addr *from = nullptr);
    // Drops whatever is waiting.
    void drain();

  private:
    int sock_ = -1;
    uint32_t local_;
    uint16_t port_ = 0;
};

// What the relay does to datagrams, in percent, from a seed.
struct net_shim_faults {
    int loss = 0;
    int duplicate = 0;
    int reorder = 0; // held back by a random delay, so later ones overtake it
    int delay_max_ms = 0;
    int latency_ms = 0; // every datagram, each way, in order
};

// Relays between endpoint A and endpoint B: A sends to port_for_a() to reach
// B, and B sees A at port_for_b() (and the other way round).
class net_shim {
  public:
    net_shim(uint16_t a_port, uint16_t b_port, const net_shim_faults &faults, uint32_t seed);
    ~net_shim();
    net_shim(const net_shim &) = delete;
    net_shim &operator=(const net_shim &) = delete;

    uint16_t port_for_a() const { return port_a_side_; }
    uint16_t port_for_b() const { return port_b_side_; }
    // Takes what waits, decides each datagram's fate, sends what is due.
    void pump(int now_ms);

    uint32_t relayed = 0, lost = 0, duplicated = 0, held_back = 0;

  private:
    struct pending {
        int due_ms;
        uint64_t order;
        bool to_b;
        net_bytes data;
    };
    uint32_t random(uint32_t n);
    void schedule(int now_ms, bool to_b, const net_bytes &data);

    int sock_a_side_ = -1, sock_b_side_ = -1; // A talks to the first, B to the second
    uint16_t port_a_side_ = 0, port_b_side_ = 0;
    uint16_t a_port_, b_port_;
    net_shim_faults faults_;
    uint64_t rng_;
    uint64_t next_order_ = 0;
    std::vector<pending> queue_;
};

// A server endpoint and a client endpoint, optionally through a shim, on the
// virtual clock (which the pair installs for its lifetime, from clock_ms).
// The shim's queue does not wrap: a pair with one keeps its clock below 2^31.
class net_pair {
  public:
    explicit net_pair(const net_shim_faults &faults = {}, uint32_t seed = 1,
                      uint64_t clock_ms = 1000);
    ~net_pair();
    net_pair(const net_pair &) = delete;
    net_pair &operator=(const net_pair &) = delete;

    // The client connects (blocking, the server working during its sleeps);
    // the server then hands the socket out and greets the client the way a
    // game server sends its first message. False when either side gave up.
    bool connect(int limit_ms = 120000);
    // One round: both endpoints work and the shim relays; the clock advances.
    void pump(int step_ms = 10);

    struct result {
        int delivered = 0;    // in order, each once, intact
        bool fault = false;   // a message out of order, twice or damaged
        bool dropped = false; // a side lost its connection
        int virtual_ms = 0;
    };
    // Sends count messages of size bytes (at least 4) one way, as fast as the
    // send window lets, until all arrived or limit_ms of virtual time passed.
    result send_messages(bool from_client, int count, int size, int limit_ms);

    net_endpoint *server = nullptr, *client = nullptr;
    int server_socket = -1, client_socket = -1;
    net_shim *shim = nullptr;
    net_addr server_addr; // as the client reaches it
};
