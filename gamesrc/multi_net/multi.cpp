/*
 * Keeps the network side of the players: makes and frees the record hung on each one, finds
 * players in the circular player list, paces what senders may do, and prints lines. When a player
 * is removed, its buffers are flushed, then its record is deleted and the socket passes to the
 * linger table, which outlives the record. multi_linger_frame must keep being called while a
 * socket waits there, because it is what notices that the socket is acknowledged, dead or out of
 * time.
 */
#include "gamesrc/multi_net/multi.h"

#include "gamesrc/gamewide/localize.h"
#include "gamesrc/multi_net/multi_hud_box.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_hooks.h"
#include "platform/console/plat_textconsole.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/net/nw.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Connections of removed players, open until what was sent last is
// acknowledged.
struct lingering {
    int socket = -1;
    net_addr addr;
    int32_t since = 0;
};
// A slot with socket -1 is free. An entry is always ended by resetting the whole slot, so no old
// address or time is left behind.
lingering linger[NW_MAX_SOCKETS];

// The socket is still the lingering connection: an id freed by a close
// from the peer may already serve a new one.
bool linger_owns(const lingering &l) {
    net_addr peer;
    return net_get_reliable_socket_peer(l.socket, &peer) &&
           bxnet_addr_compare(peer, l.addr, true) == 0;
}

// Every socket of the removed player's address and port goes: no other
// player can hold one while this one is open.
void linger_end(lingering &l) {
    if (linger_owns(l)) nw_CloseSocketsOfAddr(l.addr, true);
    l = lingering{};
}

} // namespace

const char *multi_text(int id) {
    char **t = localize_get_string("", id);
    return t && *t ? *t : "";
}

// Adds the time since the last call to the credit, capped at burst times interval. The product is
// widened to 64 bits first, so large settings do not overflow. Only an unused pace is negative:
// take() subtracts an interval only when that much is there.
int64_t multi_pace::refill(int burst, int interval_ms, int32_t now) {
    int64_t full = static_cast<int64_t>(burst) * interval_ms;
    if (credit < 0) {
        credit = full;
    } else {
        // A clock that went back gives nothing.
        int64_t elapsed = std::max(multi_ms_since(last, now), 0);
        credit = std::min(credit + elapsed, full);
    }
    last = now;
    return credit;
}

// With a burst of 3 and an interval of 1000, the first call fills the credit to 3000. Three takes
// at the same moment bring it to 0, a fourth is refused, and 1000 ms later one more passes.
bool multi_pace::take(int burst, int interval_ms, int32_t now) {
    if (refill(burst, interval_ms, now) < interval_ms) return false;
    credit -= interval_ms;
    return true;
}

// Returns the key's pace, making an entry if there is none, so even a question through allows()
// takes up a slot. A sender whose entry was replaced starts again with a whole burst.
multi_pace &multi_address_limit::find(uint64_t key, int32_t now) {
    entry *oldest = &table_[0];
    for (entry &r : table_) {
        if (r.used && r.key == key) return r.pace;
        // A free slot is preferred to any used one: once oldest points at a free slot, only
        // another free slot can replace it. The search still runs to the end, as the key may sit
        // further on.
        if (!r.used || (oldest->used && r.pace.last - oldest->pace.last < 0)) oldest = &r;
    }
    *oldest = entry{key, true, multi_pace{}};
    oldest->pace.last = now;
    return oldest->pace;
}

// ---- modes

void multi_set_server(bool server) {
    netgame_mode.is_server = server;
}
void multi_set_in_netgame(bool on) {
    netgame_mode.in_netgame = on;
}
void multi_set_dedicated(bool on) {
    netgame_mode.dedicated = on;
}

// ---- connections closing

void multi_linger(int socket, const net_addr &addr) {
    for (lingering &l : linger) {
        if (l.socket >= 0) continue;
        l = {socket, addr, multi_now_ms()};
        return;
    }
    // The table is full, so this connection is closed at once instead of waiting for its
    // acknowledgement.
    nw_NewCloseSocket(&socket, true);
}

bool multi_lingering() {
    for (const lingering &l : linger)
        if (l.socket >= 0) return true;
    return false;
}

void multi_linger_frame() {
    int32_t now = multi_now_ms();
    for (lingering &l : linger) {
        if (l.socket < 0) continue;
        // Must come before the questions below: if the id now serves another connection, its send
        // room and status are that one's, and the slot is only forgotten, not closed.
        if (!linger_owns(l)) {
            l = lingering{};
            continue;
        }
        // All send slots being free again means that nothing sent is still waiting for an
        // acknowledgement.
        bool acknowledged = nw_GetSendRoom(l.socket) == NW_SLOTS;
        bool alive = net_get_reliable_socket_status(l.socket) == NW_CONNECTED;
        if (acknowledged || !alive || multi_ms_since(l.since, now) > MULTI_LINGER_MS) linger_end(l);
    }
}

void multi_linger_end_all() {
    for (lingering &l : linger)
        if (l.socket >= 0) linger_end(l);
}

// ---- lookups

int multi_player_count() {
    return game_player_count();
}

player *multi_player_find_by_addr(const net_addr &addr) {
    if (!player_list) return nullptr;
    player *p = player_list;
    // The list is a ring without a null end, so the walk stops on coming back to the head. Players
    // without a network part are passed over.
    do {
        if (p->net && bxnet_addr_compare(p->net->addr, addr, true) == 0) return p;
        p = p->next;
    } while (p != player_list);
    return nullptr;
}

player *multi_player_find_by_id(uint8_t net_id) {
    if (!player_list) return nullptr;
    player *p = player_list;
    do {
        if (p->net && p->net->net_id == net_id) return p;
        p = p->next;
    } while (p != player_list);
    return nullptr;
}

player *multi_player_by_index(int index) {
    if (!player_list || index < 0) return nullptr;
    player *p = player_list;
    // Reaching the head again means the index is past the last player: with three players, index 2
    // is the last one found and 3 gives null.
    for (int i = 0; i < index; ++i) {
        p = p->next;
        if (p == player_list) return nullptr;
    }
    return p;
}

net_player *multi_local_net() {
    return local_player ? local_player->net : nullptr;
}

int multi_local_update_rate() {
    return local_player && local_player->net ? static_cast<int>(local_player->net->update_rate)
                                             : MULTI_DEFAULT_RATE;
}

// ---- net_player

net_player *multi_net_player_create() {
    net_player *n = new net_player();
    multi_stats_ctor(n->stats);
    return n;
}

void multi_net_player_delete(player *p) {
    if (!p || !p->net) return;
    if (p->net->socket != -1) {
        // The local player's socket leads to the server, so the server's address is the one the
        // linger table must compare with the socket's peer.
        net_addr to = (p == local_player) ? netgame.server_addr : p->net->addr;
        multi_linger(p->net->socket, to);
    }
    delete p->net;
    p->net = nullptr;
}

void multi_close_connections_of(const net_addr &addr) {
    // Ends the waiting entries first, so their slots are free at once rather than at the next
    // linger frame.
    for (lingering &l : linger)
        if (l.socket >= 0 && bxnet_addr_compare(l.addr, addr, true) == 0) linger_end(l);
    nw_CloseSocketsOfAddr(addr, true);
}

void multi_remove_player(player *p) {
    if (!p || !player_is_valid(p) || p == local_player) return;
    // The player's body goes here once players have one.
    multi_flush_player(p);
    player_delete(p);
}

// ---- messages

void multi_print_message(const char *text, int team, const char *prefix) {
    if (!text || !text[0]) return;
    char clean[512], head[64];
    str_copy_printable(clean, sizeof clean, text);
    str_copy_printable(head, sizeof head, prefix ? prefix : "");
    if (netgame_mode.dedicated) {
        // The colour codes go only to a terminal; in redirected output they would stand as stray
        // characters. 31 is red and 34 blue.
        if (head[0] && (team == 0 || team == 1) && plat_textconsole_output_is_terminal())
            console_printf("\x1b[%dm%s\x1b[0m", team == 0 ? 31 : 34, head);
        else if (head[0])
            console_output(head, nullptr);
        console_printf("%s\n", clean);
        return;
    }
    const gr_color grey = {220, 220, 220, 255};
    // Large enough for both parts at full length: 63 for the prefix, a blank, 511 for the text and
    // a newline make 575, plus the ending zero.
    char line[600];
    std::snprintf(line, sizeof line, "%s%s%s\n", head, head[0] ? " " : "", clean);
    console_output(line, &grey);
    multi_hud_add_message(clean, team, head);
}

void multi_player_install() {
    HOOK(player_hook, net_record_create, multi_net_player_create);
    HOOK(player_hook, net_record_free, multi_net_player_delete);
}
