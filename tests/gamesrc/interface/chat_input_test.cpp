// The in-game chat line: when it opens, what typing does to it, its
// length limit, and how it closes.
#include "fe_env.h"

#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/player/player.h"
#include "tools/net_loopback.h"
#include "ysdk/input/key.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Feeds key codes straight to chat_input_key and reads the line back, with no keyboard or screen
// input involved. The first test covers opening, typing, the length limit and closing; the second
// covers the pace of sending, on a clock it moves itself. Both begin and end with multi_forget,
// because the netgame state is global.
constexpr int KEY_H = 0x23, KEY_I = 0x17, KEY_1 = 0x02, KEY_Z = 0x2C;

TEST(ChatInput, OpensInANetgameTakesTypingAndStopsAtItsLimit) {
    multi_forget();
    chat_input_open(CHAT_TO_ALL);
    EXPECT_FALSE(chat_input_is_open()) << "outside a netgame";
    multi_set_in_netgame(true);
    netgame.game_type = MULTI_DEATHMATCH;
    chat_input_open(CHAT_TO_TEAM);
    EXPECT_FALSE(chat_input_is_open()) << "no team chat in deathmatch";
    chat_input_open(CHAT_TO_ALL);
    ASSERT_TRUE(chat_input_is_open());

    // Five keys but three characters: shifted 1 gives the exclamation mark, while Tab and Up give
    // nothing.
    for (int key : {KEY_H, KEY_I, KEY_SHIFTED | KEY_1, int{KEY_TAB}, int{KEY_UP}})
        chat_input_key(key);
    EXPECT_STREQ(chat_input_line(), "hi!") << "keys without a printable character add nothing";

    for (int i = 0; i < 300; ++i)
        chat_input_key(KEY_Z);
    // The three characters already typed count towards the limit, so only CHAT_MAX_TEXT - 3 of the
    // 300 fit.
    std::string full = "hi!" + std::string(CHAT_MAX_TEXT - 3, 'z');
    EXPECT_EQ(chat_input_line(), full);
    // A full line can still be edited: Backspace frees one place and the h takes it.
    chat_input_key(KEY_BACKSP);
    chat_input_key(KEY_H);
    EXPECT_EQ(chat_input_line(), full.substr(0, CHAT_MAX_TEXT - 1) + "h");

    chat_input_key(KEY_ESC);
    EXPECT_FALSE(chat_input_is_open());
    EXPECT_STREQ(chat_input_line(), "");
    chat_input_open(CHAT_TO_ALL);
    chat_input_key(KEY_ENTER);
    EXPECT_FALSE(chat_input_is_open()) << "Enter on an empty line closes it";
    multi_forget();
}

// A player's lines go no faster than its server passes them on: beyond the
// pace Enter keeps the line (and beeps), and it goes once time has passed.
TEST(ChatInput, LinesOverTheSendersPaceStayOnTheLine) {
    // Installed before any line is sent, so that the pace is measured on a clock that moves only
    // when the test says so.
    net_clock::install();
    multi_forget();
    multi_player_install();
    player_module_init(false);
    multi_set_in_netgame(true);
    multi_set_server(false);
    netgame.game_type = MULTI_DEATHMATCH;
    // Returns whether Enter closed the line, which is how a sent line is told from a refused one.
    auto say_hi = [] {
        chat_input_open(CHAT_TO_ALL);
        chat_input_render();
        chat_input_key(KEY_H);
        chat_input_key(KEY_I);
        chat_input_key(KEY_ENTER);
        return !chat_input_is_open();
    };
    // No time passes here, so the whole burst is used up and the next line is refused.
    for (int i = 0; i < CHAT_BURST; ++i)
        EXPECT_TRUE(say_hi()) << i;
    EXPECT_FALSE(say_hi());
    EXPECT_TRUE(chat_input_is_open());
    EXPECT_STREQ(chat_input_line(), "hi") << "the refused line stays";
    // One pace's worth of time allows one more line, and Enter alone sends the text that was kept.
    net_clock::advance(CHAT_PACE_MS);
    chat_input_key(KEY_ENTER);
    EXPECT_FALSE(chat_input_is_open());
    multi_forget();
    player_delete_all();
    net_clock::uninstall();
}

} // namespace
