#pragma once

// The part of a projectile's record the pair rules, the damage rules and the
// corpses read: the marks of its class and its launch speed, copied when the
// record is made (a restored projectile is made again from its type). The
// weapon module's record (gamesrc/weapon/weapon_obj.h) builds on it; a
// projectile type with no maker of its own gets a bare head, so every object
// of type OBJ_WEAPON has one.

#include "gamesrc/object/object.h"

#include <cstdint>

enum : uint32_t {
    PROJECTILE_WIDE = 0x1,          // its class never deviates: it sweeps a cone
    PROJECTILE_REMOTE_CHARGE = 0x2, // set off by its owner, or by a blast
};

struct weapon_head : object {
    uint32_t class_marks = 0; // PROJECTILE_*
    float speed = 1.0f;       // its class's
};

// The head of a projectile, null for any other object.
inline const weapon_head *obj_weapon_head_of(const object *o) {
    return o && o->type == OBJ_WEAPON ? static_cast<const weapon_head *>(o) : nullptr;
}
inline weapon_head *obj_weapon_head_of(object *o) {
    return o && o->type == OBJ_WEAPON ? static_cast<weapon_head *>(o) : nullptr;
}

inline bool projectile_is_wide(const object *o) {
    const weapon_head *h = obj_weapon_head_of(o);
    return h && (h->class_marks & PROJECTILE_WIDE);
}
inline bool projectile_is_remote_charge(const object *o) {
    const weapon_head *h = obj_weapon_head_of(o);
    return h && (h->class_marks & PROJECTILE_REMOTE_CHARGE);
}
// 1 for any other object.
inline float projectile_speed(const object *o) {
    const weapon_head *h = obj_weapon_head_of(o);
    return h ? h->speed : 1.0f;
}
