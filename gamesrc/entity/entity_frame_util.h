#pragma once

// Small shared pieces of the entity frame, movement states, animation and
// seats: the game mode, the class of an entity.

#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"

#include <cstdint>

// The world frame "parent" references use while not climbing.
inline const matrix entity_world_frame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

inline bool entity_netgame() {
    return game_in_netgame();
}
inline bool entity_netgame_client() {
    return entity_netgame() && !game_is_server();
}
inline bool entity_split_screen() {
    return splitscreen_active();
}
inline bool entity_class_has(const entity *e, uint32_t bit) {
    const entity_info *c = e ? entity_class_of(e) : nullptr;
    return c && (c->flags & bit);
}
inline bool entity_class_has2(const entity *e, uint32_t bit) {
    const entity_info *c = e ? entity_class_of(e) : nullptr;
    return c && (c->flags2 & bit);
}
inline entity *entity_of(object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}
