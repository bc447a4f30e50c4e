#pragma once

// The game's command-line switches and the start-up settings they give.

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

// One line naming the common switches.
extern const char *const zq_usage;

extern zq_switch_settings zq_switches;

// The switch objects, for owners that ask them directly.
extern cmdline_option zq_opt_dedicated, zq_opt_port, zq_opt_level, zq_opt_direct3d,
    zq_opt_servercfg, zq_opt_directsound3d, zq_opt_a3d, zq_opt_a3d2, zq_opt_eax, zq_opt_nosound,
    zq_opt_vsync, zq_opt_d3d800, zq_opt_d3d1024, zq_opt_d3d1280, zq_opt_startpos, zq_opt_startdir,
    zq_opt_window, zq_opt_timedemo, zq_opt_frameratetest, zq_opt_tnl, zq_opt_nomusic, zq_opt_mod,
    zq_opt_break, zq_opt_notracker, zq_opt_multilog, zq_opt_trackerip, zq_opt_voodoo,
    zq_opt_voodoo3, zq_opt_playscript, zq_opt_framestep, zq_opt_seed;

// Fills zq_switches from the options as they stand (after cmdline_parse);
// zq_parse_cmdline runs it at start-up. A switch whose argument is missing
// or malformed is reported on standard error and keeps its default; a switch
// nobody declares is reported with the usage and ignored.
void zq_read_switches();
// "sign, value; sign, value; sign, value": a sign of 0 negates its value.
// False, with out untouched, when the text is not three such groups.
bool zq_parse_start_vector(const char *text, vector &out);
