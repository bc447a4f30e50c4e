#pragma once

// What the tests read of the menus and full-screen states, which the game
// itself never asks: counts, walks, views and resets. Each is defined in its
// module, beside the private state it reads.

#include "gamesrc/interface/bomb_defuse.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/interface/help.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/options.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/interface/upsell.h"

// bomb_defuse.h
bomb_defuse_view bomb_defuse_get_view();

// credits.h
const char *credits_get_text();
float credits_get_scroll_y();
float credits_get_fade();
bool credits_is_fading_in();
bool credits_is_fading_out();

// endgame.h
const char *endgame_get_text();

// help.h
int help_get_page();

// mainmenu.h
mainmenu_view mainmenu_get_view();

// options.h
options_view options_get_view();
void options_forget();

// popup.h
int popup_get_selection();
int popup_button_panel_y();
bool popup_button_enabled(int i);
void popup_button_rect(int i, int *x, int *y, int *w, int *h);

// saveload.h
saveload_view saveload_get_view();

// upsell.h
int upsell_get_index();
