#pragma once

// Game state 13, the options: a column of game settings, performance, audio,
// controls and Back, and one settings panel at a time sliding in from the
// right. Every change reaches the player's record, the renderer or the sound
// module at once; players.cfg takes them at shutdown.

void options_enter(int previous);
void options_leave(int next, bool immediate);
bool options_leave_done();
void options_do_frame(int frozen);

// The panels' hold on the keys.
void options_panel_take_focus();
void options_panel_close();
bool options_panel_has_focus();

enum {
    OPTIONS_GAME,
    OPTIONS_PERFORMANCE,
    OPTIONS_AUDIO,
    OPTIONS_CONTROLS,
    OPTIONS_BACK,
    OPTIONS_BUTTONS
};

// What the screen shows (tests).
struct options_view {
    bool active;
    int selected;      // the column's button
    int active_panel;  // -1 none
    int pending_panel; // -1 none
    bool panel_focus;
    float panel_x, column_x, title_x;
    int row; // the shown panel's selected row
    int button_y[OPTIONS_BUTTONS];
    int button_w, button_h;
    int row_x[10], row_y[10], row_w[10], row_h[10]; // the shown panel's rows, design units
    int rows;
    // performance
    int preset, texture_detail, model_detail, filter;
    // controls
    int selected_control, first_control, visible_controls;
    bool capturing;
    // game settings
    int difficulty_choice, selected_weapon, weapon_count;
    // audio
    float volume[3];
};

// The stored detail settings applied at start-up, as the options apply them.
void options_apply_settings();
// The performance panel's apply-all: the preset's values (3 keeps the
// custom ones) reach the player's settings and the renderer.
void perf_apply_preset(int preset);
// The controls panel binds the selected control to a key or a mouse button
// (-1 for the one not given), taking it from every other control.
void controls_bind(int key, int mouse_button);
