// The player list: its circular links, the local slots, and the "name"
// command.
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/player/player.h"
#include "ysdk/console/console.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks the circular player list as players are created and deleted, and the limits of the name
// command. walk follows next from the head until it returns there, testing the back links on the
// way; it stops at 100 so that a broken ring cannot hang the run. The list is global, so the
// fixture empties it around each test.
std::vector<player *> walk() {
    std::vector<player *> out;
    if (!player_list) return out;
    player *p = player_list;
    do {
        EXPECT_EQ(p->next->prev, p);
        out.push_back(p);
        p = p->next;
    } while (p != player_list && out.size() < 100);
    return out;
}

class Players : public testing::Test {
  protected:
    void SetUp() override { player_delete_all(); }
    void TearDown() override { player_delete_all(); }
};

TEST_F(Players, ListStaysCircularAsPlayersComeAndGo) {
    player_module_init(false);
    player *a = player_create(false);
    player *b = player_create(false);
    EXPECT_EQ(walk(), (std::vector<player *>{local_player, a, b}));
    player_delete(local_player);
    EXPECT_EQ(player_list, a) << "the head's successor becomes the head";
    EXPECT_EQ(local_player, nullptr);
    EXPECT_EQ(walk(), (std::vector<player *>{a, b}));
    player_delete(a);
    player_delete(b);
    EXPECT_EQ(player_list, nullptr);
}

TEST_F(Players, RemotePlayersGoAndTheLocalOnesStay) {
    player_module_init(false);
    player *second = player_create(true);
    ASSERT_TRUE(second);
    // The module made the first local player and second took the other slot, so this request gets
    // null.
    EXPECT_EQ(player_create(true), nullptr) << "a third local player";
    player_create(false);
    player_create(false);
    player_delete_all_remote();
    EXPECT_EQ(walk(), (std::vector<player *>{local_player}));
    // The second local player has gone along with the remote ones, which brings the count from 2
    // back to 1.
    EXPECT_EQ(local_player_count, 1);
    EXPECT_EQ(local_players[0], local_player);
    // A dedicated server has no local player.
    player_module_init(true);
    EXPECT_EQ(player_list, nullptr);
}

TEST_F(Players, NameCommandRefusesLongNamesAndReplacesFormatCharacters) {
    player_module_init(false);
    // The command receives 50%\off; the percent sign and the backslash each become an underscore.
    console_execute("name \"50%\\off\"");
    EXPECT_STREQ(local_player->name, "50__off");
    console_execute("name abcdefghijklmnopqrst");
    EXPECT_STREQ(local_player->name, "abcdefghijklmnopqrst");
    // Twenty characters fit. This name has 21 and is refused whole, not cut, so the earlier name
    // stays.
    console_execute("name abcdefghijklmnopqrstu");
    EXPECT_STREQ(local_player->name, "abcdefghijklmnopqrst") << "21 characters are refused";
}

} // namespace
