/*
 * Runs dialogs from creation to teardown, linked in a ring headed by ui_state.dialogs with the
 * newest last. A dialog reaches its gadgets two ways: a ring through its root sentinel serves
 * teardown and flat searches, and the sibling tree from first_root serves drawing, hit tests and
 * input. The input step settles the current and hovered gadgets, passes the key through the
 * gadgets and then to the arrow moves, and clears the used mouse events. Meanwhile
 * ui_state.processing is set, so a destroy() from a callback waits for the step's end.
 */
#include "ysdk/ui/ui_window.h"

#include "ysdk/bmpman/bmconvert.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/ui/ui.h"

#include <climits>
#include <cstdio>

namespace {

const char *const source_name = "ysdk\\ui\\window";

void release_mask(ui_window &w) {
    ui_release_mask(w.mask_bitmap, w.mask_pixels, w.mask_size);
}

void unlink(ui_window &w) {
    if (!w.next) return;
    w.prev->next = w.next;
    w.next->prev = w.prev;
    w.next = w.prev = nullptr;
}

// Tears the dialog down at once, whatever ui_state.processing says. The mask, gadget ring and
// dialog links are left empty.
void destroy_now(ui_window &w) {
    w.flags &= ~UI_WINDOW_DESTROY_PENDING;
    release_mask(w);
    w.background_bitmap = -1;
    ui_gadget &sentinel = w.root;
    // The head is read afresh on each pass, so gadgets that leave the ring while another is
    // destroyed are not visited. Each is unlinked before its destroy(), and only owned ones are
    // deleted; the storage of the others is left alone.
    while (sentinel.ring_next != &sentinel) {
        ui_gadget *g = sentinel.ring_next;
        g->ring_prev->ring_next = g->ring_next;
        g->ring_next->ring_prev = g->ring_prev;
        g->ring_next = g->ring_prev = nullptr;
        g->destroy();
        if (g->owned) delete g;
    }
    w.first_root = w.hover = w.current = nullptr;
    unlink(w);
    // The qualified name picks the base class's teardown; a plain destroy() would dispatch to
    // ui_window::destroy() and come back here.
    w.ui_object::destroy();
}

// Hands the key from one root gadget to the next, each receiving what the one before returned. The
// sibling is read first because the step may change the gadget's own links.
int chain_roots(ui_window &w, int key) {
    for (ui_gadget *g = w.first_root; g;) {
        ui_gadget *next = g->next_sibling;
        key = g->process_input(key);
        g = next;
    }
    return key;
}

enum direction { UP, DOWN, LEFT, RIGHT };

struct arrow_search {
    direction dir;
    int px, py;
    ui_gadget *best = nullptr;
    int best_score = INT_MAX;

    // Distances from the start point; a candidate inside a 45-degree cone
    // qualifies, the nearest wins, the first found on a tie.
    void consider(ui_gadget &g) {
        if (!g.accepts_focus()) return;
        const int cx = ui_gadget_get_x(g), cy = ui_gadget_get_y(g), cw = g.w, ch = g.h;
        // across is how far the point lies outside the gadget's span sideways, 0 within it; along
        // is the gap in the direction of travel. Moving down from (50, 20) to a gadget at (60,
        // 40), across is 10 and along 20, so it qualifies with a score of 30.
        int across, along;
        if (dir == UP || dir == DOWN) {
            across = px < cx ? cx - px : px < cx + cw ? 0 : px - cw - cx + 1;
            along = dir == UP ? py - ch - cy : cy - py;
        } else {
            across = py < cy ? cy - py : py < cy + ch ? 0 : py - ch - cy + 1;
            along = dir == LEFT ? px - cw - cx : cx - px;
        }
        // As across is never negative, this also rejects gadgets behind the start point. In the
        // first walk the current gadget drops out this way: its along is minus its own height or
        // width.
        if (along < across) return;
        if (along + across < best_score) {
            best_score = along + across;
            best = &g;
        }
    }
    void walk(ui_gadget *g) {
        for (; g; g = g->next_sibling) {
            consider(*g);
            walk(g->first_child);
        }
    }
};

// Moves w.current on an arrow key and returns 0, even when nothing lies that way; other keys come
// back untouched.
int arrow_step(ui_window &w, int key) {
    direction dir;
    switch (key) {
    case 200:
        dir = UP;
        break;
    case 208:
        dir = DOWN;
        break;
    case 203:
        dir = LEFT;
        break;
    case 205:
        dir = RIGHT;
        break;
    default:
        return key;
    }
    ui_gadget *winner = nullptr;
    if (ui_gadget *cur = w.current) {
        const int ax = ui_gadget_get_x(*cur), ay = ui_gadget_get_y(*cur);
        const int mid_x = (2 * ax + cur->w) / 2, mid_y = (2 * ay + cur->h) / 2;
        arrow_search s{dir, 0, 0};
        switch (dir) {
        case UP:
            s.px = mid_x, s.py = ay;
            break;
        case DOWN:
            s.px = mid_x, s.py = ay + cur->h;
            break;
        case LEFT:
            s.px = ax, s.py = mid_y;
            break;
        case RIGHT:
            s.px = ax + cur->w, s.py = mid_y;
            break;
        }
        s.walk(w.first_root);
        if (!s.best && (w.flags & UI_WINDOW_ALLOW_WRAP)) {
            // Once more from the dialog's opposite edge.
            switch (dir) {
            case UP:
                s.py = w.y + w.h - 1;
                break;
            case DOWN:
                s.py = w.y;
                break;
            case LEFT:
                s.px = w.x + w.w - 1;
                break;
            case RIGHT:
                s.px = w.x;
                break;
            }
            s.walk(w.first_root);
        }
        winner = s.best;
    } else {
        // No selection yet: the gadget nearest the edge the move comes from.
        int best = INT_MAX;
        // For UP the distance is measured from the dialog's bottom edge: in a dialog at y 0 with
        // height 100, a gadget at y 70 with height 20 scores 10. On a tie the first gadget stays.
        for (ui_gadget *g = ui_window_first_gadget(w); g; g = ui_window_next_gadget(w, g)) {
            const int gx = ui_gadget_get_x(*g), gy = ui_gadget_get_y(*g);
            int d = 0;
            switch (dir) {
            case UP:
                d = w.y + w.h - (gy + g->h);
                break;
            case DOWN:
                d = gy - w.y;
                break;
            case LEFT:
                d = w.x + w.w - (gx + g->w);
                break;
            case RIGHT:
                d = gx - w.x;
                break;
            }
            if (d < best) {
                best = d;
                winner = g;
            }
        }
    }
    if (winner) w.current = winner;
    return 0;
}

} // namespace

ui_window::ui_window() {
    kind = UI_KIND_DIALOG;
    root.window = this;
    root.ring_next = root.ring_prev = &root;
}

ui_window::~ui_window() {
    // The head of the dialog ring is itself a ui_window and is left as it is; tearing it down
    // would unlink the ring's fixed point.
    if (this == ui_state.dialogs) return;
    // Going for good: no waiting for the step to end.
    if (valid || next) destroy_now(*this);
}

// During an input step the gadgets and links are still being walked, so only a flag is set;
// ui_window_process acts on it at the end of this dialog's own step.
void ui_window::destroy() {
    if (ui_state.processing) {
        flags |= UI_WINDOW_DESTROY_PENDING;
        return;
    }
    destroy_now(*this);
}

bool ui_window::send_event(int32_t event, int32_t param) {
    // UI_PARAM_ID stands for the sender's id and is replaced here. Without a callback the answer
    // is false.
    if (param == UI_PARAM_ID) param = id;
    return callback ? callback(event, param) : false;
}

bool ui_window::is_hidden() const {
    return layer != ui_state.layer || hidden;
}

void ui_window_create(ui_window &w, int x, int y, int width, int height, int32_t id,
                      int32_t flags) {
    ui_init();
    // Created again while open: the old one goes first.
    if (w.next || w.valid) destroy_now(w);
    ui_object_create(w, UI_KIND_DIALOG, x, y, width, height, id);
    if (flags & UI_WINDOW_MODAL) flags &= ~UI_WINDOW_MODELESS;
    w.flags = flags;
    w.layer = ui_state.layer;
    w.first_root = w.hover = w.current = nullptr;
    w.colors = ui_window_colors;
    ui_window *list = ui_state.dialogs;
    // Inserted just before the head, at the tail: the dialogs after a given one are the later
    // ones, which the blocking tests rely on.
    w.prev = list->prev;
    w.next = list;
    list->prev->next = &w;
    list->prev = &w;
}

// Blocked when disabled or when a visible modal dialog stands further along the ring. A modal
// dialog on another layer reads as hidden and blocks nothing.
bool ui_window_is_blocked(const ui_window &w) {
    if (w.next)
        for (ui_window *d = ui_next_dialog(const_cast<ui_window *>(&w)); d; d = ui_next_dialog(d))
            if ((d->flags & UI_WINDOW_MODAL) && !d->is_hidden()) return true;
    return w.disabled;
}

bool ui_window_is_active(const ui_window &w) {
    if (w.next)
        for (ui_window *d = ui_next_dialog(const_cast<ui_window *>(&w)); d; d = ui_next_dialog(d))
            if ((d->flags & UI_WINDOW_MODAL) && !d->is_hidden()) return false;
    return !w.disabled;
}

bool ui_window_contains(const ui_window &w, int px, int py) {
    return !w.is_hidden() && px >= w.x && py >= w.y && px < w.x + w.w && py < w.y + w.h;
}

ui_gadget *ui_window_gadget_at(ui_window &w, int px, int py) {
    ui_gadget *found = nullptr;
    // The last hit wins because ui_window_render draws the roots in this same order, so later ones
    // lie on top.
    for (ui_gadget *g = w.first_root; g; g = g->next_sibling)
        if (ui_gadget *hit = ui_gadget_hit_test(*g, px, py)) found = hit;
    return found;
}

int32_t ui_window_mask_id_at(const ui_window &w, int px, int py) {
    return ui_mask_value(w.mask_pixels, w.mask_size, w.x, w.y, w.w, w.h, px, py);
}

bm_handle ui_load_bitmap_or_die(const char *file, const char *source) {
    bm_handle h = file && bm_can_load(file, -1) ? bm_load(file, -1, true) : -1;
    if (h < 0) {
        char text[400];
        std::snprintf(text, sizeof text, "Could not load in \"%s\"!", file ? file : "");
        error_fatal(source, __LINE__, text);
    }
    return h;
}

void ui_release_mask(bm_handle &bitmap, const uint8_t *&pixels, int32_t &size) {
    // The pixels go with the handle: a later mask lookup must not read them.
    if (bitmap >= 0 && pixels) bm_unload(bitmap);
    bitmap = -1;
    pixels = nullptr;
    size = 0;
}

void ui_set_mask(bm_handle &bitmap, const uint8_t *&pixels, int32_t &size, const char *file,
                 const char *source) {
    bm_handle h = ui_load_bitmap_or_die(file, source);
    if (h == bitmap) return;
    ui_release_mask(bitmap, pixels, size);
    uint8_t *p = nullptr;
    const int format = bm_lock(h, &p, nullptr);
    if (!format || !p) return;
    int bw = 0, bh = 0;
    bm_get_size(h, &bw, &bh);
    bitmap = h;
    pixels = p;
    size = bw * bh * bm_bytes_per_pixel(format);
}

int32_t ui_mask_value(const uint8_t *pixels, int32_t size, int x, int y, int w, int h, int px,
                      int py) {
    if (!pixels || px < x || py < y || px >= x + w || py >= y + h) return -1;
    // Rows are the owner's width long; a mask smaller than that reads as none.
    const int64_t at = int64_t(py - y) * w + (px - x);
    // In a rectangle 100 wide, the point 5 across and 2 down has index 205; with only 150 bytes of
    // mask the answer is -1.
    return at < size ? pixels[at] : -1;
}

void ui_window_set_mask_bitmap(ui_window &w, const char *file) {
    ui_set_mask(w.mask_bitmap, w.mask_pixels, w.mask_size, file, source_name);
}

void ui_window_set_background_bitmap(ui_window &w, const char *file) {
    bm_handle h = ui_load_bitmap_or_die(file, source_name);
    if (h != w.background_bitmap) w.background_bitmap = h;
}

void ui_window_clear_bitmaps(ui_window &w) {
    release_mask(w);
    w.background_bitmap = -1;
}

ui_tooltip *ui_window_add_tooltip(ui_window &w, const char *text, int32_t mask_id, int x_offset,
                                  int y_offset, int32_t extra) {
    return ui_object_add_tooltip(w, text, mask_id, x_offset, y_offset, extra, ui_tooltip_colors);
}

ui_gadget *ui_window_first_gadget(ui_window &w) {
    return w.root.ring_next != &w.root ? w.root.ring_next : nullptr;
}

ui_gadget *ui_window_next_gadget(ui_window &w, ui_gadget *g) {
    return g && g->ring_next && g->ring_next != &w.root ? g->ring_next : nullptr;
}

ui_gadget *ui_window_find_gadget_by_name(ui_window &w, const char *name) {
    if (!name) return nullptr;
    for (ui_gadget *g = ui_window_first_gadget(w); g; g = ui_window_next_gadget(w, g))
        if (str_icmp(g->name, name) == 0) return g;
    return nullptr;
}

// Of several gadgets with one id the last in the ring is returned, whereas the search by name
// stops at the first. Negative ids are never looked up.
ui_gadget *ui_window_find_gadget_by_id(ui_window &w, int32_t id) {
    if (id < 0) return nullptr;
    ui_gadget *found = nullptr;
    for (ui_gadget *g = ui_window_first_gadget(w); g; g = ui_window_next_gadget(w, g))
        if (g->id == id) found = g;
    return found;
}

void ui_window_render(ui_window &w) {
    if (w.is_hidden()) return;
    gr_reset_clip();
    const gr_color *c = w.colors ? w.colors : ui_window_colors;
    if (w.background_bitmap >= 0) {
        gr_set_color(255, 255, 255, 255);
        gr_bitmap(w.background_bitmap, w.x, w.y, ui_mode_bitmap);
    } else {
        switch (w.flags & UI_WINDOW_STYLE_MASK) {
        case UI_WINDOW_FLAT:
            ui_fill(w.x, w.y, w.w, w.h, c[UI_WINDOW_FACE]);
            break;
        case UI_WINDOW_RAISED:
            ui_fill(w.x + 3, w.y + 3, w.w - 6, w.h - 6, c[UI_WINDOW_FACE]);
            ui_draw_bevel(w.x, w.y, w.w, w.h, c[UI_WINDOW_LIGHT], c[UI_WINDOW_DARK], 3, 0);
            break;
        case UI_WINDOW_DOUBLE:
            // The 5 pixels left around the face are taken by the three bevels below, 2, 2 and 1
            // wide at insets 0, 2 and 4.
            ui_fill(w.x + 5, w.y + 5, w.w - 10, w.h - 10, c[UI_WINDOW_FACE]);
            ui_draw_bevel(w.x, w.y, w.w, w.h, c[UI_WINDOW_LIGHT], c[UI_WINDOW_DARK], 2, 0);
            ui_draw_bevel(w.x, w.y, w.w, w.h, c[UI_WINDOW_FRAME], c[UI_WINDOW_FRAME], 2, 2);
            ui_draw_bevel(w.x, w.y, w.w, w.h, c[UI_WINDOW_DARK], c[UI_WINDOW_LIGHT], 1, 4);
            break;
        default:
            break;
        }
    }
    // Sent before the gadgets are drawn, so a callback can paint beneath them; the second event
    // lets it paint over them.
    w.send_event(UI_EVENT_DIALOG_BACKGROUND_DRAWN, UI_PARAM_DIALOG_DRAW);
    for (ui_gadget *g = w.first_root; g; g = g->next_sibling)
        g->render();
    w.send_event(UI_EVENT_DIALOG_GADGETS_DRAWN, UI_PARAM_DIALOG_DRAW);
}

int ui_window_process(ui_window &w, int key) {
    // Blocked or hidden: the gadgets see themselves disabled or hidden.
    if (ui_window_is_blocked(w) || w.is_hidden()) return chain_roots(w, key);

    ui_state.processing = true;
    const int mx = ui_state.mouse_x, my = ui_state.mouse_y;
    // A button release counts as movement because the current gadget is not changed while a button
    // is held; the choice has to be made again afterwards.
    const bool moved = mx != ui_state.prev_x || my != ui_state.prev_y || ui_state.left_released ||
                       ui_state.right_released;
    ui_gadget *hit = ui_window_gadget_at(w, mx, my);
    const bool always = w.flags & UI_WINDOW_ALWAYS_SELECTION;

    if (always && !w.current)
        for (ui_gadget *g = ui_window_first_gadget(w); g; g = ui_window_next_gadget(w, g))
            if (g->accepts_focus()) {
                w.current = g;
                break;
            }

    // With the pointer at rest this is skipped, so a gadget chosen by arrow keys is not taken back
    // by one that happens to lie under the pointer.
    if (!mouse_button_down(0) && !mouse_button_down(1) && moved) {
        ui_gadget *now = hit && hit->accepts_focus() ? hit : always ? w.current : nullptr;
        if (now != w.current) {
            ui_gadget *old = w.current;
            w.current = now;
            if (old) old->send_event(UI_EVENT_LOST_CURRENT, UI_PARAM_ID);
            if (now) now->send_event(UI_EVENT_BECAME_CURRENT, UI_PARAM_ID);
        }
    }

    if (hit != w.hover) {
        ui_gadget *old = w.hover;
        w.hover = hit;
        if (old) old->send_event(UI_EVENT_POINTER_LEFT, UI_PARAM_ID);
    }

    key = chain_roots(w, key);

    // A click on an empty spot of the dialog takes the focus away.
    if (!hit && ui_window_contains(w, mx, my) && ui_state.left_pressed) {
        ui_drop_focus(ui_state.focus);
        ui_state.left_pressed = false;
    }

    // The gadgets had the key first: one they consumed arrives as 0 and passes through arrow_step
    // unchanged.
    if (w.flags & (UI_WINDOW_ALLOW_ARROWS | UI_WINDOW_ALLOW_WRAP)) key = arrow_step(w, key);

    // The mouse events are spent, so a dialog processed afterwards does not react to the same
    // click. A hit counts even where a gadget reaches beyond the dialog's rectangle.
    if (hit || ui_window_contains(w, mx, my)) {
        ui_state.left_pressed = ui_state.left_released = false;
        ui_state.right_pressed = ui_state.right_released = false;
        ui_state.left_double = ui_state.right_double = false;
    }

    ui_state.processing = false;
    if (w.flags & UI_WINDOW_DESTROY_PENDING) destroy_now(w);
    return key;
}
