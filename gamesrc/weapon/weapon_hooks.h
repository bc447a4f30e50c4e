#pragma once

// What weapon objects ask of other modules: the effects' glass and sounding
// emitters, blood, the AI, the first-person view, the player's weapon
// selection, the screen flash, the netgame's messages and the triggers. Each
// module fills its members in its install call, which gamesrc/zq/zq_seams.cpp
// runs at start-up and checks (none may stay unfilled); before that a member
// does nothing and gives the answer its comment names (no answer named:
// false or null).

#include "gamesrc/object/object.h"
#include "ysdk/math/vector.h"
#include "ysdk/os/hook.h"

#include <cstdint>

struct entity;
struct g_face;
struct g_room;
struct player;
struct ymesh;

struct weapon_obj_hooks {
    // The AI: a shot at a player that flew past; a new target. A charge
    // stuck to an entity goes through entity_frame_hook.ai_on_hit.
    void (*ai_on_projectile_hit)(object *target, object *projectile) = hook_does_nothing;
    void (*ai_set_target)(entity *e, obj_handle target) = hook_does_nothing;

    // The player's weapon selection.
    void (*player_select_weapon)(player *p, int weapon, bool no_animation,
                                 bool force) = hook_does_nothing;

    // The server tells the clients to set off an entity's remote charges.
    void (*send_remote_charge_kill)(obj_handle entity, int flag) = hook_does_nothing;

    // A crater made at a point sets off the level's impact triggers (the
    // trigger module); true when one fired. Unfilled: none.
    bool (*trigger_activate_by_impact)(const vector &point) = hook_answers_false;
};
extern weapon_obj_hooks weapon_hook;
