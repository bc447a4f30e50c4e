#pragma once

// The AI frame and its mode machine: each computer-controlled entity resets
// its inputs, runs the handler of its mode, then the shared steps (dangers,
// movement input, weapon readiness, speech, the disguise sighting, civilian
// flight) and leaves its turn and move inputs in its AI record for the
// physics step.

#include <cstdint>

struct ai_info;
struct entity;

// Called by the entity frame for every entity with AI; skips dead objects.
void ai_do_frame_timed(entity *e);
// An entity's frame before the physics (the entity type's move): the
// entity's start, the AI's frame when the AI runs it, the entity's finish.
void entity_move(entity *e);
void ai_do_frame(ai_info &ai);
void ai_do_mode(ai_info &ai);
void ai_set_mode(ai_info &ai, int mode, int32_t arg1, int32_t arg2);
void ai_set_submode(ai_info &ai, int submode);
void ai_restore_default_mode(ai_info &ai);
// The path follower reached the last point of the path.
void ai_path_done(ai_info &ai);
void ai_flee_path_done(ai_info &ai);
void ai_weapon_stance(ai_info &ai);
void ai_check_dangers(ai_info &ai);

// The type of the event a handle names, -1 for none (read from its head);
// the event set off by an entity, which asks the script through
// ai_script_hook.
int ai_event_type(int32_t handle);
void ai_set_off_event(int32_t event, const entity *by);

// Start-up: fills the hooks the object system keeps for the AI.
void ai_install();
