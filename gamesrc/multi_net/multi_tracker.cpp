/*
 * Tells the tracker of a running server by heartbeats and a stop, and asks it for the list of
 * servers. multi_tracker_init must succeed first, as it builds the outgoing records and finds the
 * address. multi_tracker_do_frame then sends what is due, repeats an unanswered heartbeat or stop,
 * gives up on a silent list and reads one record. Received addresses wait in a fixed pool of nodes
 * until multi_tracker_next_address takes them out.
 */
#include "gamesrc/multi_net/multi_tracker.h"

#include "gamesrc/gamewide/startup.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/registry.h"
#include "ysdk/timer/timer.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int HEARTBEAT_EVERY_MS = 100000;
constexpr int REPEAT_MS = 5000;
constexpr int LIST_TIMEOUT_MS = 10000;

// The link is an index into the pool, -1 at the end. Free nodes and nodes holding an unread
// address form two separate chains.
struct node {
    net_addr addr;
    int next = -1;
};

struct tracker_state {
    bool initialised = false;
    bool heartbeat_enabled = false;
    bool heartbeat_acked = false;
    bool heartbeat_due = false; // the first one goes out at once
    bool stop_pending = false;
    bool list_pending = false;
    bool list_timed_out = false;
    int32_t last_heartbeat_ms = 0;
    int32_t last_stop_ms = 0;
    int32_t list_ms = 0;
    net_addr tracker;
    uint8_t heartbeat[MULTI_TRACKER_RECORD_SIZE];
    uint8_t list_request[MULTI_TRACKER_RECORD_SIZE];
    uint8_t list_ack[MULTI_TRACKER_RECORD_SIZE];
    uint8_t stop[MULTI_TRACKER_RECORD_SIZE];
    node nodes[MULTI_TRACKER_MAX_ADDRESSES];
    int free_head = -1, used_head = -1, used_tail = -1;
    uint32_t list_value = 0;
};

tracker_state t;
uint16_t tracker_port = MULTI_TRACKER_PORT;

int32_t now_ms() {
    return timer_get(1000);
}

void make_record(uint8_t *r, uint16_t type) {
    std::memset(r, 0, MULTI_TRACKER_RECORD_SIZE);
    r[0] = MULTI_TRACKER_PROTOCOL;
    wire_put_u16(r + 1, type);
    wire_put_u16(r + 7, MULTI_TRACKER_RECORD_SIZE);
}

void send(const uint8_t *record) {
    bxnet_sendto(record, MULTI_TRACKER_RECORD_SIZE, 0, t.tracker, BXNET_CHANNEL_TRACKER);
}

void send_heartbeat(int32_t now) {
    send(t.heartbeat);
    // Cleared with each send, so the 5 s repeats go on until this heartbeat is answered.
    t.heartbeat_acked = false;
    t.heartbeat_due = false;
    t.last_heartbeat_ms = now;
}

void log_refused(const char *what, const net_addr &from) {
    char text[48];
    bxnet_addr_to_string(text, sizeof text, from);
    bxnet_log("tracker: %s from %s ignored", what, text);
}

// count (int8), the list's value, then count entries of {address, port} in
// network order. False when the count does not match the record.
bool add_addresses(const uint8_t *rec, int n) {
    if (n < 14) return false;
    int count = static_cast<int8_t>(rec[9]);
    // Read as signed, a count byte of 0xFF is -1 and refused. Three addresses need 14 + 18 = 32
    // bytes; a longer record passes.
    if (count < 0 || 14 + 6 * count > n) return false;
    t.list_value = wire_get_u32(rec + 10);
    // When the free nodes run out, the rest of the part is dropped and the part still counts as
    // taken.
    for (int i = 0; i < count && t.free_head >= 0; ++i) {
        const uint8_t *e = rec + 14 + 6 * i;
        int k = t.free_head;
        t.free_head = t.nodes[k].next;
        t.nodes[k].addr.addr = static_cast<uint32_t>(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3];
        t.nodes[k].addr.port = static_cast<uint16_t>(e[4] << 8 | e[5]);
        t.nodes[k].next = -1;
        if (t.used_tail >= 0)
            t.nodes[t.used_tail].next = k;
        else
            t.used_head = k;
        t.used_tail = k;
    }
    return true;
}

void acknowledge_part(const uint8_t *rec) {
    wire_put_u32(t.list_ack + 3, wire_get_u32(rec + 3));
    send(t.list_ack);
}

void take_record(int32_t now) {
    uint8_t rec[BXNET_MAX_READ];
    net_addr from;
    int n = bxnet_take(rec, &from, BXNET_CHANNEL_TRACKER);
    if (n < 0) return;
    // Only the tracker speaks on this channel; anyone else could feed the
    // server list with addresses of its choosing.
    if (bxnet_addr_compare(from, t.tracker, true) != 0) {
        log_refused("record not from the tracker", from);
        return;
    }
    // The size is tested first because the length field ends at byte 8. The field is one more than
    // the bytes taken: 33 goes with n = 32.
    if (n < 9 || wire_get_u16(rec + 7) - 1 != n) {
        log_refused("record of the wrong length", from);
        return;
    }
    switch (wire_get_u16(rec + 1)) {
    case TRACKER_ACK:
        // One kind of ack settles both an open heartbeat and an open stop.
        t.heartbeat_acked = true;
        t.stop_pending = false;
        break;
    case TRACKER_LIST_PART:
        if (t.list_pending) {
            if (!add_addresses(rec, n)) {
                log_refused("list part with a wrong count", from);
                return;
            }
            // Restarts the timeout, so the 10 s measure the silence since the last part, not the
            // whole list.
            t.list_ms = now;
        }
        // Sent even when no list is pending, though the part's addresses are then not kept.
        acknowledge_part(rec);
        break;
    case TRACKER_LIST_END:
        t.list_pending = false;
        acknowledge_part(rec);
        break;
    default:
        break;
    }
}

} // namespace

void multi_tracker_reset_list() {
    for (int i = 0; i < MULTI_TRACKER_MAX_ADDRESSES; ++i)
        t.nodes[i].next = i + 1 < MULTI_TRACKER_MAX_ADDRESSES ? i + 1 : -1;
    t.free_head = 0;
    t.used_head = t.used_tail = -1;
}

int multi_tracker_init() {
    if (t.initialised) return 1;
    make_record(t.heartbeat, TRACKER_HEARTBEAT);
    make_record(t.list_request, TRACKER_LIST_REQUEST);
    make_record(t.list_ack, TRACKER_LIST_ACK);
    make_record(t.stop, TRACKER_SERVER_STOP);
    // This also clears a heartbeat already asked for, so multi_tracker_start_heartbeat() belongs
    // after the init that succeeds.
    t.heartbeat_enabled = t.heartbeat_acked = t.heartbeat_due = false;
    t.stop_pending = t.list_pending = t.list_timed_out = false;

    char host[REG_STRING_SIZE];
    // The last source that is not empty wins: this default, the registry, then the switch.
    std::snprintf(host, sizeof host, "%s", MULTI_TRACKER_DEFAULT_HOST);
    char reg[REG_STRING_SIZE] = {};
    if (reg_read_string(nullptr, "GameTracker", reg, sizeof reg) == 0 && reg[0])
        std::snprintf(host, sizeof host, "%s", reg);
    if (zq_switches.tracker_ip[0]) std::snprintf(host, sizeof host, "%s", zq_switches.tracker_ip);

    uint32_t addr = 0;
    // A failed lookup leaves initialised false, so a later call tries again.
    if (!bxnet_resolve_host(host, &addr, MULTI_TRACKER_LOOKUP_MS)) return 0;
    t.tracker = {addr, tracker_port};
    multi_tracker_reset_list();
    t.initialised = true;
    return 1;
}

void multi_tracker_start_heartbeat() {
    t.heartbeat_enabled = true;
    // A stop still pending would hold back the heartbeat made due below.
    t.stop_pending = false;
    t.heartbeat_due = true;
}

void multi_tracker_do_frame() {
    if (!t.initialised) return;
    bxnet_poll();
    int32_t now = now_ms();
    if (t.heartbeat_enabled) {
        if ((t.heartbeat_due || bxnet_ms_since(t.last_heartbeat_ms, now) > HEARTBEAT_EVERY_MS) &&
            !t.stop_pending)
            send_heartbeat(now);
        else if (!t.heartbeat_acked && bxnet_ms_since(t.last_heartbeat_ms, now) > REPEAT_MS)
            send_heartbeat(now);
    }
    if (t.list_pending && bxnet_ms_since(t.list_ms, now) >= LIST_TIMEOUT_MS) {
        t.list_timed_out = true;
        t.list_pending = false;
    }
    if (t.stop_pending && bxnet_ms_since(t.last_stop_ms, now) > REPEAT_MS) {
        send(t.stop);
        t.last_stop_ms = now;
    }
    take_record(now);
}

// Addresses still unread from an earlier list stay queued ahead of the new ones unless
// multi_tracker_reset_list() is called.
void multi_tracker_request_list() {
    send(t.list_request);
    t.list_pending = true;
    t.list_ms = now_ms();
    t.list_timed_out = false;
}

// Queued addresses go out first, so 1 can still come after the list ended or timed out. With none
// queued, 0 means more may come, -2 a timeout, told once, and -1 nothing left; -3 means no init.
int multi_tracker_next_address(net_addr *out, uint32_t *value) {
    if (value) *value = 0xFFFFFFFFu;
    if (!t.initialised) return -3;
    if (t.used_head >= 0) {
        int k = t.used_head;
        t.used_head = t.nodes[k].next;
        if (t.used_head < 0) t.used_tail = -1;
        t.nodes[k].next = t.free_head;
        t.free_head = k;
        if (out) *out = t.nodes[k].addr;
        if (value) *value = t.list_value;
        return 1;
    }
    if (t.list_pending) return 0;
    if (t.list_timed_out) {
        t.list_timed_out = false;
        return -2;
    }
    return -1;
}

int multi_tracker_server_stop() {
    if (!t.initialised) return 1;
    // While a stop is unanswered, each call runs a frame, which repeats it when due and reads the
    // ack.
    if (t.stop_pending) {
        multi_tracker_do_frame();
        return 0;
    }
    t.last_stop_ms = now_ms();
    t.stop_pending = true;
    t.heartbeat_enabled = false;
    send(t.stop);
    return 0;
}

void multi_tracker_forget() {
    t = tracker_state{};
}

// Takes effect at the next init that looks up the host; an address already set keeps its port.
void multi_tracker_set_port(uint16_t port) {
    tracker_port = port;
}

net_addr multi_tracker_address() {
    return t.tracker;
}
