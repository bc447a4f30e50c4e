/*
 * Turns arrow clicks, presses on the track and marker drags into a position from 0 to positions -
 * 1, and draws the marker there. Input handling may push the stored position out of range; readers
 * clamp it and render writes the clamped value back. A scroll bar is a slider whose position count
 * comes from its list box: content equals positions + view - 1, and the marker is resized when
 * content or view is set.
 */
#include "ysdk/ui/ui_slider.h"

#include "ysdk/input/mouse.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_listbox.h"
#include "ysdk/ui/ui_window.h"

#include <algorithm>

namespace {

int clamp_position(const ui_slider &s, int p) {
    // With no positions the inner min gives -1 and the outer max brings it back to 0, so the order
    // of the two matters.
    return std::max(0, std::min(p, s.positions - 1));
}

ui_button *make_arrow(ui_slider &s, int x, int y, int side, int32_t options) {
    auto *b = new ui_button;
    ui_button_create_in_slider(*b, s, x, y, side, side, -1, options, true);
    return b;
}

void size_marker(ui_scrollbar &b) {
    const int length = b.horizontal ? b.w : b.h;
    // Marker length is the visible share of the content: view 10 and 31 positions mean content 40,
    // so a 200 pixel bar gets 50 unless the minimum is larger.
    const int content = b.positions + b.view - 1;
    float f = content > 0 ? static_cast<float>(b.view) / static_cast<float>(content) : 1.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    b.marker_size = std::max(UI_SCROLLBAR_MIN_MARKER, static_cast<int>(f * length));
}

} // namespace

void ui_slider_create(ui_slider &s, ui_window *dialog, int x, int y, int w, int h, bool horizontal,
                      int marker_size, int positions, int32_t id, int32_t options, bool owned) {
    const bool arrows = options & UI_SLIDER_ARROWS;
    if (arrows) {
        // Arrows are cut out of the requested rectangle: at x 10, 200 by 16, the track becomes x
        // 27, width 166, and the arrows take 16 pixels at both ends with a 1 pixel gap.
        if (horizontal) {
            x += h + 1;
            w -= 2 * h + 2;
        } else {
            y += w + 1;
            h -= 2 * w + 2;
        }
    }
    ui_gadget_create(s, dialog, UI_TYPE_SLIDER, x, y, w, h, id, owned);
    s.increment = s.decrement = nullptr;
    if (arrows) {
        if (horizontal) {
            s.decrement = make_arrow(s, -(h + 1), 0, h, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_LEFT);
            s.increment = make_arrow(s, w + 1, 0, h, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_RIGHT);
        } else {
            s.decrement = make_arrow(s, 0, -(w + 1), w, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_UP);
            s.increment = make_arrow(s, 0, h + 1, w, UI_BUTTON_REPEATS | UI_BUTTON_ARROW_DOWN);
        }
    }
    s.horizontal = horizontal;
    s.marker_size = marker_size;
    s.positions = positions;
    s.position = 0;
    s.page = 1;
    s.drag_state = UI_SLIDER_IDLE;
    s.colors = ui_slider_colors;
}

void ui_slider_marker_rect(const ui_slider &s, int *x, int *y, int *w, int *h) {
    // The fraction applies to the free travel, not the full length: width 200, marker 20 and
    // position 5 of 0 to 10 give 0.5 * 180 = 90. A single position would divide by zero.
    const float t = s.positions < 2 ? 0.0f
                                    : static_cast<float>(clamp_position(s, s.position)) /
                                          static_cast<float>(s.positions - 1);
    if (s.horizontal) {
        *x = static_cast<int>(t * static_cast<float>(s.w - s.marker_size));
        *y = 0;
        *w = s.marker_size;
        *h = s.h;
    } else {
        *x = 0;
        *y = static_cast<int>(t * static_cast<float>(s.h - s.marker_size));
        *w = s.w;
        *h = s.marker_size;
    }
}

int ui_slider_get_position(const ui_slider &s) {
    return clamp_position(s, s.position);
}

void ui_slider_set_position(ui_slider &s, int position) {
    s.position = position;
}

void ui_slider_set_page(ui_slider &s, int page) {
    s.page = page;
}

void ui_slider_set_tooltip(ui_slider &s, const char *text, int x_offset, int y_offset,
                           int32_t extra) {
    ui_gadget_set_tooltip(s, text, x_offset, y_offset, extra);
}

int ui_slider::process_input(int key) {
    if (is_hidden()) return key;
    const bool over = ui_gadget_is_hover(*this);
    if (ui_gadget_is_disabled(*this)) {
        if ((ui_state.left_pressed && over) || ui_gadget_has_hotkey(*this, key))
            ui_play_sound(UI_SOUND_DISABLED_SLIDER);
        return key;
    }

    // The arrow buttons are children, so they must take their input before their clicks are read.
    key = ui_gadget::process_input(key);
    if (decrement && ui_button_was_clicked(*decrement)) --position;
    if (increment && ui_button_was_clicked(*increment)) ++position;

    const int px = ui_state.mouse_x - ui_gadget_get_x(*this);
    const int py = ui_state.mouse_y - ui_gadget_get_y(*this);
    const bool pressed = ui_state.left_pressed && over;
    if (pressed) {
        timestamp_real_set(repeat_timer, UI_SLIDER_FIRST_REPEAT_MS);
        int mx, my, mw, mh;
        ui_slider_marker_rect(*this, &mx, &my, &mw, &mh);
        // One chain serves both directions: a horizontal marker fills the height and a vertical
        // one the width, so the tests across the bar do not match inside it.
        if (px < mx) {
            drag_state = UI_SLIDER_PAGING_DOWN;
        } else if (px >= mx + mw) {
            drag_state = py >= my ? UI_SLIDER_PAGING_UP : UI_SLIDER_PAGING_DOWN;
        } else if (py < my) {
            drag_state = UI_SLIDER_PAGING_DOWN;
        } else if (py >= my + mh) {
            drag_state = UI_SLIDER_PAGING_UP;
        } else {
            drag_state = UI_SLIDER_DRAGGING;
            // Dragging measures from the press, so the marker does not jump to the pointer and
            // rounding errors do not add up.
            saved_position = position;
            grab = horizontal ? px : py;
        }
    }

    bool step = pressed;
    if (!step && over && mouse_button_down(0) && timestamp_real_elapsed(repeat_timer)) {
        timestamp_real_set(repeat_timer, UI_SLIDER_REPEAT_MS);
        step = true;
    }
    if (step) {
        if (drag_state == UI_SLIDER_PAGING_DOWN) position -= page;
        if (drag_state == UI_SLIDER_PAGING_UP) position += page;
    }

    if (drag_state == UI_SLIDER_DRAGGING) {
        const int d = (horizontal ? px : py) - grab;
        const int free = (horizontal ? w : h) - marker_size;
        if (free != 0) {
            // Rounded to the nearest position.
            const int64_t n = int64_t(positions - 1) * d;
            // Division truncates towards zero, so half takes the sign of n: 11 positions, 180 free
            // pixels and a drag of 30 give (300 + 90) / 180 = 2, a drag of -30 gives -2.
            const int64_t half = n < 0 ? -free / 2 : free / 2;
            position = saved_position + static_cast<int>((n + half) / free);
        }
        if (ui_state.right_pressed) {
            drag_state = UI_SLIDER_IDLE;
            position = saved_position;
        }
    }
    if (!mouse_button_down(0)) drag_state = UI_SLIDER_IDLE;
    return key;
}

void ui_slider::render() {
    // Runs even while hidden, so overshoot is corrected: 11 positions, position 9 and page 5 give
    // 14, stored as 10.
    position = clamp_position(*this, position);
    if (is_hidden()) return;
    gr_reset_clip();
    if (!ui_gadget_is_disabled(*this)) {
        const int ax = ui_gadget_get_x(*this), ay = ui_gadget_get_y(*this);
        int mx, my, mw, mh;
        ui_slider_marker_rect(*this, &mx, &my, &mw, &mh);
        if (horizontal) {
            ui_fill(ax, ay, mx, h, colors[3]);
            ui_fill(ax + mx + mw, ay, w - mx - mw, h, colors[4]);
        } else {
            ui_fill(ax, ay, w, my, colors[3]);
            ui_fill(ax, ay + my + mh, w, h - my - mh, colors[4]);
        }
        ui_draw_raised_box(ax + mx, ay + my, mw, mh, colors, 2);
    }
    ui_gadget::render();
}

// ---- scroll bar ----

void ui_scrollbar_attach(ui_scrollbar &b, ui_listbox &list, bool horizontal, int thickness,
                         int32_t id, int32_t options, bool owned) {
    if (horizontal)
        ui_slider_create(b, list.window, 0, list.h + 1, list.w, thickness, true, thickness, 20, id,
                         options, owned);
    else
        ui_slider_create(b, list.window, list.w + 1, 0, thickness, list.h, false, thickness, 20, id,
                         options, owned);
    // Creation made the bar a root of the dialog; from here its coordinates count from the list
    // box. The position count and marker size passed above are replaced below.
    ui_gadget_attach(b, &list);
    (horizontal ? list.hbar : list.vbar) = &b;
    b.view = horizontal ? ui_listbox_view_width(list) : ui_listbox_view_height(list);
    b.positions = (horizontal ? list.content_width : list.content_height) + 1 - b.view;
    b.page = b.view;
    size_marker(b);
}

void ui_scrollbar_set_content(ui_scrollbar &b, int size) {
    // Content smaller than the view gives a count below 1, such as 5 - 10 + 1 = -4, which clamps
    // to position 0.
    b.positions = size - b.view + 1;
    size_marker(b);
}

void ui_scrollbar_set_view(ui_scrollbar &b, int view) {
    // Keeps the content constant, so it must use the old view: 31 positions and view 10 become 26
    // at view 15, still content 40.
    b.positions += b.view - view;
    b.view = view;
    b.page = view;
    size_marker(b);
}

int ui_scrollbar_get_content(const ui_scrollbar &b) {
    const int c = b.view + b.positions - 1;
    return c > 0 ? c : 1;
}
