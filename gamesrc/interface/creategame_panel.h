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
