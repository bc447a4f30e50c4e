#pragma once

// The kind of game items run in, as the object system's hooks tell it: a
// null hook is single play.

#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"

namespace item_game {

inline bool netgame() {
    return obj_phys.netgame && obj_phys.netgame();
}

inline bool server() {
    return netgame() && obj_phys.netgame_server && obj_phys.netgame_server();
}

inline bool client() {
    return netgame() && !server();
}

inline bool split_screen() {
    return obj_services.split_screen && obj_services.split_screen();
}

} // namespace item_game
