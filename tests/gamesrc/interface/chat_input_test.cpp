// The in-game chat line: when it opens, what typing does to it, its
// length limit, and how it closes.
#include "fe_env.h"

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "ysdk/input/key.h"

#include <gtest/gtest.h>
#include <string>

namespace {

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

    for (int key : {KEY_H, KEY_I, KEY_SHIFTED | KEY_1, int{KEY_TAB}, int{KEY_UP}})
        chat_input_key(key);
    EXPECT_STREQ(chat_input_line(), "hi!") << "keys without a printable character add nothing";

    for (int i = 0; i < 300; ++i)
        chat_input_key(KEY_Z);
    std::string full = "hi!" + std::string(CHAT_MAX_TEXT - 3, 'z');
    EXPECT_EQ(chat_input_line(), full);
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

} // namespace
