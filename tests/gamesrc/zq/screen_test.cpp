// The program body on the sample content, watched through the frame it draws:
// the loading picture during state 1, then the console opened with its key
// over the main menu, running a typed "quit".
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr_font.h"

#include <string>

namespace {

using namespace program_child;

std::string why;
int menu_frames = 0;
int console_frames = 0;
bool picture_checked = false;
bool menu_checked = false;
rgb under_console{};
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
        game_give_focus();
        rgb sky = pixel_at(2, 2), bar = pixel_at(300, 405);
        check(near(sky, {20, 12, 30}), "loading picture sky " + describe(sky));
        check(near(bar, {120, 50, 10}), "loading picture bar " + describe(bar));
    }
    if (gameseq_get_state() != GS_MAIN_MENU) return;
    if (s == "frametime_do_frame") {
        ++menu_frames;
        if (menu_frames == 3) {
            // The console key opens it on release.
            tap(SDL_SCANCODE_GRAVE);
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
            // The right side bar, which stands still under the console.
            under_console = pixel_at(635, 100);
        }
        if (console_frames == 59 && !console_checked) {
            console_checked = true;
            // The drop-down's background (96, 92, 88) at alpha 224 over it.
            rgb c = pixel_at(635, 100), u = under_console;
            check(near(c, {84 + u.r * 31 / 255, 81 + u.g * 31 / 255, 77 + u.b * 31 / 255}),
                  "console background " + describe(c));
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
    end_child(why);
}

} // namespace

TEST(Screen, LoadingPictureThenMenuFramesAndTheConsole) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_child_passes("cindrath_screen", run_game);
}
