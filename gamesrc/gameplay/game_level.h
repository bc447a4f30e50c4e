#pragma once

// One level's life: the game started, the requested level loaded after
// every module's level init in a fixed order, the level started and the
// game state entered, and the level closed again. Also the "level" console
// command.

#include <span>

#include "ysdk/math/matrix.h"

struct object;

// Closes a running game, then starts a new one with an empty save image.
void game_init();
// game_init, then the level-load state.
void game_start_level_load();
// Frame handler of the level-load and level-transition states: 0 when the
// level loaded, -1 when not.
int game_load_requested_level();
void game_level_init(bool transition);
// After a transition the player's body stands where it stood in the level
// left when that transition took it alone, else what came over stands at the
// start marker.
void game_level_start(bool transition);
// Puts an object at a place in the level just loaded, turned to an
// orientation: its room found (none: it is marked dead), a new uid unless it
// is the local player's body, no longer carried; a live entity's eye, ground
// and state follow and it is set up as placed.
void game_place_object_at(object *o, const vector &pos, const matrix &orient);
void game_level_post_start();
void game_level_close();
// Exit handler: forgets the level names.
void game_clear_level_names();
// Fills the netgame's ask for a new game.
void gameplay_level_install();

// The fixed order of the level inits, as a table of the modules that
// exist. A step marked poll lets the loading screen breathe after it.
struct game_level_init_step {
    const char *name;
    void (*run)(bool transition);
    bool poll;
};
extern const std::span<const game_level_init_step> game_level_init_steps;

// Hears each level-init and level-start step as it runs (tests).
extern void (*game_level_trace)(const char *step);
