#include "gamesrc/interface/intro.h"

#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/menu.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/mouse.h"

void intro_enter(int) {
    // The movie player takes "intro.bik" and plays nothing.
    gr_font_noop();
    if (fe_hook.new_game) {
        fe_hook.new_game(game_first_level_filename);
        gameseq_set_state(GS_LOAD_LEVEL, false);
    } else {
        // Without a level loader there is no game to start.
        gameseq_set_state(GS_MAIN_MENU, false);
    }
}

void intro_do_frame(int) {
    mouse_set_cursor_hidden(false);
    menu_render_notice(false);
}

bool intro_leave_done() {
    return true;
}
