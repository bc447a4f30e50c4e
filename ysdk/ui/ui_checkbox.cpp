/*
 * Check boxes and radio buttons share one input step and one drawing routine; a flag passed to
 * step tells them apart. Each step works out the look afresh, and the look left by the step before
 * is the only record that a press began here, so a mouse click needs at least two steps. render
 * combines that look with checked to choose a picture or colours. Creation measures the label
 * last, once its text, font and offsets are in place.
 */
#include "ysdk/ui/ui_checkbox.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_window.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Widths add up while heights compete: a 16 by 16 box with an 80 by 12 label at offsets 4 and 2
// gives w = 100 and h = max(16, 14) = 16. Only creation calls this, so a later change of label or
// font leaves the size alone.
void fit_size(ui_checkbox &c) {
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, c.label, -1, c.font);
    c.w = tw + c.box_w + c.label_x;
    c.h = std::max(c.box_h, th + c.label_y);
}

// The group is the parent's children, or the window's root gadgets when there is no parent. The
// type test guards the cast, as other gadgets may share the list. The loop can clear r too, so r
// is set afterwards.
void check_radio(ui_checkbox &r) {
    ui_gadget *first = r.parent ? r.parent->first_child : r.window ? r.window->first_root : nullptr;
    for (ui_gadget *g = first; g; g = g->next_sibling)
        if (g->type == UI_TYPE_RADIO_BUTTON) static_cast<ui_checkbox *>(g)->checked = false;
    r.checked = true;
}

// The input step of both classes; a radio button differs in its refusal
// sound, in checking instead of toggling, and in showing no pressed look
// once checked.
int step(ui_checkbox &c, int key, bool radio) {
    // Saved before the reset for the release test at the end. Moving off the gadget or hiding it
    // while held drops the press.
    const int32_t previous = c.look;
    c.look = UI_CHECK_NORMAL;
    if (c.is_hidden()) return key;
    const bool over = ui_gadget_is_hover(c);
    if (ui_gadget_is_disabled(c)) {
        c.look = UI_CHECK_DISABLED;
        if ((ui_state.left_pressed && over) || ui_gadget_has_hotkey(c, key))
            ui_play_sound(radio ? UI_SOUND_DISABLED_BUTTON : UI_SOUND_DISABLED_CHECKBOX);
        return key;
    }
    auto act = [&] {
        if (radio)
            check_radio(c);
        else
            ui_checkbox_toggle(c);
        c.send_event(UI_EVENT_TOGGLED, UI_PARAM_ID);
    };
    // An accepted key is zeroed to mark it as used. This path also acts on a radio button that is
    // already checked, sending its event again.
    if (ui_gadget_has_hotkey(c, key) || (key == KEY_ENTER && ui_gadget_is_current(c))) {
        act();
        key = 0;
    }
    if (over && ui_gadget_is_current(c)) {
        // A checked radio button is never given the pressed look, so clicking it sends no event.
        if (mouse_button_down(0) && !(radio && c.checked)) {
            if (ui_get_focus() != &c) ui_set_focus(&c);
            c.look = UI_CHECK_PRESSED;
        } else {
            c.look = UI_CHECK_POINTER_OVER;
        }
    }
    if (ui_state.left_released && over && previous == UI_CHECK_PRESSED) act();
    return key;
}

void line(int x1, int y1, int x2, int y2) {
    gr_line((float)x1, (float)y1, (float)x2, (float)y2, ui_mode_fill);
}

} // namespace

void ui_checkbox_create(ui_checkbox &c, ui_window *dialog, int x, int y, int box_w, int box_h,
                        const char *label, int label_x, int label_y, int font, bool checked,
                        int32_t id, bool owned) {
    ui_gadget_create(c, dialog, UI_TYPE_CHECKBOX, x, y, 0, 0, id, owned);
    c.box_w = box_w;
    c.box_h = box_h;
    std::snprintf(c.label, sizeof c.label, "%s", label ? label : "");
    c.label_x = label_x;
    c.label_y = label_y;
    c.font = font;
    c.checked = checked;
    c.look = UI_CHECK_NORMAL;
    std::fill(std::begin(c.bitmaps), std::end(c.bitmaps), -1);
    c.colors = ui_checkbox_colors;
    fit_size(c);
}

void ui_radio_button_create(ui_radio_button &r, ui_gadget &container, int x, int y, int box_w,
                            int box_h, const char *label, int label_x, int label_y, int font,
                            int32_t id, bool owned) {
    // Read before the attach below adds r to the list. A child of any type counts, so a radio
    // button placed after another gadget starts unchecked.
    const bool first = container.first_child == nullptr;
    ui_checkbox_create(r, container.window, x, y, box_w, box_h, label, label_x, label_y, font,
                       first, id, owned);
    r.type = UI_TYPE_RADIO_BUTTON;
    ui_gadget_attach(r, &container);
}

void ui_checkbox_toggle(ui_checkbox &c) {
    c.checked = !c.checked;
}

// Writes the flag alone: no event is sent, and other radio buttons keep their state.
void ui_checkbox_set_checked(ui_checkbox &c, bool checked) {
    c.checked = checked;
}

bool ui_checkbox_is_checked(const ui_checkbox &c) {
    return c.checked;
}

void ui_checkbox_set_tooltip(ui_checkbox &c, const char *text, int x_offset, int y_offset,
                             int32_t extra) {
    ui_gadget_set_tooltip(c, text, x_offset, y_offset, extra);
}

bool ui_checkbox::accepts_focus() {
    return ui_gadget_is_enabled(*this) && !is_hidden();
}

int ui_checkbox::process_input(int key) {
    return step(*this, key, false);
}

int ui_radio_button::process_input(int key) {
    return step(*this, key, true);
}

void ui_checkbox::render() {
    if (is_hidden()) return;
    gr_reset_clip();
    const int x = ui_gadget_get_x(*this), y = ui_gadget_get_y(*this);
    int group_at;
    bm_handle picture;
    bool cross;
    if (ui_gadget_is_disabled(*this)) {
        // group_at is an offset into colors, four entries to a group: 0 normal, 4 pointer over, 8
        // pressed, 12 disabled. A disabled box without a picture shows no cross, even when
        // checked.
        group_at = 12;
        picture = bitmaps[UI_CHECK_BITMAP_DISABLED];
        cross = false;
    } else if (look == UI_CHECK_PRESSED) {
        group_at = 8;
        picture = bitmaps[UI_CHECK_BITMAP_PRESSED];
        cross = checked;
    } else {
        group_at = look == UI_CHECK_POINTER_OVER ? 4 : 0;
        picture = bitmaps[checked ? UI_CHECK_BITMAP_CHECKED : UI_CHECK_BITMAP_UNCHECKED];
        cross = checked;
    }
    // Without pictures the box and its cross are drawn in the normal
    // group's colours unless pressed or disabled.
    const gr_color *box = colors + (group_at == 4 ? 0 : group_at);
    if (picture >= 0) {
        gr_set_color(255, 255, 255, 255);
        gr_bitmap(picture, x, y, ui_mode_bitmap);
    } else {
        ui_fill(x, y, box_w, box_h, box[UI_CHECK_BOX]);
        if (cross) {
            const gr_color &k = box[UI_CHECK_CROSS];
            gr_set_color(k.r, k.g, k.b, k.a);
            line(x, y, x + box_w - 1, y + box_h - 1);
            line(x + box_w - 1, y, x, y + box_h - 1);
        }
    }
    const gr_color *label_group = colors + group_at;
    ui_draw_text(x + box_w + label_x, y + label_y, label, font, label_group[UI_CHECK_LABEL],
                 label_group[UI_CHECK_SHADOW]);
}
