#pragma once

// The frame of every entity: its update before the physics step (its start
// and finish, around the AI's frame) and after it (entity_do_frame), in a
// fixed order; the steps
// too small for a module of their own (environment damage, sounds, lights,
// breath, things held, the driller's digging); landing; riding what it
// stands on; the level's start.

#include <cstdint>

struct entity;
struct foley_entry;
struct player;

// The driller's bit: its fastest spin (3.5 pi radians a second), how long
// it grinds before cutting, and how many craters one driller may cut.
constexpr float ENTITY_DRILL_MAX_SPEED = 10.995575f;
constexpr int ENTITY_DRILL_CUT_MS = 750;
constexpr int ENTITY_DRILL_MAX_CRATERS = 25;

// The frame before the physics, around the AI's frame (entity_move, which
// the AI runs): the start clears the frame's motion (false: a hidden body
// does not move), the finish takes the inputs the AI or the controls left
// and advances the mesh.
bool entity_move_start(entity *e);
void entity_move_finish(entity *e);
bool entity_ai_should_run(entity *e);
void entity_do_frame(entity *e);
// The object frame's part after the passes: the liquid test, the eye the
// physics turned, then entity_do_frame.
void entity_post_move(entity *e);
// Entities that run or fall on a body take on its velocity; the game's frame
// calls it after the updates, before the physics passes.
void entity_inherit_support_velocity();
void entity_land(entity *e);
// The light of a player's headlamp, moved to where its body looks (none
// while the body has its headlamp off).
void player_update_headlamp(player *p);
void entity_level_init();
void entity_level_page_in();
void entity_update_sphere_world_pos(entity *e);
// The room of the body's middle, after the object frame moved the entity.
void entity_update_room(entity *e);

void entity_liquid_damage(entity *e);
void entity_suffocate(entity *e);
void entity_update_move_sound(entity *e);
void entity_engine_rev_sound(entity *e);
void entity_update_extra_meshes(entity *e);
void entity_update_muzzle_light(entity *e);
void entity_update_held_clutter(entity *e, int hand);
void entity_drill(entity *e);
bool entity_in_cold_room(const entity *e);

// The shared glow's phase (netgames), and the "helmet clatter" material.
extern float entity_glow_phase;
extern const foley_entry *entity_helmet_clatter;

// Start-up: the object frame's entity hooks and the entity module's own
// movement and seat hooks. Called once by the seams registry.
void entity_frame_install();

// Tests watch the frame's steps through this (the AI's frame too); null: no
// trace.
extern void (*entity_frame_trace)(entity *e, const char *step);
