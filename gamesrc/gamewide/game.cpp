#include "gamesrc/gamewide/game.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/os.h"
#include "ysdk/timer/timer.h"
#include "ysdk/timer/timestamp.h"

bool game_campaign_ended = false;

namespace {

int large_font = -1;
int cursor_bitmap = -1;
bool cursor_tried = false;
// The console key opens the console on its release, and only when nothing
// else was typed while it was held.
bool console_key_down = false;
bool other_key_typed = false;

void game_quit_cmd() {
    if (console_run) gameseq_set_state(GS_QUIT, false);
}

console_command quit_cmd("quit", "Quit the game", game_quit_cmd);

} // namespace

int game_large_font() {
    return large_font;
}

void game_init_menu_fonts() {
    if (zq_dedicated) return;
    large_font = gr_load_font("zqpc-large.yf", 0);
    gr_load_font("zqpc-medium.yf", 0);
}

int game_poll_keys(game_key_handler handler) {
    if (!os_is_active()) {
        timestamp_pause();
        timer_sleep(1000);
        timestamp_unpause();
    }
    mouse_do_frame();
    if (console_is_active()) return 0;

    int result = 0;
    for (;;) {
        int key = key_inkey();
        bool drop = false;
        if ((key & 0xFF) == KEY_GRAVE) {
            console_key_down = true;
            drop = true;
        } else if (key && console_key_down) {
            other_key_typed = true;
        }
        if (console_key_down && key_up_count(KEY_GRAVE) > 0) {
            if (!other_key_typed) console_open();
            console_key_down = other_key_typed = false;
        }
        if (key == (KEY_SHIFTED | KEY_ENTER)) {
            console_open();
            drop = true;
        }
        if (!drop) result = handler(key);
        // The rest of the ring belongs to the console once it is open.
        if (key == 0 || console_is_active()) break;
    }
    return result;
}

void game_dim_screen(bool whole_screen, float factor) {
    if (whole_screen) gr_reset_clip();
    int a = static_cast<int>(128.0f * factor);
    gr_set_color(0, 0, 0, a > 255 ? 255 : (a < 0 ? 0 : a));
    gr_rect(0, 0, gr_clip_width(), gr_clip_height(), gr_mode_flat_alpha);
}

void game_draw_cursor() {
    if (!cursor_tried) {
        cursor_tried = true;
        cursor_bitmap = bm_load("cursor.tga", -1, true);
    }
    int x = 0, y = 0;
    mouse_get_pos(&x, &y, nullptr);
    if (cursor_bitmap >= 0) {
        gr_set_color(255, 255, 255, 255);
        gr_bitmap(cursor_bitmap, x, y, gr_mode_bitmap_scaled);
        return;
    }
    gr_set_color(96, 160, 0, 255);
    for (int d = 0; d < 2; ++d) {
        float fx = static_cast<float>(x), fy = static_cast<float>(y);
        gr_line(fx - 6, fy + d, fx + 6, fy + d, gr_mode_flat);
        gr_line(fx + d, fy - 6, fx + d, fy + 6, gr_mode_flat);
    }
}

void game_end_frame() {
    if (zq_dedicated) return;
    if (!mouse_is_cursor_hidden()) game_draw_cursor();
    gr_flip();
}
