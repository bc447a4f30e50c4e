/*
 * Carries a player into a netgame, between its levels and out of it, for both sides. The client's
 * request is answered first with a value to send back; the second request earns a place in
 * pending, and multi_join_admit makes the player once its connection comes. The roster then starts
 * the client's level load, and the wait state asks for the game state and finally for a body. The
 * client's progress lives in js and in its net record's state_step; at a round's end the step
 * falls back to MULTI_STATE_NONE, so the state is asked for again.
 */
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_game/multi_world.h"

#include "g_solid/delvecut.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/multi_game/multi_update.h"
#include "gamesrc/gamewide/startup.h"
#include "gamesrc/multi_game/serverlist.h"
#include "ysdk/console/console.h"
#include "ysdk/net/nw.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timer.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int SOUND_WON = 80, SOUND_LOST = 78;

// The client's attempt to join, with the due times of the two waiting states and the last level
// checksum. chosen lets answers from server through, pending keeps the request repeating, and
// request is stored whole so that each repeat is the same.
struct join_state {
    bool chosen = false;
    net_addr server;
    bool pending = false;
    int tries = 0;
    int32_t next_try = 0;
    multi_join_request request;
    bool level_load_started = false;
    int32_t wait_due = -1;
    int32_t limbo_due = -1;
    char checksum_name[LEVEL_NAME_SIZE] = {};
    uint32_t checksum = 0;
};
join_state js;

// A popup for the player, and the same words on the console, where a
// headless client or its log shows them.
void notice(const char *title, const char *text) {
    console_printf("%s: %s\n", title, text);
    popup_message(title, text, nullptr, false);
}

// Requests that bring a reply: a few at once, then a few a second, per
// address, so that this server cannot be made to flood anyone.
multi_address_limit requests(MULTI_REQUESTS_BURST, 1000 / MULTI_REQUESTS_PER_S);

// Asked before a handler parses or answers anything. Server information and join requests draw on
// the same allowance.
bool request_allowed(const net_addr &from) {
    return requests.take(multi_addr_key(from, false), multi_now_ms());
}

// A join the server accepted, whose requester has shown that it receives
// at its address (its request carried back the value of the address) and
// has not connected yet. It holds no player record and no slot; its net id
// and team are kept for it.
struct pending_join {
    bool used = false;
    net_addr from;
    multi_join_request req;
    uint8_t net_id = MULTI_NO_NET_ID;
    uint8_t team = 0;
    int32_t since = 0;
};
pending_join pending[MULTI_PENDING_JOINS];

pending_join *pending_of(const net_addr &from) {
    for (pending_join &j : pending)
        if (j.used && bxnet_addr_compare(j.from, from, true) == 0) return &j;
    return nullptr;
}

// A place for a new one: its own, a free one, or the oldest of the address
// (ports aside) that holds the most.
pending_join &pending_place(const net_addr &from) {
    // An address that asks again gets its old place back, so repeats do not fill the table.
    if (pending_join *j = pending_of(from)) return *j;
    for (pending_join &j : pending)
        if (!j.used) return j;
    pending_join *victim = nullptr;
    // Reached only when the table is full. If one address holds three places and the others one
    // each, the oldest of the three goes, so whoever asks most loses its own place first. Each
    // place counts at least itself, so victim cannot stay null.
    int most = 0;
    for (pending_join &j : pending) {
        int held = 0;
        pending_join *oldest = &j;
        for (pending_join &k : pending) {
            if (k.from.addr != j.from.addr) continue;
            ++held;
            // Negative when k was stamped before the oldest found so far.
            if (multi_ms_since(oldest->since, k.since) < 0) oldest = &k;
        }
        if (held > most) most = held, victim = oldest;
    }
    return *victim;
}

bool server_side() {
    return game_in_netgame() && game_is_server();
}

bool client_side() {
    return game_in_netgame() && !game_is_server();
}

const char *leave_text(int reason) {
    switch (reason) {
    case MULTI_LEAVE_LEFT:
        return multi_text(710);
    case MULTI_LEAVE_KICKED:
        return multi_text(709);
    case MULTI_LEAVE_LEVEL_DIFFERS:
        return multi_text(883);
    case MULTI_LEAVE_WRONG_LEVEL:
        return " couldn't join between the levels";
    case MULTI_LEAVE_STATE_TIMEOUT:
        return " timed out";
    default:
        return multi_text(711);
    }
}

const char *removed_text(int reason) {
    switch (reason) {
    case MULTI_LEAVE_KICKED:
        return multi_text(881);
    case MULTI_LEAVE_LEVEL_DIFFERS:
        return multi_text(882);
    case MULTI_LEAVE_WRONG_LEVEL:
        return multi_text(871);
    case MULTI_LEAVE_STATE_TIMEOUT:
        return "Timed out waiting for game state.";
    default:
        return multi_text(880);
    }
}

void print_after_name(const player *p, const char *text) {
    multi_print_message((std::string(p->name) + text).c_str(), 3, "");
}

// With raw_to the notice goes as a plain datagram to that address, whatever broadcast says;
// otherwise broadcast sends it to the players reliably. With neither, nothing is sent.
void send_left_game(uint8_t id, int reason, bool broadcast, const net_addr *raw_to) {
    multi_writer w(MULTI_MSG_LEFT_GAME);
    w.u8(id);
    w.u8(static_cast<uint8_t>(reason));
    int n = w.finish();
    if (raw_to)
        multi_send_raw(*raw_to, w.data(), n);
    else if (broadcast)
        multi_broadcast_reliable(w.data(), n);
}

void deny(const net_addr &to, int reason) {
    multi_writer w(MULTI_MSG_JOIN_DENY);
    w.u8(static_cast<uint8_t>(reason));
    // The value is computed from the address and checked the same way when it comes back, so this
    // code keeps nothing for a client that has asked only once.
    if (reason == MULTI_DENY_ASK_AGAIN) w.u32(nw_AddressValue(to, MULTI_JOIN_VALUE_KIND));
    multi_send_raw(to, w.data(), w.finish());
}

// The client itself was removed: say why, and back to the menu. The state
// changes the netgame orders are forced: a change the menus asked for must
// not swallow them.
void removed_from_game(int reason) {
    notice(multi_text(884), removed_text(reason));
    multi_stop();
    gameseq_set_state(GS_LEAVE_GAME, true);
}

// Reads what write_join_request writes, in the same order. After a different version the layout is
// unknown, so reading stops there and the result is still good: multi_check_join can then answer
// with MULTI_DENY_VERSION.
bool read_join_request(multi_reader &r, multi_join_request &req) {
    req.version = r.u8();
    if (req.version != MULTI_PROTOCOL_VERSION) return r.ok();
    r.str(req.name, sizeof req.name);
    req.entity_class = r.u32();
    // A password too long for the buffer is not an error here. The flag makes multi_check_join
    // refuse it, so that a cut one is not compared.
    req.password_fits = r.str(req.password, sizeof req.password);
    req.tables_size = r.u32();
    req.tables_checksum = r.u32();
    req.rate = r.u32();
    // The value is optional and comes last: a first request ends before it.
    if (r.ok() && r.left() >= 4) {
        req.has_value = true;
        req.value = r.u32();
    }
    return r.ok();
}

void write_join_request(multi_writer &w, const multi_join_request &req) {
    w.u8(req.version);
    w.str(req.name[0] ? req.name : "Default");
    w.u32(req.entity_class);
    w.str(req.password);
    w.u32(req.tables_size);
    w.u32(req.tables_checksum);
    w.u32(req.rate);
    if (req.has_value) w.u32(req.value);
}

// One "players" entry's bytes.
int entry_size(const player *p) {
    // Id, flags, address, port, name, its end and team, as multi_send_players writes them; a name
    // of three letters takes 16 bytes. A field added there has to be counted here too, or a
    // message could outgrow the buffer.
    return 1 + 4 + 4 + 2 + static_cast<int>(std::strlen(p->name)) + 1 + 1;
}

void kick_cmd() {
    console_get_arg(ARG_WORD | ARG_QUOTE | ARG_EOL);
    if (console_run) {
        if (!server_side()) return;
        if ((console_arg_type & ARG_EOL) || !console_arg_raw[0]) {
            console_printf("Usage: kick <player_name>\n");
            return;
        }
        if (!player_list) return;
        player *p = player_list;
        do {
            if (p != local_player && str_icmp(p->name, console_arg_raw) == 0) {
                // Printed first, while the record still holds the name; multi_kick_player removes
                // it.
                print_after_name(p, leave_text(MULTI_LEAVE_KICKED));
                multi_kick_player(p);
                return;
            }
            p = p->next;
        } while (p != player_list);
        console_printf("No player named %s.\n", console_arg_raw);
    }
    if (console_help) console_printf("Usage: kick <player_name>\n");
}

console_command kick_command("kick", "Kicks a specific player", kick_cmd);

void connect_cmd() {
    console_get_arg(ARG_WORD | ARG_QUOTE | ARG_EOL);
    bool usage = (console_arg_type & ARG_EOL) != 0;
    char address[200];
    // Copied at once, because the next console_get_arg writes over console_arg_raw.
    std::snprintf(address, sizeof address, "%s", console_arg_raw);
    char password[MULTI_PASSWORD_SIZE] = {};
    bool extra = false, too_long = false;
    if (!usage) {
        console_get_arg(ARG_ANY);
        size_t n = std::strlen(console_arg_raw);
        // A password needs one byte for its end, so one exactly as long as the buffer is already
        // too long.
        too_long = n >= sizeof password;
        if (!(console_arg_type & ARG_EOL) && !too_long)
            std::memcpy(password, console_arg_raw, n + 1);
        // Whatever follows is read here, so that no part of a password is
        // echoed as an unused tail.
        while (!(console_arg_type & ARG_EOL)) {
            console_get_arg(ARG_ANY);
            extra = extra || !(console_arg_type & ARG_EOL);
        }
    }
    if (console_run && !usage) {
        if (extra)
            console_printf("Put a password with blanks in double quotes.\n");
        else if (too_long)
            console_printf("The password is too long.\n");
        else
            multi_connect(address, password);
    }
    if ((console_run && usage) || console_help)
        console_printf("Usage: connect <host[:port]> [password]\n");
}

console_command connect_command("connect", "Joins the game of a server", connect_cmd);

// Splits at the last colon. "host" takes the default port and "host:80" port 80; "host:",
// "host:0", "host:70000" and ":80" are refused, as is a null text, which counts as empty. The port
// is checked before the name is looked up, so a mistyped one costs no waiting.
bool parse_address(const char *text, net_addr *out) {
    char host[200];
    std::snprintf(host, sizeof host, "%s", text ? text : "");
    uint16_t port = BXNET_DEFAULT_PORT;
    if (char *colon = std::strrchr(host, ':')) {
        *colon = 0;
        char *end = nullptr;
        long v = std::strtol(colon + 1, &end, 10);
        if (!colon[1] || *end || v < 1 || v > 65535) return false;
        port = static_cast<uint16_t>(v);
    }
    if (!host[0]) return false;
    uint32_t addr = 0;
    if (!bxnet_resolve_host(host, &addr, MULTI_LOOKUP_MS)) return false;
    *out = {addr, port};
    return true;
}

// The first request, the timed repeats and the answer to MULTI_DENY_ASK_AGAIN all go out here, so
// they share one count of tries, and each of them puts off the next repeat.
void send_request() {
    multi_writer w(MULTI_MSG_JOIN_REQUEST);
    write_join_request(w, js.request);
    multi_send_raw(js.server, w.data(), w.finish());
    js.next_try = multi_ms_after(multi_now_ms(), MULTI_JOIN_RETRY_MS);
    ++js.tries;
}

// CRC-32 of a file found by name, 0 when it cannot be read.
uint32_t game_file_checksum(const char *name) {
    yfile f;
    uint32_t crc = 0;
    return yfile_crc32(f, &crc, name, -1) < 0 ? 0 : crc;
}

} // namespace

// ---- finding and joining

void multi_send_game_info_request(const net_addr *server) {
    multi_writer w(MULTI_MSG_GAME_INFO_REQUEST);
    // Without a server the request goes to the all-ones broadcast address, which reaches the local
    // network only, and there only servers on the default port.
    net_addr lan{0xFFFFFFFFu, BXNET_DEFAULT_PORT};
    multi_send_raw(server ? *server : lan, w.data(), w.finish());
}

// Builds the request afresh, so a value from an earlier attempt is gone and the tries start at 0.
// It sets js.server but not js.chosen: without multi_join_choose_server before it the answers are
// ignored. Only multi_connect sets js.pending, so a request sent straight from here is not
// repeated by multi_join_frame.
void multi_send_join_request(const net_addr &server, const char *name, const char *password,
                             int rate) {
    multi_join_request req;
    std::snprintf(req.name, sizeof req.name, "%s", name && name[0] ? name : "Default");
    std::snprintf(req.password, sizeof req.password, "%s", password ? password : "");
    req.tables_size = static_cast<uint32_t>(zq_tables_size);
    req.tables_checksum = zq_tables_checksum;
    req.rate = static_cast<uint32_t>(rate);
    req.entity_class = local_player ? static_cast<uint32_t>(local_player->entity_class) : 0;
    js.request = req;
    js.server = server;
    js.tries = 0;
    send_request();
}

// Null ends the attempt: the repeats stop, and later answers from that server no longer count.
void multi_join_choose_server(const net_addr *server) {
    js.chosen = server != nullptr;
    if (server) js.server = *server;
    if (!server) js.pending = false;
}

// Leaves out untouched when no server is chosen.
bool multi_join_chosen_server(net_addr *out) {
    if (js.chosen && out) *out = js.server;
    return js.chosen;
}

bool multi_join_pending() {
    return js.pending;
}

// True means that the request went out, not that the game was joined; the answer comes later to
// multi_handle_join_accept or multi_handle_join_deny. The server is chosen before the request is
// sent, because both handlers drop answers from a server that is not the chosen one.
bool multi_connect(const char *address, const char *password) {
    if (game_in_netgame()) {
        console_printf("Leave the game you are in first.\n");
        return false;
    }
    net_addr server;
    if (!parse_address(address, &server)) {
        console_printf("Cannot reach %s: give host:port.\n", address ? address : "");
        return false;
    }
    if (!bxnet_is_on()) {
        console_printf("The network is off: no game can be joined.\n");
        return false;
    }
    char text[48];
    bxnet_addr_to_string(text, sizeof text, server);
    console_printf("Asking %s to join its game.\n", text);
    multi_join_choose_server(&server);
    multi_frame_enable();
    multi_send_join_request(server, local_player ? local_player->name : "Default", password,
                            MULTI_DEFAULT_RATE);
    js.pending = true;
    return true;
}

// Repeats the request when it is due. After the last try it waits one more interval before giving
// up. js.chosen stays set then, so an acceptance that comes late can still be taken.
void multi_join_frame() {
    if (!js.pending || game_in_netgame() || !multi_due(js.next_try, multi_now_ms())) return;
    if (js.tries >= MULTI_JOIN_TRIES) {
        js.pending = false;
        console_printf("No answer from the server.\n");
        return;
    }
    send_request();
}

// ---- server information

void multi_handle_game_info_request(multi_reader &, const multi_msg_in &m) {
    // Silent between rounds, when a join would be refused as well. The fields must keep the order
    // in which multi_handle_game_info reads them.
    if (!server_side() || !(netgame.flags & NETGAME_ROUND_RUNNING)) return;
    if (!request_allowed(m.from)) return;
    multi_writer w(MULTI_MSG_GAME_INFO);
    w.u8(MULTI_PROTOCOL_VERSION);
    w.str(netgame.server_name);
    w.u8(static_cast<uint8_t>(netgame.game_type));
    w.u8(static_cast<uint8_t>(multi_player_count()));
    w.u8(static_cast<uint8_t>(netgame.max_players));
    w.str(level.title);
    // Fills the field that the reader takes as reserved; without it the flags would be read from
    // the wrong place.
    w.str("");
    // 1 for a dedicated server, 2 for an internet game, 4 for one with a password: a dedicated
    // server with a password sends 5.
    uint8_t flags = 0;
    if (game_is_dedicated()) flags |= 0x1;
    if (netgame.flags & NETGAME_INTERNET) flags |= 0x2;
    if (netgame.password[0]) flags |= 0x4;
    w.u8(flags);
    multi_send_raw(m.from, w.data(), w.finish());
}

void multi_handle_game_info(multi_reader &r, const multi_msg_in &m) {
    multi_game_info info;
    info.from = m.from;
    info.version = r.u8();
    if (info.version != MULTI_PROTOCOL_VERSION) {
        std::snprintf(info.server_name, sizeof info.server_name, "<incompatible version>");
    } else {
        r.str(info.server_name, sizeof info.server_name);
        info.game_type = r.u8();
        info.players = r.u8();
        info.max_players = r.u8();
        r.str(info.level_title, sizeof info.level_title);
        char reserved[64];
        r.str(reserved, sizeof reserved);
        info.flags = r.u8();
    }
    if (!r.ok()) {
        multi_refuse(m, "server information cut short");
        return;
    }
    serverlist_on_game_info(info);
}

// ---- the server's side of a join

int multi_check_join(const net_addr &from, const multi_join_request &req) {
    // Returns 0 for a request that may be accepted, else the reason to send. The version comes
    // first because read_join_request leaves the other fields unread when it differs.
    if (req.version != MULTI_PROTOCOL_VERSION) return MULTI_DENY_VERSION;
    if (!server_side()) return MULTI_DENY_NOT_ACCEPTING;
    if (multi_player_count() >= netgame.max_players) return MULTI_DENY_FULL;
    if (!(netgame.flags & NETGAME_ROUND_RUNNING)) return MULTI_DENY_NOT_ACCEPTING;
    if (netgame.password[0] &&
        (!req.password_fits || !str_iequal_secret(netgame.password, req.password)))
        return MULTI_DENY_PASSWORD;
    // The same client asking again before its connection came is accepted
    // again; the new request replaces the old.
    if (multi_player_find_by_addr(from)) return MULTI_DENY_IN_GAME;
    if (req.tables_size != static_cast<uint32_t>(zq_tables_size) ||
        req.tables_checksum != zq_tables_checksum)
        return MULTI_DENY_TABLES;
    return 0;
}

// Keeps a place for the client and sends it the level, the clocks, its id and its team. No player
// is made yet: that waits for the connection, in multi_join_admit. The acceptance is a plain
// datagram and may be lost; the client's repeated request then brings it again.
void multi_accept_join(const net_addr &from, const multi_join_request &req) {
    pending_join &j = pending_place(from);
    // A repeated request keeps the id it was given: its acceptance may be
    // on the way.
    bool again = j.used && bxnet_addr_compare(j.from, from, true) == 0;
    uint8_t id = again ? j.net_id : multi_get_next_net_id();
    if (id == MULTI_NO_NET_ID) {
        deny(from, MULTI_DENY_FULL);
        return;
    }
    // Like the id, the team is kept for a repeated request, so two acceptances name the same one.
    if (!again) j.team = static_cast<uint8_t>(multi_team_for_new_player());
    j.used = true;
    j.from = from;
    j.req = req;
    j.net_id = id;
    j.since = multi_now_ms();
    // A connection left over from this address would be taken for the new one.
    multi_close_connections_of(from);

    // multi_handle_join_accept reads these fields in this order.
    multi_writer a(MULTI_MSG_JOIN_ACCEPT);
    a.str(level.current_file_name);
    a.u32(multi_level_checksum(level.current_file_name));
    a.u32(static_cast<uint32_t>(netgame.game_type));
    a.u32(netgame.flags);
    a.f32(level.level_time);
    a.f32(netgame.time_limit_end);
    a.f32(netgame.extra_time);
    a.u8(id);
    a.u32(j.team ? NETPLAYER_JOINING | NETPLAYER_BLUE : NETPLAYER_JOINING);
    multi_send_raw(from, a.data(), a.finish());
}

// Turns an accepted join into a player once its connection has come, tells the connected players
// of it and sends it the roster. Returns null when the peer has no accepted join or no place is
// left.
player *multi_join_admit(int socket, const net_addr &peer) {
    pending_join *j = pending_of(peer);
    if (!j) return nullptr;
    // Copied because the place is emptied before the checks; a connection that then finds no room
    // gives its place up as well.
    pending_join join = *j;
    *j = pending_join{};
    // Others may have taken the last places while this one connected.
    player *p = multi_player_count() < netgame.max_players && !multi_player_find_by_id(join.net_id)
                    ? player_create(false)
                    : nullptr;
    if (!p) {
        char where[48];
        bxnet_addr_to_string(where, sizeof where, peer);
        console_printf("No place left for %s (%s) when it connected.\n", join.req.name, where);
        return nullptr;
    }
    player_set_name(p, join.req.name);
    p->team = join.team;
    // An index past the classes would name no body: the default class.
    p->entity_class = join.req.entity_class < MULTI_MAX_ENTITY_CLASSES
                          ? static_cast<int32_t>(join.req.entity_class)
                          : 0;
    net_player &n = *p->net;
    n.addr = peer;
    n.net_id = join.net_id;
    n.socket = socket;
    n.flags = join.team ? uint32_t{NETPLAYER_BLUE} : 0u;
    n.state_step = MULTI_STATE_NONE;
    // The rate arrives as any 32-bit number. Widened to 64 bits, 4000000000 stays large and is
    // held to MULTI_MAX_RATE instead of turning negative.
    n.update_rate = std::clamp(static_cast<int64_t>(join.req.rate), int64_t{MULTI_MIN_RATE},
                               int64_t{MULTI_MAX_RATE});

    multi_writer np(MULTI_MSG_NEW_PLAYER);
    np.u8(n.net_id);
    np.u32(peer.addr);
    np.u16(peer.port);
    np.u32(n.flags);
    np.u32(static_cast<uint32_t>(n.update_rate));
    np.str(p->name);
    int np_len = np.finish();
    player *q = player_list;
    do {
        // The server's own player and the new one are passed over; the new one learns of the
        // others from multi_send_players below.
        if (q != p && q != local_player && q->net && q->net->socket != -1)
            multi_send_reliable_now(q, np.data(), np_len);
        q = q->next;
    } while (q != player_list);

    print_after_name(p, multi_text(708));
    n.join_time = multi_now_ms();
    multi_log_printf("Player %s has joined", p->name);
    multi_send_players(p);
    return p;
}

void multi_join_server_frame() {
    // An acceptance nobody answered is forgotten: it never was a player.
    int32_t now = multi_now_ms();
    for (pending_join &j : pending) {
        if (!j.used) continue;
        // A negative wait, from a stamp later than now, also frees the place, so it cannot be held
        // on to by a clock that went back.
        const int32_t waited = multi_ms_since(j.since, now);
        if (waited < 0 || waited > MULTI_JOIN_CONNECT_MS) j = pending_join{};
    }
}

// An id promised in an acceptance belongs to no player yet, so looking through the players alone
// would not find it taken.
bool multi_join_net_id_reserved(uint8_t id) {
    for (const pending_join &j : pending)
        if (j.used && j.net_id == id) return true;
    return false;
}

// A new client passes here twice. Its first request has no value and is told to ask again; the
// second brings the value back and is accepted. The ordinary refusals are tested first, so a wrong
// password or a full game is reported on the first request.
void multi_handle_join_request(multi_reader &r, const multi_msg_in &m) {
    if (!request_allowed(m.from)) return;
    multi_join_request req;
    if (!read_join_request(r, req)) {
        multi_refuse(m, "a join request cut short");
        return;
    }
    int reason = multi_check_join(m.from, req);
    // Only a request that brings back its address's value is kept.
    if (!reason &&
        (!req.has_value || !nw_AddressValueValid(m.from, MULTI_JOIN_VALUE_KIND, req.value)))
        reason = MULTI_DENY_ASK_AGAIN;
    if (reason) {
        deny(m.from, reason);
        return;
    }
    multi_accept_join(m.from, req);
}

// Only an address with an accepted join may connect; once multi_join_server_frame has dropped the
// place, the client has to ask again.
bool multi_connect_filter(const net_addr &from) {
    return server_side() && pending_of(from) != nullptr;
}

void multi_send_players(player *to) {
    if (!to || !to->net) return;
    player *all[64];
    int n = 0;
    if (player_list) {
        player *p = player_list;
        do {
            if (p != to && p->net && n < 64) all[n++] = p;
            p = p->next;
        } while (p != player_list);
    }
    // Sixteen names may not fit one message: as many messages as it takes,
    // each within the send buffer.
    int at = 0;
    // Runs at least once, even with nobody to list: the client starts loading its level when a
    // roster message comes, so an empty one must be sent too.
    do {
        int count = 0, size = MULTI_HEADER_SIZE + 1;
        // Takes entries until the next would not fit or the one-byte count is full. The loop ends
        // only if each pass takes at least one, so the buffer has to hold the header, the count
        // and the longest possible entry.
        while (at + count < n && count < 255 &&
               size + entry_size(all[at + count]) <= MULTI_BUFFER_SIZE)
            size += entry_size(all[at + count++]);
        multi_writer w(MULTI_MSG_PLAYERS);
        w.u8(static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i) {
            const player *p = all[at + i];
            w.u8(p->net->net_id);
            w.u32(p->net->flags);
            w.u32(p->net->addr.addr);
            w.u16(p->net->addr.port);
            w.str(p->name);
            w.u8(p->team);
        }
        multi_send_reliable(to, w.data(), w.finish());
        at += count;
    } while (at < n);
}

void multi_kick_player(player *p) {
    if (!p || !p->net || p == local_player || !server_side()) return;
    // Its flag and power-ups go back here once they exist.
    uint8_t id = p->net->net_id;
    // Sent while the player is still in the game, so that the notice can reach its client too,
    // which then shows the reason and leaves.
    send_left_game(id, MULTI_LEAVE_KICKED, true, nullptr);
    multi_remove_player(p);
}

// ---- the client's side of a join

void multi_handle_join_accept(multi_reader &r, const multi_msg_in &m) {
    // Only the chosen server's answer counts, and only outside a netgame, so the second of two
    // acceptances changes nothing. All fields are read and checked before the first of them is
    // stored.
    if (game_in_netgame() || !js.chosen || bxnet_addr_compare(m.from, js.server, true) != 0) return;
    char name[LEVEL_NAME_SIZE];
    bool fits = r.str(name, sizeof name);
    uint32_t checksum = r.u32();
    uint32_t type = r.u32();
    uint32_t flags = r.u32();
    float level_time = r.clock_f32();
    float limit_end = r.clock_f32();
    float extra = r.clock_f32();
    uint8_t id = r.u8();
    uint32_t my_flags = r.u32();
    if (!r.ok() || !fits || !multi_level_name_acceptable(name) || type > MULTI_TEAM_DEATHMATCH ||
        id == MULTI_NO_NET_ID || !local_player) {
        multi_refuse(m, "an acceptance that cannot be taken");
        return;
    }
    js.pending = false;
    std::snprintf(level.pending_level_name, sizeof level.pending_level_name, "%s", name);
    level.checksum = checksum;
    level_request_load(name, "");
    // Lets the first roster message of this game start the level load.
    js.level_load_started = false;
    netgame.game_type = static_cast<int>(type);
    level.level_time = level_time;
    netgame.time_limit_end = limit_end;
    netgame.extra_time = extra;
    local_player->team = (my_flags & NETPLAYER_BLUE) ? 1 : 0;

    multi_set_server(false);
    multi_start(true, &m.from);
    multi_set_server(false);
    netgame.flags = flags;
    net_player &n = *local_player->net;
    if (n.socket == -1) {
        notice(multi_text(876), multi_text(877));
        multi_client_leave(id, MULTI_LEAVE_NO_CONNECTION);
        return;
    }
    netgame.server_addr = m.from;
    n.net_id = id;
    // The joining mark belongs to the time before the connection; the server's own record of the
    // player is made without it.
    n.flags = my_flags & ~NETPLAYER_JOINING;
    multi_log_printf("Joined game as %s", local_player->name);
    console_printf("Joined the game as %s.\n", local_player->name);
}

void multi_handle_join_deny(multi_reader &r, const multi_msg_in &m) {
    // The same test as for an acceptance: a refusal from another address, or one that comes after
    // the game was joined, is ignored.
    if (game_in_netgame() || !js.chosen || bxnet_addr_compare(m.from, js.server, true) != 0) return;
    uint8_t reason = r.u8();
    if (!r.ok()) {
        multi_refuse(m, "a refusal without its reason");
        return;
    }
    if (reason == MULTI_DENY_ASK_AGAIN) {
        uint32_t value = r.u32();
        if (!r.ok()) {
            multi_refuse(m, "a request to ask again without its value");
            return;
        }
        // The request again with the value, as long as tries are left.
        if (js.tries < MULTI_JOIN_TRIES) {
            js.request.has_value = true;
            js.request.value = value;
            send_request();
        }
        return;
    }
    // A final refusal: choosing no server stops the repeats before the player is told.
    multi_join_choose_server(nullptr);
    // Reasons below 10 have texts of their own, counted from 866: reason 3 gives 869. Anything
    // from 10 on shares text 875.
    notice(multi_text(876), multi_text(reason >= 10 ? 875 : 866 + reason));
}

void multi_handle_new_player(multi_reader &r, const multi_msg_in &m) {
    if (!client_side()) return;
    uint8_t id = r.u8();
    net_addr addr;
    addr.addr = r.u32();
    addr.port = r.u16();
    uint32_t flags = r.u32();
    uint32_t rate = r.u32();
    char name[PLAYER_NAME_SIZE];
    r.str(name, sizeof name);
    if (!r.ok() || id == MULTI_NO_NET_ID) {
        multi_refuse(m, "a new player that cannot be taken");
        return;
    }
    // The same player may also have come with the roster, so an id already known is left as it is.
    if (multi_player_find_by_id(id)) return;
    player *p = player_create(false);
    if (!p) return;
    player_set_name(p, name);
    p->team = (flags & NETPLAYER_BLUE) ? 1 : 0;
    p->net->net_id = id;
    p->net->addr = addr;
    p->net->flags = flags;
    // A client has no connection to the other players; what it sends goes over the local player's
    // connection to the server.
    p->net->socket = -1;
    p->net->update_rate =
        std::clamp(static_cast<int64_t>(rate), int64_t{MULTI_MIN_RATE}, int64_t{MULTI_MAX_RATE});
    print_after_name(p, multi_text(708));
}

void multi_handle_players(multi_reader &r, const multi_msg_in &m) {
    if (!client_side()) return;
    int count = r.u8();
    struct entry {
        uint8_t id;
        uint32_t flags;
        net_addr addr;
        char name[PLAYER_NAME_SIZE];
        uint8_t team;
    };
    // The count is one byte, so 255 entries hold any roster. The whole message is read before a
    // player is made, so one cut short leaves no half roster behind.
    entry entries[255];
    for (int i = 0; i < count; ++i) {
        entry &e = entries[i];
        e.id = r.u8();
        e.flags = r.u32();
        e.addr.addr = r.u32();
        e.addr.port = r.u16();
        r.str(e.name, sizeof e.name);
        e.team = r.u8();
    }
    if (!r.ok()) {
        multi_refuse(m, "a roster cut short");
        return;
    }
    for (int i = 0; i < count; ++i) {
        const entry &e = entries[i];
        // A player already known, for instance from an earlier new-player message, is not made
        // twice.
        if (e.id == MULTI_NO_NET_ID || multi_player_find_by_id(e.id)) continue;
        player *p = player_create(false);
        if (!p) break;
        player_set_name(p, e.name);
        p->team = e.team ? 1 : 0;
        p->net->net_id = e.id;
        p->net->flags = e.flags;
        // The host gets the address this client reached it at rather than the one in the roster.
        p->net->addr = (e.flags & NETPLAYER_HOST) ? netgame.server_addr : e.addr;
        p->net->socket = -1;
    }
    // The roster may come in several messages; the level loads once.
    if (!js.level_load_started) {
        js.level_load_started = true;
        multi_client_start_level();
    }
}

// ---- leaving

void multi_client_leave(uint8_t net_id, int reason) {
    // For a client only. The server is told first, over the connection if there is one and by a
    // plain datagram if not, and then the game here is taken down.
    if (game_is_server()) return;
    net_player *n = multi_local_net();
    if (n && n->socket != -1) {
        // The server takes a connected player's leave only over its
        // connection.
        multi_writer w(MULTI_MSG_LEFT_GAME);
        w.u8(net_id);
        w.u8(static_cast<uint8_t>(reason));
        multi_send_reliable(local_player, w.data(), w.finish());
        // Sent off now, since the netgame is about to be stopped and the message would otherwise
        // still be waiting.
        multi_flush_player(local_player);
    } else {
        send_left_game(net_id, reason, false, &netgame.server_addr);
    }
    if (!n || n->net_id != net_id) return;
    level_clear_pending_level_name();
    removed_from_game(reason);
}

// Serves both sides. The server takes a leave from the player itself, removes it and tells the
// others; a client takes the server's word about any id, and its own id means that it has been
// removed.
void multi_handle_left_game(multi_reader &r, const multi_msg_in &m) {
    uint8_t id = r.u8();
    uint8_t reason = r.u8();
    if (!r.ok()) {
        multi_refuse(m, "a leave cut short");
        return;
    }
    if (server_side()) {
        // A client speaks only for itself, and once connected only over its
        // connection: a datagram bearing its address is easily forged.
        if (!m.sender || m.sender == local_player || m.sender->net->net_id != id) {
            multi_refuse(m, "a leave for another player");
            return;
        }
        if (!m.reliable && m.sender->net->socket != -1) {
            multi_refuse(m, "a leave outside the player's connection");
            return;
        }
        // The name is printed before the record goes. After the removal only the id read from the
        // message is used, and the notice goes to those who remain.
        print_after_name(m.sender, leave_text(reason));
        // Its flag and power-ups go back here once they exist.
        multi_remove_player(m.sender);
        send_left_game(id, reason, true, nullptr);
        return;
    }
    if (!client_side()) return;
    player *p = multi_player_find_by_id(id);
    if (!p) return;
    if (p == local_player) {
        removed_from_game(reason);
        return;
    }
    print_after_name(p, leave_text(reason));
    multi_remove_player(p);
}

void multi_handle_end_game(multi_reader &, const multi_msg_in &) {
    if (!client_side()) return;
    multi_stop();
    gameseq_set_state(GS_LEAVE_GAME, true);
    notice(multi_text(878), multi_text(879));
}

// ---- the game state

void multi_handle_state_info_req(multi_reader &r, const multi_msg_in &m) {
    // The client names the level it has loaded. If the titles differ, it stands in another level
    // than the server and is removed; otherwise the game state is sent.
    if (!server_side() || !m.sender || m.sender == local_player) return;
    char title[LEVEL_TITLE_SIZE];
    r.str(title, sizeof title);
    if (!r.ok()) {
        multi_refuse(m, "a state request cut short");
        return;
    }
    player *p = m.sender;
    char mine[LEVEL_TITLE_SIZE];
    str_copy_printable(mine, sizeof mine, level.title);
    if (str_icmp(title, mine) != 0) {
        // Kept for the notice, because p must not be used once it is removed.
        uint8_t id = p->net->net_id;
        print_after_name(p, leave_text(MULTI_LEAVE_WRONG_LEVEL));
        multi_remove_player(p);
        send_left_game(id, MULTI_LEAVE_WRONG_LEVEL, true, nullptr);
        return;
    }
    // Craters, entities, items, clutter, remote charges, the flags and the
    // glass go to the joiner here, in this order, once they are replicated.
    multi_send_world_craters(p);
    multi_send_entity_creates_to(p);
    multi_send_world_state(p);
    multi_send_netgame_update(p);
    // Closes the transfer, so whatever is added to the state has to be sent before it.
    multi_writer done(MULTI_MSG_STATE_INFO_DONE);
    multi_send_reliable(p, done.data(), done.finish());
    p->net->state_step = MULTI_STATE_DONE;
}

void multi_handle_state_info_done(multi_reader &, const multi_msg_in &) {
    // The message alone is not enough: while multi_world_state_done() says no, the step stays at
    // asked, and multi_wait_state_step goes on waiting until its time runs out.
    if (!client_side() || !multi_world_state_done()) return;
    if (net_player *n = multi_local_net()) n->state_step = MULTI_STATE_DONE;
}

void multi_handle_client_in_game(multi_reader &r, const multi_msg_in &m) {
    uint8_t id = r.u8();
    // A client may report only itself as in the game.
    if (!r.ok() || !m.sender || m.sender->net->net_id != id) {
        multi_refuse(m, "an in-game notice for another player");
        return;
    }
    m.sender->net->flags |= NETPLAYER_IN_GAME;
}

// ---- names

void multi_send_name_change() {
    // The server tells everyone itself; a client sends the name to the server, whose handler
    // passes it on.
    if (!game_in_netgame() || !local_player || !local_player->net) return;
    multi_writer w(MULTI_MSG_NAME_CHANGE);
    w.u8(local_player->net->net_id);
    w.str(local_player->name);
    int n = w.finish();
    if (game_is_server())
        multi_broadcast_reliable(w.data(), n);
    else
        multi_send_reliable(local_player, w.data(), n);
}

// The local player's name; in a netgame it goes to the others at once.
namespace {

void name_cmd() {
    console_get_arg(ARG_WORD | ARG_QUOTE | ARG_EOL);
    if (console_run) {
        if (!local_player) return;
        if ((console_arg_type & ARG_EOL) || !console_arg_raw[0]) {
            console_printf("Usage: name <Your_name>\n");
            return;
        }
        // This test also protects the copy below: PLAYER_NAME_SIZE has to stay larger than
        // PLAYER_NAME_TYPED_MAX.
        if (std::strlen(console_arg_raw) > PLAYER_NAME_TYPED_MAX) {
            console_printf("Name must be %d characters or less\n", PLAYER_NAME_TYPED_MAX);
            return;
        }
        char name[PLAYER_NAME_SIZE];
        std::memcpy(name, console_arg_raw, std::strlen(console_arg_raw) + 1);
        // A percent sign or backslash becomes an underscore, so "a%b" is stored as "a_b".
        for (char *c = name; *c; ++c)
            if (*c == '%' || *c == '\\') *c = '_';
        player_set_name(local_player, name);
        if (game_in_netgame()) {
            multi_send_name_change();
            if (game_is_server())
                std::snprintf(netgame.server_name, sizeof netgame.server_name, "%s's game",
                              local_player->name);
        }
    }
    if (console_help) console_printf("Usage: name <Your_name>\n");
}

console_command name_command("name", "Set player name", name_cmd);

} // namespace

// The server accepts a change only from the player it concerns and passes it on to everyone; a
// client applies what the server sends. The player who changed its name gets its own change back
// and drops it, as the name is the same by then.
void multi_handle_name_change(multi_reader &r, const multi_msg_in &m) {
    uint8_t id = r.u8();
    char name[PLAYER_NAME_SIZE];
    r.str(name, sizeof name);
    if (!r.ok()) {
        multi_refuse(m, "a name change cut short");
        return;
    }
    player *p;
    if (server_side()) {
        if (!m.sender || m.sender->net->net_id != id) {
            multi_refuse(m, "a name change for another player");
            return;
        }
        p = m.sender;
    } else {
        p = multi_player_find_by_id(id);
    }
    if (!p) return;
    // The name goes through player_set_name on a spare record first, so the comparison and the
    // message use it in the form it would be stored in.
    player scratch;
    player_set_name(&scratch, name);
    // Case does not count, so going from "bob" to "Bob" is no change and is not announced.
    if (str_icmp(scratch.name, p->name) == 0) return;
    char line[128];
    std::snprintf(line, sizeof line, "%s is now known as %s", p->name, scratch.name);
    multi_print_message(line, 3, "");
    std::memcpy(p->name, scratch.name, sizeof p->name);
    if (server_side()) {
        multi_writer w(MULTI_MSG_NAME_CHANGE);
        w.u8(id);
        w.str(p->name);
        multi_broadcast_reliable(w.data(), w.finish());
    }
}

// ---- the end of a round

uint32_t multi_level_checksum(const char *name) {
    // Remembers the checksum of the last name asked for, so repeated joins in one level do not
    // read the file again. A file that changes under the same name goes unnoticed until another
    // name is asked for or multi_join_forget runs. No name gives 0.
    if (!name || !name[0]) return 0;
    if (str_icmp(name, js.checksum_name) != 0) {
        std::snprintf(js.checksum_name, sizeof js.checksum_name, "%s", name);
        js.checksum = game_file_checksum(name);
    }
    return js.checksum;
}

void multi_level_end(const char *level_name) {
    // The ending flag stays set until multi_level_start, so a second cause for the end in the same
    // round does nothing.
    if (!server_side() || (netgame.flags & NETGAME_LEVEL_ENDING)) return;
    if (player_list) {
        player *p = player_list;
        do {
            // The state each client holds belongs to the old level, so its progress starts over.
            if (p->net) p->net->state_step = MULTI_STATE_NONE;
            p = p->next;
        } while (p != player_list);
    }
    multi_writer w(MULTI_MSG_ENTER_LIMBO);
    multi_broadcast_reliable(w.data(), w.finish());
    // With the running flag off, joins are refused and requests for server information go
    // unanswered until the next level starts.
    netgame.flags = (netgame.flags & ~NETGAME_ROUND_RUNNING) | NETGAME_LEVEL_ENDING;
    if (level_name && level_name[0])
        level_request_load(level_name, "");
    else
        multi_next_map();
    gameseq_set_state(GS_MULTI_LEVEL_END, true);
}

// Sends the clients on to the level that the server has loaded, by name and checksum, and opens
// the game to joins again. The teams are balanced before the clients are told.
void multi_level_start() {
    if (!server_side()) return;
    multi_balance_teams();
    multi_writer w(MULTI_MSG_LEAVE_LIMBO);
    w.str(level.current_file_name);
    w.u32(multi_level_checksum(level.current_file_name));
    multi_broadcast_reliable(w.data(), w.finish());
    netgame.flags = (netgame.flags & ~NETGAME_LEVEL_ENDING) | NETGAME_ROUND_RUNNING;
}

void multi_handle_enter_limbo(multi_reader &, const multi_msg_in &) {
    if (!client_side()) return;
    net_player *n = multi_local_net();
    if (!n) return;
    // Makes multi_wait_state_step ask for the next level's state; the limbo flag set below is what
    // lets multi_handle_leave_limbo change to the loading state.
    n->state_step = MULTI_STATE_NONE;
    n->flags |= NETPLAYER_IN_LIMBO;
    gameseq_set_state(GS_MULTI_LEVEL_END, true);
}

void multi_handle_leave_limbo(multi_reader &r, const multi_msg_in &m) {
    if (!client_side()) return;
    char name[LEVEL_NAME_SIZE];
    bool fits = r.str(name, sizeof name);
    uint32_t checksum = r.u32();
    if (!r.ok() || !fits || !multi_level_name_acceptable(name)) {
        multi_refuse(m, "a next level that cannot be taken");
        return;
    }
    // The name and checksum are kept because multi_client_level_init compares the client's own
    // file with them before the level is used.
    std::snprintf(level.pending_level_name, sizeof level.pending_level_name, "%s", name);
    level.checksum = checksum;
    level_request_load(name, "");
    net_player *n = multi_local_net();
    if (n && (n->flags & NETPLAYER_IN_LIMBO)) {
        n->flags &= ~NETPLAYER_IN_LIMBO;
        gameseq_set_state(GS_LOAD_LEVEL, true);
    } else {
        level_clear_pending_level_name();
    }
}

// ---- game states 32 and 33

void multi_wait_state_enter(int) {
    js.wait_due = multi_ms_after(multi_now_ms(), MULTI_WAIT_STATE_MS);
}

// Called again and again while the client waits; true means keep waiting. The step goes from none
// to asked when the request is sent, and to done when multi_handle_state_info_done accepts the end
// of the transfer. Then the client asks for a body and enters gameplay.
bool multi_wait_state_step() {
    net_player *n = multi_local_net();
    if (!client_side() || !n) return false;
    if (n->state_step == MULTI_STATE_NONE) {
        // Comes before the request, so that the transfer is set up by the time its first part
        // arrives. The changed step keeps both from being done twice.
        multi_world_transfer_start();
        multi_writer w(MULTI_MSG_STATE_INFO_REQ);
        w.str(level.title);
        multi_send_reliable(local_player, w.data(), w.finish());
        n->state_step = MULTI_STATE_ASKED;
    }
    // A finished transfer still has to wait while delvecut has work queued or running, so play
    // does not begin in a level that is still being cut.
    if (n->state_step == MULTI_STATE_DONE && !delvecut_get_num_queued() && !delvecut_is_busy()) {
        // Until the body comes the view stands still at a respawn point.
        if (camera *c = local_player->camera; c && c->entity) {
            vector pos;
            matrix orient;
            multi_pick_respawn_point(&pos, &orient, local_player);
            camera_set_pos(c, pos);
            camera_set_orient(c, orient);
            camera_relink(c);
            c->mode = CAMERA_STILL;
        }
        multi_send_respawn_request(local_player->multi_character, n->net_id);
        gameseq_set_state(GS_GAMEPLAY, false);
        return false;
    }
    // Tested after the finished case, so a state completed just as the time runs out still leads
    // into the game. The limit counts from entering this state and covers the cutting as well.
    if (multi_due(js.wait_due, multi_now_ms())) {
        multi_client_leave(n->net_id, MULTI_LEAVE_STATE_TIMEOUT);
        return false;
    }
    return true;
}

void multi_level_end_enter(int) {
    js.limbo_due = multi_ms_after(multi_now_ms(), MULTI_LIMBO_MS);
    // Leaving gameplay paused the world, yet it goes on between levels:
    // the round's last death still plays out on every machine.
    game_unpause(true);
    // What follows is for someone watching: a dedicated server, or a machine without a local
    // player, stops here.
    if (zq_dedicated || !local_player) return;
    // The round's end is watched from one of the level's fixed cameras; the
    // flash comes with the HUD.
    if (camera *c = local_player->camera; c && c->entity) {
        camera_random_fixed();
        c->mode = CAMERA_FIXED;
    }
    bool won = false;
    if (netgame.game_type == MULTI_DEATHMATCH && game_player_count() >= 2) {
        // The local score must be higher than every other one: at 10 against 10 neither side has
        // won and both hear the losing sound. With fewer than two players nobody wins.
        won = true;
        player *p = player_list;
        do {
            if (p != local_player && p->score.score >= local_player->score.score) won = false;
            p = p->next;
        } while (p != player_list);
    }
    snd_play(won ? SOUND_WON : SOUND_LOST, 0, 0.0f, 1.0f);
}

// Only the server leaves by the clock. A client stays until multi_handle_leave_limbo changes its
// state, so it does not load before the server has named the level.
bool multi_level_end_step() {
    if (!game_is_server() || !multi_due(js.limbo_due, multi_now_ms())) return true;
    gameseq_set_state(GS_LOAD_LEVEL, true);
    return false;
}

// Tells the server that this client is now playing; multi_handle_client_in_game sets the flag
// there. On the server itself it does nothing.
void multi_gameplay_entered() {
    if (!client_side() || !local_player || !local_player->net) return;
    multi_writer w(MULTI_MSG_CLIENT_IN_GAME);
    w.u8(local_player->net->net_id);
    multi_send_reliable(local_player, w.data(), w.finish());
}

// False stops the level from being used. A client whose file does not match the server's leaves
// the game, with the server told why; a server or a game without a network passes straight
// through.
bool multi_client_level_init() {
    if (!client_side()) return true;
    net_player *n = multi_local_net();
    if (multi_level_file_matches(level.pending_level_name, level.checksum)) {
        level_request_load(level.pending_level_name, "");
        return true;
    }
    if (n) multi_client_leave(n->net_id, MULTI_LEAVE_LEVEL_DIFFERS);
    return false;
}

// The name comes from the server and is used to find a file. It needs at least one character
// before ".zql", so "a.zql" passes and ".zql" does not. Slashes, backslashes and colons are
// outside the allowed set, which keeps the name from pointing into another directory. A leading
// dot is refused too, and null counts as empty.
bool multi_level_name_acceptable(const char *name) {
    size_t n = name ? std::strlen(name) : 0;
    if (n < 5 || n > MULTI_LEVEL_NAME_MAX || str_icmp(name + n - 4, ".zql") != 0) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || c == '.';
        if (!plain) return false;
    }
    return name[0] != '.';
}

// Clears both sides' traces of a game: the client's attempt with its chosen server, the remembered
// level checksum, the request allowances and the accepted joins, whose ids are free again.
void multi_join_forget() {
    js = join_state{};
    requests.clear();
    for (pending_join &j : pending)
        j = pending_join{};
}
