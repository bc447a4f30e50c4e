#pragma once

// For the tests of the world's messages: this process as a netgame server
// with one connected player whose reliable buffer keeps what is sent to it,
// and payloads handed straight to their handlers.

#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "gamesrc/player/player.h"
#include "tools/net_packets.h"

#include <vector>

// The server and its player; null when the player could not be made.
inline player *world_sync_start() {
    multi_forget();
    player_delete_all();
    multi_player_install();
    multi_set_in_netgame(true);
    multi_set_server(true);
    player *p = player_create(false);
    // Connected, so that messages to it wait in its buffer.
    if (p && p->net) p->net->socket = 3;
    return p && p->net ? p : nullptr;
}

inline void world_sync_stop() {
    multi_forget();
    player_delete_all();
}

inline void world_sync_feed(multi_handler h, uint8_t type, const net_bytes &payload) {
    multi_reader r(payload.data(), static_cast<int>(payload.size()));
    multi_msg_in m{type, net_addr{}, nullptr, true};
    h(r, m);
}

struct world_sync_msg {
    uint8_t type;
    net_bytes payload;
};

// What waits in the player's reliable buffer, taken out.
inline std::vector<world_sync_msg> world_sync_take(player *p) {
    std::vector<world_sync_msg> out;
    const uint8_t *b = p->net->reliable;
    for (int i = 0; i + 3 <= p->net->reliable_count;) {
        const int n = b[i + 1] | b[i + 2] << 8;
        out.push_back({b[i], net_bytes(b + i + 3, b + i + 3 + n)});
        i += 3 + n;
    }
    p->net->reliable_count = 0;
    return out;
}
