// The netgame end to end over 127.0.0.1: the dedicated server program and
// headless game clients in processes of their own, driven through their
// consoles and watched through what their consoles show.
#include "netgame_procs.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace netgame_procs;

// The first $Map is the level the server comes up on, which is why the test waits for dm01.zql on
// the server and on both clients.
const char *const CONFIG = R"(#Dedicated Server Options

$Name:                  "test"
$Server Name:           "Test server"
$Game Type:             "DM"
$Max Players:           4
$Password:              ""
$Rcon Password:         ""
$Max Time:              60
$Max Kills:             50
$Max Captures:          5
$Delvecut Limit:        64
$Team Damage:           false
$Fall Damage:           false
$Weapons Stay:          false
$Force Respawn:         false
$Balance Teams:         false
$Map:                   "dm01.zql"
$Map:                   "dm02.zql"

#End
)";

// The limit is for one wait, not for the whole test: each call of shows may take up to 90 seconds.
constexpr int LONG_MS = 90000;

// The text shows up in the process's output after position from.
template <class P> testing::AssertionResult shows(P &p, const std::string &what, size_t from) {
    if (p.out.wait_for(what, LONG_MS, from) != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited for: " << what << "\n---\n" << p.out.text();
}

TEST(NetgameRun, TwoClientsJoinOneRenamesOneIsKickedTheOtherLeaves) {
    if (!sample_built()) GTEST_SKIP() << "the runnable root is not built";
    dedicated_server server(CONFIG);
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();

    // Alice must be in the level before Bob's process starts, or she could miss the line
    // announcing him.
    game_client alice("Alice", server.port);
    EXPECT_TRUE(shows(server, "Alice has joined the game.", 0));
    EXPECT_TRUE(shows(alice, "STATE 10 dm01.zql", 0));
    game_client bob("Bob", server.port);
    EXPECT_TRUE(shows(server, "Bob has joined the game.", 0));
    EXPECT_TRUE(shows(bob, "STATE 10 dm01.zql", 0));
    EXPECT_TRUE(shows(alice, "CON: Bob has joined the game.", 0));

    // The mark is taken before the command, so a quick answer still lies after it and older output
    // cannot match.
    size_t at = server.out.size();
    server.command("info");
    EXPECT_TRUE(shows(server, "Clients:\nAlice - ", at));
    EXPECT_TRUE(shows(server, "\nBob - ", at));

    // One rename shows in two processes, so both marks come first; a mark taken after the server's
    // wait could already be past Bob's line.
    at = server.out.size();
    size_t bob_at = bob.out.size();
    alice.command("name Carol");
    EXPECT_TRUE(shows(server, "Alice is now known as Carol", at));
    EXPECT_TRUE(shows(bob, "CON: Alice is now known as Carol", bob_at));

    size_t alice_at = alice.out.size();
    bob_at = bob.out.size();
    // The name is given in lower case, so this also needs the kick to find "Bob" regardless of
    // case.
    server.command("kick bob");
    EXPECT_TRUE(shows(bob, "You were kicked from the game.", bob_at));
    EXPECT_TRUE(shows(bob, "STATE 2", bob_at));
    EXPECT_TRUE(shows(alice, "CON: Bob was kicked or lost the connection.", alice_at));

    at = server.out.size();
    // The server must announce her leaving under the new name, Carol.
    alice.command("quit");
    EXPECT_TRUE(shows(server, "Carol has left the game.", at));
    at = server.out.size();
    server.command("info");
    EXPECT_TRUE(shows(server, "framerate / fps - ", at));
    // Absence cannot be waited for, so the framerate line first shows that the answer is arriving;
    // searching from at keeps out the list printed by the earlier info.
    EXPECT_EQ(server.out.text().find("Clients:", at), std::string::npos) << server.out.text();
}

} // namespace
