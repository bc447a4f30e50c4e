#include "gamesrc/zq/switches.h"

#include "ysdk/os/cmdline.h"
#include "ysdk/parse/parse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

zq_switch_settings zq_switches;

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

namespace {

// The option's argument when it was given and is not empty.
const char *argument_of(const cmdline_option &o) {
    const char *a = o.found ? o.get_string() : nullptr;
    return a && a[0] ? a : nullptr;
}

void copy_argument(char (&dst)[260], const cmdline_option &o) {
    const char *a = argument_of(o);
    std::snprintf(dst, sizeof dst, "%s", a ? a : "");
}

} // namespace

void zq_parse_start_vector(const char *text, vector &out) {
    parse_ctx ctx;
    parse_open_string(ctx, text);
    float v[3];
    for (float &value : v) {
        int sign = parse_int(ctx);
        parse_optional(ctx, ",");
        value = parse_float(ctx);
        parse_optional(ctx, ";");
        if (sign == 0) value = -value;
    }
    out = vector{v[0], v[1], v[2]};
}

void zq_read_switches() {
    zq_switch_settings &s = zq_switches;
    s = zq_switch_settings{};
    s.dedicated = zq_opt_dedicated.found;
    copy_argument(s.dedicated_config, zq_opt_dedicated);
    if (const char *a = argument_of(zq_opt_port)) s.port = static_cast<uint16_t>(std::atoi(a));
    copy_argument(s.server_cfg, zq_opt_servercfg);

    if (const char *a = argument_of(zq_opt_level)) {
        // The level loses any directory (either separator) and gets ".zql".
        const char *base = a;
        for (const char *p = a; *p; ++p)
            if (*p == '\\' || *p == '/') base = p + 1;
        char name[250];
        std::snprintf(name, sizeof name, "%.*s", 240, base);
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

    if (const char *a = argument_of(zq_opt_startpos)) {
        zq_parse_start_vector(a, s.start_pos);
        s.start_pos_set = true;
    }
    if (const char *a = argument_of(zq_opt_startdir)) {
        zq_parse_start_vector(a, s.start_dir);
        s.start_dir_set = true;
    }
    s.no_key_hook = zq_opt_window.found;

    s.timedemo = zq_opt_timedemo.found;
    copy_argument(s.timedemo_level, zq_opt_timedemo);
    s.frameratetest = zq_opt_frameratetest.found;
    copy_argument(s.frameratetest_level, zq_opt_frameratetest);

    s.no_tracker = zq_opt_notracker.found;
    s.multilog = zq_opt_multilog.found;
    copy_argument(s.tracker_ip, zq_opt_trackerip);
    s.voodoo = zq_opt_voodoo.found;
    s.voodoo3 = zq_opt_voodoo3.found;
}
