#pragma once

// The state of one network endpoint, shared by the socket layer, the
// reliable layer and the file transfers. Only the net modules include this.

#include "ysdk/net/bxnet.h"
#include "ysdk/net/net_ft.h"
#include "ysdk/net/nw.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// A channel's queue: items in arrival order on a list through an array,
// so that taking the oldest and dropping any one cost the same whatever
// the queue holds. The array starts at BXNET_QUEUE_ITEMS and doubles, up to
// BXNET_QUEUE_MOST, when a burst finds it full.
struct bxnet_queue_item {
    int16_t prev = -1, next = -1; // in arrival order; next also links the free items
    bool used = false;
    int length = 0;
    net_addr sender;
    int32_t after_ms = 0; // it came no earlier than this (bxnet_take_stamped)
    uint8_t data[BXNET_MAX_READ];
};

struct bxnet_queue {
    bxnet_queue() { clear(); }
    // Empty, every item on the free list.
    void clear() {
        items.resize(BXNET_QUEUE_ITEMS);
        link_free(0);
        oldest = newest = -1;
        used = 0;
    }
    // Doubles the items (while below BXNET_QUEUE_MOST); false when it cannot.
    bool grow() {
        const int was = static_cast<int>(items.size());
        if (was >= BXNET_QUEUE_MOST) return false;
        items.resize(static_cast<size_t>(std::min(was * 2, BXNET_QUEUE_MOST)));
        link_free(was);
        return true;
    }
    int capacity() const { return static_cast<int>(items.size()); }
    std::vector<bxnet_queue_item> items;
    int16_t oldest = -1, newest = -1, free = -1;
    int used = 0;

  private:
    // Items from first on go on the free list, in front of those there.
    void link_free(int first) {
        const int n = capacity();
        for (int i = first; i < n; ++i) {
            items[static_cast<size_t>(i)].used = false;
            items[static_cast<size_t>(i)].prev = -1;
            items[static_cast<size_t>(i)].next = static_cast<int16_t>(i + 1 < n ? i + 1 : -1);
        }
        if (first > 0) items[static_cast<size_t>(n - 1)].next = free;
        free = static_cast<int16_t>(first < n ? first : free);
    }
};

// Datagrams waiting for the end of a batch, channel byte in front.
constexpr int BXNET_OUT_ITEMS = 64;
struct bxnet_out_item {
    net_addr to;
    int length = 0;
    // A reliable data packet's socket and number, told when it could not
    // leave; -1 for any other datagram.
    int socket = -1;
    uint16_t sequence = 0;
    uint8_t data[1 + BXNET_MAX_SEND];
};

struct nw_send_slot {
    bool used = false;
    uint16_t sequence = 0;
    int32_t sent_ms = 0;
    uint16_t length = 0;
    bool sent = false;    // false: waits for the receiver's window
    int32_t first_ms = 0; // its first send, the oldest stamp a peer may echo
    int resends = 0;
};

struct nw_recv_slot {
    bool used = false;
    int32_t length = 0;
    uint16_t sequence = 0;
};

// The packets one socket holds may span at most this many numbers (the
// receiver's window and a full set of slots waiting behind it), so the low
// bits of a number find its slot; a power of two, so that the lookup holds
// across the wrap at 65536.
constexpr int NW_SEQ_LOOKUP = 256;
static_assert(NW_SEQ_LOOKUP >= NW_WINDOW + NW_SLOTS && 65536 % NW_SEQ_LOOKUP == 0);

struct nw_socket {
    nw_socket();
    nw_send_slot send[NW_SLOTS];
    nw_recv_slot recv[NW_SLOTS];
    // The slots' 600-byte blocks, sending then receiving; taken with the
    // socket's first packet and given back when it closes.
    std::unique_ptr<uint8_t[]> blocks;
    int8_t send_at[NW_SEQ_LOOKUP]; // number's low bits to send slot, -1 none
    int8_t recv_at[NW_SEQ_LOOKUP];
    uint8_t send_free[NW_SLOTS];
    uint8_t recv_free[NW_SLOTS];
    int send_free_count = NW_SLOTS;
    int recv_free_count = NW_SLOTS;
    // Numbers in use run from the oldest unacknowledged one to next_send;
    // those from first_unsent on wait for the receiver's window.
    uint16_t oldest = 0;
    uint16_t first_unsent = 0;
    int32_t resend_due = 0; // no slot sent is due for a resend before this
    int32_t last_recv_ms = 0;
    int32_t last_send_ms = 0;
    int32_t status = NW_FREE;
    int32_t status_ms = 0; // when the status last changed
    uint16_t next_deliver = 0;
    uint16_t next_send = 0;
    net_addr peer;
    int32_t rtt[NW_PING_RING] = {};
    uint8_t ring_index = 0;
    uint32_t samples = 0;
    int32_t ping = 0;
    uint64_t sent_bytes = 0, sent_datagrams = 0; // to the peer, every kind of packet
};

struct net_ft_slot {
    uint32_t flags = 0;
    char name[NET_FT_NAME_SIZE] = {};
    char temp_name[NET_FT_NAME_SIZE] = {};
    // Host paths of the received file and of its temporary file.
    char path[260] = {};
    char temp_path[260] = {};
    int32_t size = 0;
    int32_t done = 0;
    uint32_t checksum = 0;
    int peer = -1;
    timestamp_real idle;
    int path_type = 0;
    uint16_t id = 0;
    uint32_t age = 0; // when it ended, for reuse of the oldest ended slot
};

struct net_ft_state {
    net_ft_slot slots[NET_FT_SLOTS];
    net_ft_new_file_fn new_file = nullptr;
    net_ft_send_fn send = nullptr;
    char prefix[NET_FT_NAME_SIZE] = "_ysx_";
    bool refuse_incoming = false;
    int default_path_type = 1;
    uint32_t size_limit = NET_FT_DEFAULT_SIZE_LIMIT;
    uint16_t next_id = 0;
    uint32_t clock = 0;
};

struct net_endpoint {
    int sock = -1;
    bool on = false;
    uint16_t port = 0;
    bxnet_queue queues[BXNET_NUM_CHANNELS];
    bxnet_out_item out[BXNET_OUT_ITEMS];
    int out_count = 0;
    int batch_depth = 0;
    bxnet_drop_counts drops;
    uint64_t read_bytes = 0, read_datagrams = 0;
    // The last time the socket was seen empty: what is read next came after.
    int32_t empty_at = 0;
    bool empty_known = false;
    int32_t last_log_ms = 0;
    bool logged = false;
    uint32_t unlogged = 0;

    nw_socket sockets[NW_MAX_SOCKETS];
    int client_connecting = -1;
    int32_t connect_start_ms = 0;
    int32_t last_reply_ms = 0;
    uint32_t client_cookie = 0; // the server's handshake value, echoed
    uint64_t cookie_key[2] = {};
    bool cookie_key_set = false;
    int last_peer = -1;      // the socket the last packet came for
    net_addr connect_target; // the server a connect request waits on
    bool connect_target_set = false;

    net_ft_state ft;
};

// The endpoint selected now.
net_endpoint &net_cur();

// Counts a refused datagram and says so through bxnet_log.
void net_log_drop(uint32_t bxnet_drop_counts::*counter, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Counts a refused datagram from a sender; the line ("<layer><what> from
// <sender>") is made only when it is printed.
void net_log_drop_from(uint32_t bxnet_drop_counts::*counter, const net_addr &from,
                       const char *layer, const char *what);

// The reliable layer's test of a datagram on its channel as it is read:
// false for what it would drop unanswered anyway.
bool nw_admit(const uint8_t *packet, int length, const net_addr &from);
// A reliable data packet of a socket's slot, batched like any datagram but
// told back to the slot when it could not leave.
int bxnet_send_data_packet(const void *data, int length, const net_addr &to, int socket,
                           uint16_t sequence);
// A batched data packet could not leave: its slot is due at the next pass.
void nw_unsent(int socket, uint16_t sequence);
