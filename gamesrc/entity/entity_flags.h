#pragma once

// An entity's condition: the lookups by handle, uid and name, the queries
// on its two flag words, its class and its movement mode, the tracer count,
// the hit-zone factor, the power-up bits and the squash.

#include "gamesrc/entity/entity.h"

struct object;

// ---- lookups
// Null for -1, a slot past the table, an empty or reused slot, or an
// object of another type.
entity *entity_from_handle(int32_t handle);
entity *entity_find_by_uid(int32_t uid);
bool entity_class_is_vehicle(int class_index);
// Mesh kind of the first class with that mesh file (case ignored), 0.
int entity_mesh_kind_of_file(const char *mesh_file);

// ---- condition (null: false, unless told)
// entity_is_dying (true for null) sits with the flag words in the head.
bool entity_is_sentient(entity *e);
// A living sentient of team 1 or 2.
int entity_is_team_member(entity *e);
// a and b stand within reach, each turned toward the other, b a team member.
int entity_faces_entity(entity *a, entity *b);
// An object's team; an entity also forgets its target, who may be a friend
// now.
void entity_set_team(object *o, int team);
bool entity_has_player(const entity *e);
bool entity_player_body_without_player(const entity *e);
bool entity_is_bot(const entity *e);
bool entity_carries_corpse(const entity *e);
bool entity_head_in_liquid(const entity *e);
bool entity_in_airless_room(const entity *e);
bool entity_nano_shield_up(const entity *e);
float entity_last_activity_time(const entity *e);
bool entity_tracer_due(const entity *e);
bool entity_is_brannoc(const entity *e);
bool entity_weapon_holstered(const entity *e);
bool entity_is_reloading(const entity *e);
bool entity_headlamp_is_on(const entity *e);
// Riding a host that is a vehicle.
bool entity_in_vehicle(const entity *e);

// ---- class and movement mode
bool entity_class_can_walk(const entity *e);
bool entity_class_can_climb(const entity *e);
bool entity_class_can_swim(const entity *e);
bool entity_can_crouch(const entity *e);
bool entity_holds_weapons(const entity *e);
bool entity_is_crusher(const entity *e);
bool entity_exact_aim(const entity *e);
bool entity_is_walking(const entity *e);
bool entity_is_running(const entity *e);
bool entity_is_falling(const entity *e);
bool entity_movemode_is_flying(const entity *e);
bool entity_is_swimming(const entity *e);
bool entity_movemode_is_run_or_apc(const entity *e);
bool entity_movemode_is_run_or_climb(const entity *e);
// The movement mode's id, 0 without one.
int entity_movemode_id(const entity *e);

// ---- operations
// Counts a shot down; true when this shot is a tracer (then the count
// starts again at freq).
bool entity_count_tracer(entity *e, int freq);
// 0 and the primary muzzle prop's world position; -1 and the entity's
// position without one.
int entity_get_muzzle_sound_pos(entity *e, vector &out);
int entity_get_secondary_muzzle_pos(entity *e, vector &out);
// Damage factor of the collision sphere nearest the hit's height (the head
// counted five times as far); its index goes to zone. 1.0 with zone left
// alone for a class that is not humanoid, or a player's body shot by an
// object whose parent is not a player's body.
float entity_hit_zone_factor(entity *e, object *projectile, const vector &hit, int *zone);
void entity_class_use_multi_sphere_factors();
// Appends a sphere to a class list; its index, or -1 when 8 are there.
int class_sphere_list_add(class_sphere_list<ENTITY_MAX_SPHERES> &list, float radius, float factor,
                          float factor_single, float factor_multi, float spring_constant,
                          float spring_length, const vector &centre, int mesh_sphere);
void entity_damage_amp_on(entity *e);
void entity_damage_amp_off(entity *e);
void entity_invulnerable_on(entity *e);
void entity_invulnerable_off(entity *e);
void entity_nano_powerup_on(entity *e);
void entity_nano_powerup_off(entity *e);
void entity_squash(entity *e);

// World positions of the entity's use points (its seats); returns how many.
int entity_use_points(object *e, vector *out, int max);

// The object system's and the particles' questions about entities.
void entity_install_queries();
