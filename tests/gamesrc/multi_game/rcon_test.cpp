// The remote console on a dedicated server in this process: who gets the
// rights, which lines run, the wrong passwords counted and locked out, and
// the servers that take no rcon at all.
#include "tests/support/netgame_fixture.h"

#include "gamesrc/multi_game/multi_rcon.h"
#include "gamesrc/multi_game/multi_session.h"
#include "ysdk/console/console.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the server and its peers in one process, so nothing moves until a test steps them. A test
// sends a request or a line, calls frames(), and then checks the rights flag in the server's own
// player record, the rcon counters and the chat the peers received. Counters and lockouts outlive
// a test unless they are forgotten, which the fixture does before and after. The last test needs
// no server and runs console commands as a client.
constexpr const char *PASSWORD = "Open99sesame";

class Rcon : public NetgameServer {
  protected:
    void SetUp() override {
        NetgameServer::SetUp();
        multi_set_dedicated(true);
        std::snprintf(netgame.rcon_password, sizeof netgame.rcon_password, "%s", PASSWORD);
        // The tests compare the counters with absolute numbers, so wrong guesses left by an
        // earlier test would break them.
        multi_rcon_forget();
        ASSERT_TRUE(join(alice, "Alice"));
        ASSERT_TRUE(join(bob, "Bob"));
        frames();
    }
    void TearDown() override {
        multi_rcon_forget();
        NetgameServer::TearDown();
    }
    // The server steps before the peers in each round, so its answers can be picked up in the same
    // round; ten rounds leave room for the way there and back.
    void frames() {
        for (int i = 0; i < 10; ++i) {
            server_frame();
            alice.work();
            bob.work();
        }
    }
    // A peer whose player is gone, for instance after a kick, is not found and counts as holding
    // nothing.
    bool holds(const game_peer &p) {
        player *pl = multi_player_find_by_id(p.net_id);
        return pl && (pl->net->flags & NETPLAYER_RCON);
    }
    // The chat texts a peer heard since last asked.
    std::vector<std::string> chat_of(game_peer &p) {
        std::vector<std::string> out;
        game_msg_in m;
        while (p.take(MULTI_MSG_CHAT_LINE, &m)) {
            game_payload_reader r{m.payload};
            EXPECT_EQ(r.u8(), MULTI_NO_NET_ID);
            // This byte is not checked, but it must be read so that the text starts at the right
            // place.
            r.u8();
            out.push_back(r.str());
        }
        return out;
    }
    game_peer alice, bob;
};

TEST_F(Rcon, RightPasswordGrantsAndIsAnnouncedWrongOnesAreSilentAndCounted) {
    // Empties the queues of what was said during the joins, so that later checks see only the rcon
    // announcements.
    chat_of(alice);
    chat_of(bob);
    // The first three differ in case, by a missing last character and by an extra one. All four
    // must be compared and the right password still accepted afterwards, so MULTI_RCON_TRIES has
    // to be above 4.
    for (const char *wrong : {"open99sesame", "Open99sesam", "Open99sesame!", ""}) {
        alice.send_reliable(rcon_request_msg(wrong));
        frames();
        EXPECT_FALSE(holds(alice)) << wrong;
    }
    EXPECT_EQ(multi_rcon_get_counts().wrong, 4u);
    EXPECT_TRUE(chat_of(alice).empty()) << "a wrong password gets no answer";

    alice.send_reliable(rcon_request_msg(PASSWORD));
    frames();
    EXPECT_TRUE(holds(alice));
    std::vector<std::string> told = {"Alice was granted rcon"};
    EXPECT_EQ(chat_of(alice), told);
    EXPECT_EQ(chat_of(bob), told);

    // One holder at a time: the last to give the password.
    bob.send_reliable(rcon_request_msg(PASSWORD));
    frames();
    EXPECT_TRUE(holds(bob));
    EXPECT_FALSE(holds(alice));
    EXPECT_EQ(multi_rcon_get_counts().granted, 2u);
}

TEST_F(Rcon, OnlyTheHolderRunsLinesAndOnlyKickAndLevel) {
    alice.send_reliable(rcon_request_msg(PASSWORD));
    frames();
    ASSERT_TRUE(holds(alice));
    struct row {
        game_peer *from;
        const char *line;
        bool runs;
    };
    // The order matters: the last row really removes Bob, and the rows before it expect two
    // players. They cover a sender without the rights, a command in other case, a leading blank, a
    // longer word that begins with kick, and a command that is not on offer.
    const row rows[] = {
        {&bob, "kick Alice", false},    {&alice, "KICK Bob", false}, {&alice, " kick Bob", false},
        {&alice, "kickban Bob", false}, {&alice, "info", false},     {&alice, "kick Bob", true},
    };
    for (const row &r : rows) {
        uint32_t refused = multi_rcon_get_counts().refused_lines;
        r.from->send_reliable(rcon_msg(r.line));
        frames();
        EXPECT_EQ(multi_player_count(), r.runs ? 1 : 2) << r.line;
        EXPECT_EQ(multi_rcon_get_counts().refused_lines, refused + (r.runs ? 0 : 1)) << r.line;
    }
    EXPECT_STREQ(player_list->name, "Alice");
    // The level line goes only to the check, so no level change is started here.
    EXPECT_TRUE(multi_rcon_line_allowed("level dm02"));
}

// Wrong passwords lock out the address they came from, whatever port each
// comes from: a guesser that joins again from new ports gets no more
// tries, and for a while not even the right password is compared there.
// The operator at another address gets in meanwhile.
TEST_F(Rcon, WrongPasswordsLockOutTheirAddressOnEveryPortAndNoOtherAddress) {
    // The earlier peers are kept, so each new one joins beside them from a port of its own.
    std::vector<std::unique_ptr<game_peer>> mallory;
    auto pump = [&] {
        for (int i = 0; i < 10; ++i) {
            server_frame();
            for (auto &m : mallory)
                m->work();
        }
    };
    // Three joins from 127.0.0.3, three guesses each.
    int guesses = 0;
    for (int k = 0; k < 3; ++k) {
        mallory.push_back(std::make_unique<game_peer>(NET_LOOPBACK + 2));
        ASSERT_TRUE(join(*mallory.back(), ("Mallory" + std::to_string(k)).c_str()));
        for (int i = 0; i < 3; ++i, ++guesses)
            mallory.back()->send_reliable(rcon_request_msg("guess" + std::to_string(guesses)));
        pump();
    }
    // Nine guesses are sent in all: with a limit of 5, say, 5 would count as wrong and the other 4
    // as locked.
    EXPECT_EQ(multi_rcon_get_counts().wrong, static_cast<uint32_t>(MULTI_RCON_TRIES));
    EXPECT_EQ(multi_rcon_get_counts().locked, static_cast<uint32_t>(guesses - MULTI_RCON_TRIES));
    mallory.push_back(std::make_unique<game_peer>(NET_LOOPBACK + 2));
    ASSERT_TRUE(join(*mallory.back(), "Mallory3"));
    mallory.back()->send_reliable(rcon_request_msg(PASSWORD));
    pump();
    for (auto &m : mallory)
        EXPECT_FALSE(holds(*m));

    alice.send_reliable(rcon_request_msg(PASSWORD));
    frames();
    EXPECT_TRUE(holds(alice));

    // The clock is moved instead of waiting. The wait gives back a single try, which is enough for
    // the right password.
    net_clock::advance(MULTI_RCON_TRY_BACK_MS);
    mallory.back()->send_reliable(rcon_request_msg(PASSWORD));
    pump();
    EXPECT_TRUE(holds(*mallory.back())) << "one try back after the wait";
}

TEST_F(Rcon, ListenServerOrEmptyPasswordGrantsNothing) {
    // In both passes the request carries the same text that the server holds, so a refusal cannot
    // come from a mismatch. The sum of 0 below shows that nothing was even counted as wrong.
    for (bool dedicated : {false, true}) {
        multi_set_dedicated(dedicated);
        std::snprintf(netgame.rcon_password, sizeof netgame.rcon_password, "%s",
                      dedicated ? "" : PASSWORD);
        alice.send_reliable(rcon_request_msg(dedicated ? "" : PASSWORD));
        frames();
        EXPECT_FALSE(holds(alice)) << dedicated;
    }
    EXPECT_EQ(multi_rcon_get_counts().granted + multi_rcon_get_counts().wrong, 0u);
}

// On a client the commands check their argument before anything is sent.
TEST(RconClient, CommandsSayWhatIsWrongWithTheirArgument) {
    multi_forget();
    multi_player_install();
    player_module_init(false);
    multi_set_in_netgame(true);
    multi_set_server(false);
    console_set_dedicated(false);
    struct row {
        const char *line;
        const char *said;
    };
    // The first argument has 17 characters, one more than allowed.
    const row rows[] = {
        {"rcon_request 12345678901234567", "Rcon password must be 16 characters or less"},
        {"rcon_request two words", "Put a password with blanks in double quotes."},
        {"rcon_request", "Usage: rcon_request <password>"},
    };
    for (const row &r : rows) {
        int before = console_lines_written();
        EXPECT_EQ(console_execute(r.line), 0) << r.line;
        // Exactly one new line must have been written, or the ring line read next could be an old
        // one.
        ASSERT_EQ(console_lines_written(), before + 1) << r.line;
        EXPECT_STREQ(console_ring_line(0, nullptr), r.said);
    }
    // The console mode and the player state are shared by the whole process, so they are put back
    // for the tests that follow.
    console_set_dedicated(true);
    multi_forget();
    player_delete_all();
}

} // namespace
