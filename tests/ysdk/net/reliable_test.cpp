// The reliable layer, driven packet by packet from a raw socket on the
// virtual clock, and end to end between two endpoints through a lossy relay.
#include "platform/net/plat_net.h"
#include "tools/net_loopback.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/net/nw.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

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
    // The server's acknowledgement of a connect request: the value a reply
    // must carry back.
    uint32_t request(raw_peer &c) {
        work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
        auto ack = next_of(c, NW_ACK);
        return ack ? ack->stamp : 0;
    }
    // A raw client through the whole handshake; the socket id.
    int connect(raw_peer &c) {
        uint32_t value = request(c);
        work_after(c, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, value));
        next(c);
        return nw_CheckListen(nullptr);
    }
    static int now() { return net_clock::now_ms(); }
    // The socket keeps one status for ms more and has the next a
    // millisecond later.
    static void expect_turn(int id, int ms, int before, int after) {
        net_clock::advance(ms);
        nw_WorkReliable();
        EXPECT_EQ(net_get_reliable_socket_status(id), before);
        net_clock::advance(1);
        nw_WorkReliable();
        EXPECT_EQ(net_get_reliable_socket_status(id), after);
    }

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
    const uint32_t value = ack->stamp;
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_FREE) << "a request takes no socket";

    // Asked again, from elsewhere: the value is the sender's own.
    raw_peer other;
    work_after(other, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
    EXPECT_NE(next(other)->stamp, value);
    work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 99));
    EXPECT_EQ(next(c)->stamp, value);

    // A request without the mark is not ours; a reply without the value
    // takes nothing.
    work_after(c, nw_packet(NW_CONNECT_REQUEST, 0x1111, {}, 0));
    EXPECT_TRUE(quiet(c));
    for (uint32_t wrong : {0u, 1234u, value ^ 1}) {
        work_after(c, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, wrong));
        EXPECT_TRUE(quiet(c)) << wrong;
    }
    EXPECT_EQ(bxnet_get_drop_counts().connect_forged, 3u);
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_FREE);

    work_after(c, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, value));
    ack = next(c);
    EXPECT_EQ(ack->value(), NW_HANDSHAKE_ANSWER);
    EXPECT_EQ(ack->stamp, value);
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_ACCEPTED);
    // Its acknowledgement lost, the client repeats the reply: acknowledged
    // again, no second socket.
    work_after(c, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, value));
    EXPECT_EQ(next(c)->value(), NW_HANDSHAKE_ANSWER);
    EXPECT_EQ(net_get_reliable_socket_status(2), NW_FREE);

    net_addr peer;
    EXPECT_EQ(nw_CheckListen(&peer), 1);
    EXPECT_EQ(bxnet_addr_compare(peer, c.addr(), true), 0);
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_CONNECTED);
    EXPECT_EQ(nw_CheckListen(nullptr), -1);

    // The value holds for a minute at least, not for ever.
    raw_peer late;
    uint32_t late_value = request(late);
    net_clock::advance(NW_CONNECT_LIMIT_MS);
    work_after(late, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, late_value));
    EXPECT_EQ(next(late)->value(), NW_HANDSHAKE_ANSWER);
    raw_peer stale;
    uint32_t stale_value = request(stale);
    net_clock::advance(3 << NW_COOKIE_PERIOD_SHIFT);
    work_after(stale, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, stale_value));
    EXPECT_TRUE(quiet(stale));
}

TEST_F(Reliable, ForgedHandshakeFromAnotherAddressGetsItNoData) {
    // The attacker writes the victim's address as sender; the victim only
    // ever sees the answer to each request, never a socket's data.
    raw_peer victim(NET_LOOPBACK + 4);
    auto forge = [&](const net_bytes &d) {
        bxnet_inject(d.data(), static_cast<int>(d.size()), victim.addr());
    };
    int requests = 0;
    for (int round = 0; round < 20; ++round) {
        forge(nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
        ++requests;
        // Every value a client of the fixed handshake could send, and guesses.
        for (uint32_t guess : {0u, static_cast<uint32_t>(now()), 0xFFFFFFFFu,
                               static_cast<uint32_t>(round) * 0x9E3779B9u})
            forge(nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, guess));
        nw_WorkReliable();
        // A game server greets whoever it is handed.
        for (int id; (id = nw_CheckListen(nullptr)) >= 0;)
            nw_SendReliable(id, "players", 7);
        net_clock::advance(100);
    }
    int answers = 0;
    while (auto k = next(victim, 50)) {
        EXPECT_EQ(k->type, NW_ACK);
        EXPECT_EQ(k->value(), NW_CONNECT_MARK);
        ++answers;
    }
    EXPECT_EQ(answers, requests);
    for (int id = 1; id < NW_MAX_SOCKETS; ++id)
        EXPECT_EQ(net_get_reliable_socket_status(id), NW_FREE) << id;
}

TEST_F(Reliable, ClientHandshakeWithAScriptedServer) {
    raw_peer server, stranger;
    net_bytes request, reply;
    const uint32_t value = 0x5EC0FFEE;
    net_clock::on_sleep([&] {
        while (auto d = server.take(0)) {
            auto k = parse(d);
            if (k->type == NW_CONNECT_REQUEST) {
                request = *d;
                // A stranger's acknowledgement must not make the connection.
                stranger.send(nw_ack(NW_CONNECT_MARK, 1), port);
                server.send(nw_ack(NW_CONNECT_MARK, value), port);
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
    EXPECT_EQ(parse(reply)->stamp, value) << "the server's value comes back";
    EXPECT_EQ(parse(reply)->length, 0);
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
        while (auto k = next(server, 0)) {
            replies += k->type == NW_CONNECT_REPLY;
            EXPECT_EQ(k->stamp, 0u) << "the value the server gave, each time";
        }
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
    uint64_t calls = plat_udp_system_call_count();
    for (int i = 0; i < NW_SLOTS; ++i)
        ASSERT_EQ(nw_SendReliable(id, "x", 1), 1 + NW_HEADER_SIZE + 1) << i;
    char buf[16];
    EXPECT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 0);
    EXPECT_EQ(plat_udp_system_call_count() - calls, static_cast<uint64_t>(NW_WINDOW));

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

// Batched, every packet is still a datagram of its own, byte for byte as
// when each leaves at once (a peer that sends one at a time speaks with
// this one): data in a batch, and the acknowledgements of a pass.
TEST_F(Reliable, BatchedExchangeIsTheSameOnTheWire) {
    raw_peer c;
    int id = connect(c);
    const uint32_t stamp = static_cast<uint32_t>(now());
    bxnet_batch_begin();
    for (const char *m : {"one", "two", "three"})
        ASSERT_EQ(nw_SendReliable(id, m, static_cast<int>(std::strlen(m))),
                  1 + NW_HEADER_SIZE + static_cast<int>(std::strlen(m)));
    EXPECT_TRUE(quiet(c)) << "nothing leaves before the batch ends";
    uint64_t calls = plat_udp_system_call_count();
    bxnet_batch_end();
    EXPECT_EQ(plat_udp_system_call_count() - calls, 1u) << "one system call for the three";
    uint16_t seq = 0;
    for (const char *m : {"one", "two", "three"})
        EXPECT_EQ(c.take(), nw_data(seq++, payload_of(m), stamp)) << m;

    for (uint16_t k = 0; k < 3; ++k)
        c.send(nw_data(k, payload_of("in" + std::to_string(k)), 700u + k), port);
    ASSERT_TRUE(bxnet_wait_readable(2000));
    while (bxnet_wait_readable(50))
        nw_WorkReliable();
    for (uint16_t k = 0; k < 3; ++k)
        EXPECT_EQ(c.take(), nw_ack(k, 700u + k)) << k;
    char buf[16];
    for (uint16_t k = 0; k < 3; ++k) {
        ASSERT_EQ(nw_ReceiveReliable(id, buf, sizeof buf), 3);
        EXPECT_EQ(std::string(buf, 3), "in" + std::to_string(k));
    }
}

TEST_F(Reliable, APeerCannotSetItsOwnPing) {
    raw_peer c;
    int id = connect(c);
    // Stamps a packet cannot have carried: from before it was sent, from
    // the future, far off; and one for a packet never sent.
    const struct {
        const char *what;
        int64_t offset; // from the packet's own stamp
    } bogus[] = {
        {"before it was sent", -20000}, {"from the future", 5000}, {"far off", 0x80000001LL}};
    for (const auto &b : bogus) {
        for (int i = 0; i < NW_PING_RING; ++i) {
            nw_SendReliable(id, "x", 1);
            auto d = next_of(c, NW_DATA);
            net_clock::advance(30);
            work_after(c, nw_ack(d->seq, static_cast<uint32_t>(d->stamp + b.offset)));
            EXPECT_EQ(nw_GetSendRoom(id), NW_SLOTS) << b.what << ": the slot is freed";
        }
        work_after(c, nw_ack(999, static_cast<uint32_t>(now() - 2000)));
        EXPECT_EQ(net_get_reliable_socket_ping(id), 0) << b.what;
    }
    // A resent packet's acknowledgement may echo its first stamp: the whole
    // wait counts, and no more than that.
    for (int i = 0; i < NW_PING_RING; ++i) {
        nw_SendReliable(id, "x", 1);
        auto first = next_of(c, NW_DATA);
        net_clock::advance(NW_RESEND_MS);
        nw_WorkReliable();
        next_of(c, NW_DATA);
        net_clock::advance(50);
        work_after(c, nw_ack(first->seq, first->stamp));
    }
    EXPECT_EQ(net_get_reliable_socket_ping(id), NW_RESEND_MS + 50);
}

TEST_F(Reliable, APeerThatNeverAcknowledgesIsDropped) {
    // Heartbeats keep the silence time-out away; the resend limit still
    // ends what a peer asks for and never takes.
    raw_peer c;
    int id = connect(c);
    nw_SendReliable(id, "chunk", 5);
    int sends = 0, start = now(), dropped_at = -1;
    while (now() - start < 5 * NW_TIMEOUT_MS && dropped_at < 0) {
        net_clock::advance(250);
        if ((now() - start) % 20000 == 0) {
            work_after(c, nw_packet(NW_HEARTBEAT, 0, {}, 0));
        } else {
            nw_WorkReliable();
        }
        while (auto k = next(c, 0))
            sends += k->type == NW_DATA;
        if (net_get_reliable_socket_status(id) == NW_DISCONNECTED) dropped_at = now() - start;
    }
    while (auto k = next(c, 50))
        sends += k->type == NW_DATA;
    EXPECT_EQ(sends, 1 + NW_RESEND_LIMIT);
    EXPECT_EQ(dropped_at, (NW_RESEND_LIMIT + 1) * NW_RESEND_MS);
    EXPECT_LE(dropped_at, NW_TIMEOUT_MS + NW_RESEND_MS);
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

    expect_turn(id, heard + NW_TIMEOUT_MS - now(), NW_CONNECTED, NW_DISCONNECTED);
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

TEST_F(Reliable, SocketsNobodyTakesOrClosesAreFreed) {
    // Accepted but never handed out, its peer heartbeating all the while.
    raw_peer a;
    uint32_t value = request(a);
    work_after(a, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, value));
    EXPECT_EQ(net_get_reliable_socket_status(1), NW_ACCEPTED);
    for (int t = 0; t < NW_ACCEPT_LIMIT_MS; t += 2000) {
        net_clock::advance(2000);
        work_after(a, nw_packet(NW_HEARTBEAT, 0, {}, 0));
    }
    expect_turn(1, 0, NW_ACCEPTED, NW_FREE);

    // Disconnected by silence and never closed by its owner.
    raw_peer b;
    int id = connect(b);
    expect_turn(id, NW_TIMEOUT_MS, NW_CONNECTED, NW_DISCONNECTED);
    expect_turn(id, NW_DISCONNECTED_HOLD_MS, NW_DISCONNECTED, NW_FREE);
}

// The handshake proves each peer's address and port, so one address (a
// router with players behind it, a machine running every client) may hold
// every socket; only a full table refuses.
TEST_F(Reliable, OneAddressMayHoldEverySocket) {
    std::vector<std::unique_ptr<raw_peer>> peers;
    for (int i = 0; i < NW_MAX_SOCKETS; ++i)
        peers.push_back(std::make_unique<raw_peer>());
    for (int i = 1; i < NW_MAX_SOCKETS; ++i)
        ASSERT_EQ(connect(*peers[static_cast<size_t>(i - 1)]), i);
    raw_peer &over = *peers.back();
    uint32_t value = request(over);
    work_after(over, nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, value));
    EXPECT_TRUE(quiet(over));
    EXPECT_EQ(bxnet_get_drop_counts().connect_refused, 1u);
}

TEST_F(Reliable, HeldConnectionsLeaveInTimeForARealClient) {
    // Every socket taken by peers of their own addresses that finished the
    // handshake and then only heartbeat; nobody hands them out.
    std::vector<std::unique_ptr<raw_peer>> held;
    for (int i = 1; i < NW_MAX_SOCKETS; ++i) {
        held.push_back(std::make_unique<raw_peer>(NET_LOOPBACK + static_cast<uint32_t>(i)));
        uint32_t value = request(*held.back());
        work_after(*held.back(), nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, value));
    }
    for (int id = 1; id < NW_MAX_SOCKETS; ++id)
        ASSERT_EQ(net_get_reliable_socket_status(id), NW_ACCEPTED) << id;

    net_endpoint *server = ep->e;
    int beat = now();
    auto serve = [&] {
        net_on(server, [&] {
            if (now() - beat >= 20000) {
                beat = now();
                for (auto &p : held)
                    p->send(nw_packet(NW_HEARTBEAT, 0, {}, 0), port);
            }
            nw_WorkReliable();
            for (auto &p : held)
                p->drain();
        });
    };
    selected_endpoint client;
    int start = now(), id = -1;
    net_clock::on_sleep(serve);
    nw_ConnectToServer(&id, {NET_LOOPBACK, port});
    net_clock::on_sleep(nullptr);
    ASSERT_GE(id, 0);
    while (net_get_reliable_socket_status(id) == NW_CONNECTING) {
        net_clock::advance(10);
        nw_WorkReliable();
        serve();
    }
    EXPECT_EQ(net_get_reliable_socket_status(id), NW_CONNECTED);
    EXPECT_LT(now() - start, NW_ACCEPT_LIMIT_MS + 2 * NW_RESEND_MS);
    int taken = -1;
    net_addr peer;
    net_on(server, [&] { taken = nw_CheckListen(&peer); });
    EXPECT_GE(taken, 1);
    EXPECT_EQ(peer.port, client.port);
}

bool only_known(const net_addr &from) {
    return from.port == 0; // nobody
}

TEST_F(Reliable, ConnectFilterKeepsUnexpectedPeersOut) {
    nw_connect_filter = only_known;
    raw_peer c;
    work_after(c, nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
    nw_connect_filter = nullptr;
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

// The timer's milliseconds turn negative after 24.8 days and wrap to 0
// after 49.7: a server up that long keeps its connections across both.
TEST(ReliablePair, ConnectionHoldsAcrossTheTimersWraps) {
    for (uint64_t wrap : {uint64_t{1} << 31, uint64_t{1} << 32}) {
        SCOPED_TRACE(wrap);
        net_pair pair({}, 1, wrap - 300);
        ASSERT_TRUE(pair.connect());
        const int32_t before = net_clock::now_ms();
        auto r = pair.send_messages(true, 3000, 400, 60000);
        EXPECT_EQ(r.delivered, 3000);
        EXPECT_FALSE(r.fault);
        EXPECT_FALSE(r.dropped);
        // Past the wrap, and on past the resend and heartbeat intervals.
        for (int i = 0; i < 300; ++i)
            pair.pump(100);
        const int32_t after = net_clock::now_ms();
        EXPECT_NE(before >= 0, after >= 0) << before << " " << after;
        for (auto [e, socket] : {std::pair{pair.client, pair.client_socket},
                                 std::pair{pair.server, pair.server_socket}})
            net_on(e, [&] { EXPECT_EQ(net_get_reliable_socket_status(socket), NW_CONNECTED); });
    }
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
