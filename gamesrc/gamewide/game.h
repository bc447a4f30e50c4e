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
// Loads the menu fonts; a game whose root lacks the pictures' pack "ui.ypp"
// (which holds the fonts) stops, naming the pack.
void game_init_menu_fonts();
// Stops the game because file cannot be opened: when pack is not mounted,
// the message names the pack and the folder it was looked for in.
[[noreturn]] void game_missing_data(const char *file, const char *pack);
// Darkens the screen (the clip area, or the whole screen) with black of
// alpha 128 x factor, at most 255.
void game_dim_screen(bool whole_screen, float factor);
// Set when the campaign ends; every level init clears it.
extern bool game_campaign_ended;
// Font index of "zqpc-large.yf", -1 until loaded.
int game_large_font();

// A message over the game view for ms milliseconds (0 or less: the usual
// time), for the folders below the HUD. The HUD fills it in its install
// call (gamesrc/zq/zq_seams.cpp); null: nothing is shown.
extern void (*game_hud_message)(const char *text, int ms);

// --- screenshots
// Picks the next free "MMDD_screenNNN" name in the root and asks for a shot
// at the end of the frame; false when all 1000 names of today are taken.
// name, when given, gets the file name (SCREENSHOT_NAME_SIZE bytes).
constexpr int SCREENSHOT_NAME_SIZE = 32;
bool screenshot_write(char *name);
// Once a frame: writes the requested shot.
void game_do_screenshot();
// TGA instead of JPEG (the "dump_tga" command toggles it).
extern bool game_screenshot_tga;

// --- difficulty 0..3; other values leave it unchanged
int game_set_difficulty(int level);
int game_get_difficulty();
// The difficulty the options chose (setting the difficulty sets it too).
void game_set_selected_difficulty(int level);
int game_get_selected_difficulty();

// --- the blood switch (off: no blood effects)
void game_set_blood(bool on);
bool game_get_blood();
// Pause holds the world, the game clocks and the sounds; a pause the menu
// asked for ends only when forced.
void game_pause(bool menu);
void game_unpause(bool force);
bool game_is_paused();
