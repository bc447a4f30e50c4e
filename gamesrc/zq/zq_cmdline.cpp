#include "gamesrc/zq/zq.h"

#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/zq/switches.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/timer/frametime.h"

// The switches themselves and their parsing live in switches.cpp; the
// start-up takes what it needs from there.
void zq_parse_cmdline() {
    cmdline_init();
    zq_read_switches();
    const zq_switch_settings &s = zq_switches;
    zq_dedicated = s.dedicated;
    zq_port = s.port;
    zq_hook_keys = !s.no_key_hook;
    zq_video_choice = s.video_choice;
    if (s.video_choice == 1) {
        zq_screen_width = s.video_w;
        zq_screen_height = s.video_h;
    }
    zq_window_mode = s.window_mode;
    zq_ds3d = s.sound_ds3d;
    zq_a3d = s.sound_a3d;
    zq_a3d2 = s.sound_a3d2;
    zq_eax = s.sound_eax;
    zq_nosound = s.no_sound;
    zq_vsync = s.vsync;
    frametime_set_fixed_ms(s.frame_step_ms);
    // One measure a run: with both switches the frame-rate test would start
    // its level before start-up.
    if (s.timedemo)
        timedemo_cmd(s.timedemo_level);
    else if (s.frameratetest)
        frameratetest_cmd(s.frameratetest_level);
}
