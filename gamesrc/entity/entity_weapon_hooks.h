#pragma once

// What an entity's weapons, reloads, footsteps, animation slots and voice ask
// of modules built after them: the local player's first-person view, the
// player's controls, cameras, projectiles, items, the AI's ears and the
// netgame's messages. Each module fills its members in its install call,
// which gamesrc/zq/zq_seams.cpp runs at start-up and checks (none may stay
// unfilled); before that a member does nothing and gives the answer its
// comment names.

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/os/hook.h"

#include <cstdint>

struct entity;
struct object;
struct player;

// The first-person state the entity code asks about.
enum : int { FP_STATE_LOOP_FIRE = 2 };

// Props of the first-person weapon mesh, placed in the view.
enum : int {
    FP_PROP_MUZZLE = 0, // its first muzzle
    FP_PROP_CLIP = 1,   // where an empty clip leaves it
    FP_PROP_SHELL = 2,  // where a spent casing leaves it
};

struct entity_weapon_hooks {
    // ---- the local player's first-person view. Unfilled: no view, so no
    // muzzle, no prop, nothing plays. Whether an action plays is asked of
    // fpgun_action.h.
    bool (*fpgun_get_muzzle_pos)(player *p, vector *pos, matrix *orient) = hook_answers_false;
    bool (*fpgun_get_prop)(player *p, int prop, vector *pos, matrix *orient) = hook_answers_false;
    void (*fpgun_on_fire)(player *p, bool alternate) = hook_does_nothing;
    void (*fpgun_start_reload)(player *p) = hook_does_nothing;
    void (*fpgun_holster)(player *p) = hook_does_nothing;
    void (*fpgun_draw)(player *p) = hook_does_nothing;

    // ---- the player. Unfilled: nothing checked; a null weapon type: the
    // entity's own weapon.
    void (*player_check_ammo)(player *p) = hook_does_nothing;
    int (*player_get_weapon_type)(player *p);

    // ---- items: the weapon dropped as an item. With floor null, whether
    // an item class gives the weapon; else the item is made lying on the
    // floor point (orient's up is the floor's normal) with count rounds,
    // parent the dropping entity, marked dropped. Unfilled: no class gives it.
    bool (*weapon_item_drop)(int weapon, int32_t parent, const vector *floor, const matrix *orient,
                             int count) = hook_answers_false;

    // ---- the AI's ears: a noise of a radius at a point, alarming (a shot,
    // a reload) or not (a footstep); unfilled: unheard.
    void (*alert_noise)(int32_t source, const vector &pos, float radius,
                        bool alarming) = hook_does_nothing;

    // ---- netgame messages; unfilled: nothing is sent.
    void (*send_weapon_fire)(entity *e, const vector &pos, const matrix &orient, int weapon,
                             bool alternate) = hook_does_nothing;
    void (*send_reload_request)(int weapon) = hook_does_nothing;
    void (*send_reload)(entity *e, int weapon, int reserve, int clip) = hook_does_nothing;
};
extern entity_weapon_hooks entity_weapon_hook;
