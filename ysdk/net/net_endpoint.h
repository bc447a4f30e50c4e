#pragma once

// The state of one network endpoint, shared by the socket layer, the
// reliable layer and the file transfers. Only the net modules include this.

#include "ysdk/net/bxnet.h"
#include "ysdk/net/net_ft.h"
#include "ysdk/net/nw.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>
#include <memory>

struct bxnet_queue_item {
    int64_t order = -1; // -1: free
    int length = 0;
    net_addr sender;
    uint8_t data[BXNET_MAX_READ];
};

struct bxnet_queue {
    bxnet_queue_item items[BXNET_QUEUE_ITEMS];
    int64_t next_order = 0;
    int used = 0;
};

struct nw_send_slot {
    std::unique_ptr<uint8_t[]> buffer; // NW_MAX_PACKET bytes; null: free
    uint16_t sequence = 0;
    int32_t sent_ms = 0;
    uint16_t length = 0;
    bool sent = false;    // false: waits for the receiver's window
    int32_t first_ms = 0; // its first send, the oldest stamp a peer may echo
    int resends = 0;
};

struct nw_recv_slot {
    std::unique_ptr<uint8_t[]> buffer;
    int32_t length = 0;
    uint16_t sequence = 0;
};

struct nw_socket {
    nw_send_slot send[NW_SLOTS];
    nw_recv_slot recv[NW_SLOTS];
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
    bxnet_drop_counts drops;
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
    int connections_per_address = NW_CONNECTIONS_PER_ADDRESS;

    net_ft_state ft;
};

// The endpoint selected now.
net_endpoint &net_cur();

// Counts a refused datagram and says so through bxnet_log.
void net_log_drop(uint32_t bxnet_drop_counts::*counter, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
