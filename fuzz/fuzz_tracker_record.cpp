// Records from the game tracker on channel 2, taken by the tracker client.
#include "gamesrc/multi_net/multi_tracker.h"
#include "gamesrc/zq/switches.h"
#include "tools/net_loopback.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds();

namespace {

// The peer is a member, so it exists before the constructor body asks for its port. The client is
// pointed at that peer's address and port before it is initialised and its heartbeat started.
struct world {
    raw_peer tracker;
    world() {
        net_clock::install();
        net_endpoint_select(net_endpoint_create());
        bxnet_open(0);
        std::snprintf(zq_switches.tracker_ip, sizeof zq_switches.tracker_ip, "127.0.0.1");
        multi_tracker_set_port(tracker.port());
        multi_tracker_init();
        multi_tracker_start_heartbeat();
    }
};

// Built on first use and never deleted, so the client's state carries over from one input to the
// next.
world &w() {
    static world *one = new world;
    return *one;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    world &s = w();
    // A size divisible by 3, zero included, asks for a list first, so the record can arrive with a
    // request just made.
    if (size % 3 == 0) multi_tracker_request_list();
    // The channel byte is added here, which is why the seeds come without it.
    net_bytes d{BXNET_CHANNEL_TRACKER};
    d.insert(d.end(), data, data + (size > BXNET_MAX_DATA ? BXNET_MAX_DATA : size));
    bxnet_inject(d.data(), static_cast<int>(d.size()), s.tracker.addr());
    // Time moves with the input's full size, even when the data was cut: 100 bytes advance the
    // clock by 4000.
    net_clock::advance(static_cast<int>(size) * 40);
    multi_tracker_do_frame();
    // Takes addresses until the client has no more to give, and drops them.
    while (multi_tracker_next_address(nullptr, nullptr) == 1) {
    }
    if (size % 7 == 0) multi_tracker_server_stop();
    s.tracker.drain();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // Strips the leading channel byte, since the target would otherwise put a second one in front.
    auto body = [](const net_bytes &d) { return std::vector<uint8_t>(d.begin() + 1, d.end()); };
    return {
        body(tracker_record(TRACKER_ACK, 0, {})),
        body(tracker_list_part(3, 9, {{0x0A000001, 7755}, {0x7F000001, 4200}})),
        body(tracker_record(TRACKER_LIST_END, 4, {})),
    };
}
