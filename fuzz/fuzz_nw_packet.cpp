// Datagrams at the socket layer and the reliable layer: channel byte, packet
// header, lengths, sequence numbers, handshakes, from a connected peer and a
// stranger.
#include "tools/net_loopback.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/net/nw.h"

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds();

namespace {

struct world {
    net_endpoint *e = nullptr;
    raw_peer peer, stranger;
    int socket = -1;
    world() {
        // Half a minute before the timer's milliseconds turn negative: each
        // run meets the wrap early.
        net_clock::install((uint64_t{1} << 31) - 30000);
        e = net_endpoint_create();
        net_endpoint_select(e);
        bxnet_open(0);
    }
};

world &w() {
    static world *one = new world;
    return *one;
}

void inject(const net_bytes &d, const net_addr &from) {
    bxnet_inject(d.data(), static_cast<int>(d.size()), from);
}

// Input: records of {sender byte, length byte, that many bytes}.
void feed(const uint8_t *data, size_t size) {
    size_t i = 0;
    while (i + 2 <= size) {
        const net_addr from = data[i] & 1 ? w().stranger.addr() : w().peer.addr();
        size_t n = data[i + 1] * 3u;
        i += 2;
        if (n > size - i) n = size - i;
        bxnet_inject(data + i, static_cast<int>(n), from);
        i += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    world &s = w();
    if (net_get_reliable_socket_status(s.socket) != NW_CONNECTED) {
        int id = s.socket;
        nw_NewCloseSocket(&id, false);
        s.peer.drain();
        inject(nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0), s.peer.addr());
        nw_WorkReliable();
        // The reply carries back the value the server's answer gave.
        auto answer = s.peer.take();
        uint32_t value =
            answer && answer->size() == 1 + NW_ACK_SIZE ? wire_get_u32(answer->data() + 7) : 0;
        inject(nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, value), s.peer.addr());
        nw_WorkReliable();
        s.socket = nw_CheckListen(nullptr);
    }
    feed(data, size);
    net_clock::advance(size % 1000);
    nw_WorkReliable();
    uint8_t buf[16384];
    while (nw_ReceiveReliable(s.socket, buf, sizeof buf) > 0) {
    }
    if (size & 1) nw_SendReliable(s.socket, data, static_cast<int>(size > 600 ? 600 : size));
    bxnet_flush_queues();
    s.peer.drain();
    s.stranger.drain();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    auto rec = [](bool stranger, const net_bytes &d) {
        net_bytes r{static_cast<uint8_t>(stranger), static_cast<uint8_t>((d.size() + 2) / 3)};
        r.insert(r.end(), d.begin(), d.end());
        r.resize(2 + r[1] * 3u, 0);
        return r;
    };
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(rec(false, nw_data(0, {1, 2, 3}, 100)));
    seeds.push_back(rec(false, nw_ack(0, 5)));
    seeds.push_back(rec(true, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0)));
    seeds.push_back(rec(false, nw_packet(NW_HEARTBEAT, 0, {}, 1)));
    seeds.push_back(rec(false, nw_data(73, net_bytes(600, 7), 0)));
    seeds.push_back(rec(false, datagram(0, {'h', 'i'})));
    // A handshake from a forged address: replies guessing the server's value.
    net_bytes forged = rec(true, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
    for (uint32_t guess : {0u, 1000u, 0xFFFFFFFFu}) {
        net_bytes r = rec(true, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, guess));
        forged.insert(forged.end(), r.begin(), r.end());
    }
    seeds.push_back(forged);
    // Acknowledgements whose stamps no packet carried.
    net_bytes stamps = rec(false, nw_ack(0, 0x80000001u));
    net_bytes future = rec(false, nw_ack(1, 0xFFFFFFF0u));
    stamps.insert(stamps.end(), future.begin(), future.end());
    seeds.push_back(stamps);
    return seeds;
}
