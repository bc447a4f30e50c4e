#pragma once

#include "gamesrc/gamewide/startup.h"

#include <cstdint>
#include <span>

// Start-up settings, filled from the command line and the registry.
extern uint16_t zq_port;
extern int zq_video_choice; // -1: take the registry
extern int zq_screen_width;
extern int zq_screen_height;
extern int zq_bit_depth;
extern int zq_backbuffer_format;
extern int zq_video_card;
extern int zq_window_mode;
extern bool zq_vsync;
extern bool zq_hook_keys; // false with -window
extern bool zq_ds3d, zq_a3d, zq_a3d2, zq_eax, zq_nosound;
extern int zq_loading_start_ms;

// The program body: start-up, frames until quit, shutdown. Returns 0, or 1
// when no window could be opened or a dedicated server has no socket.
int zq_main();
// Reads the command line into the settings above.
void zq_parse_cmdline();
void zq_init_system();
// Start-up: the bitmap manager's clock and console, the busy poll's network
// and keys, the front end's new game.
void zq_install();
void zq_init_hardware();
void zq_register_file_paths();
void zq_read_video_settings();
void zq_read_sound_settings();
// The registry's "Geometry Cache Size" in megabytes, kept within 2..32.
int zq_read_geometry_cache_size();
void zq_read_build_version();
void zq_init_ui_and_clock();
void zq_load_player_settings();
void zq_shutdown();
void zq_shutdown_os();

// One frame of the main loop; true when the program is to quit.
bool zq_do_frame();
// The frame handler of GS_INIT: the whole game initialisation.
void zq_state_init_frame(int arg);

// The fixed orders, as tables. Each entry names its step; zq_trace, when
// set, hears every step as it runs.
struct zq_module_init {
    int number; // place in the full order of 52
    const char *name;
    void (*init)();
    bool skip_dedicated;
};
extern const std::span<const zq_module_init> zq_module_inits;

struct zq_frame {
    int state; // the top state once the stack has run
};
struct zq_frame_step {
    int number; // place in the full order of 11
    const char *name;
    void (*run)(zq_frame &frame);
};
extern const std::span<const zq_frame_step> zq_frame_steps;

struct zq_shutdown_step {
    const char *name;
    void (*run)();
    bool skip_dedicated;
};
extern const std::span<const zq_shutdown_step> zq_shutdown_steps;
extern const std::span<const zq_shutdown_step> zq_shutdown_os_steps;

extern void (*zq_trace)(const char *step);

// The game's state table, indexed by state id.
const struct gameseq_state_handlers *zq_get_state_table();
// The game-state stack's frame: a pending change, then the top state's frame
// (beneath an open popup, drawn without input; while a timedemo runs, its
// frame in place of the state's). Returns the top state.
int gameseq_process();

// Requests the quit state when the window was asked to close.
void zq_check_close_request();
