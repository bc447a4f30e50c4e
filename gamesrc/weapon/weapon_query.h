#pragma once

// The small questions the game asks of weapon classes, the prop points of
// the first-person mesh (cached in the class), its first-person animations
// ; the reload time, the third-person mesh, the impact clips and the
// bubbles are the class's own (weapon_class.h). A type outside the table
// answers false, 0 or -1.

#include "gamesrc/entity/weapon_class.h"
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
// The first-person mesh of the player's current weapon view.
int weapon_get_fp_shell_eject_prop(player *p, int type);
int weapon_get_fp_weapon_prop(player *p, int type);
int weapon_get_fp_silencer_prop(player *p, int type);
int weapon_get_fp_thruster_prop(player *p, int type);
int weapon_get_fp_clip_eject_prop(player *p, weapon_info *w);

// ---- first-person animations
// Adds the entry's motion to the mesh's character; false when not found.
bool weapon_load_fp_anim(ymesh *mesh, int type, const char *name, bool is_state);
