// The reliable layer, driven packet by packet from a raw socket on the
// virtual clock, and end to end between two endpoints through a lossy relay.
#include "platform/net/plat_net.h"
#include "tools/net_loopback.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/net/nw.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

struct packet {
    uint8_t channel = 0, type = 0;
    uint16_t seq = 0, length = 0;
    uint32_t stamp = 0;
    net_bytes payload;
    uint32_t value() const { return payload.size() >= 4 ? wire_get_u32(payload.data()) : ~0u; }
};

std::optional<packet> parse(const std::optional<net_bytes> &d) {
    if (!d || d->size() < 11) return std::nullopt;
    const uint8_t *p = d->data();
    packet k;
    k.channel = p[0];
    k.type = p[1];
    k.seq = wire_get_u16(p + 3);
    k.length = wire_get_u16(p + 5);
    k.stamp = wire_get_u32(p + 7);
    k.payload.assign(d->begin() + 11, d->end());
    return k;
}

net_bytes payload_of(const std::string &s) {
    return net_bytes(s.begin(), s.end());
}

// An endpoint on the virtual clock, and raw sockets speaking to it.
class Reliable : public testing::Test {
  protected:
    void SetUp() override {
        net_clock::install(100000);
        ep = std::make_unique<selected_endpoint>();
        port = ep->port;
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        net_clock::on_sleep(nullptr);
        ep.reset();
        net_clock::uninstall();
    }
    // Runs the layer's work once the peer's datagram has arrived.
    void work_after(raw_peer &from, const net_bytes &d) {
        from.send(d, port);
        ASSERT_TRUE(bxnet_wait_readable(2000));
        nw_WorkReliable();
    }
    static std::optional<packet> next(raw_peer &p, int wait_ms = 2000) {
        return parse(p.take(wait_ms));
    }
    // The next packet of a type, passing over heartbeats and the like.
    static std::optional<packet> next_of(raw_peer &p, uint8_t type) {
        for (;;) {
            auto k = next(p);
            if (!k || k->type == type) return k;
        }
    }
    static bool quiet(raw_peer &p) { return !p.take(50); }
    static bool no_data(raw_peer &p) {
        while (auto k = next(p, 50))
            if (k->type == NW_DATA) return false;
        return true;
    }
    // A raw client through the whole handshake; the socket id.
    int connect(raw_peer &c) {
        work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
        next(c);
        work_after(c, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, 0));
        next(c);
        return nw_CheckListen(nullptr);
    }
    static int now() { return net_clock::now_ms(); }

    std::unique_ptr<selected_endpoint> ep;
    uint16_t port = 0;
};

TEST_F(Reliable, ServerHandshake) {
    raw_peer c;
    work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 1234));
    auto ack = next(c);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->channel, BXNET_CHANNEL_RELIABLE);
    EXPECT_EQ(ack->type, NW_ACK);
    EXPECT_EQ(ack->length, 4);
    EXPECT_EQ(ack->value(), NW_CONNECT_MARK);
    EXPECT_EQ(ack->stamp, 1234u);
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTING);

    // Asked again: the same socket answers, no second one is taken.
    work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 99));
    EXPECT_EQ(next(c)->stamp, 99u);
    EXPECT_EQ(net_get_reliable_socket_status(2), NW_FREE);

    // A request without the mark is not ours.
    raw_peer stranger;
    work_after(stranger, nw_packet(NW_CONNECT_REQUEST, 0x1111, {}, 0));
    EXPECT_TRUE(quiet(stranger));
    EXPECT_EQ(net_get_reliable_socket_status(2), NW_FREE);

    EXPECT_EQ(nw_CheckListen(nullptr), -1) << "not before the reply";
    work_after(c, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, 77));
    ack = next(c);
    EXPECT_EQ(ack->value(), NW_HANDSHAKE_ANSWER);
    EXPECT_EQ(ack->stamp, 77u);
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_ACCEPTED);

    net_addr peer;
    EXPECT_EQ(nw_CheckListen(&peer), 1);
    EXPECT_EQ(bxnet_addr_compare(peer, c.addr(), true), 0);
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTED);
    EXPECT_EQ(nw_CheckListen(nullptr), -1);
}

TEST_F(Reliable, ClientHandshakeWithAScriptedServer) {
    raw_peer server, stranger;
    net_bytes request, reply;
    net_clock::on_sleep([&] {
        while (auto d = server.take(0)) {
            auto k = parse(d);
            if (k->type == NW_CONNECT_REQUEST) {
                request = *d;
                // A stranger's acknowledgement must not make the connection.
                stranger.send(nw_ack(NW_CONNECT_MARK, 0), port);
                server.send(nw_ack(NW_CONNECT_MARK, 0), port);
            } else if (k->type == NW_CONNECT_REPLY) {
                reply = *d;
                server.send(nw_ack(NW_HANDSHAKE_ANSWER, k->stamp), port);
            }
        }
    });
    int id = 99;
    nw_ConnectToServer(&id, server.addr());
    EXPECT_EQ(request, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(parse(reply)->seq, NW_HANDSHAKE_ANSWER);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTED);
    EXPECT_EQ(net_get_reliable_socket_status(2), NW_FREE);
}

TEST_F(Reliable, ClientGivesUpOnASilentServerAfterAMinute) {
    raw_peer server;
    int start = now();
    int id = 5;
    nw_ConnectToServer(&id, server.addr());
    EXPECT_EQ(id, -1);
    EXPECT_GT(now() - start, NW_CONNECT_LIMIT_MS);
    int requests = 0;
    while (auto k = next(server, 200))
        requests += k->type == NW_CONNECT_REQUEST;
    EXPECT_EQ(requests, 31) << "one at once, then one every two seconds";
}

TEST_F(Reliable, ClientRepeatsItsReplyUntilTheLimit) {
    raw_peer server;
    net_clock::on_sleep([&] {
        while (auto k = next(server, 0))
            if (k->type == NW_CONNECT_REQUEST) server.send(nw_ack(NW_CONNECT_MARK, 0), port);
    });
    int id = -1;
    int start = now();
    nw_ConnectToServer(&id, server.addr());
    net_clock::on_sleep(nullptr);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_CONNECTING);
    int replies = 0;
    while (now() - start <= NW_CONNECT_LIMIT_MS + 20) {
        net_clock::advance(10);
        nw_WorkReliable();
        while (auto k = next(server, 0))
            replies += k->type == NW_CONNECT_REPLY;
    }
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_DISCONNECTED);
    EXPECT_GE(replies, 70) << "one every 750 ms";
}

TEST_F(Reliable, DataIsDeliveredInOrderWithinTheWindow) {
    raw_peer c;
    int id = connect(c);
    ASSERT_EQ(id, 1);
    for (uint16_t seq : {2, 1, 0, 1}) {
        work_after(c, nw_data(seq, payload_of("m" + std::to_string(seq)), 500u + seq));
        auto ack = next(c);
        EXPECT_EQ(ack->value(), seq);
        EXPECT_EQ(ack->stamp, 500u + seq);
    }
    char buf[16384];
    for (const char *want : {"m0", "m1", "m2"}) {
        ASSERT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 2);
        EXPECT_EQ(std::string(buf, 2), want);
    }
    EXPECT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 0) << "a repeat is delivered once";

    // Next expected is 3: 73 ahead is the last one taken, 74 ahead and more
    // are neither kept nor acknowledged; 80 ahead the same.
    for (uint16_t seq : {3 + 80, 3 + 74}) {
        work_after(c, nw_data(seq, payload_of("far"), 0));
        EXPECT_TRUE(quiet(c)) << seq;
    }
    EXPECT_EQ(bxnet_get_drop_counts().reliable_out_of_window, 2u);
    for (int seq = 3 + 73; seq >= 3; --seq) {
        work_after(c, nw_data(static_cast<uint16_t>(seq), payload_of(std::to_string(seq)), 0));
        EXPECT_EQ(next(c)->value(), static_cast<uint32_t>(seq));
    }
    for (int seq = 3; seq <= 3 + 73; ++seq) {
        int n = nw_ReceiveReliable(id, buf, sizeof buf);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), std::to_string(seq));
    }
    // Behind the next expected (77), 5 or 77 back: acknowledged again (or a
    // sender whose acknowledgement was lost would hold that slot for ever),
    // never delivered again.
    for (uint16_t seq : {72, 0}) {
        work_after(c, nw_data(seq, payload_of("old"), 0));
        EXPECT_EQ(next(c)->value(), seq);
        EXPECT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 0);
    }
    EXPECT_EQ(nw_ReceiveReliable(40, buf, sizeof buf), -1);
}

TEST_F(Reliable, MalformedAndStrayPacketsAreDroppedUnanswered) {
    raw_peer c;
    int id = connect(c);
    const struct {
        const char *what;
        net_bytes datagram;
    } cases[] = {
        {"header cut short", net_bytes{1, NW_DATA, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"longer than a block", nw_packet(NW_DATA, 0, net_bytes(601, 1), 0)},
        {"longer than its datagram", nw_packet(NW_DATA, 0, net_bytes(10, 1), 0, 20)},
        {"acknowledgement cut short", nw_packet(NW_ACK, 0, net_bytes(2, 0), 0, 4)},
    };
    for (const auto &k : cases) {
        work_after(c, k.datagram);
        EXPECT_TRUE(quiet(c)) << k.what;
    }
    EXPECT_EQ(bxnet_get_drop_counts().reliable_malformed, 4u);

    raw_peer stranger;
    work_after(stranger, nw_data(0, payload_of("hi"), 0));
    EXPECT_TRUE(quiet(stranger));
    EXPECT_EQ(bxnet_get_drop_counts().reliable_unknown_sender, 1u);

    char buf[16384];
    EXPECT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 0);
    work_after(c, nw_data(0, payload_of("ok"), 0));
    EXPECT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 2);
}

TEST_F(Reliable, AcknowledgementsFreeSlotsAndFeedThePing) {
    raw_peer c;
    int id = connect(c);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(nw_SendReliable(id, "x", 1), NW_HEADER_SIZE + 2);
        auto d = next(c);
        EXPECT_EQ(d->type, NW_DATA);
        EXPECT_EQ(d->stamp, static_cast<uint32_t>(now()));
        EXPECT_EQ(nw_GetSendRoom(id), NW_SLOTS - 1);
        net_clock::advance(10 * i);
        work_after(c, nw_ack(d->seq, d->stamp));
        EXPECT_EQ(nw_GetSendRoom(id), NW_SLOTS);
        EXPECT_EQ(net_get_reliable_socket_ping(id), i < 10 ? 0 : 65) << i;
    }
    EXPECT_EQ(net_get_reliable_socket_ping(40), -1);
}

TEST_F(Reliable, ResendIntervalFollowsThePing) {
    const struct {
        int ping, interval;
    } cases[] = {{0, 750}, {600, 750}, {800, 1000}, {3000, 3750}, {3500, 750}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.ping);
        raw_peer c;
        int id = connect(c);
        for (int i = 0; k.ping && i < NW_PING_RING; ++i) {
            nw_SendReliable(id, "p", 1);
            auto d = next_of(c, NW_DATA);
            net_clock::advance(k.ping);
            work_after(c, nw_ack(d->seq, d->stamp));
        }
        ASSERT_EQ(net_get_reliable_socket_ping(id), k.ping);
        nw_SendReliable(id, "r", 1);
        auto first = next_of(c, NW_DATA);
        net_clock::advance(k.interval - 1);
        nw_WorkReliable();
        EXPECT_TRUE(no_data(c));
        net_clock::advance(1);
        nw_WorkReliable();
        auto again = next_of(c, NW_DATA);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->type, NW_DATA);
        EXPECT_EQ(again->seq, first->seq);
        EXPECT_EQ(again->payload, payload_of("r"));
        EXPECT_EQ(again->stamp, first->stamp + k.interval);
    }
}

TEST_F(Reliable, SendingHoldsToTheReceiversWindow) {
    raw_peer c;
    int id = connect(c);
    // Sending and receiving leave the socket to the frame's one read.
    uint64_t calls = plat_udp_system_calls();
    for (int i = 0; i < NW_SLOTS; ++i)
        ASSERT_EQ(nw_SendReliable(id, "x", 1), 1 + NW_HEADER_SIZE + 1) << i;
    char buf[16];
    EXPECT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 0);
    EXPECT_EQ(plat_udp_system_calls() - calls, static_cast<uint64_t>(NW_WINDOW));

    // The receiver refuses a packet NW_WINDOW past the one it waits for, so
    // the last slot's packet waits until the first is acknowledged.
    int seen = 0;
    while (auto k = next(c, 50))
        seen += k->type == NW_DATA;
    EXPECT_EQ(seen, NW_WINDOW);
    net_clock::advance(NW_RESEND_MS - 1);
    nw_WorkReliable();
    EXPECT_TRUE(no_data(c));
    work_after(c, nw_ack(0, static_cast<uint32_t>(now())));
    auto k = next_of(c, NW_DATA);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->seq, NW_WINDOW);

    // All slots taken: the 76th unacknowledged packet disconnects.
    EXPECT_GT(nw_SendReliable(id, "x", 1), 0);
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_CONNECTED);
    EXPECT_EQ(nw_SendReliable(id, "x", 1), 0);
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_DISCONNECTED);
    EXPECT_EQ(nw_SendReliable(id, "x", 1), 0);
}

TEST_F(Reliable, HeartbeatsAndTheFortySecondTimeOut) {
    raw_peer c;
    int id = connect(c);
    int heard = now(); // the reply just acknowledged
    // The first heartbeat comes once ten seconds passed since the last send.
    net_clock::advance(NW_HEARTBEAT_MS + 1);
    nw_WorkReliable();
    auto hb = next(c);
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->type, NW_HEARTBEAT);
    EXPECT_EQ(hb->length, 0);
    EXPECT_EQ(hb->stamp, static_cast<uint32_t>(now()));
    net_clock::advance(NW_HEARTBEAT_MS);
    nw_WorkReliable();
    EXPECT_TRUE(quiet(c));
    net_clock::advance(1);
    nw_WorkReliable();
    EXPECT_EQ(next(c)->type, NW_HEARTBEAT);

    net_clock::advance(heard + NW_TIMEOUT_MS - now());
    nw_WorkReliable();
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_CONNECTED);
    net_clock::advance(1);
    nw_WorkReliable();
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_DISCONNECTED);
}

TEST_F(Reliable, APeersHeartbeatsKeepTheConnection) {
    raw_peer c;
    int id = connect(c);
    for (int i = 0; i < 5; ++i) {
        net_clock::advance(30000);
        work_after(c, nw_packet(NW_HEARTBEAT, 0, {}, 0));
        EXPECT_EQ(net_get_reliable_socket_status(id), NW_CONNECTED);
    }
}

TEST_F(Reliable, HalfOpenServerSocketIsFreedAfterAMinute) {
    raw_peer c;
    work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTING);
    net_clock::advance(NW_CONNECT_LIMIT_MS);
    nw_WorkReliable();
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTING);
    net_clock::advance(1);
    nw_WorkReliable();
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_FREE);
}

bool only_known(const net_addr &from) {
    return from.port == 0; // nobody
}

TEST_F(Reliable, ConnectFilterKeepsUnexpectedPeersOut) {
    nw_SetConnectFilter(only_known);
    raw_peer c;
    work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
    nw_SetConnectFilter(nullptr);
    EXPECT_TRUE(quiet(c));
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_FREE);
    EXPECT_EQ(bxnet_get_drop_counts().connect_refused, 1u);
}

TEST_F(Reliable, ClosingSockets) {
    raw_peer a, b, d;
    int ia = connect(a), ib = connect(b), id = connect(d);
    ASSERT_EQ(ia, 1);
    ASSERT_EQ(ib, 2);
    ASSERT_EQ(id, 3);

    // A close packet from the peer frees its socket without an answer.
    work_after(a, nw_packet(NW_CLOSE, NW_CONNECT_MARK, {}, 0));
    EXPECT_EQ(net_get_reliable_socket_status(ia), NW_FREE);
    EXPECT_TRUE(quiet(a));

    nw_NewCloseSocket(&ib, true);
    EXPECT_EQ(ib, -1);
    auto k = next(b);
    EXPECT_EQ(k->type, NW_CLOSE);
    EXPECT_EQ(k->seq, NW_CONNECT_MARK);
    EXPECT_EQ(net_get_reliable_socket_status(2), NW_FREE);

    nw_CloseSocketsOfAddr(net_addr{NET_LOOPBACK, a.port()}, false);
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_CONNECTED);
    nw_CloseSocketsOfAddr(d.addr(), false);
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_FREE);
    EXPECT_TRUE(quiet(d));
}

TEST(ReliablePair, HandshakeAndSequenceWrap) {
    net_pair pair;
    ASSERT_TRUE(pair.connect());
    net_on(pair.client,
           [&] { EXPECT_EQ(net_get_reliable_socket_status(pair.client_socket), NW_CONNECTED); });
    net_on(pair.server,
           [&] { EXPECT_EQ(net_get_reliable_socket_status(pair.server_socket), NW_CONNECTED); });
    // Past 65535 the numbers start again at 0.
    auto r = pair.send_messages(true, 65536 + 200, 4, 10000000);
    EXPECT_EQ(r.delivered, 65536 + 200);
    EXPECT_FALSE(r.fault);
    EXPECT_FALSE(r.dropped);
}

TEST(ReliablePair, LossyLinkDeliversEveryMessageOnceInOrder) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        net_pair pair({30, 10, 20, 300}, seed);
        ASSERT_TRUE(pair.connect());
        for (bool from_client : {true, false}) {
            auto r = pair.send_messages(from_client, 150, 40, 3600000);
            EXPECT_EQ(r.delivered, 150);
            EXPECT_FALSE(r.fault);
            EXPECT_FALSE(r.dropped);
        }
        EXPECT_GT(pair.shim->lost, 0u);
        EXPECT_GT(pair.shim->duplicated, 0u);
        EXPECT_GT(pair.shim->held_back, 0u);
    }
}

} // namespace
