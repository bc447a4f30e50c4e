// Game messages as a server or a client hears them: sequences of datagrams
// and reliable packets from two players (or the server) and from strangers,
// through the test of what is worth reading, the receive pass, the
// dispatcher and every handler, with the netgame's frame between them.
#include "fuzz_common.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_dispatch.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_hud.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "gamesrc/player/player.h"
#include "tools/net_game.h"

#include <cstdio>

namespace {

const net_addr A{NET_LOOPBACK + 1, 5001};
const net_addr B{NET_LOOPBACK + 2, 5002};
const net_addr SERVER{NET_LOOPBACK + 3, 7755};

struct world {
    world() {
        // A minute before the timer's milliseconds turn negative: the
        // clock's wrap is met early in every run, not after a million
        // inputs.
        net_clock::install((uint64_t{1} << 31) - 60000);
        net_endpoint_select(net_endpoint_create());
        bxnet_open(0);
    }
};

// Without a connection of its own: its reliable packets are handed to the
// dispatcher straight, and what the server sends it goes nowhere.
player *joined(const net_addr &addr, uint8_t id) {
    player *p = player_create(false);
    p->net->addr = addr;
    p->net->net_id = id;
    std::snprintf(p->name, sizeof p->name, "P%d", id);
    return p;
}

// A server with two players in the game (a dedicated one takes rcon), or
// a client of SERVER.
void set_up(bool server, bool dedicated) {
    multi_forget();
    player_delete_all();
    multi_player_install();
    std::snprintf(level.title, sizeof level.title, "Fuzz level");
    std::snprintf(level.current_file_name, sizeof level.current_file_name, "dm01.zql");
    if (server) {
        multi_set_server(true);
        multi_start(false, nullptr);
        // After the start, which would read a dedicated server's file.
        multi_set_dedicated(dedicated);
        std::snprintf(netgame.rcon_password, sizeof netgame.rcon_password, "pw");
        netgame.flags |= NETGAME_ROUND_RUNNING;
        joined(A, 0);
        joined(B, 1);
    } else {
        player_module_init(false);
        multi_set_in_netgame(true);
        multi_set_server(false);
        netgame.server_addr = SERVER;
        local_player->net->net_id = 3;
        joined(A, 0);
    }
    multi_frame_enable();
}

} // namespace

// Input: a role byte (bit 0 server or client, bit 1 a dedicated server),
// then records of {kind byte, length byte, that many bytes}; kind picks the
// sender and the way in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static world w;
    if (size < 1) return 0;
    bool server = data[0] & 1;
    set_up(server, data[0] & 2);
    size_t i = 1;
    while (i + 2 <= size) {
        uint8_t kind = data[i] % 4;
        size_t n = data[i + 1];
        i += 2;
        if (n > size - i) n = size - i;
        const uint8_t *rec = data + i;
        i += n;
        if (kind == 3) {
            // A reliable packet from a player (server) or from the server.
            player *from = server ? multi_player_find_by_addr(A) : local_player;
            if (from)
                multi_process_packet(rec, static_cast<int>(n), server ? A : SERVER, from, true);
            continue;
        }
        net_addr stranger{NET_LOOPBACK + 9, static_cast<uint16_t>(6000 + kind)};
        const net_addr &sender = kind == 0 ? (server ? A : SERVER) : kind == 1 ? B : stranger;
        net_bytes d{0};
        d.insert(d.end(), rec, rec + n);
        // As the program reads it: what the game would not take is dropped
        // before it is queued.
        if (multi_admit_datagram(BXNET_CHANNEL_GAME, rec, static_cast<int>(n), sender))
            bxnet_inject(d.data(), static_cast<int>(d.size()), sender);
        net_clock::advance(n * 37 % 3000);
        multi_do_frame();
    }
    multi_do_frame();
    // A client's HUD shows the time left from the server's clocks each frame.
    if (!server) {
        int hours, minutes, seconds;
        multi_hud_time_left(&hours, &minutes, &seconds);
    }
    bxnet_flush_queues();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    auto seq = [](int role, std::vector<std::pair<uint8_t, net_bytes>> records) {
        std::vector<uint8_t> out{static_cast<uint8_t>(role)};
        for (auto &[kind, msgs] : records) {
            out.push_back(kind);
            out.push_back(static_cast<uint8_t>(msgs.size()));
            out.insert(out.end(), msgs.begin(), msgs.end());
        }
        return out;
    };
    join_request_fields f;
    f.name = "Joiner";
    join_request_fields again = f;
    again.value = 0x12345678;
    net_bytes roster{1, 7};
    put_u32le(roster, 0);
    put_u32le(roster, 0x7F000005);
    put_u16le(roster, 9);
    put_game_str(roster, "Ann");
    roster.push_back(1);
    net_bytes limbo;
    put_game_str(limbo, "dm02.zql");
    put_u32le(limbo, 1234);
    net_bytes update{0x0B, 1, 0, 50, 0, 10, 3, 0, 1, 0};
    for (int k = 0; k < 12; ++k)
        update.push_back(0);
    return {
        seq(true, {{2, game_msg(MULTI_MSG_GAME_INFO_REQUEST)}, {2, join_request_msg(f)}}),
        seq(true, {{2, join_request_msg(f)}, {2, join_request_msg(again)}}),
        seq(true, {{3, name_change_msg(0, "Renamed")},
                   {3, state_info_req_msg("Fuzz level")},
                   {3, client_in_game_msg(0)}}),
        seq(true, {{3, left_game_msg(0, 1)}, {0, left_game_msg(1, 2)}, {1, game_msg(25)}}),
        seq(true, {{3, state_info_req_msg("Another level")}, {0, game_msg(MULTI_MSG_PONG)}}),
        seq(false, {{3, game_msg(MULTI_MSG_PLAYERS, roster)},
                    {3, name_change_msg(7, "Bea")},
                    {3, game_msg(MULTI_MSG_ENTER_LIMBO)},
                    {3, game_msg(MULTI_MSG_LEAVE_LIMBO, limbo)}}),
        seq(false, {{0, game_msg(MULTI_MSG_NETGAME_UPDATE, update)},
                    {0, game_msg(MULTI_MSG_PING)},
                    {3, left_game_msg(0, 1)},
                    {3, game_msg(MULTI_MSG_STATE_INFO_DONE)}}),
        seq(false, {{3, left_game_msg(3, 2)}}),
        seq(false, {{3, game_msg(MULTI_MSG_END_GAME)}}),
        seq(true, {{0, chat_line_msg(0, 1, "to my team")}, {1, chat_line_msg(0, 0, "as A")}}),
        seq(false, {{0, chat_line_msg(255, 0, "from the server")}, {0, chat_line_msg(0, 0, "A")}}),
        seq(1 | 2, {{3, rcon_request_msg("wrong")},
                    {3, rcon_request_msg("pw")},
                    {3, rcon_msg("kick P1")},
                    {3, rcon_msg("level dm02")}}),
    };
}
