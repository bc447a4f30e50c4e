/*
 * Frames payloads as a type byte, a 16-bit length and the bytes, and splits received buffers by
 * the same rule. A game_peer gathers what arrives in its inbox, where take looks messages up by
 * type, so a wait can pass over messages that come early. Joining runs in a fixed order: server
 * information, join request, reliable connection, player list, state request, in-game notice. Each
 * of these waits pumps the server's run() and the peer's work() in turn within one shared time
 * limit.
 */
#include "tools/net_game.h"

#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/net/nw.h"
#include "ysdk/timer/timer.h"

#include <cstring>

net_bytes game_msg(uint8_t type, const net_bytes &payload, int length_field) {
    net_bytes b{type};
    // A two-byte payload gets the length bytes 2, 0; passing length_field 10 writes 10 instead and
    // leaves the payload alone, which makes a message that claims more than it holds. Sizes above
    // 65535 wrap.
    put_u16le(b, static_cast<uint16_t>(length_field < 0 ? payload.size() : length_field));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

void put_game_str(net_bytes &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

net_bytes join_request_msg(const join_request_fields &f) {
    net_bytes p{f.version};
    put_game_str(p, f.name);
    put_u32le(p, f.entity_class);
    put_game_str(p, f.password);
    put_u32le(p, f.tables_size);
    put_u32le(p, f.tables_checksum);
    put_u32le(p, f.rate);
    if (f.value) put_u32le(p, *f.value);
    return game_msg(MULTI_MSG_JOIN_REQUEST, p);
}

bool read_join_ask_again(const net_bytes &deny_payload, uint32_t *value) {
    game_payload_reader r{deny_payload};
    // An empty payload reads as reason 0 and counts as a refusal, with *value untouched.
    if (r.u8() != MULTI_DENY_ASK_AGAIN) return false;
    *value = r.u32();
    return !r.bad;
}

net_bytes left_game_msg(uint8_t net_id, uint8_t reason) {
    return game_msg(MULTI_MSG_LEFT_GAME, {net_id, reason});
}

net_bytes name_change_msg(uint8_t net_id, const std::string &name) {
    net_bytes p{net_id};
    put_game_str(p, name);
    return game_msg(MULTI_MSG_NAME_CHANGE, p);
}

namespace {

// A message whose payload is one string.
net_bytes string_msg(uint8_t type, const std::string &text) {
    net_bytes p;
    put_game_str(p, text);
    return game_msg(type, p);
}

} // namespace

net_bytes state_info_req_msg(const std::string &title) {
    return string_msg(MULTI_MSG_STATE_INFO_REQ, title);
}

net_bytes client_in_game_msg(uint8_t net_id) {
    return game_msg(MULTI_MSG_CLIENT_IN_GAME, {net_id});
}

net_bytes chat_line_msg(uint8_t sender, uint8_t mode, const std::string &text) {
    net_bytes p{sender, mode};
    put_game_str(p, text);
    return game_msg(MULTI_MSG_CHAT_LINE, p);
}

net_bytes rcon_request_msg(const std::string &password) {
    return string_msg(MULTI_MSG_RCON_REQUEST, password);
}

net_bytes rcon_msg(const std::string &line) {
    return string_msg(MULTI_MSG_RCON, line);
}

std::vector<game_msg_in> split_game_msgs(const uint8_t *data, int length, bool reliable) {
    std::vector<game_msg_in> out;
    int at = 0;
    // A header takes three bytes. With 8 bytes holding a message of size 2 and then a header
    // claiming 5, the first ends at 5, the second would end at 13, and splitting stops there. An
    // empty payload still moves on by 3, so the loop ends.
    while (length - at >= 3) {
        int size = data[at + 1] | data[at + 2] << 8;
        if (at + 3 + size > length) break;
        out.push_back({data[at], net_bytes(data + at + 3, data + at + 3 + size), reliable});
        at += 3 + size;
    }
    return out;
}

// ---- reading payloads

uint8_t game_payload_reader::u8() {
    // A failed read doesn't move the position, and bad stays set, so callers can read all the
    // fields and check once at the end.
    if (at + 1 > b.size()) {
        bad = true;
        return 0;
    }
    return b[at++];
}

uint16_t game_payload_reader::u16() {
    // The low byte is read in a statement of its own because the operands of | have no fixed order
    // of evaluation.
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t game_payload_reader::u32() {
    uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
}

float game_payload_reader::f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string game_payload_reader::str() {
    std::string s;
    for (;;) {
        if (at >= b.size()) {
            // Text without its closing zero is still returned as far as it went, with bad set.
            bad = true;
            return s;
        }
        char c = static_cast<char>(b[at++]);
        if (!c) return s;
        s += c;
    }
}

bool read_join_accept(const net_bytes &payload, join_accept_fields &out) {
    game_payload_reader r{payload};
    out.level = r.str();
    out.checksum = r.u32();
    out.game_type = r.u32();
    out.flags = r.u32();
    out.level_time = r.f32();
    out.limit_end = r.f32();
    out.extra = r.f32();
    out.net_id = r.u8();
    out.player_flags = r.u32();
    return !r.bad;
}

bool read_game_info(const net_bytes &payload, game_info_fields &out) {
    game_payload_reader r{payload};
    out.version = r.u8();
    out.server_name = r.str();
    out.game_type = r.u8();
    out.players = r.u8();
    out.max_players = r.u8();
    out.level_title = r.str();
    out.reserved = r.str();
    out.flags = r.u8();
    return !r.bad;
}

// ---- the peer

game_peer::game_peer(uint32_t local) {
    e = net_endpoint_create();
    select();
    // If opening fails, port stays 0. The server's port starts at 0 too and must be set before
    // anything is sent.
    if (bxnet_open_at(local, 0)) port = bxnet_bound_port();
    unselect();
    server = {NET_LOOPBACK, 0};
}

game_peer::~game_peer() {
    net_endpoint_destroy(e);
}

// There is one slot for the earlier endpoint, so select and unselect can't nest on one peer: a
// second select would store the peer's own endpoint over it. A sleep hook running during connect()
// must therefore not call this same peer.
void game_peer::select() {
    was_ = net_endpoint_select(e);
}

void game_peer::unselect() {
    net_endpoint_select(was_);
}

void game_peer::send_raw(const net_bytes &messages) {
    select();
    bxnet_send(server, messages.data(), static_cast<int>(messages.size()));
    unselect();
}

void game_peer::send_reliable(const net_bytes &messages) {
    select();
    nw_SendReliable(socket, messages.data(), static_cast<int>(messages.size()));
    unselect();
}

void game_peer::work() {
    select();
    nw_WorkReliable();
    uint8_t buf[2048];
    net_addr from;
    int n;
    while ((n = bxnet_take(buf, &from, BXNET_CHANNEL_GAME)) >= 0) {
        // Datagrams from other senders are dropped before they are split.
        if (bxnet_addr_compare(from, server, true) != 0) continue;
        for (game_msg_in &m : split_game_msgs(buf, n, false)) {
            // A ping on the game channel gets its answer as a plain datagram and never reaches the
            // inbox; one in a reliable packet is queued like other messages.
            if (m.type == MULTI_MSG_PING) {
                net_bytes pong = game_msg(MULTI_MSG_PONG);
                bxnet_send(server, pong.data(), static_cast<int>(pong.size()));
                continue;
            }
            inbox.push_back(std::move(m));
        }
    }
    // Skipped until connect() has given a socket.
    while (socket >= 0 && (n = nw_ReceiveReliable(socket, buf, sizeof buf)) > 0)
        for (game_msg_in &m : split_game_msgs(buf, n, true))
            inbox.push_back(std::move(m));
    unselect();
}

bool game_peer::connect() {
    select();
    nw_ConnectToServer(&socket, server);
    bool ok = socket >= 0 && net_get_reliable_socket_status(socket) == NW_CONNECTED;
    unselect();
    return ok;
}

bool game_peer::take(uint8_t type, game_msg_in *out) {
    for (size_t i = 0; i < inbox.size(); ++i) {
        if (inbox[i].type != type) continue;
        if (out) *out = inbox[i];
        // The rest keep their order, so repeated calls for a type return its messages oldest
        // first.
        inbox.erase(inbox.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

namespace {

// Waits for a message of a type, pumping run() and the peer's work; the
// ask, when given, goes at once and again each second (a server answers
// one address a few times a second). A join's refusal ends the wait, and
// its request to ask again with a value makes the ask carry it.
bool wait_for_msg(game_peer &p, uint8_t type, game_msg_in *out, join_request_fields *join,
                  void (*run)(), int32_t start, int limit_ms, int *deny_reason) {
    // Stays empty for types that the server sends unasked or that were requested over the reliable
    // socket; those waits only listen.
    net_bytes ask;
    if (type == MULTI_MSG_GAME_INFO) ask = game_msg(MULTI_MSG_GAME_INFO_REQUEST);
    if (join) ask = join_request_msg(*join);
    int32_t asked = timer_get(1000);
    if (!ask.empty()) p.send_raw(ask);
    // The caller passes the start, so several waits can share one limit: of 5000 ms, 1200 spent on
    // the information leaves 3800 for the rest. Nothing in this loop sleeps, so under the virtual
    // clock something such as run() has to move the time on.
    while (timer_get(1000) - start < limit_ms) {
        if (run) run();
        p.work();
        // Looked for before a refusal, so an acceptance in the inbox wins. A message left from
        // before the call also satisfies the wait.
        if (p.take(type, out)) return true;
        if (join && p.take(MULTI_MSG_JOIN_DENY, out)) {
            uint32_t value = 0;
            if (read_join_ask_again(out->payload, &value)) {
                join->value = value;
                ask = join_request_msg(*join);
                p.send_raw(ask);
                // The new request restarts the one-second pause, so it isn't repeated at once.
                asked = timer_get(1000);
                continue;
            }
            // -1 stands for a refusal without a reason byte; on a timeout *deny_reason is left as
            // it was.
            if (deny_reason) *deny_reason = out->payload.empty() ? -1 : out->payload[0];
            return false;
        }
        if (!ask.empty() && timer_get(1000) - asked >= 1000) {
            p.send_raw(ask);
            asked = timer_get(1000);
        }
    }
    return false;
}

} // namespace

bool game_peer::request_join(join_request_fields &f, void (*run)(), int limit_ms,
                             join_accept_fields *accepted, int *deny_reason) {
    game_msg_in m;
    // The acceptance is parsed only once the wait has filled m; one that is cut short counts as
    // failure too.
    return wait_for_msg(*this, MULTI_MSG_JOIN_ACCEPT, &m, &f, run, timer_get(1000), limit_ms,
                        deny_reason) &&
           read_join_accept(m.payload, *accepted);
}

bool game_peer::join(const join_request_fields &f, void (*run)(), int limit_ms, int *deny_reason) {
    const int32_t start = timer_get(1000);
    game_msg_in m;
    game_info_fields info;
    if (!wait_for_msg(*this, MULTI_MSG_GAME_INFO, &m, nullptr, run, start, limit_ms, nullptr) ||
        !read_game_info(m.payload, info))
        return false;
    level_title = info.level_title;
    // A copy, since the wait may store the server's value in it and f belongs to the caller.
    join_request_fields asking = f;
    join_accept_fields a;
    if (!wait_for_msg(*this, MULTI_MSG_JOIN_ACCEPT, &m, &asking, run, start, limit_ms,
                      deny_reason) ||
        !read_join_accept(m.payload, a))
        return false;
    net_id = a.net_id;
    if (!connect()) return false;
    // From here the server's messages come without a repeated ask. Those of other types stay in
    // the inbox for the caller.
    if (!wait_for_msg(*this, MULTI_MSG_PLAYERS, nullptr, nullptr, run, start, limit_ms, nullptr))
        return false;
    send_reliable(state_info_req_msg(level_title));
    if (!wait_for_msg(*this, MULTI_MSG_STATE_INFO_DONE, nullptr, nullptr, run, start, limit_ms,
                      nullptr))
        return false;
    send_reliable(client_in_game_msg(net_id));
    return true;
}
