#pragma once

// The netgame's state that folders below the netgame read: the game's
// settings, and whether this machine plays a netgame and as what. The
// netgame (multi) writes it as it hosts, joins and stops.

#include "gamesrc/gamewide/netgame_rules.h"
#include "ysdk/net/bxnet.h"

#include <cstdint>
#include <string>
#include <vector>

struct netgame_info {
    char server_name[MULTI_SERVER_NAME_SIZE] = {};
    char password[MULTI_PASSWORD_SIZE] = {};
    char rcon_password[MULTI_RCON_PASSWORD_MAX + 1] = {};
    int game_type = MULTI_DEATHMATCH;
    uint32_t flags = 0;
    int max_players = MULTI_MAX_PLAYERS;
    float max_time = -1.0f; // seconds; a limit only when above 0
    float time_limit_end = -1.0f;
    float extra_time = -1.0f;
    int max_kills = -1;
    int delvecut_limit = -1;
    int max_captures = 0;
    net_addr server_addr;
    std::vector<std::string> levels;
    int level_index = -1;
    // Deaths the server has counted since the netgame started.
    int kill_count = 0;
};
inline netgame_info netgame;

// Whether this machine plays a netgame, and as what.
struct netgame_mode_state {
    bool in_netgame = false;
    bool is_server = false;
    bool dedicated = false;
    // Two local players share the screen; the split-screen game writes it as
    // its levels start and close.
    bool split_screen = false;
    // A limit has ended the split-screen game; cleared as its level starts.
    bool split_screen_over = false;
};
inline netgame_mode_state netgame_mode;

inline bool game_in_netgame() {
    return netgame_mode.in_netgame;
}
inline bool game_is_server() {
    return netgame_mode.is_server;
}
inline bool game_is_client() {
    return netgame_mode.in_netgame && !netgame_mode.is_server;
}
inline bool game_is_dedicated() {
    return netgame_mode.dedicated;
}
inline bool splitscreen_active() {
    return netgame_mode.split_screen;
}
inline bool splitscreen_is_game_over() {
    return netgame_mode.split_screen_over;
}
inline int multi_get_game_type() {
    return netgame.game_type;
}
