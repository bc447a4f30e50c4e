#pragma once

// The 2-D layer over a local player's view: the layout table hud.tbl with
// its eight colours and 48 screen positions for each of four screen widths,
// start-up, level start, the per-frame update and the draw order of one
// frame, the level countdown and the brackets around usable objects. A
// dedicated server has no HUD: every entry point returns at once.

#include "gamesrc/gamewide/hud_markers.h"
#include "ysdk/gr/gr.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct parse_ctx;
struct player;

constexpr int HUD_COORDS = 48;
constexpr int HUD_RESOLUTIONS = 4;

enum hud_color_index : int {
    HUD_COLOR_DEFAULT,
    HUD_COLOR_MSG,
    HUD_COLOR_MSG_BG,
    HUD_COLOR_FULL,
    HUD_COLOR_MID,
    HUD_COLOR_LOW,
    HUD_COLOR_COUNTDOWN,
    HUD_COLOR_BODY_MSG,
    HUD_NUM_COLORS,
};

struct hud_coord {
    int32_t x = 0, y = 0;
};

extern gr_color hud_colors[HUD_NUM_COLORS];
// The table the drawing code reads, and the four stored ones.
extern hud_coord hud_coords[HUD_COORDS];
extern hud_coord hud_stored_coords[HUD_RESOLUTIONS][HUD_COORDS];
extern int hud_screen_w, hud_screen_h;
extern int hud_font_default, hud_font_big, hud_font_small;
// The scoreboard took this frame's HUD.
extern bool hud_scoreboard_shown;

// Start-up (not dedicated): screen size, hud.tbl, the fonts, the persona
// table and the panel bitmaps.
void hud_init(bool dedicated);
// Reads hud.tbl and selects the table for the width; a missing file or
// colour is fatal.
void hud_read_table(int screen_width);
// One section's "index x y" lines up to "#End"; an index outside 0..47
// ends the section.
void hud_read_coords(parse_ctx &ctx, hud_coord table[HUD_COORDS]);
// Copies the stored table of a supported width (640, 800, 1024, 1280) into
// the current one; any other width leaves it as it is.
void hud_set_resolution(int width);

// Level start: the message queue, the persona box, the damage indicators
// and the markers emptied.
void hud_level_init();
// Once a frame for each local player: messages, radio sounds, damage
// indicators.
void hud_do_frame(player *p);
// Over the 3-D view, once per local player view and frame.
void hud_render(player *p);
// The countdown text for a number of seconds ("Countdown: 10:05.5").
void hud_countdown_text(char *out, int size, float seconds);
void hud_render_countdown(player *p);

// Fills the hooks that lower modules call into the HUD. Called once by the
// seams registry.
void hud_install();
