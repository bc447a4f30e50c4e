#pragma once

// The in-game state: its frame (keys, sound listener, the player's
// controls, the world step, the view), its enter and leave handlers, pause,
// the world step in its fixed order, the multiplayer pre-frame, and the
// view drawn from the camera. Until cameras exist the camera is placed at
// level start, at the local player's eye.

#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level_view.h"
#include "ysdk/math/matrix.h"
#include "ysdk/timer/timestamp.h"

#include <span>

struct g_room;
struct player;

// --- the state's handlers
void gameplay_enter(int previous);
void gameplay_leave(int next, bool unwinding);
void gameplay_do_frame(int arg);
int gameplay_key_handler(int key);
int gameplay_handle_menu_key(int key);

// --- the world
// One step of the world.
void game_do_world_frame();
// The object frame with the work of the folders above it in its places: the
// network's playback, entities riding what they stand on, broken glass and
// the flags of a capture-the-flag game.
void gameplay_move_objects();
// First game step of every main-loop frame: the netgame's frame.
void game_pre_frame();

// The fixed order of the world step, as a table of the modules that exist.
struct game_world_step {
    const char *name;
    void (*run)();
};
extern const std::span<const game_world_step> game_world_steps;
// Hears each world step as it runs (tests).
extern void (*game_world_trace)(const char *step);

// --- pause
// game_pause, game_unpause and game_is_paused are in gamewide/game.h,
// game_draw_paused in interface/menu.h.

// --- the view
// The camera itself, its setters and the level's fog are in level/level_view.h.

// Places the camera at the local player's eye; without a body, at -startpos
// / -startdir (the first view only, which spends them) or at the level's
// player start.
void gameplay_place_view();
// Once the world has stepped, the view is the local player's camera.
void gameplay_view_from_camera();
void gameplay_pre_render();
// Draws the level's rooms from the view once into one pixel, clears the
// picture and waits for the device: the first draw in each render state
// makes the device build that state (tens of milliseconds on a software
// rasteriser), so the level start pays for it, not the first frame played.
void gameplay_warm_view();
void gameplay_render_view(int flags);
// A local player's view from its body's eye, in its part of the screen.
void gameplay_render_player_view(player *p, int flags);
// Last step of a level start.
void gameplay_level_start_tail();
// The level is gone: forget its rooms.
void gameplay_level_closed();
// A new game on the campaign's first level: a choice of the death popup,
// which comes with the player.
void gameplay_new_game();

// Level clocks advanced by the world step.
extern float gameplay_second_counter;
