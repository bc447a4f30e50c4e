#pragma once

// What the first-person view's frame and its drawing share: the view state
// of the local player that the player record does not hold.

#include "ysdk/gr/gr.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct entity;
struct player;
struct ymesh;

struct fpgun_view_state {
    int32_t muzzle1_prop = -1, muzzle2_prop = -1, digit1_prop = -1, digit2_prop = -1;
    int32_t pivot_prop = -1;
    timestamp switch_timer, spark_timer, drain_timer;
    timestamp lock_timer, retarget_timer, beep_timer;
    timestamp silencer_timer, draw_settle_timer;
    uint8_t skip_render = 0;
    ymesh *shield_break = nullptr; // the riot shield's break playing in the hand
    int32_t fork_tag = -1, cart_tag = -1;
    vector cam_pos{0, 0, 0};
    matrix cam_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector pos{0, 0, 0};
    uint8_t screen_blank = 0;
    int32_t screen_bitmap = -1, screen_skip = 2, screen_weapon = -1;
    float blend_time = 0.0f, blend_elapsed = 0.0f;
};
extern fpgun_view_state fpgun_view;

inline bool fpgun_timer_running(const timestamp &t) {
    return t.value >= 0;
}

// A bitmap by name, -1 for one the bitmap manager cannot take.
int fpgun_bitmap(const char *name, bool mips);

// From the drawing: the scope bitmap made resident when a zoom weapon is
// drawn; the shoulder cannon's armed or safe screen.
void fpgun_preload_scope(int weapon);
void fpgun_cannon_screen(player *p, entity *e, int weapon);
