#pragma once

// What a netgame adds to the screen: the message box of chat lines and
// announcements (its lines: multi_net/multi_hud_box.h), the level banner,
// the time left and the last seconds' countdown, the name of the player
// under the crosshair, the team and flag panel, and the scoreboard.

#include "gamesrc/multi_net/multi_hud_box.h"

#include <string>
#include <vector>

struct player;

constexpr int SCOREBOARD_MAX_PLAYERS = 32;

void multi_hud_init();
void multi_hud_level_init();
void scoreboard_level_init();
void multi_hud_render();

// Time left of the round from the level clock; false without a limit.
void multi_hud_time_left(int *hours, int *minutes, int *seconds);
// "01:00:00".
std::string multi_hud_time_text(int hours, int minutes, int seconds);

// Draws the scoreboard (show) or only takes it down; whether it was drawn.
bool scoreboard_render(bool show);
void scoreboard_show(bool show);
bool scoreboard_shown();
// The texts of the board last drawn, in the order drawn.
const std::vector<std::string> &scoreboard_texts();
// The player list sorted by score, highest first (of equals the later in
// the list first), at most 32; the local player's copy, or null.
const player *scoreboard_snapshot(const player **out, const player *first, int count);
// The scoreboard's place for row i of n in deathmatch (right column past
// 16 rows): column 0 or 1, and the row's y from the first row.
void scoreboard_dm_place(int i, int n, int *column, int *row);
// A name cut to a width in the default font, "..." when cut.
std::string scoreboard_cut_name(const char *name, int width);

// The HUD and scoreboard hooks.
void multi_hud_install();
