#pragma once

// What entity creation, deletion, the flag operations and the AI record ask
// of modules built after them: the entity's animation, eye, weapons and
// movement states, seats, firing and projectiles, glares, clutter, the
// netgame and the player. Each module fills its members in its install
// call (gamesrc/zq/zq_seams.cpp lists those still awaited); a null member
// is a no-op with the answer its comment gives.

#include "gamesrc/object/object.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;

struct entity_hooks {
    // The multiplayer characters table: the entity class and animation
    // class of a character. Null or false: no such character.
    bool (*mp_character_classes)(int character, int *entity_class, int *anim_class);
    // The object's network record, made for every netgame entity and freed
    // with it.
    void *(*net_record_create)(entity *e);
    void (*net_record_free)(entity *e, void *record);

    // Animation slots: the state and action tables rebuilt for a weapon.
    // Null: the slots stay.
    void (*set_weapon_anims)(entity *e, int weapon);
    // The first state blend of a new character (its "stand" at full weight).
    void (*first_state_blend)(entity *e);
    // Walk, run or fast: the maximum speed and damping; null: the class's
    // maximum velocity.
    void (*set_speed_mode)(entity *e, int speed);

    // Weapons: continuous fire switched off.
    void (*weapon_off)(entity *e, int weapon);
    // A projectile from a parent; null: none flies.
    object *(*weapon_create)(int weapon, int32_t parent, const vector &pos, const matrix &orient,
                             uint32_t weapon_flags);

    // A glare on a prop point; null: no glare.
    object *(*glare_create)(int32_t host, int prop, int glare_class, bool headlamp);
    // A clutter object of a class by name; -1: none. Clutter sits above
    // entities, so this stays a hook.
    int32_t (*clutter_create)(const char *class_name, int32_t parent, const vector &pos,
                              const matrix &orient);

    // The one damage path (obj_apply_damage); null: nothing is hurt.
    void (*apply_damage)(int32_t target, float amount, int32_t source, int damage_type);

    // The shield display of the player who looks through this entity.
    void (*player_shield_refresh)(entity *e);
};
extern entity_hooks entity_hook;

// Weapon-object flags: a grenade an AI threw, or one thrown in alternate
// mode, goes off at its first contact; a shot fired in alternate mode.
constexpr uint32_t WEAPON_OBJ_AI_GRENADE = 0x10;
constexpr uint32_t WEAPON_OBJ_CONTACT = WEAPON_OBJ_AI_GRENADE;
constexpr uint32_t WEAPON_OBJ_ALT = 0x20;
