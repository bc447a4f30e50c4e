// The dedicated server program against players who do not play fair, over
// 127.0.0.1, with a headless game client as the honest player and hostile
// peers made of the transport alone in this process: a chat flood reaches
// the players only at its sender's pace; sixteen players from one address
// all play; an honest join gets through a flood of junk and of join
// requests that never connect; a client behind a link that loses a fifth
// of its datagrams gets its body without firing.
#include "netgame_procs.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_msg.h"
#include "tools/dedicated_config_writer.h"
#include "tools/net_game.h"
#include "ysdk/timer/timer.h"
#include "tests/support/runnable.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace netgame_procs;

class HostileRun : public testing::Test {
  protected:
    void SetUp() override {
        SKIP_UNLESS(sample_built(), "the runnable root is not built");
        // The peers of this process keep their time-outs on the real clock.
        timer_init();
    }
    void start(int max_players) {
        dedicated_block b;
        b.max_players = max_players;
        b.max_time = 60;
        b.max_kills = 50;
        server = std::make_unique<dedicated_server>(dedicated_config_text({b}));
        ASSERT_TRUE(server->wait_ready("dm01.zql")) << server->out.text();
    }
    // A peer of this process joined all the way, as a player.
    bool join(game_peer &p, const std::string &name) {
        p.server.port = server->port;
        return p.join(
            join_request_for(server->root(), name), [] { usleep(2000); }, 20000);
    }
    // A number the server's "info stats" gives after a text.
    long stat(const std::string &after) {
        size_t at = server->out.size();
        server->command("info stats");
        const auto rest = server->out.rest_of_line(after, LONG_MS, at);
        return rest ? std::atol(rest->c_str()) : -1;
    }
    std::unique_ptr<dedicated_server> server;
};

// The count at the end of "Refused: ..." is of messages over their sender's
// pace.
long paced(const std::string &stats_line) {
    size_t comma = stats_line.rfind(", ");
    return comma == std::string::npos ? -1 : std::atol(stats_line.c_str() + comma + 2);
}

int count_of(const std::string &text, const std::string &what, size_t from, size_t to) {
    int n = 0;
    for (size_t at = text.find(what, from); at != std::string::npos && at < to;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(HostileRun, AChatFloodReachesThePlayersAtItsSendersPace) {
    start(4);
    game_client alice("Alice", server->port);
    ASSERT_TRUE(shows(alice, "STATE 10 dm01.zql", 0));
    game_peer mallory;
    ASSERT_TRUE(join(mallory, "Mallory"));
    // Alice knows Mallory before his lines come: a busy machine may finish
    // the join some frames after the peer's handshake.
    ASSERT_TRUE(lists(*server, {"Alice", "Mallory"}));
    ASSERT_TRUE(shows(alice, "CON: Mallory has joined the game.", 0));
    const size_t from = alice.out.size();

    // 600 lines of 200 characters, three to a datagram, as fast as they go.
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        net_bytes d;
        for (int k = 0; k < 3; ++k) {
            net_bytes m = chat_line_msg(mallory.net_id, 0, std::string(200, 'm'));
            d.insert(d.end(), m.begin(), m.end());
        }
        mallory.send_raw(d);
    }
    // Until the server has read them all: its count of lines over the pace
    // stops growing.
    auto refused_line = [&] {
        size_t at = server->out.size();
        server->command("info stats");
        return server->out.rest_of_line("Refused: ", LONG_MS, at).value_or(std::string());
    };
    long refused = -1, before = -2;
    while (refused != before) {
        mallory.work();
        before = refused;
        refused = paced(refused_line());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The server's own line comes after all it relayed.
    server->command("say done");
    ASSERT_TRUE(shows(alice, "CON: Server:  done", from));
    const std::string &text = alice.out.text();
    const int relayed =
        count_of(text, "CON: Mallory:  mmm", from, text.find("Server:  done", from));
    EXPECT_GE(relayed, CHAT_BURST);
    EXPECT_LE(relayed, CHAT_BURST + static_cast<int>(std::ceil(seconds)) + 1)
        << "in " << seconds << " s";
    EXPECT_GE(refused, 100) << "the flood is refused";
}

TEST_F(HostileRun, SixteenPlayersFromOneAddressAllPlay) {
    start(16);
    std::vector<std::unique_ptr<game_peer>> peers;
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) {
        peers.push_back(std::make_unique<game_peer>());
        names.push_back("Peer" + std::to_string(i));
        ASSERT_TRUE(join(*peers.back(), names.back())) << names.back();
    }
    game_client alice("Alice", server->port);
    names.push_back("Alice");
    bool in = false;
    for (int i = 0; i < LONG_MS / 20 && !in; ++i) {
        for (auto &p : peers)
            p->work();
        in = alice.out.wait_for("STATE 10 dm01.zql", 20) != std::string::npos;
    }
    ASSERT_TRUE(in) << alice.out.text();
    for (auto &p : peers)
        p->work();
    EXPECT_TRUE(lists(*server, names));
}

// Junk of every kind as fast as this process sends it, and sixteen join
// requests at a time from addresses that never connect, into a server of
// four places: the honest player gets in.
TEST_F(HostileRun, AnHonestPlayerJoinsThroughAFloodOfJunkAndOfJoinsNeverAnswered) {
    start(4);
    std::vector<std::unique_ptr<raw_peer>> junk, joiners;
    for (uint32_t i = 0; i < 8; ++i)
        junk.push_back(std::make_unique<raw_peer>(NET_LOOPBACK + 50 + i));
    for (uint32_t i = 0; i < 16; ++i)
        joiners.push_back(std::make_unique<raw_peer>(NET_LOOPBACK + 100 + i));
    const net_bytes request = datagram(0, join_request_msg(join_request_for(server->root(), "X")));
    uint64_t seed = 83;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(seed >> 33) % n;
    };
    game_client alice("Alice", server->port);
    bool in = false;
    long sent = 0;
    for (int round = 0; round < LONG_MS / 20 && !in; ++round) {
        for (int i = 0; i < 2000; ++i, ++sent) {
            net_bytes d(1 + next(64));
            for (uint8_t &b : d)
                b = static_cast<uint8_t>(next(256));
            // Some on the channels read, most on none.
            if (next(4) == 0) d[0] = static_cast<uint8_t>(next(3));
            junk[next(8)]->send(d, server->port);
        }
        if (round % 50 == 0)
            for (auto &j : joiners) {
                j->send(request, server->port);
                j->drain();
            }
        in = alice.out.wait_for("STATE 10 dm01.zql", 20) != std::string::npos;
    }
    ASSERT_TRUE(in) << "after " << sent << " junk datagrams\n" << alice.out.text();
    RecordProperty("junk_datagrams", std::to_string(sent));
    EXPECT_TRUE(lists(*server, {"Alice"}));
    EXPECT_GT(stat("Network refused: "), 1000) << "junk without a channel";
}

TEST_F(HostileRun, AClientBehindALossyLinkGetsItsBodyWithoutFiring) {
    start(4);
    game_client alice("Alice", 0);
    // Alice reaches the server through a relay that loses a fifth of the
    // datagrams each way.
    net_shim shim(alice.port, server->port, {20, 0, 0, 0}, 5);
    alice.command("connect 127.0.0.1:" + std::to_string(shim.port_for_a()));
    auto pumped_until = [&](const std::string &text, size_t from) {
        for (int i = 0; i < LONG_MS / 20; ++i) {
            shim.pump(0);
            if (alice.out.wait_for(text, 20, from) != std::string::npos) return true;
        }
        return false;
    };
    ASSERT_TRUE(pumped_until("STATE 10 dm01.zql", 0)) << alice.out.text();
    bool has_body = false;
    for (int tries = 0; tries < 200 && !has_body; ++tries) {
        size_t from = alice.out.size();
        alice.command("BODIES");
        ASSERT_TRUE(pumped_until("BODIES END", from));
        size_t at = alice.out.text().find("BODY Alice ", from);
        has_body = at != std::string::npos && alice.out.text().compare(at + 11, 4, "none") != 0;
    }
    EXPECT_TRUE(has_body) << alice.out.text();
    EXPECT_GT(shim.lost, 0u);
}

} // namespace
