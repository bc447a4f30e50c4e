// The program played on the sample level shows the HUD over the view: the
// health gauge full at the bottom left and the handgun's reticle in the
// middle; Print Screen writes a screenshot and its message appears on the
// HUD line below the middle.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/player/player.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"

#include <filesystem>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

std::string why;
std::string game_dir;

void check(bool ok, const std::string &what) {
    if (!ok) why += what + "\n";
}

enum phase { START, SHOT, SHOWN, QUITTING };
phase at = START;
int frames = 0, game_frames = 0, phase_frames = 0;

void go(phase next) {
    at = next;
    phase_frames = 0;
}

bool lit_row(int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = W / 2 - 100; x < W / 2 + 100; x += 2) {
            const rgb c = pixel_at(x, y);
            if (c.r > 200 && c.g > 200 && c.b > 200) return true;
        }
    return false;
}

void trace(const char *step) {
    const std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 3000) {
        check(false, "gave up in phase " + std::to_string(at));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame" || gameseq_get_state() != GS_GAMEPLAY) return;
    ++game_frames;
    ++phase_frames;
    switch (at) {
    case START: {
        if (game_frames < 5) break;
        // The full gauge: red under the panel's alpha.
        const rgb health = pixel_at(hud_coords[0].x + 24, hud_coords[0].y + 24);
        check(health.r > 60 && health.r > 2 * health.g,
              "no health gauge at the bottom left: " + describe(health));
        const rgb reticle = pixel_at(W / 2, H / 2 - 10);
        check(near(reticle, {255, 255, 255}), "no reticle in the middle: " + describe(reticle));
        check(!lit_row(hud_coords[37].y, hud_coords[37].y + 12), "a message before any");
        tap(SDL_SCANCODE_PRINTSCREEN);
        go(SHOT);
        break;
    }
    case SHOT: {
        const char *shown = hud_msg_shown();
        if (!shown && phase_frames < 60) break;
        check(shown && std::string(shown).starts_with("Screen shot written to "),
              std::string("the screenshot's message is not on the HUD: ") +
                  (shown ? shown : "none"));
        // The message comes after this frame's drawing: the next one shows it.
        go(SHOWN);
        break;
    }
    case SHOWN: {
        check(lit_row(hud_coords[37].y, hud_coords[37].y + 12), "the message line is not drawn");
        bool written = false;
        for (const auto &e : std::filesystem::directory_iterator(game_dir))
            written |= e.path().filename().string().find("_screen000") != std::string::npos;
        check(written, "no screenshot file");
        console_execute("quit");
        go(QUITTING);
        break;
    }
    case QUITTING:
        break;
    }
}

[[noreturn]] void run_game(const std::string &root) {
    game_dir = root;
    const int result = run_sample_level(root, W, H, trace);
    end_played_child(result, at == QUITTING, at, why);
}

} // namespace

TEST(HudRun, TheHudShowsOverTheLevelAndTellsOfAScreenshot) {
    if (!sample_level_built()) GTEST_SKIP() << "the runnable root is not built";
    expect_child_passes("cindrath_hud_run", run_game);
}
