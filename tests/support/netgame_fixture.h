#pragma once

// The netgame in this process on the virtual clock, as a server on the
// program's own endpoint (a listen server without a local player, its
// round running on a level it only names), with peers made of the
// transport alone on endpoints of their own.

#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/player/player.h"
#include "tools/net_game.h"
#include "ysdk/net/nw.h"

#include <cstdio>
#include <gtest/gtest.h>

// Starts the netgame as a server on the program's own endpoint, its round
// running on a level it only names, frame run while a peer blocks; the port
// it is bound to, 0 when it could not bind.
inline uint16_t netgame_server_start(void (*frame)()) {
    multi_player_install();
    if (!bxnet_open(0)) return 0;
    nw_connect_filter = multi_connect_filter;
    net_clock::on_sleep(frame);
    multi_set_server(true);
    multi_start(false, nullptr);
    netgame.flags |= NETGAME_ROUND_RUNNING;
    std::snprintf(level.title, sizeof level.title, "Test level");
    std::snprintf(level.current_file_name, sizeof level.current_file_name, "dm01.zql");
    multi_frame_enable();
    return bxnet_bound_port();
}

// One frame of the server, on its own endpoint, 10 ms on.
inline void netgame_server_frame() {
    net_endpoint *was = net_endpoint_select(nullptr);
    multi_do_frame();
    net_endpoint_select(was);
    net_clock::advance(10);
}

// The same with the round's object updates: the gameplay state is not on
// the stack here, so the pass is made by hand and its messages flushed.
inline void netgame_server_frame_with_updates() {
    net_endpoint *was = net_endpoint_select(nullptr);
    multi_do_frame();
    multi_server_send_obj_updates();
    multi_flush_all();
    net_endpoint_select(was);
    net_clock::advance(10);
}

// A test's server from nothing, on the virtual clock; its port, 0 when it
// could not bind.
inline uint16_t netgame_test_start() {
    net_clock::install(10000);
    net_endpoint_select(nullptr);
    multi_forget();
    player_delete_all();
    return netgame_server_start(netgame_server_frame);
}

inline void netgame_test_stop() {
    multi_forget();
    player_delete_all();
    nw_connect_filter = nullptr;
    bxnet_shutdown();
    net_clock::uninstall();
}

class NetgameServer : public testing::Test {
  protected:
    void SetUp() override {
        port = netgame_test_start();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { netgame_test_stop(); }

    static void server_frame() { netgame_server_frame(); }

    // A peer that has joined all the way.
    bool join(game_peer &peer, const char *name) {
        peer.server = {NET_LOOPBACK, port};
        join_request_fields f;
        f.name = name;
        return peer.join(f, server_frame, 20000);
    }

    uint16_t port = 0;
};
