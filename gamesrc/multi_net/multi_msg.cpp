/*
 * Frames, queues, sends and checks the messages of a netgame. A writer frames a message, and the
 * send calls count it and put it in a player's buffer, which a flush or a lack of room passes to
 * the transport. Incoming datagrams are first judged as a whole by their first type and sender,
 * then each message by the table's direction and channels; refusals raise one shared set of
 * counters. On the server every player also has a send allowance, charged for what leaves and
 * asked before traffic that can wait is sent.
 */
#include "gamesrc/multi_net/multi_msg.h"

#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_net/multi_tracker.h"
#include "gamesrc/player/player.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/net/nw.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Shorthands for the table below. Channel bits combine: left_game with R | RAW is taken from a
// reliable packet and from a datagram, team_change with R alone only from a reliable packet.
constexpr uint8_t S = MULTI_TO_SERVER, C = MULTI_TO_CLIENT, B = MULTI_BOTH_WAYS;
constexpr uint8_t RAW = MULTI_CH_RAW, U = MULTI_CH_UNRELIABLE, R = MULTI_CH_RELIABLE;

multi_drop_counts drops;

// The reason comes as a pointer to member, so passing &multi_drop_counts::paced raises
// drops.paced. The type may be out of range; its name is then "unknown".
void refuse(uint32_t multi_drop_counts::*counter, int type, const net_addr &from, const char *why) {
    ++(drops.*counter);
    // A flood is counted; the words are made only for the lines printed.
    char text[48] = "";
    if (bxnet_log_due()) bxnet_addr_to_string(text, sizeof text, from);
    bxnet_log("game: %s from %s refused: %s", multi_message_name(type), text, why);
}

bool from_server(const net_addr &from) {
    return game_in_netgame() && bxnet_addr_compare(from, netgame.server_addr, true) == 0;
}

bool client_side_in_netgame() {
    return game_in_netgame() && !game_is_server();
}

net_addr destination(const player *p) {
    return game_is_server() ? p->net->addr : netgame.server_addr;
}

// The player whose buffers take a message: on a client always the local
// one, whose buffers carry everything for the server. Null when it has no
// reliable connection (such a player receives nothing at all).
player *target(player *p) {
    if (client_side_in_netgame()) p = local_player;
    if (!p || !p->net || p->net->socket == -1) return nullptr;
    return p;
}

// A spoiled writer finishes with length 0, below the 3 header bytes, and is stopped here. The
// upper limit lets queue() rely on a message fitting an emptied buffer.
bool message_ok(const uint8_t *msg, int length) {
    return msg && length >= MULTI_HEADER_SIZE && length <= MULTI_BUFFER_SIZE;
}

void queue(player *p, const uint8_t *msg, int length, bool reliable) {
    if (!message_ok(msg, length)) return;
    p = target(p);
    if (!p) return;
    net_player &n = *p->net;
    multi_stats_add(n.stats, length, MULTI_STATS_SENT, msg[0]);
    // A reference, because a flush sets the count to 0 and the copy must then start at the front.
    // With 500 bytes waiting, a message of 20 would make 520, over 512, so the 500 leave first and
    // the message goes to offset 0.
    int32_t &count = reliable ? n.reliable_count : n.unreliable_count;
    if (count + length > MULTI_BUFFER_SIZE) {
        if (reliable)
            multi_flush_reliable(p);
        else
            multi_flush_unreliable(p);
    }
    std::memcpy((reliable ? n.reliable : n.unreliable) + count, msg, static_cast<size_t>(length));
    count += length;
}

void broadcast(const uint8_t *msg, int length, bool reliable) {
    if (!player_list) return;
    player *p = player_list;
    int n = game_player_count();
    for (int i = 0; i < n; ++i, p = p->next) {
        if (game_is_server() && p == local_player) continue;
        queue(p, msg, length, reliable);
    }
}

} // namespace

// One row per type, in type order.
const multi_message_row multi_message_table[MULTI_NUM_MESSAGE_TYPES] = {
    {0, "game_info_request", S, RAW},
    {1, "game_info", C, RAW},
    {2, "join_request", S, RAW},
    {3, "join_accept", C, RAW},
    {4, "join_deny", C, RAW},
    {5, "new_player", C, R},
    {6, "players", C, R},
    {7, "left_game", B, R | RAW},
    {8, "end_game", C, R},
    {9, "state_info_req", S, R},
    {10, "state_info_done", C, R},
    {11, "client_in_game", S, R},
    {12, "chat_line", B, U},
    {13, "name_change", B, R},
    {14, "respawn_request", S, U},
    {15, "trigger_activate", C, U},
    {16, "use_key_pressed", S, U},
    {17, "pregame_boolean", C, R},
    {18, "pregame_glass", C, R},
    {19, "pregame_remote_charge", C, R},
    {20, "suicide", S, U},
    {21, "enter_limbo", C, R},
    {22, "leave_limbo", C, R},
    {23, "team_change", B, R},
    {24, "ping", C, RAW},
    {25, "pong", S, RAW},
    {26, "netgame_update", C, U},
    {27, "rate_change", B, R},
    {28, "select_weapon_request", S, R},
    {29, "clutter_update", C, R},
    {30, "clutter_kill", C, R},
    {31, "ctf_flag_picked_up", C, R},
    {32, "ctf_flag_captured", C, R},
    {33, "ctf_flag_update", C, R},
    {34, "ctf_flag_returned", C, R},
    {35, "ctf_flag_dropped", C, R},
    {36, "remote_charge_kill", C, R},
    {37, "obj_update", B, U},
    {38, "obj_damage", C, U | R},
    {39, "obj_kill", C, R},
    {40, "item_apply", C, R},
    {41, "boolean", C, R},
    {42, "mover_update", B, RAW | U | R},
    {43, "respawn", C, R},
    {44, "entity_create", C, R},
    {45, "item_create", C, R},
    {46, "reload", C, U},
    {47, "reload_request", S, R},
    {48, "weapon_fire", B, U},
    {49, "fall_damage", S, U},
    {50, "rcon_request", S, R},
    {51, "rcon", S, R},
};

const char *multi_message_name(int type) {
    if (type < 0 || type >= MULTI_NUM_MESSAGE_TYPES) return "unknown";
    return multi_message_table[type].name;
}

// ---- what is worth reading

bool multi_admit_datagram(int channel, const uint8_t *data, int length, const net_addr &from) {
    if (channel == BXNET_CHANNEL_TRACKER) {
        // Only the tracker's answers are read.
        net_addr tracker = multi_tracker_address();
        // Without a port no tracker address has been set, so nothing on its channel is taken.
        return tracker.port && bxnet_addr_compare(from, tracker, true) == 0;
    }
    if (channel != BXNET_CHANNEL_GAME) return true;
    // Nothing would be dispatched of a datagram that starts with no whole
    // header or an unknown type.
    if (length < MULTI_HEADER_SIZE) {
        ++drops.cut_short;
        return false;
    }
    const uint8_t type = data[0];
    if (type >= MULTI_NUM_MESSAGE_TYPES) {
        ++drops.unknown_type;
        return false;
    }
    bool known = game_in_netgame() && (game_is_server() ? multi_player_find_by_addr(from) != nullptr
                                                        : from_server(from));
    if (known) return true;
    // A stranger sends one message a datagram, of the few types it may: a
    // server's search and join, or a server's answers to them.
    switch (type) {
    // Both sides' types pass here whichever side this is; a join request that reaches a client is
    // refused later, by its direction, in multi_admissible.
    case MULTI_MSG_GAME_INFO_REQUEST:
    case MULTI_MSG_GAME_INFO:
    case MULTI_MSG_JOIN_REQUEST:
    case MULTI_MSG_JOIN_ACCEPT:
    case MULTI_MSG_JOIN_DENY:
        return true;
    default:
        ++drops.unknown_sender;
        return false;
    }
}

// ---- the reader

const uint8_t *multi_reader::take(int n) {
    // A read that does not fit consumes nothing but ends all reading. With 10 bytes and 8 read,
    // take(4) fails as 4 > 2, and the last 2 can no longer be had.
    if (bad_ || n > n_ - pos_) {
        bad_ = true;
        return nullptr;
    }
    const uint8_t *at = p_ + pos_;
    pos_ += n;
    return at;
}

// A failed read gives 0, so a handler can read all its fields first and test ok() once before
// using them.
uint8_t multi_reader::u8() {
    const uint8_t *at = take(1);
    return at ? at[0] : 0;
}

uint16_t multi_reader::u16() {
    const uint8_t *at = take(2);
    return at ? wire_get_u16(at) : 0;
}

uint32_t multi_reader::u32() {
    const uint8_t *at = take(4);
    return at ? wire_get_u32(at) : 0;
}

float multi_reader::f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float multi_reader::finite_f32() {
    float v = f32();
    if (!std::isfinite(v)) {
        bad_ = true;
        return 0.0f;
    }
    return v;
}

float multi_reader::clock_f32() {
    float v = f32();
    if (!game_level_clock_fits(v)) {
        bad_ = true;
        return 0.0f;
    }
    return v;
}

const char *multi_reader::next_str(int *length) {
    if (bad_) return nullptr;
    const void *end = std::memchr(p_ + pos_, 0, static_cast<size_t>(n_ - pos_));
    if (!end) {
        bad_ = true;
        return nullptr;
    }
    const char *s = reinterpret_cast<const char *>(p_ + pos_);
    *length = static_cast<int>(static_cast<const uint8_t *>(end) - (p_ + pos_));
    pos_ += *length + 1;
    return s;
}

// The position moves past the whole string even when out is too small, so the fields behind it
// stay readable and false tells only of the cut. With size 8, seven characters give true and eight
// give false.
bool multi_reader::str(char *out, int size) {
    if (size > 0) out[0] = 0;
    int length = 0;
    const char *s = next_str(&length);
    if (!s) return false;
    if (size <= 0) return length == 0;
    str_copy_printable(out, static_cast<size_t>(size), s);
    return length < size;
}

bool multi_reader::exact_str(char *out, int size) {
    if (size > 0) out[0] = 0;
    int length = 0;
    const char *s = next_str(&length);
    // Also covers a size of 0 or less, as a length is at least 0, so the copy with its terminator
    // stays inside out.
    if (!s || length >= size) return false;
    std::memcpy(out, s, static_cast<size_t>(length) + 1);
    return true;
}

// ---- the writer

multi_writer::multi_writer(uint8_t type) {
    buf_[0] = type;
    buf_[1] = buf_[2] = 0;
}

void multi_writer::put(const void *p, int n) {
    // Once a field did not fit, shorter ones after it are refused too, or the message could leave
    // with a gap. At 510 bytes a u32 would make 514 and spoils it.
    if (spoiled_ || len_ + n > MULTI_BUFFER_SIZE) {
        spoiled_ = true;
        return;
    }
    std::memcpy(buf_ + len_, p, static_cast<size_t>(n));
    len_ += n;
}

void multi_writer::u8(uint8_t v) {
    put(&v, 1);
}

void multi_writer::u16(uint16_t v) {
    uint8_t b[2];
    wire_put_u16(b, v);
    put(b, 2);
}

void multi_writer::u32(uint32_t v) {
    uint8_t b[4];
    wire_put_u32(b, v);
    put(b, 4);
}

void multi_writer::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
}

void multi_writer::str(const char *s) {
    if (!s) s = "";
    put(s, static_cast<int>(std::strlen(s)) + 1);
}

int multi_writer::finish() {
    if (spoiled_) return 0;
    // The field counts the payload only: a message of 20 bytes carries 17 here.
    wire_put_u16(buf_ + 1, static_cast<uint16_t>(len_ - MULTI_HEADER_SIZE));
    return len_;
}

// ---- sending

void multi_send_unreliable(player *p, const uint8_t *msg, int length) {
    queue(p, msg, length, false);
}

void multi_send_reliable(player *p, const uint8_t *msg, int length) {
    queue(p, msg, length, true);
}

void multi_broadcast_unreliable(const uint8_t *msg, int length) {
    if (message_ok(msg, length)) broadcast(msg, length, false);
}

void multi_broadcast_reliable(const uint8_t *msg, int length) {
    if (message_ok(msg, length)) broadcast(msg, length, true);
}

void multi_send_reliable_now(player *p, const uint8_t *msg, int length) {
    if (!message_ok(msg, length)) return;
    p = target(p);
    if (!p) return;
    multi_stats_add(p->net->stats, length, MULTI_STATS_SENT, msg[0]);
    // The reliable buffer is passed by and not flushed, so messages still waiting there leave
    // after this one.
    nw_SendReliable(p->net->socket, msg, length);
}

void multi_send_raw(const net_addr &to, const uint8_t *msg, int length) {
    // A datagram the transport did not take costs nothing. One to an address that is no player's,
    // such as a search's answer, is charged to nobody.
    if (!message_ok(msg, length) || !bxnet_send(to, msg, length)) return;
    // A player's datagram is paid from its budget.
    if (game_in_netgame() && game_is_server())
        if (player *p = multi_player_find_by_addr(to); p && p->net && p != local_player)
            multi_send_paid(*p->net, length + 1, multi_now_ms());
}

void multi_flush_unreliable(player *p) {
    if (!p || !p->net) return;
    net_player &n = *p->net;
    if (n.socket != -1 && n.unreliable_count > 0 &&
        bxnet_send(destination(p), n.unreliable, n.unreliable_count) && game_is_server())
        multi_send_paid(n, n.unreliable_count + 1, multi_now_ms());
    // Emptied even when the send failed: unreliable messages are not tried again, and queue()
    // counts on the room.
    n.unreliable_count = 0;
}

// Nothing is paid here, since multi_send_affordable charges reliable traffic from the connection's
// own totals; paying here too would count it twice.
void multi_flush_reliable(player *p) {
    if (!p || !p->net) return;
    net_player &n = *p->net;
    if (n.socket != -1 && n.reliable_count > 0)
        nw_SendReliable(n.socket, n.reliable, n.reliable_count);
    n.reliable_count = 0;
}

void multi_flush_player(player *p) {
    multi_flush_unreliable(p);
    multi_flush_reliable(p);
}

void multi_flush_all() {
    // A frame's datagrams to every player leave in as few system calls as
    // the system allows.
    bxnet_batch_begin();
    if (client_side_in_netgame()) {
        multi_flush_player(local_player);
    } else if (player_list) {
        player *p = player_list;
        int n = game_player_count();
        for (int i = 0; i < n; ++i, p = p->next)
            if (p != local_player) multi_flush_player(p);
    }
    bxnet_batch_end();
}

// ---- what the server sends a player, against the budget of its rate

int multi_send_budget(const net_player &n) {
    // A rate of 5000 gives 4000 bytes a second; a rate of 1000 would give 800 and is raised to
    // 1000.
    return std::max(1000, static_cast<int>(static_cast<float>(n.update_rate) * 0.8f));
}

namespace {

// One full datagram on the way: the most the allowance saves up.
constexpr int64_t FULL_DATAGRAM = MULTI_BUFFER_SIZE + 1 + MULTI_DATAGRAM_HEADERS;

// The allowance is kept in thousandths of a byte, so milliseconds times bytes a second add up
// without a division. A full datagram is 512 + 1 + 28 = 541 bytes, which makes the cap 541000. A
// negative time means not started, and the allowance then begins full.
void grow_allowance(net_player &n, int32_t now) {
    if (n.send_allowance_at < 0) {
        n.send_allowance = FULL_DATAGRAM * 1000;
        n.send_allowance_at = now;
    }
    // When the clock went back, counting restarts from now; the negative span would otherwise take
    // allowance away.
    if (multi_ms_since(n.send_allowance_at, now) < 0) n.send_allowance_at = now;
    // The budget less two full datagrams a window: one the allowance may
    // have saved at a window's start, one of messages that could not wait
    // still unpaid at its end.
    const int64_t per_s = multi_send_budget(n) - 2 * FULL_DATAGRAM * 1000 / MULTI_SEND_WINDOW_MS;
    // The two datagrams held back come to 2 * 541 * 1000 / 15000 = 72 bytes a second, so the
    // lowest budget of 1000 grows by 928, and 100 ms add 92800.
    n.send_allowance =
        std::min(FULL_DATAGRAM * 1000,
                 n.send_allowance + int64_t{multi_ms_since(n.send_allowance_at, now)} * per_s);
    n.send_allowance_at = now;
}

void pay(net_player &n, uint64_t bytes, uint64_t datagrams) {
    // This may go below zero: messages that cannot wait leave anyway, and the debt holds object
    // updates back until time has made it up.
    n.send_allowance -= static_cast<int64_t>(bytes + datagrams * MULTI_DATAGRAM_HEADERS) * 1000;
}

} // namespace

void multi_send_paid(net_player &n, int bytes, int32_t now) {
    // Growing must come first. Paid first, a datagram sent after a long pause would be refilled at
    // once up to the cap and cost nothing.
    grow_allowance(n, now);
    pay(n, static_cast<uint64_t>(std::max(bytes, 0)), 1);
}

bool multi_send_affordable(net_player &n, int32_t now, int bytes) {
    grow_allowance(n, now);
    uint64_t sent = 0, datagrams = 0;
    if (n.socket != -1 && nw_GetSent(n.socket, &sent, &datagrams)) {
        // A new connection counts from nothing.
        if (sent < n.reliable_paid_bytes) n.reliable_paid_bytes = n.reliable_paid_datagrams = 0;
        // The connection gives running totals, so only the growth since the last call is charged.
        // Totals of 1500 bytes in 3 datagrams after 1000 in 2 cost 500 + 28 bytes.
        pay(n, sent - n.reliable_paid_bytes, datagrams - n.reliable_paid_datagrams);
        n.reliable_paid_bytes = sent;
        n.reliable_paid_datagrams = datagrams;
    }
    // Only an answer; the datagram asked about is charged by multi_send_paid once it has left. One
    // of 200 bytes needs an allowance of 228 * 1000.
    return n.send_allowance >= (int64_t{bytes} + MULTI_DATAGRAM_HEADERS) * 1000;
}

// ---- receiving

bool multi_admissible(const multi_message_row &row, const net_addr &from, const player *sender,
                      bool reliable) {
    // Outside a netgame this side counts as a client, so the answers to a search or a join are
    // taken.
    bool server_side = game_in_netgame() && game_is_server();
    if (!(row.direction & (server_side ? MULTI_TO_SERVER : MULTI_TO_CLIENT))) {
        refuse(&multi_drop_counts::wrong_direction, row.type, from, "not for this side");
        return false;
    }
    if (reliable) {
        if (row.channels & MULTI_CH_RELIABLE) return true;
        refuse(&multi_drop_counts::wrong_channel, row.type, from, "in a reliable packet");
        return false;
    }
    if (!(row.channels & (MULTI_CH_RAW | MULTI_CH_UNRELIABLE))) {
        refuse(&multi_drop_counts::wrong_channel, row.type, from, "outside a reliable packet");
        return false;
    }
    // A client in a netgame hears only its server, except the server list's
    // answers.
    if (!server_side && game_in_netgame() && row.type != MULTI_MSG_GAME_INFO &&
        !from_server(from)) {
        refuse(&multi_drop_counts::unknown_sender, row.type, from, "not from the server");
        return false;
    }
    // Types that may come raw pass here with an unknown sender, for their handler to judge. On a
    // client outside a netgame from_server() is false, so unreliable types without the raw bit are
    // refused.
    if (!(row.channels & MULTI_CH_RAW)) {
        bool known = server_side ? sender != nullptr : from_server(from);
        if (!known) {
            refuse(&multi_drop_counts::unknown_sender, row.type, from, "from no player");
            return false;
        }
    }
    return true;
}

void multi_drop(uint32_t multi_drop_counts::*counter, int type, const net_addr &from,
                const char *why) {
    refuse(counter, type, from, why);
}

void multi_count_received(player *sender, const net_addr &from, int bytes, int type) {
    // A client's own record counts its traffic with the server both ways
    // (its loss report reads it), whether or not the server plays.
    player *counted =
        client_side_in_netgame() && local_player && from_server(from) ? local_player : sender;
    if (counted && counted->net)
        multi_stats_add(counted->net->stats, bytes, MULTI_STATS_RECEIVED, type);
}

const multi_drop_counts &multi_get_drop_counts() {
    return drops;
}

void multi_reset_drop_counts() {
    drops = multi_drop_counts{};
}

// Both a bad payload and a sender not entitled to the message are counted as malformed; the words
// in why tell them apart.
void multi_refuse(const multi_msg_in &m, const char *why) {
    refuse(&multi_drop_counts::malformed, m.type, m.from, why);
}

void multi_count_paced(const multi_msg_in &m, const char *why) {
    refuse(&multi_drop_counts::paced, m.type, m.from, why);
}
