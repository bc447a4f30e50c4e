/*
 * Drives the popup box mostly by calling its key handler directly, and checks which button is
 * selected, where the panel stands and which callback runs. The callbacks capture nothing, so they
 * report by appending to the shared list heard, which the fixture empties before each test. Only
 * one box can be open at a time, so a test that opens several must close or answer each before the
 * next. The last test goes through the game sequence instead, with a recording state beneath the
 * box and a key typed on the window.
 */
#include "fe_env.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/zq/zq.h"
#include "ysdk/input/key.h"
#include "tests/support/interface_probes.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int KEY_N = 0x31, KEY_Y = 0x15;

std::vector<std::string> heard;
char typed[64];

class Popup : public testing::Test {
  protected:
    void SetUp() override {
        fe_reset();
        heard.clear();
    }
    // With zq_dedicated left on, no box would open in the tests that follow.
    void TearDown() override {
        fe_reset();
        zq_dedicated = false;
    }
};

TEST_F(Popup, QuestionRunsTheChosenAnswerAndCloses) {
    // Enter gives the answer of the selected button, where 1 is Yes and 0 is No. N and Y answer by
    // themselves whatever is selected, so each is tried with the other button selected.
    struct {
        int selection;
        int key;
        const char *answer;
    } cases[] = {{1, KEY_ENTER, "yes"}, {0, KEY_ENTER, "no"}, {1, KEY_N, "no"}, {0, KEY_Y, "yes"}};
    for (const auto &c : cases) {
        heard.clear();
        popup_question(
            "Title", "Text", [] { heard.push_back("yes"); }, [] { heard.push_back("no"); },
            c.selection);
        ASSERT_TRUE(popup_is_open());
        popup_key_handler(c.key);
        EXPECT_EQ(heard, std::vector<std::string>{c.answer}) << c.selection << " " << c.key;
        EXPECT_FALSE(popup_is_open());
        EXPECT_FALSE(popup_button_enabled(0) || popup_button_enabled(1));
    }
}

TEST_F(Popup, PanelStandsSoThatTheTopButtonIsAt244) {
    const char *captions[4] = {"a", "b", "c", "d"};
    // Indexed by the number of buttons, entry 0 unused. Buttons are counted from the bottom, so
    // the top one is n - 1. Each further button moves the panel down by 38, as in 110 + 3 * 38 =
    // 224 for four, and this keeps the top button at 244.
    const int panel_y[5] = {0, 110, 148, 186, 224};
    for (int n = 1; n <= 4; ++n) {
        popup_choice("T", "x", n, captions, nullptr, 0, nullptr);
        EXPECT_EQ(popup_button_panel_y(), panel_y[n]) << n;
        int x, y, w, h;
        popup_button_rect(n - 1, &x, &y, &w, &h);
        EXPECT_EQ(y, 244) << n;
        EXPECT_EQ(x, 241);
        for (int i = 0; i < POPUP_MAX_BUTTONS; ++i)
            EXPECT_EQ(popup_button_enabled(i), i < n);
        popup_close();
    }
}

TEST_F(Popup, FocusWrapsOverEnabledButtonsOnly) {
    const char *captions[3] = {"a", "b", "c"};
    popup_choice("T", "x", 3, captions, nullptr, 0, nullptr);
    popup_key_handler(KEY_TAB); // down from the lowest wraps to the highest
    EXPECT_EQ(popup_get_selection(), 2);
    popup_key_handler(KEY_UP); // up from the highest skips the unused ones
    EXPECT_EQ(popup_get_selection(), 0);
    // Shift with Tab goes up like the Up key, from 0 to 1.
    popup_key_handler(KEY_SHIFTED | KEY_TAB);
    EXPECT_EQ(popup_get_selection(), 1);
}

TEST_F(Popup, ASecondRequestWhileOpenChangesNothing) {
    popup_message(
        "First", "one", [] { heard.push_back("first"); }, false);
    const char *captions[2] = {"a", "b"};
    popup_choice("Second", "two", 2, captions, nullptr, 1, nullptr);
    popup_question("Third", "three", nullptr, nullptr, 1);
    // 110 is the panel height for a single button: the box still has the shape of the first
    // message, not the two buttons of the later requests.
    EXPECT_EQ(popup_button_panel_y(), 110);
    EXPECT_FALSE(popup_button_enabled(1));
    EXPECT_EQ(popup_get_selection(), 0);
    popup_key_handler(0x18); // O
    EXPECT_EQ(heard, std::vector<std::string>{"first"});

    // A callback that closes the box may open the next; that one stays open.
    popup_message(
        "First", "one",
        [] {
            // The callback closes its own box before opening the next. The key handler must not
            // close anything after the callback returns, or it would take the new box away.
            popup_dismiss();
            popup_message("Next", "two", nullptr, false);
        },
        false);
    popup_key_handler(KEY_ENTER);
    EXPECT_TRUE(popup_is_open());

    popup_close();
    zq_dedicated = true;
    popup_message("Server", "none", nullptr, false);
    EXPECT_FALSE(popup_is_open());
}

TEST_F(Popup, InputGoesToTheFieldAndEnterPressesOk) {
    popup_message(
        "Password", nullptr,
        [] {
            int n = popup_get_input(typed, sizeof typed);
            heard.push_back(std::string(typed) + "/" + std::to_string(n));
        },
        true);
    popup_set_input_masked(true);
    // The input field has a selection number of its own, 4, after the button numbers. While it is
    // selected, keys become text, yet Enter still presses OK.
    EXPECT_EQ(popup_get_selection(), 4);
    for (int key : {0x1E, 0x30, 0x2E, 79}) // a b c, keypad 1
        popup_key_handler(key);
    popup_key_handler(KEY_ENTER);
    EXPECT_EQ(heard, std::vector<std::string>{"abc1/4"});
    EXPECT_FALSE(popup_is_open());

    char small[3];
    // The text outlives the box and can be read again. It is cut to fit with its terminator: three
    // bytes hold "ab", and the result counts the characters copied, not those typed.
    EXPECT_EQ(popup_get_input(small, sizeof small), 2);
    EXPECT_STREQ(small, "ab");
}

// A state that records the argument of each frame.
std::vector<int> frame_args;
void recording_frame(int arg) {
    frame_args.push_back(arg);
}

TEST_F(Popup, StateBeneathRunsFrozenWhileOpen) {
    // The table is local and only the main menu's frame is filled in, so the game's own table must
    // be back in use before this function returns.
    gameseq_state_handlers table[GAMESEQ_NUM_STATES] = {};
    table[GS_MAIN_MENU].frame = recording_frame;
    gameseq_use_table(table);
    frame_args.clear();
    gameseq_set_state(GS_MAIN_MENU, true);
    fe_frames(1);
    popup_question(
        "Q", "?", [] { heard.push_back("yes"); }, nullptr, 1);
    fe_frames(2);
    // Typed on the window, the key reaches the box through its own pump.
    fe_key(SDL_SCANCODE_Y);
    fe_frames(1);
    fe_frames(1);
    gameseq_use_table(zq_get_state_table());
    // The argument is 1 while a box is open. One frame before the box gives 0, two with it open
    // give 1, 1, the frame in which Y is read still gives 1, and the frame after it closes gives
    // 0.
    EXPECT_EQ(frame_args, (std::vector<int>{0, 1, 1, 1, 0}));
    EXPECT_EQ(heard, std::vector<std::string>{"yes"});
}

} // namespace
