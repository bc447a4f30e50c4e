/*
 * Runs a modal dialog over one set of static gadgets, which popup_init builds and each opening
 * refills. A request passes through begin(), which refuses while a box is open, then the buttons
 * and the text or input are filled in, and finish() sets the selection and marks the box open.
 * Each frame popup_do_frame handles keys, then the mouse, then draws. Both kinds of input share
 * one selection index into focus_list, and a pressed button ends in button_clicked, which runs its
 * callback and closes the box.
 */
#include "gamesrc/interface/popup.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int FOCUS_COUNT = 5; // the four buttons, then the input group
constexpr int INPUT_INDEX = 4;
constexpr int DRAW_MAX = 20;
constexpr int TEXT_LINES = 3;
constexpr int TEXT_LINE_W = 350;
constexpr int PANEL_X = 120;
constexpr int PANEL_Y_BEFORE_OPEN = 230;
// The button panel's y for 0..4 buttons: the top button shown lands at 244.
constexpr int PANEL_Y[POPUP_MAX_BUTTONS + 1] = {72, 110, 148, 186, 224};

constexpr int STRING_OK = 543;
constexpr int STRING_YES = 76;
constexpr int STRING_NO = 77;
constexpr int KEY_O = 0x18, KEY_Y = 0x15, KEY_N = 0x31;
constexpr int KEY_PAD_8 = 72, KEY_PAD_2 = 80;

bool open = false;
// Counts openings, so that a callback which opens a new box keeps it.
unsigned generation = 0;
int selection = 0;

menu_bitmap top_panel, button_panel;
menu_button title;
menu_button text_lines[TEXT_LINES];
menu_picture_button buttons[POPUP_MAX_BUTTONS];
popup_callback callbacks[POPUP_MAX_BUTTONS];
menu_group input_group;
menu_bitmap input_frame;
menu_picture_button indicator;
menu_inputbox input_field;

// Indexes 0 to 3 serve buttons, callbacks and this list alike, so a button's focus index also
// finds its callback. INPUT_INDEX must stay the place of input_group.
menu_gadget *const focus_list[FOCUS_COUNT] = {&buttons[0], &buttons[1], &buttons[2], &buttons[3],
                                              &input_group};
menu_gadget *draw_list[DRAW_MAX];
int draw_count = 0;

// The callback runs while the box still counts as open, so one that wants another box must close
// this one first, or begin() refuses it. finish() then raises generation, and the new box is left
// alone here.
void button_clicked(int i) {
    unsigned opened = generation;
    if (callbacks[i]) callbacks[i]();
    if (generation == opened) popup_close();
}

// on_click passes only coordinates, so each instantiation carries its button's index.
template <int I> void on_button(int, int) {
    button_clicked(I);
}

constexpr void (*button_handlers[POPUP_MAX_BUTTONS])(int, int) = {on_button<0>, on_button<1>,
                                                                  on_button<2>, on_button<3>};

// Gadgets are drawn in the order added. Past DRAW_MAX they are dropped silently; popup_init adds
// 11.
void add_draw(menu_gadget *g) {
    if (draw_count < DRAW_MAX) draw_list[draw_count++] = g;
}

// Common to every opening; false when the box may not open.
bool begin(const char *title_text, int n) {
    // Refusal comes before any change, so the box on screen keeps its text, buttons and callbacks.
    if (open || zq_dedicated) return false;
    title.set_text(title_text ? title_text : "", menu_font_button);
    button_panel.y = PANEL_Y[n < 0 ? 0 : (n > POPUP_MAX_BUTTONS ? POPUP_MAX_BUTTONS : n)];
    for (int i = 0; i < POPUP_MAX_BUTTONS; ++i) {
        callbacks[i] = nullptr;
        if (i < n) {
            buttons[i].enable();
        } else {
            buttons[i].disable();
            buttons[i].hotkey = -1;
        }
    }
    input_field.masked = false;
    return true;
}

// Must come last in an opening, once the gadgets are filled in. A first selection outside the
// focus list becomes 0.
void finish(int first_selection) {
    selection = first_selection >= 0 && first_selection < FOCUS_COUNT ? first_selection : 0;
    open = true;
    ++generation;
    // Lit at once, so that keys of the first frame already reach the field.
    for (menu_gadget *g : focus_list)
        g->unhighlight();
    focus_list[selection]->highlight();
}

void set_button(int i, const char *caption, int hotkey, popup_callback cb) {
    menu_picture_button_set_caption(buttons[i], caption ? caption : "", menu_font_button);
    buttons[i].hotkey = hotkey;
    callbacks[i] = cb;
}

// Shows as many lines as the split yields, each cut to 255 characters; null text hides all three.
// It also switches the input group off, which makes this the text form of the box.
void set_text(const char *text) {
    int lengths[TEXT_LINES] = {}, starts[TEXT_LINES] = {};
    int n =
        text ? gr_split_string(lengths, starts, text, TEXT_LINE_W, TEXT_LINES, 0, menu_font_button)
             : 0;
    for (int k = 0; k < TEXT_LINES; ++k) {
        if (k < n) {
            char line[256];
            std::snprintf(line, sizeof line, "%.*s", lengths[k], text + starts[k]);
            text_lines[k].set_text(line, menu_font_button);
            text_lines[k].enable();
        } else {
            text_lines[k].disable();
        }
    }
    input_group.disable();
}

bool usable(int i) {
    return focus_list[i] && focus_list[i]->enabled;
}

// The next usable index in a direction, at most one full turn.
void step_selection(int dir) {
    int s = selection;
    for (int n = 0; n < FOCUS_COUNT; ++n) {
        // Adding FOCUS_COUNT keeps the remainder from going negative: down from 0 gives 4. With
        // two buttons and no input, up from 1 skips 2, 3 and 4 and lands on 0.
        s = (s + dir + FOCUS_COUNT) % FOCUS_COUNT;
        if (usable(s)) {
            selection = s;
            return;
        }
    }
}

void click(int i, int x, int y) {
    if (focus_list[i]->on_click) focus_list[i]->on_click(x, y);
}

// Only a click or movement over a gadget moves the selection, so a resting mouse does not take it
// back from the keys.
void process_mouse() {
    for (menu_gadget *g : focus_list)
        g->unhighlight();
    int mx = 0, my = 0;
    mouse_get_pos(&mx, &my, nullptr);
    int hit = menu_hit_test(mx, my, focus_list, FOCUS_COUNT);
    if (hit >= 0) {
        int dx = 0, dy = 0, dz = 0;
        mouse_get_delta(&dx, &dy, &dz);
        if (mouse_button_went_down(0)) {
            click(hit, mx, my);
            fe_play_sound(FE_SND_ROW_ACTIVATE);
            selection = hit;
        } else if (dx || dy) {
            selection = hit;
        }
    }
    // The click may have closed the box, so open is tested again before anything is lit.
    if (open && selection >= 0 && selection < FOCUS_COUNT) focus_list[selection]->highlight();
}

void draw() {
    game_dim_screen(true, 1.0f);
    // The fill is inset by 10 on each side of the button panel and drawn first, so that the
    // panel's bitmap lies over it.
    int px = menu_gadget_get_x(&button_panel) + 10, py = menu_gadget_get_y(&button_panel) + 10;
    gr_set_color(0, 0, 0, 128);
    gr_rect(menu_scale_to_x(px), menu_scale_to_y(py), menu_scale_to_x(button_panel.w - 20),
            menu_scale_to_y(button_panel.h - 20), menu_mode_fill);
    button_panel.render();
    top_panel.render();
    for (int i = 0; i < draw_count; ++i)
        if (draw_list[i]->enabled) draw_list[i]->render();
}

} // namespace

void popup_init() {
    // Starting from zero keeps a repeated call from listing the same gadgets twice.
    draw_count = 0;
    menu_bitmap_init(top_panel, "popup_top.tga", PANEL_X, 120);
    menu_bitmap_init(button_panel, "popup_buttons.tga", PANEL_X, PANEL_Y_BEFORE_OPEN);
    menu_button_init_wrapped(title, &top_panel, 20, 8, 300, 20, "", menu_font_button);
    add_draw(&title);
    for (int k = 0; k < TEXT_LINES; ++k) {
        menu_button_init_wrapped(text_lines[k], &top_panel, 20, 40 + 20 * k, TEXT_LINE_W, 20, "",
                                 menu_font_button);
        add_draw(&text_lines[k]);
    }
    menu_bitmap_init(input_frame, "password_box.tga", 85, 50);
    input_frame.parent = &top_panel;
    menu_picture_button_init(indicator, "indicator.tga", "indicator_selected.tga", 0, -20, -1, "",
                             menu_font_button);
    indicator.parent = &input_frame;
    menu_inputbox_init(input_field, &input_frame, 5, 5, "", menu_font_button, 230);
    // The frame, indicator and field form one group, so the input takes a single place in the
    // focus order.
    input_group = menu_group{};
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&input_frame), static_cast<menu_gadget *>(&indicator),
          static_cast<menu_gadget *>(&input_field)}) {
        menu_group_add(input_group, g);
        add_draw(g);
    }
    for (int i = 0; i < POPUP_MAX_BUTTONS; ++i) {
        // Button 0 is the lowest and each next one sits 38 higher, the same step as in PANEL_Y.
        // With two buttons the panel is at 148 and button 1 at 134 - 38 = 96 within it, which
        // makes 244.
        menu_picture_button_init(buttons[i], "", "popup_button_select.tga", 121, 134 - 38 * i, -1,
                                 "", menu_font_button);
        buttons[i].parent = &button_panel;
        buttons[i].on_click = button_handlers[i];
        buttons[i].disable();
        add_draw(&buttons[i]);
    }
    input_group.disable();
    open = false;
}

// With input set, the text is ignored and the selection starts on the input group, so typing
// reaches the field at once. The old input is emptied here rather than on closing, so a callback
// can still read what was typed.
void popup_message(const char *title_text, const char *text, popup_callback callback, bool input) {
    if (!begin(title_text, 1)) return;
    set_button(0, menu_text(STRING_OK), KEY_O, callback);
    if (input) {
        for (menu_button &line : text_lines)
            line.disable();
        input_group.enable();
        input_field.set_text("");
        input_field.font = menu_font_button;
        finish(INPUT_INDEX);
    } else {
        set_text(text);
        finish(0);
    }
}

void popup_set_input_masked(bool on) {
    input_field.masked = on;
}

void popup_question(const char *title_text, const char *text, popup_callback yes, popup_callback no,
                    int first) {
    if (!begin(title_text, 2)) return;
    set_button(1, menu_text(STRING_YES), KEY_Y, yes);
    set_button(0, menu_text(STRING_NO), KEY_N, no);
    set_text(text);
    finish(first);
}

void popup_choice(const char *title_text, const char *text, int n, const char *const *captions,
                  const popup_callback *cbs, int first, const int *hotkeys) {
    // Checked before begin() because n bounds the reads from captions. A null entry there becomes
    // an empty caption, and a button without a callback just closes the box.
    if (n < 1 || n > POPUP_MAX_BUTTONS || !captions) return;
    if (!begin(title_text, n)) return;
    for (int i = 0; i < n; ++i)
        set_button(i, captions[i], hotkeys ? hotkeys[i] : -1, cbs ? cbs[i] : nullptr);
    set_text(text);
    finish(first);
}

bool popup_is_open() {
    return open;
}

// The length is that of the cut copy: "abcde" with size 4 gives "abc" and 3. Without a buffer it
// returns 0.
int popup_get_input(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", input_field.text);
    return static_cast<int>(std::strlen(buffer));
}

// Runs no callback, and leaves the selection and the typed text as they are.
void popup_close() {
    open = false;
    for (int i = 0; i < POPUP_MAX_BUTTONS; ++i) {
        buttons[i].disable();
        callbacks[i] = nullptr;
    }
}

void popup_dismiss() {
    popup_close();
}

int popup_key_handler(int key) {
    if (!open || key == 0) return 0;
    // Up raises the index because higher-numbered buttons sit higher on the panel.
    if (key == KEY_UP || key == KEY_PAD_8 || key == (KEY_SHIFTED | KEY_TAB))
        step_selection(1);
    else if (key == KEY_DOWN || key == KEY_PAD_2 || key == KEY_TAB)
        step_selection(-1);
    else if (key == KEY_ENTER && selection >= 0 && selection < FOCUS_COUNT)
        click(selection, -1, -1);
    // Enter may just have pressed a button and closed the box; the key must then go no further.
    if (!open) return 0;
    // A lit field takes the key before the hotkeys are looked at, so typing an O does not press
    // OK. Enter in the field presses button 0.
    if (input_field.highlighted && input_field.enabled) {
        menu_inputbox_process_key(input_field, key);
        if (key == KEY_ENTER) button_clicked(0);
        return 0;
    }
    for (int i = 0; i < POPUP_MAX_BUTTONS; ++i) {
        if (!usable(i) || focus_list[i]->hotkey != key) continue;
        selection = i;
        click(i, -1, -1);
        break;
    }
    return 0;
}

void popup_do_frame() {
    if (!open) return;
    game_poll_keys(popup_key_handler);
    process_mouse();
    // A key or a click may have closed the box during this frame.
    if (open) draw();
}

int popup_get_selection() {
    return selection;
}

int popup_button_panel_y() {
    return button_panel.y;
}

bool popup_button_enabled(int i) {
    return i >= 0 && i < POPUP_MAX_BUTTONS && buttons[i].enabled;
}

// An index out of range gives button 0's rectangle. The values are menu coordinates, not yet
// scaled to the screen.
void popup_button_rect(int i, int *x, int *y, int *w, int *h) {
    const menu_picture_button &b = buttons[i >= 0 && i < POPUP_MAX_BUTTONS ? i : 0];
    *x = menu_gadget_get_x(&b);
    *y = menu_gadget_get_y(&b);
    *w = b.w;
    *h = b.h;
}
