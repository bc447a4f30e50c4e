#include "ysdk/net/nw.h"

#include "platform/net/plat_net.h"
#include "platform/os/plat_counter.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/net/net_endpoint.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/hook.h"
#include "ysdk/timer/timer.h"

#include <algorithm>
#include <cstring>

bool (*nw_connect_filter)(const net_addr &from) = nullptr;

nw_socket::nw_socket() {
    std::fill(std::begin(send_at), std::end(send_at), int8_t{-1});
    std::fill(std::begin(recv_at), std::end(recv_at), int8_t{-1});
    // Taken from the top: slot 0 first.
    for (int i = 0; i < NW_SLOTS; ++i)
        send_free[i] = recv_free[i] = static_cast<uint8_t>(NW_SLOTS - 1 - i);
}

namespace {

int32_t now_ms() {
    return timer_get(1000);
}

void put_header(uint8_t *buf, uint8_t type, uint16_t seq, int length, uint32_t stamp) {
    buf[0] = type;
    buf[1] = 0;
    wire_put_u16(buf + 2, seq);
    wire_put_u16(buf + 4, static_cast<uint16_t>(length));
    wire_put_u32(buf + 6, stamp);
}

int send_packet(const net_addr &to, uint8_t type, uint16_t seq, const uint8_t *payload, int length,
                uint32_t stamp) {
    uint8_t buf[NW_HEADER_SIZE + NW_MAX_PACKET];
    put_header(buf, type, seq, length, stamp);
    if (length > 0) std::memcpy(buf + NW_HEADER_SIZE, payload, static_cast<size_t>(length));
    return bxnet_sendto(buf, NW_HEADER_SIZE + length, 0, to, BXNET_CHANNEL_RELIABLE);
}

int send_ack(const net_addr &to, uint32_t value, uint32_t stamp) {
    uint8_t payload[4];
    wire_put_u32(payload, value);
    return send_packet(to, NW_ACK, static_cast<uint16_t>(value), payload, 4, stamp);
}

// A datagram sent to a socket's peer (the result of its send) counts as
// the socket's.
int count_sent(nw_socket &s, int result) {
    if (result > 0) {
        s.sent_bytes += static_cast<uint64_t>(result);
        ++s.sent_datagrams;
    }
    return result;
}

nw_socket *socket_of(int id) {
    if (id < 0 || id >= NW_MAX_SOCKETS) return nullptr;
    return &net_cur().sockets[id];
}

void set_status(nw_socket &s, int32_t status, int32_t now) {
    s.status = status;
    s.status_ms = now;
}

int lowest_free_socket() {
    net_endpoint &e = net_cur();
    for (int id = 1; id < NW_MAX_SOCKETS; ++id)
        if (e.sockets[id].status == NW_FREE) return id;
    return -1;
}

bool is_peer(const nw_socket &s, const net_addr &from) {
    return s.status != NW_FREE && s.peer.addr == from.addr && s.peer.port == from.port;
}

// The lowest socket of a peer. A stream of packets mostly comes from one
// peer, whose socket is remembered; a socket taken or freed forgets it, so
// the one remembered is always the lowest.
int socket_of_peer(const net_addr &from) {
    net_endpoint &e = net_cur();
    int id = e.last_peer;
    if (id >= 1 && is_peer(e.sockets[id], from)) return id;
    for (id = 1; id < NW_MAX_SOCKETS; ++id)
        if (is_peer(e.sockets[id], from)) return e.last_peer = id;
    return -1;
}

// A socket record starts over (taken or freed).
void reset_socket(net_endpoint &e, int id) {
    e.sockets[id] = nw_socket{};
    e.last_peer = -1;
}

void log_sender(uint32_t bxnet_drop_counts::*counter, const char *what, const net_addr &from) {
    net_log_drop_from(counter, from, "reliable: ", what);
}

// The longest resend interval: a wait for a resend longer than this is a
// clock that started over.
constexpr int NW_RESEND_MAX_MS = 3000 * 5 / 4;

// ---- the server's handshake value ----

uint64_t rotl(uint64_t x, int b) {
    return x << b | x >> (64 - b);
}

void sip_round(uint64_t v[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13) ^ v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17) ^ v[2];
    v[2] = rotl(v[2], 32);
}

// SipHash-2-4 of two 64-bit words under a 128-bit key.
uint64_t keyed_hash(const uint64_t key[2], uint64_t m, uint64_t m2) {
    uint64_t v[4] = {key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                     key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
    const uint64_t last = uint64_t{16} << 56;
    for (uint64_t word : {m, m2, last}) {
        v[3] ^= word;
        sip_round(v);
        sip_round(v);
        v[0] ^= word;
    }
    v[2] ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        sip_round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

uint32_t cookie(net_endpoint &e, const net_addr &from, uint32_t period, uint32_t kind = 0) {
    if (!e.cookie_key_set) {
        if (!plat_secure_random(e.cookie_key, sizeof e.cookie_key)) {
            // No system source: still differs per run and per endpoint.
            e.cookie_key[0] = plat_counter_now() ^ reinterpret_cast<uintptr_t>(&e);
            e.cookie_key[1] = static_cast<uint64_t>(plat_process_id()) << 32 ^ e.cookie_key[0];
        }
        e.cookie_key_set = true;
    }
    // The period is the clock's top 16 bits.
    uint64_t m = static_cast<uint64_t>(from.addr) << 32 | static_cast<uint64_t>(from.port) << 16 |
                 (period & 0xFFFF);
    return static_cast<uint32_t>(keyed_hash(e.cookie_key, m, kind));
}

uint32_t cookie_period(int32_t now) {
    return static_cast<uint32_t>(now) >> NW_COOKIE_PERIOD_SHIFT;
}

bool cookie_valid(net_endpoint &e, const net_addr &from, uint32_t value, int32_t now,
                  uint32_t kind = 0) {
    uint32_t p = cookie_period(now);
    return value == cookie(e, from, p, kind) || value == cookie(e, from, p - 1, kind);
}

// ---- handshake, server side ----

// A request takes no socket: it is answered with the handshake value, and
// the reply that carries the value back takes one.
void handle_connect_request(const net_addr &from, uint16_t mark, int32_t now) {
    net_endpoint &e = net_cur();
    if (mark != NW_CONNECT_MARK) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "connect request without the mark",
                   from);
        return;
    }
    if (socket_of_peer(from) < 0 && nw_connect_filter && !nw_connect_filter(from)) {
        log_sender(&bxnet_drop_counts::connect_refused, "connect request not expected", from);
        return;
    }
    send_ack(from, mark, cookie(e, from, cookie_period(now)));
}

void handle_connect_reply(const net_addr &from, uint16_t answer, uint32_t stamp, int32_t now) {
    net_endpoint &e = net_cur();
    if (answer != NW_HANDSHAKE_ANSWER) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "connect reply without the answer",
                   from);
        return;
    }
    if (!cookie_valid(e, from, stamp, now)) {
        log_sender(&bxnet_drop_counts::connect_forged, "connect reply without our value", from);
        return;
    }
    if (nw_connect_filter && !nw_connect_filter(from)) {
        log_sender(&bxnet_drop_counts::connect_refused, "connect reply not expected", from);
        return;
    }
    int id = lowest_free_socket();
    if (id < 0) {
        log_sender(&bxnet_drop_counts::connect_refused, "connection with no socket free", from);
        return;
    }
    reset_socket(e, id);
    nw_socket &s = e.sockets[id];
    s.peer = from;
    set_status(s, NW_ACCEPTED, now);
    s.last_recv_ms = now;
    // The acknowledgement is this socket's first send: heartbeats count
    // from it, not from the start of the run.
    s.last_send_ms = now;
    count_sent(s, send_ack(from, answer, stamp));
}

// ---- the slots ----

uint8_t *send_block(nw_socket &s, int slot) {
    if (!s.blocks) s.blocks.reset(new uint8_t[2 * NW_SLOTS * NW_MAX_PACKET]);
    return s.blocks.get() + slot * NW_MAX_PACKET;
}

uint8_t *recv_block(nw_socket &s, int slot) {
    return send_block(s, NW_SLOTS + slot);
}

// The send slot holding a number, or null.
nw_send_slot *sending(nw_socket &s, uint16_t seq) {
    int i = s.send_at[seq % NW_SEQ_LOOKUP];
    return i >= 0 && s.send[i].sequence == seq ? &s.send[i] : nullptr;
}

// Numbers from the oldest one on, as far as a number.
uint16_t span(const nw_socket &s, uint16_t seq) {
    return static_cast<uint16_t>(seq - s.oldest);
}

bool in_window(uint16_t seq, uint16_t start) {
    return static_cast<uint16_t>(seq - start) < NW_WINDOW;
}

// ---- acknowledgements and data ----

void free_send_slot(nw_socket &s, nw_send_slot &slot) {
    int i = static_cast<int>(&slot - s.send);
    s.send_at[slot.sequence % NW_SEQ_LOOKUP] = -1;
    slot = nw_send_slot{};
    s.send_free[s.send_free_count++] = static_cast<uint8_t>(i);
    // The receiver delivers nothing past the oldest packet unacknowledged:
    // its window starts there.
    while (s.oldest != s.next_send && !sending(s, s.oldest))
        ++s.oldest;
    if (span(s, s.first_unsent) > span(s, s.next_send)) s.first_unsent = s.oldest;
}

void handle_ack(nw_socket &s, const uint8_t *pkt, int n, const net_addr &from, int32_t now) {
    if (wire_get_u16(pkt + 4) != 4 || n < NW_ACK_SIZE) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "short acknowledgement", from);
        return;
    }
    s.last_recv_ms = now;
    uint32_t value = wire_get_u32(pkt + NW_HEADER_SIZE);
    nw_send_slot *slot = value <= 0xFFFF ? sending(s, static_cast<uint16_t>(value)) : nullptr;
    // Only a packet that left can have been seen, and so acknowledged.
    if (!slot || !slot->sent) return;
    // The echoed stamp is the peer's word: a round trip counts only when
    // the stamp is one this packet could have carried, so a peer can make
    // its ping no longer than the packet really waited.
    uint32_t rtt = static_cast<uint32_t>(now) - wire_get_u32(pkt + 6);
    uint32_t waited = static_cast<uint32_t>(now) - static_cast<uint32_t>(slot->first_ms);
    if (rtt <= waited) {
        ++s.samples;
        s.rtt[s.ring_index] = static_cast<int32_t>(rtt);
        if (s.samples >= NW_PING_RING) s.ping = nw_PingFromRing(s.rtt);
        s.ring_index = static_cast<uint8_t>((s.ring_index + 1) % NW_PING_RING);
    }
    free_send_slot(s, *slot);
}

void handle_data(nw_socket &s, const uint8_t *pkt, int n, const net_addr &from) {
    uint16_t c = wire_get_u16(pkt + 2);
    int length = wire_get_u16(pkt + 4);
    if (length > NW_MAX_PACKET || length > n - NW_HEADER_SIZE) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "data longer than its datagram", from);
        return;
    }
    // Sequence numbers wrap at 65536; the window is measured across the wrap.
    int diff = static_cast<int16_t>(static_cast<uint16_t>(c - s.next_deliver));
    if (diff >= NW_WINDOW) {
        // Refused unacknowledged: it comes again once the window has moved.
        // An honest sender with its packets acknowledged out of order can
        // run up to two windows ahead; beyond that is worth a log line.
        if (diff > 2 * NW_SLOTS)
            log_sender(&bxnet_drop_counts::reliable_out_of_window, "data far ahead of the window",
                       from);
        else
            ++net_cur().drops.reliable_out_of_window;
        return;
    }
    // A packet behind the next expected one was delivered already; it is
    // acknowledged however far behind, or a sender whose acknowledgements
    // were lost would resend it for ever and hold its slot. Packets held
    // all lie within the window, so the low bits of a number find its slot.
    if (diff >= 0 && s.recv_at[c % NW_SEQ_LOOKUP] < 0) {
        if (!s.recv_free_count) return; // not acknowledged, so it comes again
        int i = s.recv_free[--s.recv_free_count];
        nw_recv_slot &slot = s.recv[i];
        slot.used = true;
        slot.length = length;
        slot.sequence = c;
        std::memcpy(recv_block(s, i), pkt + NW_HEADER_SIZE, static_cast<size_t>(length));
        s.recv_at[c % NW_SEQ_LOOKUP] = static_cast<int8_t>(i);
    }
    count_sent(s, send_ack(from, c, wire_get_u32(pkt + 6)));
}

void handle_packet(const uint8_t *pkt, int n, const net_addr &from, int32_t now) {
    net_endpoint &e = net_cur();
    if (n < NW_HEADER_SIZE) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "short packet", from);
        return;
    }
    uint8_t type = pkt[0];
    uint16_t seq = wire_get_u16(pkt + 2);
    uint32_t stamp = wire_get_u32(pkt + 6);
    if (type == NW_CONNECT_REQUEST) {
        handle_connect_request(from, seq, now);
        return;
    }
    int id = socket_of_peer(from);
    if (id < 0) {
        if (type == NW_CONNECT_REPLY)
            handle_connect_reply(from, seq, stamp, now);
        else
            log_sender(&bxnet_drop_counts::reliable_unknown_sender, "packet from no connection",
                       from);
        return;
    }
    nw_socket &s = e.sockets[id];
    s.last_recv_ms = now;
    bool data = type == NW_DATA || type == NW_DATA_ALT;

    if (type == NW_CONNECT_REPLY) {
        // Our acknowledgement of the reply was lost: the client still waits.
        if ((s.status == NW_ACCEPTED || s.status == NW_CONNECTED) && seq == NW_HANDSHAKE_ANSWER &&
            cookie_valid(e, from, stamp, now))
            count_sent(s, send_ack(from, seq, stamp));
        return;
    }
    if (s.status == NW_CONNECTING) { // only a client has these
        if (type == NW_ACK) {
            if (n >= NW_ACK_SIZE && wire_get_u32(pkt + NW_HEADER_SIZE) == NW_HANDSHAKE_ANSWER)
                set_status(s, NW_CONNECTED, now);
            return;
        }
        if (!data) return;
        set_status(s, NW_CONNECTED, now);
    } else if (s.status != NW_CONNECTED) {
        if (e.client_connecting < 0 || !data) return;
        set_status(s, NW_CONNECTED, now);
    }

    switch (type) {
    case NW_ACK:
        handle_ack(s, pkt, n, from, now);
        break;
    case NW_DATA:
    case NW_DATA_ALT:
        handle_data(s, pkt, n, from);
        break;
    case NW_CLOSE:
        nw_NewCloseSocket(&id, false);
        break;
    default: // heartbeats need nothing more
        break;
    }
}

// ---- resends, heartbeats and time-outs ----

void close_record(net_endpoint &e, int id) {
    if (id == e.client_connecting) e.client_connecting = -1;
    reset_socket(e, id);
}

// Sends a slot's packet, first or again; a send that would block is tried
// again at the next pass.
int transmit(net_endpoint &e, nw_socket &s, nw_send_slot &slot, int32_t now) {
    const int i = static_cast<int>(&slot - s.send);
    uint8_t buf[NW_HEADER_SIZE + NW_MAX_PACKET];
    put_header(buf, NW_DATA, slot.sequence, slot.length, static_cast<uint32_t>(now));
    std::memcpy(buf + NW_HEADER_SIZE, send_block(s, i), slot.length);
    int r = count_sent(s, bxnet_send_data_packet(buf, NW_HEADER_SIZE + slot.length, s.peer,
                                                 static_cast<int>(&s - e.sockets), slot.sequence));
    // Due again an interval on at the soonest: the next scan is no later.
    if (timer_since(now, s.resend_due) > NW_RESEND_MS)
        s.resend_due = timer_after(now, NW_RESEND_MS);
    if (r == PLAT_UDP_WOULD_BLOCK) {
        slot.sent_ms = timer_after(now, -3000);
        s.resend_due = now;
        return r;
    }
    if (!slot.sent) {
        slot.sent = true;
        slot.first_ms = now;
    } else {
        ++slot.resends;
        s.last_send_ms = now;
    }
    slot.sent_ms = now;
    return r;
}

// Packets waiting for the receiver's window leave once it has moved.
void send_waiting(net_endpoint &e, nw_socket &s, int32_t now) {
    while (s.first_unsent != s.next_send && in_window(s.first_unsent, s.oldest)) {
        if (nw_send_slot *slot = sending(s, s.first_unsent)) transmit(e, s, *slot, now);
        ++s.first_unsent;
    }
}

// Resends what is due; false when a packet went unacknowledged too often
// and the socket is disconnected.
bool resend_due(net_endpoint &e, nw_socket &s, int32_t now) {
    const int interval = nw_ResendInterval(s.ping);
    // Nothing sent is in a slot, or nothing is due yet: no slot is looked at.
    if (s.oldest == s.first_unsent) return true;
    int32_t wait = timer_since(now, s.resend_due);
    if (wait > 0 && wait <= NW_RESEND_MAX_MS) return true;
    int32_t next = timer_after(now, NW_RESEND_MAX_MS);
    for (nw_send_slot &slot : s.send) {
        if (!slot.used || !slot.sent) continue;
        if (bxnet_ms_since(slot.sent_ms, now) >= interval) {
            if (slot.resends >= NW_RESEND_LIMIT) {
                char text[48];
                bxnet_addr_to_string(text, sizeof text, s.peer);
                bxnet_log("reliable: %s dropped, a packet sent %d times unacknowledged", text,
                          slot.resends + 1);
                set_status(s, NW_DISCONNECTED, now);
                return false;
            }
            transmit(e, s, slot, now);
        }
        int32_t due = timer_after(slot.sent_ms, interval);
        if (timer_since(next, due) < 0) next = due;
    }
    s.resend_due = next;
    return true;
}

void resend_and_watch(net_endpoint &e, nw_socket &s, int32_t now) {
    send_waiting(e, s, now);
    if (!resend_due(e, s, now)) return;
    if (bxnet_ms_since(s.last_send_ms, now) > NW_HEARTBEAT_MS &&
        count_sent(
            s, send_packet(s.peer, NW_HEARTBEAT, 0, nullptr, 0, static_cast<uint32_t>(now))) > 0)
        s.last_send_ms = now;
    if (bxnet_ms_since(s.last_recv_ms, now) > NW_TIMEOUT_MS) set_status(s, NW_DISCONNECTED, now);
}

void watch_socket(net_endpoint &e, int id, int32_t now) {
    nw_socket &s = e.sockets[id];
    switch (s.status) {
    case NW_CONNECTING: // the client's own; a server takes none before the reply
        if (bxnet_ms_since(e.connect_start_ms, now) > NW_CONNECT_LIMIT_MS)
            set_status(s, NW_DISCONNECTED, now);
        break;
    case NW_ACCEPTED:
        if (bxnet_ms_since(s.status_ms, now) > NW_ACCEPT_LIMIT_MS) close_record(e, id);
        break;
    case NW_DISCONNECTED:
        if (bxnet_ms_since(s.status_ms, now) > NW_DISCONNECTED_HOLD_MS) close_record(e, id);
        break;
    case NW_CONNECTED:
        resend_and_watch(e, s, now);
        break;
    default:
        break;
    }
}

} // namespace

bool nw_admit(const uint8_t *pkt, int n, const net_addr &from) {
    // Cut short, of no type, or from nobody and no handshake: dropped now,
    // as the layer would drop it later.
    if (n < NW_HEADER_SIZE) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "short packet", from);
        return false;
    }
    const uint8_t type = pkt[0];
    if (type == NW_CONNECT_REQUEST || type == NW_CONNECT_REPLY) return true;
    if (type > NW_CONNECT_REPLY) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "packet of no type", from);
        return false;
    }
    if (socket_of_peer(from) >= 0) return true;
    const net_endpoint &e = net_cur();
    if (e.connect_target_set && bxnet_addr_compare(from, e.connect_target, true) == 0) return true;
    log_sender(&bxnet_drop_counts::reliable_unknown_sender, "packet from no connection", from);
    return false;
}

void nw_unsent(int socket, uint16_t sequence) {
    nw_socket *s = socket_of(socket);
    if (!s || s->status == NW_FREE) return;
    if (nw_send_slot *slot = sending(*s, sequence); slot && slot->sent) {
        int32_t now = now_ms();
        slot->sent_ms = timer_after(now, -3000);
        s->resend_due = now;
    }
}

uint32_t nw_AddressValue(const net_addr &peer, uint32_t kind) {
    return cookie(net_cur(), peer, cookie_period(now_ms()), kind);
}

bool nw_AddressValueValid(const net_addr &peer, uint32_t kind, uint32_t value) {
    return kind != 0 && cookie_valid(net_cur(), peer, value, now_ms(), kind);
}

int nw_ResendInterval(int ping) {
    return ping >= 750 && ping <= 3000 ? ping * 5 / 4 : NW_RESEND_MS;
}

int nw_PingFromRing(const int32_t ring[NW_PING_RING]) {
    int32_t v[NW_PING_RING];
    std::copy(ring, ring + NW_PING_RING, v);
    std::sort(v, v + NW_PING_RING);
    return static_cast<int>((static_cast<int64_t>(v[5]) + v[6]) / 2);
}

void nw_WorkReliable() {
    net_endpoint &e = net_cur();
    if (!e.on) return;
    bxnet_poll();
    int32_t now = now_ms();
    // Acknowledgements, resends and heartbeats of this pass leave together.
    bxnet_batch_begin();

    if (e.client_connecting >= 0) {
        nw_socket &s = e.sockets[e.client_connecting];
        if (s.status == NW_CONNECTING && bxnet_ms_since(e.last_reply_ms, now) > NW_RESEND_MS) {
            int r = send_packet(s.peer, NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, nullptr, 0,
                                e.client_cookie);
            e.last_reply_ms = s.last_send_ms = r > 0 ? now : timer_after(now, -NW_RESEND_MS);
        }
    }

    uint8_t pkt[BXNET_MAX_READ];
    net_addr from;
    int n;
    while ((n = bxnet_take(pkt, &from, BXNET_CHANNEL_RELIABLE)) >= 0)
        handle_packet(pkt, n, from, now);

    for (int id = 0; id < NW_MAX_SOCKETS; ++id)
        if (e.sockets[id].status != NW_FREE) watch_socket(e, id, now);
    bxnet_batch_end();
}

namespace {

// While a client waits for the answer to its connect request, the server's
// packets come before it has a socket for them.
struct connecting_to {
    net_endpoint *e;
    explicit connecting_to(net_endpoint *ep, const net_addr &server) : e(ep) {
        e->connect_target = server;
        e->connect_target_set = true;
    }
    ~connecting_to() { e->connect_target_set = false; }
};

} // namespace

void nw_ConnectToServer(int *socket, const net_addr &server) {
    net_endpoint *ep = net_endpoint_current();
    if (socket) *socket = -1;
    if (!ep->on) return;
    bxnet_flush_queues();
    connecting_to waiting(ep, server);
    int32_t start = now_ms();
    if (send_packet(server, NW_CONNECT_REQUEST, NW_CONNECT_MARK, nullptr, 0, 0) <= 0) return;
    int32_t last_request = start;

    for (;;) {
        bxnet_poll();
        int32_t now = now_ms();
        // Checked every round: a stream of stray packets must not keep the
        // loop alive past its limit.
        if (bxnet_ms_since(start, now) > NW_CONNECT_LIMIT_MS) return;
        uint8_t pkt[BXNET_MAX_READ];
        net_addr from;
        int n = bxnet_take(pkt, &from, BXNET_CHANNEL_RELIABLE);
        if (n < 0) {
            if (bxnet_ms_since(last_request, now) >= NW_CONNECT_RETRY_MS) {
                send_packet(server, NW_CONNECT_REQUEST, NW_CONNECT_MARK, nullptr, 0, 0);
                last_request = now;
            }
            timer_sleep(10);
            net_endpoint_select(ep);
            continue;
        }
        // Only the server's own acknowledgement of the request counts.
        if (n < NW_ACK_SIZE || pkt[0] != NW_ACK ||
            wire_get_u32(pkt + NW_HEADER_SIZE) != NW_CONNECT_MARK ||
            bxnet_addr_compare(from, server, true) != 0)
            continue;

        int id = lowest_free_socket();
        if (id < 0) return;
        reset_socket(*ep, id);
        nw_socket &s = ep->sockets[id];
        s.peer = server;
        s.last_recv_ms = now;
        set_status(s, NW_CONNECTING, now);
        ep->client_connecting = id;
        ep->client_cookie = wire_get_u32(pkt + 6);
        int r = send_packet(server, NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, nullptr, 0,
                            ep->client_cookie);
        if (r < 0 && r != PLAT_UDP_WOULD_BLOCK) {
            close_record(*ep, id);
            return;
        }
        if (socket) *socket = id;
        ep->connect_start_ms = now;
        ep->last_reply_ms = now;
        s.last_send_ms = now;
        int32_t settle = now_ms();
        for (;;) {
            nw_WorkReliable();
            if (s.status == NW_CONNECTED) return;
            if (bxnet_ms_since(settle, now_ms()) >= NW_CONNECT_SETTLE_MS) return;
            timer_sleep(10);
            net_endpoint_select(ep);
        }
    }
}

int nw_CheckListen(net_addr *peer) {
    net_endpoint &e = net_cur();
    int32_t now = now_ms();
    for (int id = 1; id < NW_MAX_SOCKETS; ++id) {
        nw_socket &s = e.sockets[id];
        if (s.status != NW_ACCEPTED) continue;
        set_status(s, NW_CONNECTED, now);
        if (peer) *peer = s.peer;
        return id;
    }
    return -1;
}

int nw_SendReliable(int socket, const void *data, int length) {
    net_endpoint &e = net_cur();
    if (!e.on) return 0;
    nw_socket *s = socket_of(socket);
    if (!s || s->status != NW_CONNECTED || length < 0 || length > NW_MAX_PACKET) return 0;
    int32_t now = now_ms();
    if (!s->send_free_count) {
        set_status(*s, NW_DISCONNECTED, now);
        return 0;
    }
    const int i = s->send_free[--s->send_free_count];
    nw_send_slot &slot = s->send[i];
    slot = nw_send_slot{};
    slot.used = true;
    if (length) std::memcpy(send_block(*s, i), data, static_cast<size_t>(length));
    slot.sequence = s->next_send++;
    slot.length = static_cast<uint16_t>(length);
    s->send_at[slot.sequence % NW_SEQ_LOOKUP] = static_cast<int8_t>(i);
    // Behind a packet still waiting, or past the receiver's window: it
    // waits its turn.
    if (s->first_unsent != slot.sequence || !in_window(slot.sequence, s->oldest))
        return 1 + NW_HEADER_SIZE + length;
    ++s->first_unsent;
    return transmit(e, *s, slot, now);
}

int nw_ReceiveReliable(int socket, void *buf, int size) {
    nw_socket *s = socket_of(socket);
    if (!s) return -1;
    if (s->status != NW_CONNECTED && s->status != NW_CONNECTING) return 0;
    int i = s->recv_at[s->next_deliver % NW_SEQ_LOOKUP];
    if (i < 0) return 0;
    nw_recv_slot &slot = s->recv[i];
    int n = std::min(slot.length, std::max(size, 0));
    std::memcpy(buf, recv_block(*s, i), static_cast<size_t>(n));
    slot = nw_recv_slot{};
    s->recv_at[s->next_deliver % NW_SEQ_LOOKUP] = -1;
    s->recv_free[s->recv_free_count++] = static_cast<uint8_t>(i);
    ++s->next_deliver;
    return n;
}

void nw_NewCloseSocket(int *socket, bool send_close) {
    if (!socket || *socket < 0 || *socket >= NW_MAX_SOCKETS) return;
    net_endpoint &e = net_cur();
    nw_socket &s = e.sockets[*socket];
    if (e.on && send_close && s.status != NW_FREE)
        send_packet(s.peer, NW_CLOSE, NW_CONNECT_MARK, nullptr, 0, static_cast<uint32_t>(now_ms()));
    close_record(e, *socket);
    *socket = -1;
}

void nw_CloseSocketsOfAddr(const net_addr &addr, bool send_close) {
    net_endpoint &e = net_cur();
    for (int id = 0; id < NW_MAX_SOCKETS; ++id) {
        if (e.sockets[id].status == NW_FREE ||
            bxnet_addr_compare(e.sockets[id].peer, addr, true) != 0)
            continue;
        int victim = id;
        nw_NewCloseSocket(&victim, send_close);
    }
}

int net_get_reliable_socket_status(int socket) {
    nw_socket *s = socket_of(socket);
    return s ? s->status : -1;
}

bool net_get_reliable_socket_peer(int socket, net_addr *peer) {
    nw_socket *s = socket_of(socket);
    if (!s || s->status == NW_FREE) return false;
    if (peer) *peer = s->peer;
    return true;
}

int net_get_reliable_socket_ping(int socket) {
    nw_socket *s = socket_of(socket);
    return s ? s->ping : -1;
}

bool nw_GetSent(int socket, uint64_t *bytes, uint64_t *datagrams) {
    nw_socket *s = socket_of(socket);
    if (!s || s->status == NW_FREE) return false;
    if (bytes) *bytes = s->sent_bytes;
    if (datagrams) *datagrams = s->sent_datagrams;
    return true;
}

int nw_GetSendRoom(int socket) {
    nw_socket *s = socket_of(socket);
    return s ? s->send_free_count : -1;
}
