#pragma once

// The part of an item's record the damage rules read: its own flags. The
// item module's record (gamesrc/item/item.h) builds on it; an item type with
// no maker of its own gets a bare head, so every object of type OBJ_ITEM has
// one.

#include "gamesrc/object/object.h"

#include <cstdint>

// An item's own flags.
enum : uint32_t {
    ITEM_NO_PICKUP = 0x1, // a crater leaves it too
    ITEM_FADING = 0x4,
    ITEM_DROPPED = 0x8, // dropped by an entity
    ITEM_PLACED = 0x10, // placed by the level
    ITEM_RED_FLAG = 0x20,
    ITEM_BLUE_FLAG = 0x40,
    ITEM_RED_BASE = 0x80,
    ITEM_BLUE_BASE = 0x100,
    ITEM_FLAG_AT_BASE = 0x200, // kept by the capture-the-flag code
};

struct item_head : object {
    uint32_t item_flags = 0; // ITEM_*
};

// The item's own flags; 0 for any other object.
inline uint32_t obj_item_flags_of(const object *o) {
    return o && o->type == OBJ_ITEM ? static_cast<const item_head *>(o)->item_flags : 0u;
}

// Puts the no-pickup mark on or off; any other object is left alone. Movers
// mark the items they carry.
inline void obj_item_set_no_pickup(object *o, bool set) {
    if (!o || o->type != OBJ_ITEM) return;
    uint32_t &f = static_cast<item_head *>(o)->item_flags;
    f = set ? f | ITEM_NO_PICKUP : f & ~ITEM_NO_PICKUP;
}
