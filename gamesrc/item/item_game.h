#pragma once

// The kind of game items run in: single play, or a netgame's server or
// client.

#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_hooks.h"

namespace item_game {

inline bool server() {
    return game_in_netgame() && game_is_server();
}

inline bool client() {
    return game_in_netgame() && !server();
}

inline bool split_screen() {
    return splitscreen_active();
}

} // namespace item_game
