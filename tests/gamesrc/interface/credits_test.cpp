/*
 * Drives the credits, end game, help and upsell screens through the real state stack and checks
 * their text, fades, timing and the state they lead to. A test requests a state or calls
 * endgame_start, then fe_frames makes the change happen, so a pending state and the current state
 * are checked separately. Input comes either from window events or from a direct call of a key
 * handler. Two clocks matter: fades and scrolling follow frametime, while the waits before input
 * counts follow the timestamp clock, which tests move with timestamp_advance_clocks.
 */
#include "fe_env.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/help.h"
#include "gamesrc/interface/upsell.h"
#include "tests/support/stand_ins.h"
#include "ysdk/input/key.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "tests/support/interface_probes.h"

#include <SDL.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

class Credits : public testing::Test {
  protected:
    void SetUp() override {
        fe_reset();
        // No player to fade: the end game goes on at once.
        stand_in_set<void(float, void (*)())>("endgame_fade",
                                              [](float, void (*done)()) { done(); });
    }
    void TearDown() override {
        fe_reset();
        game_campaign_ended = false;
        fe_hook = fe_hooks{};
        stand_in_set<void(float, void (*)())>("endgame_fade", nullptr);
    }
    // Runs frames until the state changes or n frames have passed.
    int frames_until_not(int state, int n) {
        // A result of n usually means the state never changed, so callers check the state
        // afterwards; the limit keeps a stuck state from hanging the run.
        int i = 0;
        while (gameseq_get_state() == state && i < n) {
            fe_frames(1);
            ++i;
        }
        return i;
    }
};

using CreditsDeath = Credits;

// The German section comes first in the file, so the reader has to pass over it to reach #English.
// The break replaces the space between the two pieces, and the blank line is kept as an empty
// line.
TEST_F(Credits, SectionOfTheLanguageIsWrappedToTheScreen) {
    // 100 characters at 6 pixels: wider than 640 - 64, so two pieces.
    std::string longline = std::string(50, 'a') + " " + std::string(49, 'b');
    fe_table("credits.tbl", "// who made it\n#German\nNicht\n#End\n#English\nFirst\n\n" + longline +
                                "\nLast\n#End\n");
    credits_read_table();
    EXPECT_EQ(std::string(credits_get_text()),
              "First\n\n" + std::string(50, 'a') + "\n" + std::string(49, 'b') + "\nLast\n");
}

TEST_F(Credits, LongSectionIsCutAtTheLastWholeLine) {
    // Each line counts 1 piece + 90 characters: 62 of them fit in 5696.
    std::string table = "#English\n";
    for (int i = 0; i < 70; ++i)
        table += std::string(90, char('a' + i % 26)) + "\n";
    fe_table("credits.tbl", table + "#End\n");
    credits_read_table();
    std::string text = credits_get_text();
    // 62 lines x 91 = 5642 fits in 5696, while a 63rd would make 5733. The text therefore ends
    // with line index 61, of the letter 'a' + 9, and holds no part of the next line.
    EXPECT_EQ(text.size(), 62u * 91u);
    EXPECT_EQ(text.substr(61 * 91), std::string(90, char('a' + 61 % 26)) + "\n");
}

TEST_F(CreditsDeath, MalformedTablesNameTheFileAndLine) {
    // The threadsafe style runs each exit check in a fresh process that repeats the test up to
    // that point, so the tables written before the check exist there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fe_table("credits.tbl", "#German\nNur Deutsch\n#End\n");
    EXPECT_EXIT(credits_read_table(), testing::ExitedWithCode(1),
                "credits.tbl\", at line #1\nExpected #English");
    fe_table("credits.tbl", "#English\none\ntwo\n");
    EXPECT_EXIT(credits_read_table(), testing::ExitedWithCode(1),
                "credits.tbl\", at line #4\nExpected #End");
    fe_table("credits.tbl", "#English\n" + std::string(300, 'x') + "\n#End\n");
    EXPECT_EXIT(credits_read_table(), testing::ExitedWithCode(1), "at line #2");
    // Removing the file is not enough, because the file system was started while it existed.
    // Writing other.tbl is done for the restart inside fe_table. The root folder is shared by the
    // run, so a later test that reads credits.tbl must write it again.
    std::remove((fe_root() + "/credits.tbl").c_str());
    fe_table("other.tbl", "");
    EXPECT_EXIT(credits_read_table(), testing::ExitedWithCode(1), "Could not open credits.tbl!");
}

TEST_F(Credits, EscapeFadesOutAfterTheFadeInAndGoesBack) {
    fe_table("credits.tbl", "#English\nThanks\n#End\n");
    credits_read_table();
    gameseq_set_state(GS_MAIN_MENU, true);
    fe_frames(1);
    gameseq_push_state(GS_CREDITS, false, 0);
    // The menu may hold on to the screen for some frames before it lets the credits in, so the
    // test waits for the change instead of counting frames.
    frames_until_not(GS_MAIN_MENU, 100);
    ASSERT_EQ(gameseq_get_state(), GS_CREDITS);
    EXPECT_TRUE(credits_is_fading_in());
    fe_key(SDL_SCANCODE_ESCAPE);
    fe_frames(1);
    EXPECT_FALSE(credits_is_fading_out()) << "Esc during the fade-in does nothing";
    // 100 frames of 0.01 s make one second, which is enough to finish the fade-in.
    fe_frames(100);
    EXPECT_FALSE(credits_is_fading_in());
    EXPECT_EQ(credits_get_fade(), 1.0f);
    fe_key(SDL_SCANCODE_ESCAPE);
    fe_frames(1);
    EXPECT_TRUE(credits_is_fading_out());
    int n = frames_until_not(GS_CREDITS, 200);
    // The fade-out also takes about a second. The range leaves room for rounding in the added
    // frame times and for the frame already run above.
    EXPECT_GE(n, 99);
    EXPECT_LE(n, 102);
    EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU);
}

TEST_F(Credits, AfterTheCampaignOrOverNothingTheyEndInTheMainMenu) {
    for (bool campaign : {true, false}) {
        fe_reset();
        // Set after fe_reset, which leaves the flag alone. With false, the credits start over an
        // empty stack, so there is no state beneath them to return to.
        game_campaign_ended = campaign;
        // This name is no entry of endgame.tbl: it leads straight to the credits instead of the
        // end game screen.
        endgame_start("CALL_CREDITS");
        EXPECT_EQ(gameseq_get_pending_state(), GS_CREDITS);
        // Outlasts the one-second fade-in, during which Esc would be ignored.
        fe_frames(101);
        fe_key(SDL_SCANCODE_ESCAPE);
        frames_until_not(GS_CREDITS, 200);
        EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU) << campaign;
    }
}

TEST_F(Credits, ScrollWrapsBelowTheScreen) {
    fe_table("credits.tbl", "#English\nThanks\n#End\n");
    credits_read_table();
    gameseq_set_state(GS_CREDITS, true);
    fe_frames(1);
    // One frame of 0.01 s moves the text 0.4 pixels, so it scrolls at 40 pixels a second.
    EXPECT_NEAR(credits_get_scroll_y(), 480.0f - 0.4f, 0.01f);
    frametime = 0.25f;
    // "Thanks" is 8 pixels high: up 10 a frame, gone above after 49 frames.
    fe_frames(48);
    // At -0.4 the lower part of the 8-pixel line is still on the screen, so it must not wrap yet.
    // The next frame reaches -10.4, and the position restarts at exactly 480 without carrying the
    // remainder over.
    EXPECT_NEAR(credits_get_scroll_y(), 480.0f - 0.4f - 480.0f, 0.05f);
    fe_frames(1);
    EXPECT_EQ(credits_get_scroll_y(), 480.0f);
}

// Covers both layouts, with the text on the line after the language tag or on the same line, and
// an end mark in capitals. The lookups below use another letter case than the names here, so
// matching must ignore case.
const char *const endgame_tbl = R"(// Two entries
$Name: "first"
En:
One.
#end
Gr:
Eins.
#end
$Name: "Second"
En: Two,
and three.
#END
)";

TEST_F(Credits, EndGameTextComesFromItsEntry) {
    fe_table("endgame.tbl", endgame_tbl);
    struct {
        const char *name, *text;
    } cases[] = {{"FIRST", "One.\n"},
                 {"second", "Two,\nand three.\n"},
                 {"third", "Missing endgame text for third\n"}};
    // An unknown name yields a message as the text and the screen still opens, unlike a known
    // entry without the language, which ends the program.
    for (const auto &c : cases) {
        endgame_start(c.name);
        EXPECT_EQ(gameseq_get_pending_state(), GS_END_GAME);
        fe_frames(1);
        EXPECT_EQ(std::string(endgame_get_text()), c.text) << c.name;
        fe_reset();
    }
}

TEST_F(CreditsDeath, EndGameEntryWithoutTheLanguageStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fe_table("endgame.tbl", "$Name: \"x\"\nGr:\nEins\n#end\n");
    // Stays outside the exit check because it only requests the state. The table is read when the
    // next frame enters it, and that is where the program stops.
    endgame_start("x");
    EXPECT_EXIT(fe_frames(1), testing::ExitedWithCode(1),
                "Missing English \\(En:\\) entry in endgame.tbl!");
}

TEST_F(Credits, EndGameLeavesOnEscapeOrALateClick) {
    fe_table("endgame.tbl", endgame_tbl);
    endgame_start("first");
    fe_frames(1);
    // The button stays down through both frames, so the second one accepts a held button without a
    // new press. It is released afterwards so that it does not reach the next part.
    fe_mouse_button(true);
    fe_frames(1);
    EXPECT_EQ(gameseq_get_pending_state(), 0) << "a click in the first second";
    timestamp_advance_clocks(1000);
    fe_frames(1);
    EXPECT_EQ(gameseq_get_pending_state(), GS_LEAVE_GAME);
    fe_mouse_button(false);

    fe_reset();
    endgame_start("first");
    fe_frames(1);
    // Esc has no one-second wait: the clock is not advanced here.
    fe_key(SDL_SCANCODE_ESCAPE);
    fe_frames(1);
    EXPECT_EQ(gameseq_get_pending_state(), GS_LEAVE_GAME);
}

TEST_F(Credits, EndGameWaitsForThePlayersFade) {
    static void (*pending_done)() = nullptr;
    static float seconds = 0;
    stand_in_set<void(float, void (*)())>("endgame_fade", [](float s, void (*done)()) {
        seconds = s;
        pending_done = done;
    });
    endgame_start("first");
    EXPECT_EQ(gameseq_get_pending_state(), 0);
    EXPECT_EQ(seconds, 1.5f);
    pending_done();
    EXPECT_EQ(gameseq_get_pending_state(), GS_END_GAME);
    EXPECT_STREQ(endgame_get_requested(), "first");
}

TEST_F(Credits, HelpPagesCycleAndEscapeGoesBack) {
    gameseq_set_state(GS_MAIN_MENU, true);
    fe_frames(1);
    gameseq_push_state(GS_HELP, false, 0);
    frames_until_not(GS_MAIN_MENU, 100);
    ASSERT_EQ(gameseq_get_state(), GS_HELP);
    EXPECT_EQ(help_get_page(), 0);
    // Left from page 0 wraps to 1 and Page Down from 1 wraps to 0, so there are exactly two pages.
    help_key_handler(KEY_LEFT);
    EXPECT_EQ(help_get_page(), 1);
    help_key_handler(KEY_PAGEDOWN);
    EXPECT_EQ(help_get_page(), 0);
    help_key_handler(KEY_ESC);
    // One frame is enough to go back, since help has no fade-out.
    fe_frames(1);
    EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU);
}

TEST_F(Credits, UpsellPicturesAdvanceOnTimeOrInput) {
    gameseq_set_state(GS_UPSELL, true);
    fe_frames(1);
    EXPECT_EQ(upsell_get_index(), 0);
    fe_key(SDL_SCANCODE_SPACE);
    fe_frames(1);
    EXPECT_EQ(upsell_get_index(), 0) << "a key in the first second";
    timestamp_advance_clocks(1000);
    fe_key(SDL_SCANCODE_SPACE);
    fe_frames(1);
    EXPECT_EQ(upsell_get_index(), 1);
    // The one-second wait starts again with each picture, so a key that follows at once is
    // dropped.
    fe_key(SDL_SCANCODE_SPACE);
    fe_frames(1);
    EXPECT_EQ(upsell_get_index(), 1) << "a second key within the second";

    // Without input: 4, 10 and 5 seconds.
    fe_reset();
    gameseq_set_state(GS_UPSELL, true);
    fe_frames(1);
    // Each pair stops 1 ms short of a picture's time and then completes it, such as 3999 + 1 =
    // 4000. The third pair moves the index past the last picture and requests the main menu.
    for (int ms : {3999, 1, 9999, 1, 4999, 1}) {
        int before = upsell_get_index();
        timestamp_advance_clocks(ms);
        fe_frames(1);
        EXPECT_EQ(upsell_get_index(), ms == 1 ? before + 1 : before) << ms;
    }
    EXPECT_EQ(gameseq_get_pending_state(), GS_MAIN_MENU);
}

} // namespace
