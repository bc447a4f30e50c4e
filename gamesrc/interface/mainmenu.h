#pragma once

// Game state 2, the main menu: a column of buttons sliding in from the left
// and the title sliding in from the right over the scrolling background.

void mainmenu_enter(int previous);
void mainmenu_leave(int next, bool unwinding);
bool mainmenu_leave_done();
void mainmenu_do_frame(int arg);
int mainmenu_key_handler(int key);

void mainmenu_music_fade_out();
void mainmenu_music_stop();
void mainmenu_leave_netgame();

// The buttons in table order.
enum {
    MAINMENU_NEW_GAME,
    MAINMENU_SAVE_GAME,
    MAINMENU_LOAD_GAME,
    MAINMENU_MULTIPLAYER,
    MAINMENU_OPTIONS,
    MAINMENU_CREDITS,
    MAINMENU_RESUME,
    MAINMENU_QUIT,
    MAINMENU_BUTTONS
};

// For tests and the headless run: what the menu shows and where.
struct mainmenu_view {
    bool entered, active;
    float title_x;
    float column_x, column_start;
    int focus;
    bool shown[MAINMENU_BUTTONS];
    bool enabled[MAINMENU_BUTTONS];
    int button_y[MAINMENU_BUTTONS]; // design units, -1 when not shown
    int button_w, button_h;
};
