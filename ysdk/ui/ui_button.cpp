/*
 * Runs the toolkit's push buttons: a press state machine, a picture or drawn frame for the current
 * look, and drag and drop between buttons. process_input moves the state on once a frame and sends
 * the matching event; render and the was_clicked style queries then read that state, so a click
 * can be polled until the next process_input. Two buttons taking part in a drop meet through
 * ui_state.drag_source, which the source sets and the receiver clears. Looks hold a bitmap, an
 * animation or both, and an animation may be borrowed from another look.
 */
#include "ysdk/ui/ui_button.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/input/mouse.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_window.h"

#include <algorithm>
#include <cstdio>

// ---- state images ----

ui_state_image::~ui_state_image() {
    ui_state_image_clear(*this);
}

// The caller owns the result and must hand it to ui_delete_anim, which pairs the explicit
// destructor call with delete. A file that fails to open gives null, with the half-made object
// already released.
bm_anim_file *ui_open_anim(const char *file) {
    auto *a = new bm_anim_file;
    bm_anim_file_ctor(*a);
    if (bm_anim_file_open(*a, file, false) == 0) return a;
    ui_delete_anim(a);
    return nullptr;
}

void ui_delete_anim(bm_anim_file *a) {
    if (!a) return;
    bm_anim_file_dtor(*a);
    delete a;
}

// Frees the animation only when this image owns it; a shared one is just let go. Resetting the
// pointer and the flag makes a second clear, such as the one in the destructor, do nothing.
void ui_state_image_clear(ui_state_image &s) {
    if (s.owns_animation) ui_delete_anim(s.animation);
    s.animation = nullptr;
    s.owns_animation = false;
    s.bitmap = -1;
    s.kind = UI_IMAGE_NONE;
}

// Clears first, so an animation set earlier is dropped too. To get an animation over a bitmap, set
// the bitmap before the animation.
void ui_state_image_set_bitmap(ui_state_image &s, bm_handle bitmap) {
    ui_state_image_clear(s);
    // A picture that did not load leaves the look to the drawn frame.
    if (bitmap < 0) return;
    s.kind = UI_IMAGE_BITMAP;
    s.bitmap = bitmap;
}

// The file is opened before anything changes, so a failure returns false with the old look intact.
// A plain bitmap stays as the backdrop and the animation goes over it; another kind is cleared
// first, which frees an owned animation.
bool ui_state_image_load_anim(ui_state_image &s, const char *file) {
    bm_anim_file *a = ui_open_anim(file);
    if (!a) return false;
    if (s.kind != UI_IMAGE_BITMAP) ui_state_image_clear(s);
    const bool over = s.kind == UI_IMAGE_BITMAP;
    bm_anim_file_set_loop(*a, false);
    bm_anim_file_set_reverse(*a, false);
    bm_anim_file_set_hold(*a, true);
    bm_anim_file_set_scaled(*a, over);
    s.animation = a;
    s.owns_animation = true;
    s.kind = over ? UI_IMAGE_ANIM_OVER_BITMAP : UI_IMAGE_ANIM;
    return true;
}

// Borrows the animation without owning it, so the image that owns it must not be cleared while
// this one still draws. Sharing with itself is refused, because the clear below would release the
// very animation being shared.
void ui_state_image_share_anim(ui_state_image &s, const ui_state_image &from) {
    if (&s == &from) return;
    if (s.kind == UI_IMAGE_BITMAP) {
        s.kind = UI_IMAGE_ANIM_OVER_BITMAP;
    } else {
        ui_state_image_clear(s);
        s.kind = UI_IMAGE_ANIM;
    }
    s.animation = from.animation;
    s.owns_animation = false;
}

namespace {

// A look's animation plays once from its start when the look is first
// drawn; the other looks' animations stop.
void play(ui_state_image &s, int x, int y) {
    // The walk follows next until it is null or comes back to s. An animation shared between looks
    // is the same pointer and is skipped, or starting it here would stop it again at once.
    // Animations that lie over a bitmap are not stopped.
    bm_anim_file *a = s.animation;
    if (!a) return;
    bm_anim_file_set_position(*a, x, y);
    if (!bm_anim_file_is_playing(*a)) {
        bm_anim_file_start(*a, true);
        for (ui_state_image *r = s.next; r && r != &s; r = r->next)
            if (r->kind == UI_IMAGE_ANIM && r->animation && r->animation != a)
                bm_anim_file_stop(*r->animation);
    }
    bm_anim_file_play_frame(*a, frametime);
}

} // namespace

// Returns false when there is no picture, which tells the caller to draw its own frame. A view_x
// of 0 or more shows a w by h window into the picture; with -1 the picture is drawn whole and w
// and h go unused.
bool ui_state_image_draw(ui_state_image &s, int x, int y, int w, int h, int view_x, int view_y) {
    if (s.kind == UI_IMAGE_NONE) return false;
    // Drawing is relative to the clip origin.
    int at_x = x, at_y = y;
    // With x 100 and view_x 30 the clip starts at 130 and the picture is drawn at -30 inside it,
    // so its left edge still falls on 100 and its first 30 columns are cut off.
    if (view_x >= 0) {
        gr_set_clip(x + view_x, y + view_y, w, h);
        at_x = -view_x;
        at_y = -view_y;
    }
    gr_set_color(255, 255, 255, 255);
    if (s.kind == UI_IMAGE_BITMAP || s.kind == UI_IMAGE_ANIM_OVER_BITMAP)
        gr_bitmap(s.bitmap, at_x, at_y, ui_mode_bitmap);
    if (s.kind == UI_IMAGE_ANIM || s.kind == UI_IMAGE_ANIM_OVER_BITMAP) play(s, at_x, at_y);
    if (view_x >= 0) gr_reset_clip();
    return true;
}

// ---- ui_button ----

namespace {

// Null for an unknown look, which the setters report as false.
ui_state_image *look_image(ui_button &b, int look) {
    switch (look) {
    case UI_LOOK_NORMAL:
        return &b.normal;
    case UI_LOOK_HIGHLIGHTED:
        return &b.highlighted;
    case UI_LOOK_PRESSED:
        return &b.pressed;
    case UI_LOOK_DISABLED:
        return &b.disabled_image;
    default:
        return nullptr;
    }
}

bool focus_is_inputbox() {
    return ui_state.focus && ui_state.focus->type == UI_TYPE_INPUTBOX;
}

// The caption centred on a rectangle, one pixel down and right when sunken.
void draw_caption(const ui_button &b, int x, int y, int sunk, const gr_color *group) {
    if (!b.text[0]) return;
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, b.text, -1, b.font);
    // Takes one font height off the measured height and puts the font's metric2 plus one in its
    // place, and the caption is centred vertically on that. Across, a button at 100, 80 wide, with
    // a 30 pixel text starts it at 100 + 40 - 15 = 125, or 126 when sunken.
    const int hh = th - gr_get_font_height(b.font) + gr_get_font_metric2(b.font) + 1;
    ui_draw_text(x + b.w / 2 + sunk - tw / 2, y + b.h / 2 + sunk - hh / 2, b.text, b.font,
                 group[UI_COLOR_TEXT], group[UI_COLOR_SHADOW]);
}

void draw_arrows(const ui_button &b, int x, int y, const gr_color &c) {
    // The margins grow with the button: at 20 by 20, e and g are 6 and the arrow's box measures 7
    // by 7.
    const int e = (b.w - 4) / 4 + 2, g = (b.h - 4) / 4 + 2;
    const int iw = b.w - 2 * e - 1, ih = b.h - 2 * g - 1;
    // Below 6 pixels in either direction no room is left. Leaving here also keeps ih and iw from
    // being zero divisors below.
    if (iw <= 0 || ih <= 0) return;
    const int left = x + e, top = y + g, right = left + iw, bottom = top + ih;
    gr_set_color(c.r, c.g, c.b, c.a);
    auto line = [](int x1, int y1, int x2, int y2) {
        gr_line((float)x1, (float)y1, (float)x2, (float)y2, ui_mode_fill);
    };
    if (b.options & (UI_BUTTON_ARROW_LEFT | UI_BUTTON_ARROW_RIGHT))
        for (int r = 0; r <= ih; ++r) {
            // The length grows to the middle row and shrinks again. With iw and ih both 7, the
            // rows run 0, 2, 4, 6, 6, 4, 2, 0, drawn from the flat side towards the tip.
            const int len = std::min(2 * iw * r, 2 * iw * (ih - r)) / ih;
            if (b.options & UI_BUTTON_ARROW_LEFT) line(right, top + r, right - len, top + r);
            if (b.options & UI_BUTTON_ARROW_RIGHT) line(left, top + r, left + len, top + r);
        }
    if (b.options & (UI_BUTTON_ARROW_UP | UI_BUTTON_ARROW_DOWN))
        for (int c2 = 0; c2 <= iw; ++c2) {
            const int len = std::min(2 * ih * c2, 2 * ih * (iw - c2)) / iw;
            if (b.options & UI_BUTTON_ARROW_UP) line(left + c2, bottom, left + c2, bottom - len);
            if (b.options & UI_BUTTON_ARROW_DOWN) line(left + c2, top, left + c2, top + len);
        }
}

} // namespace

// The four looks form a ring, so play can start from whichever look is drawn and reach the other
// three. The ring points into this very object, so the button has to stay at its address.
ui_button::ui_button() {
    normal.next = &highlighted;
    highlighted.next = &pressed;
    pressed.next = &disabled_image;
    disabled_image.next = &normal;
    drop_partner = this;
}

ui_button::~ui_button() = default;

// A new button takes no part in drag and drop: its kinds are 0, and a capacity of 0 has no room
// for a quantity of 1. A negative capacity lifts the limit and turns off the counting.
void ui_button_create(ui_button &b, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                      int32_t options, bool owned) {
    ui_gadget_create(b, dialog, UI_TYPE_BUTTON, x, y, w, h, id, owned);
    b.options = options;
    b.state = UI_PRESS_IDLE;
    b.text[0] = 0;
    b.font = -1;
    timestamp_real_set(b.click_timer, 0);
    b.grab_x = b.grab_y = 0;
    b.colors = ui_button_colors;
    b.drag_kind = b.accepted_kinds = 0;
    b.count = b.capacity = 0;
    b.quantity = 1;
    b.drop_partner = &b;
}

// Repeating is forced on, so holding the button keeps sending clicks. The button goes into the
// slider's own window and is then attached to the slider.
void ui_button_create_in_slider(ui_button &b, ui_gadget &slider, int x, int y, int w, int h,
                                int32_t id, int32_t options, bool owned) {
    ui_button_create(b, slider.window, x, y, w, h, id, options | UI_BUTTON_REPEATS, owned);
    ui_gadget_attach(b, &slider);
}

void ui_button::destroy() {
    ui_state_image_clear(normal);
    ui_state_image_clear(disabled_image);
    ui_state_image_clear(highlighted);
    ui_state_image_clear(pressed);
    ui_gadget::destroy();
}

// Text too long for the buffer is cut, and null gives an empty caption.
void ui_button_set_text(ui_button &b, const char *text) {
    std::snprintf(b.text, sizeof b.text, "%s", text ? text : "");
}

void ui_button_set_tooltip(ui_button &b, const char *text, int x_offset, int y_offset,
                           int32_t extra) {
    ui_gadget_set_tooltip(b, text, x_offset, y_offset, extra);
}

void ui_button_set_latched(ui_button &b, bool latched) {
    if (latched)
        b.options |= UI_BUTTON_LATCHED;
    else
        b.options &= ~UI_BUTTON_LATCHED;
}

void ui_button_toggle_latched(ui_button &b) {
    b.options ^= UI_BUTTON_LATCHED;
}

// A disabled button reports false but keeps the flag, so it is latched again once enabled.
bool ui_button_is_latched(const ui_button &b) {
    return !b.disabled && (b.options & UI_BUTTON_LATCHED);
}

void ui_button_set_repeats(ui_button &b, bool repeats) {
    if (repeats) {
        b.options |= UI_BUTTON_REPEATS;
        timestamp_real_set(b.repeat_timer, 0);
    } else {
        b.options &= ~UI_BUTTON_REPEATS;
    }
}

// The result says whether look is a known one, not whether the file loaded. A null or unloadable
// file clears that look, and the button falls back to its drawn frame.
bool ui_button_set_state_bitmap(ui_button &b, int look, const char *file) {
    ui_state_image *s = look_image(b, look);
    if (!s) return false;
    bm_handle h = file && bm_can_load(file, -1) ? bm_load(file, -1, true) : -1;
    ui_state_image_set_bitmap(*s, h);
    return true;
}

// As with bitmaps, true only means the look exists. Here, though, a file that fails to open leaves
// the look as it was.
bool ui_button_set_state_anim(ui_button &b, int look, const char *file) {
    ui_state_image *s = look_image(b, look);
    if (!s) return false;
    ui_state_image_load_anim(*s, file);
    return true;
}

void ui_button_clear_state_image(ui_button &b, int look) {
    if (ui_state_image *s = look_image(b, look)) ui_state_image_clear(*s);
}

// Presses the button from code along the hotkey's path: it looks pressed for the delay, then
// process_input turns the press into a left click and sends the event.
void ui_button_press(ui_button &b) {
    timestamp_real_set(b.click_timer, UI_BUTTON_HOTKEY_DELAY_MS);
    b.state = UI_PRESS_HOTKEY;
}

// A double click counts here as well, since it replaces the single click state; right clicks do
// not.
bool ui_button_was_clicked(const ui_button &b) {
    return !b.is_hidden() && !ui_gadget_is_disabled(b) &&
           (b.state == UI_PRESS_CLICKED_LEFT || b.state == UI_PRESS_DOUBLE_LEFT);
}

bool ui_button_was_single_clicked(const ui_button &b) {
    return !b.is_hidden() && !ui_gadget_is_disabled(b) && b.state == UI_PRESS_CLICKED_LEFT;
}

bool ui_button_was_double_clicked(const ui_button &b) {
    return b.state == UI_PRESS_DOUBLE_LEFT;
}

// A held button comes up again while the pointer is off it. A repeating button passes through the
// clicked state for a frame at each repeat, so that state must look pressed too or the button
// would flicker.
bool ui_button_is_pressed_look(const ui_button &b) {
    switch (b.state) {
    case UI_PRESS_HOTKEY:
        return true;
    case UI_PRESS_HELD_LEFT:
    case UI_PRESS_HELD_RIGHT:
        return ui_gadget_is_hover(b);
    case UI_PRESS_CLICKED_LEFT:
    case UI_PRESS_CLICKED_RIGHT:
        return b.options & UI_BUTTON_REPEATS;
    default:
        return false;
    }
}

// The two kind fields are bit masks and need one bit in common. With capacity 5 and count 3, a
// quantity of 2 fits and a quantity of 3 is refused.
bool ui_button_can_take_drop(const ui_button &b) {
    const ui_button *src = ui_state.drag_source;
    return src && (b.options & UI_BUTTON_DRAG_DROP) && (src->drag_kind & b.accepted_kinds) &&
           (b.capacity < 0 || b.capacity >= b.count + src->quantity);
}

// The offset from the grabbed point to the button's corner: a button at 100 grabbed at 112 gives
// -12, so with the mouse at 300 it is drawn at 288.
void ui_button_get_grab_offset(const ui_button &b, int *dx, int *dy) {
    if (dx) *dx = ui_gadget_get_x(b) - b.grab_x;
    if (dy) *dy = ui_gadget_get_y(b) - b.grab_y;
}

bool ui_button::accepts_focus() {
    return ui_gadget_is_enabled(*this) && !is_hidden();
}

int ui_button::process_input(int key) {
    const ui_manager &m = ui_state;
    const bool repeats = options & UI_BUTTON_REPEATS;
    const bool right = options & UI_BUTTON_RIGHT_BUTTON;

    // Last frame's outcome.
    switch (state) {
    case UI_PRESS_CLICKED_LEFT:
        // A click state lasts one frame. A repeating button still held returns to the held state,
        // where its repeat timer goes on; others go idle.
        state = mouse_button_down(0) && repeats ? UI_PRESS_HELD_LEFT : UI_PRESS_IDLE;
        break;
    case UI_PRESS_CLICKED_RIGHT:
        state = mouse_button_down(1) && repeats ? UI_PRESS_HELD_RIGHT : UI_PRESS_IDLE;
        break;
    case UI_PRESS_DOUBLE_LEFT:
    case UI_PRESS_DOUBLE_RIGHT:
        state = UI_PRESS_IDLE;
        break;
    default:
        break;
    }

    // This comes after last frame's outcome is settled, so a button hidden by its own click does
    // not keep the click state.
    if (is_hidden()) return key;
    const bool over = ui_gadget_is_hover(*this);
    if (ui_gadget_is_disabled(*this)) {
        if (((m.left_pressed || (m.right_pressed && right)) && over) ||
            ui_gadget_has_hotkey(*this, key))
            ui_play_sound(UI_SOUND_DISABLED_BUTTON);
        return key;
    }

    // Every path ends in a stop within a few changes; the bound only guards
    // against a loop no state sequence should make.
    for (int step = 0; step < 16; ++step) {
        // A continue goes round the loop with the new state, so a press can become a click and
        // send its event within one call; a return ends the frame's work.
        switch (state) {
        case UI_PRESS_IDLE:
            // A hotkey is left alone while an input box has the focus, so that typing there does
            // not press buttons. Setting key to 0 marks it as consumed.
            if ((ui_gadget_has_hotkey(*this, key) && !focus_is_inputbox()) ||
                (ui_gadget_is_current(*this) && key == 28)) {
                timestamp_real_set(click_timer, UI_BUTTON_HOTKEY_DELAY_MS);
                state = UI_PRESS_HOTKEY;
                key = 0;
                continue;
            }
            if (!over) return key;
            // Doubles are tested before presses, so a frame that reports both gives the double
            // click alone.
            if (m.left_double) {
                state = UI_PRESS_DOUBLE_LEFT;
                continue;
            }
            if (m.right_double && right) {
                state = UI_PRESS_DOUBLE_RIGHT;
                continue;
            }
            if (m.left_pressed || (m.right_pressed && right)) {
                const bool left = m.left_pressed;
                grab_x = m.mouse_x;
                grab_y = m.mouse_y;
                // A repeating button clicks at the press and then waits out the longer first
                // delay; a plain one clicks when the mouse is released over it.
                if (repeats) {
                    timestamp_real_set(repeat_timer, UI_BUTTON_FIRST_REPEAT_MS);
                    state = left ? UI_PRESS_CLICKED_LEFT : UI_PRESS_CLICKED_RIGHT;
                } else {
                    state = left ? UI_PRESS_HELD_LEFT : UI_PRESS_HELD_RIGHT;
                }
                continue;
            }
            if (ui_button_can_take_drop(*this)) {
                state = UI_PRESS_DROP_HOVER;
                continue;
            }
            return key;
        case UI_PRESS_HOTKEY:
            if (!timestamp_real_elapsed(click_timer)) return key;
            state = UI_PRESS_CLICKED_LEFT;
            continue;
        case UI_PRESS_HELD_LEFT:
        case UI_PRESS_HELD_RIGHT: {
            const bool left = state == UI_PRESS_HELD_LEFT;
            const bool released = left ? m.left_released : m.right_released;
            const int32_t clicked = left ? UI_PRESS_CLICKED_LEFT : UI_PRESS_CLICKED_RIGHT;
            if (over) {
                if (released) {
                    // With repeats the clicks came while it was held.
                    state = repeats ? UI_PRESS_IDLE : clicked;
                    continue;
                }
                if (repeats && timestamp_real_elapsed(repeat_timer)) {
                    timestamp_real_set(repeat_timer, UI_BUTTON_REPEAT_MS);
                    state = clicked;
                    continue;
                }
                return key;
            }
            // Letting go outside the button cancels the press.
            if (released) {
                state = UI_PRESS_IDLE;
                continue;
            }
            // Leaving the button with the left button still down starts a drag, provided it has a
            // kind and, when counted, at least one full quantity to give.
            if (left && (options & UI_BUTTON_DRAG_DROP) && drag_kind &&
                (capacity < 0 || count >= quantity)) {
                state = UI_PRESS_DRAGGED;
                ui_state.drag_source = this;
                continue;
            }
            return key;
        }
        case UI_PRESS_DRAGGED:
            // The source only goes idle here. drag_source stays set, because the receiver needs it
            // in the same frame to complete the drop.
            if (!m.left_released) return key;
            state = UI_PRESS_IDLE;
            continue;
        case UI_PRESS_DROP_HOVER: {
            if (!over) {
                state = UI_PRESS_IDLE;
                continue;
            }
            ui_button *src = ui_state.drag_source;
            if (!m.left_released || !src) return key;
            ui_state.drop_target = this;
            // The count changes before the event, so the handler sees the new stock. With a
            // quantity of 2, a receiver at 3 goes to 5 and a source at 4 then goes to 2.
            if (capacity >= 0) count += src->quantity;
            send_event(UI_EVENT_DROP_RECEIVED, UI_PARAM_ID);
            // The handler may have ended the drag or destroyed the source, and ui_forget clears
            // drag_source then. The source is touched only if it is still the one being dragged.
            if (ui_state.drag_source == src) {
                if (src->capacity >= 0) src->count -= src->quantity;
                src->send_event(UI_EVENT_DRAG_LEFT, UI_PARAM_ID);
            }
            ui_state.drop_handled = true;
            ui_state.drag_source = nullptr;
            state = UI_PRESS_IDLE;
            continue;
        }
        case UI_PRESS_CLICKED_LEFT:
            send_event(UI_EVENT_CLICKED, UI_PARAM_ID);
            return key;
        case UI_PRESS_CLICKED_RIGHT:
            send_event(UI_EVENT_RIGHT_CLICKED, UI_PARAM_ID);
            return key;
        case UI_PRESS_DOUBLE_LEFT:
            send_event(UI_EVENT_DOUBLE_CLICKED, UI_PARAM_ID);
            return key;
        case UI_PRESS_DOUBLE_RIGHT:
            send_event(UI_EVENT_RIGHT_DOUBLE_CLICKED, UI_PARAM_ID);
            return key;
        default:
            state = UI_PRESS_IDLE;
            return key;
        }
    }
    return key;
}

void ui_button::render() {
    if (is_hidden()) return;
    gr_reset_clip();
    const bool pressed_look = ui_button_is_pressed_look(*this);
    int look;
    const gr_color *group;
    // Disabled wins over pressed, and pressed over highlighted. The current button also loses its
    // highlight while the left mouse button is down with the pointer elsewhere.
    if (ui_gadget_is_disabled(*this)) {
        look = UI_LOOK_DISABLED;
        group = colors + UI_BUTTON_DISABLED;
    } else if (pressed_look || ui_state.drag_source == this) {
        look = UI_LOOK_PRESSED;
        group = colors + UI_BUTTON_HIGHLIGHTED;
    } else if (state == UI_PRESS_DROP_HOVER ||
               (ui_gadget_is_current(*this) &&
                (ui_gadget_is_hover(*this) || !mouse_button_down(0)))) {
        look = UI_LOOK_HIGHLIGHTED;
        group = colors + UI_BUTTON_HIGHLIGHTED;
    } else {
        look = UI_LOOK_NORMAL;
        group = colors + UI_BUTTON_NORMAL;
    }
    const int ax = ui_gadget_get_x(*this), ay = ui_gadget_get_y(*this);
    int sunk = 0;
    if (ui_state_image_draw(*look_image(*this, look), ax, ay, w, h, -1, -1)) {
        if (options & UI_BUTTON_ALWAYS_FACE) ui_fill(ax, ay, w, h, group[UI_COLOR_FACE]);
    } else if (options & UI_BUTTON_NO_FRAME) {
        ui_fill(ax, ay, w, h, group[UI_COLOR_FACE]);
    } else if (ui_button_is_latched(*this) ||
               ((look == UI_LOOK_DISABLED || look == UI_LOOK_PRESSED) && pressed_look)) {
        // Only this box shifts the caption; with a picture or a flat face sunk stays 0. A disabled
        // button is drawn sunken only if it was caught in a pressed state, as latching does not
        // count then.
        ui_draw_sunken_box(ax, ay, w, h, group, 2);
        sunk = 1;
    } else if (options & UI_BUTTON_FLAT) {
        ui_fill(ax, ay, w, h, group[UI_COLOR_FACE]);
    } else {
        ui_draw_raised_box(ax, ay, w, h, group, 2);
    }
    draw_caption(*this, ax, ay, sunk, group);
    if (options & UI_BUTTON_ARROWS) draw_arrows(*this, ax, ay, group[UI_COLOR_TEXT]);
}

// Follows the mouse with the offset noted at the press, in the normal colours whatever the
// button's state. Without a drag picture it draws a frame of its own.
void ui_button_draw_dragged(ui_button &b) {
    int dx = 0, dy = 0;
    ui_button_get_grab_offset(b, &dx, &dy);
    const int x = ui_state.mouse_x + dx, y = ui_state.mouse_y + dy;
    const gr_color *group = b.colors + UI_BUTTON_NORMAL;
    gr_reset_clip();
    if (!ui_state_image_draw(b.drag_image, x, y, b.w, b.h, -1, -1)) {
        if (b.options & (UI_BUTTON_FLAT | UI_BUTTON_NO_FRAME)) {
            ui_fill(x, y, b.w, b.h, group[UI_COLOR_FACE]);
        } else {
            // The bevel's two rings take the outer 2 pixels on each side, so the face of a 40
            // pixel wide button is 36 wide and starts 2 in.
            ui_fill(x + 2, y + 2, b.w - 4, b.h - 4, group[UI_COLOR_FACE]);
            ui_draw_bevel(x, y, b.w, b.h, group[UI_COLOR_LIGHT], group[UI_COLOR_DARK], 2, 0);
        }
    }
    draw_caption(b, x, y, 0, group);
}
