// The message layer's send side: coalescing into one datagram per player,
// the 512-byte limit, and no traffic for a player without a connection.
#include "tests/support/netgame_fixture.h"

#include "gamesrc/multi_net/multi_msg.h"

#include <cmath>
#include <limits>

namespace {

// The total counts the 3 header bytes: message_of(300) has 297 bytes of filler. It must be at
// least 3, or the unsigned size wraps to a huge one.
net_bytes message_of(int total, uint8_t type = MULTI_MSG_MOVER_UPDATE) {
    return game_msg(type, net_bytes(static_cast<size_t>(total - 3), 0xAB));
}

void send(player *p, const net_bytes &m) {
    multi_send_unreliable(p, m.data(), static_cast<int>(m.size()));
}

TEST_F(NetgameServer, MessagesShareADatagramUntil512BytesWouldBePassed) {
    raw_peer peer(NET_LOOPBACK + 5);
    player *p = player_create(false);
    p->net->addr = peer.addr();
    p->net->socket = 3; // counts as connected for the buffers
    net_bytes m = message_of(300);
    send(p, m);
    EXPECT_FALSE(peer.take(50)) << "nothing leaves before the flush";
    // 300 + 300 would pass 512, so this send pushes the waiting message out and takes its place in
    // the buffer. The 100 bytes sent later fit beside it, 400 in all, and leave only with the
    // flush.
    send(p, m);
    std::optional<net_bytes> first = peer.take(1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, datagram(0, m)) << "the first 300 bytes went out alone";
    net_bytes small = message_of(100);
    send(p, small);
    multi_flush_all();
    std::optional<net_bytes> second = peer.take(1000);
    ASSERT_TRUE(second);
    net_bytes both = m;
    both.insert(both.end(), small.begin(), small.end());
    EXPECT_EQ(*second, datagram(0, both));
    // Messages are counted, not datagrams: three went out in two datagrams, 300 + 300 + 100 bytes.
    EXPECT_EQ(p->net->stats.type_sent[MULTI_MSG_MOVER_UPDATE], 3);
    EXPECT_EQ(p->net->stats.bytes_sent, 700);

    // Nothing over the buffer's size is taken.
    send(p, message_of(513));
    multi_flush_all();
    EXPECT_FALSE(peer.take(50));
}

// The address is a real one and only the socket is left unset, so it is the missing connection
// that stops both the unreliable and the reliable path.
TEST_F(NetgameServer, PlayerWithoutConnectionReceivesNothing) {
    raw_peer peer(NET_LOOPBACK + 6);
    player *p = player_create(false);
    p->net->addr = peer.addr();
    send(p, message_of(20));
    net_bytes m = message_of(20);
    multi_broadcast_reliable(m.data(), static_cast<int>(m.size()));
    multi_flush_all();
    EXPECT_FALSE(peer.take(50));
    EXPECT_EQ(p->net->stats.bytes_sent, 0);
}

TEST(MultiWriter, SpoilsPast512BytesAndReaderStopsAtTheEnd) {
    multi_writer w(MULTI_MSG_NAME_CHANGE);
    w.str(std::string(508, 'x').c_str());
    // Three header bytes, 508 characters and the terminator fill the limit exactly. One byte more
    // spoils the whole message, and finish then gives 0 rather than a shortened length.
    EXPECT_EQ(w.finish(), 512);
    w.u8(1);
    EXPECT_EQ(w.finish(), 0);

    const uint8_t data[] = {1, 'a', 'b'};
    multi_reader r(data, 3);
    char s[8];
    EXPECT_EQ(r.u8(), 1);
    EXPECT_FALSE(r.str(s, sizeof s)) << "no terminator inside the payload";
    EXPECT_FALSE(r.ok());
    // A failed read sticks: later reads give zero, so a handler can read all its fields and check
    // ok once at the end.
    EXPECT_EQ(r.u32(), 0u);

    float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t f[4];
    std::memcpy(f, &nan, 4);
    multi_reader rf(f, 4);
    rf.finite_f32();
    EXPECT_FALSE(rf.ok());
}

} // namespace
