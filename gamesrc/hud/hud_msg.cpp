/*
 * Runs a ring of short centred messages and appends radio texts to the log in the save image.
 * hud_msg_add expands the tokens, stores the text behind the last waiting one and restarts the
 * display at the head; hud_msg_do_frame drops the head once its time has run out and moves on to
 * the next. hud_msg_render only reads the slot named by current, so drawing changes no queue
 * state. message_log_add does not touch the queue and reaches the log through the save accessors.
 */
#include "gamesrc/hud/hud_msg.h"

#include "gamesrc/gamewide/localize.h"
#include "gamesrc/player/controlconfig.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/save_restore/save_restore.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct slot {
    char text[HUD_MSG_TEXT_SIZE] = {};
    int duration = 0;
};

slot slots[HUD_MSG_SLOTS];
// head is the oldest message and count includes the one on screen, so the next free slot is (head
// + count) % HUD_MSG_SLOTS. current is either -1 or equal to head.
int head = 0, count = 0, current = -1;
timestamp shown_timer;

constexpr int MSG_LINES = 4;
constexpr int LOG_LINES = 6;
constexpr int MESSAGE_LOG_TEXT_ID = 156;
// An entry of the log in the save image: the text, then two int16.
constexpr int LOG_KIND = MESSAGE_LOG_TEXT_SIZE;
constexpr int LOG_HEIGHT = MESSAGE_LOG_TEXT_SIZE + 2;
static_assert(LOG_HEIGHT + 2 == SAVE_LOG_ENTRY_SIZE && MESSAGE_LOG_ENTRIES == SAVE_LOG_ENTRIES);

// The tokens and the built-in control each names.
struct token {
    const char *name;
    int control;
};
const token tokens[] = {
    {"FIRE", CONTROL_PRIMARY_FIRE},
    {"ALT_FIRE", CONTROL_SECONDARY_FIRE},
    {"USE", CONTROL_USE},
    {"JUMP", CONTROL_JUMP},
    {"CROUCH", CONTROL_CROUCH},
    {"HOLSTER", CONTROL_HOLSTER},
    {"RELOAD", CONTROL_RELOAD},
    {"NEXT_WEAPON", CONTROL_NEXT_WEAPON},
    {"PREV_WEAPON", CONTROL_PREV_WEAPON},
    {"MESSAGE_LOG", -1},
};

// Appends at most what still fits before the terminator.
void append(char *out, size_t &n, const char *s, size_t len) {
    // n never exceeds HUD_MSG_TEXT_SIZE - 1, so room cannot wrap below zero: at n = 250 a piece of
    // 10 characters is cut to 5.
    const size_t room = HUD_MSG_TEXT_SIZE - 1 - n;
    len = std::min(len, room);
    std::memcpy(out + n, s, len);
    n += len;
    out[n] = 0;
}

// Copies the text with its tokens replaced, cut at 255 characters. A "$"
// with no closing one stays as it is: a message must not end the game.
void expand(char *out, const char *text) {
    size_t n = 0;
    out[0] = 0;
    for (const char *p = text; *p;) {
        if (*p != '$') {
            const size_t len = std::strcspn(p, "$");
            append(out, n, p, len);
            p += len;
            continue;
        }
        const char *close = std::strchr(p + 1, '$');
        if (!close) {
            append(out, n, p, std::strlen(p));
            return;
        }
        // hud_msg_add passes on only texts shorter than HUD_MSG_TEXT_SIZE, so a name between two
        // signs fits here with its terminator.
        char name[HUD_MSG_TEXT_SIZE];
        const size_t len = size_t(close - p - 1);
        std::memcpy(name, p + 1, len);
        name[len] = 0;
        string value;
        hud_msg_token_text(value, name);
        // An unknown name, or "$$" with nothing between, gives the empty text and vanishes from
        // the message.
        append(out, n, value.c_str(), std::strlen(value.c_str()));
        p = close + 1;
    }
}

// Restarts the timer for the oldest message. Of three 4000 ms messages added together, the first
// two get 200 ms each and the third, alone by then, its full time. Adding one during a long
// message likewise cuts that message to 200 ms from now.
void show_head() {
    current = head;
    const int d = slots[head].duration;
    timestamp_set(shown_timer, count > 1 ? std::min(d, HUD_MSG_FLUSH_MS) : d);
}

int wrap_width(int index) {
    // An unset table (a screen size without a layout) does not wrap.
    const int w = hud_coords[index].x;
    return w > 0 ? w : 100000;
}

} // namespace

void hud_msg_token_text(string &out, const char *name) {
    out = "";
    for (const token &t : tokens) {
        if (std::strcmp(t.name, name) != 0) continue;
        const char *control = nullptr;
        if (t.control >= 0) {
            control = control_default_name(t.control);
        } else {
            // This token has no control number; its control is looked up by the localized log
            // title, or by the English words when that string is missing or empty.
            char **s = localize_get_string("Message Log", MESSAGE_LOG_TEXT_ID);
            control = s && *s && **s ? *s : "Message Log";
        }
        if (!local_player) {
            out = "?";
            return;
        }
        control_binding_text(out, local_player->settings.controls, control);
        return;
    }
}

void hud_msg_add(const char *text, int duration_ms) {
    if (!text || !text[0] || count >= HUD_MSG_SLOTS) return;
    slot &s = slots[(head + count) % HUD_MSG_SLOTS];
    if (std::strlen(text) >= size_t(HUD_MSG_TEXT_SIZE))
        std::snprintf(s.text, sizeof s.text, "%s", HUD_MSG_TOO_LONG);
    else
        expand(s.text, text);
    s.duration = duration_ms > 0 ? duration_ms : HUD_MSG_DEFAULT_MS;
    ++count;
    show_head();
}

void hud_msg_do_frame() {
    if (current >= 0 && timestamp_elapsed(shown_timer)) {
        --count;
        head = (head + 1) % HUD_MSG_SLOTS;
        current = -1;
        timestamp_invalidate(shown_timer);
    }
    // Runs in the same call as the removal, so the next message follows without an empty frame.
    if (current < 0 && count > 0) show_head();
}

void hud_msg_render() {
    if (current < 0) return;
    const char *text = slots[current].text;
    int lengths[MSG_LINES], starts[MSG_LINES];
    const int n =
        gr_split_string(lengths, starts, text, wrap_width(37), MSG_LINES, 0, hud_font_default);
    const int fh = gr_get_font_height(hud_font_default);
    gr_set_color_rec(hud_colors[HUD_COLOR_DEFAULT]);
    char line[HUD_MSG_TEXT_SIZE];
    for (int i = 0; i < n; ++i) {
        // The split yields offsets and lengths into one unbroken text, so each line is copied out
        // to get its own terminator.
        std::snprintf(line, sizeof line, "%.*s", lengths[i], text + starts[i]);
        gr_string(GR_FONT_CENTER, hud_coords[37].y + i * fh, line, hud_font_default,
                  gr_mode_bitmap_point);
    }
}

void hud_msg_clear() {
    count = 0;
    head = 0;
    current = -1;
    timestamp_invalidate(shown_timer);
}

const char *hud_msg_shown() {
    return current >= 0 ? slots[current].text : nullptr;
}

int hud_msg_queued() {
    return count;
}

void message_log_add(const char *text, int kind) {
    if (!text || std::strlen(text) >= size_t(HUD_MSG_TEXT_SIZE)) return;
    char quoted[HUD_MSG_TEXT_SIZE + 2];
    // The quotes go in before wrapping so that they count towards the width; 255 characters, two
    // quotes and the terminator just fill the buffer.
    std::snprintf(quoted, sizeof quoted, "\"%s\"", text);
    int lengths[LOG_LINES], starts[LOG_LINES];
    const int lines =
        gr_split_string(lengths, starts, quoted, wrap_width(38), LOG_LINES, 0, hud_font_default);

    // A restored image's counts may come from a damaged file.
    const int newest = std::clamp(save_get_message_log_newest(), 0, MESSAGE_LOG_ENTRIES - 1);
    const int index = (newest + 1) % MESSAGE_LOG_ENTRIES;
    uint8_t *entry = save_get_message_log_entry(index);
    const int entries = std::clamp(save_get_message_log_count(), 0, MESSAGE_LOG_ENTRIES);
    int total = save_get_message_log_height();
    // A full ring overwrites its oldest entry, so that entry's height must leave the total before
    // the new one is stored over it.
    if (entries >= MESSAGE_LOG_ENTRIES) total -= int16_t(save_get16(entry + LOG_HEIGHT));

    char *out = reinterpret_cast<char *>(entry);
    std::memset(out, 0, MESSAGE_LOG_TEXT_SIZE);
    size_t n = 0;
    for (int i = 0; i < lines; ++i) {
        // Added line breaks can push the sum past the entry size, so each piece is cut to keep the
        // last byte for the terminator.
        const size_t len = std::min(size_t(lengths[i]), size_t(MESSAGE_LOG_TEXT_SIZE - 1) - n);
        std::memcpy(out + n, quoted + starts[i], len);
        n += len;
        if (i + 1 < lines && n < size_t(MESSAGE_LOG_TEXT_SIZE - 1)) out[n++] = '\n';
    }
    out[MESSAGE_LOG_TEXT_SIZE - 1] = 0;
    // One line more than the text has: three lines in a font 10 high give 40.
    const int height = (lines + 1) * gr_get_font_height(hud_font_default);
    save_put16(entry + LOG_KIND, uint16_t(int16_t(kind)));
    save_put16(entry + LOG_HEIGHT, uint16_t(int16_t(height)));
    save_set_message_log_height(total + height);
    save_set_message_log_newest(index);
    save_set_message_log_count(std::min(entries + 1, MESSAGE_LOG_ENTRIES));
}
