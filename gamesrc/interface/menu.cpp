/*
 * Supplies what the front-end screens share: fonts, pictures, panel movement, background, notices
 * and text wrapping. menu_init loads the fonts and pictures and has to run before anything is
 * drawn. Each call of menu_render_background also advances the scroll, so a second call in one
 * frame doubles its speed. For table text, menu_read_wrapped_lines fetches lines up to a marker
 * and passes them to menu_append_wrapped, which keeps the caller's buffer within its limit.
 */
#include "gamesrc/interface/menu.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/interface/menu_gadget.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

#include <cstdio>
#include <cstring>

const gr_color menu_list_color = {50, 200, 200, 192};
const gr_color menu_selected_text_color = {0, 0, 0, 255};

int menu_font_title = -1;
int menu_font_button = -1;
int menu_font_label = -1;
int menu_font_small = -1;
int menu_font_list = -1;
// Stands until menu_init measures the real font; a dedicated run returns before that and keeps 16.
int menu_list_font_height = 16;

int menu_background = -1;
int menu_background_w = 0;
int menu_bar_left = -1;
int menu_bar_right = -1;

bool menu_over_game = false;

namespace {

constexpr int NOTICE_TEXT = 829;

float background_offset = 0.0f;
menu_button notice_label;
bool notice_built = false;

// Built on first use, not at start-up, because the label needs the title font that menu_init
// loads.
void build_notice() {
    if (notice_built) return;
    notice_built = true;
    menu_notice_label_init(notice_label, menu_text(NOTICE_TEXT));
}

// A bitmap over a pixel rectangle of the screen.
void draw_stretched(int bm, int x, int y, int w, int h, int sx, int sw) {
    int bw = 0, bh = 0;
    bm_get_size(bm, &bw, &bh);
    // A negative sw selects the full width of the bitmap.
    gr_bitmap_ex(bm, x, y, w, h, sx, 0, sw < 0 ? bw : sw, bh, false, false, menu_mode_bitmap);
}

} // namespace

const char *menu_text(int id) {
    const char *s = *localize_get_string("", id);
    // Callers get an empty string for a missing text and need no null test.
    return s ? s : "";
}

void menu_back() {
    // Popping the only state would leave the stack empty.
    if (gameseq_get_previous_state() == 0)
        gameseq_set_state(GS_MAIN_MENU, false);
    else
        gameseq_pop_state();
}

void menu_init() {
    menu_set_scale(gr_screen_width(), gr_screen_height());
    // A dedicated run gets the scale but no fonts or pictures, so those handles stay at -1.
    if (zq_dedicated) return;
    menu_font_title = gr_font_find_or_load("zqpc-large.yf");
    menu_font_button = gr_font_find_or_load("zqpc-medium.yf");
    menu_font_label = gr_font_find_or_load("zqpc-medium.yf");
    menu_font_small = gr_font_find_or_load("zqpc-small.yf");
    menu_font_list =
        gr_font_find_or_load(gr_screen_width() >= 1280 ? "zqpc-large.yf" : "zqpc-medium.yf");
    menu_list_font_height = gr_get_font_height(menu_font_list);
    menu_background = bm_load("mars_background.tga", -1, true);
    int h = 0;
    bm_get_size(menu_background, &menu_background_w, &h);
    menu_bar_left = bm_load("bar_left.tga", -1, true);
    menu_bar_right = bm_load("bar_right.tga", -1, true);
    background_offset = 0.0f;
}

float menu_slide(float pos, float target, float speed) {
    // Speed is per unit of frametime, which makes the slide independent of the frame rate. The
    // result stops at the target: from 10 towards 12 with a step of 5 it returns 12, so callers
    // can compare for equality.
    float step = speed * frametime;
    if (pos < target) return pos + step >= target ? target : pos + step;
    if (pos > target) return pos - step <= target ? target : pos - step;
    return pos;
}

void menu_render_background() {
    if (menu_over_game || menu_background < 0) {
        game_dim_screen(true, 1.0f);
        return;
    }
    background_offset += frametime * MENU_BACKGROUND_SPEED;
    // A window 640 wide moves across the picture and jumps back before it would pass the right
    // edge; for a picture 1280 wide the offset goes up to 640.
    if (background_offset > static_cast<float>(menu_background_w - 640)) background_offset = 0.0f;
    gr_set_color(255, 255, 255, 255);
    draw_stretched(menu_background, 0, 0, gr_screen_width(), gr_screen_height(),
                   static_cast<int>(background_offset), 640);
}

void menu_render_side_bars() {
    gr_set_color(255, 255, 255, 255);
    int h = gr_screen_height();
    if (menu_bar_left >= 0) {
        int w = 0, bh = 0;
        bm_get_size(menu_bar_left, &w, &bh);
        draw_stretched(menu_bar_left, 0, 0, menu_scale_to_x(w), h, 0, -1);
    }
    if (menu_bar_right >= 0) {
        int w = 0, bh = 0;
        bm_get_size(menu_bar_right, &w, &bh);
        // The edge is worked out in design units and then scaled: a bar 40 wide starts at 600.
        draw_stretched(menu_bar_right, menu_scale_to_x(640 - w), 0, menu_scale_to_x(w), h, 0, -1);
    }
}

// Shortens the text in place. If even the dots are too wide, they are what remains.
void menu_shorten_text(char *text, int font, int width, int max_chars) {
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, text, -1, font);
    if (w <= width) return;
    int len = static_cast<int>(std::strlen(text));
    // Leaves room for the dots and the terminator: with max_chars 20, len becomes 17 and the first
    // write fills bytes 16 to 19. Without such a limit the buffer needs three bytes beyond the
    // text's length.
    if (max_chars >= 3 && len > max_chars - 3) len = max_chars - 3;
    if (len < 1) len = 1;
    // The last character gives way to the dots, then one more per pass.
    for (int keep = len - 1; keep >= 0; --keep) {
        std::memcpy(text + keep, "...", 4);
        gr_get_string_size(&w, &h, text, -1, font);
        if (w <= width) return;
    }
}

void menu_render_build_label() {
    // A negative build number means there is no label to show.
    if (zq_build_number < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, "Build %d, %s", zq_build_number, "Debug Packfile");
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, text, -1, menu_font_label);
    // Leaves 50 pixels on either side of the text, matching the x + 50 below.
    int bw = w + 100, bh = h + 4;
    int x = (gr_screen_width() - bw) / 2;
    gr_set_color(0, 0, 0, 128);
    gr_rect(x, 0, bw, bh, menu_mode_fill);
    gr_set_color(255, 255, 255, 255);
    gr_string(x + 50, 2, text, menu_font_label, gr_mode_bitmap_point);
}

void menu_notice_label_init(menu_button &label, const char *text) {
    menu_button_init(label, nullptr, 0, 0, text, menu_font_title);
    // Centres the label in the 640 by 480 design space, then lifts it by 64: a label of 200 by 40
    // lands at 220, 156.
    label.x = (640 - label.w) / 2;
    label.y = (480 - label.h) / 2 - 64;
    label.highlight();
}

void menu_render_notice(bool no_background) {
    if (!no_background) {
        menu_render_background();
        menu_render_side_bars();
    }
    game_dim_screen(true, 1.0f);
    build_notice();
    notice_label.render();
}

void menu_render_saving_notice() {
    // Without this the darkening would cover only the clip window last set.
    gr_reset_clip();
    gr_set_color(0, 0, 0, 128);
    gr_rect(0, 0, gr_screen_width(), gr_screen_height(), menu_mode_fill);
    gr_set_color(255, 255, 255, 255);
    gr_string(300, 200, "Saving...", -1, gr_mode_bitmap_point);
}

namespace {

constexpr int WRAP_PIECES = 32;
constexpr int LINE_MAX = 256;

// The marker must be the whole line, apart from trailing blanks and letter case: "#END  " ends a
// section, while "#end now" and an indented "#end" are ordinary text.
bool is_marker(const char *line, const char *marker) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t'))
        --n;
    return n == std::strlen(marker) && str_nicmp(line, marker, n) == 0;
}

} // namespace

// The text must already be terminated, because the new line goes where strlen finds its end. The
// cap leaves out the terminator, so the buffer needs cap + 1 bytes, as in endgame.cpp.
bool menu_append_wrapped(const char *line, char *text, int cap, int &total, int width, int font) {
    int lengths[WRAP_PIECES], starts[WRAP_PIECES];
    int pieces = gr_split_string(lengths, starts, line, width, WRAP_PIECES, 0, font);
    // Counts the whole line plus a line break per piece: 15 characters in two pieces count as 17,
    // even if the space at the break is dropped. An empty line counts 1.
    int count = pieces > 0 ? pieces + static_cast<int>(std::strlen(line)) : 1;
    // Refuses before writing, so a line goes in whole or not at all.
    if (total + count > cap) return false;
    total += count;
    size_t at = std::strlen(text);
    if (pieces <= 0) {
        text[at++] = '\n';
    } else {
        for (int i = 0; i < pieces; ++i) {
            std::memcpy(text + at, line + starts[i], static_cast<size_t>(lengths[i]));
            at += static_cast<size_t>(lengths[i]);
            text[at++] = '\n';
        }
    }
    text[at] = '\0';
    return true;
}

void menu_read_wrapped_lines(parse_ctx &ctx, const char *end_marker, char *text, int cap,
                             int &total, int width, int font) {
    char line[LINE_MAX + 1];
    for (;;) {
        // Reaching the end of the table without the marker is an error, not a normal finish.
        if (parse_at_end(ctx)) parse_error(ctx, end_marker);
        if (!parse_read_line(ctx, line, sizeof line))
            parse_error(ctx, "a line of at most 256 characters");
        if (is_marker(line, end_marker)) return;
        // Once the buffer is full the rest of the section stays unread, and the caller carries on
        // from there.
        if (!menu_append_wrapped(line, text, cap, total, width, font)) return;
    }
}

void game_draw_paused() {
    int state = gameseq_get_state();
    // Other states, menus among them, draw no pause text.
    if (state != GS_GAMEPLAY && state != GS_BOMB_DEFUSE) return;
    game_dim_screen(true, 1.0f);
    int font = game_large_font();
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, "PAUSED", -1, font);
    gr_set_color(255, 255, 255, 255);
    // The centre point is scaled first and half the text size, already in pixels, is taken off
    // afterwards.
    gr_string(menu_scale_to_x(320) - w / 2, menu_scale_to_y(240 - 64) - h / 2, "PAUSED", font,
              gr_mode_bitmap_point);
}
