/*
 * Runs the frames of three game states that draw the world around the netgame's own steps. In the
 * waiting and round-end states the step function decides by its result whether anything is drawn
 * that frame. The split-screen frame goes from keys to world step to one view per local player,
 * then to the limits.
 */
#include "gamesrc/gameplay/multi_states.h"

#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/startup.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "ysdk/gr/gr.h"
#include "ysdk/timer/frametime.h"

void gameplay_multi_wait_state_frame(int) {
    // The level shows from where the view stands while the state comes in.
    if (multi_wait_state_step() && !zq_dedicated && level_is_loaded()) {
        gameplay_pre_render();
        gameplay_render_view(0);
    }
}

void gameplay_multi_level_end_frame(int) {
    if (!multi_level_end_step()) return;
    gameplay_do_frame(0);
    game_end_frame();
}

// A nonzero skip_world leaves the world unstepped, but the views are still drawn and the limits
// get the same flag as a pause gives.
void splitscreen_game_frame(int skip_world) {
    game_poll_keys(gameplay_key_handler);
    const bool paused = game_is_paused();
    if (!skip_world) {
        splitscreen_prepare_world(frametime, paused);
        game_do_world_frame();
    }
    gameplay_pre_render();
    splitscreen_draw_separator();
    for (int i = 0; i < local_player_count; ++i)
        gameplay_render_player_view(local_players[i], 0);
    gr_reset_clip();
    if (paused) game_draw_paused();
    splitscreen_check_limits(frametime, skip_world || paused);
}
