#pragma once

// An entity's animation slots and what is built right on them: actions
// started and asked about, states blended, the weapon-specific slots of
// the current weapon, skins, the flinch after a heavy hit, the fidgets of
// idle characters, speech at the eye, headlamps that follow a rider into
// its vehicle, the hover loop's volume, the helmet a head shot knocks off,
// the level of detail and the set-up each time an entity is placed.

#include "gamesrc/entity/entity.h"

// Nothing for an action outside 0..44 or one the entity has no motion for.
void entity_start_action(entity *e, int action, float weight, bool primary, bool with_sound);
// Weight 1, primary, with its sound; nothing for a handle of no entity.
void entity_start_action_of(int32_t handle, int action);
bool entity_action_is_playing(const entity *e, int action);
// Blends to the state (a state without a motion: "stand") over blend
// seconds; a blend past half way keeps its arriving state as the base.
void entity_set_state(entity *e, int state, float blend);
bool entity_state_is(const entity *e, int state);
// The mesh's state weights from the entity's state blend: the state alone
// at full weight, or both sides of a running blend.
void entity_apply_state_weights(entity *e);
// Combat stance: the weapon readied, or a player's entity.
bool entity_in_combat_pose(const entity *e);
// The slots in use: the class's own, overlaid by the weapon's.
void entity_set_weapon_anims(entity *e, int weapon);
int entity_find_action_by_name(const entity *e, const char *name);
// Index of the skin put on, -1 when the mesh class has none of that name.
int entity_set_skin(entity *e, const char *name);

void entity_flinch(entity *e);
bool entity_flinch_playing(entity *e);
void entity_idle_fidget(entity *e);
void entity_reset_idle_timer(entity *e);

// The voice's sound handle, or 0 when nothing was said.
int entity_say(entity *e, int sound, bool no_lip_sync);
bool entity_voice_playing(const entity *e);
void entity_stop_voice(entity *e);

// The entity's headlamps and those of every host above it.
void entity_headlamp_on(entity *e);
void entity_headlamp_off(entity *e);
void entity_update_fly_sound(entity *e);
void entity_knock_off_helmet(entity *e, object *projectile);
bool entity_has_helmet(const entity *e);
// How many of the class's LOD distances the view distance of the point
// reaches; -1 for a class index outside the table.
int entity_lod_index(const vector &pos, int class_index);
// The same for a distance.
int entity_lod_at_distance(int class_index, float distance);
// Set-up after the entity was placed in a level.
void entity_placed(entity *e);
