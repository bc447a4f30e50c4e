#pragma once

// What every front-end screen shares: the scale, fonts, the scrolling
// background, the side bars, text shortening and the notices.

#include "ysdk/gr/gr.h"

// Design-space values of every screen.
constexpr int MENU_PANEL_START_X = 637; // title bars and right-hand panels start off-screen
constexpr int MENU_TITLE_STOP_X = 125;
constexpr int MENU_PANEL_Y = 58; // panels, the main-menu title and the first button
constexpr int MENU_TITLE_BAR_Y = 0;
constexpr float MENU_PANEL_SPEED = 2048.0f; // units a second, in and out
constexpr int MENU_COLUMN_STOP_X = 11;
constexpr float MENU_COLUMN_SPEED = 4.0f; // button widths a second
constexpr int MENU_BUTTON_STEP = 61;
constexpr float MENU_BACKGROUND_SPEED = 15.0f; // bitmap pixels a second

extern const gr_color menu_list_color;
extern const gr_color menu_selected_text_color;

extern int menu_font_title;
extern int menu_font_button;
extern int menu_font_label;
extern int menu_font_small;
extern int menu_font_list;
extern int menu_list_font_height;

extern int menu_background;
extern int menu_background_w;
extern int menu_bar_left;
extern int menu_bar_right;

// Set while the main menu lies over a running game.
extern bool menu_over_game;

// The string table's text of id, "" when the table has none.
const char *menu_text(int id);

// Back to the state below; to the main menu when nothing lies below.
void menu_back();

// Start-up: the scale, fonts and shared bitmaps.
void menu_init();

// Moves pos toward target by speed x frame time, stopping on it.
float menu_slide(float pos, float target, float speed);

void menu_render_background();
void menu_render_side_bars();
// Fits text (a buffer of at least max_chars + 1) into width pixels, ending a
// cut text in "...".
void menu_shorten_text(char *text, int font, int width, int max_chars);
void menu_render_build_label();
// A notice label: the text in the title font, centred across the layout
// and 64 units above its middle, highlighted.
class menu_button;
void menu_notice_label_init(menu_button &label, const char *text);
// The notice shown while a level load is pending; the background and side
// bars first unless no_background.
void menu_render_notice(bool no_background);
void menu_render_saving_notice();

// Reads table lines up to one that is end_marker (any case), wrapping each
// into at most 32 pieces no wider than width and appending them to text with
// newlines. A line counts its pieces plus its length (an empty one 1) toward
// cap, and reading stops before total would pass it. A line over 256
// characters, or the end of the table before the marker, is a table error.
struct parse_ctx;
void menu_read_wrapped_lines(parse_ctx &ctx, const char *end_marker, char *text, int cap,
                             int &total, int width, int font);
// Appends one line as menu_read_wrapped_lines does; false when it would pass cap.
bool menu_append_wrapped(const char *line, char *text, int cap, int &total, int width, int font);

// "PAUSED" over the dimmed screen, in play and at a bomb to defuse.
void game_draw_paused();
