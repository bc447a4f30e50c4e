// The options: the column and its panels driven by keys, each change
// applied at once and kept through players.cfg.
#include "fe_env.h"

#include "g_solid/g_decal.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/options.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_settings.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/gr.h"
#include "ysdk/input/key.h"
#include "ysdk/sound/snd.h"
#include "tests/support/interface_probes.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <array>
#include <initializer_list>

namespace {

// One frame per key keeps the presses apart: a hotkey that opens something has been handled before
// the next key arrives.
void keys(std::initializer_list<SDL_Scancode> codes) {
    for (SDL_Scancode c : codes) {
        fe_key(c);
        fe_frames(1);
    }
}

void repeat(SDL_Scancode code, int n) {
    for (int i = 0; i < n; ++i)
        keys({code});
}

class Options : public testing::Test {
  protected:
    // options_forget drops what the options screen kept from an earlier test. The player module
    // must be up before local_player gets its defaults, and the difficulty is not part of the
    // player, so it is set separately.
    void SetUp() override {
        fe_reset();
        options_forget();
        player_module_init(false);
        player_settings_defaults(local_player);
        game_set_difficulty(0);
    }
    void TearDown() override {
        fe_hook = fe_hooks{};
        fe_reset();
        options_forget();
        player_delete_all();
    }
    // The options are pushed over a main menu that has already run, so leaving them has a state to
    // return to. The sixty frames cover the change of state and the slide.
    void enter() {
        gameseq_set_state(GS_MAIN_MENU, true);
        fe_frames(2);
        gameseq_push_state(GS_OPTIONS_MENU, false, 0);
        fe_frames(60);
        ASSERT_EQ(gameseq_get_state(), GS_OPTIONS_MENU);
    }
    // A column button's hotkey, then the slide.
    void open(SDL_Scancode hotkey, int panel) {
        keys({hotkey});
        fe_frames(60);
        ASSERT_EQ(options_get_view().active_panel, panel);
        ASSERT_TRUE(options_get_view().panel_focus);
        // 125 is where a panel rests; any other value means it is still sliding.
        ASSERT_EQ(options_get_view().panel_x, 125.0f);
    }
    // The panel must have the keys and the row must be one that Tab reaches, since the loop has no
    // other way to end.
    void to_row(int row) {
        while (options_get_view().row != row)
            keys({SDL_SCANCODE_TAB});
    }
};

TEST_F(Options, PanelsSwitchAndEscapeStepsBackOneLevel) {
    enter();
    options_view v = options_get_view();
    EXPECT_EQ(v.button_y[OPTIONS_GAME], 58);
    // Back is the fifth button of the column: four steps of 61 below the first, at 302.
    EXPECT_EQ(v.button_y[OPTIONS_BACK], 58 + 4 * 61);
    open(SDL_SCANCODE_V, OPTIONS_PERFORMANCE);
    // Escape in the panel gives the keys back to the column; the panel goes.
    keys({SDL_SCANCODE_ESCAPE});
    fe_frames(60);
    v = options_get_view();
    EXPECT_FALSE(v.panel_focus);
    EXPECT_EQ(v.active_panel, -1);
    EXPECT_EQ(gameseq_get_state(), GS_OPTIONS_MENU);
    // Another panel while one shows: the shown one slides out first.
    open(SDL_SCANCODE_A, OPTIONS_AUDIO);
    keys({SDL_SCANCODE_ESCAPE});
    keys({SDL_SCANCODE_C});
    // Only one frame has passed since C, so audio is still the active panel and controls merely
    // waits as the pending one. Sixty frames later the two have changed over.
    EXPECT_EQ(options_get_view().active_panel, OPTIONS_AUDIO);
    EXPECT_EQ(options_get_view().pending_panel, OPTIONS_CONTROLS);
    fe_frames(60);
    EXPECT_EQ(options_get_view().active_panel, OPTIONS_CONTROLS);
    // Escape twice: the panel, then the options themselves.
    keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_ESCAPE});
    fe_frames(60);
    EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU);
}

TEST_F(Options, PresetsDriveTheDetailSwitchesAndASingleChangeMakesItCustom) {
    // A stored preset 2 overrides the stored texture detail 1.
    local_player->settings.perf_preset = 2;
    local_player->settings.perf_a = 1;
    enter();
    open(SDL_SCANCODE_V, OPTIONS_PERFORMANCE);
    options_view v = options_get_view();
    EXPECT_EQ(v.preset, 2);
    // Opening the screen applies the preset, so the detail already reads 0 before any key is
    // pressed in the panel.
    EXPECT_EQ(v.texture_detail, 0);

    keys({SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT}); // preset 0
    v = options_get_view();
    EXPECT_EQ(v.preset, 0);
    // The detail numbers run against the presets: preset 2 gave texture detail 0, preset 0 gives
    // 2. The checks below follow the same change into the renderer's globals and the player's
    // stored settings.
    EXPECT_EQ(v.texture_detail, 2);
    EXPECT_EQ(v.model_detail, 2);
    EXPECT_FALSE(shadows_enabled);
    EXPECT_FALSE(g_decal_faces_enabled);
    EXPECT_EQ(mesh_detail_level, 2);
    EXPECT_EQ(local_player->settings.perf_a, 2);
    EXPECT_FALSE(local_player->options[PLAYER_OPT_DYNAMIC_LIGHTS]);

    keys({SDL_SCANCODE_S}); // the shadows' hotkey
    EXPECT_TRUE(shadows_enabled);
    // Preset 3 is the custom one. Changing a single switch moves there from preset 0 and leaves
    // the other details as that preset set them, which is why the texture detail below starts from
    // 2.
    EXPECT_EQ(options_get_view().preset, 3);
    EXPECT_EQ(local_player->settings.perf_preset, 3);

    to_row(4); // texture detail, stepped by the arrows
    keys({SDL_SCANCODE_LEFT});
    EXPECT_EQ(options_get_view().texture_detail, 1);
    EXPECT_EQ(local_player->settings.perf_a, 1);
    EXPECT_EQ(options_get_view().preset, 3);

    // The wrap: preset 3 steps on to 0.
    to_row(0);
    keys({SDL_SCANCODE_RIGHT});
    EXPECT_EQ(options_get_view().preset, 0);
    fe_frames(1);
}

TEST_F(Options, SlidersStayInTheirRangesAndApplyAtOnce) {
    enter();
    open(SDL_SCANCODE_V, OPTIONS_PERFORMANCE);
    to_row(7);
    // Twenty steps are more than the range holds, so the value must stop at the limit: 2.2 at the
    // top, 0.7 at the bottom. The percentage is the same gamma times 100.
    repeat(SDL_SCANCODE_RIGHT, 20);
    EXPECT_FLOAT_EQ(gr_gamma, 2.2f);
    EXPECT_EQ(gr_gamma_percent, 220);
    repeat(SDL_SCANCODE_LEFT, 20);
    EXPECT_FLOAT_EQ(gr_gamma, 0.7f);
    keys({SDL_SCANCODE_ESCAPE});

    // 0.95 lies so close to the top that two steps up would overshoot 1.0 if the slider did not
    // clamp. The twelve steps down then go the whole way to 0.
    snd_set_group_volume(1, 0.95f);
    options_forget(); // the audio sliders start at the groups' volumes when built
    fe_reset();
    enter();
    open(SDL_SCANCODE_A, OPTIONS_AUDIO);
    to_row(1);
    repeat(SDL_SCANCODE_RIGHT, 2);
    EXPECT_FLOAT_EQ(snd_get_group_volume(1), 1.0f);
    repeat(SDL_SCANCODE_LEFT, 12);
    EXPECT_FLOAT_EQ(snd_get_group_volume(1), 0.0f);
    EXPECT_FLOAT_EQ(options_get_view().volume[1], 0.0f);
    // The group volume belongs to the sound module, not to the player, so deleting the player
    // would not restore it.
    snd_set_group_volume(1, 1.0f);
}

TEST_F(Options, CaptureBindsAKeyTakesItFromOthersAndRefusesSystemKeys) {
    // A reference into the live settings, so each check below sees what the capture has just
    // written without fetching it again.
    control_config &c = local_player->settings.controls;
    const int key_f = 0x21;
    // Jump starts with F and Use with mouse button 2, so capturing F for Use has to do two things
    // at once: clear the mouse button on Use and take the key away from Jump. In both fields -1
    // means unbound.
    c.controls[CONTROL_JUMP].key1 = key_f;
    c.controls[CONTROL_USE].mouse_button = 2;
    enter();
    open(SDL_SCANCODE_C, OPTIONS_CONTROLS);
    to_row(2);
    keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN}); // control 2, "use"
    EXPECT_EQ(options_get_view().selected_control, CONTROL_USE);
    keys({SDL_SCANCODE_RETURN}); // Enter on the selected line starts the capture
    EXPECT_TRUE(options_get_view().capturing);
    keys({SDL_SCANCODE_F});
    EXPECT_FALSE(options_get_view().capturing);
    EXPECT_EQ(c.controls[CONTROL_USE].key1, key_f);
    EXPECT_EQ(c.controls[CONTROL_USE].mouse_button, -1) << "a key replaces the mouse binding";
    EXPECT_EQ(c.controls[CONTROL_JUMP].key1, -1) << "the key moved";
    // Still on the panel: the capture took the key, not the panel.
    EXPECT_EQ(gameseq_get_state(), GS_OPTIONS_MENU);

    // A refused key still ends the capture, and the old binding stays as it was.
    keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_LALT}); // Alt is refused
    EXPECT_FALSE(options_get_view().capturing);
    EXPECT_EQ(c.controls[CONTROL_USE].key1, key_f);
    keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE}); // Escape cancels, the panel stays
    EXPECT_FALSE(options_get_view().capturing);
    EXPECT_TRUE(options_get_view().panel_focus);
    EXPECT_EQ(c.controls[CONTROL_USE].key1, key_f);

    // Called directly instead of through a capture; -1 stands for no key. The binding goes to the
    // control still selected in the panel, which is Use.
    controls_bind(-1, 2); // a button replaces the key
    EXPECT_EQ(c.controls[CONTROL_USE].key1, -1);
    EXPECT_EQ(c.controls[CONTROL_USE].mouse_button, 2);
}

TEST_F(Options, RestoringDefaultsAfterTheQuestion) {
    control_config &c = local_player->settings.controls;
    // A key, a sensitivity and an axis flag are all moved off their defaults, so the restore has
    // to reach each of these kinds of setting.
    c.controls[CONTROL_FORWARD].key1 = 0x30;
    c.mouse_sensitivity = 0.9f;
    c.mouse_axes[1].inverted = 1;
    enter();
    open(SDL_SCANCODE_C, OPTIONS_CONTROLS);
    keys({SDL_SCANCODE_D});
    ASSERT_TRUE(popup_is_open());
    EXPECT_EQ(c.mouse_sensitivity, 0.9f) << "nothing before the answer";
    // The question opens with No selected, so Enter alone would refuse; Up moves to Yes first.
    keys({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN}); // Yes is the upper button
    EXPECT_FALSE(popup_is_open());
    EXPECT_FLOAT_EQ(c.mouse_sensitivity, 0.2f);
    EXPECT_EQ(c.mouse_axes[1].inverted, 0);
    // Compared with the default kept in the same entry, so the test does not depend on which key
    // that is.
    EXPECT_EQ(c.controls[CONTROL_FORWARD].key1, c.controls[CONTROL_FORWARD].default_key1);
}

// The selected difficulty and the one in force are separate values. Starting from 1, Right selects
// 2 in both rounds; outside a netgame the difficulty in force follows to 2, inside one it stays 1.
TEST_F(Options, DifficultyDuringANetgameOnlyChangesTheChoice) {
    for (bool netgame : {false, true}) {
        SCOPED_TRACE(netgame);
        options_forget();
        fe_reset();
        // Set while netgame_mode is still clear, since the first round leaves the difficulty at 2
        // and both values must start from 1 again.
        game_set_difficulty(1);
        netgame_mode.in_netgame = netgame;
        enter();
        open(SDL_SCANCODE_G, OPTIONS_GAME);
        EXPECT_EQ(options_get_view().difficulty_choice, 1);
        keys({SDL_SCANCODE_RIGHT});
        EXPECT_EQ(game_get_selected_difficulty(), 2);
        EXPECT_EQ(game_get_difficulty(), netgame ? 1 : 2);
    }
    // netgame_mode is global and the second round leaves it on; later tests expect no netgame.
    netgame_mode = {};
}

TEST_F(Options, WeaponSwitchesAndPreferenceOrder) {
    // weapon_info_table is shared by the whole program, so the three entries changed here are
    // copied first and written back at the end.
    weapon_info saved[3];
    for (int w = 0; w < 3; ++w) {
        saved[w] = weapon_info_table[w];
        weapon_info_table[w].name = w == 0 ? "a" : w == 1 ? "b" : "c";
        weapon_info_table[w].display_name = weapon_info_table[w].name;
        weapon_info_table[w].flags |= WIF_PLAYER_WEP;
    }
    // The order holds weapon indices, best first, and -1 marks an unused place. Clearing all of it
    // leaves a list of exactly the three weapons set below.
    int32_t *order = local_player->weapon_order;
    for (int i = 0; i < PLAYER_WEAPON_ORDER; ++i)
        order[i] = -1;
    order[0] = 2;
    order[1] = 0;
    order[2] = 1;
    local_player->options[PLAYER_OPT_SAFE_SWITCH] = 0;
    enter();
    open(SDL_SCANCODE_G, OPTIONS_GAME);
    EXPECT_EQ(options_get_view().weapon_count, 3);
    // The tick shows the opposite of the stored value: stored 0 appears ticked, and unticking it
    // stores 1.
    keys({SDL_SCANCODE_X}); // shown ticked while the stored switch is off
    EXPECT_EQ(local_player->options[PLAYER_OPT_SAFE_SWITCH], 1);
    keys({SDL_SCANCODE_R});
    EXPECT_EQ(local_player->options[PLAYER_OPT_FP_WEAPON], 0);

    keys({SDL_SCANCODE_U}); // the first entry cannot move up
    EXPECT_EQ(order[0], 2);
    // The selection travels with the weapon it moves. From 2, 0, 1 the first press gives 0, 2, 1
    // and the second 0, 1, 2, so weapon 2 ends selected in the last place.
    keys({SDL_SCANCODE_D, SDL_SCANCODE_D});
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(options_get_view().selected_weapon, 2);
    keys({SDL_SCANCODE_D}); // nor the last down
    EXPECT_EQ(order[2], 2);
    for (int w = 0; w < 3; ++w)
        weapon_info_table[w] = saved[w];
}

// What the panels changed comes back from players.cfg into a fresh player.
TEST_F(Options, ChangesComeBackFromTheSettingsFile) {
    enter();
    open(SDL_SCANCODE_V, OPTIONS_PERFORMANCE);
    // Dynamic lights changed on top of a preset make it custom, which is why 3 is expected after
    // the read.
    keys({SDL_SCANCODE_LEFT, SDL_SCANCODE_Y}); // a preset, then dynamic lights back on
    to_row(6);
    keys({SDL_SCANCODE_LEFT}); // the filter's other choice
    to_row(7);
    keys({SDL_SCANCODE_RIGHT});
    const float gamma = gr_gamma;
    // Escape first, so that A reaches the column as a hotkey and not the open panel; then frames
    // for one panel to slide out and the other in. The later panels are reached the same way.
    keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_A});
    fe_frames(60);
    keys({SDL_SCANCODE_LEFT});
    const float volume0 = snd_get_group_volume(0);
    keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_C});
    fe_frames(60);
    keys({SDL_SCANCODE_I, SDL_SCANCODE_RIGHT});
    keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_G});
    fe_frames(60);
    keys({SDL_SCANCODE_RIGHT, SDL_SCANCODE_W});
    // Both are copies, taken before the player is deleted; to_array is needed because a plain
    // array cannot be copied by assignment.
    const player_settings_block want = local_player->settings;
    const auto want_options = std::to_array(local_player->options);
    ASSERT_TRUE(players_cfg_write(local_player));

    player_delete_all();
    player_module_init(false);
    player_settings_defaults(local_player);
    // Gamma, volume and difficulty live outside the player, so they are moved off the changed
    // values by hand. Otherwise the checks would pass even if the read restored nothing.
    gr_set_gamma(1.0f);
    snd_set_group_volume(0, 1.0f);
    game_set_difficulty(0);
    ASSERT_TRUE(players_cfg_read(local_player));
    const player_settings_block &got = local_player->settings;
    // The literal 3 shows that the panel really changed the preset; comparing only with want would
    // also pass if nothing had ever been changed.
    EXPECT_EQ(got.perf_preset, 3);
    EXPECT_EQ(got.perf_preset, want.perf_preset);
    EXPECT_EQ(got.perf_a, want.perf_a);
    EXPECT_EQ(got.perf_b, want.perf_b);
    for (int bit : {PLAYER_OPT_SHADOWS, PLAYER_OPT_DECALS, PLAYER_OPT_DYNAMIC_LIGHTS,
                    PLAYER_OPT_FILTER_POINT, PLAYER_OPT_AUTO_SWITCH})
        EXPECT_EQ(local_player->options[bit], want_options[bit]) << bit;
    EXPECT_EQ(got.controls.mouse_axes[1].inverted, 1);
    EXPECT_FLOAT_EQ(got.controls.mouse_sensitivity, want.controls.mouse_sensitivity);
    EXPECT_FLOAT_EQ(gr_gamma, gamma);
    EXPECT_FLOAT_EQ(snd_get_group_volume(0), volume0);
    EXPECT_EQ(game_get_selected_difficulty(), 1);
    snd_set_group_volume(0, 1.0f);
}

} // namespace
