#pragma once

// Game state 14, the multiplayer menu: a column of Player, Join, Create and
// Back, and the player configuration panel sliding in from the right, where
// the local player chooses the name and the character of a netgame.

void multimenu_enter(int previous);
void multimenu_leave(int next, bool immediate);
bool multimenu_leave_done();
void multimenu_do_frame(int arg);

enum { MULTIMENU_PLAYER, MULTIMENU_JOIN, MULTIMENU_CREATE, MULTIMENU_BACK, MULTIMENU_BUTTONS };

// What the screen shows (tests).
struct multimenu_view {
    bool active;
    bool enabled[MULTIMENU_BUTTONS];
    int button_y[MULTIMENU_BUTTONS]; // design units; 10000 when not shown
    int focus;
    int current_panel; // -1 none, 0 player configuration
    bool panel_focus;
    const char *name_text;
    int character;
    bool name_changed;
};
multimenu_view multimenu_get_view();
void multimenu_forget();
