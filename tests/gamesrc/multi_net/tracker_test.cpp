// The game tracker client against an in-process fake tracker on 127.0.0.1.
#include "gamesrc/multi_net/multi_tracker.h"
#include "gamesrc/zq/switches.h"
#include "platform/net/plat_net.h"
#include "platform/os/plat_thread.h"
#include "tests/support/temp_dir.h"
#include "tools/net_loopback.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/registry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// Lookups run on their own threads.
std::mutex asked_lock;
std::string asked_name;
// Set by the test's thread and polled by the lookup's, hence atomic.
std::atomic<bool> release{false};

// Called by the resolvers on a lookup thread, and by a test with an empty name to clear what an
// earlier lookup left.
void ask(const char *name) {
    std::lock_guard<std::mutex> g(asked_lock);
    asked_name = name;
}
std::string asked() {
    std::lock_guard<std::mutex> g(asked_lock);
    return asked_name;
}
bool recording_resolver(const char *name, uint32_t *addr) {
    ask(name);
    *addr = 0x0A090807;
    return true;
}
bool failing_resolver(const char *name, uint32_t *) {
    ask(name);
    return false;
}
// Sleeps in real time until released, standing in for a name server that does not answer. A test
// that uses it must set release afterwards, or the lookup thread never ends.
bool hanging_resolver(const char *, uint32_t *addr) {
    while (!release)
        plat_sleep(1);
    *addr = 1;
    return true;
}

// The ten leading bytes of a datagram from the client. The length is what the record claims, the
// size what really arrived.
struct record {
    uint8_t channel, protocol;
    uint16_t type;
    uint32_t seq;
    uint16_t length;
    size_t size;
};

// Gives nothing both for a wait that ran out and for a datagram too short to hold the ten bytes.
std::optional<record> parse(const std::optional<net_bytes> &d) {
    if (!d || d->size() < 10) return std::nullopt;
    const uint8_t *p = d->data();
    return record{p[0],     p[1], wire_get_u16(p + 2), wire_get_u32(p + 4), wire_get_u16(p + 8),
                  d->size()};
}

class Tracker : public testing::Test {
  protected:
    void SetUp() override {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv, which may invalidate the pointer getenv gave.
        saved_xdg = old ? old : "";
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        reg_set_base_key("Tarnwell", "Tracker test");
        net_clock::install(50000);
        ep = std::make_unique<selected_endpoint>();
        ASSERT_NE(ep->port, 0);
        // The client's state is global and outlives a test, so an address known from the last one
        // is dropped before the port is pointed at the fake tracker.
        multi_tracker_forget();
        multi_tracker_set_port(fake.port());
        // A dotted address needs no lookup, so tests that leave the switch alone start no lookup
        // thread.
        std::snprintf(zq_switches.tracker_ip, sizeof zq_switches.tracker_ip, "127.0.0.1");
    }
    // Undoes every global the tests touch: the switch, the client's state and port, the resolver,
    // the clock and the environment.
    void TearDown() override {
        zq_switches.tracker_ip[0] = 0;
        multi_tracker_forget();
        multi_tracker_set_port(MULTI_TRACKER_PORT);
        plat_host_lookup_use_resolver(nullptr);
        ep.reset();
        net_clock::uninstall();
        if (saved_xdg.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    }
    // The tracker sends, and the client's next frame takes it.
    void frame_after(const net_bytes &d, raw_peer &from) {
        from.send(d, bxnet_bound_port());
        // The datagram crosses a real socket. Without the wait the frame could run before it
        // arrives and find nothing.
        ASSERT_TRUE(bxnet_wait_readable(2000));
        multi_tracker_do_frame();
    }
    void frame_after(const net_bytes &d) { frame_after(d, fake); }
    // Takes one datagram off the queue, waiting in real time. Some tests call it only to clear
    // away a record they expect, so that the next check sees what follows it.
    std::optional<record> next(int wait_ms = 2000) { return parse(fake.take(wait_ms)); }
    bool quiet() { return !fake.take(50); }
    // Moves only the fake clock, so 100 s pass at no cost.
    void frame_in(int ms) {
        net_clock::advance(ms);
        multi_tracker_do_frame();
    }

    temp_dir config{"cindrath_tracker"};
    std::string saved_xdg;
    raw_peer fake;
    std::unique_ptr<selected_endpoint> ep;
};

TEST_F(Tracker, AddressComesFromTheSwitchTheRegistryOrTheDefault) {
    plat_host_lookup_use_resolver(recording_resolver);
    // The lookup thread needs real time to answer.
    net_clock::on_sleep([] { plat_sleep(10); });
    const struct {
        const char *registry, *switch_arg;
        uint32_t addr;
        const char *looked_up;
    } cases[] = {
        {"", "", 0x0A090807, MULTI_TRACKER_DEFAULT_HOST},
        {"10.0.0.9", "", 0x0A000009, ""},
        {"10.0.0.9", "127.0.0.1", NET_LOOPBACK, ""},
        {"tracker.example", "", 0x0A090807, "tracker.example"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.registry);
        // A known address is kept by later calls to init, so each case has to forget the one
        // before.
        multi_tracker_forget();
        ask("");
        reg_write_string(nullptr, "GameTracker", c.registry);
        std::snprintf(zq_switches.tracker_ip, sizeof zq_switches.tracker_ip, "%s", c.switch_arg);
        ASSERT_EQ(multi_tracker_init(), 1);
        EXPECT_EQ(multi_tracker_address().addr, c.addr);
        EXPECT_EQ(multi_tracker_address().port, fake.port());
        EXPECT_EQ(asked(), c.looked_up);
    }
    EXPECT_EQ(multi_tracker_init(), 1) << "once known it stays known";
}

TEST_F(Tracker, InitFailsWhenTheNameDoesNotResolveInTime) {
    EXPECT_EQ(multi_tracker_next_address(nullptr, nullptr), -3);
    EXPECT_EQ(multi_tracker_server_stop(), 1);
    std::snprintf(zq_switches.tracker_ip, sizeof zq_switches.tracker_ip, "no.such.tracker");

    plat_host_lookup_use_resolver(failing_resolver);
    net_clock::on_sleep([] { plat_sleep(10); });
    EXPECT_EQ(multi_tracker_init(), 0);
    EXPECT_EQ(asked(), "no.such.tracker");
    net_clock::on_sleep(nullptr);

    // Cleared before the resolver goes in, so that the lookup cannot return early, and set again
    // once init has given up, so that its thread can end.
    release = false;
    plat_host_lookup_use_resolver(hanging_resolver);
    int start = net_clock::now_ms();
    EXPECT_EQ(multi_tracker_init(), 0);
    int waited = net_clock::now_ms() - start;
    release = true;
    // The wait is measured on the fake clock and may overrun the limit by less than 100 ms.
    EXPECT_GE(waited, MULTI_TRACKER_LOOKUP_MS);
    EXPECT_LT(waited, MULTI_TRACKER_LOOKUP_MS + 100);
    EXPECT_EQ(multi_tracker_next_address(nullptr, nullptr), -3);
}

TEST_F(Tracker, HeartbeatsRepeatUntilAcknowledged) {
    ASSERT_EQ(multi_tracker_init(), 1);
    multi_tracker_do_frame();
    EXPECT_TRUE(quiet()) << "nothing before heartbeats start";
    multi_tracker_start_heartbeat();
    multi_tracker_do_frame();
    auto d = fake.take();
    ASSERT_TRUE(d);
    // Channel 2, protocol 6, type 4, sequence 0, then the length 10 with its low byte first, and
    // one byte of data.
    EXPECT_EQ(*d, (net_bytes{2, 6, 4, 0, 0, 0, 0, 0, 10, 0, 0}));

    frame_in(5000);
    EXPECT_TRUE(quiet());
    // The repeat is due only after more than 5000 ms: not at 5000, but at 5001.
    frame_in(1);
    EXPECT_EQ(next()->type, TRACKER_HEARTBEAT);

    // Acknowledgements of the wrong length or from elsewhere count for nothing.
    raw_peer stranger;
    frame_after(tracker_record(TRACKER_ACK, 0, {}), stranger);
    // The last argument makes the record claim a length of 9.
    frame_after(tracker_record(TRACKER_ACK, 0, {}, 9));
    frame_in(5001);
    EXPECT_EQ(next()->type, TRACKER_HEARTBEAT);

    frame_after(tracker_record(TRACKER_ACK, 0, {}));
    // Counted from the last heartbeat, the two steps reach 94999 and then 100000 ms, still quiet.
    // The next millisecond brings the heartbeat.
    frame_in(100000 - 5001);
    frame_in(5001);
    EXPECT_TRUE(quiet()) << "acknowledged: the next one is due after 100 s";
    frame_in(1);
    EXPECT_EQ(next()->type, TRACKER_HEARTBEAT);
}

TEST_F(Tracker, StopNoticeRepeatsUntilAcknowledged) {
    ASSERT_EQ(multi_tracker_init(), 1);
    multi_tracker_start_heartbeat();
    multi_tracker_do_frame();
    // The heartbeat is taken off the queue here, so the next record can only be the stop notice.
    next();
    EXPECT_EQ(multi_tracker_server_stop(), 0);
    // No frame has run since the call: the notice leaves from within it.
    auto r = next();
    EXPECT_EQ(r->type, TRACKER_SERVER_STOP);
    EXPECT_EQ(r->length, MULTI_TRACKER_RECORD_SIZE);
    frame_in(5001);
    EXPECT_EQ(next()->type, TRACKER_SERVER_STOP) << "and no heartbeat any more";
    EXPECT_TRUE(quiet());
    frame_after(tracker_record(TRACKER_ACK, 0, {}));
    // Long enough for both the 5 s repeat and the 100 s heartbeat to have shown up.
    frame_in(200000);
    EXPECT_TRUE(quiet());
}

TEST_F(Tracker, ListRequestGathersAddressesInArrivalOrder) {
    ASSERT_EQ(multi_tracker_init(), 1);
    multi_tracker_request_list();
    EXPECT_EQ(next()->type, TRACKER_LIST_REQUEST);
    net_addr a;
    uint32_t value = 0;
    // 0 means the list is still on its way, and the value stays all ones until a part brings one.
    EXPECT_EQ(multi_tracker_next_address(&a, &value), 0);
    EXPECT_EQ(value, 0xFFFFFFFFu);

    frame_after(tracker_list_part(77, 0xABCD, {{0x0A000001, 7755}, {0xC0A80002, 7756}}));
    auto ack = next();
    EXPECT_EQ(ack->type, TRACKER_LIST_ACK);
    // Each part is acknowledged with its own sequence number, and so is the end of the list.
    EXPECT_EQ(ack->seq, 77u);
    frame_after(tracker_list_part(78, 0xABCE, {{0x08080808, 4200}}));
    next();
    frame_after(tracker_record(TRACKER_LIST_END, 79, {}));
    EXPECT_EQ(next()->seq, 79u);

    const net_addr want[] = {{0x0A000001, 7755}, {0xC0A80002, 7756}, {0x08080808, 4200}};
    for (const net_addr &w : want) {
        ASSERT_EQ(multi_tracker_next_address(&a, &value), 1);
        EXPECT_EQ(bxnet_addr_compare(a, w, true), 0);
        EXPECT_EQ(value, 0xABCEu) << "the value of the last part";
    }
    EXPECT_EQ(multi_tracker_next_address(&a, &value), -1);
}

// Six parts of 100 offer 600 addresses in one unbroken run. The first 500 are kept in order, so
// the n-th one read must be 0x0A000000 + n, and the rest are dropped.
TEST_F(Tracker, ListKeepsFiveHundredAddresses) {
    ASSERT_EQ(multi_tracker_init(), 1);
    multi_tracker_request_list();
    next();
    for (uint32_t part = 0; part < 6; ++part) {
        std::vector<tracker_entry> entries;
        for (uint32_t i = 0; i < 100; ++i)
            entries.push_back({0x0A000000 + part * 100 + i, 7755});
        frame_after(tracker_list_part(part, 0, entries));
        next();
    }
    int count = 0;
    net_addr a;
    while (multi_tracker_next_address(&a, nullptr) == 1)
        EXPECT_EQ(a.addr, 0x0A000000u + count++);
    EXPECT_EQ(count, MULTI_TRACKER_MAX_ADDRESSES);
}

TEST_F(Tracker, ListRequestTimesOutAfterTenQuietSeconds) {
    ASSERT_EQ(multi_tracker_init(), 1);
    multi_tracker_request_list();
    next();
    frame_in(9999);
    EXPECT_EQ(multi_tracker_next_address(nullptr, nullptr), 0);
    frame_in(1);
    // The timeout is reported once as -2. After that the answer is -1, as at the end of a list.
    EXPECT_EQ(multi_tracker_next_address(nullptr, nullptr), -2);
    EXPECT_EQ(multi_tracker_next_address(nullptr, nullptr), -1);
    // A late part is still acknowledged, but its addresses are not taken.
    frame_after(tracker_list_part(5, 0, {{0x0A000001, 7755}}));
    EXPECT_EQ(next()->type, TRACKER_LIST_ACK);
    EXPECT_EQ(multi_tracker_next_address(nullptr, nullptr), -1);
}

TEST_F(Tracker, HostileRecordsChangeNothing) {
    ASSERT_EQ(multi_tracker_init(), 1);
    multi_tracker_request_list();
    next();
    raw_peer stranger;
    frame_after(tracker_list_part(1, 0, {{0x01020304, 80}}), stranger);
    // A stranger's part is not even acknowledged.
    EXPECT_TRUE(quiet());
    net_bytes negative = tracker_list_part(2, 0, {{0x01020304, 80}});
    negative[10] = 0x80; // a count of -128
    frame_after(negative);
    net_bytes overlong = tracker_list_part(3, 0, {{0x01020304, 80}});
    overlong[10] = 120; // more entries than the record holds
    frame_after(overlong);
    // Seeded junk of every length from the tracker's own address.
    uint32_t seed = 99;
    // Lengths run from 1 to 60 bytes, fifty times over.
    for (int i = 0; i < 3000; ++i) {
        net_bytes junk(1 + (i % 60));
        for (uint8_t &b : junk)
            b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        // The channel byte of the tracker's records, as in the heartbeat, so the junk reaches the
        // client's own parsing.
        junk[0] = 2;
        // Only records of ten bytes or more have both length bytes to write to.
        if (junk.size() > 9) {
            junk[8] = static_cast<uint8_t>(junk.size());
            junk[9] = 0;
        }
        fake.send(junk, bxnet_bound_port());
        // Taken in batches of 50 so that the socket's queue does not grow to all 3000. The cap of
        // 60 frames ends the loop even if records keep waiting.
        if (i % 50 == 49) {
            ASSERT_TRUE(bxnet_wait_readable(2000));
            // One record a frame.
            for (int k = 0; k < 60 && (k == 0 || bxnet_waiting(BXNET_CHANNEL_TRACKER)); ++k)
                multi_tracker_do_frame();
        }
    }
    fake.drain();
    net_addr a;
    int taken = 0;
    // Junk may happen to form a valid part, so the number taken is only bounded. The address in
    // the refused records must not turn up.
    while (multi_tracker_next_address(&a, nullptr) == 1) {
        EXPECT_NE(a.addr, 0x01020304u);
        ++taken;
    }
    EXPECT_LE(taken, MULTI_TRACKER_MAX_ADDRESSES);
}

} // namespace
