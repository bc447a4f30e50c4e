/*
 * Runs the toolkit's dialogs frame by frame: ui_process_all reads the mouse and passes the key
 * through the dialogs from last to first, and ui_render_all draws them from first to last, so the
 * last one lies on top. Shared state sits in ui_state, including raw pointers to the focus, the
 * tooltip owner, the last gadget pressed and both ends of a drag. ui_forget has to be called for
 * an object that goes away, or those pointers dangle. While processing is set, ui_close_all only
 * marks dialogs, and destroy_pending destroys them later. The drawing helpers at the end build
 * boxes, bevels, text and tooltips.
 */
#include "ysdk/ui/ui.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/input/mouse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/ui/ui_button.h"

#include <algorithm>

ui_manager ui_state;

gr_color ui_tooltip_colors[3];
gr_color ui_window_colors[4];
gr_color ui_container_colors[4];
gr_color ui_button_colors[15];
gr_color ui_static_colors[6];
gr_color ui_checkbox_colors[16];
gr_color ui_inputbox_colors[12];
gr_color ui_slider_colors[5];
gr_color ui_list_entry_colors[6];
gr_color ui_listbox_colors[8];

// Made from constants so other modules' start-up may use them.
const gr_mode ui_mode_fill = gr_mode_make(0, 0, 0, 3, 0, 0);
const gr_mode ui_mode_bitmap = gr_mode_make(2, 2, 3, 3, 0, 3);
const gr_mode ui_mode_text = gr_mode_make(3, 2, 3, 3, 0, 0);

namespace {

// The list's sentinel lives for the whole run.
ui_window dialog_list;

template <size_t N> void fill_colors(gr_color (&set)[N], std::initializer_list<gr_color> values) {
    // The length is not checked: a list longer than N would write past the set, and a shorter one
    // leaves the tail as it was.
    std::copy(values.begin(), values.end(), set);
}

// Runs once, from the first ui_init, and overwrites whatever the sets held, so a module's own
// colours have to be set after that.
void default_colors() {
    fill_colors(ui_tooltip_colors, {{0, 0, 0, 96}, {255, 255, 255, 255}, {0, 0, 0, 0}});
    fill_colors(ui_window_colors,
                {{128, 128, 128, 224}, {48, 48, 48, 224}, {96, 92, 88, 224}, {96, 92, 88, 224}});
    fill_colors(ui_container_colors,
                {{128, 128, 128, 196}, {48, 48, 48, 196}, {144, 144, 144, 255}, {0, 0, 0, 255}});
    fill_colors(ui_button_colors, {{128, 128, 128, 196},
                                   {32, 32, 32, 196},
                                   {0, 0, 0, 0},
                                   {144, 144, 144, 255},
                                   {0, 0, 0, 255},
                                   {128, 128, 128, 196},
                                   {32, 32, 32, 196},
                                   {255, 255, 0, 24},
                                   {160, 160, 160, 255},
                                   {0, 0, 0, 255},
                                   {128, 128, 128, 196},
                                   {48, 48, 48, 196},
                                   {0, 0, 0, 0},
                                   {48, 48, 48, 255},
                                   {112, 112, 112, 255}});
    fill_colors(ui_static_colors, {{0, 0, 0, 0},
                                   {144, 144, 144, 255},
                                   {0, 0, 0, 255},
                                   {0, 0, 0, 0},
                                   {48, 48, 48, 255},
                                   {112, 112, 112, 255}});
    fill_colors(ui_checkbox_colors, {{255, 255, 255, 255},
                                     {255, 0, 0, 255},
                                     {144, 144, 144, 255},
                                     {0, 0, 0, 255},
                                     {255, 255, 255, 255},
                                     {255, 0, 0, 255},
                                     {196, 196, 196, 255},
                                     {0, 0, 0, 255},
                                     {128, 128, 128, 255},
                                     {255, 0, 0, 255},
                                     {196, 196, 196, 255},
                                     {0, 0, 0, 255},
                                     {172, 172, 172, 255},
                                     {255, 0, 0, 255},
                                     {48, 48, 48, 255},
                                     {112, 112, 112, 255}});
    fill_colors(ui_inputbox_colors, {{128, 128, 128, 128},
                                     {24, 24, 24, 196},
                                     {48, 48, 48, 224},
                                     {188, 188, 188, 255},
                                     {0, 0, 0, 255},
                                     {255, 140, 0, 160},
                                     {128, 128, 128, 128},
                                     {24, 24, 24, 196},
                                     {0, 0, 0, 0},
                                     {144, 144, 144, 255},
                                     {24, 24, 24, 255},
                                     {0, 0, 0, 0}});
    fill_colors(ui_slider_colors, {{86, 92, 125, 255},
                                   {22, 25, 50, 255},
                                   {62, 66, 94, 255},
                                   {120, 120, 120, 255},
                                   {128, 128, 128, 255}});
    fill_colors(ui_list_entry_colors, {{170, 170, 170, 255},
                                       {0, 0, 0, 255},
                                       {170, 170, 0, 255},
                                       {0, 0, 0, 255},
                                       {140, 140, 0, 255},
                                       {0, 0, 0, 255}});
    fill_colors(ui_listbox_colors, {{128, 128, 128, 128},
                                    {24, 24, 24, 196},
                                    {48, 48, 48, 224},
                                    {128, 128, 128, 128},
                                    {24, 24, 24, 196},
                                    {0, 0, 0, 0},
                                    {144, 144, 144, 255},
                                    {24, 24, 24, 255}});
}

void set_tooltip_owner(ui_object *o) {
    // An unchanged owner keeps its state, so a tooltip on show does not vanish each frame; a new
    // owner starts hidden.
    if (ui_state.tooltip_owner == o) return;
    ui_state.tooltip_owner = o;
    ui_state.tooltip_shown = false;
}

// Dialogs whose destroy came while the toolkit was busy go now.
void destroy_pending() {
    // While a step is running, the marked dialogs are left for a later call made with processing
    // clear.
    if (ui_state.processing) return;
    for (ui_window *w = ui_first_dialog(); w;) {
        // Taken before destroy(), after which w may no longer be readable.
        ui_window *next = ui_next_dialog(w);
        if (w->flags & UI_WINDOW_DESTROY_PENDING) w->destroy();
        w = next;
    }
}

struct mouse_events {
    bool lp, lr, rp, rr, ld, rd;
    bool any() const { return lp || lr || rp || rr || ld || rd; }
    // Compares member by member, so a single flag cleared since an earlier snapshot makes the two
    // differ.
    bool operator==(const mouse_events &) const = default;
};

mouse_events frame_events() {
    return {ui_state.left_pressed,   ui_state.left_released, ui_state.right_pressed,
            ui_state.right_released, ui_state.left_double,   ui_state.right_double};
}

void set_frame_events(const mouse_events &e) {
    ui_state.left_pressed = e.lp;
    ui_state.left_released = e.lr;
    ui_state.right_pressed = e.rp;
    ui_state.right_released = e.rr;
    ui_state.left_double = e.ld;
    ui_state.right_double = e.rd;
}

void read_mouse() {
    mouse_events e;
    e.lp = mouse_button_went_down(0);
    e.lr = mouse_button_went_up(0);
    // When both buttons go down in one frame only the left press counts. The right double click
    // below needs e.rp and so falls away with it.
    e.rp = mouse_button_went_down(1) && !e.lp;
    e.rr = mouse_button_went_up(1);
    // The armed flag is updated by note_press at each press: a double click clears it, and the
    // single press that follows sets it again.
    e.ld = ui_state.double_armed_left && mouse_button_double_clicked(0);
    e.rd = ui_state.double_armed_right && e.rp && mouse_button_double_clicked(1);
    set_frame_events(e);
    // The old position has to be saved before the new one is stored, since pointer_moved compares
    // the two.
    ui_state.prev_x = ui_state.mouse_x;
    ui_state.prev_y = ui_state.mouse_y;
    int x = 0, y = 0, dx = 0, dy = 0, dz = 0;
    mouse_get_pos(&x, &y, nullptr);
    mouse_get_delta(&dx, &dy, &dz);
    ui_state.mouse_x = x;
    ui_state.mouse_y = y;
    ui_state.wheel = dz;
}

bool pointer_moved() {
    return ui_state.mouse_x != ui_state.prev_x || ui_state.mouse_y != ui_state.prev_y;
}

// A press: the gadget under it, for double clicks and the tooltip.
bool note_press() {
    if (!ui_state.left_pressed && !ui_state.right_pressed) return false;
    ui_gadget *hit = nullptr;
    // Starts at the last dialog and stops at the first hit, so where gadgets overlap the one drawn
    // on top is noted.
    for (ui_window *w = ui_last_dialog(); w && !hit; w = ui_prev_dialog(w))
        hit = ui_window_gadget_at(*w, ui_state.mouse_x, ui_state.mouse_y);
    if (hit) {
        if (hit != ui_state.last_pressed) {
            if (ui_state.left_pressed) ui_state.left_double = false;
            if (ui_state.right_pressed) ui_state.right_double = false;
        }
        ui_state.last_pressed = hit;
    } else {
        ui_state.last_pressed = nullptr;
    }
    // A third quick press is no second double click.
    if (ui_state.left_pressed) ui_state.double_armed_left = !ui_state.left_double;
    if (ui_state.right_pressed) ui_state.double_armed_right = !ui_state.right_double;
    if (hit) set_tooltip_owner(hit);
    // Tells ui_process_all whether the tooltip owner is settled; after a press that hit no gadget
    // the pointer search still runs.
    return hit != nullptr;
}

void find_pointer_owner() {
    const int x = ui_state.mouse_x, y = ui_state.mouse_y;
    ui_object *owner = nullptr;
    // Every dialog is asked: the lowest one with a hit decides.
    for (ui_window *w = ui_last_dialog(); w; w = ui_prev_dialog(w)) {
        if (w->is_hidden()) continue;
        // Within a dialog a gadget comes before the mask beneath it. Mask id 0 stands for no area
        // and does not make the dialog an owner.
        if (ui_gadget *g = ui_window_gadget_at(*w, x, y))
            owner = g;
        else if (ui_window_contains(*w, x, y) && ui_window_mask_id_at(*w, x, y) != 0)
            owner = w;
    }
    set_tooltip_owner(owner);
}

// A tooltip appears once the pointer has rested for 1000 ms on the real clock, which runs on while
// the game is paused. Once shown, it survives pointer movement and goes when the owner changes or
// the left button is down.
void time_tooltip() {
    if (!ui_state.tooltip_owner) {
        ui_state.tooltip_shown = false;
        return;
    }
    if (mouse_button_down(0)) {
        ui_state.tooltip_shown = false;
        // Pushed ahead on every frame the button is held, so the full wait starts from the
        // release.
        timestamp_real_set(ui_state.tooltip_timer, 1000);
    } else if (!ui_state.tooltip_shown) {
        if (pointer_moved())
            timestamp_real_set(ui_state.tooltip_timer, 1000);
        else if (timestamp_real_elapsed(ui_state.tooltip_timer))
            ui_state.tooltip_shown = true;
    }
}

// A drag that ended on no button that took it: the source's partner decides.
void settle_drag(bool left_released) {
    if (!left_released) return;
    if (ui_button *src = ui_state.drag_source) {
        if (!ui_state.drop_handled) {
            ui_button *partner = src->drop_partner;
            const int q = src->quantity;
            if (!partner) {
                // Without a partner, letting go away from the source takes the quantity off it,
                // and letting go over the source leaves the count alone.
                if (!ui_gadget_is_hover(*src)) {
                    src->count -= q;
                    src->send_event(UI_EVENT_DRAG_LEFT, UI_PARAM_ID);
                }
            } else if (partner != src &&
                       (partner->capacity < 0 || partner->count + q <= partner->capacity)) {
                // The partner has room: with capacity 10 and count 7, a quantity of 3 fits, while
                // 4 is refused and leaves both counts unchanged. A negative capacity means no
                // limit. The target is set before the event goes out so that its handler can look
                // it up.
                ui_state.drop_target = partner;
                if (partner->capacity >= 0) partner->count += q;
                partner->send_event(UI_EVENT_DROP_RECEIVED, UI_PARAM_ID);
                // The handler may have ended the drag, or ui_forget may have cleared the source
                // along with its button, so src is used again only while it is still the source.
                if (ui_state.drag_source == src) {
                    if (src->capacity >= 0) src->count -= q;
                    src->send_event(UI_EVENT_DRAG_LEFT, UI_PARAM_ID);
                }
            }
        }
        // Cleared whether or not the drop was accepted, so letting go of the left button ends the
        // drag in each case.
        ui_state.drag_source = nullptr;
        ui_state.drop_target = nullptr;
    }
    // Also after a drop a target took, or the next drag would count as taken.
    ui_state.drop_handled = false;
}

const ui_tooltip *tooltip_to_draw() {
    ui_object *o = ui_state.tooltip_owner;
    if (!ui_state.tooltip_shown || !o) return nullptr;
    const int x = ui_state.mouse_x, y = ui_state.mouse_y;
    // The owner is held as a plain ui_object, and kind tells which cast is valid.
    if (o->kind == UI_KIND_GADGET) {
        auto *g = static_cast<ui_gadget *>(o);
        if (g->type == UI_TYPE_STATIC || g->type == UI_TYPE_INPUTBOX) return nullptr;
        return g->tooltip_at(x, y);
    }
    auto *w = static_cast<ui_window *>(o);
    // A window's tooltips belong to areas of its mask and are found by the id under the pointer;
    // without a mask there is nothing to look up.
    if (!w->mask_pixels) return nullptr;
    return ui_object_find_tooltip(*w, ui_window_mask_id_at(*w, x, y));
}

void set_color(const gr_color &c) {
    gr_set_color(c.r, c.g, c.b, c.a);
}

void line(int x1, int y1, int x2, int y2) {
    gr_line((float)x1, (float)y1, (float)x2, (float)y2, ui_mode_fill);
}

} // namespace

void ui_init() {
    // ui_render_all and ui_process_all call this every time, so whichever comes first sets the
    // toolkit up and later calls return here.
    if (ui_state.initialised) return;
    ui_state.tooltip_shown = false;
    timestamp_real_set(ui_state.tooltip_timer, 0);
    ui_state.dialogs = &dialog_list;
    // An empty list is the sentinel linked to itself. The first, next, last and prev functions
    // turn reaching it into null, so callers never see it as a dialog.
    dialog_list.next = dialog_list.prev = &dialog_list;
    // A negative id means no sound, which keeps 0 usable as an id.
    std::fill(std::begin(ui_state.sounds), std::end(ui_state.sounds), -1);
    ui_state.layer = 0;
    default_colors();
    ui_state.initialised = true;
}

ui_window *ui_first_dialog() {
    ui_window *s = ui_state.dialogs;
    return s && s->next != s ? s->next : nullptr;
}

ui_window *ui_next_dialog(ui_window *w) {
    return w && w->next && w->next != ui_state.dialogs ? w->next : nullptr;
}

ui_window *ui_last_dialog() {
    ui_window *s = ui_state.dialogs;
    return s && s->prev != s ? s->prev : nullptr;
}

ui_window *ui_prev_dialog(ui_window *w) {
    return w && w->prev && w->prev != ui_state.dialogs ? w->prev : nullptr;
}

void ui_render_all(void (*overlay)()) {
    ui_init();
    gr_reset_clip();
    // A drawing callback that ends a dialog must not pull it from under us.
    const bool was = ui_state.processing;
    ui_state.processing = true;
    for (ui_window *w = ui_first_dialog(); w; w = ui_next_dialog(w)) {
        ui_window_render(*w);
        gr_reset_clip();
    }
    if (overlay) overlay();
    // The tooltip and the dragged button are drawn after the dialogs and the overlay, and so lie
    // above both.
    if (const ui_tooltip *t = tooltip_to_draw()) ui_draw_tooltip(*t);
    if (ui_state.drag_source) ui_button_draw_dragged(*ui_state.drag_source);
    // The earlier value is put back, not false, so that a call made from inside a step leaves that
    // step's deferral in force.
    ui_state.processing = was;
    destroy_pending();
}

int ui_process_all(int key, bool consume_mouse) {
    ui_init();
    read_mouse();
    const mouse_events saved = frame_events();
    if (!note_press()) find_pointer_owner();
    // Done before the dialogs receive the key, so the focus no longer points to a gadget that was
    // hidden or disabled since.
    if (ui_gadget *f = ui_state.focus)
        if (f->is_hidden() || ui_gadget_is_disabled(*f)) ui_state.focus = nullptr;

    bool used = false;
    for (ui_window *w = ui_last_dialog(); w;) {
        // Taken first, since w may leave the list while it is processed.
        ui_window *below = ui_prev_dialog(w);
        // The key one dialog returns is the key the next one below receives; the last result goes
        // back to the caller.
        key = ui_window_process(*w, key);
        // Each dialog sees the frame's mouse; one that took it is noted.
        if (saved.any() && !(frame_events() == saved)) {
            set_frame_events(saved);
            used = true;
        }
        w = below;
    }

    time_tooltip();
    // settle_drag sends events whose handlers may close dialogs. With the flag set, ui_close_all
    // only marks them, so the buttons of the drag are not destroyed by it halfway; destroy_pending
    // below then removes them.
    ui_state.processing = true;
    settle_drag(saved.lr);
    ui_state.processing = false;
    if (used && consume_mouse) mouse_clear_events();
    destroy_pending();
    return key;
}

void ui_close_all() {
    // From inside a step, every dialog goes when the step ends.
    if (ui_state.processing) {
        for (ui_window *w = ui_first_dialog(); w; w = ui_next_dialog(w))
            w->flags |= UI_WINDOW_DESTROY_PENDING;
        return;
    }
    // Depends on destroy() taking the dialog out of the list; one that stayed linked would make
    // this loop endless.
    while (ui_window *w = ui_first_dialog())
        w->destroy();
}

// A bare counter with no floor, so each push needs exactly one pop.
void ui_push_layer() {
    ++ui_state.layer;
}

void ui_pop_layer() {
    --ui_state.layer;
}

// When a name occurs twice, the dialog nearer the start of the list wins, which is the one drawn
// lower.
ui_gadget *ui_find_gadget(const char *name) {
    for (ui_window *w = ui_first_dialog(); w; w = ui_next_dialog(w))
        if (ui_gadget *g = ui_window_find_gadget_by_name(*w, name)) return g;
    return nullptr;
}

ui_window *ui_top_modal() {
    for (ui_window *w = ui_first_dialog(); w; w = ui_next_dialog(w))
        if ((w->flags & UI_WINDOW_MODAL) && !w->disabled && !ui_window_is_blocked(*w) &&
            !w->is_hidden())
            return w;
    return nullptr;
}

void ui_play_sound(int slot) {
    if (slot < 0 || slot >= UI_NUM_SOUNDS) return;
    int id = ui_state.sounds[slot];
    if (id < 0) {
        // Slots from 2 up fall back to slot 1: with slot 5 unset and slot 1 holding 12, slot 5
        // plays 12. Slots 0 and 1 stay silent when unset.
        if (slot <= 1) return;
        id = ui_state.sounds[1];
        if (id < 0) return;
    }
    snd_play(id, 0, 0.0f, 1.0f);
}

// Drops the toolkit's references to o alone: a call for a window does not cover its gadgets, which
// need calls of their own.
void ui_forget(ui_object *o) {
    if (!o) return;
    if (static_cast<ui_object *>(ui_state.focus) == o) ui_state.focus = nullptr;
    if (ui_state.tooltip_owner == o) {
        ui_state.tooltip_owner = nullptr;
        ui_state.tooltip_shown = false;
    }
    if (static_cast<ui_object *>(ui_state.last_pressed) == o) ui_state.last_pressed = nullptr;
    if (static_cast<ui_object *>(ui_state.drag_source) == o) ui_state.drag_source = nullptr;
    if (static_cast<ui_object *>(ui_state.drop_target) == o) ui_state.drop_target = nullptr;
    // A button's drop partner that goes leaves the button its own partner.
    for (ui_window *w = ui_first_dialog(); w; w = ui_next_dialog(w))
        for (ui_gadget *g = ui_window_first_gadget(*w); g; g = ui_window_next_gadget(*w, g))
            if (g->type == UI_TYPE_BUTTON) {
                auto *b = static_cast<ui_button *>(g);
                // Null would change what a later drag does: settle_drag takes a missing partner as
                // leave to remove the quantity, while a partner equal to the source leaves the
                // counts unchanged.
                if (static_cast<ui_object *>(b->drop_partner) == o) b->drop_partner = b;
            }
}

// ---- drawing ----

void ui_fill(int x, int y, int w, int h, const gr_color &c) {
    // Callers subtract borders without checking: a box 3 wide with 2 rings asks for a width of -1,
    // and nothing is drawn.
    if (w <= 0 || h <= 0) return;
    set_color(c);
    gr_rect(x, y, w, h, ui_mode_fill);
}

void ui_draw_text(int x, int y, const char *text, int font, const gr_color &text_color,
                  const gr_color &shadow) {
    // Alpha 0 switches the shadow off. It is drawn first, one pixel right and down, so that the
    // text covers it.
    if (shadow.a) {
        set_color(shadow);
        gr_string(x + 1, y + 1, text, font, ui_mode_text);
    }
    set_color(text_color);
    gr_string(x, y, text, font, ui_mode_text);
}

void ui_draw_bevel(int x, int y, int w, int h, const gr_color &first, const gr_color &second,
                   int rings, int inset) {
    for (int i = 0; i < rings; ++i) {
        const int l = x + inset + i, t = y + inset + i;
        const int r = x + w - inset - i - 1, b = y + h - inset - i - 1;
        // The ring has closed up on itself; the ones further in would be smaller still.
        if (r < l || b < t) break;
        set_color(first);
        // For a 10 by 6 box at 0,0 the outer ring runs along the top from 0 to 9, down the left
        // from 1 to 5, along the bottom from 1 to 9 and down the right from 1 to 4. No two runs
        // share an end point, so translucent colours are not blended twice at the corners.
        line(l, t, r, t);
        if (b > t) line(l, t + 1, l, b);
        set_color(second);
        if (r > l && b > t) line(l + 1, b, r, b);
        if (b - 1 >= t + 1 && r > l) line(r, t + 1, r, b - 1);
    }
}

void ui_draw_raised_box(int x, int y, int w, int h, const gr_color *colors, int rings) {
    // The face starts inside the rings, so a translucent bevel does not mix with it.
    ui_fill(x + rings, y + rings, w - 2 * rings, h - 2 * rings, colors[UI_COLOR_FACE]);
    ui_draw_bevel(x, y, w, h, colors[UI_COLOR_LIGHT], colors[UI_COLOR_DARK], rings, 0);
}

void ui_draw_sunken_box(int x, int y, int w, int h, const gr_color *colors, int rings) {
    ui_fill(x + rings, y + rings, w - 2 * rings, h - 2 * rings, colors[UI_COLOR_FACE]);
    // Dark and light trade places compared with the raised box, which makes the box look pressed
    // in.
    ui_draw_bevel(x, y, w, h, colors[UI_COLOR_DARK], colors[UI_COLOR_LIGHT], rings, 0);
}

void ui_gadget_draw_raised(const ui_gadget &g, const gr_color *colors, int rings) {
    ui_draw_raised_box(ui_gadget_get_x(g), ui_gadget_get_y(g), g.w, g.h, colors, rings);
}

void ui_gadget_draw_sunken(const ui_gadget &g, const gr_color *colors, int rings) {
    ui_draw_sunken_box(ui_gadget_get_x(g), ui_gadget_get_y(g), g.w, g.h, colors, rings);
}

void ui_gadget_draw_bevel(const ui_gadget &g, const gr_color &first, const gr_color &second,
                          int rings, int inset) {
    ui_draw_bevel(ui_gadget_get_x(g), ui_gadget_get_y(g), g.w, g.h, first, second, rings, inset);
}

void ui_gadget_fill(const ui_gadget &g, const gr_color &c, int inset) {
    // The inset comes off both sides, hence twice from each size; ui_fill ignores a box that
    // becomes empty.
    ui_fill(ui_gadget_get_x(g) + inset, ui_gadget_get_y(g) + inset, g.w - 2 * inset,
            g.h - 2 * inset, c);
}

void ui_draw_tooltip(const ui_tooltip &t) {
    const gr_color *c = t.colors ? t.colors : ui_tooltip_colors;
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, t.text, -1, -1);
    int ox = 0, oy = 0;
    // The offsets count from the owner's corner: a gadget's comes from its position functions,
    // another owner's straight from x and y. Without an owner they count from the screen's corner.
    if (t.owner && t.owner->kind == UI_KIND_GADGET) {
        auto *g = static_cast<const ui_gadget *>(t.owner);
        ox = ui_gadget_get_x(*g);
        oy = ui_gadget_get_y(*g);
    } else if (t.owner) {
        ox = t.owner->x;
        oy = t.owner->y;
    }
    int x = std::max(2, ox + t.x_offset), y = std::max(2, oy + t.y_offset);
    const int sw = gr_screen_width(), sh = gr_screen_height();
    // On a screen 640 wide, a text of 100 at x 600 would end at 700, past 638, and moves to 535;
    // its box of 103 then ends at 638.
    if (x + w > sw - 2) x = sw - w - 5;
    if (y + h > sh - 2) y = sh - h - 5;
    // Three pixels more than the text each way: one before it, one for the shadow and one after.
    ui_fill(x, y, w + 3, h + 3, c[UI_TOOLTIP_BACKGROUND]);
    ui_draw_text(x + 1, y + 1, t.text, -1, c[UI_TOOLTIP_TEXT], c[UI_TOOLTIP_SHADOW]);
}
