#pragma once

// Small questions the weapon object sources share; not for other modules.

#include "gamesrc/entity/entity_weapon_internal.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"

#include <cstdint>

struct entity;
struct g_room;

namespace weapon_detail {

// The netgame questions of the weapons in hands serve their shots too.
using entity_weapon_detail::client;
using entity_weapon_detail::in_netgame;
using entity_weapon_detail::server;
using entity_weapon_detail::split_screen;
inline bool dedicated() {
    return game_is_dedicated();
}
// Outside a netgame, or its server: where damage is decided.
inline bool decides_damage() {
    return !game_in_netgame() || game_is_server();
}

inline bool is_fixed(int type, weapon_fixed which) {
    return type >= 0 && type == weapon_fixed_type[which];
}

inline const weapon_info &class_of(const weapon_obj *w) {
    return *static_cast<const weapon_info *>(w->type_class);
}

inline bool bullet_damage(const weapon_info &wi) {
    return wi.damage_type == 1 || wi.damage_type == 2;
}

// The shooter's entity, or null.
entity *shooter_entity(const weapon_obj *w);
// Damage type of area damage: fire for the flamethrower, else explosive.
int area_damage_type(const weapon_obj *w);

} // namespace weapon_detail
