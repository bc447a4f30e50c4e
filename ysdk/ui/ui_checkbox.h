#pragma once

// The toolkit's check box, a box with a label that toggles when clicked, by
// its hotkeys or by Enter while it is the current gadget; and the radio
// button, which lives in a container and unchecks the other radio buttons
// there when it is checked.

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ui/ui_object.h"

#include <cstdint>

// Looks, set by the input step.
enum : int32_t {
    UI_CHECK_NORMAL = 0,
    UI_CHECK_POINTER_OVER = 1,
    UI_CHECK_PRESSED = 2,
    UI_CHECK_DISABLED = 3,
};

// Colour groups in ui_checkbox_colors: box fill, cross, label text, label
// shadow each.
enum : int { UI_CHECK_BOX = 0, UI_CHECK_CROSS = 1, UI_CHECK_LABEL = 2, UI_CHECK_SHADOW = 3 };

class ui_checkbox : public ui_gadget {
  public:
    bool checked = false;
    int32_t box_w = 0, box_h = 0;
    char label[256] = {};
    int32_t font = -1;
    int32_t label_x = 0, label_y = 0; // from the box's right edge, from the top
    int32_t look = UI_CHECK_NORMAL;
    const gr_color *colors = nullptr;
    // Indexed by the look: unchecked, checked, pressed, disabled.
    bm_handle bitmaps[4] = {-1, -1, -1, -1};

    int process_input(int key) override;
    void render() override;
    bool accepts_focus() override;
};

class ui_radio_button : public ui_checkbox {
  public:
    int process_input(int key) override;
};

enum : int {
    UI_CHECK_BITMAP_UNCHECKED,
    UI_CHECK_BITMAP_CHECKED,
    UI_CHECK_BITMAP_PRESSED,
    UI_CHECK_BITMAP_DISABLED
};

// The gadget is as wide as box, offset and label, and as tall as the box or
// the label below its offset.
void ui_checkbox_create(ui_checkbox &c, ui_window *dialog, int x, int y, int box_w, int box_h,
                        const char *label, int label_x, int label_y, int font, bool checked,
                        int32_t id, bool owned);
// Starts checked when it is the container's first child.
void ui_radio_button_create(ui_radio_button &r, ui_gadget &container, int x, int y, int box_w,
                            int box_h, const char *label, int label_x, int label_y, int font,
                            int32_t id, bool owned);
void ui_checkbox_toggle(ui_checkbox &c);
void ui_checkbox_set_checked(ui_checkbox &c, bool checked);
bool ui_checkbox_is_checked(const ui_checkbox &c);
void ui_checkbox_set_tooltip(ui_checkbox &c, const char *text, int x_offset, int y_offset,
                             int32_t extra);
