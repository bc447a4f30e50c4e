#pragma once

// The split-screen game: a local match of two players on one machine, each
// with its own body and half of the screen, no network. State 30 arms the
// start and loads the level; state 17 runs the game until a limit (kills or
// time) ends it. State 17's frame is gameplay's (gameplay/multi_states.h):
// it runs the world and draws the views with the parts kept here.

#include "gamesrc/gamewide/netgame_state.h"

#include <cstdint>

struct player;

constexpr int SPLITSCREEN_TABLE_SIZE = 16;
constexpr int SPLITSCREEN_ANNOUNCERS = 11;
constexpr int SPLITSCREEN_GAME_OVER_ANNOUNCER = 4;
// The separator between the two views, in the 640 x 480 screen.
constexpr int SPLITSCREEN_SEPARATOR_Y = 214;
constexpr int SPLITSCREEN_SEPARATOR_H = 20;

struct splitscreen_settings {
    int kill_limit = 0;
    int time_limit = 0; // minutes
    bool keep_weapons = false;
};

struct splitscreen_slot {
    int32_t in_use = 0;
    int32_t kills = 0;
    int32_t counters[6] = {};
    int32_t entity_handle = -1;
    int32_t skill = 0;
    int32_t restore[7] = {};
    uint8_t restore_byte = 0;
    int32_t copied[2] = {};
    int32_t last = 0;
};
extern splitscreen_slot splitscreen_table[SPLITSCREEN_TABLE_SIZE];

void splitscreen_start_enter(int previous);
bool splitscreen_start_pending();
// The level start's part: the players, their bodies and views, the limits.
void splitscreen_level_start();
// The level closed: the game is over as a split screen.
void splitscreen_level_closed();
void splitscreen_game_enter(int previous);
void splitscreen_game_leave(int next, bool unwinding);
// The game frame's part before the world step, for frame time dt: the
// listeners and level sounds (not while paused), the dead players' time and
// respawns, and the controls, of which only the input player's reach the
// world.
void splitscreen_prepare_world(float dt, bool paused);
// The dark band between the two views.
void splitscreen_draw_separator();

splitscreen_settings &splitscreen_get_settings();
int splitscreen_get_difficulty();
player *splitscreen_input_player();
// The limits taken from the settings, the time left full, the game not
// over (the level start's part).
void splitscreen_start_limits();
// One frame's limit tests without the world or the drawing, for frame
// time dt.
void splitscreen_check_limits(float dt, bool paused);

bool splitscreen_announce(int entry, bool stop_all, bool only_if_quiet);
void splitscreen_announce_stop_all();
