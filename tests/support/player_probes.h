#pragma once

// What the tests read of the player's controls and first-person view,
// which the game itself never asks: counts, walks, views and resets. Those
// only declared here are defined in their modules, beside the private state
// they read; the others count through the modules' own walks.

#include "gamesrc/player/control_input.h"
#include "gamesrc/player/player_fpgun.h"

// control_input.h
void controls_reset_ramps();

// player_fpgun.h
bool fpgun_meshes_loaded();
ymesh *fpgun_slot_mesh(int slot, bool detonator);
int fpgun_current_state(player *p);
int fpgun_next_state(player *p);
bool fpgun_skip_render_pending(const player *p);

// player_fpgun.h: the table's entries, and the view's four frame steps in
// the order the player's frame runs them.
inline int fpgun_info_count() {
    int n = 0;
    while (fpgun_get_info(n))
        n++;
    return n;
}
inline void fpgun_frame(player *p) {
    fpgun_do_frame(p);
    fpgun_zoom_do_frame(p);
    fpgun_lock_do_frame(p);
    fpgun_timers_do_frame(p);
}
