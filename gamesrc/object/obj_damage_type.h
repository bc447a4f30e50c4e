#pragma once

// The named damage types of the class tables' damage factors. Types 9
// (falls and crushes) and 10 have no name; every factor list has 11 slots.

enum : int {
    DAMAGE_NONE = -1,
    DAMAGE_BASH = 0,
    DAMAGE_BULLET = 1,
    DAMAGE_ARMOR_PIERCING_BULLET = 2,
    DAMAGE_EXPLOSIVE = 3,
    DAMAGE_FIRE = 4,
    DAMAGE_ENERGY = 5,
    DAMAGE_ELECTRICAL = 6,
    DAMAGE_ACID = 7,
    DAMAGE_SCALDING = 8,
    DAMAGE_FALL = 9,
    DAMAGE_SUFFOCATION = 10,
    DAMAGE_NUM_TYPES = 11,
};

// 0..8 by name (case ignored), -1 for any other text.
int obj_damage_type_from_name(const char *name);
