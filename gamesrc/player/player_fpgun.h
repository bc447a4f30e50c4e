#pragma once

// The local player's first-person weapon: the hands-and-weapon meshes of
// "fpgun.tbl" with their team textures, one mesh per weapon-cycle slot, the
// view's looping states (blended over 0.2 s) and one-shot actions, the
// per-frame update (idle actions, the 150 ms switch delay, the drain of
// continuous weapons, the silencer), the events other modules report, the
// scope zoom, the missile lock-on and the rail scanner; and drawing all of
// it in front of the level, with the scope overlays and the two 64 x 64
// screens. Every call acts on local_player only: any other player gets
// false, 0 or nothing.

#include "gamesrc/entity/fpgun_action.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct player;
struct ymesh;

constexpr int FPGUN_MAX_INFO = 256;
constexpr int FPGUN_SWITCH_DELAY_MS = 150;
constexpr float FPGUN_BLEND_TIME = 0.2f;
constexpr float FPGUN_ZOOM_MAX = 12.0f;
constexpr int FPGUN_LOCK_MS = 2750;
constexpr int FPGUN_RETARGET_MS = 75;
// The team value of meshes loaded with the plain textures.
constexpr int FPGUN_TEAM_PLAIN = 999;

enum fpgun_state : int { FPGUN_IDLE = 0, FPGUN_RUN = 1, FPGUN_LOOP_FIRE = 2, FPGUN_NUM_STATES };

struct fpgun_info {
    char name[32];
    char model[64];
    int hand = -1, forearm = -1, bicep = -1;
    int hand_blue = -1, forearm_blue = -1, bicep_blue = -1;
    int hand_red = -1, forearm_red = -1, bicep_red = -1;
};

// ---- game start, level, players
void fpgun_init();
const fpgun_info *fpgun_get_info(int index);
int fpgun_find_info(const char *name);
void fpgun_load_bitmaps();
void fpgun_level_init();
void fpgun_level_reset(player *p);
void fpgun_player_init(player *p);
void fpgun_player_free(player *p);
void fpgun_load_meshes();
void fpgun_free_meshes();
// The local player's meshes loaded again when its character or team changed.
void fpgun_meshes_for_body(player *p);
// An entry's model with its hand, forearm and bicep textures for a team
// (0 red, 1 blue, FPGUN_TEAM_PLAIN the plain ones; others leave them).
ymesh *fpgun_load_team_mesh(int entry, int team);
// Fills the seams the view answers. Called once by the seams registry.
void fpgun_install();

// ---- mesh and animation
ymesh *fpgun_load_mesh(player *p, int weapon);
void fpgun_preload_weapon(player *p, int weapon);
void fpgun_play_action(player *p, int action);
float fpgun_action_length(player *p, int action);
bool fpgun_custom_action_is_playing(player *p);
bool fpgun_is_switching(player *p);
bool fpgun_is_busy_firing(player *p);
bool fpgun_weapon_has_action(int weapon, int action);
void fpgun_update_states(player *p, int weapon);
// The weapon made current: its mesh follows and its animations are prepared.
void fpgun_weapon_changed(player *p, int weapon);
// The riot shield's break effect still plays.
bool fpgun_shield_breaking();
void fpgun_reset_idle_timer(player *p);

// ---- events
void fpgun_on_fire(player *p, bool alternate);
void fpgun_on_fire_fail(player *p);
void fpgun_start_reload(player *p);
void fpgun_holster(player *p);
void fpgun_draw(player *p);
void fpgun_play_custom_start(player *p, int weapon);
void fpgun_play_custom_leave(player *p, int weapon);
void fpgun_set_pending_weapon(player *p, int weapon);
// Shows a remote charge in p's hand until the player's frame sees it thrown.
void fpgun_set_charge_in_hand(player *p);
// The silencer is shown or hidden by the weapon's silencer toggle ms from
// now (0: at the next frame).
void fpgun_check_silencer_in(player *p, int ms);

// ---- per frame: the view early in the player's frame, then zoom, lock-on
// and timers near its end.
void fpgun_do_frame(player *p);
void fpgun_zoom_do_frame(player *p);
void fpgun_lock_do_frame(player *p);
void fpgun_timers_do_frame(player *p);

// ---- what the player's frame and controls drive: the view's step early in
// the frame, its zoom, lock-on and timer steps near the end, an action of
// the weapon in hand, and a weapon switch (the view makes the weapon
// pending, holsters the one in hand unless not animated, and makes it
// current once that is done).
void fpgun_view_do_frame(player *p);
void fpgun_view_steps(player *p);
void fpgun_view_play_action(player *p, int action);
void fpgun_view_switch_to(player *p, int weapon, bool animate);

// The silencer, or the machine pistol's special mode, put on or taken off
// an entity's weapon; a player's view shows it happen. On: not in a
// netgame; the silencer not in split screen.
void entity_weapon_toggle_on(entity *e, int weapon);
void entity_weapon_toggle_off(entity *e, int weapon);

bool fpgun_get_muzzle_pos(player *p, vector *pos, matrix *orient);
// A prop of the weapon mesh placed in the view.
bool fpgun_get_prop_pos(player *p, int prop, vector *pos, matrix *orient);

// ---- zoom, lock-on, scanner
void fpgun_toggle_zoom(player *p);
float fpgun_get_zoom_level(player *p);
void fpgun_start_lock(player *p);
void fpgun_clear_lock(player *p);
bool fpgun_is_locked(player *p);
bool fpgun_alt_view(player *p);
int fpgun_find_lock_target(player *p);
void fpgun_toggle_scanner(player *p);

// ---- drawing
bool fpgun_render(player *p);
void fpgun_draw_sniper_scope(player *p);
void fpgun_draw_rifle_scope(player *p);
// The infrared screen of a weapon that has one, redrawn every second frame
// and put on the weapon's "screen.tga" material.
void fpgun_render_screen(player *p);
// The rail scanner's 64 x 64 view, captured into the view's screen bitmap.
void fpgun_render_scanner(player *p);
bool fpgun_muzzle_flash_visible(player *p, int *bitmap, float *radius);
// The picture of a hit mark on the riot shield (-1 when none loaded).
int fpgun_shield_hit_bitmap();
// The riot shield in the hand is spent: its break plays, and once it has
// the shield is gone and the best weapon left is drawn (at once when there
// is no break to play).
void fpgun_shield_break_start(player *p);
