/*
 * Holds the last lines of the message box and draws them. A new message is wrapped together with
 * its prefix, pushes the older lines up and starts the show timer; drawing then moves the box from
 * showing to fading to hidden. Both sides share one state, in which the timers alone decide
 * whether the box is seen, so hiding it loses no lines.
 */
#include "gamesrc/multi_net/multi_hud_box.h"

#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <string>

namespace {

struct box_state {
    multi_hud_line lines[MULTI_HUD_LINES]; // 0 the newest
    timestamp show, fade;
};
box_state hs;

int height_of() {
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, "X", -1, -1);
    return h;
}
int width_of(const std::string &s) {
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, s.c_str(), -1, -1);
    return w;
}
// A negative value marks a timer that is not set. An elapsed timer still counts as running until
// it is reset.
bool running(const timestamp &t) {
    return t.value >= 0;
}

} // namespace

void multi_hud_add_message(const char *text_in, int team, const char *prefix_in) {
    if (!text_in || !text_in[0]) return;
    std::string prefix = prefix_in ? prefix_in : "";
    const int W = gr_screen_width() - 320;
    bool shortened = false;
    // A prefix as wide as the box loses characters until it fits, then four more to make room for
    // the dots and colon.
    if (!prefix.empty() && width_of(prefix) >= W) {
        while (!prefix.empty() && width_of(prefix) >= W)
            prefix.pop_back();
        prefix.resize(prefix.size() > 4 ? prefix.size() - 4 : 0);
        prefix += "...: ";
        shortened = true;
    }
    std::string text = text_in;
    // A text is never a format: its percent signs show as blanks.
    std::replace(text.begin(), text.end(), '%', ' ');
    const std::string whole = prefix + text;
    int lengths[MULTI_HUD_LINES], starts[MULTI_HUD_LINES];
    int n = gr_split_string(lengths, starts, whole.c_str(), W, MULTI_HUD_LINES, 0, -1);
    if (n <= 0) return;
    // The first line holding nothing but the prefix means the text could not begin beside it; such
    // a message is refused with a sound. For an empty prefix, npos plus 1 wraps to 0, which gives
    // an empty string rather than an error.
    if (n >= 2 && !shortened &&
        whole.compare(static_cast<size_t>(starts[0]), static_cast<size_t>(lengths[0]),
                      prefix.substr(0, prefix.find_last_not_of(' ') + 1)) == 0) {
        snd_play(MULTI_HUD_REFUSED_SOUND, 0, 0.0f, 1.0f);
        return;
    }
    for (int i = MULTI_HUD_LINES - 1; i >= n; --i)
        hs.lines[i] = hs.lines[i - n];
    const size_t pl = prefix.size();
    for (int i = 0; i < n; ++i) {
        multi_hud_line &l = hs.lines[n - 1 - i];
        l.team = team;
        const size_t start = static_cast<size_t>(starts[i]);
        const size_t end = i + 1 < n ? static_cast<size_t>(starts[i + 1]) : whole.size();
        if (i == 0) {
            l.prefix = prefix;
            const size_t line_end = start + static_cast<size_t>(lengths[0]);
            // The prefix is kept apart from the text so that it can have its own colour. The min
            // keeps substr in range when the first line ends inside the prefix.
            l.text = shortened && n == 1
                         ? ""
                         : whole.substr(std::min(pl, line_end), line_end - std::min(pl, line_end));
        } else {
            l.prefix.clear();
            l.text = whole.substr(start, end - start);
            while (!l.text.empty() && l.text.back() == ' ')
                l.text.pop_back();
        }
    }
    // A message that comes during a fade brings the whole box back to full strength.
    timestamp_reset(hs.fade);
    timestamp_set(hs.show, MULTI_HUD_SHOW_MS);
}

const multi_hud_line &multi_hud_message_line(int age) {
    // Static, so the reference handed out for an age outside the box stays valid.
    static const multi_hud_line none;
    return age >= 0 && age < MULTI_HUD_LINES ? hs.lines[age] : none;
}

void multi_hud_box_render(bool strong) {
    if (!running(hs.show) && !running(hs.fade)) return;
    if (running(hs.show) && timestamp_elapsed(hs.show)) {
        timestamp_reset(hs.show);
        timestamp_set(hs.fade, MULTI_HUD_FADE_MS);
    }
    float f = 1.0f;
    if (running(hs.fade)) {
        if (timestamp_elapsed(hs.fade)) {
            timestamp_reset(hs.fade);
            return;
        }
        // Falls from 1 to 0 over the fade: with 375 of 750 ms left it is 0.5, and the text's alpha
        // is 127.
        f = static_cast<float>(timestamp_time_left(hs.fade)) / MULTI_HUD_FADE_MS;
    }
    const int w = gr_screen_width();
    gr_set_color(255, 255, 255, static_cast<int>((strong ? 255 : 77) * f));
    gr_rect(157, 10, 2, 106, gr_mode_flat_alpha);
    gr_rect(w - 158, 10, 2, 106, gr_mode_flat_alpha);
    gr_rect(159, 10, w - 317, 2, gr_mode_flat_alpha);
    gr_rect(159, 114, w - 317, 2, gr_mode_flat_alpha);
    gr_set_color(0, 0, 0, static_cast<int>((strong ? 255 : 128) * f));
    gr_rect(159, 12, w - 317, 102, gr_mode_flat_alpha);
    const int a = static_cast<int>(255 * f), h = height_of();
    // The newest line is at the bottom and older ones go upward, a font height apart; at a height
    // of 12 the eighth stands at 13, just inside the frame.
    int y = 97;
    for (const multi_hud_line &l : hs.lines) {
        if (l.prefix.empty() && l.text.empty()) break;
        int x = 165;
        if (l.team == 0 || l.team == 1) {
            if (l.team == 0)
                gr_set_color(227, 48, 47, a);
            else
                gr_set_color(117, 117, 254, a);
            gr_string(x, y, l.prefix.c_str(), -1, gr_mode_bitmap_point);
            x += width_of(l.prefix);
        }
        if (l.team >= 0 && l.team <= 2)
            gr_set_color(255, 255, 255, a);
        else
            gr_set_color(52, 255, 57, a);
        gr_string(x, y, l.text.c_str(), -1, gr_mode_bitmap_point);
        y -= h;
    }
}

void multi_hud_box_hide() {
    timestamp_reset(hs.show);
    timestamp_reset(hs.fade);
}
