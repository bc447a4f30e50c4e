// The socket layer: channels, queues, ports, addresses and name lookups.
#include "platform/net/plat_net.h"
#include "platform/os/plat_thread.h"
#include "tools/net_loopback.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/net/nw.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The test clock goes in before the endpoint is created and comes out after it is destroyed, so
// the endpoint never outlives it. Each test starts with new queues, and the checks on drop counts
// rely on that.
class Endpoint : public testing::Test {
  protected:
    void SetUp() override {
        net_clock::install();
        ep = std::make_unique<selected_endpoint>();
        port = ep->port;
        // A fatal failure here makes gtest skip the test body, though TearDown still runs.
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        ep.reset();
        net_clock::uninstall();
    }
    // Sends and waits until the endpoint can read what was sent.
    void deliver(raw_peer &from, const net_bytes &d) {
        from.send(d, port);
        // ASSERT only returns from this helper. The calling test records the failure but carries
        // on.
        ASSERT_TRUE(bxnet_wait_readable(2000));
    }
    // Polls until nothing more arrives; loopback hands datagrams over at once.
    static void drain() {
        while (bxnet_wait_readable(200))
            bxnet_poll();
    }
    std::string take(int channel, net_addr *from = nullptr) {
        uint8_t buf[BXNET_MAX_READ];
        int n = bxnet_take(buf, from, channel);
        return n < 0 ? "<none>"
                     : std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    std::unique_ptr<selected_endpoint> ep;
    uint16_t port = 0;
};

net_bytes text(uint8_t channel, const std::string &s) {
    return datagram(channel, net_bytes(s.begin(), s.end()));
}

TEST_F(Endpoint, ChannelsQueueInArrivalOrderAndBadChannelsAreDropped) {
    raw_peer peer;
    const net_bytes request = nw_packet(NW_CONNECT_REQUEST, NW_CONNECT_MARK, {}, 0);
    // The reliable layer's junk goes as it is read: too short for a
    // packet, or a packet from no connection.
    for (const net_bytes &d :
         {text(0, "g1"), text(2, "t1"), text(3, "bad"), text(255, "bad"), net_bytes{},
          text(1, "r1"), nw_data(0, {1}, 0), request, text(0, "g2")}) {
        peer.send(d, port);
    }
    drain();
    // The three are channel 3, channel 255 and the empty datagram, which has no channel byte at
    // all.
    EXPECT_EQ(bxnet_get_drop_counts().bad_channel, 3u);
    EXPECT_EQ(bxnet_get_drop_counts().reliable_malformed, 1u);
    EXPECT_EQ(bxnet_get_drop_counts().reliable_unknown_sender, 1u);
    net_addr from;
    EXPECT_EQ(take(0, &from), "g1");
    EXPECT_EQ(bxnet_addr_compare(from, peer.addr(), true), 0);
    EXPECT_EQ(take(0), "g2");
    EXPECT_EQ(take(0), "<none>");
    // The channel byte is stripped on the way in, so the expected text starts one byte into the
    // request. It is the one channel 1 datagram that reaches the queue.
    EXPECT_EQ(take(1), std::string(request.begin() + 1, request.end()));
    EXPECT_EQ(take(1), "<none>");
    EXPECT_EQ(take(2), "t1");
    EXPECT_EQ(bxnet_waiting(2), 0);
    // An empty queue counts 0, while a channel that does not exist gives -1.
    EXPECT_EQ(bxnet_waiting(3), -1);
    EXPECT_EQ(bxnet_take(nullptr, nullptr, 3), -1);
    uint8_t buf[BXNET_MAX_DATA];
    // With nothing queued bxnet_receive answers 0, where bxnet_take answers with a negative
    // number.
    EXPECT_EQ(bxnet_receive(buf, nullptr), 0);
}

TEST_F(Endpoint, LongDatagramIsCutToWhatOneReadTakes) {
    raw_peer peer;
    deliver(peer, datagram(0, net_bytes(900, 7)));
    // deliver only waits until the socket is readable; the poll brings the datagram in.
    bxnet_poll();
    uint8_t buf[BXNET_MAX_DATA];
    EXPECT_EQ(bxnet_receive(buf, nullptr), BXNET_MAX_DATA);
}

// A queue grows for a burst, to its most; full, it drops, yet a flood
// cannot keep another sender out.
TEST_F(Endpoint, FullQueueDropsYetAFloodCannotKeepOthersOut) {
    const net_addr flooder{NET_LOOPBACK + 7, 4000}, other{NET_LOOPBACK + 8, 4000};
    auto inject = [](const net_addr &from, const std::string &s) {
        const net_bytes d = text(0, s);
        bxnet_inject(d.data(), static_cast<int>(d.size()), from);
    };
    testing::internal::CaptureStdout();
    // The first BXNET_QUEUE_MOST messages fill the queue and the other 54 are refused. The "hello"
    // that follows pushes out one flood message, which leaves BXNET_QUEUE_MOST - 1 of them and
    // queue_full still at 54.
    for (int i = 0; i < BXNET_QUEUE_MOST + 54; ++i)
        inject(flooder, "flood");
    inject(other, "hello");
    std::string log = testing::internal::GetCapturedStdout();

    const bxnet_drop_counts &d = bxnet_get_drop_counts();
    EXPECT_EQ(d.queue_full, 54u);
    EXPECT_EQ(d.pushed_out, 1u);
    int floods = 0;
    bool heard = false;
    net_addr from;
    // Draining the queue here also matters to the second burst below, which counts on starting
    // from empty.
    for (std::string s; (s = take(0, &from)) != "<none>";) {
        if (s == "hello") heard = bxnet_addr_compare(from, other, true) == 0;
        floods += s == "flood";
    }
    EXPECT_TRUE(heard);
    EXPECT_EQ(floods, BXNET_QUEUE_MOST - 1);
    // Refusals are logged, a flood of them as one line a second.
    EXPECT_EQ(log, "net: channel 0 queue full\n");
    net_clock::advance(1000);
    testing::internal::CaptureStdout();
    // One message more than the queue holds gives a single refusal. The clock has moved on, so it
    // prints a line, and that line also reports those kept quiet before.
    for (int i = 0; i < BXNET_QUEUE_MOST + 1; ++i)
        inject(flooder, "more");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "net: channel 0 queue full (and 54 more refused)\n");
}

TEST_F(Endpoint, SendsPutTheChannelInFront) {
    raw_peer peer;
    EXPECT_EQ(bxnet_send(peer.addr(), "abc", 3), 1);
    auto got = peer.take();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, text(0, "abc"));

    // bxnet_sendto returns the bytes that went out, two of text and one for the channel, where
    // bxnet_send above returns just 1 for success.
    EXPECT_EQ(bxnet_sendto("xy", 2, 0, peer.addr(), 2), 3);
    EXPECT_EQ(*peer.take(), text(2, "xy"));

    std::vector<uint8_t> big(BXNET_MAX_SEND + 1);
    EXPECT_EQ(bxnet_sendto(big.data(), static_cast<int>(big.size()), 0, peer.addr(), 0), -1);
    // bxnet_send answers 0 both for port 0 and, after the shutdown, for an address that worked
    // before.
    EXPECT_EQ(bxnet_send(net_addr{NET_LOOPBACK, 0}, "abc", 3), 0);
    bxnet_shutdown();
    EXPECT_EQ(bxnet_send(peer.addr(), "abc", 3), 0);
    EXPECT_FALSE(bxnet_is_on());
}

TEST_F(Endpoint, PortInUseLeavesTheNetworkOff) {
    net_endpoint *second = net_endpoint_create();
    net_on(second, [&] {
        // The fixture's endpoint already holds this port, so the open fails. Sending with the
        // network off then gives -1.
        EXPECT_FALSE(bxnet_open(port));
        EXPECT_FALSE(bxnet_is_on());
        EXPECT_EQ(bxnet_sendto("a", 1, 0, net_addr{NET_LOOPBACK, port}, 0), -1);
    });
    net_endpoint_destroy(second);
}

// Ports below 1024 and port 65535 become 4200. The pairs 1023/1024 and 65534/65535 pin both edges.
TEST(GamePort, LowAndTopPortsAreReplaced) {
    const struct {
        uint16_t asked, used;
    } cases[] = {{0, 4200},    {80, 4200},     {1023, 4200}, {1024, 1024},
                 {7755, 7755}, {65534, 65534}, {65535, 4200}};
    for (const auto &c : cases)
        EXPECT_EQ(bxnet_game_port(c.asked), c.used) << c.asked;
}

TEST(NetAddr, CompareAndText) {
    net_addr a{NET_LOOPBACK, 7755}, b{NET_LOOPBACK, 7756}, c{0x0A000001, 7755};
    EXPECT_EQ(bxnet_addr_compare(a, b, false), 0);
    // Here -1 means different, not smaller: a is below b by port and above c by address, yet both
    // give -1. The last argument says whether ports count.
    EXPECT_EQ(bxnet_addr_compare(a, b, true), -1);
    EXPECT_EQ(bxnet_addr_compare(a, c, false), -1);
    char s[48];
    bxnet_addr_to_string(s, sizeof s, a);
    EXPECT_STREQ(s, "IP: 127.0.0.1:7755");
}

TEST(RecvBuffer, AsksForTheWantedSizeAndHalvesOnRefusal) {
    struct fake {
        int limit;
        int answer_over_limit;
        std::vector<int> asked;
    };
    // The lambda captures nothing and reaches its fake through the user pointer, logging the size
    // before it answers.
    auto set = [](int size, void *user) {
        auto *f = static_cast<fake *>(user);
        f->asked.push_back(size);
        return size > f->limit ? f->answer_over_limit : static_cast<int>(PLAT_BUFSET_OK);
    };
    // With a limit of 10000, 32768 and 16384 are refused and 8192 is taken. An unsupported answer
    // ends the search after one try, and a socket already at 65536 is not asked at all.
    const struct {
        int current, limit, answer;
        int result;
        std::vector<int> asked;
    } cases[] = {
        {8192, 1 << 20, PLAT_BUFSET_REFUSED, 32768, {32768}},
        {4096, 10000, PLAT_BUFSET_REFUSED, 8192, {32768, 16384, 8192}},
        // Never below what the socket already has.
        {8192, 1000, PLAT_BUFSET_REFUSED, 8192, {32768, 16384, 8192}},
        {8192, 1000, PLAT_BUFSET_UNSUPPORTED, 8192, {32768}},
        {65536, 0, PLAT_BUFSET_REFUSED, 65536, {}},
    };
    for (const auto &c : cases) {
        fake f{c.limit, c.answer, {}};
        EXPECT_EQ(bxnet_size_recv_buffer(c.current, set, &f), c.result) << c.current;
        EXPECT_EQ(f.asked, c.asked) << c.current;
    }
}

// Atomic because the test sets it while a resolver on another thread is reading it.
std::atomic<bool> release_lookup{false};

// Blocks until released, then parses the name as a dotted address, so the result does not depend
// on a name server.
bool hanging_resolver(const char *name, uint32_t *addr) {
    while (!release_lookup)
        plat_sleep(1);
    return plat_parse_ipv4(name, addr);
}

bool failing_resolver(const char *, uint32_t *) {
    return false;
}

// Gives 0 if the lookup is still pending after 2000 polls, so a stuck lookup fails the caller's
// check and does not hang the run.
int poll_lookup(uint32_t *addr) {
    int r = 0;
    for (int i = 0; i < 2000 && (r = bxnet_host_lookup(addr, BXNET_LOOKUP_POLL, nullptr)) == 0; ++i)
        plat_sleep(5);
    return r;
}

TEST(HostLookup, StartPollCancel) {
    uint32_t addr = 0;
    // An unknown operation gives -2, and polling with no lookup under way gives -1.
    EXPECT_EQ(bxnet_host_lookup(&addr, 7, "x"), -2);
    EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_POLL, nullptr), -1);

    EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_START, "127.0.0.1"), 1);
    // A finished result is handed out once; the poll after it finds no lookup.
    EXPECT_EQ(poll_lookup(&addr), 1);
    EXPECT_EQ(addr, NET_LOOPBACK);
    EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_POLL, nullptr), -1) << "the lookup is over";

    // Must be false before the hanging resolver is started, or the lookup could finish before the
    // poll that expects 0.
    release_lookup = false;
    plat_host_lookup_use_resolver(hanging_resolver);
    bxnet_host_lookup(&addr, BXNET_LOOKUP_START, "10.1.2.3");
    EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_POLL, nullptr), 0);
    bxnet_host_lookup(nullptr, BXNET_LOOKUP_CANCEL, nullptr);
    EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_POLL, nullptr), -1);
    release_lookup = true; // the abandoned thread ends on its own

    plat_host_lookup_use_resolver(failing_resolver);
    bxnet_host_lookup(&addr, BXNET_LOOKUP_START, "nowhere");
    EXPECT_EQ(poll_lookup(&addr), -1);
    // The resolver setting outlives the test, so it is cleared for those that follow.
    plat_host_lookup_use_resolver(nullptr);
}

TEST(HostLookup, HangingLookupsHoldOnlyAFewThreads) {
    // Threads abandoned by an earlier test may still be ending. Waiting for them keeps the count
    // below to this test's own.
    for (int i = 0; i < 2000 && plat_host_lookup_threads() > 0; ++i)
        plat_sleep(5);
    release_lookup = false;
    plat_host_lookup_use_resolver(hanging_resolver);
    uint32_t addr = 0;
    // Odd rounds cancel their lookup and even rounds leave it for the next start to replace. Both
    // ways of abandoning a hanging lookup must respect the thread limit.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_START, "10.0.0.1"), 1);
        EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_POLL, nullptr), 0);
        if (i % 2) bxnet_host_lookup(nullptr, BXNET_LOOKUP_CANCEL, nullptr);
    }
    EXPECT_EQ(plat_host_lookup_threads(), PLAT_HOST_LOOKUP_THREADS);

    // The newest waits for a thread, and gets one once the resolver returns.
    bxnet_host_lookup(&addr, BXNET_LOOKUP_START, "10.2.3.4");
    EXPECT_EQ(bxnet_host_lookup(&addr, BXNET_LOOKUP_POLL, nullptr), 0);
    release_lookup = true;
    EXPECT_EQ(poll_lookup(&addr), 1);
    EXPECT_EQ(addr, 0x0A020304u);
    plat_host_lookup_use_resolver(nullptr);
}

TEST(LocalAddr, Classification) {
    const struct {
        std::vector<uint32_t> addrs;
        int kind;
    } cases[] = {
        {{}, 0},
        {{0x7F000001, 0x7F000101}, 0}, // loopback, Linux's own-name address too
        {{0xA9FE0101}, 0},             // link-local
        {{0xC0A80105}, 2},
        {{0xAC100001, 0x7F000001}, 2},
        {{0xAC200001}, 1}, // 172.32/16 lies outside the private block
        {{0x0A000001, 0x08080808}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bxnet_classify_addresses(c.addrs.data(), static_cast<int>(c.addrs.size())),
                  c.kind);
}

} // namespace
