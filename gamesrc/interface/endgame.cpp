/*
 * Loads one named entry of endgame.tbl, wraps it to the screen width and scrolls it up over a
 * full-screen picture. endgame_enter must choose the font, read the table and measure the text in
 * that order: wrapping needs the font, and the end test in endgame_do_frame needs the height.
 * Frames with arg 0 poll input and move the text, others only draw it. Esc, a click and the end of
 * the scroll all request GS_LEAVE_GAME.
 */
#include "gamesrc/interface/endgame.h"

#include "gamesrc/gamewide/game.h"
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
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr float SCROLL_SPEED = 20.0f;

char text[ENDGAME_TEXT_MAX + 1];
int text_height = 0;
int font = -1;
float scroll_y = 0.0f;
timestamp_real click_guard;
int background = -1;

// The rest of a marker's line, when it holds text, is the entry's first line.
void take_rest_of_line(parse_ctx &ctx, int &total, int width) {
    // Holds 256 characters and the terminator, the limit named in the error below.
    char rest[257];
    if (!parse_read_line(ctx, rest, sizeof rest))
        parse_error(ctx, "a line of at most 256 characters");
    const char *p = rest;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A marker alone on its line adds nothing, so the text does not begin with an empty line.
    if (*p) menu_append_wrapped(p, text, ENDGAME_TEXT_MAX, total, width, font);
}

} // namespace

void endgame_read_table() {
    static const char *const markers[3] = {"En:", "Gr:", "Fr:"};
    static const char *const missing[3] = {"Missing English (En:) entry in endgame.tbl!",
                                           "Missing German (Gr:) entry in endgame.tbl!",
                                           "Missing French (Fr:) entry in endgame.tbl!"};
    text[0] = '\0';
    parse_ctx ctx;
    if (parse_open(ctx, "endgame.tbl", YFILE_ANY_PATH_TYPE) < 0)
        ERROR_FATAL("Could not open endgame.tbl!");
    int lang = localize_get_language();
    // An unknown language falls back to the English marker.
    if (lang < 0 || lang > 2) lang = 0;
    int width = gr_screen_width();
    int total = 0;
    while (parse_skip_to(ctx, "$Name:", nullptr)) {
        parse_required(ctx, "$Name:");
        char name[ENDGAME_NAME_SIZE];
        parse_string(ctx, name, sizeof name, '"', '"');
        // The loop runs on after a match, so a second entry of the same name is appended to the
        // first.
        if (str_icmp(name, endgame_get_requested()) != 0) continue;
        // The search stops at the next "$Name:", so the text of another entry is not taken for
        // this one.
        if (!parse_skip_to(ctx, markers[lang], "$Name:")) ERROR_FATAL(missing[lang]);
        parse_required(ctx, markers[lang]);
        take_rest_of_line(ctx, total, width);
        menu_read_wrapped_lines(ctx, "#end", text, ENDGAME_TEXT_MAX, total, width, font);
    }
    parse_close(ctx);
    if (!text[0])
        std::snprintf(text, sizeof text, "Missing endgame text for %s\n", endgame_get_requested());
}

void endgame_enter(int) {
    int h = gr_screen_height();
    // Equals the height of the clip window in endgame_do_frame, for example 480 - 2 * 60 = 360.
    scroll_y = static_cast<float>(h - 2 * (h / 8));
    font = gr_screen_width() <= 640 ? menu_font_label : menu_font_title;
    endgame_read_table();
    int w = 0;
    gr_get_string_size(&w, &text_height, text, -1, font);
    background = bm_load("demo-gameover.tga", -1, true);
    // The key handler tests for a button being down, so one still held on entry would otherwise
    // end the screen at once.
    timestamp_real_set(click_guard, 1000);
}

int endgame_key_handler(int key) {
    if (key == KEY_ESC) {
        gameseq_set_state(GS_LEAVE_GAME, false);
    } else if (timestamp_real_elapsed(click_guard) &&
               (mouse_button_down(0) || mouse_button_down(1))) {
        gameseq_set_state(GS_LEAVE_GAME, false);
    }
    return 0;
}

void endgame_do_frame(int arg) {
    int w = gr_screen_width(), h = gr_screen_height();
    if (arg == 0) {
        game_poll_keys(endgame_key_handler);
        scroll_y -= SCROLL_SPEED * frametime;
        if (scroll_y < static_cast<float>(-text_height)) gameseq_set_state(GS_LEAVE_GAME, false);
    }
    gr_reset_clip();
    gr_set_color(255, 255, 255, 255);
    if (background >= 0) {
        int bw = 0, bh = 0;
        bm_get_size(background, &bw, &bh);
        gr_bitmap_ex(background, 0, 0, w, h, 0, 0, bw, bh, false, false, menu_mode_bitmap);
    }
    gr_set_clip(0, h / 8, w, h - 2 * (h / 8));
    gr_set_color(255, 255, 255, 192);
    gr_string(GR_FONT_CENTER, static_cast<int>(scroll_y), text, font, gr_mode_bitmap_point);
}

const char *endgame_get_text() {
    return text;
}
