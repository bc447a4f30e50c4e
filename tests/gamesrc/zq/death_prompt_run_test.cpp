// The program started with "-level quarry01": the player's body is killed
// through the game's own damage. The view turns to red bars around a 16:9
// band that first flashes red; once the flash is over and the prompt's
// delay has run, the death popup asks what next, and Enter on its first
// choice leaves for the main menu. "quit" ends it with exit code 0.
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"

#include <string>

namespace {

using namespace program_child;

constexpr int W = 320, H = 240;
// The 16:9 band of a 320 x 240 view: 180 rows from row 30.
constexpr int BAND_TOP = 30, BAND_ROWS = 180;
const rgb death_red{170, 21, 0};

run_log run;
enum phase { START, FLASH, PROMPT, LEAVING, QUITTING };
phase at = START;
int game_frames = 0, waited = 0;

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    const int state = gameseq_get_state();
    if (state == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        entity *body = player_get_entity(local_player);
        run.check(body != nullptr, "the level made no body for the player");
        if (!body) {
            quit(at);
            break;
        }
        run.check(!popup_is_open(), "a popup before the death");
        obj_apply_damage(body->handle, 10000.0f, -1, DAMAGE_BULLET, nullptr, -1, true);
        at = FLASH;
        break;
    }
    case FLASH: {
        if (!player_is_dying(local_player) && !player_is_dead(local_player) && ++waited < 100)
            break;
        run.check(death_flash_timer.value >= 0, "the death started no flash");
        run.check(near(pixel_at(W / 2, 2), death_red) && near(pixel_at(W / 2, H - 3), death_red),
                  "no red bars above and below the band: " + describe(pixel_at(W / 2, 2)));
        const rgb band = pixel_at(W / 2, BAND_TOP + BAND_ROWS / 2);
        run.check(band.r > 120 && band.g < 60 && band.b < 40,
                  "the band does not flash red: " + describe(band));
        run.check(!popup_is_open(), "the prompt came at once");
        waited = 0;
        at = PROMPT;
        break;
    }
    case PROMPT:
        if (!popup_is_open() && ++waited < 600) break;
        run.check(popup_is_open(), "no death prompt");
        run.check(death_flash_timer.value < 0, "the prompt came before the flash was over");
        run.check(!near(pixel_at(W / 2, BAND_TOP + BAND_ROWS / 2), death_red),
                  "the band is still red after the flash");
        // Without a quick save the focus is on the main menu.
        tap(SDL_SCANCODE_RETURN);
        waited = 0;
        at = LEAVING;
        break;
    case LEAVING:
        if (state != GS_MAIN_MENU && ++waited < 300) break;
        run.check(state == GS_MAIN_MENU,
                  "the prompt's first choice did not leave for the main menu");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(DeathPromptRun, ADeadPlayerSeesRedBarsAFlashAndThenThePrompt) {
    expect_sample_level_played("cindrath_death_prompt_run", W, H, trace, at, run.why);
}
