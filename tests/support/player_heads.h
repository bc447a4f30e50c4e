#pragma once

#include "gamesrc/gamewide/player_head.h"

#include <initializer_list>

// Players as the folders below the player module see them: bare heads put on
// the list of players, each with its body, team and timers set by the test.
// Only code that reads the head may be handed one.
inline player *as_player(player_head &h) {
    return reinterpret_cast<player *>(&h);
}

// Makes the heads the whole list of players, in order; an empty list leaves
// none. A test that sets them clears them when it ends.
inline void tests_set_player_list(std::initializer_list<player_head *> heads) {
    player_list = nullptr;
    player_head *first = nullptr, *last = nullptr;
    for (player_head *h : heads) {
        if (!first) first = h;
        if (last) last->next = as_player(*h);
        h->prev = last ? as_player(*last) : nullptr;
        last = h;
    }
    if (!first) return;
    last->next = as_player(*first);
    first->prev = as_player(*last);
    player_list = as_player(*first);
}

inline void tests_clear_player_list() {
    tests_set_player_list({});
}
