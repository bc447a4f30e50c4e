// The multiplayer log's file and lines, and the statistics' ping samples.
#include "tests/support/netgame_fixture.h"

#include "gamesrc/multi_net/multi_log.h"
#include "gamesrc/zq/switches.h"
#include "platform/os/plat_sysinfo.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The timer's milliseconds wrap at 2^32 and read negative from 2^31 on: a
// server up for 25 or 50 days goes on as on its first day.
constexpr uint64_t k_clock_starts[] = {5000, (uint64_t{1} << 31) - 100, (uint64_t{1} << 32) - 100};

// Trips of 80, 120 and 40 ms give 80, then (80 + 120) / 2 = 100, then (120 + 40) / 2 = 80, the
// first having left the mean. With the two late starts the clock is 100 ms short of its wrap, so
// the second trip is the one that crosses it.
TEST(MultiStats, PingIsTheMeanOfTheLastTwoRoundTrips) {
    for (uint64_t start : k_clock_starts) {
        SCOPED_TRACE(start);
        net_clock::install(start);
        multi_stats s;
        multi_stats_ctor(s);
        EXPECT_EQ(multi_stats_ping_average(s), 0);
        const int trips[] = {80, 120, 40};
        const int averages[] = {80, 100, 80};
        for (int i = 0; i < 3; ++i) {
            s.ping_sent_ms = multi_now_ms();
            net_clock::advance(trips[i]);
            multi_stats_pong(s);
            EXPECT_EQ(multi_stats_ping_average(s), averages[i]) << i;
            // A ping time of -1 means no ping is out. The pong puts it back, and the stray pong
            // below is told apart by it.
            EXPECT_EQ(s.ping_sent_ms, -1);
        }
        // A pong without a ping out adds nothing.
        multi_stats_pong(s);
        // Taken as a sample of 0 ms, the stray pong would have pulled the mean down to (40 + 0) /
        // 2 = 20.
        EXPECT_EQ(multi_stats_ping_average(s), 80);
        net_clock::uninstall();
    }
}

TEST_F(NetgameServer, UnansweredPingIsRepeatedEvery3000Ms) {
    raw_peer peer(NET_LOOPBACK + 8);
    player *p = player_create(false);
    p->net->addr = peer.addr();
    // The server started at 10 s on the clock; each round starts 5 s
    // before the next wrap, or at once.
    uint64_t clock_ms = 10000;
    for (uint64_t start :
         {uint64_t{10000}, (uint64_t{1} << 31) - 5000, (uint64_t{1} << 32) - 5000}) {
        SCOPED_TRACE(start);
        // The clock advances by an int, so a long gap is crossed in steps of at most 2^30 ms, two
        // for each of the late starts. The loop's step sees the same clock_ms as its body and so
        // adds just what the body advanced.
        for (; clock_ms < start; clock_ms += std::min<uint64_t>(start - clock_ms, 1 << 30))
            net_clock::advance(static_cast<int>(std::min<uint64_t>(start - clock_ms, 1 << 30)));
        // Fresh statistics have no ping out, so each round sends its first one at once, whatever
        // the round before left waiting.
        multi_stats_ctor(p->net->stats);
        for (int ms = 0; ms < 10000; ms += 10) {
            multi_stats_frame(p);
            net_clock::advance(10);
        }
        // Keeps clock_ms level with the fake clock after 1000 frames of 10 ms.
        clock_ms += 10000;
        int pings = 0;
        while (std::optional<net_bytes> d = peer.take(100))
            pings += *d == datagram(0, game_msg(MULTI_MSG_PING));
        // Ten seconds hold the first ping and its repeats at about 3, 6 and 9 s.
        EXPECT_EQ(pings, 4);
    }
}

class MultiLog : public testing::Test {
  protected:
    void SetUp() override {
        setenv("CINDRATH_ROOT", root.path().c_str(), 1);
        // The file name carries local time, so the zone is fixed, and tzset makes the C library
        // take it up.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The switch and the environment are global: left set, they would reach the tests that follow,
    // and the one without the switch counts on finding it off.
    void TearDown() override {
        multi_log_close();
        zq_switches.multilog = false;
        unsetenv("CINDRATH_ROOT");
    }
    // The directory's order is unspecified, so an index into the result means something only when
    // there is a single file.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(root.path()))
            out.push_back(e.path().string());
        return out;
    }
    temp_dir root{"multi_log"};
};

TEST_F(MultiLog, NothingWithoutTheSwitch) {
    multi_log_open();
    multi_log_printf("Player %s has joined", "Alice");
    EXPECT_FALSE(multi_log_is_open());
    EXPECT_TRUE(files().empty());
}

TEST_F(MultiLog, DatedFileWithBannersAndStampedLines) {
    char user[128] = "";
    plat_user_name(user, sizeof user);
    char name[512];
    // Tuesday 15 December 2026, 13:05 UTC.
    multi_log_file_name(name, sizeof name, "/srv/game/", 1797339900);
    // The hour is on the twelve-hour clock: 13:05 becomes 0105.
    EXPECT_EQ(std::string(name), std::string("/srv/game/") + user + "_TueDec15_0105.txt");

    zq_switches.multilog = true;
    multi_log_open();
    ASSERT_TRUE(multi_log_is_open());
    multi_log_printf("Player %s has joined", "Alice");
    // Closing writes the last banner, so the file is read only after it.
    multi_log_close();
    ASSERT_EQ(files().size(), 1u);
    std::ifstream in(files()[0]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("Cindrath Multi Log - Opened ", 0), 0u) << text;
    EXPECT_NE(text.find("\n----\n----\n----\n\n"), std::string::npos) << text;
    // The stamp before the tilde depends on when the test runs, so the match starts at the tilde.
    EXPECT_NE(text.find("~   Player Alice has joined\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\n----\n----\n----\nCindrath Multi Log - Closing on "),
              std::string::npos)
        << text;
}

} // namespace
