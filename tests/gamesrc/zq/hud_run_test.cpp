// The program played on the sample level shows the HUD over the view: the
// health gauge full at the bottom left and the handgun's reticle in the
// middle; Print Screen, tapped as a play script taps it (its key-down and
// key-up), writes one screenshot and its message appears on the HUD line
// below the middle.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/player/player.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"

#include <filesystem>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

run_log run;

enum phase { START, SHOT, SHOWN, COUNTING, QUITTING };
phase at = START;
int game_frames = 0, phase_frames = 0;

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
    if (!run.frame_ended(step, 3000, at) || gameseq_get_state() != GS_GAMEPLAY) return;
    ++game_frames;
    ++phase_frames;
    switch (at) {
    case START: {
        if (game_frames < 5) break;
        // The full gauge: red under the panel's alpha.
        const rgb health = pixel_at(hud_coords[0].x + 24, hud_coords[0].y + 24);
        run.check(health.r > 60 && health.r > 2 * health.g,
                  "no health gauge at the bottom left: " + describe(health));
        const rgb reticle = pixel_at(W / 2, H / 2 - 10);
        run.check(near(reticle, {255, 255, 255}), "no reticle in the middle: " + describe(reticle));
        run.check(!lit_row(hud_coords[37].y, hud_coords[37].y + 12), "a message before any");
        plat_window_inject(PLAT_MSG_KEY_DOWN, KEY_PRINT_SCRN, 0);
        plat_window_sync();
        go(SHOT);
        break;
    }
    case SHOT: {
        // A frame later, as a script's tap lets the key go.
        if (phase_frames == 1) {
            plat_window_inject(PLAT_MSG_KEY_UP, KEY_PRINT_SCRN, 0);
            plat_window_sync();
        }
        const char *shown = hud_msg_shown();
        if (!shown && phase_frames < 60) break;
        run.check(shown && std::string(shown).starts_with("Screen shot written to "),
                  std::string("the screenshot's message is not on the HUD: ") +
                      (shown ? shown : "none"));
        // The message comes after this frame's drawing: the next one shows it.
        go(SHOWN);
        break;
    }
    case SHOWN: {
        run.check(lit_row(hud_coords[37].y, hud_coords[37].y + 12),
                  "the message line is not drawn");
        go(COUNTING);
        break;
    }
    case COUNTING: {
        // A second picture would come within a frame or two.
        if (phase_frames < 10) break;
        int written = 0;
        for (const auto &e : std::filesystem::directory_iterator(run_root))
            written += e.path().filename().string().find("_screen") != std::string::npos;
        run.check(written == 1, std::to_string(written) + " screenshot files for one press");
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

} // namespace

TEST(HudRun, TheHudShowsOverTheLevelAndTellsOfAScreenshot) {
    expect_sample_level_played("cindrath_hud_run", W, H, trace, at, run.why);
}
