// Hosting, chat and the remote console end to end over 127.0.0.1, played
// through the games' keys: a player hosts from the menu and another joins
// and chats with it; an operator on a client runs a dedicated server.
#include "tests/gamesrc/multi_game/netgame_procs.h"
#include "tools/dedicated_config_writer.h"
#include "tests/support/runnable.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

using namespace netgame_procs;

void keys(game_client &c, std::initializer_list<const char *> names) {
    for (const char *n : names)
        c.command(std::string("KEY ") + n);
}

// A line typed into the open console and entered.
void type_in_console(game_client &c, const std::string &line) {
    c.command("TYPE " + line);
    keys(c, {"Return"});
}

std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HostRun, HostedFromTheMenuAJoinerChatsWithTheHost) {
    SKIP_UNLESS(sample_built(), "the runnable root is not built");
    game_client host("Hana", 0, nullptr, "-notracker");
    ASSERT_TRUE(shows(host, "STATE 2 ", 0));
    ASSERT_TRUE(open_multiplayer_menu(host));
    keys(host, {"C"});
    ASSERT_TRUE(shows(host, "STATE 31 ", 0));
    // The server options, the first level of the list chosen, out, Start.
    keys(host, {"O", "Tab", "Tab", "Tab", "Tab", "Return", "Escape", "S"});
    ASSERT_TRUE(shows(host, "STATE 10 dm01.zql", 0));

    game_client bob("Bob", host.port);
    EXPECT_TRUE(shows(host, "CON: Bob has joined the game.", 0));
    ASSERT_TRUE(shows(bob, "STATE 10 dm01.zql", 0));

    // From the client's console: printed there once the host relays it.
    size_t h = host.out.size(), b = bob.out.size();
    bob.command("say hello host");
    EXPECT_TRUE(shows(host, "CON: Bob:  hello host", h));
    EXPECT_TRUE(shows(bob, "CON: Bob:  hello host", b));

    // From the host's chat line, opened in the game with T.
    keys(host, {"T"});
    host.command("TYPE hi Bob");
    keys(host, {"Return"});
    EXPECT_TRUE(shows(bob, "CON: Hana:  hi Bob", b));
    EXPECT_TRUE(shows(host, "CON: Hana:  hi Bob", h));
}

TEST(RconRun, AnOperatorOnAClientRunsTheDedicatedServer) {
    SKIP_UNLESS(sample_built(), "the runnable root is not built");
    dedicated_block block;
    block.rcon_password = "Open99sesame";
    dedicated_server server(dedicated_config_text({block}));
    ASSERT_TRUE(server.wait_ready("dm01.zql")) << server.out.text();
    game_client alice("Alice", server.port);
    game_client eve("Eve", server.port);
    ASSERT_TRUE(shows(alice, "STATE 10 dm01.zql", 0));
    ASSERT_TRUE(shows(eve, "STATE 10 dm01.zql", 0));

    // Without rights nothing runs; a wrong password gets no answer.
    size_t s = server.out.size();
    keys(alice, {"`"});
    type_in_console(alice, "rcon kick Eve");
    type_in_console(alice, "rcon_request wrong_one");
    EXPECT_TRUE(shows(server, "Rcon: a wrong password from", s));
    EXPECT_EQ(server.out.text().find("wrong_one"), std::string::npos);

    size_t a = alice.out.size(), e = eve.out.size();
    type_in_console(alice, "rcon_request Open99sesame");
    EXPECT_TRUE(shows(alice, "CON: Server:  Alice was granted rcon", a));
    EXPECT_TRUE(shows(eve, "CON: Server:  Alice was granted rcon", e));
    EXPECT_EQ(eve.out.text().find("STATE 2 ", e), std::string::npos) << "the first kick ran";

    type_in_console(alice, "rcon kick Eve");
    EXPECT_TRUE(shows(eve, "STATE 2 ", e));
    EXPECT_TRUE(shows(server, "Eve was kicked", s));

    // The lines typed are kept for recall, but no password.
    std::string history = file_text(alice.root() + "/console_history");
    EXPECT_NE(history.find("rcon kick Eve"), std::string::npos);
    for (const char *secret : {"Open99sesame", "wrong_one"}) {
        EXPECT_EQ(history.find(secret), std::string::npos) << secret;
        EXPECT_EQ(alice.out.text().find(secret), std::string::npos) << secret;
    }
}

} // namespace
