#pragma once

#include "gamesrc/gamewide/local_players.h"

#include <initializer_list>

// Puts the given players at this machine's controls the way the player
// module lists the local ones it makes (local_player, the main one, stays as
// it is). A test that sets them clears them when it ends, so later tests of
// the same program start with none.
inline void tests_set_local_players(std::initializer_list<player *> players) {
    local_player_count = 0;
    for (player *&p : local_players)
        p = nullptr;
    for (player *p : players)
        if (local_player_count < PLAYER_MAX_LOCAL) local_players[local_player_count++] = p;
}

inline void tests_clear_local_players() {
    tests_set_local_players({});
}
