#pragma once

// What the AI modes ask of target choice, firing and the requests other code
// makes of an AI (noise, hits, flight, alarm, attack). Until the combat
// module lands these are stand-ins that answer "no target": nothing is
// searched for or fired at, an attack without a target returns to the
// default mode, and a flight hides from its object as the modes expect.

#include <cstdint>

struct ai_info;
struct entity;
struct object;

bool ai_in_netgame_or_split();
bool ai_no_player_entity();
bool ai_in_fov(const entity *e, const object *o);
bool ai_is_hostile(const entity *a, const entity *c);

bool ai_can_look_for_enemies(ai_info &ai);
void ai_look_for_enemies(ai_info &ai);
int32_t ai_choose_target(entity *e, float range);
void ai_set_target(ai_info &ai, int32_t handle);
void ai_update_visibility(ai_info &ai, object *target);
bool ai_target_and_fire(ai_info &ai);
bool ai_aim_and_fire(ai_info &ai);
void ai_fire_secondary_step(ai_info &ai);
void ai_fight_line(ai_info &ai);
void ai_cover_request_step(ai_info &ai);
void ai_frame_requests(ai_info &ai);

void ai_flee_from(ai_info &ai, int32_t handle, float seconds);
void ai_flee_failed(ai_info &ai);
bool ai_go_to_alarm(ai_info &ai);
void ai_start_attack(ai_info &ai);
void ai_mode_attack(ai_info &ai);
void ai_attack_path_done(ai_info &ai);
