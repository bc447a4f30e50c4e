#pragma once

// Game state 31, hosting a game: a column of four buttons (Server options,
// Advanced options, Start, Back) and one of two option panels sliding in
// from the right. The server options panel holds the server's name, game
// type, player limit and password and the levels to play in their order;
// Start turns the choices into the netgame settings and loads the first
// level as a listen server.

#include <string>
#include <vector>

void creategame_enter(int previous);
void creategame_leave(int next, bool immediate);
bool creategame_leave_done();
void creategame_do_frame(int arg);

enum {
    CREATEGAME_NO_PANEL = -1,
    CREATEGAME_SERVER_PANEL = 0,
    CREATEGAME_ADVANCED_PANEL = 1,
};

// What the screen shows (tests).
struct creategame_view {
    bool active = false;
    int current_panel = CREATEGAME_NO_PANEL;
    int requested_panel = CREATEGAME_NO_PANEL;
    bool panel_focus = false;
    float panel_x = 0.0f;
    int panel_focus_index = 0; // in the server options panel
    std::vector<std::string> shown_levels;
    std::vector<int> selection; // indices into shown_levels, in play order
    int cursor = 0;
    std::string server_name, password;
    bool password_enabled = false;
};
creategame_view creategame_get_view();
// Builds the screen afresh with its defaults at the next entry (tests).
void creategame_forget();
