// A listening endpoint under a stream of seeded junk: random bytes, packets
// of every type with lengths and numbers at and past their limits, and file
// transfer packets riding the reliable layer. Nothing may crash or reach
// outside its buffers (the sanitizers watch), no file may land outside its
// folder, and the endpoint must still take a new connection afterwards.
#include "tests/support/temp_dir.h"
#include "tools/net_loopback.h"
#include "ysdk/net/net_ft.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/net/nw.h"
#include "ysdk/yfile/yfile.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct junk_source {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 11);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    net_bytes fill(size_t n) {
        net_bytes b(n);
        for (uint8_t &x : b)
            x = static_cast<uint8_t>(next());
        return b;
    }
};

void reliable_send(int peer, const uint8_t *data, int length) {
    nw_SendReliable(peer, data, length);
}

// A file transfer packet, mostly well formed, sometimes not.
net_bytes ft_junk(junk_source &r) {
    uint16_t id = static_cast<uint16_t>(r.below(4));
    const char *names[] = {"a.dat", "../up.dat", "b\\c.dat", "", "d.dat"};
    switch (r.below(5)) {
    case 0:
        return ft_header(id, names[r.below(5)], r.below(3000), r.next());
    case 1:
        return ft_data(id, r.fill(r.below(500)));
    case 2:
        return ft_short(static_cast<uint8_t>(r.below(6)), id);
    case 3: {
        net_bytes h = ft_header(id, "e.dat", r.below(100), 0);
        h.resize(r.below(static_cast<uint32_t>(h.size()) + 1));
        return h;
    }
    default:
        return r.fill(r.below(40));
    }
}

net_bytes reliable_junk(junk_source &r) {
    uint8_t type = static_cast<uint8_t>(r.below(8));
    uint16_t seq = static_cast<uint16_t>(r.below(2) ? r.below(160) : r.next());
    net_bytes payload = r.below(3) ? ft_junk(r) : r.fill(r.below(640));
    const int lengths[] = {-1, -1, static_cast<int>(payload.size()) + 1, 600, 601, 0, 65535};
    net_bytes d = nw_packet(type, seq, payload, r.next(), lengths[r.below(7)]);
    if (d.size() > BXNET_MAX_READ + 20) d.resize(BXNET_MAX_READ + 20);
    return d;
}

TEST(Hostile, HundredThousandSeededDatagramsAtAListeningEndpoint) {
    temp_dir dir{"cindrath_hostile"};
    fs::path root = fs::path(dir.path()) / "root";
    fs::create_directories(root);
    yfile_shutdown();
    yfile_init(root.c_str(), false);
    int inbox = yfile_add_path_type("inbox", "", false);

    net_pair pair;
    ASSERT_TRUE(pair.connect());
    net_on(pair.server, [&] {
        net_ft_init(nullptr, reliable_send, nullptr);
        net_ft_set_default_path_type(inbox);
    });
    raw_peer stranger;
    const uint16_t server_port = pair.server_addr.port;
    junk_source r{0x5EED1234ABCDull};
    uint8_t buf[16384];
    int largest = 0;

    for (int sent = 0; sent < 100000;) {
        for (int k = 0; k < 64; ++k, ++sent) {
            net_bytes d;
            switch (r.below(4)) {
            case 0:
                d = r.fill(r.below(720));
                break;
            case 1:
                d = datagram(static_cast<uint8_t>(r.below(4)), r.fill(r.below(100)));
                break;
            default:
                d = reliable_junk(r);
                break;
            }
            if (r.below(2)) {
                stranger.send(d, server_port);
            } else {
                // From the connected client's own address and port; a close
                // from there is honoured, so none is sent.
                if (d.size() > 1 && d[0] == BXNET_CHANNEL_RELIABLE && d[1] == NW_CLOSE)
                    d[1] = NW_HEARTBEAT;
                net_on(pair.client, [&] {
                    if (d.empty()) return;
                    bxnet_sendto(d.data() + 1, static_cast<int>(d.size()) - 1, 0, pair.server_addr,
                                 d[0]);
                });
            }
            // Well-formed transfer packets through the real layer now and then.
            if (r.below(8) == 0)
                net_on(pair.client, [&] {
                    net_bytes f = ft_junk(r);
                    if (nw_GetSendRoom(pair.client_socket) > 1)
                        nw_SendReliable(pair.client_socket, f.data(), static_cast<int>(f.size()));
                });
        }
        net_on(pair.server, [&] {
            bxnet_wait_readable(50);
            for (int round = 0; round < 4; ++round) {
                nw_WorkReliable();
                for (int n; (n = nw_ReceiveReliable(pair.server_socket, buf, sizeof buf)) > 0;) {
                    largest = std::max(largest, n);
                    net_ft_receive(buf, n, pair.server_socket);
                }
                for (net_addr from; bxnet_receive(buf, &from) > 0;) {
                }
                while (bxnet_take(buf, nullptr, BXNET_CHANNEL_TRACKER) >= 0) {
                }
                net_ft_do_frame();
            }
        });
        net_on(pair.client, [&] {
            nw_WorkReliable();
            while (nw_ReceiveReliable(pair.client_socket, buf, sizeof buf) > 0) {
            }
            bxnet_flush_queues();
        });
        stranger.drain();
        net_clock::advance(3);
    }
    EXPECT_LE(largest, NW_MAX_PACKET);
    net_on(pair.server, [&] {
        // The junk reached past the socket layer and the connection lived.
        EXPECT_GT(bxnet_get_drop_counts().reliable_malformed, 1000u);
        EXPECT_EQ(net_get_reliable_socket_status(pair.server_socket), NW_CONNECTED);
    });

    // Files land in the inbox or nowhere.
    for (const auto &f : fs::recursive_directory_iterator(root))
        if (f.is_regular_file()) {
            EXPECT_EQ(f.path().parent_path(), root / "inbox") << f.path();
        }

    // The endpoint still takes a new connection and carries its messages.
    net_endpoint *fresh = net_endpoint_create();
    int fresh_socket = -1, accepted = -1;
    net_on(fresh, [] { bxnet_open(0); });
    net_clock::on_sleep([&] {
        net_on(pair.server, [&] {
            if (accepted < 0) accepted = nw_CheckListen(nullptr);
            nw_WorkReliable();
        });
    });
    net_on(fresh, [&] { nw_ConnectToServer(&fresh_socket, pair.server_addr); });
    net_clock::on_sleep(nullptr);
    for (int i = 0; i < 50 && accepted < 0; ++i)
        net_on(pair.server, [&] { accepted = nw_CheckListen(nullptr); });
    ASSERT_GE(fresh_socket, 0);
    ASSERT_GE(accepted, 0);
    net_on(fresh, [&] { EXPECT_GT(nw_SendReliable(fresh_socket, "still here", 10), 0); });
    int got = 0;
    for (int i = 0; i < 100 && got == 0; ++i)
        net_on(pair.server, [&] {
            bxnet_wait_readable(20);
            nw_WorkReliable();
            got = nw_ReceiveReliable(accepted, buf, sizeof buf);
        });
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(got)), "still here");
    net_on(pair.server, [] { net_ft_close(); });
    net_endpoint_destroy(fresh);
    yfile_shutdown();
}

} // namespace

namespace {

TEST(Hostile, AcknowledgementStampFarFromNowIsNoOverflow) {
    // The stamp an acknowledgement echoes is the peer's word: the round trip
    // taken from it must wrap, not overflow (the sanitizers stop here else).
    net_clock::install();
    net_endpoint *e = net_endpoint_create();
    net_endpoint *was = net_endpoint_select(e);
    ASSERT_TRUE(bxnet_open(0));
    raw_peer peer;
    auto inject = [&](const net_bytes &d) {
        bxnet_inject(d.data(), static_cast<int>(d.size()), peer.addr());
    };
    inject(nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0));
    nw_WorkReliable();
    auto answer = peer.take();
    ASSERT_TRUE(answer && answer->size() == 1 + NW_ACK_SIZE);
    inject(nw_packet(NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, {}, wire_get_u32(answer->data() + 7)));
    nw_WorkReliable();
    int s = nw_CheckListen(nullptr);
    ASSERT_GE(s, 0);
    ASSERT_GT(nw_SendReliable(s, "x", 1), 0);
    net_clock::advance(5000);
    inject(nw_packet(NW_ACK, 0, {0, 0, 0, 0}, 0x80000001u));
    nw_WorkReliable();
    EXPECT_EQ(net_get_reliable_socket_status(s), NW_CONNECTED);
    nw_NewCloseSocket(&s, false);
    net_endpoint_select(was);
    net_endpoint_destroy(e);
    net_clock::uninstall();
}

} // namespace

namespace {

TEST(Hostile, RateLimitedLogAcrossTheClockWrap) {
    // The engine clock is 32 bits of milliseconds: a server up for 25 days
    // sees it wrap, and the log's rate limit must not overflow there.
    net_clock::install(0x7FFFFFFFu - 500);
    net_endpoint *e = net_endpoint_create();
    net_endpoint *was = net_endpoint_select(e);
    testing::internal::CaptureStdout();
    bxnet_log("first %d", 1);
    net_clock::advance(200);
    bxnet_log("held back %d", 2);
    net_clock::advance(1000); // past the wrap
    bxnet_log("after the wrap %d", 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("net: first 1\n"), std::string::npos);
    EXPECT_EQ(out.find("held back"), std::string::npos);
    EXPECT_NE(out.find("net: after the wrap 3 (and 1 more refused)\n"), std::string::npos) << out;
    net_endpoint_select(was);
    net_endpoint_destroy(e);
    net_clock::uninstall();
}

} // namespace
