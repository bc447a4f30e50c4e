#pragma once

// Movement states: walking, running and the fast speed; falling, jumping,
// climbing, swimming and the free-flying mode; crouching and standing up;
// the liquid test of every frame; the end of a nano shield; the waypoint
// and go-to requests; an AI's wish to crouch; a carried corpse let go.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct climb_region;
struct entity;

// Speeds every entity has in a netgame, whatever its class.
constexpr float ENTITY_NETGAME_WALK_SPEED = 7.0f;
constexpr float ENTITY_NETGAME_RUN_SPEED = 9.0f;

// 0 walk, 1 run, 2 fast: the top speed (and a fighter's damping).
void entity_set_speed_mode(entity *e, int speed);
void entity_set_walk(entity *e, bool crouch);
void entity_set_run(entity *e);
void entity_set_fly_mode(entity *e);
void entity_set_fall_movemode(entity *e);
// Climbs on one of the level's climbing regions (kind 2 is the one a
// falling entity catches with a clatter), moving in its frame.
void entity_set_climb(entity *e, const climb_region *r);
// A player's body on the level's climbing regions: climbs inside one, runs
// again outside; true while it climbs.
bool entity_climb_controls(entity *e);
// The level's climbing regions close with it: a body that outlives the
// level lets go of its region and moves in the world's frame again.
void entity_leave_level_climb(entity *e);
void entity_set_swim(entity *e);
void entity_jump(entity *e);
// The caller checks entity_can_crouch first.
void entity_crouch(entity *e);
// False, with nothing changed, when the body has no room to stand.
bool entity_stand_up(entity *e);
void entity_update_liquid(entity *e);
void entity_nano_shield_break(entity *e, bool with_effect);
bool entity_wants_crouch(entity *e);
void entity_drop_corpse(entity *e);

// The wading sound of a player's body, -1 while none plays.
extern int entity_wade_sound;
