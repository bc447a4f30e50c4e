#pragma once

// What the entity frame, the movement states, the animation, the seats,
// damage, burning and restored entities ask of modules built after them: the
// AI and items. Each module fills its members in its install call, which
// gamesrc/zq/zq_seams.cpp runs at start-up and checks (none may stay
// unfilled); a null member is a no-op with the answer its comment gives.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct object;
struct player;

struct entity_frame_hooks {
    // AI: an attack on a target; the path cleared and the nearest node
    // found. Null: nothing happens.
    void (*ai_start_attack)(entity *e, int32_t target);
    void (*ai_path_restart)(entity *e);
    // The AI's reactions: a hit from an attacker (stuck: a charge stuck to
    // it), panic for so many seconds, its default mode back after a fire,
    // leaving the turret it mans. Null: no reaction.
    void (*ai_on_hit)(entity *e, int32_t attacker, float amount, bool stuck);
    void (*ai_panic)(entity *e, float seconds);
    void (*ai_restore_default_mode)(entity *e);
    void (*ai_leave_turret)(entity *e);

    // An item touched (picked up when it can be).
    void (*item_touch)(object *item, entity *e);
};
extern entity_frame_hooks entity_frame_hook;
