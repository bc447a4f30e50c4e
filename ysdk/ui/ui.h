#pragma once

// The toolkit's manager: the list of open dialogs and the two per-frame entry
// points. ui_process_all reads the mouse once a frame, feeds the key and the
// mouse to every dialog from the top down, times tooltips, tells double
// clicks apart and settles drag and drop; ui_render_all draws the dialogs
// bottom up, a caller's overlay, the tooltip and the dragged button. It also
// owns the default colours, the UI sound slots and the bevels.

#include "ysdk/gr/gr.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/ui/ui_object.h"
#include "ysdk/ui/ui_window.h"

#include <cstdint>

class ui_button;

constexpr int UI_NUM_SOUNDS = 8;

// UI sound slots; 2 to 7 fall back to slot 1 when unset.
enum : int {
    UI_SOUND_DISABLED_BUTTON = 2,
    UI_SOUND_DISABLED_CHECKBOX = 3,
    UI_SOUND_DISABLED_INPUTBOX = 4,
    UI_SOUND_EMPTY_BACKSPACE = 5,
    UI_SOUND_DISABLED_SLIDER = 6,
    UI_SOUND_DISABLED_LISTBOX = 7,
};

struct ui_manager {
    bool initialised = false;
    ui_window *dialogs = nullptr; // sentinel of the list, bottom first
    int32_t layer = 0;
    bool processing = false; // destroying a dialog now waits for the step to end
    ui_gadget *focus = nullptr;
    ui_object *tooltip_owner = nullptr;
    bool tooltip_shown = false;
    timestamp_real tooltip_timer;
    int32_t mouse_x = 0, mouse_y = 0;
    int32_t prev_x = 0, prev_y = 0;
    int32_t wheel = 0;
    // This frame's mouse events as the gadgets see them.
    bool left_pressed = false, left_released = false;
    bool right_pressed = false, right_released = false;
    bool left_double = false, right_double = false;
    ui_gadget *last_pressed = nullptr;
    bool double_armed_left = false, double_armed_right = false;
    ui_button *drag_source = nullptr;
    ui_button *drop_target = nullptr;
    bool drop_handled = false;
    int32_t sounds[UI_NUM_SOUNDS] = {};
};
extern ui_manager ui_state;

// Colour groups: indices of each set's entries.
enum : int {
    UI_TOOLTIP_BACKGROUND = 0,
    UI_TOOLTIP_TEXT = 1,
    UI_TOOLTIP_SHADOW = 2,

    UI_WINDOW_LIGHT = 0,
    UI_WINDOW_DARK = 1,
    UI_WINDOW_FACE = 2,
    UI_WINDOW_FRAME = 3,

    // ui_button_colors: three groups of five.
    UI_COLOR_LIGHT = 0,
    UI_COLOR_DARK = 1,
    UI_COLOR_FACE = 2,
    UI_COLOR_TEXT = 3,
    UI_COLOR_SHADOW = 4,
    UI_BUTTON_NORMAL = 0,
    UI_BUTTON_HIGHLIGHTED = 5,
    UI_BUTTON_DISABLED = 10,
};

// The default sets; the game may overwrite them after ui_init.
extern gr_color ui_tooltip_colors[3];
extern gr_color ui_window_colors[4];
extern gr_color ui_container_colors[4];  // light, dark, caption text, caption shadow
extern gr_color ui_button_colors[15];    // normal, highlighted, disabled
extern gr_color ui_static_colors[6];     // normal, disabled: face, text, shadow
extern gr_color ui_checkbox_colors[16];  // four groups of four
extern gr_color ui_inputbox_colors[12];  // normal, disabled: light, dark, face, text, shadow, caret
extern gr_color ui_slider_colors[5];     // light, dark, marker face, track before, track after
extern gr_color ui_list_entry_colors[6]; // normal, selected, pointer over: text, shadow
extern gr_color
    ui_listbox_colors[8]; // normal light, dark, face; disabled the same; entry text, shadow

// The toolkit's 2-D modes.
extern const gr_mode ui_mode_fill;
extern const gr_mode ui_mode_bitmap;
extern const gr_mode ui_mode_text;

// Starts the toolkit once; later calls do nothing.
void ui_init();
void ui_render_all(void (*overlay)());
// Returns the key left over, 0 when consumed. With consume_mouse, a frame in
// which a dialog used the mouse clears the mouse's pending button events.
int ui_process_all(int key, bool consume_mouse);
void ui_close_all();
void ui_push_layer();
void ui_pop_layer();
ui_gadget *ui_find_gadget(const char *name);
ui_window *ui_top_modal();
void ui_play_sound(int slot);

// Dialogs bottom first: for (w = ui_first_dialog(); w; w = ui_next_dialog(w)).
ui_window *ui_first_dialog();
ui_window *ui_next_dialog(ui_window *w);
ui_window *ui_last_dialog();
ui_window *ui_prev_dialog(ui_window *w);

// Text with its shadow first when the shadow's alpha is not 0.
void ui_draw_text(int x, int y, const char *text, int font, const gr_color &text_color,
                  const gr_color &shadow);
void ui_fill(int x, int y, int w, int h, const gr_color &c);

// Bevels, in absolute coordinates: rings one pixel wide, the outermost inset
// pixels in; top and left in the first colour, bottom and right in the second.
void ui_draw_bevel(int x, int y, int w, int h, const gr_color &first, const gr_color &second,
                   int rings, int inset);
// colors: light, dark, face.
void ui_draw_raised_box(int x, int y, int w, int h, const gr_color *colors, int rings);
void ui_draw_sunken_box(int x, int y, int w, int h, const gr_color *colors, int rings);
void ui_gadget_draw_raised(const ui_gadget &g, const gr_color *colors, int rings);
void ui_gadget_draw_sunken(const ui_gadget &g, const gr_color *colors, int rings);
void ui_gadget_draw_bevel(const ui_gadget &g, const gr_color &first, const gr_color &second,
                          int rings, int inset);
void ui_gadget_fill(const ui_gadget &g, const gr_color &c, int inset);
void ui_draw_tooltip(const ui_tooltip &t);

// Clears every pointer the manager holds to an object that is going away.
void ui_forget(ui_object *o);
