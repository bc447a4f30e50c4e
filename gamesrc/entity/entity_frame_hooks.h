#pragma once

// What the entity frame, the movement states, the animation, the seats,
// damage, burning and restored entities ask of modules built after them: the
// AI, the player, items, the HUD and capture the flag. Each module fills its
// members in its install call (gamesrc/zq/zq_seams.cpp lists those still
// awaited); a null member is a no-op with the answer its comment gives.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct object;
struct player;

struct entity_frame_hooks {
    // AI: the frame of an AI entity; a path to its current waypoint and to
    // a point (false: none found); its mode and submode; an attack on a
    // target; the path cleared and the nearest node found. Null: nothing
    // runs, no path is found.
    void (*ai_do_frame)(entity *e);
    bool (*ai_path_to_waypoint)(entity *e);
    bool (*ai_go_to_point)(entity *e, const vector &point);
    void (*ai_set_mode)(entity *e, int mode, int arg1, int arg2);
    void (*ai_set_submode)(entity *e, int submode);
    void (*ai_start_attack)(entity *e, int32_t target);
    void (*ai_path_restart)(entity *e);
    // The AI's reactions: a hit from an attacker (stuck: a charge stuck to
    // it), panic for so many seconds, its default mode back after a fire,
    // leaving the turret it mans. Null: no reaction.
    void (*ai_on_hit)(entity *e, int32_t attacker, float amount, bool stuck);
    void (*ai_panic)(entity *e, float seconds);
    void (*ai_restore_default_mode)(entity *e);
    void (*ai_leave_turret)(entity *e);

    // Player: the state a player's body shows; its headlamp's frame; the
    // crouch toggle let go; the first-person landing bob. Null: the body
    // keeps its state, nothing else happens.
    void (*player_choose_state)(entity *e);
    void (*player_update_headlamp)(entity *e);
    void (*player_crouch_released)(player *p);
    void (*player_landed)(player *p);

    // An item touched (picked up when it can be); a line of the string
    // table on the HUD.
    void (*item_touch)(object *item, entity *e);
    void (*hud_message)(int string_id);
};
extern entity_frame_hooks entity_frame_hook;
