#pragma once

// What entity creation, death, the flag operations and the AI
// record ask of modules built after them: the entity's animation, eye,
// weapons and movement states, projectiles, clutter, the items a body drops,
// the script's part of a death, the netgame, the player and the end game.
// Each module fills its members in its install call, which
// gamesrc/zq/zq_seams.cpp runs at start-up and checks (none may stay
// unfilled); a null member is a no-op with the answer its comment gives.

#include "gamesrc/object/object.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct player;
struct ymesh;

struct entity_hooks {
    // A projectile from a parent; null: none flies.
    object *(*weapon_create)(int weapon, int32_t parent, const vector &pos, const matrix &orient,
                             uint32_t weapon_flags);

    // A clutter object of a class by name; -1: none. Clutter sits above
    // entities, so this stays a hook.
    int32_t (*clutter_create)(const char *class_name, int32_t parent, const vector &pos,
                              const matrix &orient);

    // The netgame's part of a death, owner the dead body's player (null:
    // none). As it starts, the server counts it and the players read its
    // line; as it ends, the player's view turns to the fixed cameras and a
    // body that is no player's comes back. Null: no netgame is played.
    void (*death_starts)(entity *e, player *owner);
    void (*death_ends)(entity *e, player *owner);

    // A dying body drops its item where it falls, only when it carried a
    // weapon. Null: no item drops.
    void (*body_drop_item)(entity *e);
    // The silenced handgun's item mesh, that stands in for a silenced
    // weapon in a hand. Null: none is drawn there.
    ymesh *(*silenced_weapon_mesh)();

    // The level's script: a body that has played its death out, which the
    // script may wait on. Null: nothing waits.
    void (*death_played_out)(entity *e);

    // The player: a player's body is gone. Null: nothing to do.
    void (*player_entity_gone)(player *p);
};
extern entity_hooks entity_hook;

// Weapon-object flags: a grenade an AI threw, or one thrown in alternate
// mode, goes off at its first contact; a shot fired in alternate mode.
constexpr uint32_t WEAPON_OBJ_AI_GRENADE = 0x10;
constexpr uint32_t WEAPON_OBJ_CONTACT = WEAPON_OBJ_AI_GRENADE;
constexpr uint32_t WEAPON_OBJ_ALT = 0x20;
