#pragma once

// The small questions the game asks of weapon classes, the prop points of
// the meshes that show a weapon (cached in the class), its first-person
// animations, its impact clips and the bubbles of a shot fired under water.
// A type outside the table answers false, 0 or -1.

#include "ysdk/math/vector.h"

#include <cstdint>

struct g_room;
struct player;
struct weapon_info;
struct weapon_obj;
struct ymesh;

bool weapon_is_continuous_fire(int type, bool alternate);
bool weapon_fires_continuously(int type, bool alternate);
bool weapon_has_clip(int type);
// Rounded to the millisecond; 0 for a type below 0.
int weapon_get_fire_wait_ms(int type, bool alternate);
// How long a body's reload of the weapon lasts (its table's clip reload
// time, in the reload's own units); 0 for no weapon.
int weapon_get_reload_ms(int type);
// Degrees: a player's spread, or an AI's scaled by the difficulty.
float weapon_get_spread(bool is_player, int type, bool continuation, bool alternate);
bool weapon_is_burst(int type, bool alternate);
bool weapon_has_impact_delay(int type, bool alternate);
bool weapon_has_alt_fire(int type);
bool weapon_has_alt_zoom(int type);
bool weapon_has_alt_lock(int type);
bool weapon_works_underwater(int type);
bool weapon_is_remote_charge(int type);
bool weapon_is_detonator(int type);
bool weapon_is_melee(int type);
bool weapon_is_silent(int type);
bool weapon_has_alt_custom_mode(int type);
bool weapon_is_semi_automatic(int type);
bool weapon_is_flame(int type);
bool weapon_has_pilot_flame(int type);
bool weapon_has_scanner(int type);
bool weapon_damages_self(int type);
bool weapon_has_thrust(int type);
bool weapon_is_grenade(int type);
bool weapon_is_handgun(int type);
bool weapon_is_riot_stick(int type);
// A random sound of the class's crater foley; -1 without one.
int weapon_crater_sound(int type);
bool weapon_obj_is_underwater_bullet(const weapon_obj *w);

// ---- meshes and props (-1 when the mesh lacks the prop; looked up again
// next time)
ymesh *weapon_get_3p_mesh(int type);
int weapon_get_3p_grip_prop(int type);
int weapon_get_3p_muzzle_prop(int type);
// The first-person mesh of the player's current weapon view.
int weapon_get_fp_shell_eject_prop(player *p, int type);
int weapon_get_fp_weapon_prop(player *p, int type);
int weapon_get_fp_silencer_prop(player *p, int type);
int weapon_get_fp_thruster_prop(player *p, int type);
int weapon_get_fp_clip_eject_prop(player *p, weapon_info *w);

// ---- first-person animations
int weapon_find_fp_anim(int type, const char *name, bool is_state);
// Adds the entry's motion to the mesh's character; false when not found.
bool weapon_load_fp_anim(ymesh *mesh, int type, const char *name, bool is_state);

// ---- effects
// Every impact clip of the class; pos may be null.
void weapon_play_impact_yclips(int type, g_room *room, const vector *pos, const vector &hit,
                               const vector &normal, int32_t shooter);
// Thirty bubbles at a point (a shot leaving a muzzle under water).
void weapon_bubble_burst(const vector &point, g_room *room);
