/*
 * Creates the window first, then the panel and the group, then the four buttons from a table, each
 * gadget being made under the dialog and only afterwards attached to its parent, so a container
 * must exist before the buttons that name it.
 */
#include "ui_screen.h"

void test_screen::build(int x, int y) {
    ui_window_create(dialog, x, y, W, H, 100, UI_WINDOW_DOUBLE | UI_WINDOW_ALLOW_ARROWS);
    dialog.callback = ui_record;
    ui_gadget_create(panel, &dialog, UI_TYPE_NONE, 20, 30, 260, 100, 10, false);
    ui_gadget_create(group, &dialog, UI_TYPE_NONE, 10, 50, 240, 40, 11, false);
    ui_gadget_attach(group, &panel);
    struct {
        ui_button &b;
        ui_gadget *parent;
        int x, y;
        int32_t id, hotkey;
        const char *text;
    } const buttons[] = {{ok, &panel, 10, 10, 1, 24, "OK"},
                         {cancel, &panel, 110, 10, 2, 46, "Cancel"},
                         {apply, &group, 5, 5, 4, -1, "Apply"},
                         {help, nullptr, 200, 150, 3, 35, "Help"}};
    for (const auto &s : buttons) {
        ui_button_create(s.b, &dialog, s.x, s.y, BUTTON_W, BUTTON_H, s.id, 0, false);
        // Help has no parent in the table and stays directly under the dialog.
        if (s.parent) ui_gadget_attach(s.b, s.parent);
        ui_button_set_text(s.b, s.text);
        ui_gadget_set_hotkey(s.b, 0, s.hotkey);
    }
}
