#include "ysdk/net/nw.h"

#include "platform/net/plat_net.h"
#include "ysdk/net/net_endpoint.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/timer/timer.h"

#include <algorithm>
#include <cstring>

namespace {

bool (*connect_filter)(const net_addr &from) = nullptr;

int32_t now_ms() {
    return timer_get(1000);
}

int send_packet(const net_addr &to, uint8_t type, uint16_t seq, const uint8_t *payload, int length,
                uint32_t stamp) {
    uint8_t buf[NW_HEADER_SIZE + NW_MAX_PACKET];
    buf[0] = type;
    buf[1] = 0;
    wire_put_u16(buf + 2, seq);
    wire_put_u16(buf + 4, static_cast<uint16_t>(length));
    wire_put_u32(buf + 6, stamp);
    if (length > 0) std::memcpy(buf + NW_HEADER_SIZE, payload, static_cast<size_t>(length));
    return bxnet_sendto(buf, NW_HEADER_SIZE + length, 0, to, BXNET_CHANNEL_RELIABLE);
}

void send_ack(const net_addr &to, uint32_t value, uint32_t stamp) {
    uint8_t payload[4];
    wire_put_u32(payload, value);
    send_packet(to, NW_ACK, static_cast<uint16_t>(value), payload, 4, stamp);
}

nw_socket *socket_of(int id) {
    if (id < 0 || id >= NW_MAX_SOCKETS) return nullptr;
    return &net_cur().sockets[id];
}

int lowest_free_socket() {
    net_endpoint &e = net_cur();
    for (int id = 1; id < NW_MAX_SOCKETS; ++id)
        if (e.sockets[id].status == NW_FREE) return id;
    return -1;
}

int socket_of_peer(const net_addr &from) {
    net_endpoint &e = net_cur();
    for (int id = 1; id < NW_MAX_SOCKETS; ++id)
        if (e.sockets[id].status != NW_FREE &&
            bxnet_addr_compare(e.sockets[id].peer, from, true) == 0)
            return id;
    return -1;
}

void log_sender(uint32_t bxnet_drop_counts::*counter, const char *what, const net_addr &from) {
    char text[48];
    bxnet_addr_to_string(text, sizeof text, from);
    net_log_drop(counter, "reliable: %s from %s", what, text);
}

void handle_connect_request(const net_addr &from, uint16_t mark, uint32_t stamp, int32_t now) {
    net_endpoint &e = net_cur();
    if (mark != NW_CONNECT_MARK) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "connect request without the mark",
                   from);
        return;
    }
    bool answered = false;
    for (int id = 1; id < NW_MAX_SOCKETS; ++id) {
        nw_socket &s = e.sockets[id];
        if ((s.status == NW_CONNECTED || s.status == NW_CONNECTING) &&
            bxnet_addr_compare(s.peer, from, true) == 0) {
            send_ack(from, mark, stamp);
            answered = true;
        }
    }
    if (answered) return;
    if (connect_filter && !connect_filter(from)) {
        log_sender(&bxnet_drop_counts::connect_refused, "connect request not expected", from);
        return;
    }
    int id = lowest_free_socket();
    if (id < 0) {
        log_sender(&bxnet_drop_counts::connect_refused, "connect request with no socket free",
                   from);
        return;
    }
    nw_socket &s = e.sockets[id];
    s = nw_socket{};
    s.peer = from;
    s.status = NW_CONNECTING;
    s.last_recv_ms = now;
    // The acknowledgement is this socket's first send: heartbeats count
    // from it, not from the start of the run.
    s.last_send_ms = now;
    send_ack(from, mark, stamp);
}

void handle_ack(nw_socket &s, const uint8_t *pkt, int n, const net_addr &from, int32_t now) {
    if (wire_get_u16(pkt + 4) != 4 || n < NW_ACK_SIZE) {
        log_sender(&bxnet_drop_counts::reliable_malformed, "short acknowledgement", from);
        return;
    }
    uint32_t value = wire_get_u32(pkt + NW_HEADER_SIZE);
    // The stamp is the peer's word: the difference wraps instead of
    // overflowing.
    int32_t rtt = static_cast<int32_t>(static_cast<uint32_t>(now) - wire_get_u32(pkt + 6));
    if (rtt < 0) rtt = 0;
    ++s.samples;
    s.rtt[s.ring_index] = rtt;
    if (s.samples >= NW_PING_RING) s.ping = nw_PingFromRing(s.rtt);
    s.ring_index = static_cast<uint8_t>((s.ring_index + 1) % NW_PING_RING);
    for (nw_send_slot &slot : s.send)
        if (slot.buffer && slot.sequence == value) slot.buffer.reset();
    s.last_recv_ms = now;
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
    // were lost would resend it for ever and hold its slot.
    if (diff >= 0) {
        bool held = false;
        nw_recv_slot *free_slot = nullptr;
        for (nw_recv_slot &slot : s.recv) {
            if (slot.buffer && slot.sequence == c) held = true;
            if (!slot.buffer && !free_slot) free_slot = &slot;
        }
        if (!held) {
            if (!free_slot) return; // not acknowledged, so it comes again
            free_slot->buffer.reset(new uint8_t[NW_MAX_PACKET]);
            std::memcpy(free_slot->buffer.get(), pkt + NW_HEADER_SIZE, static_cast<size_t>(length));
            free_slot->length = length;
            free_slot->sequence = c;
        }
    }
    send_ack(from, c, wire_get_u32(pkt + 6));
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
        handle_connect_request(from, seq, stamp, now);
        return;
    }
    int id = socket_of_peer(from);
    if (id < 0) {
        log_sender(&bxnet_drop_counts::reliable_unknown_sender, "packet from no connection", from);
        return;
    }
    nw_socket &s = e.sockets[id];
    s.last_recv_ms = now;
    bool client = e.client_connecting >= 0;
    bool data = type == NW_DATA || type == NW_DATA_ALT;

    if (s.status == NW_CONNECTING) {
        if (!client) {
            if (type == NW_CONNECT_REPLY && seq == NW_HANDSHAKE_ANSWER) {
                s.status = NW_ACCEPTED;
                send_ack(from, seq, stamp);
            }
            return;
        }
        if (type == NW_ACK) {
            if (n >= NW_ACK_SIZE && wire_get_u32(pkt + NW_HEADER_SIZE) == NW_HANDSHAKE_ANSWER)
                s.status = NW_CONNECTED;
            return;
        }
        if (!data) return;
        s.status = NW_CONNECTED;
    } else if (s.status != NW_CONNECTED) {
        if (!client || !data) return;
        s.status = NW_CONNECTED;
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

void close_record(net_endpoint &e, int id) {
    if (id == e.client_connecting) e.client_connecting = -1;
    e.sockets[id] = nw_socket{};
}

// The oldest packet still unacknowledged; the receiver delivers nothing past
// it, so its window starts there at the latest.
uint16_t window_start(const nw_socket &s) {
    uint16_t oldest = s.next_send;
    int age = 0;
    for (const nw_send_slot &slot : s.send) {
        int a = static_cast<uint16_t>(s.next_send - slot.sequence);
        if (slot.buffer && a > age) {
            age = a;
            oldest = slot.sequence;
        }
    }
    return oldest;
}

bool in_window(uint16_t seq, uint16_t start) {
    return static_cast<uint16_t>(seq - start) < NW_WINDOW;
}

// Sends a slot's packet, first or again; a send that would block is tried
// again at the next pass.
int transmit(nw_socket &s, nw_send_slot &slot, int32_t now) {
    int r = send_packet(s.peer, NW_DATA, slot.sequence, slot.buffer.get(), slot.length,
                        static_cast<uint32_t>(now));
    if (r == PLAT_UDP_WOULD_BLOCK) {
        slot.sent_ms = now - 3000;
        return r;
    }
    if (slot.sent) s.last_send_ms = now;
    slot.sent = true;
    slot.sent_ms = now;
    return r;
}

void resend_and_watch(nw_socket &s, int32_t now) {
    int interval = nw_ResendInterval(s.ping);
    uint16_t start = window_start(s);
    for (nw_send_slot &slot : s.send) {
        if (!slot.buffer || !in_window(slot.sequence, start)) continue;
        if (slot.sent && bxnet_ms_since(slot.sent_ms, now) < interval) continue;
        transmit(s, slot, now);
    }
    if (bxnet_ms_since(s.last_send_ms, now) > NW_HEARTBEAT_MS &&
        send_packet(s.peer, NW_HEARTBEAT, 0, nullptr, 0, static_cast<uint32_t>(now)) > 0)
        s.last_send_ms = now;
    if (bxnet_ms_since(s.last_recv_ms, now) > NW_TIMEOUT_MS) s.status = NW_DISCONNECTED;
}

} // namespace

int nw_ResendInterval(int ping) {
    return ping >= 750 && ping <= 3000 ? ping * 5 / 4 : NW_RESEND_MS;
}

int nw_PingFromRing(const int32_t ring[NW_PING_RING]) {
    int32_t v[NW_PING_RING];
    std::copy(ring, ring + NW_PING_RING, v);
    std::sort(v, v + NW_PING_RING);
    return static_cast<int>((static_cast<int64_t>(v[5]) + v[6]) / 2);
}

void nw_SetConnectFilter(bool (*accept)(const net_addr &from)) {
    connect_filter = accept;
}

void nw_WorkReliable() {
    net_endpoint &e = net_cur();
    if (!e.on) return;
    bxnet_poll();
    int32_t now = now_ms();

    if (e.client_connecting >= 0) {
        nw_socket &s = e.sockets[e.client_connecting];
        if (s.status == NW_CONNECTING && bxnet_ms_since(e.last_reply_ms, now) > NW_RESEND_MS) {
            int r = send_packet(s.peer, NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, nullptr, 0,
                                static_cast<uint32_t>(now));
            e.last_reply_ms = s.last_send_ms = r > 0 ? now : now - NW_RESEND_MS;
        }
    }

    uint8_t pkt[BXNET_MAX_READ];
    net_addr from;
    int n;
    while ((n = bxnet_take(pkt, &from, BXNET_CHANNEL_RELIABLE)) >= 0)
        handle_packet(pkt, n, from, now);

    for (int id = 0; id < NW_MAX_SOCKETS; ++id) {
        nw_socket &s = e.sockets[id];
        if (s.status == NW_CONNECTING) {
            if (e.client_connecting < 0) {
                if (bxnet_ms_since(s.last_recv_ms, now) > NW_CONNECT_LIMIT_MS) close_record(e, id);
            } else if (bxnet_ms_since(e.connect_start_ms, now) > NW_CONNECT_LIMIT_MS) {
                s.status = NW_DISCONNECTED;
            }
        }
        if (s.status == NW_CONNECTED) resend_and_watch(s, now);
    }
}

void nw_ConnectToServer(int *socket, const net_addr &server) {
    net_endpoint *ep = net_endpoint_current();
    if (socket) *socket = -1;
    if (!ep->on) return;
    bxnet_flush_queues();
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
        nw_socket &s = ep->sockets[id];
        s = nw_socket{};
        s.peer = server;
        s.last_recv_ms = now;
        s.status = NW_CONNECTING;
        ep->client_connecting = id;
        int r = send_packet(server, NW_CONNECT_REPLY, NW_HANDSHAKE_ANSWER, nullptr, 0,
                            static_cast<uint32_t>(now));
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
    for (int id = 1; id < NW_MAX_SOCKETS; ++id) {
        nw_socket &s = e.sockets[id];
        if (s.status != NW_ACCEPTED) continue;
        s.status = NW_CONNECTED;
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
    nw_send_slot *slot = nullptr;
    for (nw_send_slot &it : s->send) {
        if (!it.buffer) {
            slot = &it;
            break;
        }
    }
    if (!slot) {
        s->status = NW_DISCONNECTED;
        return 0;
    }
    slot->buffer.reset(new uint8_t[NW_MAX_PACKET]);
    if (length) std::memcpy(slot->buffer.get(), data, static_cast<size_t>(length));
    slot->sequence = s->next_send++;
    slot->length = static_cast<uint16_t>(length);
    slot->sent = false;
    if (!in_window(slot->sequence, window_start(*s))) return 1 + NW_HEADER_SIZE + length;
    return transmit(*s, *slot, now_ms());
}

int nw_ReceiveReliable(int socket, void *buf, int size) {
    nw_socket *s = socket_of(socket);
    if (!s) return -1;
    if (s->status != NW_CONNECTED && s->status != NW_CONNECTING) return 0;
    for (nw_recv_slot &slot : s->recv) {
        if (!slot.buffer || slot.sequence != s->next_deliver) continue;
        int n = std::min(slot.length, std::max(size, 0));
        std::memcpy(buf, slot.buffer.get(), static_cast<size_t>(n));
        slot.buffer.reset();
        ++s->next_deliver;
        return n;
    }
    return 0;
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

int net_get_reliable_socket_ping(int socket) {
    nw_socket *s = socket_of(socket);
    return s ? s->ping : -1;
}

int nw_GetSendRoom(int socket) {
    nw_socket *s = socket_of(socket);
    if (!s) return -1;
    int room = 0;
    for (const nw_send_slot &slot : s->send)
        if (!slot.buffer) ++room;
    return room;
}
