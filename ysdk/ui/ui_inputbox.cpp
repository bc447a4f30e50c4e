/*
 * Implements a text field whose text can change at its end alone. Character-set texts are expanded
 * once into plain member lists, and each typed key then passes through process_input, which turns
 * it into a character, asks ui_inputbox_may_add, checks length and width, and commits the grown
 * text. Events tell the dialog about keys, changes and refusals. render draws from the same text
 * buffer, cutting characters from the front until the rest fits beside the caret. Keys are handled
 * only while the box holds the focus.
 */
#include "ysdk/ui/ui_inputbox.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int KEY_DELETE = 211;
constexpr int DASH = '-';

enum char_class { DIGIT, UPPER, LOWER, SIGN };

// Everything that is neither a digit nor an ASCII letter counts as SIGN, '-' and bytes above 127
// included.
char_class class_of(unsigned char c) {
    if (c >= '0' && c <= '9') return DIGIT;
    if (c >= 'A' && c <= 'Z') return UPPER;
    if (c >= 'a' && c <= 'z') return LOWER;
    return SIGN;
}

// The keypad's digit keys read as the main keyboard's, whatever the
// modifiers.
int main_key_for_keypad(int code) {
    static const int pad[][2] = {{71, 8}, {72, 9}, {73, 10}, {75, 5}, {76, 6},
                                 {77, 7}, {79, 2}, {80, 3},  {81, 4}, {82, 11}};
    for (const auto &p : pad)
        if (p[0] == code) return p[1];
    // Zero tells process_input that the key is no keypad digit, so it translates the key as it
    // came.
    return 0;
}

// The search covers strlen bytes, so the terminating zero never counts as a member and an empty
// set holds nothing.
bool has_char(const char *set, char c) {
    return std::memchr(set, c, std::strlen(set)) != nullptr;
}

// Keeps one byte of the buffer for the terminator: a max_length of 300 acts as 255, a negative one
// as 0.
int effective_max(const ui_inputbox &b) {
    return std::clamp(b.max_length, 0, UI_INPUT_TEXT_SIZE - 1);
}

// Clearing the pointer keeps destroy, followed by the destructor, from releasing one animation
// twice, and sends render back to the bitmap or bar caret.
void delete_cursor_anim(ui_inputbox &b) {
    ui_delete_anim(b.cursor_animation);
    b.cursor_animation = nullptr;
}

} // namespace

// Marks members in a table indexed by byte, then lists them, so duplicates and overlapping ranges
// collapse. A null text gives an empty set. out is written only after the whole text has parsed,
// so a refusal leaves it untouched.
bool ui_parse_char_set(const char *chars, char out[UI_INPUT_TEXT_SIZE]) {
    bool member[256] = {};
    const auto *s = reinterpret_cast<const unsigned char *>(chars ? chars : "");
    const size_t n = std::strlen(reinterpret_cast<const char *>(s));
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        const char_class k = class_of(c);
        // At the last character this reads the terminator, which is not '-', so the character
        // stands for itself.
        if (s[i + 1] != '-') {
            member[c] = true;
            ++i;
            continue;
        }
        // c followed by '-'.
        const unsigned char to = i + 2 < n ? s[i + 2] : 0;
        // After a digit or letter, '-' needs an end of the same class: "a-f" adds six letters,
        // "a--" adds 'a' and '-', while "a-9" and a trailing "a-" are refused.
        if (k != SIGN) {
            if (to == '-') {
                member[c] = member[DASH] = true;
                i += 3;
            } else if (to && class_of(to) == k) {
                for (int ch = c; ch <= to; ++ch)
                    member[ch] = true;
                i += 3;
            } else {
                return false;
            }
        } else {
            // A sign cannot start a range, so a '-' after it is literal: "_-" gives both
            // characters, but "_-a" is refused.
            member[c] = true;
            i += 2;
            if (i == n) {
                member[DASH] = true;
            } else if (class_of(s[i]) == SIGN) {
                member[DASH] = true;
                ++i;
            } else {
                return false;
            }
        }
    }
    // Printable ASCII in code order, where '^' stands in the place of '&'.
    int k = 0;
    for (int c = 32; c <= 126; ++c) {
        const int ch = c == '&' ? '^' : c;
        if (member[ch]) out[k++] = static_cast<char>(ch);
    }
    // At most 95 codes are visited, so the list and its terminator fit the buffer.
    out[k] = 0;
    return true;
}

ui_inputbox::~ui_inputbox() {
    delete_cursor_anim(*this);
}

void ui_inputbox_create(ui_inputbox &b, ui_window *dialog, int x, int y, int w, int h, int32_t id,
                        int32_t options, bool owned) {
    ui_gadget_create(b, dialog, UI_TYPE_INPUTBOX, x, y, w, h, id, owned);
    b.options = options;
    b.text[0] = b.valid_chars[0] = b.invalid_chars[0] = 0;
    b.font = -1;
    b.colors = ui_inputbox_colors;
    b.max_length = UI_INPUT_DEFAULT_MAX;
    b.mask_char = '*';
    b.vertical_justification = UI_JUSTIFY_CENTER;
    b.margin = 2;
    b.text_y_offset = 0;
    b.cursor_y_offset = 1;
    b.cursor_width = 2;
    b.cursor_height = h - 2;
    // Releases an animation left from an earlier use of the same object.
    delete_cursor_anim(b);
    b.cursor_bitmap = b.normal_bitmap = b.disabled_bitmap = -1;
    b.filter = nullptr;
}

void ui_inputbox::destroy() {
    delete_cursor_anim(*this);
    ui_gadget::destroy();
}

// Bypasses the character sets and the filter. With the default maximum, 80 characters are taken
// and 81 are refused, leaving the old text in place.
bool ui_inputbox_set_text(ui_inputbox &b, const char *text) {
    if (!text) {
        b.text[0] = 0;
        return true;
    }
    if (static_cast<int>(std::strlen(text)) > effective_max(b)) return false;
    std::snprintf(b.text, sizeof b.text, "%s", text);
    return true;
}

// Returns the box's own buffer, whose content changes as the user types; copy it to keep it.
const char *ui_inputbox_get_text(const ui_inputbox &b) {
    return b.text;
}

// Parses into a local buffer so that a refused text cannot damage the set in use. An empty or null
// text lifts the restriction.
bool ui_inputbox_set_valid_chars(ui_inputbox &b, const char *chars) {
    char set[UI_INPUT_TEXT_SIZE];
    if (!ui_parse_char_set(chars, set)) return false;
    std::memcpy(b.valid_chars, set, sizeof set);
    return true;
}

bool ui_inputbox_set_invalid_chars(ui_inputbox &b, const char *chars) {
    char set[UI_INPUT_TEXT_SIZE];
    if (!ui_parse_char_set(chars, set)) return false;
    std::memcpy(b.invalid_chars, set, sizeof set);
    return true;
}

// The invalid set wins over the valid one. The filter runs last and sees the text without the new
// character. Length is left to process_input.
bool ui_inputbox_may_add(const ui_inputbox &b, char c) {
    if (b.invalid_chars[0] && has_char(b.invalid_chars, c)) return false;
    if (b.valid_chars[0] && !has_char(b.valid_chars, c)) return false;
    return b.filter ? b.filter(b.text, c) : true;
}

// The old animation goes first, so a failed open leaves the box with none. The caret takes the
// animation's size, which also narrows the room for text.
bool ui_inputbox_set_cursor_anim(ui_inputbox &b, const char *file) {
    delete_cursor_anim(b);
    bm_anim_file *a = ui_open_anim(file);
    if (!a) return false;
    bm_anim_file_set_loop(*a, true);
    bm_anim_file_set_reverse(*a, false);
    bm_anim_file_set_hold(*a, false);
    b.cursor_animation = a;
    b.cursor_width = a->width;
    b.cursor_height = a->height;
    return true;
}

void ui_inputbox_clear_cursor_anim(ui_inputbox &b) {
    delete_cursor_anim(b);
}

void ui_inputbox_set_tooltip(ui_inputbox &b, const char *text, int x_offset, int y_offset,
                             int32_t extra) {
    ui_gadget_set_tooltip(b, text, x_offset, y_offset, extra);
}

bool ui_inputbox::accepts_focus() {
    return ui_gadget_is_enabled(*this) && !is_hidden();
}

// Returns the key when the box has no use for it, and 0 when it was consumed.
int ui_inputbox::process_input(int key) {
    if (is_hidden()) return key;
    const bool pressed = ui_state.left_pressed && ui_gadget_is_hover(*this);
    if (ui_gadget_is_disabled(*this)) {
        if (pressed) ui_play_sound(UI_SOUND_DISABLED_INPUTBOX);
        return key;
    }
    if (pressed) ui_set_focus(this);
    if (ui_get_focus() != this) return key;
    if (key == 0) return 0;

    // Sent before the key is applied, so a handler still sees the old text.
    send_event(UI_EVENT_INPUT_KEY, UI_PARAM_ID);
    const size_t len = std::strlen(text);
    switch (key) {
    case KEY_ESC:
        if (!(options & UI_INPUT_IGNORE_ESC)) {
            text[0] = 0;
            send_event(UI_EVENT_INPUT_CHANGED, UI_PARAM_ID);
        }
        return 0;
    case KEY_HOME:
        text[0] = 0;
        send_event(UI_EVENT_INPUT_CHANGED, UI_PARAM_ID);
        return 0;
    // The caret stands at the end, so all three keys remove the last character.
    case KEY_BACKSP:
    case KEY_LEFT:
    case KEY_DELETE:
        if (len) {
            text[len - 1] = 0;
            send_event(UI_EVENT_INPUT_CHANGED, UI_PARAM_ID);
        } else {
            ui_play_sound(UI_SOUND_EMPTY_BACKSPACE);
        }
        return 0;
    case KEY_ENTER:
        return 0;
    default:
        break;
    }
    if (key & (KEY_ALTED | KEY_CTRLED)) return 0;

    const int pad = main_key_for_keypad(key & 0xFFF & ~KEY_SHIFTED);
    const int c = pad ? key_to_ascii(pad) : key_to_ascii(key);
    if (c <= 0 || c >= 255) return 0;
    // A character the sets or filter reject goes back to the caller, whereas one that lacks space
    // is swallowed with a refusal event.
    if (!ui_inputbox_may_add(*this, static_cast<char>(c))) return key;
    if (static_cast<int>(len) >= effective_max(*this)) {
        send_event(UI_EVENT_INPUT_REFUSED, UI_PARAM_ID);
        return 0;
    }
    // len is below the buffer's last byte here.
    char grown[UI_INPUT_TEXT_SIZE];
    // The grown text is built in a copy, so the width check can refuse it without touching the
    // field.
    std::memcpy(grown, text, len);
    grown[len] = static_cast<char>(c);
    grown[len + 1] = 0;
    if (options & UI_INPUT_NO_SCROLL) {
        int tw = 0;
        gr_get_string_size(&tw, nullptr, grown, -1, font);
        // With w 100, margin 2 and a caret 2 wide, text may take 94 pixels.
        if (tw > w - 2 * margin - cursor_width) {
            send_event(UI_EVENT_INPUT_REFUSED, UI_PARAM_ID);
            return 0;
        }
    }
    std::memcpy(text, grown, sizeof grown);
    send_event(UI_EVENT_INPUT_CHANGED, UI_PARAM_ID);
    return 0;
}

void ui_inputbox::render() {
    if (is_hidden()) return;
    gr_reset_clip();
    const bool off = ui_gadget_is_disabled(*this);
    const gr_color *group = colors + (off ? UI_INPUT_DISABLED : UI_INPUT_NORMAL);
    const bm_handle picture = off ? disabled_bitmap : normal_bitmap;
    const int ax = ui_gadget_get_x(*this), ay = ui_gadget_get_y(*this);
    int room = w - 2 * margin - cursor_width;
    if (picture < 0) {
        ui_gadget_draw_sunken(*this, group, 1);
        // The sunken frame takes one pixel on each side.
        room -= 2;
    } else {
        gr_set_color(255, 255, 255, 255);
        gr_bitmap(picture, ax, ay, ui_mode_bitmap);
    }

    char shown[UI_INPUT_TEXT_SIZE];
    const size_t len = std::strlen(text);
    if (options & UI_INPUT_PASSWORD) {
        std::memset(shown, mask_char, len);
        shown[len] = 0;
    } else {
        std::memcpy(shown, text, len + 1);
    }
    // Too wide: the longest tail that fits.
    const char *tail = shown;
    auto width_of = [](const char *s) {
        int tw = 0;
        gr_get_string_size(&tw, nullptr, s, -1, -1);
        return tw;
    };
    // Without any room the tail is the empty string at the end of the buffer.
    if (room < 0)
        tail = shown + len;
    else
        while (*tail && width_of(tail) > room)
            ++tail;

    const int inner_h = h - 2 * text_y_offset;
    // Drawing is relative to the clip's corner from here on, hence the text's x of 0.
    gr_set_clip(ax + margin, ay + text_y_offset, w - 2 * margin, inner_h);
    int ty = 0;
    if (vertical_justification == UI_JUSTIFY_BOTTOM) {
        ty = inner_h - gr_get_font_height(-1) - (group[UI_COLOR_SHADOW].a ? 1 : 0);
        ty = std::max(ty, 0);
    } else if (vertical_justification == UI_JUSTIFY_CENTER) {
        // An inner height of 20 and a font metric of 11 give 10 - 6 = 4. A font too tall for the
        // box starts at 0.
        ty = std::max(0, inner_h / 2 - (gr_get_font_metric2(-1) + 1) / 2);
    }
    ui_draw_text(0, ty, tail, font, group[UI_COLOR_TEXT], group[UI_COLOR_SHADOW]);

    if (!off && ui_get_focus() == this) {
        // The caret has its own vertical offset and so needs a clip of its own; x stays relative
        // to the same margin.
        gr_set_clip(ax + margin, ay + cursor_y_offset, w - 2 * margin, h - cursor_y_offset);
        const int cx = width_of(tail);
        if (cursor_animation) {
            bm_anim_file &a = *cursor_animation;
            bm_anim_file_set_position(a, cx, 0);
            if (!bm_anim_file_is_playing(a)) bm_anim_file_start(a, true);
            bm_anim_file_play_frame(a, frametime);
        } else if (cursor_bitmap >= 0) {
            gr_set_color(255, 255, 255, 255);
            gr_bitmap(cursor_bitmap, cx, 0, ui_mode_bitmap);
        } else {
            ui_fill(cx, 0, cursor_width, cursor_height, colors[UI_INPUT_NORMAL + UI_INPUT_CARET]);
        }
    }
    gr_reset_clip();
}
