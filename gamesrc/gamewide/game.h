#pragma once

// The game-wide frame helpers every screen shares: the key pump with the
// console key, the end of a frame, and the menu fonts.

// A key handler of a screen; gets every key of the frame and then 0.
using game_key_handler = int (*)(int key);

// Pumps the mouse and the key ring into handler; returns its last result.
int game_poll_keys(game_key_handler handler);
void game_draw_cursor();
// Cursor and page flip.
void game_end_frame();
void game_init_menu_fonts();
// Darkens the screen (the clip area, or the whole screen) with black of
// alpha 128 x factor, at most 255.
void game_dim_screen(bool whole_screen, float factor);
// Set when the campaign ends; every level init clears it.
extern bool game_campaign_ended;
// Font index of "zqpc-large.yf", -1 until loaded.
int game_large_font();
