/*
 * Runs the life of dialogs and gadgets: creation, linking, events, focus, hit testing and
 * teardown. A gadget sits in two structures at once, a ring closed by the dialog's root sentinel
 * and a sibling list under its parent or the dialog's first_root. Creation links both,
 * ui_gadget_attach then moves the gadget within the tree, and the destructor undoes both. Focus
 * lives in ui_state, hover and current in the dialog, so hiding and teardown must clear those
 * pointers.
 */
#include "ysdk/ui/ui_object.h"

#include "ysdk/strings/str_util.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_window.h"

#include <climits>
#include <cstdio>

namespace {

// Shared by dialogs and gadgets. Automatic ids stay negative, so they cannot meet an id the caller
// chose, which is kept only when zero or more.
int32_t next_auto_id = -1;

int32_t take_auto_id() {
    int32_t id = next_auto_id;
    // Wrapping past the most negative value starts over at -1.
    next_auto_id = id == INT32_MIN ? -1 : id - 1;
    return id;
}

// Hiding or disabling the focus takes it away.
void lose_focus_if(ui_object &o) {
    if (ui_state.focus && static_cast<ui_object *>(ui_state.focus) == &o) {
        // Cleared before the event goes out, so a callback that sets a new focus does not have it
        // overwritten here.
        ui_state.focus = nullptr;
        o.send_event(UI_EVENT_FOCUS_LOST, UI_PARAM_ID);
    }
}

void ring_unlink(ui_gadget &g) {
    if (!g.ring_next) return;
    g.ring_prev->ring_next = g.ring_next;
    g.ring_next->ring_prev = g.ring_prev;
    g.ring_prev = g.ring_next = nullptr;
}

// The dialog whose ring holds g: the ring's sentinel knows it.
ui_window *ring_dialog(ui_gadget &g) {
    // destroy() clears window but keeps the ring links, so the destructor must find the dialog
    // this way. Neighbours may have lost their window too, hence the null test.
    for (ui_gadget *p = g.ring_next; p && p != &g; p = p->ring_next)
        if (p->window && p == &p->window->root) return p->window;
    return nullptr;
}

// Gives the address of the head pointer, so callers can change the first entry like a later link.
// Null means the gadget has neither parent nor dialog and belongs to no list.
ui_gadget **child_list(ui_gadget &g, ui_window *dialog) {
    if (g.parent) return &g.parent->first_child;
    return dialog ? &dialog->first_root : nullptr;
}

} // namespace

// ---- ui_object ----

ui_object::~ui_object() {
    ui_object_clear_tooltips(*this);
}

void ui_object_create(ui_object &o, int32_t kind, int x, int y, int w, int h, int32_t id) {
    o.kind = kind;
    o.x = x;
    o.y = y;
    o.w = w;
    o.h = h;
    o.id = id < 0 ? take_auto_id() : id;
    o.disabled = false;
    o.hidden = false;
    o.name[0] = 0;
    ui_object_clear_tooltips(o);
    o.callback = nullptr;
    o.valid = true;
}

void ui_object::destroy() {
    ui_object_clear_tooltips(*this);
    ui_forget(this);
    valid = false;
}

void ui_object::set_hidden(bool hide) {
    if (hidden == hide) return;
    hidden = hide;
    if (hide) lose_focus_if(*this);
    send_event(hide ? UI_EVENT_HIDDEN : UI_EVENT_SHOWN, UI_PARAM_ID);
}

void ui_object::set_shown(bool show) {
    set_hidden(!show);
}

bool ui_object::is_hidden() const {
    return hidden;
}

void ui_object_set_disabled(ui_object &o, bool disabled) {
    o.disabled = disabled;
    if (disabled) lose_focus_if(o);
}

void ui_object_set_enabled(ui_object &o, bool enabled) {
    ui_object_set_disabled(o, !enabled);
}

ui_tooltip *ui_object_add_tooltip(ui_object &o, const char *text, int32_t mask_id, int x_offset,
                                  int y_offset, int32_t extra, const gr_color *colors) {
    auto *t = new ui_tooltip;
    t->owner = &o;
    std::snprintf(t->text, sizeof t->text, "%s", text ? text : "");
    t->extra = extra;
    t->colors = colors;
    t->x_offset = x_offset;
    t->y_offset = y_offset;
    t->mask_id = mask_id;
    // The first record's prev is the last one, so appending needs no walk: with A and B in the
    // ring, C goes between B and A and o.tooltips stays A.
    if (!o.tooltips) {
        t->next = t->prev = t;
        o.tooltips = t;
    } else {
        ui_tooltip *last = o.tooltips->prev;
        t->prev = last;
        t->next = o.tooltips;
        last->next = t;
        o.tooltips->prev = t;
    }
    return t;
}

void ui_object_clear_tooltips(ui_object &o) {
    ui_tooltip *t = o.tooltips;
    if (!t) return;
    // Opens the ring at the last record so that the loop meets a null; a lone record is its own
    // prev and works the same way.
    t->prev->next = nullptr;
    while (t) {
        ui_tooltip *next = t->next;
        delete t;
        t = next;
    }
    o.tooltips = nullptr;
}

const ui_tooltip *ui_object_find_tooltip(const ui_object &o, int32_t mask_id) {
    const ui_tooltip *t = o.tooltips;
    if (!t) return nullptr;
    do {
        if (t->mask_id == mask_id) return t;
        t = t->next;
    } while (t != o.tooltips);
    return nullptr;
}

void ui_object_set_name(ui_object &o, const char *name) {
    std::snprintf(o.name, sizeof o.name, "%s", name ? name : "");
}

// ---- ui_gadget ----

ui_gadget::~ui_gadget() {
    // Never created, already gone with its dialog, or a dialog's sentinel.
    if (!ring_next || (window && this == &window->root)) return;
    // The ring walk must come before ring_unlink, and window is then restored because child_list
    // needs it to find the root list of a gadget already destroyed.
    ui_window *dialog = window ? window : ring_dialog(*this);
    ring_unlink(*this);
    window = dialog;
    ui_gadget_detach(*this);
    // Children left behind become roots of nothing: they lose their parent.
    for (ui_gadget *c = first_child; c;) {
        ui_gadget *next = c->next_sibling;
        c->parent = nullptr;
        c->next_sibling = nullptr;
        c = next;
    }
    if (dialog) {
        if (dialog->hover == this) dialog->hover = nullptr;
        if (dialog->current == this) dialog->current = nullptr;
    }
    ui_forget(this);
}

void ui_gadget_create(ui_gadget &g, ui_window *dialog, int32_t type, int x, int y, int w, int h,
                      int32_t id, bool owned) {
    // A second create without a destroy must not leave it linked twice.
    if (g.ring_next) {
        ui_gadget_detach(g);
        ring_unlink(g);
    }
    ui_object_create(g, UI_KIND_GADGET, x, y, w, h, id);
    g.window = dialog;
    g.parent = nullptr;
    g.first_child = nullptr;
    g.next_sibling = nullptr;
    if (dialog) {
        ui_gadget &sentinel = dialog->root;
        g.ring_prev = sentinel.ring_prev;
        g.ring_next = &sentinel;
        sentinel.ring_prev->ring_next = &g;
        sentinel.ring_prev = &g;
    }
    ui_gadget_attach(g, nullptr);
    g.type = type;
    g.owned = owned;
    g.hotkeys[0] = g.hotkeys[1] = -1;
    g.hotspot = 0;
}

void ui_gadget_attach(ui_gadget &g, ui_gadget *parent) {
    // Must run while g.parent still names the old list. New entries go to the front: attaching A
    // then B leaves B, A, and render visits B first.
    ui_gadget_detach(g);
    g.parent = parent;
    ui_gadget **list = child_list(g, g.window);
    if (!list) return;
    g.next_sibling = *list;
    *list = &g;
}

void ui_gadget_detach(ui_gadget &g) {
    ui_gadget **list = child_list(g, g.window);
    if (!list) return;
    // p points at the link that leads to the current entry, so removing the head needs no special
    // case. A gadget not found keeps its parent.
    for (ui_gadget **p = list; *p; p = &(*p)->next_sibling)
        if (*p == &g) {
            *p = g.next_sibling;
            g.parent = nullptr;
            g.next_sibling = nullptr;
            return;
        }
}

int ui_gadget_get_x(const ui_gadget &g, int offset) {
    // The dialog's position is added once, at the topmost gadget. Dialog at 100, container at 20,
    // button at 5 and offset 3 give 128.
    int base = g.parent ? ui_gadget_get_x(*g.parent) : (g.window ? g.window->x : 0);
    return g.x + base + offset;
}

int ui_gadget_get_y(const ui_gadget &g, int offset) {
    int base = g.parent ? ui_gadget_get_y(*g.parent) : (g.window ? g.window->y : 0);
    return g.y + base + offset;
}

namespace {

// The dialog and the parents decide before the gadget's own flag.
bool outer_disabled(const ui_gadget &g) {
    if (!g.window || ui_window_is_blocked(*g.window) || g.window->disabled) return true;
    return g.parent && ui_gadget_is_disabled(*g.parent);
}

} // namespace

bool ui_gadget_is_disabled(const ui_gadget &g) {
    return outer_disabled(g) || g.disabled;
}

bool ui_gadget_is_enabled(const ui_gadget &g) {
    return !outer_disabled(g) && !g.disabled;
}

bool ui_gadget::is_hidden() const {
    // destroy() clears window, so a destroyed gadget counts as hidden, and as disabled through
    // outer_disabled.
    if (!window || window->is_hidden()) return true;
    if (parent && parent->is_hidden()) return true;
    return hidden;
}

namespace {

void forget_if_hidden(ui_gadget &g) {
    if (!g.is_hidden() || !g.window) return;
    if (g.window->hover == &g) g.window->hover = nullptr;
    if (g.window->current == &g) g.window->current = nullptr;
}

} // namespace

void ui_gadget::set_hidden(bool hide) {
    ui_object::set_hidden(hide);
    forget_if_hidden(*this);
}

void ui_gadget::set_shown(bool show) {
    ui_object::set_shown(show);
    forget_if_hidden(*this);
}

bool ui_gadget::send_event(int32_t event, int32_t param) {
    // Replaced once, by the gadget where the event starts: a button with id 7 makes its parents
    // and dialog receive 7.
    if (param == UI_PARAM_ID) param = id;
    if (callback && callback(event, param)) return true;
    if (parent) return parent->send_event(event, param);
    if (window) return window->send_event(event, param);
    return false;
}

int ui_gadget::process_input(int key) {
    if (ui_gadget_is_disabled(*this)) return key;
    for (ui_gadget *c = first_child; c;) {
        // Saved first so the loop survives a child that unlinks itself. It goes on after a key is
        // consumed, passing 0, so later children still handle the mouse.
        ui_gadget *next = c->next_sibling;
        key = c->process_input(key);
        c = next;
    }
    return key;
}

int32_t ui_gadget::mask_id_at(int px, int py) {
    if (parent) return parent->mask_id_at(px, py);
    return window ? ui_window_mask_id_at(*window, px, py) : -1;
}

void ui_gadget::render() {
    if (is_hidden()) return;
    for (ui_gadget *c = first_child; c; c = c->next_sibling)
        c->render();
    send_event(UI_EVENT_DRAWN, UI_PARAM_ID);
}

bool ui_gadget::accepts_focus() {
    return false;
}

const ui_tooltip *ui_gadget::tooltip_at(int, int) {
    return tooltips;
}

void ui_gadget::destroy() {
    // Clears the focus without a focus-lost event. The ring and tree links stay until the
    // destructor removes them.
    if (ui_state.focus == this) ui_state.focus = nullptr;
    if (window) {
        if (window->hover == this) window->hover = nullptr;
        if (window->current == this) window->current = nullptr;
    }
    window = nullptr;
    ui_object::destroy();
}

void ui_gadget_set_hotkey(ui_gadget &g, int slot, int32_t key) {
    if (slot == 0 || slot == 1) g.hotkeys[slot] = key;
}

bool ui_gadget_has_hotkey(const ui_gadget &g, int key) {
    // Keeps the empty slot value -1 and the consumed key 0 from matching.
    return key > 0 && (g.hotkeys[0] == key || g.hotkeys[1] == key);
}

void ui_gadget_set_hotspot(ui_gadget &g, int32_t value) {
    g.hotspot = value < 0 ? 0 : value;
}

bool ui_gadget_is_current(const ui_gadget &g) {
    return g.window && g.window->current == &g;
}

bool ui_gadget_is_hover(const ui_gadget &g) {
    return g.window && g.window->hover == &g;
}

ui_gadget *ui_gadget_hit_test(ui_gadget &g, int px, int py) {
    // Among overlapping children the last asked (drawn last) wins.
    ui_gadget *found = nullptr;
    // Children are asked before g's own bounds, so one that sticks out of its parent, as a
    // slider's arrows do, can still be hit.
    for (ui_gadget *c = g.first_child; c; c = c->next_sibling)
        if (ui_gadget *hit = ui_gadget_hit_test(*c, px, py)) found = hit;
    if (found) return found;
    if (g.is_hidden()) return nullptr;
    int ax = ui_gadget_get_x(g), ay = ui_gadget_get_y(g);
    if (px < ax || py < ay || px >= ax + g.w || py >= ay + g.h) return nullptr;
    int32_t m = g.mask_id_at(px, py);
    if (g.type == UI_TYPE_CONTAINER) {
        // A container's own mask decides where it is solid.
        if (m >= 0) return m ? &g : nullptr;
        // The qualified call skips the container's own override and asks the parent or dialog
        // mask.
        m = g.ui_gadget::mask_id_at(px, py);
    }
    // Without a mask value the rectangle is enough; otherwise the value must equal the hotspot.
    return m < 0 || m == g.hotspot ? &g : nullptr;
}

void ui_gadget_set_tooltip(ui_gadget &g, const char *text, int x_offset, int y_offset,
                           int32_t extra) {
    ui_object_clear_tooltips(g);
    ui_object_add_tooltip(g, text, -1, x_offset, y_offset, extra, ui_tooltip_colors);
}

// ---- focus ----

ui_gadget *ui_get_focus() {
    return ui_state.focus;
}

void ui_set_focus(ui_gadget *g) {
    // The old holder hears of the loss while it still has the focus, and a focus its callback sets
    // is replaced by g. Setting the same gadget again sends both events.
    if (ui_gadget *old = ui_state.focus) old->send_event(UI_EVENT_FOCUS_LOST, UI_PARAM_ID);
    ui_state.focus = g;
    if (g) g->send_event(UI_EVENT_FOCUS_GAINED, UI_PARAM_ID);
}

void ui_drop_focus(ui_gadget *g) {
    if (!g || ui_state.focus != g) return;
    ui_state.focus = nullptr;
    g->send_event(UI_EVENT_FOCUS_LOST, UI_PARAM_ID);
}
