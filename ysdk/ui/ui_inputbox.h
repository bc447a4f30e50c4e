#pragma once

// The toolkit's one-line text field: it takes the focus when clicked,
// appends typed characters that pass its character sets and filter,
// deletes from the end, shows a caret, may mask its text as a password and
// shows the end of a text too wide for it.

#include "ysdk/bmpman/anim.h"
#include "ysdk/ui/ui_object.h"

#include <cstdint>

enum : int32_t {
    UI_INPUT_PASSWORD = 0x01,
    UI_INPUT_IGNORE_ESC = 0x02,
    UI_INPUT_NO_SCROLL = 0x04,
};

constexpr int UI_INPUT_TEXT_SIZE = 256;
constexpr int UI_INPUT_DEFAULT_MAX = 80;

// Colour groups in ui_inputbox_colors: light, dark, face, text, shadow, caret.
enum : int { UI_INPUT_NORMAL = 0, UI_INPUT_DISABLED = 6, UI_INPUT_CARET = 5 };

// (text so far, character) -> whether the character may be added.
using ui_input_filter = bool (*)(const char *text, char c);

class ui_inputbox : public ui_gadget {
  public:
    int32_t options = 0;
    char text[UI_INPUT_TEXT_SIZE] = {};
    char valid_chars[UI_INPUT_TEXT_SIZE] = {};   // empty: all
    char invalid_chars[UI_INPUT_TEXT_SIZE] = {}; // empty: none
    int32_t font = -1;
    const gr_color *colors = nullptr;
    int32_t max_length = UI_INPUT_DEFAULT_MAX; // at most 255
    char mask_char = '*';
    int32_t vertical_justification = UI_JUSTIFY_CENTER;
    int32_t margin = 2;
    int32_t text_y_offset = 0;
    int32_t cursor_y_offset = 1;
    int32_t cursor_width = 2;
    int32_t cursor_height = 0;
    bm_anim_file *cursor_animation = nullptr;
    bm_handle cursor_bitmap = -1;
    bm_handle normal_bitmap = -1, disabled_bitmap = -1;
    ui_input_filter filter = nullptr;

    ui_inputbox() = default;
    ~ui_inputbox() override;

    void destroy() override;
    int process_input(int key) override;
    void render() override;
    bool accepts_focus() override;
};

void ui_inputbox_create(ui_inputbox &b, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                        int32_t options, bool owned);
// A text longer than the maximum length is refused. Sends no event.
bool ui_inputbox_set_text(ui_inputbox &b, const char *text);
const char *ui_inputbox_get_text(const ui_inputbox &b);
// Character sets such as "a-zA-Z0-9_"; a malformed one is refused and the
// set stays as it was.
bool ui_inputbox_set_valid_chars(ui_inputbox &b, const char *chars);
bool ui_inputbox_set_invalid_chars(ui_inputbox &b, const char *chars);
// The set a character-set text names, as its members in a fixed order;
// false when malformed.
bool ui_parse_char_set(const char *chars, char out[UI_INPUT_TEXT_SIZE]);
bool ui_inputbox_may_add(const ui_inputbox &b, char c);
bool ui_inputbox_set_cursor_anim(ui_inputbox &b, const char *file);
void ui_inputbox_clear_cursor_anim(ui_inputbox &b);
void ui_inputbox_set_tooltip(ui_inputbox &b, const char *text, int x_offset, int y_offset,
                             int32_t extra);
