#pragma once

// A small screen built in code, as a game screen builds its dialogs: a
// double-framed dialog at (100, 80), 300 x 200, with arrow keys, holding
//   a panel (a plain gadget) at (20, 30), 260 x 100, which holds
//     OK (id 1, hotkey O) at (10, 10) and Cancel (id 2, hotkey C) at (110, 10),
//     and a group at (10, 50), 240 x 40, which holds Apply (id 4) at (5, 5);
//   Help (id 3, hotkey H) at (200, 150).
// Buttons are 80 x 24. The dialog's callback records every event that
// climbs to it into ui_events; the gadgets have none.

#include "ui_env.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_window.h"

struct test_screen {
    static constexpr int X = 100, Y = 80, W = 300, H = 200;
    static constexpr int BUTTON_W = 80, BUTTON_H = 24;
    ui_window dialog;
    ui_gadget panel, group;
    ui_button ok, cancel, apply, help;

    void build(int x = X, int y = Y);
    // The centre of a gadget on the screen.
    int cx(const ui_gadget &g) const { return ui_gadget_get_x(g, g.w / 2); }
    int cy(const ui_gadget &g) const { return ui_gadget_get_y(g, g.h / 2); }
    void click(const ui_gadget &g) { ui_click(cx(g), cy(g)); }
    void point_at(const ui_gadget &g) { ui_point(cx(g), cy(g)); }
};
