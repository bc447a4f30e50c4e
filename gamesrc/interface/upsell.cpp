/*
 * Shows the pictures one after another, each stretched to the whole screen, then asks for the main
 * menu state. A frame moves on when the picture's show time is up, or on a key or a click of mouse
 * button 0. upsell_enter must run first: it loads the pictures and restarts the index and both
 * timers that advance relies on.
 */
#include "gamesrc/interface/upsell.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/menu_gadget.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/timer/timestamp.h"

namespace {

constexpr int SHOW_MS[UPSELL_PICTURES] = {4000, 10000, 5000};
constexpr int MIN_MS = 1000;

int pictures[UPSELL_PICTURES] = {-1, -1, -1};
int index = 0;
timestamp_real min_stamp, show_stamp;
bool key_seen = false;

void advance() {
    // A key or click in a picture's first second is dropped, not kept. As each step restarts this
    // timer, a timeout, a key and a click in one frame move on by one picture.
    if (!timestamp_real_elapsed(min_stamp)) return;
    ++index;
    timestamp_real_set(min_stamp, MIN_MS);
    // Past the last picture SHOW_MS has no entry to read.
    if (index < UPSELL_PICTURES) timestamp_real_set(show_stamp, SHOW_MS[index]);
}

} // namespace

void upsell_enter(int) {
    static const char *const names[UPSELL_PICTURES] = {"demo-upsell1.tga", "demo-upsell2.tga",
                                                       "demo-upsell3.tga"};
    for (int i = 0; i < UPSELL_PICTURES; ++i)
        pictures[i] = bm_load(names[i], -1, true);
    index = 0;
    timestamp_real_set(min_stamp, MIN_MS);
    timestamp_real_set(show_stamp, SHOW_MS[0]);
    // The pictures fill the screen: nothing on them is there to point at.
    mouse_set_cursor_hidden(true);
}

int upsell_key_handler(int key) {
    if (key) key_seen = true;
    return 0;
}

void upsell_do_frame(int) {
    if (index < UPSELL_PICTURES && timestamp_real_elapsed(show_stamp)) advance();
    key_seen = false;
    game_poll_keys(upsell_key_handler);
    if (key_seen) {
        advance();
        key_flush();
    }
    if (mouse_button_went_down(0)) advance();
    // Tested before pictures[index] is read, since advance may just have made index 3.
    if (index >= UPSELL_PICTURES) {
        gameseq_set_state(GS_MAIN_MENU, false);
        return;
    }
    int bw = 0, bh = 0;
    bm_get_size(pictures[index], &bw, &bh);
    gr_reset_clip();
    gr_set_color(255, 255, 255, 255);
    gr_bitmap_ex(pictures[index], 0, 0, gr_screen_width(), gr_screen_height(), 0, 0, bw, bh, false,
                 false, menu_mode_bitmap);
}

int upsell_get_index() {
    return index;
}
