/*
 * Scrolls a text up the screen over a picture, fading in on entry and out on Escape. The table
 * must be read before entering, because entry measures the text to know when the scroll has to
 * start over. Each frame takes input, moves the text, steps the fade, draws the picture and the
 * lines, and changes state only once the fade-out has ended. One fade value from 0 to 1 drives
 * both the picture and the text.
 */
#include "gamesrc/interface/credits.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/menu_gadget.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float SCROLL_SPEED = 40.0f;
constexpr int MAX_LINES = 1024;

char text[CREDITS_TEXT_MAX + 1];
int font = -1;
int text_height = 0;
float scroll_y = 0.0f;
float fade = 0.0f;
bool fading_in = false, fading_out = false, quitting = false, active = false;
int background = -1;
bool background_loaded = false;
int screen_w = 0, screen_h = 0;

void draw_lines() {
    int fh = gr_get_font_height(font);
    float half = static_cast<float>(screen_h) / 2.0f;
    // As large as the whole text, so even a text without line breaks fits.
    char line[CREDITS_TEXT_MAX + 1];
    const char *p = text;
    for (int i = 0; *p && i < MAX_LINES; ++i) {
        const char *nl = std::strchr(p, '\n');
        size_t n = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        // Empty lines are not drawn but still count in i, so they keep their gap.
        float y = scroll_y + static_cast<float>(i * fh);
        if (y > 0.0f && n > 0) {
            std::memcpy(line, p, n);
            line[n] = '\0';
            // Brightest at mid-screen, zero at both edges: with a height of 480 and full fade, y =
            // 240 gives 255 and y = 120 gives 127. Below the screen it turns negative and the line
            // is skipped.
            float a = (1.0f - std::fabs(y - half) / half) * fade * 255.0f;
            if (a > 0.0f) {
                gr_set_color(255, 255, 255, static_cast<int>(a));
                gr_string(GR_FONT_CENTER, static_cast<int>(y), line, font, gr_mode_bitmap_point);
            }
        }
        if (!nl) break;
        p = nl + 1;
    }
}

} // namespace

void credits_read_table() {
    static const char *const sections[3] = {"#English", "#German", "#French"};
    text[0] = '\0';
    font = menu_font_label;
    parse_ctx ctx;
    if (parse_open(ctx, "credits.tbl", YFILE_ANY_PATH_TYPE) < 0)
        ERROR_FATAL("Could not open credits.tbl!");
    int lang = localize_get_language();
    // A language outside the three falls back to English.
    const char *section = sections[lang >= 0 && lang < 3 ? lang : 0];
    if (!parse_skip_to(ctx, section, nullptr)) parse_error(ctx, section);
    parse_required(ctx, section);
    char rest[257];
    // Takes the rest of the heading's line, so it does not become the first line of the credits.
    if (!parse_read_line(ctx, rest, sizeof rest)) parse_error(ctx, "the end of the section line");
    int total = 0;
    // Wrapped 64 pixels narrower than the clip area, which leaves 32 on each side of a centred
    // line.
    menu_read_wrapped_lines(ctx, "#End", text, CREDITS_TEXT_MAX, total, gr_clip_width() - 64, font);
    parse_close(ctx);
}

void credits_enter(int) {
    screen_w = gr_clip_width();
    screen_h = gr_clip_height();
    if (!background_loaded) {
        // Set before the load, so a failed load is not tried again; the frame then draws no
        // picture.
        background_loaded = true;
        background = bm_load("demo-gameover.tga", -1, true);
    }
    // The text starts just below the bottom edge.
    scroll_y = static_cast<float>(screen_h);
    mouse_set_cursor_hidden(false);
    if (game_campaign_ended && !game_music_is_disabled())
        game_music_play(game_main_menu_music_filename, true);
    int w = 0;
    gr_get_string_size(&w, &text_height, text, -1, font);
    fade = 0.0f;
    fading_in = true;
    fading_out = false;
    quitting = false;
    active = true;
}

void credits_leave(int, bool) {
    active = false;
}

int credits_key_handler(int key) {
    // Ignored during the fade-in and once quitting, so the two fades never overlap.
    if (key == KEY_ESC && !fading_in && !quitting) {
        quitting = true;
        fading_out = true;
    }
    return 0;
}

void credits_do_frame(int arg) {
    gr_reset_clip();
    // Any other arg stops keys and scrolling, while fades and drawing go on.
    if (arg == 0) {
        game_poll_keys(credits_key_handler);
        if (!fading_in) {
            // Added to the steady scroll below: Down gives 80 - 40, moving the text back down at
            // 40 a second, and Up doubles the climb to 80.
            if (key_is_down(KEY_DOWN)) scroll_y += 80.0f * frametime;
            if (key_is_down(KEY_UP)) scroll_y -= SCROLL_SPEED * frametime;
        }
        scroll_y -= SCROLL_SPEED * frametime;
        // Once the whole text has passed the top it comes in again from the bottom.
        if (scroll_y < static_cast<float>(-text_height)) scroll_y = static_cast<float>(screen_h);
    }
    // Our back buffer keeps no defined picture across a flip, so a frame that
    // is not fully covered starts from black.
    if (fading_out || fading_in) {
        gr_set_color(0, 0, 0, 255);
        gr_clear();
    }
    if (fading_out) {
        fade -= frametime;
        if (fade <= 0.0f) {
            fade = 0.0f;
            fading_out = false;
        }
    } else if (fading_in) {
        fade += frametime;
        if (fade >= 1.0f) {
            fade = 1.0f;
            fading_in = false;
        }
    }
    if (background >= 0) {
        // Darkens as it becomes opaque: grey goes from 255 to 70 while alpha goes from 0 to 255,
        // so the text stands out. At half fade they are 162 and 127.
        int grey = static_cast<int>(255.0f - 185.0f * fade);
        gr_set_color(grey, grey, grey, static_cast<int>(255.0f * fade));
        int bw = 0, bh = 0;
        bm_get_size(background, &bw, &bh);
        gr_bitmap_ex(background, 0, 0, gr_clip_width(), gr_clip_height(), 0, 0, bw, bh, false,
                     false, menu_mode_bitmap);
    }
    draw_lines();
    // True only after the fade-out has reached 0, so the last frame is drawn before the state
    // changes. Clearing quitting makes this happen once.
    if (quitting && !fading_out) {
        quitting = false;
        mouse_set_cursor_hidden(true);
        // After the campaign's end the main menu is set directly; otherwise it steps back from the
        // credits as from any menu.
        if (game_campaign_ended)
            gameseq_set_state(GS_MAIN_MENU, false);
        else
            menu_back();
    }
}

const char *credits_get_text() {
    return text;
}
float credits_get_scroll_y() {
    return scroll_y;
}
float credits_get_fade() {
    return fade;
}
bool credits_is_fading_in() {
    return fading_in;
}
bool credits_is_fading_out() {
    return fading_out;
}
