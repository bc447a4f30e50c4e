#pragma once

// The head of a player's netgame record: what the folders below the netgame
// read of it, its id among the players and how far the game's state has
// come to it. The netgame's record (net_player, multi.h) builds on it and
// writes it; the player's head holds the record.

#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"

#include <cstdint>

// Game-state steps of the state transfer.
enum : int32_t {
    MULTI_STATE_NONE = 0,
    MULTI_STATE_ASKED = 1,
    MULTI_STATE_DONE = 2,
};

struct net_player_head {
    int32_t state_step = MULTI_STATE_NONE;
    uint8_t net_id = 0;
};

// The record starts with its head (multi.h derives from it and nothing
// else), so folders that see only the head reach it through the pointer.
inline const net_player_head *net_player_head_of(const net_player *n) {
    return reinterpret_cast<const net_player_head *>(n);
}

// The netgame's id of a player, that a body it kills keeps; -1: the player
// has no netgame record.
inline int game_player_net_id(player *p) {
    const net_player *n = game_player_head_of(p)->net;
    return n ? net_player_head_of(n)->net_id : -1;
}

// A netgame client still taking the game's state: it has no world yet, and
// its controls are not read.
inline bool game_client_waiting() {
    if (!game_in_netgame() || game_is_server() || !local_player) return false;
    const net_player *n = game_player_head_of(local_player)->net;
    return n && net_player_head_of(n)->state_step != MULTI_STATE_DONE;
}
