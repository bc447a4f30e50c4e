/*
 * Runs the main menu on the state stack, fresh or over a game, and checks which buttons it shows,
 * how it slides, and what its keys request. The helper enter brings the menu up; keys then go
 * straight to mainmenu_key_handler, and to popup_key_handler while a question is open. Results are
 * read from mainmenu_get_view and from the pending or current state. Some keys request a state at
 * once, while others first slide the menu out, so those tests must run frames before the state
 * changes.
 */
#include "fe_env.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "ysdk/input/key.h"
#include "tests/support/interface_probes.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Keyboard scan codes, not character codes.
constexpr int KEY_C = 0x2E, KEY_N = 0x31, KEY_O = 0x18, KEY_Q = 0x10, KEY_Y = 0x15;

class MainMenu : public testing::Test {
  protected:
    void SetUp() override { fe_reset(); }
    void TearDown() override {
        fe_hook = fe_hooks{};
        fe_reset();
    }
    // The menu entered with the given state beneath it (0: fresh).
    void enter(int below = 0) {
        // The state below needs a frame of its own to become current before the menu is pushed
        // over it. The last frame then enters the menu and already moves its slide once. A failed
        // ASSERT here leaves only this helper, not the test that called it.
        if (below) {
            gameseq_set_state(below, true);
            fe_frames(1);
            gameseq_push_state(GS_MAIN_MENU, false, 0);
        } else {
            gameseq_set_state(GS_MAIN_MENU, true);
        }
        fe_frames(1);
        ASSERT_EQ(gameseq_get_state(), GS_MAIN_MENU);
    }
    // The shown buttons in column order with their y.
    std::vector<std::pair<int, int>> column() {
        mainmenu_view v = mainmenu_get_view();
        std::vector<std::pair<int, int>> out;
        // Goes by button number, so the expected lists must stand in that order and not merely in
        // order of height.
        for (int i = 0; i < MAINMENU_BUTTONS; ++i)
            if (v.shown[i]) out.push_back({i, v.button_y[i]});
        return out;
    }
};

TEST_F(MainMenu, ButtonsShownFreshAndOverAGame) {
    using col = std::vector<std::pair<int, int>>;
    enter();
    // Each shown button stands 61 pixels below the one before, starting at 58: 58, 119, 180 and so
    // on. Hidden buttons leave no gap, so the same button has another y in each of the three
    // cases.
    EXPECT_EQ(column(), (col{{MAINMENU_NEW_GAME, 58},
                             {MAINMENU_LOAD_GAME, 119},
                             {MAINMENU_MULTIPLAYER, 180},
                             {MAINMENU_OPTIONS, 241},
                             {MAINMENU_CREDITS, 302},
                             {MAINMENU_QUIT, 363}}));
    EXPECT_EQ(mainmenu_get_view().focus, MAINMENU_NEW_GAME);

    fe_reset();
    enter(GS_GAMEPLAY);
    EXPECT_EQ(column(), (col{{MAINMENU_SAVE_GAME, 58},
                             {MAINMENU_LOAD_GAME, 119},
                             {MAINMENU_OPTIONS, 180},
                             {MAINMENU_CREDITS, 241},
                             {MAINMENU_RESUME, 302},
                             {MAINMENU_QUIT, 363}}));

    fe_reset();
    // Set before the menu is entered and cleared at the end of the test, because neither the
    // fixture nor fe_reset restores it.
    netgame_mode.in_netgame = true;
    enter(GS_GAMEPLAY);
    EXPECT_EQ(column(), (col{{MAINMENU_MULTIPLAYER, 58},
                             {MAINMENU_OPTIONS, 119},
                             {MAINMENU_CREDITS, 180},
                             {MAINMENU_RESUME, 241},
                             {MAINMENU_QUIT, 302}}));
    netgame_mode = {};
}

TEST_F(MainMenu, SlidesInAndOutAtTheirSpeeds) {
    enter();
    mainmenu_view v = mainmenu_get_view();
    ASSERT_EQ(v.button_w, 104);
    // The column starts one button width left of its resting place: 11 - 104 = -93.
    EXPECT_EQ(v.column_start, 11.0f - 104.0f);
    // The entry frame moved them once already; nine more frames of 10 ms.
    fe_frames(9);
    v = mainmenu_get_view();
    // Ten frames make 0.1 s: the title is at 637 - 204.8 = 432.2 and the column at -93 + 41.6 =
    // -51.4.
    EXPECT_NEAR(v.title_x, 637.0f - 2048.0f * 0.1f, 0.01f);
    EXPECT_NEAR(v.column_x, -93.0f + 4.0f * 104.0f * 0.1f, 0.01f);
    // Both slides last a quarter of a second, 512 / 2048 and 104 / 416, so 25 frames. After 30
    // they must rest exactly on their targets.
    fe_frames(20);
    v = mainmenu_get_view();
    EXPECT_EQ(v.title_x, 125.0f);
    EXPECT_EQ(v.column_x, 11.0f);

    // Credits slides the menu out; the state changes once the column is back.
    mainmenu_key_handler(KEY_C);
    int frames = 0;
    while (gameseq_get_state() == GS_MAIN_MENU && frames < 100) {
        fe_frames(1);
        ++frames;
    }
    EXPECT_EQ(gameseq_get_state(), GS_CREDITS);
    // The way out takes the same 25 frames, with up to two more for rounding and the change of
    // state.
    EXPECT_GE(frames, 25);
    EXPECT_LE(frames, 27);
    v = mainmenu_get_view();
    EXPECT_EQ(v.column_x, v.column_start);
    EXPECT_EQ(v.title_x, 637.0f);
}

TEST_F(MainMenu, KeysWorkWhileSlidingIn) {
    enter();
    // No frames are run after enter, so the slide has only begun. Focus moves among the shown
    // buttons only, so the step after New Game is Load Game.
    mainmenu_key_handler(KEY_TAB);
    EXPECT_EQ(mainmenu_get_view().focus, MAINMENU_LOAD_GAME);
    mainmenu_key_handler(KEY_UP);
    mainmenu_key_handler(KEY_UP);
    EXPECT_EQ(mainmenu_get_view().focus, MAINMENU_QUIT) << "Up wraps past the first";
    mainmenu_key_handler(KEY_DOWN);
    EXPECT_EQ(mainmenu_get_view().focus, MAINMENU_NEW_GAME);
    mainmenu_key_handler(KEY_ENTER);
    EXPECT_TRUE(popup_is_open()) << "New Game answers with the popup";
    // One enabled button means the popup is a notice to confirm, not a question, and no state is
    // requested behind it.
    EXPECT_TRUE(popup_button_enabled(0));
    EXPECT_FALSE(popup_button_enabled(1));
    EXPECT_EQ(gameseq_get_pending_state(), 0);
}

// This edition starts single-player levels only through -level and the
// level scripts, even with a level loader present.
TEST_F(MainMenu, NewGameIsNotAvailableEvenWithALevelLoader) {
    fe_hook.new_game = [](const char *) {};
    enter();
    mainmenu_key_handler(KEY_N);
    EXPECT_TRUE(popup_is_open());
    EXPECT_EQ(gameseq_get_pending_state(), 0);
}

TEST_F(MainMenu, ButtonsNotShownDoNothingAndOptionsOpenOverAGame) {
    enter(GS_GAMEPLAY);
    mainmenu_key_handler(KEY_N); // New Game is not shown over a game
    EXPECT_FALSE(popup_is_open());
    EXPECT_EQ(gameseq_get_pending_state(), 0);
    // The key of a button that is not shown does not move the focus either.
    EXPECT_EQ(mainmenu_get_view().focus, MAINMENU_SAVE_GAME);
    EXPECT_TRUE(mainmenu_get_view().enabled[MAINMENU_OPTIONS]);
    mainmenu_key_handler(KEY_O);
    EXPECT_FALSE(popup_is_open());
    // Requested by the key itself, with no frame in between, unlike Credits, which waits for the
    // slide.
    EXPECT_EQ(gameseq_get_pending_state(), GS_OPTIONS_MENU);
}

TEST_F(MainMenu, EscapeOverAGameResumes) {
    enter(GS_GAMEPLAY);
    mainmenu_key_handler(KEY_ESC);
    // The menu slides out before the game returns, so 40 frames leave room beyond the 25 of the
    // slide.
    for (int i = 0; i < 40 && gameseq_get_state() == GS_MAIN_MENU; ++i)
        fe_frames(1);
    EXPECT_EQ(gameseq_get_state(), GS_GAMEPLAY);

    fe_reset();
    enter();
    mainmenu_key_handler(KEY_ESC); // fresh: nowhere to go back to
    fe_frames(40);
    EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU);
}

TEST_F(MainMenu, QuitAsksFirst) {
    enter();
    // Lets the slide-in finish, so the menu is at rest when the question opens.
    fe_frames(30);
    mainmenu_key_handler(KEY_Q);
    ASSERT_TRUE(popup_is_open());
    EXPECT_EQ(gameseq_get_pending_state(), 0);
    popup_key_handler(KEY_N);
    EXPECT_FALSE(popup_is_open());
    EXPECT_TRUE(mainmenu_get_view().active) << "No leaves the menu where it was";

    mainmenu_key_handler(KEY_Q);
    popup_key_handler(KEY_Y);
    // Yes makes the menu inactive and requests the state right away; the fe_reset below drops that
    // request before the second part.
    EXPECT_EQ(gameseq_get_pending_state(), GS_QUIT);
    EXPECT_FALSE(mainmenu_get_view().active);

    // Over a game the question leaves the game for the main menu.
    fe_reset();
    enter(GS_GAMEPLAY);
    mainmenu_key_handler(KEY_Q);
    popup_key_handler(KEY_Y);
    // The same question leads to another state here, because there is a game beneath the menu to
    // leave first.
    EXPECT_EQ(gameseq_get_pending_state(), GS_LEAVE_GAME);
}

} // namespace
