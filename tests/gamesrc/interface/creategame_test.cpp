// The create-game screen driven by typed keys: every option's way into the
// netgame settings at Start, the levels in the order chosen, a Start with
// no level, and the way in from the main menu and back.
#include "fe_env.h"

#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_screens/creategame.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/player/player.h"
#include "gamesrc/zq/switches.h"
#include "tests/support/temp_dir.h"
#include "tools/pack_writer.h"
#include "ysdk/os/registry.h"
#include "ysdk/yfile/packfile.h"
#include "tests/support/interface_probes.h"

#include <SDL.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Plays the create-game screen through the keyboard and checks what Start leaves in the global
// netgame settings. SetUp gives it a pack of made-up levels, a settings directory of its own and
// fresh player and netgame state. The tests press keys with a frame after each, let sliding panels
// come to rest, and read creategame_get_view while the screen is up. Panel O holds the server's
// options and levels, panel A the limits and rules, and S starts the game.
constexpr const char *LEVEL_PACK = "cglevels.ypp";
// The six rule bits under test. Masking with them keeps the checks free of other bits in
// netgame.flags.
constexpr uint32_t RULE_FLAGS = NETGAME_TEAM_DAMAGE | NETGAME_FALL_DAMAGE |
                                NETGAME_FALL_DAMAGE_OLD | NETGAME_WEAPONS_STAY |
                                NETGAME_FORCE_RESPAWN | NETGAME_BALANCE_TEAMS;

// A frame follows each key, so that a change of focus or panel caused by one key is in force
// before the next arrives.
void keys(std::initializer_list<SDL_Scancode> codes) {
    for (SDL_Scancode c : codes) {
        fe_key(c);
        fe_frames(1);
    }
}

void tabs(int n) {
    for (int i = 0; i < n; ++i)
        keys({SDL_SCANCODE_TAB});
}

// Long enough for a panel to slide out and the next one in.
void settle() {
    fe_frames(60);
}

class CreateGame : public testing::Test {
  protected:
    void SetUp() override {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        // Copied at once, since the setenv below may make the pointer from getenv invalid.
        saved_config = old ? old : "";
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        fe_reset();
        std::vector<pack_item> levels;
        // Listed in this order; quarry01 is no netgame level and m_arena
        // fits neither game type.
        for (const char *name : {"dm01.zql", "dm02.zql", "dm03.zql", "ctf01.zql", "quarry01.zql",
                                 "m_arena.zql", "DM01.zql"})
            levels.push_back({name, {1, 2, 3}});
        // The pack has to be on the disk before packfile_add can take it in.
        ASSERT_TRUE(pack_write(fe_root() + "/" + LEVEL_PACK, levels));
        ASSERT_TRUE(packfile_add(LEVEL_PACK));
        // Choices made on the screen in an earlier test are dropped here, as are that test's
        // netgame settings just below.
        creategame_forget();
        multi_forget();
        multi_player_install();
        player_module_init(false);
        gameplay_level_install(); // the start begins a new game
        zq_switches.no_tracker = true;
        // The second game type's name; a box takes no empty caption.
        localize_add_string("CTF", 724);
        // Known starting values, which the rows below type onto or expect unchanged. They go into
        // the test's own settings directory, because XDG_CONFIG_HOME was changed first.
        reg_write_string(nullptr, "ServerName", "Srv");
        reg_write_string(nullptr, "ServerPassword", "");
        reg_write_int(nullptr, "ServerPasswordChecked", 0);
    }
    void TearDown() override {
        fe_reset();
        multi_forget();
        player_delete_all();
        zq_switches.no_tracker = false;
        // If the variable was not set before, it is now set but empty, which the XDG rules treat
        // alike.
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    }
    void enter() {
        gameseq_set_state(GS_MULTI_CREATE_GAME, true);
        fe_frames(1);
        ASSERT_EQ(gameseq_get_state(), GS_MULTI_CREATE_GAME);
    }
    // The server options panel in, its first level chosen and the panel out.
    void choose_first_level() {
        keys({SDL_SCANCODE_O});
        // Tabs until the focus is on index 4, the list of levels, wherever it began. The bound of
        // 7 ends the loop even if that index never comes up.
        for (int i = 0; i < 7 && creategame_get_view().panel_focus_index != 4; ++i)
            tabs(1);
        // Enter picks the level under the cursor, and Escape sends the panel away so that the S
        // key can reach the Start button.
        keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE});
        settle();
    }
    // A missing value reads as the empty string.
    std::string registry(const char *name) {
        char text[REG_STRING_SIZE] = {};
        reg_read_string_default(nullptr, name, text, "", sizeof text);
        return text;
    }
    temp_dir config{"creategame_config"};
    std::string saved_config;
};

TEST_F(CreateGame, EveryOptionReachesTheNetgameAtStart) {
    // One case of the table. The order matters: the screen takes its first values from the
    // registry when it is built, so before() runs ahead of enter(), choose() works on the screen,
    // and check() looks at the netgame after Start.
    struct row {
        const char *what;
        std::function<void()> before; // the registry before the screen is built
        std::function<void()> choose; // keys on the screen, before Start
        std::function<void()> check;
    };
    const row rows[] = {
        {"nothing changed", [] {}, [] {},
         [] {
             EXPECT_STREQ(netgame.server_name, "Srv");
             EXPECT_EQ(netgame.max_players, 8);
             EXPECT_EQ(netgame.game_type, MULTI_DEATHMATCH);
             EXPECT_STREQ(netgame.password, "");
             EXPECT_EQ(netgame.delvecut_limit, 64);
             EXPECT_EQ(netgame.max_time, 1800.0f);
             EXPECT_EQ(netgame.max_kills, 30);
             EXPECT_EQ(netgame.max_captures, 5);
             EXPECT_EQ(netgame.flags & RULE_FLAGS, 0u);
             EXPECT_EQ(netgame.levels, std::vector<std::string>{"dm01.zql"});
         }},
        {"the server's name", [] {},
         [] {
             // The name box has the focus when the panel opens, so a space and a 2 turn Srv into
             // Srv 2.
             keys({SDL_SCANCODE_O, SDL_SCANCODE_SPACE, SDL_SCANCODE_2, SDL_SCANCODE_ESCAPE});
             settle();
         },
         [this] {
             EXPECT_STREQ(netgame.server_name, "Srv 2");
             EXPECT_EQ(registry("ServerName"), "Srv 2");
         }},
        {"more and fewer players", [] {},
         [] {
             keys({SDL_SCANCODE_O});
             tabs(2);
             // One step is two players: from 8 the keys lead to 10, 12 and back to 10.
             keys({SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_ESCAPE});
             settle();
         },
         [] { EXPECT_EQ(netgame.max_players, 10); }},
        {"a password ticked and typed", [] {},
         [] {
             keys({SDL_SCANCODE_O});
             tabs(3);
             // Enter ticks the box, and only then do the letters go into the password.
             keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_P, SDL_SCANCODE_W, SDL_SCANCODE_ESCAPE});
             settle();
         },
         [this] {
             EXPECT_STREQ(netgame.password, "pw");
             EXPECT_EQ(registry("ServerPassword"), "pw");
             int checked = 0;
             reg_read_int(nullptr, "ServerPasswordChecked", &checked, 0);
             EXPECT_EQ(checked, 1);
             // The settings file that holds it is its owner's alone.
             for (const auto &e : std::filesystem::recursive_directory_iterator(config.path()))
                 if (e.is_regular_file()) {
                     struct stat st {};
                     ASSERT_EQ(stat(e.path().c_str(), &st), 0);
                     // The mask 077 picks the rights of the group and of others: mode 0600 leaves
                     // 0, while 0644 would leave 044 and fail.
                     EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
                 }
         }},
        {"a password kept but not ticked",
         [] { reg_write_string(nullptr, "ServerPassword", "old"); },
         [] {
             keys({SDL_SCANCODE_O});
             tabs(3);
             // The box cannot be typed into while the box is not ticked.
             keys({SDL_SCANCODE_X, SDL_SCANCODE_ESCAPE});
             settle();
             // The old password stays in the box, yet the check after Start expects none in the
             // netgame, because the box is not ticked.
             EXPECT_EQ(creategame_get_view().password, "old");
             EXPECT_FALSE(creategame_get_view().password_enabled);
         },
         [] { EXPECT_STREQ(netgame.password, ""); }},
        {"capture the flag", [] {},
         [] {
             // Tab goes to the game type and Right picks the second one. The list then shows only
             // that type's level, with nothing chosen yet.
             keys({SDL_SCANCODE_O, SDL_SCANCODE_TAB, SDL_SCANCODE_RIGHT});
             EXPECT_EQ(creategame_get_view().shown_levels, std::vector<std::string>{"ctf01"});
             EXPECT_TRUE(creategame_get_view().selection.empty());
             // With the Tab pressed above these make four, which is where the list of levels has
             // the focus.
             tabs(3);
             keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE});
             settle();
         },
         [] {
             EXPECT_EQ(netgame.game_type, MULTI_CAPTURE_THE_FLAG);
             EXPECT_EQ(netgame.levels, std::vector<std::string>{"ctf01.zql"});
         }},
        {"the limits and every rule", [] {},
         [] {
             keys({SDL_SCANCODE_A});
             settle();
             // Right lifts the time limit from 1800 to 2700 seconds, and Left on the next field
             // lowers the kills from 30 to 25.
             keys({SDL_SCANCODE_RIGHT, SDL_SCANCODE_TAB, SDL_SCANCODE_LEFT});
             // The rules' hotkey does nothing; Enter ticks.
             for (int i = 0; i < 5; ++i)
                 keys({SDL_SCANCODE_TAB, SDL_SCANCODE_T, SDL_SCANCODE_RETURN});
             // The field after the five rules is the capture limit, which Right raises from 5 to
             // 10.
             keys({SDL_SCANCODE_TAB, SDL_SCANCODE_RIGHT, SDL_SCANCODE_ESCAPE});
             settle();
         },
         [] {
             EXPECT_EQ(netgame.max_time, 2700.0f);
             // The end is counted from the level's own clock, not from zero.
             EXPECT_FLOAT_EQ(netgame.time_limit_end, level.level_time + 2700.0f);
             EXPECT_EQ(netgame.max_kills, 25);
             EXPECT_EQ(netgame.max_captures, 10);
             // Five rules were ticked and the mask holds six bits; the one for the old fall damage
             // has to stay off.
             EXPECT_EQ(netgame.flags & RULE_FLAGS, RULE_FLAGS & ~NETGAME_FALL_DAMAGE_OLD);
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts afresh within the one test, so no choice or netgame setting carries over
        // from the row before.
        fe_reset();
        creategame_forget();
        multi_forget();
        multi_player_install();
        player_module_init(false);
        r.before();
        enter();
        r.choose();
        // Rows about other options choose no level themselves, and Start would only open a popup
        // without one.
        if (netgame.levels.empty() && !creategame_get_view().selection.size()) choose_first_level();
        keys({SDL_SCANCODE_S});
        ASSERT_TRUE(game_in_netgame());
        EXPECT_TRUE(game_is_server());
        EXPECT_FALSE(popup_is_open());
        // Only one frame has run since S, so the loading state is still pending and not yet
        // entered.
        EXPECT_EQ(gameseq_get_pending_state(), GS_LOAD_LEVEL);
        EXPECT_NE(local_player->net->flags & NETPLAYER_HOST, 0u);
        r.check();
        // The registry outlives the resets at the top of the loop, so what a row has written is
        // put back here.
        reg_write_string(nullptr, "ServerName", "Srv");
        reg_write_string(nullptr, "ServerPassword", "");
        reg_write_int(nullptr, "ServerPasswordChecked", 0);
    }
}

TEST_F(CreateGame, LevelsPlayInTheOrderChosen) {
    enter();
    keys({SDL_SCANCODE_O});
    creategame_view v = creategame_get_view();
    ASSERT_EQ(v.shown_levels, (std::vector<std::string>{"dm01", "dm02", "dm03"}));
    // Four tabs from the name box lead to the list of levels.
    tabs(4);
    // The third, the first, the second.
    keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP,
          SDL_SCANCODE_UP, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    // The selection holds places in the shown list, in the order they were picked.
    EXPECT_EQ(creategame_get_view().selection, (std::vector<int>{2, 0, 1}));
    // The first leaves the order and the second moves up; Add All appends.
    keys({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    EXPECT_EQ(creategame_get_view().selection, (std::vector<int>{2, 1}));
    keys({SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN}); // Enter does not press Add All
    EXPECT_EQ(creategame_get_view().selection, (std::vector<int>{2, 1}));
    // The hotkey adds only what is missing: 0 goes to the end, while 2 and 1 keep their places and
    // are not doubled.
    keys({SDL_SCANCODE_A});
    EXPECT_EQ(creategame_get_view().selection, (std::vector<int>{2, 1, 0}));
    keys({SDL_SCANCODE_ESCAPE});
    settle();
    keys({SDL_SCANCODE_S});
    // The selection 2, 1, 0 becomes file names again, with the extension that the list leaves out.
    EXPECT_EQ(netgame.levels, (std::vector<std::string>{"dm03.zql", "dm02.zql", "dm01.zql"}));
}

TEST_F(CreateGame, StartWithoutALevelStaysWithAPopup) {
    enter();
    keys({SDL_SCANCODE_S});
    EXPECT_TRUE(popup_is_open());
    EXPECT_FALSE(game_in_netgame());
    // A few more frames would bring out a change of state that had been queued in spite of the
    // popup.
    fe_frames(5);
    EXPECT_EQ(gameseq_get_state(), GS_MULTI_CREATE_GAME);
    EXPECT_EQ(gameseq_get_pending_state(), 0);
}

TEST_F(CreateGame, ReachedThroughTheMultiplayerMenuAndBackAgain) {
    // Gives a change of screen up to 60 frames and returns the state it ended in, so a failed
    // check prints where the game got stuck.
    auto wait_for = [](int state) {
        for (int i = 0; i < 60 && gameseq_get_state() != state; ++i)
            fe_frames(1);
        return gameseq_get_state();
    };
    gameseq_set_state(GS_MAIN_MENU, true);
    fe_frames(1);
    keys({SDL_SCANCODE_M});
    // Without an address on the open internet the menu asks first.
    if (popup_is_open()) keys({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    ASSERT_EQ(wait_for(GS_MULTI_MENU), GS_MULTI_MENU);
    keys({SDL_SCANCODE_C});
    ASSERT_EQ(wait_for(GS_MULTI_CREATE_GAME), GS_MULTI_CREATE_GAME);
    // The screen may still be sliding in when its state is reached, so it comes to rest before the
    // next key.
    settle();
    keys({SDL_SCANCODE_B});
    EXPECT_EQ(wait_for(GS_MULTI_MENU), GS_MULTI_MENU);
    settle();
    keys({SDL_SCANCODE_B});
    EXPECT_EQ(wait_for(GS_MAIN_MENU), GS_MAIN_MENU);
    // Coming back must leave the multiplayer entry open for another visit.
    EXPECT_TRUE(mainmenu_get_view().enabled[MAINMENU_MULTIPLAYER]);
}

} // namespace
