#pragma once

// What the two option panels of the create-game screen share: cycle boxes
// with their arrows in a group, the panel's background, and its mouse and
// focus rules. A panel keeps its own click list and focus index.

#include "gamesrc/interface/menu_gadget.h"

constexpr int CREATEGAME_CYCLE_W = 107;
constexpr int CREATEGAME_CYCLE_H = 12;

// A cycle box at a place of its panel, its two arrows and the indicator
// lit while the group has the focus.
struct menu_cycle_group {
    menu_group group;
    menu_cycle_box box;
    menu_picture_button prev, next, indicator;
};
// Places the group afresh and fills the box with the captions; the
// group's and the arrows' on_click are the caller's.
void menu_cycle_group_init(menu_cycle_group &c, menu_gadget *panel, int x, int y,
                           const char *const *captions, int count, int font);
// The box, its arrows and the indicator onto a render list.
void menu_cycle_group_add_render(menu_screen &s, menu_cycle_group &c);
// The arrows' work: the box steps with its sound.
void menu_cycle_group_step(menu_cycle_group &c, int dir);
// The group's click and drag go to the child under the pointer; a click
// from the keyboard (-1, -1) goes nowhere.
void creategame_group_click(menu_group &g, int x, int y);
void creategame_group_drag(menu_group &g, int x, int y);

// The panel bitmap at x with the half-dark backing it lies on.
void creategame_draw_panel(menu_bitmap &panel, int x);
// The mouse over a panel: a click takes the focus (sound 42 on a change),
// activates (43) and gives the panel the focus; a click on nothing clears
// *input_clicked; a move, unless an input box was clicked, drags with the
// button held and moves the focus. The focused gadget is lit while the
// panel has the focus.
void creategame_panel_mouse(menu_gadget *const *list, int count, int &focus, bool *input_clicked);
// Tab and Shift+Tab over a panel's click list, wrapping (sound 42); false
// for other keys.
bool creategame_panel_tab(int key, int count, int &focus);

// Escape in a panel: it loses the focus and slides out.
void creategame_panel_escape();

// A column of buttons sliding in from the left and one panel at a time
// sliding in from the right: the create-game screen and the multiplayer
// menu. Panels are numbered from 0; -1 is none.
struct menu_column_state {
    float column_x = 0.0f;
    int focus = 0; // the focused button
    int current_panel = -1;
    int requested_panel = -1;
    float panel_x = 637.0f;
    float panel_speed = 0.0f;
    bool panel_focus = false;
};
// The enabled buttons stacked down the column at its x, one step apart;
// the others far below.
void menu_column_place(const menu_column_state &s, menu_picture_button *buttons, int n);
// The shown panel slides out; once off-screen the requested one comes in.
void menu_column_slide_panel_out(menu_column_state &s, int requested);
// The panel asked for again loses the focus and hides; another one slides
// in with the focus.
void menu_column_toggle_panel(menu_column_state &s, int which);
// A frame of the panel's slide: in it stops at the title's stop; out at
// the start it becomes the requested panel, which slides in.
void menu_column_move_panel(menu_column_state &s);
// The mouse over the buttons (the first n of the list): a click focuses
// (sound 40 on a change) and runs the button; a move, or the column still
// sliding, focuses the button under the pointer unless the panel has the
// focus.
void menu_column_mouse(menu_column_state &s, menu_gadget *const *buttons, int n, void (*run)(int));
// The buttons' keys: Escape focuses and runs back, Tab and Down (Up and
// Shift+Tab) step to the next (previous) enabled button, wrapping, Enter
// runs the focused one, an enabled button's hotkey focuses and runs it.
void menu_column_key(menu_column_state &s, menu_gadget *const *buttons, int n, int back, int key,
                     void (*run)(int));
// A column screen's frame. First its buttons unlit; while it takes input,
// they are placed, the keys and the mouse handled and, unless the panel has
// the focus, the focused button lit.
void menu_column_input(menu_column_state &s, bool take_input, menu_picture_button *buttons, int n,
                       void (*place)(), int (*keys)(int), void (*mouse)());
// The background, then the title bar sliding in (out when not active) with
// its text.
void menu_column_draw_title(float &title_x, bool active, menu_bitmap &bar, menu_button &text);
// The column sliding in (out when not active) from start_x, its enabled
// buttons placed and drawn, then the side bars and the build label.
void menu_column_draw_buttons(menu_column_state &s, bool active, float start_x,
                              menu_picture_button *buttons, int n, void (*place)());

// creategame_panel_mouse for a screen whose panel focus is panel_focus.
void menu_panel_mouse(menu_gadget *const *list, int count, int &focus, bool *input_clicked,
                      bool &panel_focus);
