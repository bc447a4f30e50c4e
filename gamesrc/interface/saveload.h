#pragma once

// Game states 5 and 6: the save and load screens, built on the engine's UI
// toolkit. A full-screen dialog lists the save slots; the save screen adds a
// box for the save's name. Enter saves to the selected slot under that name,
// or loads the selected slot; Escape goes back.

#include "gamesrc/interface/saveload_hooks.h"

void savegame_screen_enter(int previous);
void loadgame_screen_enter(int previous);
void saveload_screen_do_frame(int frozen);
void saveload_screen_leave(int next, bool unwinding);
// The Load_Level event waits while this is true; it never is.
bool saveload_is_busy();
// Whether the save module answers, so the screens can be offered.
bool saveload_available();

// For tests and the headless run: the screen's gadgets.
class ui_window;
class ui_listbox;
class ui_inputbox;
struct saveload_view {
    int state; // 5, 6, or 0 when neither screen is open
    ui_window *dialog;
    ui_listbox *list;
    ui_inputbox *name; // null on the load screen
};
saveload_view saveload_get_view();
