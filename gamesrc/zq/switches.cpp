/*
 * Turns the parsed command line into the plain settings in zq_switches that start-up code reads.
 * Each option is an object that records whether it was given and with what argument;
 * zq_read_switches resets the shared settings to their defaults and then copies the options in one
 * after another. Numbers and vectors go through strict readers that refuse the whole argument
 * instead of taking its valid beginning. Bad arguments are reported on standard error and leave
 * the default in place. Tokens that no option claimed are handled last, as a request for help or
 * as unknown words.
 */
#include "gamesrc/zq/switches.h"

#include "ysdk/os/cmdline.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// zq_read_switches overwrites the whole struct, so a value set here before that call is lost.
zq_switch_settings zq_switches;

const char *const zq_usage =
    "Usage: cindrath [-dedicated [config]] [-notracker] [-port N] [-level name] "
    "[-timedemo name] [-window] [-nosound] [-d3d800 | -d3d1024 | -d3d1280] "
    "[-startpos s,x;s,y;s,z] [-startdir s,x;s,y;s,z]; the README lists every switch.\n";

// In declaration order. Switches of modules still to come (multiplayer,
// tracker, timedemo) are read here and kept in zq_switches for them.
cmdline_option zq_opt_dedicated("-dedicated", "", true);
cmdline_option zq_opt_port("-port", "", true);
cmdline_option zq_opt_level("-level", "", true);
cmdline_option zq_opt_direct3d("-direct3d", "", false);
cmdline_option zq_opt_servercfg("-servercfg", "", true);
cmdline_option zq_opt_directsound3d("-directsound3d", "", false);
cmdline_option zq_opt_a3d("-a3d", "", false);
cmdline_option zq_opt_a3d2("-a3d2", "", false);
cmdline_option zq_opt_eax("-eax", "", false);
cmdline_option zq_opt_nosound("-nosound", "", false);
cmdline_option zq_opt_vsync("-vsync", "", true);
cmdline_option zq_opt_d3d800("-d3d800", "", false);
cmdline_option zq_opt_d3d1024("-d3d1024", "", false);
cmdline_option zq_opt_d3d1280("-d3d1280", "", false);
cmdline_option zq_opt_startpos("-startpos", "", true);
cmdline_option zq_opt_startdir("-startdir", "", true);
cmdline_option zq_opt_window("-window", "", false);
cmdline_option zq_opt_timedemo("-timedemo", "", true);
cmdline_option zq_opt_frameratetest("-frameratetest", "", true);
// Accepted and read by nobody.
cmdline_option zq_opt_tnl("-tnl", "", false);
cmdline_option zq_opt_nomusic("-nomusic", "", false);
cmdline_option zq_opt_mod("-mod", "", true);
cmdline_option zq_opt_break("-break", "", false);
cmdline_option zq_opt_notracker("-notracker", "", false);
cmdline_option zq_opt_multilog("-multilog", "", false);
cmdline_option zq_opt_trackerip("-trackerip", "", true);
cmdline_option zq_opt_voodoo("-voodoo", "", false);
cmdline_option zq_opt_voodoo3("-voodoo3", "", false);
cmdline_option zq_opt_playscript("-playscript", "", true);
cmdline_option zq_opt_framestep("-framestep", "", true);
cmdline_option zq_opt_seed("-seed", "", true);

namespace {

// The option's argument when it was given and is not empty.
const char *argument_of(const cmdline_option &o) {
    // A switch given with an empty argument yields null, the same as one not given; callers that
    // must tell the two apart look at o.found as well.
    const char *a = o.found ? o.get_string() : nullptr;
    return a && a[0] ? a : nullptr;
}

// The parameter type fixes the buffer at 260 bytes, so sizeof dst is its full size. A longer
// argument is cut to 259 characters, and a missing one gives an empty string.
void copy_argument(char (&dst)[260], const cmdline_option &o) {
    const char *a = argument_of(o);
    std::snprintf(dst, sizeof dst, "%s", a ? a : "");
}

// The argument of a switch that needs one; a switch given without it is
// reported and counts as absent.
const char *required_argument(const cmdline_option &o) {
    const char *a = argument_of(o);
    if (o.found && !a) std::fprintf(stderr, "%s needs an argument; it is ignored.\n", o.name);
    return a;
}

// arg is printed with %s and must not be null; callers pass it only after required_argument has
// returned a text.
void report_bad_argument(const cmdline_option &o, const char *arg, const char *what) {
    std::fprintf(stderr, "%s %s: %s; it is ignored.\n", o.name, arg, what);
}

bool asks_for_help(const char *token) {
    for (const char *name : {"--help", "-help", "-h", "-?", "/?"})
        if (str_icmp(token, name) == 0) return true;
    return false;
}

// Tokens no switch took: a request for help, or switches and words the
// program does not know, which are named with the usage and ignored.
void read_unknown_tokens(zq_switch_settings &s) {
    const char *unused[CMDLINE_MAX_TOKENS];
    int n = cmdline_unused(unused, CMDLINE_MAX_TOKENS);
    bool unknown = false;
    for (int i = 0; i < n; ++i) {
        if (asks_for_help(unused[i])) {
            s.help = true;
        } else {
            std::fprintf(stderr, "%s: unknown switch or argument; it is ignored.\n", unused[i]);
            unknown = true;
        }
    }
    // Printed once after the loop however many tokens were unknown, and not for a help request
    // alone, which zq_main answers on standard output.
    if (unknown) std::fputs(zq_usage, stderr);
}

// The whole text as a number from 0 to max, or -1.
int whole_number(const char *text, int max) {
    // strtol alone would accept leading blanks and a sign, so " 80", "+80" and "-1" are refused
    // here. An empty text fails too, as its first character is the terminating zero.
    if (*text < '0' || *text > '9') return -1;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise spoil a good number.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // With a max of 65535, "7755" gives 7755, "7755x" stops at the x and gives -1, and "70000" is
    // over max and gives -1. Where long has 32 bits, a text above INT32_MAX is caught by errno and
    // not by the comparison.
    return errno == 0 && *end == 0 && v <= max ? static_cast<int>(v) : -1;
}

} // namespace

bool zq_parse_start_vector(const char *text, vector &out) {
    parse_ctx ctx;
    parse_open_string(ctx, text);
    float v[3];
    // "1,2.5;0,3;1,0" gives 2.5, -3 and 0: a sign other than 0 keeps the value. The results of
    // parse_optional are not looked at, so reading goes on whether or not a separator stood there.
    for (float &value : v) {
        // Checked before each read: the table reader ends the program on a
        // bad number.
        if (!parse_int_ahead(ctx)) return false;
        int sign = parse_int(ctx);
        parse_optional(ctx, ",");
        if (!parse_float_ahead(ctx)) return false;
        value = parse_float(ctx);
        parse_optional(ctx, ";");
        if (sign == 0) value = -value;
    }
    // Blanks after the third group are fine; anything else there refuses the text.
    parse_skip_white(ctx);
    if (!parse_at_end(ctx)) return false;
    out = vector{v[0], v[1], v[2]};
    return true;
}

void zq_read_switches() {
    zq_switch_settings &s = zq_switches;
    s = zq_switch_settings{};
    s.dedicated = zq_opt_dedicated.found;
    // The config name is optional, so a bare -dedicated is not reported and leaves it empty.
    copy_argument(s.dedicated_config, zq_opt_dedicated);
    if (const char *a = required_argument(zq_opt_port)) {
        int port = whole_number(a, 65535);
        if (port >= 0)
            s.port = static_cast<uint16_t>(port);
        else
            report_bad_argument(zq_opt_port, a, "not a port number from 0 to 65535");
    }
    // Called for its message alone; copy_argument would leave the setting empty without a word.
    required_argument(zq_opt_servercfg);
    copy_argument(s.server_cfg, zq_opt_servercfg);

    if (const char *a = required_argument(zq_opt_level)) {
        // The level loses any directory (either separator) and gets ".zql".
        const char *base = a;
        for (const char *p = a; *p; ++p)
            if (*p == '\\' || *p == '/') base = p + 1;
        char name[250];
        std::snprintf(name, sizeof name, "%.*s", 240, base);
        // Cuts at the last dot: "maps/a.b.map" has become "a.b.map", turns into "a.b" here and
        // ends as "a.b.zql". A name without a dot just gains the ending.
        if (char *dot = std::strrchr(name, '.')) *dot = 0;
        std::snprintf(s.level, sizeof s.level, "%s.zql", name);
    }

    struct {
        const cmdline_option &opt;
        int w, h;
    } const sizes[] = {{zq_opt_direct3d, 640, 480},
                       {zq_opt_d3d800, 800, 600},
                       {zq_opt_d3d1024, 1024, 768},
                       {zq_opt_d3d1280, 1280, 1024}};
    for (const auto &size : sizes) {
        // The first switch found in table order wins, so -direct3d together with -d3d1280 gives
        // 640 by 480.
        if (!size.opt.found) continue;
        s.video_choice = 1;
        s.video_w = size.w;
        s.video_h = size.h;
        break;
    }
    s.window_mode = 201;

    s.sound_ds3d = zq_opt_directsound3d.found;
    s.sound_a3d = zq_opt_a3d.found;
    s.sound_a3d2 = zq_opt_a3d2.found;
    s.sound_eax = zq_opt_eax.found;
    s.no_sound = zq_opt_nosound.found;
    s.vsync = zq_opt_vsync.found;

    struct {
        const cmdline_option &opt;
        vector &value;
        bool &set;
    } const vectors[] = {{zq_opt_startpos, s.start_pos, s.start_pos_set},
                         {zq_opt_startdir, s.start_dir, s.start_dir_set}};
    for (const auto &v : vectors) {
        const char *a = required_argument(v.opt);
        if (!a) continue;
        // On failure the vector keeps its default, because the parser writes its result only after
        // reading the whole text.
        v.set = zq_parse_start_vector(a, v.value);
        if (!v.set) report_bad_argument(v.opt, a, "not three groups of sign, value");
    }
    // This flag is all that -window changes here; window_mode is the same with or without it.
    s.no_key_hook = zq_opt_window.found;

    // The flag is set even without a level name, which then stays empty.
    s.timedemo = zq_opt_timedemo.found;
    copy_argument(s.timedemo_level, zq_opt_timedemo);
    s.frameratetest = zq_opt_frameratetest.found;
    copy_argument(s.frameratetest_level, zq_opt_frameratetest);

    s.no_tracker = zq_opt_notracker.found;
    s.multilog = zq_opt_multilog.found;
    required_argument(zq_opt_trackerip);
    copy_argument(s.tracker_ip, zq_opt_trackerip);
    s.voodoo = zq_opt_voodoo.found;
    s.voodoo3 = zq_opt_voodoo3.found;
    required_argument(zq_opt_playscript);
    copy_argument(s.play_script, zq_opt_playscript);
    if (const char *a = required_argument(zq_opt_framestep)) {
        const int ms = whole_number(a, FRAMETIME_FIXED_MAX_MS);
        // whole_number's -1 for a malformed or too large text is also below the minimum, so one
        // test covers every refusal.
        if (ms >= FRAMETIME_FIXED_MIN_MS)
            s.frame_step_ms = ms;
        else
            report_bad_argument(zq_opt_framestep, a, "not a step of 9 to 250 ms");
    }
    if (const char *a = required_argument(zq_opt_seed)) {
        const int seed = whole_number(a, INT32_MAX);
        if (seed >= 0)
            s.seed = seed;
        else
            report_bad_argument(zq_opt_seed, a, "not a number from 0 to 2147483647");
    }
    // Has to follow the reset at the top, which would clear the help flag set in here.
    read_unknown_tokens(s);
}
