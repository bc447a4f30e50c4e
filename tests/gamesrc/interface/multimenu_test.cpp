// The multiplayer menu: its buttons fresh and over a running netgame, the
// player's name typed into the panel, and the characters stepped through.
#include "fe_env.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/multi_screens/multimenu.h"
#include "gamesrc/player/player.h"
#include "tests/support/stand_ins.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace {

// A frame runs after each key, so a key is handled before the next one is sent and meets whatever
// state the earlier one left.
void keys(std::initializer_list<SDL_Scancode> codes) {
    for (SDL_Scancode c : codes) {
        fe_key(c);
        fe_frames(1);
    }
}

int characters = 0;

class MultiMenu : public testing::Test {
  protected:
    void SetUp() override {
        fe_reset();
        multimenu_forget();
        player_module_init(false);
        player_set_name(local_player, "Zed");
        local_player->multi_character = 0;
        stand_in_set<int()>("multimenu_character_count", [] { return characters; });
    }
    void TearDown() override {
        fe_hook = fe_hooks{};
        stand_in_set<int()>("multimenu_character_count", nullptr);
        menu_over_game = false;
        fe_reset();
        player_delete_all();
    }
    // The flag is set before the first frame runs in the new state. The sixty frames after it let
    // the buttons come to rest, since tests compare their exact positions.
    void enter(bool over_game) {
        gameseq_set_state(GS_MULTI_MENU, true);
        menu_over_game = over_game;
        fe_frames(1);
        ASSERT_EQ(gameseq_get_state(), GS_MULTI_MENU);
        fe_frames(60);
    }
    // Needs the button column to hold the keys, because P is a button's hotkey. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    void open_player_panel() {
        keys({SDL_SCANCODE_P});
        fe_frames(60);
        ASSERT_EQ(multimenu_get_view().current_panel, 0);
        ASSERT_TRUE(multimenu_get_view().panel_focus);
    }
};

TEST_F(MultiMenu, OverANetgameOnlyPlayerAndBackStackWithoutAGap) {
    enter(false);
    multimenu_view v = multimenu_get_view();
    EXPECT_EQ(v.button_y[MULTIMENU_PLAYER], 58);
    EXPECT_EQ(v.button_y[MULTIMENU_JOIN], 119);
    EXPECT_EQ(v.button_y[MULTIMENU_CREATE], 180);
    EXPECT_EQ(v.button_y[MULTIMENU_BACK], 241);

    fe_reset();
    enter(true);
    v = multimenu_get_view();
    EXPECT_FALSE(v.enabled[MULTIMENU_JOIN]);
    EXPECT_FALSE(v.enabled[MULTIMENU_CREATE]);
    // Buttons stand 61 apart from 58, so with Join and Create gone Back moves up to the second
    // place, 58 + 61 = 119.
    EXPECT_EQ(v.button_y[MULTIMENU_BACK], 119);
    // Their hotkeys do nothing; Down skips them.
    keys({SDL_SCANCODE_J, SDL_SCANCODE_C});
    EXPECT_EQ(gameseq_get_state(), GS_MULTI_MENU);
    keys({SDL_SCANCODE_DOWN});
    EXPECT_EQ(multimenu_get_view().focus, MULTIMENU_BACK);
}

TEST_F(MultiMenu, TheNameTypedBecomesThePlayersUpToThirtyCharacters) {
    enter(false);
    open_player_panel();
    EXPECT_STREQ(multimenu_get_view().name_text, "Zed");
    keys({SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_M,
          SDL_SCANCODE_KP_7});
    EXPECT_STREQ(local_player->name, "m7");
    EXPECT_TRUE(multimenu_get_view().name_changed);
    for (int i = 0; i < 40; ++i)
        keys({SDL_SCANCODE_A});
    // Two characters are already there and forty more are typed; of those 42 the name keeps 30.
    EXPECT_EQ(std::string(local_player->name).size(), 30u);
    // Escape hands the keys back to the buttons.
    keys({SDL_SCANCODE_ESCAPE});
    EXPECT_FALSE(multimenu_get_view().panel_focus);
    EXPECT_EQ(gameseq_get_state(), GS_MULTI_MENU);
}

TEST_F(MultiMenu, CharacterArrowsWrap) {
    // Each case gives the character count, the presses of Right, the character expected after
    // them, and the one expected after two presses of Left. With three characters: 0 to 1, then 1
    // to 0 to 2. With a single one each step lands on 0 again.
    for (auto [count, right, expect_right, left2] :
         {std::tuple{3, 1, 1, 2}, std::tuple{1, 1, 0, 0}}) {
        characters = count;
        fe_reset();
        // The first case ends on character 2, which does not exist when the count is 1, so the
        // second must start again from 0.
        local_player->multi_character = 0;
        enter(false);
        open_player_panel();
        keys({SDL_SCANCODE_TAB});
        // The arrows answer Left and Right only while lit: the group's focus
        // lights them all.
        for (int i = 0; i < right; ++i)
            keys({SDL_SCANCODE_RIGHT});
        EXPECT_EQ(local_player->multi_character, expect_right) << count;
        keys({SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT});
        EXPECT_EQ(local_player->multi_character, left2) << count;
    }
    // The count outlives this test, so it goes back to its starting value.
    characters = 0;
}

} // namespace
