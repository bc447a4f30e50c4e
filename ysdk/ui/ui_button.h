#pragma once

// The toolkit's push button: a caption or pictures for its looks, left (and
// optionally right) clicks, hotkeys and Enter, auto-repeat while held, double
// clicks, and drag and drop of counted items between buttons.

#include "ysdk/bmpman/anim.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/ui/ui_object.h"

#include <cstdint>

// One picture slot of a gadget: a bitmap, an animation, or an animation over
// a bitmap. Records of one gadget form a ring so that a look's animation
// stops the others.
enum : int32_t {
    UI_IMAGE_NONE = 0,
    UI_IMAGE_BITMAP = 1,
    UI_IMAGE_ANIM = 2,
    UI_IMAGE_ANIM_OVER_BITMAP = 3,
};

struct ui_state_image {
    int32_t kind = UI_IMAGE_NONE;
    bm_handle bitmap = -1;
    bm_anim_file *animation = nullptr;
    ui_state_image *next = this;
    bool owns_animation = false;

    ui_state_image() = default;
    ui_state_image(const ui_state_image &) = delete;
    ui_state_image &operator=(const ui_state_image &) = delete;
    ~ui_state_image();
};

// A player of the animation file, or null when it cannot be opened; and its
// end.
bm_anim_file *ui_open_anim(const char *file);
void ui_delete_anim(bm_anim_file *a);

void ui_state_image_clear(ui_state_image &s);
void ui_state_image_set_bitmap(ui_state_image &s, bm_handle bitmap);
// False when the file is no animation.
bool ui_state_image_load_anim(ui_state_image &s, const char *file);
void ui_state_image_share_anim(ui_state_image &s, const ui_state_image &from);
// With view_x >= 0 the picture is seen through the rectangle, scrolled by
// the view. False when there is nothing to draw.
bool ui_state_image_draw(ui_state_image &s, int x, int y, int w, int h, int view_x, int view_y);

enum : int32_t {
    UI_BUTTON_FLAT = 0x001,
    UI_BUTTON_REPEATS = 0x002,
    UI_BUTTON_NO_FRAME = 0x004,
    UI_BUTTON_ALWAYS_FACE = 0x008,
    UI_BUTTON_DRAG_DROP = 0x010,
    UI_BUTTON_LATCHED = 0x020,
    UI_BUTTON_ARROW_UP = 0x040,
    UI_BUTTON_ARROW_DOWN = 0x080,
    UI_BUTTON_ARROW_LEFT = 0x100,
    UI_BUTTON_ARROW_RIGHT = 0x200,
    UI_BUTTON_ARROWS = 0x3C0,
    UI_BUTTON_RIGHT_BUTTON = 0x400,
};

// Press states.
enum : int32_t {
    UI_PRESS_IDLE = 0,
    UI_PRESS_HOTKEY = 1,
    UI_PRESS_HELD_LEFT = 2,
    UI_PRESS_HELD_RIGHT = 3,
    UI_PRESS_DRAGGED = 4,
    UI_PRESS_DROP_HOVER = 5,
    UI_PRESS_CLICKED_LEFT = 6,
    UI_PRESS_CLICKED_RIGHT = 7,
    UI_PRESS_DOUBLE_LEFT = 8,
    UI_PRESS_DOUBLE_RIGHT = 9,
};

enum : int {
    UI_LOOK_NORMAL = 0,
    UI_LOOK_HIGHLIGHTED = 1,
    UI_LOOK_PRESSED = 2,
    UI_LOOK_DISABLED = 3
};

constexpr int UI_BUTTON_HOTKEY_DELAY_MS = 100;
constexpr int UI_BUTTON_FIRST_REPEAT_MS = 450;
constexpr int UI_BUTTON_REPEAT_MS = 150;

class ui_button : public ui_gadget {
  public:
    int32_t options = 0;
    int32_t state = UI_PRESS_IDLE;
    char text[256] = {};
    timestamp_real repeat_timer;
    timestamp_real click_timer;
    int32_t grab_x = 0, grab_y = 0;
    int32_t font = -1;
    const gr_color *colors = nullptr;
    ui_state_image normal, highlighted, pressed, disabled_image;
    ui_state_image drag_image;
    int32_t drag_kind = 0;      // bits it carries when dragged; 0: not draggable
    int32_t accepted_kinds = 0; // bits it takes as a drop target
    int32_t count = 0;
    int32_t capacity = 0; // negative: unlimited and not counted
    int32_t quantity = 1;
    ui_button *drop_partner = nullptr;

    ui_button();
    ~ui_button() override;

    void destroy() override;
    int process_input(int key) override;
    void render() override;
    bool accepts_focus() override;
};

void ui_button_create(ui_button &b, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                      int32_t options, bool owned);
// An arrow button of a slider: repeating, a child of the slider.
void ui_button_create_in_slider(ui_button &b, ui_gadget &slider, int x, int y, int w, int h,
                                int32_t id, int32_t options, bool owned);
void ui_button_set_text(ui_button &b, const char *text);
void ui_button_set_tooltip(ui_button &b, const char *text, int x_offset, int y_offset,
                           int32_t extra);
void ui_button_set_latched(ui_button &b, bool latched);
void ui_button_toggle_latched(ui_button &b);
bool ui_button_is_latched(const ui_button &b);
void ui_button_set_repeats(ui_button &b, bool repeats);
// Looks 0 to 3; false for any other.
bool ui_button_set_state_bitmap(ui_button &b, int look, const char *file);
bool ui_button_set_state_anim(ui_button &b, int look, const char *file);
void ui_button_clear_state_image(ui_button &b, int look);
// As a hotkey press: drawn pressed for 100 ms, then clicked.
void ui_button_press(ui_button &b);
bool ui_button_was_clicked(const ui_button &b);
bool ui_button_was_single_clicked(const ui_button &b);
bool ui_button_was_double_clicked(const ui_button &b);
bool ui_button_is_pressed_look(const ui_button &b);
bool ui_button_can_take_drop(const ui_button &b);
void ui_button_get_grab_offset(const ui_button &b, int *dx, int *dy);
// The button drawn at the pointer while it is dragged.
void ui_button_draw_dragged(ui_button &b);
