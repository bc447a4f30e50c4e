#pragma once

// A dedicated server's netgame on the program's own endpoint, on the
// virtual clock, with peers made of the transport alone joined to it over
// 127.0.0.1, for the benchmarks of the netgame.

#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/player/player.h"
#include "tools/net_game.h"
#include "ysdk/net/nw.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using bench_peers = std::vector<std::unique_ptr<game_peer>>;

inline void bench_server_frame() {
    net_endpoint *was = net_endpoint_select(nullptr);
    multi_do_frame();
    net_endpoint_select(was);
    net_clock::advance(10);
}

// The server and its clients ("Client0" ...); false when one could not
// join.
inline bool bench_netgame_start(int clients, bench_peers &peers) {
    net_clock::install(10000);
    net_endpoint_select(nullptr);
    multi_forget();
    player_delete_all();
    multi_player_install();
    bxnet_open(0);
    uint16_t port = bxnet_bound_port();
    nw_connect_filter = multi_connect_filter;
    net_clock::on_sleep(bench_server_frame);
    multi_set_dedicated(true);
    multi_set_server(true);
    multi_set_in_netgame(true);
    netgame = netgame_info{};
    multi_frame_enable();
    // multi_start would read the configuration file: the settings here.
    netgame.flags = NETGAME_ROUND_RUNNING;
    std::snprintf(level.title, sizeof level.title, "Bench level");
    std::snprintf(level.current_file_name, sizeof level.current_file_name, "dm01.zql");
    for (int i = 0; i < clients; ++i) {
        peers.push_back(std::make_unique<game_peer>());
        peers.back()->server = {NET_LOOPBACK, port};
        join_request_fields f;
        f.name = "Client" + std::to_string(i);
        if (!peers.back()->join(f, bench_server_frame, 60000)) return false;
    }
    net_clock::on_sleep(nullptr);
    return true;
}

inline void bench_netgame_stop(bench_peers &peers) {
    peers.clear();
    multi_forget();
    player_delete_all();
    nw_connect_filter = nullptr;
    bxnet_shutdown();
    net_clock::uninstall();
}
