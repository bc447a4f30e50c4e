#pragma once

// The weapons in an entity's hands: where its eye and muzzles are, how it
// aims, continuous fire with its sounds and flame, ammunition in clips and
// reserves, reloading (locally or through a netgame's server), holstering,
// the silencer and machine-pistol modifiers, dropping and stripping
// weapons, and every shot fired, by a player's body, an AI, a vehicle or a
// turret. Projectiles are made through entity_hook.weapon_create; what
// the later modules do for these operations goes through
// entity_weapon_hook (entity_weapon_hooks.h).

#include "gamesrc/entity/entity.h"

// ---- eye and muzzles

// The eye from the mesh, riding on the body with the crouch blend.
void entity_update_eye(entity *e);
// 0 and the hand (prop index of the mesh class's primary weapon props),
// the weapon's place in it and the hand's orientation; -1 when the index is
// past those props or the current weapon has no third-person mesh.
int entity_get_weapon_prop_pos(entity *e, int index, vector *hand_pos, vector *weapon_pos,
                               matrix *orient);
// The point and orientation a shot of the weapon starts from.
void entity_get_muzzle_pos(entity *e, int weapon, vector *pos, matrix *orient, int body_muzzle,
                           bool primary);
// The third-person weapon mesh's muzzle in the hand, else before the eye.
void entity_get_muzzle(entity *e, int weapon, vector *pos, matrix *orient);
// A muzzle prop of the body, else before the eye.
void entity_get_body_muzzle(entity *e, vector *pos, matrix *orient, int index, bool primary);
// Turns orient toward the AI's target when it lies within the eye's cone.
void entity_aim_muzzle(entity *e, const vector &muzzle, matrix *orient);

// ---- continuous fire and reload progress

// Whether continuous fire of the weapon is on; false for a type outside
// 0..63 or a handle that names no entity.
bool entity_weapon_is_firing(int32_t handle, int weapon);
void entity_weapon_on(int32_t handle, int weapon, bool alternate);
void entity_weapon_off(int32_t handle, int weapon);
// Moves the flame's muzzle effect pair with the muzzle.
void entity_update_flame_emitter(entity *e);
// Each frame: the automatic reload of an empty clip, then the clip drop,
// the drain and the completion of a running reload.
void entity_update_reload(entity *e);
void entity_drop_clip(entity *e, const weapon_info &wi);

// ---- ammunition and handling

int entity_get_reserve_ammo(const entity *e, int weapon);
int entity_get_total_ammo(const entity *e);
int entity_get_secondary_total_ammo(const entity *e);
bool entity_clip_full(const entity *e);
// One round from the clip (weapons with one) or the reserve, never below 0.
void entity_use_ammo(entity *e, int weapon);
// The ammunition of a shot the player's first-person view made.
void entity_use_reserve_ammo(entity *e, int weapon, bool alternate);
void entity_add_ammo(entity *e, int weapon, int amount);
// Starts a reload of the current weapon; true when one started.
bool entity_reload_weapon(entity *e, bool quiet, bool force);
// A netgame client's answer to the server's reload message: the reload
// starts (quiet, forced) and the clip and reserve are the message's.
void entity_apply_reload_message(entity *e, int weapon, int reserve, int clip);
// The class's default primary becomes the current weapon.
void ai_take_default_weapon(ai_info &ai);
void entity_holster_weapon(entity *e);
void entity_unholster_weapon(entity *e);
bool entity_weapon_toggle_is_on(const entity *e, int weapon);
bool entity_weapon_toggle2_is_on(const entity *e, int weapon);
void entity_drop_weapon_item(entity *e);
void entity_remove_all_weapons(entity *e);

// ---- firing

// Fires the current weapon, and tells the netgame of the shot. continuation:
// a later shot of a burst; out gets the last projectile made.
void entity_fire_weapon(entity *e, bool continuation, bool alternate, object **out = nullptr);
// Fires a shot replayed from the network from the muzzle it came from, using
// no ammunition and telling the netgame nothing: the netgame passes it on.
void entity_fire_replayed(entity *e, bool alternate, const vector &pos, const matrix &orient,
                          object **out = nullptr);
// Fires the secondary weapon at the AI's target; skip_wait: a burst shot.
void entity_fire_secondary_weapon(entity *e, bool skip_wait);

// ---- what the AI asks of its body: a one-shot action started (speed 1,
// with its sound) and asked about, a primary shot (burst: a burst's later
// one) and a secondary shot toward the target (skip_wait: a burst's).
void entity_ai_start_action(entity *e, int action);
bool entity_ai_action_is_playing(entity *e, int action);
void entity_ai_fire(entity *e, bool burst);
void entity_ai_fire_secondary(entity *e, bool skip_wait);
// What the body's own code and its AI ask of its animation and firing: a
// new character's first state blend (its "stand" at full weight), the
// animation slots rebuilt for a weapon, and a weapon's continuous fire
// switched off when weapons change, the body dies, swims or leaves a seat.
void entity_body_first_blend(entity *e);
void entity_body_weapon_anims(entity *e, int weapon);
void entity_body_weapon_off(entity *e, int weapon);
float entity_spread_degrees(entity *e, int weapon, bool continuation, bool alternate);
// The launch sound a shot plays (a foley entry, -1 none), before the
// burst and continuous rules.
int entity_launch_sound(const entity *e, int weapon, bool alternate);
int entity_fire_anim_kind(const entity *e, bool alternate);
void entity_play_fire_anim(entity *e, bool alternate);
void entity_eject_shell(entity *e);
// True when the entity had a remote charge out.
// Calls f on each live remote charge the entity placed; false for none.
bool entity_each_remote_charge(const entity *e, void (*f)(object *o));
bool entity_remove_remote_charges(entity *e);
// True while a remote charge the entity placed is out.
bool entity_remote_charge_out(const entity *e);

// Whether the local player's first-person view, with a body, is in the
// state or blending into it (FP_STATE_*); false for anyone else.
bool fpgun_state_is_current(player *p, int state);

// Start-up: fills the hooks the entity, the object pairs and the particles
// keep for weapons in hands and animation slots. Called once by the seams
// registry.
void entity_weapon_install();
