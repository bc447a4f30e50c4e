// The program body on the sample content, watched through the frame it draws:
// the loading picture during state 1, a cleared screen in the main menu, and
// the console opened with its key, running a typed "quit".
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "platform/gfx/plat_gfx.h"
#include "tests/support/temp_dir.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string game_root = std::string(CINDRATH_BINARY_DIR) + "/game";

struct rgb {
    int r, g, b;
};

rgb pixel_at(int x, int y) {
    uint8_t p[4] = {};
    if (!plat_gfx_read_frame(x, y, 1, 1, p)) return {-1, -1, -1};
    return {p[2], p[1], p[0]};
}

// 16-bit screens keep 5 or 6 bits of each channel.
bool near(rgb got, rgb want) {
    return std::abs(got.r - want.r) <= 10 && std::abs(got.g - want.g) <= 10 &&
           std::abs(got.b - want.b) <= 10;
}

std::string describe(rgb c) {
    char text[48];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
    return text;
}

void push_key(SDL_Scancode code, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = code;
    SDL_PushEvent(&ev);
}

void tap(SDL_Scancode code) {
    push_key(code, true);
    push_key(code, false);
}

std::string why;
int menu_frames = 0;
int console_frames = 0;
bool picture_checked = false;
bool menu_checked = false;
bool console_checked = false;
bool typed = false;

void check(bool ok, const std::string &what) {
    if (!ok) why += what + "\n";
}

// Hears every step on the main thread and plays the user.
void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read" && !picture_checked) {
        // The first module init: the picture is on screen for the wait.
        picture_checked = true;
        // The offscreen window never gets the focus; without it every menu
        // frame would idle a second.
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        SDL_PushEvent(&ev);
        rgb sky = pixel_at(2, 2), bar = pixel_at(300, 405);
        check(near(sky, {20, 12, 30}), "loading picture sky " + describe(sky));
        check(near(bar, {120, 50, 10}), "loading picture bar " + describe(bar));
    }
    if (gameseq_get_state() != GS_MAIN_MENU) return;
    if (s == "frametime_do_frame") {
        ++menu_frames;
        if (menu_frames == 3) {
            // The console key opens it on release.
            push_key(SDL_SCANCODE_GRAVE, true);
            push_key(SDL_SCANCODE_GRAVE, false);
        }
        if (console_is_active()) ++console_frames;
        // Slid fully open by now (at least 1000 / 120 pixels a frame).
        if (console_frames == 60 && !typed) {
            typed = true;
            for (SDL_Scancode c : {SDL_SCANCODE_Q, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_T,
                                   SDL_SCANCODE_RETURN})
                tap(c);
        }
        // Give up rather than hang.
        if (menu_frames > 600) gameseq_set_state(GS_QUIT, true);
    }
    if (s == "game_end_frame") {
        if (menu_frames == 2 && !menu_checked) {
            menu_checked = true;
            // Cleared black everywhere, before the cursor is drawn.
            for (rgb c : {pixel_at(0, 0), pixel_at(320, 240), pixel_at(639, 479)})
                check(near(c, {0, 0, 0}), "main menu not cleared " + describe(c));
        }
        if (console_frames == 59 && !console_checked) {
            console_checked = true;
            // The drop-down's background blended over the black screen.
            rgb c = pixel_at(630, 100);
            check(near(c, {84, 81, 77}), "console background " + describe(c));
        }
    }
}

[[noreturn]] void run_game(const std::string &root) {
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    zq_trace = trace;
    int result = zq_main();
    check(result == 0, "zq_main returned " + std::to_string(result));
    check(picture_checked && menu_checked && console_checked, "not every step was seen");
    check(console_frames > 0, "the console did not open");
    check(menu_frames <= 600, "the typed quit did not end the program");
    bool ran = false;
    for (int age = 0; age < 20; ++age) {
        const char *line = console_ring_line(age, nullptr);
        if (line && std::string(line) == "] quit") ran = true;
    }
    check(ran, "the typed line is not in the console");
    check(gr_font_count == 0, "gr_close left font entries");
    if (!why.empty()) {
        std::fprintf(stderr, "%s", why.c_str());
        std::_Exit(3);
    }
    std::_Exit(0);
}

} // namespace

TEST(Screen, LoadingPictureThenMenuFramesAndTheConsole) {
    if (!std::filesystem::exists(game_root + "/ui.ypp"))
        GTEST_SKIP() << "the runnable root is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A root of its own, so the console history stays out of the build.
    temp_dir root("cindrath_screen");
    for (const char *pack : {"tables.ypp", "ui.ypp"})
        std::filesystem::copy_file(game_root + "/" + pack, root.path() + "/" + pack);
    EXPECT_EXIT(run_game(root.path()), testing::ExitedWithCode(0), "");
}
