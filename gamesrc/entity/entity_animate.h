#pragma once

// A character's looping body state, chosen every frame and blended over a
// quarter second into the next one; whether its mesh is advanced at all;
// the speech actions that move its lips; the aim pose that bends its two
// spine bones toward where it aims.

#include <cstdint>

struct entity;
struct player;
struct ymesh;

constexpr float ENTITY_STATE_BLEND = 0.25f;
constexpr float ENTITY_ANIMATE_DISTANCE = 45.0f;
constexpr float ENTITY_AIM_BLEND = 0.75f;
// Spine twists stay within these (radians).
constexpr float ENTITY_AIM_TWIST_MIN = -0.785398f;
constexpr float ENTITY_AIM_TWIST_MAX = 0.45f;

// The state animations of a player's body, chosen from its controls and
// what it rides or carries.
enum : int {
    PLAYER_STATE_STAND = 0,
    PLAYER_STATE_ATTACK_STAND = 1,
    PLAYER_STATE_RUN = 4,
    PLAYER_STATE_ATTACK_RUN = 5,
    PLAYER_STATE_ATTACK_CROUCH = 9,
    PLAYER_STATE_ATTACK_CROUCH_WALK = 10,
    PLAYER_STATE_FREEFALL = 14,
    PLAYER_STATE_ON_TURRET = 15,
    PLAYER_STATE_CORPSE_CARRY_STAND = 16,
    PLAYER_STATE_CORPSE_CARRY_WALK = 17,
    PLAYER_STATE_SWIM_STAND = 18,
    PLAYER_STATE_SWIM_WALK = 19,
    PLAYER_STATE_JEEP_DRIVE = 20,
    PLAYER_STATE_JEEP_GUN = 21,
};

// How a player's body blends into a state, how little a crouching body
// moves to stand still, and how much a standing one moves to be moving.
constexpr float PLAYER_STATE_BLEND = 0.25f;
constexpr float PLAYER_CROUCH_STILL = 0.1f;
constexpr float PLAYER_MOVING = 0.25f;

void entity_animate(entity *e);
void entity_update_state(entity *e);
void entity_choose_state(entity *e);
// The state of a player's body (through its player's record).
void player_choose_state(player *p);
void entity_choose_combat_move_states(entity *e, int *walk, int *run);
void entity_update_speech_action(entity *e);
bool entity_aim_pose_enabled(entity *e);
// The blend weight of the pose now on (or fading out).
float entity_apply_aim_pose(entity *e, ymesh *mesh, bool on);
// Steps of the frame before the physics: the mesh advanced when the entity
// is dying or seen closely enough, and the aim pose switched on or off.
bool entity_should_advance_mesh(entity *e);
void entity_advance_mesh(entity *e);
void entity_drive_aim_pose(entity *e);

// A state switch as the choice makes it: through a 0.25 s blend, unless the
// state is already current or coming.
void entity_switch_state(entity *e, int state);
// The spine twist of a yaw (radians) with the spine adjustment (degrees):
// half of both for the lower bone, all of both for the upper one, clamped.
float entity_aim_twist(float yaw, float adjust_degrees, bool upper);
// The yaw of a direction in a frame's axes: atan2(x, z).
float entity_aim_yaw(float x, float z);
