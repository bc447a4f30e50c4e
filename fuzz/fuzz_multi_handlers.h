#pragma once

// What the targets that hand game-message payloads to their handlers
// straight share: the transport on a clock of its own, one joined player A
// (net id 1) on a server or a client, and inputs of a role byte (bit 0
// server) followed by records of {target byte, length byte, payload}.

#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/player/player.h"
#include "tools/net_game.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct fuzz_handler_target {
    uint8_t type;
    multi_handler handler;
};

inline const net_addr FUZZ_PLAYER_ADDR{NET_LOOPBACK + 1, 5001};

// Runs one input; setup (may be null) gets the player after it joined.
inline int fuzz_multi_handlers(const uint8_t *data, size_t size, const fuzz_handler_target *targets,
                               int count, bool reliable, void (*setup)(player *from)) {
    static const bool opened = [] {
        net_clock::install();
        net_endpoint_select(net_endpoint_create());
        return bxnet_open(0);
    }();
    (void)opened;
    if (size < 1) return 0;
    const bool server = data[0] & 1;
    multi_forget();
    player_delete_all();
    multi_player_install();
    multi_set_in_netgame(true);
    multi_set_server(server);
    player *from = player_create(false);
    from->net->addr = FUZZ_PLAYER_ADDR;
    from->net->net_id = 1;
    if (setup) setup(from);
    size_t i = 1;
    while (i + 2 <= size) {
        const fuzz_handler_target &t = targets[data[i] % count];
        size_t n = data[i + 1];
        i += 2;
        if (n > size - i) n = size - i;
        multi_reader r(data + i, static_cast<int>(n));
        i += n;
        multi_msg_in m{t.type, FUZZ_PLAYER_ADDR, server ? from : nullptr, reliable};
        t.handler(r, m);
        net_clock::advance(static_cast<int>(n));
    }
    multi_forget();
    player_delete_all();
    return 0;
}

// A seed: the role byte and each record's target and payload.
inline std::vector<uint8_t>
fuzz_handler_seed(int role, const std::vector<std::pair<uint8_t, net_bytes>> &records) {
    std::vector<uint8_t> out{static_cast<uint8_t>(role)};
    for (const auto &[which, payload] : records) {
        out.push_back(which);
        out.push_back(static_cast<uint8_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}
