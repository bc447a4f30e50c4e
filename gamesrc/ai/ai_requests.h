#pragma once

// Whom an AI fights and when it pulls the trigger, the requests other code
// makes of an AI (noise, hits, flight, panic, the alarm run, an attack), the
// attack mode itself, the bots' small behaviours (item seeking, cover, the
// pending go-to) and the use interactions (turrets, corpses, the use key,
// the medic, the global pause).

#include "ysdk/math/vector.h"

#include <cstdint>

struct ai_info;
struct entity;
struct object;

bool ai_no_player_entity();
// A player's body, or a host one rides.
bool ai_player_driven(object *o);

// ---- targets
bool ai_in_fov(const entity *e, const object *o);
bool ai_is_hostile(entity *a, const entity *c);
// The best hostile entity in sight within range, -1 when none.
int32_t ai_choose_target(entity *e, float range);
bool ai_can_look_for_enemies(ai_info &ai);
void ai_look_for_enemies(ai_info &ai);
void ai_set_target(ai_info &ai, int32_t handle);
void ai_update_visibility(ai_info &ai, object *target);

// ---- firing
bool ai_target_and_fire(ai_info &ai);
bool ai_aim_and_fire(ai_info &ai);
// The primary decision: true to fire; *stop asks a firing weapon off.
bool ai_can_fire_primary(ai_info &ai, bool *stop);
bool ai_can_fire_secondary(ai_info &ai);
void ai_fire_secondary_step(ai_info &ai);
void ai_fight_line(ai_info &ai);

// ---- requests
void ai_on_hit(ai_info &ai, int32_t attacker, float amount, bool stuck);
void ai_alert_noise(int32_t source, const vector &point, float radius, bool alarming);
void ai_flee_from(ai_info &ai, int32_t handle, float seconds);
void ai_flee_failed(ai_info &ai);
bool ai_go_to_alarm(ai_info &ai);
void ai_panic(ai_info &ai, float seconds, bool force);

// ---- bots (netgame or split-screen)
bool ai_seek_item(ai_info &ai, const char *word);
void ai_seek_health(ai_info &ai);
void ai_seek_any_item(ai_info &ai);
void ai_maybe_seek_weapon(ai_info &ai);
void ai_maybe_seek_ammo(ai_info &ai);
void ai_maybe_seek_any_item(ai_info &ai, bool force);
bool ai_follow_waypoint_list(ai_info &ai, int list, uint32_t rule);
bool ai_find_cover_point(ai_info &ai, vector &out);
bool ai_go_to_cover(ai_info &ai, bool force);
bool ai_near_target(entity *e);
void ai_cover_request_step(ai_info &ai);
void ai_on_projectile_hit(entity *e, object *projectile);
void ai_frame_requests(ai_info &ai);
void ai_pending_goto_update(ai_info &ai);

// ---- the attack mode
void ai_start_attack(ai_info &ai);
void ai_mode_attack(ai_info &ai);
void ai_mode_attack_fighter(ai_info &ai);
bool ai_target_in_range(ai_info &ai);
bool ai_should_close_in(ai_info &ai);
void ai_attack_hold(ai_info &ai);
void ai_attack_resume(ai_info &ai);
void ai_attack_move(ai_info &ai);
void ai_attack_path_done(ai_info &ai);

// ---- use interactions and the pause
void ai_enter_turret(ai_info &ai);
void ai_leave_turret(ai_info &ai);
int entity_pick_up_corpse(ai_info &ai, int32_t corpse);
int entity_put_down_corpse(ai_info &ai, bool force);
int corpse_drop_space_free(ai_info &ai);
void ai_answer_use(ai_info &ai, entity *user);
void ai_medic_request(ai_info &ai, entity *user);
void ai_heal_frame(ai_info &ai);
void ai_pause_all();
void ai_unpause_all();
// Level start: gunners take their turrets' seats and the AI runs again.
void ai_level_start();

// Start-up: the noise hooks of the world objects and the weapons in hands.
void ai_combat_install();
