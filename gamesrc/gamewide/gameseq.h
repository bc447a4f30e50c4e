#pragma once

#include <cstdint>

#include "gamesrc/gamewide/level_limits.h"

// Game states; 8, 11, 19 and 24 to 28 are reserved.
enum {
    GS_INIT = 1,
    GS_MAIN_MENU = 2,
    GS_INTRO_MOVIE = 3,
    GS_LOAD_LEVEL = 4,
    GS_SAVE_GAME = 5,
    GS_LOAD_GAME = 6,
    GS_GOTO_GAME = 7,
    GS_LEVEL_TRANSITION = 9,
    GS_GAMEPLAY = 10,
    GS_LEAVE_GAME = 12,
    GS_OPTIONS_MENU = 13,
    GS_MULTI_MENU = 14,
    GS_HELP = 15,
    GS_QUIT = 16,
    GS_SPLITSCREEN_GAME = 17,
    GS_END_GAME = 18,
    GS_UPSELL = 20,
    GS_TIMEDEMO_RESULTS = 21,
    GS_CREDITS = 22,
    GS_BOMB_DEFUSE = 23,
    GS_MULTI_SERVER_LIST = 29,
    GS_START_SPLITSCREEN = 30,
    GS_MULTI_CREATE_GAME = 31,
    GS_MULTI_WAIT_FOR_STATE = 32,
    GS_MULTI_LEVEL_END = 33,
};

constexpr int GAMESEQ_NUM_STATES = 34;
constexpr int GAMESEQ_STACK_SIZE = 16;

// The handlers of one state; a null entry does nothing (a null leave-done
// answers done at once).
struct gameseq_state_handlers {
    void (*enter)(int previous);
    void (*leave)(int next, bool unwinding);
    bool (*leave_done)();
    void (*frame)(int arg);
};

// Installs the state table (GAMESEQ_NUM_STATES entries, indexed by id).
void gameseq_use_table(const gameseq_state_handlers *table);

void gameseq_reset();
int gameseq_set_state(int state, bool force);
int gameseq_push_state(int state, bool overlay, uint8_t below_arg);
int gameseq_pop_state();
void gameseq_cancel();
int gameseq_get_state();
int gameseq_get_previous_state();
int gameseq_get_pending_state();
bool gameseq_in_game();
bool gameseq_gameplay_on_stack();

// A frame's pending change (leave, leave-done polling, commit, enter);
// returns the top state. The game's loop (gameseq_process) then runs the
// top state's frame.
int gameseq_advance();
int gameseq_commit();
// Runs a state's frame with its argument.
using gameseq_frame_runner = void (*)(int state, int arg);
// The top state's frame through run, after the frames of the states it
// overlays (each with the argument its push gave); nothing on an empty stack.
void gameseq_run_top(int arg, gameseq_frame_runner run);

void gameseq_call_enter(int state, int previous);
void gameseq_call_leave(int state, int next, bool unwinding);
bool gameseq_call_transition_done(int state);
void gameseq_call_frame(int state, int arg);

// The level asked for next, by file name, and the save it is restored from
// ("" for none); the level's start reads it, and clears it once loaded.
struct level_load_request {
    char file[LEVEL_NAME_SIZE] = {};
    char restore[LEVEL_NAME_SIZE] = {};
};
extern level_load_request level_requested;
// Null names are "".
void level_request_load(const char *file, const char *restore);
