#pragma once

// The program's start-up state, which every folder may read: the switches of
// the command line, whether this is a dedicated server, the tables' checksum
// and the build. The program's start-up (zq) parses and fills it.

#include "ysdk/math/vector.h"

#include <cstdint>

class cmdline_option;

constexpr int ZQ_DEFAULT_PORT = 7755;

struct zq_switch_settings {
    bool dedicated = false;
    // Argument of -dedicated for the dedicated server's configuration reader
    // (empty when none).
    char dedicated_config[260] = {};
    uint16_t port = ZQ_DEFAULT_PORT;
    // Level to load after start-up: "name.zql" without a directory, or empty.
    char level[260] = {};
    char server_cfg[260] = {};
    // -1: read the video settings from the registry; 1: the size below.
    int video_choice = -1;
    int video_w = 0, video_h = 0;
    int window_mode = 201; // always full screen
    bool sound_ds3d = false, sound_a3d = false, sound_a3d2 = false, sound_eax = false;
    bool no_sound = false;
    bool vsync = false;
    bool start_pos_set = false, start_dir_set = false;
    vector start_pos = {0, 0, 0}, start_dir = {0, 0, 0};
    bool no_key_hook = false; // -window
    // Levels of a timedemo or frame-rate test (empty when not asked for).
    char timedemo_level[260] = {};
    char frameratetest_level[260] = {};
    bool timedemo = false, frameratetest = false;
    bool no_tracker = false;
    bool multilog = false;
    char tracker_ip[260] = {}; // empty: registry or built-in address
    bool voodoo = false, voodoo3 = false;
    // Play script of -playscript (empty when none).
    char play_script[260] = {};
    // -framestep: the game time every frame steps by, in ms; 0 measures
    // frames as they come.
    int frame_step_ms = 0;
    // -seed: the random numbers' seed; -1 takes the clock's seconds.
    int seed = -1;
    bool help = false; // --help (or -help, -h, -?): print the usage and end
};

extern zq_switch_settings zq_switches;
// The -mod switch, asked where a level names its mod.
extern cmdline_option zq_opt_mod;

extern bool zq_dedicated;
extern uint32_t zq_tables_checksum;
extern int zq_tables_size;
extern int zq_build_number;

// The path type of the program's root folder.
int game_root_path_type();
void zq_get_version_string(char **text);
