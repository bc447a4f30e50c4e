// The netgame end to end over 127.0.0.1: the dedicated server program and
// headless game clients in processes of their own, driven through their
// consoles and watched through what their consoles show.
#include "tests/gamesrc/multi_game/netgame_procs.h"
#include "tools/dedicated_config_writer.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "tools/net_game.h"
#include "tools/pack_writer.h"
#include "tests/support/runnable.h"

#include <cstdlib>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace netgame_procs;

// Runs a dedicated server and its clients as separate processes and judges them by the text they
// print. A test starts the server, waits until it has its level, and only then gives its port to
// clients. The size of an output is noted before a command and the wait afterwards searches from
// there, so an older line cannot satisfy it. Where the exact refusal matters, peers inside the
// test process send join requests themselves and read the reason from the answer.
std::string config(const std::string &password = "", int max_players = 4) {
    dedicated_block b;
    b.password = password;
    b.max_players = max_players;
    b.max_time = 60;
    b.max_kills = 50;
    return dedicated_config_text({b});
}

// The server's answer to a join request from a peer of its own address,
// asked again with the value of the address when the server wants it: the
// refusal's reason, 0 for an acceptance, -1 for none.
int answer_to(raw_peer &peer, uint16_t server_port, join_request_fields f) {
    // f is a copy, so a value filled in below never reaches the caller and each call starts the
    // exchange anew.
    peer.send(datagram(0, join_request_msg(f)), server_port);
    for (int tries = 0; tries < 50; ++tries) {
        std::optional<net_bytes> d = peer.take(200);
        // Byte 0 is the channel, so the messages begin at byte 1. A skipped datagram or an empty
        // wait uses up one of the 50 tries, which keeps the loop bounded.
        if (!d || d->empty() || (*d)[0] != 0) continue;
        for (const game_msg_in &m :
             split_game_msgs(d->data() + 1, static_cast<int>(d->size()) - 1, false)) {
            uint32_t value = 0;
            // Once f.value is nonzero, another request to ask again falls to the next branch and
            // its first payload byte is returned, so the exchange cannot go round forever.
            if (m.type == 4 && read_join_ask_again(m.payload, &value) && !f.value) {
                f.value = value;
                peer.send(datagram(0, join_request_msg(f)), server_port);
            } else if (m.type == 4 && !m.payload.empty()) {
                return m.payload[0];
            } else if (m.type == 3) {
                return 0;
            }
        }
    }
    return -1;
}

TEST(NetgameRun, TwoClientsJoinOneRenamesOneIsKickedTheOtherLeaves) {
    SKIP_UNLESS(sample_built(), "the runnable root is not built");
    dedicated_server server(config());
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();

    game_client alice("Alice", server.port);
    EXPECT_TRUE(shows(server, "Alice has joined the game.", 0));
    EXPECT_TRUE(shows(alice, "STATE 10 dm01.zql", 0));
    game_client bob("Bob", server.port);
    EXPECT_TRUE(shows(server, "Bob has joined the game.", 0));
    EXPECT_TRUE(shows(bob, "STATE 10 dm01.zql", 0));
    EXPECT_TRUE(shows(alice, "CON: Bob has joined the game.", 0));

    EXPECT_TRUE(lists(server, {"Alice", "Bob"}));

    size_t at = server.out.size();
    size_t bob_at = bob.out.size();
    alice.command("name Carol");
    EXPECT_TRUE(shows(server, "Alice is now known as Carol", at));
    EXPECT_TRUE(shows(bob, "CON: Alice is now known as Carol", bob_at));

    size_t alice_at = alice.out.size();
    bob_at = bob.out.size();
    server.command("kick bob");
    EXPECT_TRUE(shows(bob, "You were kicked from the game.", bob_at));
    EXPECT_TRUE(shows(bob, "STATE 2", bob_at));
    EXPECT_TRUE(shows(alice, "CON: Bob was kicked or lost the connection.", alice_at));

    at = server.out.size();
    alice.command("quit");
    EXPECT_TRUE(shows(server, "Carol has left the game.", at));
    at = server.out.size();
    server.command("info");
    // Waiting for this line proves that the reply has begun; without it the search for a missing
    // "Clients:" would also pass on no output at all.
    EXPECT_TRUE(shows(server, "framerate / fps - ", at));
    EXPECT_EQ(server.out.text().find("Clients:", at), std::string::npos) << server.out.text();
}

TEST(NetgameRun, RefusalsAsATable) {
    SKIP_UNLESS(sample_built(), "the runnable root is not built");
    dedicated_server server(config("Secret", 3));
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();
    join_request_fields good = join_request_for(server.root(), "Guest");
    good.password = "Secret";

    struct row {
        const char *what;
        join_request_fields f;
        int reason;
    };
    // Each row starts from the accepted request and changes one field, so the expected reason can
    // only come from that field.
    auto with = [&](auto change) {
        join_request_fields f = good;
        change(f);
        return f;
    };
    // Flipping a bit or adding one differs from whatever the sample's real values are. "Secre" is
    // a prefix of the password and catches a comparison that stops early, while the last row
    // expects 0 because this password is compared without regard to case.
    const row rows[] = {
        {"another version", with([](auto &f) { f.version = 12; }), 8},
        {"other tables", with([](auto &f) { f.tables_checksum ^= 1; }), 7},
        {"other table size", with([](auto &f) { f.tables_size += 1; }), 7},
        {"no password", with([](auto &f) { f.password = ""; }), 3},
        {"wrong password", with([](auto &f) { f.password = "Secre"; }), 3},
        {"the password in other case", with([](auto &f) { f.password = "SECRET"; }), 0},
    };
    uint32_t address = NET_LOOPBACK + 10;
    for (const row &r : rows) {
        raw_peer peer(address++);
        EXPECT_EQ(answer_to(peer, server.port, r.f), r.reason) << r.what;
    }

    // A connected player asking again is in the game already.
    game_peer in_game;
    in_game.server.port = server.port;
    join_request_fields f = good;
    // The server runs in another process, so the callback only sleeps for 2 ms and has no server
    // frame to step.
    ASSERT_TRUE(in_game.join(
        f, [] { usleep(2000); }, 20000));
    in_game.send_raw(join_request_msg(f));
    int reason = -1;
    for (int i = 0; i < 500 && reason < 0; ++i) {
        usleep(10000);
        in_game.work();
        game_msg_in m;
        if (in_game.take(4, &m) && !m.payload.empty()) reason = m.payload[0];
    }
    EXPECT_EQ(reason, 4) << "already in the game";

    // Three places. Accepted guests that never connect take none of them,
    // however many; connected players do, and then a request is refused.
    for (int i = 0; i < 5; ++i) {
        raw_peer guest(address++);
        EXPECT_EQ(answer_to(guest, server.port, f), 0) << "guest " << i;
    }
    // Declared outside the loop so that both still exist when the fourth peer asks; with in_game
    // they make three of three.
    game_peer second, third;
    for (game_peer *p : {&second, &third}) {
        p->server.port = server.port;
        ASSERT_TRUE(p->join(
            f, [] { usleep(2000); }, 20000));
    }
    raw_peer fourth(address++);
    EXPECT_EQ(answer_to(fourth, server.port, f), 1) << "full";
}

// A client whose copy of the server's level differs leaves again at once.
TEST(NetgameRun, ClientWithAnotherLevelLeaves) {
    SKIP_UNLESS(sample_built(), "the runnable root is not built");
    dedicated_server server(config());
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();
    game_client eve("Eve", server.port, [](const std::string &root) {
        // Only the title of dm01 is changed and dm02 is written as it was, so this one difference
        // has to be enough to make the client leave.
        zql_level changed = sample_dm_level_describe(0);
        changed.title = "Not the server's";
        std::vector<pack_item> items = {{"dm01.zql", zql_build(changed)},
                                        {"dm02.zql", zql_build(sample_dm_level_describe(1))}};
        ASSERT_TRUE(pack_write(root + "/levels1.ypp", items));
    });
    EXPECT_TRUE(shows(server, "Eve does not have the server's level.", 0));
    EXPECT_TRUE(shows(eve, "Your copy of the level is missing or differs", 0));
    EXPECT_TRUE(shows(eve, "STATE 2", 0));
    // State 32 is what a client shows on its way into a level, as the rotation test sees it, so
    // its absence means the client left before that.
    EXPECT_EQ(eve.out.text().find("STATE 32"), std::string::npos) << eve.out.text();
}

// A server with Alice and Bob in the game on its first level.
class NetgameRunTwoPlayers : public testing::Test {
  protected:
    // The server comes first because the clients need its port. A skip or a failed ASSERT here
    // also keeps the test body from running, so the bodies may use all three pointers.
    void SetUp() override {
        SKIP_UNLESS(sample_built(), "the runnable root is not built");
        server = std::make_unique<dedicated_server>(config());
        ASSERT_TRUE(server->wait_ready("dm01.zql")) << server->out.text();
        alice = std::make_unique<game_client>("Alice", server->port);
        bob = std::make_unique<game_client>("Bob", server->port);
        ASSERT_TRUE(shows(*alice, "STATE 10 dm01.zql", 0));
        ASSERT_TRUE(shows(*bob, "STATE 10 dm01.zql", 0));
    }
    // Members are destroyed in reverse order, so both clients end before the server they are
    // connected to.
    std::unique_ptr<dedicated_server> server;
    std::unique_ptr<game_client> alice, bob;
};

TEST_F(NetgameRunTwoPlayers, LevelRotationThroughLimboWithBothClientsFollowing) {
    size_t a = alice->out.size(), b = bob->out.size();
    server->command("level dm02");
    EXPECT_TRUE(shows(*alice, "STATE 33 dm01.zql", a));
    EXPECT_TRUE(shows(*bob, "STATE 33 dm01.zql", b));
    // Between the levels nobody joins.
    raw_peer late(NET_LOOPBACK + 40);
    // This has to be asked right after both clients show state 33, while the server is still
    // between levels; once dm02 runs, reason 5 would no longer be the answer.
    EXPECT_EQ(answer_to(late, server->port, join_request_for(server->root(), "Late")), 5);

    EXPECT_TRUE(shows(*alice, "STATE 10 dm02.zql", a));
    EXPECT_TRUE(shows(*bob, "STATE 10 dm02.zql", b));
    EXPECT_NE(alice->out.text().find("STATE 32 dm02.zql", a), std::string::npos);
    ASSERT_TRUE(server->wait_ready("dm02.zql"));
    EXPECT_TRUE(lists(*server, {"Alice", "Bob"}));
}

// Junk from everywhere: cut short, of unknown and wrong-direction types,
// naming other players, from addresses that are nobody's. The players stay.
TEST_F(NetgameRunTwoPlayers, ServerSurvivesAFloodWithItsPlayersInTheGame) {
    std::vector<std::unique_ptr<raw_peer>> peers;
    for (uint32_t i = 0; i < 8; ++i)
        peers.push_back(std::make_unique<raw_peer>(NET_LOOPBACK + 50 + i));
    uint64_t seed = 45;
    // A fixed seed makes the flood the same on every run. The shift drops the weaker low bits of
    // the generator, and n must not be 0.
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(seed >> 33) % n;
    };
    for (int i = 0; i < 100000; ++i) {
        net_bytes d{static_cast<uint8_t>(next(4))}; // channel, 3 is no channel
        uint8_t type = static_cast<uint8_t>(next(60));
        net_bytes payload(next(40));
        for (uint8_t &c : payload)
            c = static_cast<uint8_t>(next(256));
        if (!payload.empty() && next(2)) payload[0] = static_cast<uint8_t>(next(3)); // a real id
        // One message in four is given a length from 0 to 79 that has nothing to do with its
        // payload of 0 to 39 bytes.
        net_bytes msg = game_msg(type, payload, next(4) == 0 ? static_cast<int>(next(80)) : -1);
        d.insert(d.end(), msg.begin(), msg.end());
        // One datagram in eight is cut. d holds at least the channel byte, so next never gets 0,
        // and the new size is always smaller than the old, down to nothing.
        if (next(8) == 0) d.resize(next(static_cast<uint32_t>(d.size())));
        peers[next(8)]->send(d, server->port);
        // A pause of 5 ms after every 256 datagrams lets the server empty its socket; otherwise
        // the system would drop much of the flood before the server saw it.
        if (i % 256 == 255) usleep(5000);
    }
    EXPECT_TRUE(lists(*server, {"Alice", "Bob"}));
    size_t at = server->out.size();
    server->command("info stats");
    const auto refused = server->out.rest_of_line("Refused: ", LONG_MS, at);
    ASSERT_TRUE(refused) << server->out.text();
    // The bound is far below the 100000 sent because the number that arrives varies; it shows that
    // the flood reached the server's message check.
    EXPECT_GT(std::atoi(refused->c_str()), 1000) << "unknown types: " << *refused;
    // Both still hear the server.
    size_t b = bob->out.size();
    alice->command("name Carol");
    EXPECT_TRUE(shows(*bob, "CON: Alice is now known as Carol", b));
    // The search starts at the first state 10, so the menu state before the join does not count,
    // and the blank after the 2 keeps states such as 29 from matching.
    for (game_client *c : {alice.get(), bob.get()})
        EXPECT_EQ(c->out.text().find("STATE 2 ", c->out.text().find("STATE 10")), std::string::npos)
            << c->out.text();
}

} // namespace
