// The program on the sample content, twice in one root: the first run opens
// Options from the main menu, lowers the texture detail and the music
// volume through the panels (each panel whole inside the 640 x 480 frame),
// raises the gamma (the frame grows brighter), leaves and quits; the second
// run starts with both settings applied.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/interface/options.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/sound/snd.h"

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;
constexpr float MUSIC = 0.7f;

run_log run;

bool menu_settled() {
    mainmenu_view v = mainmenu_get_view();
    return gameseq_get_state() == GS_MAIN_MENU && v.entered && v.active && v.column_x == 11.0f &&
           !popup_is_open();
}

bool options_settled() {
    options_view v = options_get_view();
    return gameseq_get_state() == GS_OPTIONS_MENU && v.column_x == 11.0f && v.panel_x == 125.0f &&
           v.panel_focus;
}

// The title bar's grey sum at a point, to see the gamma change it.
int brightness() {
    gr_direct3d_flush_batch();
    uint8_t p[4] = {};
    if (!plat_gfx_read_shown(400, 20, 1, 1, p)) return -1;
    return p[0] + p[1] + p[2];
}

// The shown panel's plate ends inside the frame: its right border is seen
// left of the side bar at the frame's right edge.
bool panel_edge_shown() {
    for (int x = W - 80; x < W - 8; ++x)
        if (near(pixel_at(x, 58 + 100), {150, 70, 30}, 30)) return true;
    return false;
}

enum phase { START, OPENING, PERFORMANCE, TEXTURE, AUDIO, MUSIC_SET, GAMMA, LEAVING, DONE };
phase at = START;
int frames = 0, wait = 0, dark = 0;

void first_run_trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read" && at == START) game_give_focus();
    if (s == "frametime_do_frame" && ++frames == 4000) {
        run.check(false, "gave up in phase " + std::to_string(at));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame") return;
    switch (at) {
    case START: {
        if (!menu_settled()) break;
        mainmenu_view v = mainmenu_get_view();
        click_frame(menu_scale_to_x(MENU_COLUMN_STOP_X + v.button_w / 2),
                    menu_scale_to_y(v.button_y[MAINMENU_OPTIONS] + v.button_h / 2), W, H);
        at = OPENING;
        break;
    }
    case OPENING:
        if (gameseq_get_state() != GS_OPTIONS_MENU || options_get_view().column_x != 11.0f) break;
        tap(SDL_SCANCODE_V);
        at = PERFORMANCE;
        break;
    case PERFORMANCE:
        if (!options_settled()) break;
        run.check(options_get_view().active_panel == OPTIONS_PERFORMANCE, "no performance panel");
        run.check(panel_edge_shown(), "the performance panel runs past the frame's edge");
        // A fresh player's preset is the lowest: four tabs to texture
        // detail, Left from quarter size to half.
        run.check(bm_get_texture_resolution() == 2, "not the lowest preset at first");
        for (int i = 0; i < 4; ++i)
            tap(SDL_SCANCODE_TAB);
        tap(SDL_SCANCODE_LEFT);
        at = TEXTURE;
        break;
    case TEXTURE:
        if (options_get_view().row != 4 || options_get_view().texture_detail != 1) break;
        run.check(bm_get_texture_resolution() == 1,
                  "texture resolution " + std::to_string(bm_get_texture_resolution()));
        tap(SDL_SCANCODE_ESCAPE);
        tap(SDL_SCANCODE_A);
        at = AUDIO;
        break;
    case AUDIO:
        if (!options_settled() || options_get_view().active_panel != OPTIONS_AUDIO) break;
        run.check(panel_edge_shown(), "the audio panel runs past the frame's edge");
        tap(SDL_SCANCODE_TAB); // the music row
        tap(SDL_SCANCODE_LEFT);
        tap(SDL_SCANCODE_LEFT);
        tap(SDL_SCANCODE_LEFT);
        at = MUSIC_SET;
        break;
    case MUSIC_SET:
        if (std::fabs(snd_get_group_volume(1) - MUSIC) > 0.01f) break;
        tap(SDL_SCANCODE_ESCAPE);
        tap(SDL_SCANCODE_V);
        at = GAMMA;
        wait = 0;
        break;
    case GAMMA:
        if (!options_settled() || options_get_view().active_panel != OPTIONS_PERFORMANCE) break;
        if (wait == 0) {
            dark = brightness();
            tap(SDL_SCANCODE_TAB); // from texture detail on to the gamma row
            tap(SDL_SCANCODE_TAB);
            tap(SDL_SCANCODE_TAB);
            for (int i = 0; i < 10; ++i)
                tap(SDL_SCANCODE_RIGHT);
        }
        if (++wait < 30) break;
        run.check(gr_gamma > 1.9f, "gamma " + std::to_string(gr_gamma));
        run.check(brightness() > dark + 30, "the frame did not brighten: " + std::to_string(dark) +
                                                " then " + std::to_string(brightness()));
        tap(SDL_SCANCODE_ESCAPE);
        tap(SDL_SCANCODE_ESCAPE);
        at = LEAVING;
        break;
    case LEAVING:
        if (!menu_settled()) break;
        at = DONE;
        gameseq_set_state(GS_QUIT, false);
        break;
    case DONE:
        break;
    }
}

bool checked = false;

void second_run_trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames == 4000) {
        run.check(false, "never reached the main menu");
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame" || checked || !menu_settled()) return;
    checked = true;
    run.check(bm_get_texture_resolution() == 1, "texture resolution after the restart " +
                                                    std::to_string(bm_get_texture_resolution()));
    run.check(std::fabs(snd_get_group_volume(1) - MUSIC) < 0.01f,
              "music volume after the restart " + std::to_string(snd_get_group_volume(1)));
    run.check(gr_gamma > 1.9f, "gamma after the restart " + std::to_string(gr_gamma));
    gameseq_set_state(GS_QUIT, false);
}

[[noreturn]] void first_run(const std::string &root) {
    int result = run_program(root, W, H, first_run_trace);
    end_played_child(result, at == DONE, at, run.why);
}

[[noreturn]] void second_run(const std::string &root) {
    int result = run_program(root, W, H, second_run_trace);
    run.check(result == 0, "zq_main returned " + std::to_string(result));
    run.check(checked, "never checked");
    end_child(run.why);
}

} // namespace

TEST(OptionsRun, ChangesMadeInTheOptionsHoldAfterARestart) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each death test's child runs this body afresh: both runs must find the
    // root the parent made, named after the parent.
    const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("cindrath_options_run_" + std::to_string(child ? getppid() : getpid()));
    if (!child) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        copy_sample_root(root.string());
    }
    EXPECT_EXIT(first_run(root.string()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(second_run(root.string()), testing::ExitedWithCode(0), "");
    if (!child) std::filesystem::remove_all(root);
}
