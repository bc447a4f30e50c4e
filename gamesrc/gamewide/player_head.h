#pragma once

// The part of a player's record the folders below the player read: its place
// on the list of players, its body, its team, what it drives and the
// protection after a respawn. The player module's record (player.h) builds
// on it.

#include "gamesrc/gamewide/local_players.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct player_head {
    player *next = nullptr; // the list is circular
    player *prev = nullptr;
    int32_t entity_handle = -1; // the body, -1 between spawns
    uint8_t team = 0;           // 0 red, 1 blue
    int32_t controlled_object = -1;
    timestamp respawn_timer; // a netgame respawn protects the body until it runs out
};

// Every player, local and remote; null when there is none.
extern player *player_list;

// The record starts with its head (player.h derives from it and nothing
// else), so folders that see only the head reach it through the pointer.
inline player_head *player_head_of(player *p) {
    return reinterpret_cast<player_head *>(p);
}
inline const player_head *player_head_of(const player *p) {
    return reinterpret_cast<const player_head *>(p);
}

int player_count();
// The i-th player of the list; null past its end.
player *player_get(int i);
// The player whose body this is; null for none.
player *player_from_entity_handle(int32_t handle);

// -1 without a player.
inline int32_t player_entity(const player *p) {
    return p ? player_head_of(p)->entity_handle : -1;
}
inline int32_t player_controlled_object(const player *p) {
    return p ? player_head_of(p)->controlled_object : -1;
}
// 0 without a player.
inline int player_team(const player *p) {
    return p ? int(player_head_of(p)->team) : 0;
}
bool player_spawn_protected(const player *p);
