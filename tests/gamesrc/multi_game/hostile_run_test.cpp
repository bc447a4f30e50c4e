// The dedicated server program against players who do not play fair, over
// 127.0.0.1, with a headless game client as the honest player and hostile
// peers made of the transport alone in this process: a chat flood reaches
// the players only at its sender's pace; sixteen players from one address
// all play; an honest join gets through a flood of junk and of join
// requests that never connect, and one 80 ms away through join requests
// from many forged addresses; a client behind a link that loses a fifth of
// its datagrams gets its body without firing.
#include "tests/gamesrc/multi_game/netgame_procs.h"
#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "tools/dedicated_config_writer.h"
#include "tools/net_game.h"
#include "ysdk/timer/timer.h"
#include "tests/support/runnable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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

// An honest player 80 ms of round trip away joins while 1 800 join
// requests a second come from 256 forged addresses that never answer: the
// server tells each its address's value and keeps nothing for it, so no
// stranger's request can push the honest one out. The server's share of a
// core meanwhile is kept with the run's results.
TEST_F(HostileRun, AFarPlayerJoinsThroughJoinRequestsFromManyForgedAddresses) {
    start(4);
    std::vector<std::unique_ptr<raw_peer>> forged;
    for (uint32_t i = 0; i < 256; ++i)
        forged.push_back(std::make_unique<raw_peer>(NET_LOOPBACK + 0x10000 + (i << 8)));
    const net_bytes request =
        datagram(0, join_request_msg(join_request_for(server->root(), "Forged")));
    game_client alice("Alice", 0);
    net_shim shim(alice.port, server->port, {0, 0, 0, 0, 40}, 9);
    const auto began = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - began)
                                    .count());
    };
    const double cpu_before = cpu_seconds(server->pid);
    alice.command("connect 127.0.0.1:" + std::to_string(shim.port_for_a()));
    long sent = 0;
    bool in = false;
    int ms = 0;
    while (!in && (ms = elapsed_ms()) < LONG_MS) {
        for (const long due = ms * 1800L / 1000; sent < due; ++sent)
            forged[static_cast<size_t>(sent % 256)]->send(request, server->port);
        shim.pump(ms);
        in = alice.out.wait_for("STATE 10 dm01.zql", 1) != std::string::npos;
    }
    const double cpu = (cpu_seconds(server->pid) - cpu_before) / (ms * 0.001) * 100.0;
    ASSERT_TRUE(in) << "after " << sent << " forged requests\n" << alice.out.text();
    EXPECT_GE(sent, 1800L * (ms / 1000));
    std::printf(
        "joined after %d ms and %ld forged join requests, the server at %.1f %% of a core\n", ms,
        sent, cpu);
    RecordProperty("forged_requests", std::to_string(sent));
    RecordProperty("server_cpu_percent", std::to_string(cpu));
    EXPECT_TRUE(lists(*server, {"Alice"}));
    // What a forged address was told: its value, to be asked with again.
    int answers = 0;
    for (size_t i = 0; i < forged.size(); i += 51)
        while (std::optional<net_bytes> d = forged[i]->take(0)) {
            auto said = split_game_msgs(d->data() + 1, static_cast<int>(d->size()) - 1, false);
            uint32_t value = 0;
            ASSERT_EQ(said.size(), 1u);
            EXPECT_TRUE(said[0].type == MULTI_MSG_JOIN_DENY &&
                        read_join_ask_again(said[0].payload, &value));
            ++answers;
        }
    EXPECT_GT(answers, 0);
}

// A semi-automatic clip in one datagram, sent again and again as fast as
// the server refuses it, kills no sooner than a hand pressing fast would:
// the server passes the shots on 60 ms apart, two early. A hand's fifteen
// presses a second all fire.
TEST_F(HostileRun, AClipInOneDatagramKillsNoSoonerThanAHandPressingFast) {
    start(4);
    sim_player victim, mallory;
    ASSERT_TRUE(victim.join(server->port, server->root(), "Victim"));
    ASSERT_TRUE(mallory.join(server->port, server->root(), "Mallory"));
    const auto began = std::chrono::steady_clock::now();
    auto ms_now = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - began)
                                    .count());
    };
    // Runs both until ok() holds (a generous bound of the wall clock).
    auto until = [&](auto ok) {
        while (!ok() && ms_now() < LONG_MS) {
            victim.frame(ms_now());
            mallory.frame(ms_now());
            usleep(5000);
        }
        return ok();
    };
    for (sim_player *p : {&victim, &mallory})
        p->walking = false, p->shot_ms = 0;
    ASSERT_TRUE(until([&] { return victim.alive() && mallory.alive(); }));
    // Mallory stands three units from the victim, towards the middle of the
    // hall, until the victim's spawn protection is over.
    const float toward = victim.pos[0] < 8.0f ? 1.0f : -1.0f;
    for (int i = 0; i < 3; ++i)
        mallory.pos[i] = victim.pos[i];
    mallory.pos[0] += 3.0f * toward;
    const int placed = ms_now();
    ASSERT_TRUE(until([&] { return ms_now() - placed > 3 * MULTI_SPAWN_PROTECT_MS; }));

    const entity_create_fields &gun = mallory.bodies[mallory.peer.net_id];
    // At the victim's chest, from Mallory's.
    const float muzzle[3] = {mallory.pos[0], mallory.pos[1] + 1.2f, mallory.pos[2]};
    const float at_victim[3] = {-toward, 0.0f, 0.0f};
    net_bytes clip;
    for (int i = 0; i < 12; ++i) {
        net_bytes shot =
            weapon_fire_msg(static_cast<uint8_t>(gun.weapon), muzzle, at_victim, i + 1u);
        clip.insert(clip.end(), shot.begin(), shot.end());
    }
    const uint8_t target = victim.peer.net_id;
    auto dead = [&] {
        return std::find(mallory.killed.begin(), mallory.killed.end(), target) !=
               mallory.killed.end();
    };
    const int fired = ms_now();
    int sends = 0;
    while (!dead() && ms_now() - fired < 10000) {
        mallory.peer.send_raw(clip);
        ++sends;
        until([&] { return dead() || ms_now() - fired >= sends * 10; });
    }
    ASSERT_TRUE(dead()) << "after " << sends << " datagrams of 12 shots\n" << server->out.text();
    const int kill_ms = ms_now() - fired;
    EXPECT_GE(kill_ms, 300);
    std::printf("a clip of 12 in each of %d datagrams killed after %d ms\n", sends, kill_ms);
    RecordProperty("clip_kill_ms", std::to_string(kill_ms));

    // A fresh clip, pressed fifteen times a second at the wall: every shot
    // reaches the victim.
    net_bytes reload;
    put_u32le(reload, static_cast<uint32_t>(gun.weapon));
    mallory.peer.send_reliable(game_msg(MULTI_MSG_RELOAD_REQUEST, reload));
    const int reloaded = ms_now();
    ASSERT_TRUE(until([&] { return victim.alive() && ms_now() - reloaded > 3000; }));
    const int heard = victim.shots_heard;
    const float away[3] = {0.0f, 0.0f, 1.0f};
    const int pressed = ms_now();
    for (int i = 0; i < 12; ++i) {
        until([&] { return ms_now() - pressed >= i * 200 / 3; });
        mallory.peer.send_raw(
            weapon_fire_msg(static_cast<uint8_t>(gun.weapon), muzzle, away, 100u + i));
    }
    EXPECT_TRUE(until([&] { return victim.shots_heard - heard >= 12; }))
        << victim.shots_heard - heard << " of 12 presses passed on";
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
