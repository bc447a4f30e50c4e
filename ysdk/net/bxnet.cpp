#include "ysdk/net/bxnet.h"

#include "platform/net/plat_net.h"
#include "ysdk/console/console.h"
#include "ysdk/net/net_endpoint.h"
#include "ysdk/timer/timer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

net_endpoint *program_endpoint = nullptr;
net_endpoint *selected = nullptr;

net_endpoint &program() {
    if (!program_endpoint) program_endpoint = net_endpoint_create();
    return *program_endpoint;
}

bool exit_handler_registered = false;

// The one host-name lookup of the program.
plat_host_lookup *lookup = nullptr;

void shutdown_at_exit() {
    bxnet_host_lookup(nullptr, BXNET_LOOKUP_CANCEL, nullptr);
    net_endpoint *was = net_endpoint_select(nullptr);
    bxnet_shutdown();
    net_endpoint_select(was);
}

void clear_queue(bxnet_queue &q) {
    for (bxnet_queue_item &it : q.items)
        it.order = -1;
    q.used = 0;
}

uint64_t sender_key(const net_addr &a) {
    return static_cast<uint64_t>(a.addr) << 16 | a.port;
}

// The newest queued item of the sender holding the most items, when that is
// well more than the newcomer holds: a flood from one address may push out
// its own datagrams but never keep another sender's out.
bxnet_queue_item *flooders_newest(bxnet_queue &q, const net_addr &newcomer) {
    struct held {
        uint64_t key;
        int64_t order;
        int index;
    } all[BXNET_QUEUE_ITEMS];
    int n = 0;
    for (int i = 0; i < BXNET_QUEUE_ITEMS; ++i)
        if (q.items[i].order >= 0) all[n++] = {sender_key(q.items[i].sender), q.items[i].order, i};
    std::sort(all, all + n, [](const held &a, const held &b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    uint64_t mine = sender_key(newcomer);
    int newcomer_count = 0, best_count = 0, best_index = -1;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && all[j].key == all[i].key)
            ++j;
        if (all[i].key == mine) newcomer_count = j - i;
        if (j - i > best_count) {
            best_count = j - i;
            best_index = all[j - 1].index;
        }
        i = j;
    }
    return best_count > newcomer_count + 1 ? &q.items[best_index] : nullptr;
}

void queue_put(int channel, const uint8_t *data, int length, const net_addr &sender) {
    net_endpoint &e = net_cur();
    bxnet_queue &q = e.queues[channel];
    bxnet_queue_item *slot = nullptr;
    if (q.used < BXNET_QUEUE_ITEMS) {
        for (bxnet_queue_item &it : q.items) {
            if (it.order < 0) {
                slot = &it;
                break;
            }
        }
        ++q.used;
    } else {
        slot = flooders_newest(q, sender);
        if (!slot) {
            net_log_drop(&bxnet_drop_counts::queue_full, "channel %d queue full", channel);
            return;
        }
        char from[48];
        bxnet_addr_to_string(from, sizeof from, slot->sender);
        net_log_drop(&bxnet_drop_counts::pushed_out, "channel %d full: dropped one from %s",
                     channel, from);
    }
    slot->order = q.next_order++;
    slot->length = length;
    slot->sender = sender;
    std::memcpy(slot->data, data, static_cast<size_t>(length));
}

void vlog(const char *format, va_list ap) {
    net_endpoint &e = net_cur();
    int now = timer_get(1000);
    // The 32-bit clock wraps (after 24 days up): the difference wraps with
    // it, and a clock that went back counts as a long time.
    if (e.logged && static_cast<uint32_t>(now) - static_cast<uint32_t>(e.last_log_ms) < 1000u) {
        ++e.unlogged;
        return;
    }
    char text[256];
    std::vsnprintf(text, sizeof text, format, ap);
    if (e.unlogged)
        console_printf("net: %s (and %u more refused)\n", text, e.unlogged);
    else
        console_printf("net: %s\n", text);
    e.logged = true;
    e.last_log_ms = now;
    e.unlogged = 0;
}

int set_recv_buffer(int size, void *user) {
    return plat_udp_set_recv_buffer(*static_cast<int *>(user), size);
}

} // namespace

// ---- endpoints ----

net_endpoint *net_endpoint_create() {
    return new net_endpoint;
}

void net_endpoint_destroy(net_endpoint *e) {
    if (!e) return;
    net_endpoint *was = net_endpoint_select(e);
    net_ft_close();
    bxnet_shutdown();
    net_endpoint_select(was == e ? nullptr : was);
    if (e == program_endpoint) program_endpoint = nullptr;
    delete e;
}

net_endpoint *net_endpoint_select(net_endpoint *e) {
    net_endpoint *was = net_endpoint_current();
    selected = e;
    return was;
}

net_endpoint *net_endpoint_current() {
    return selected ? selected : &program();
}

net_endpoint &net_cur() {
    return selected ? *selected : program();
}

void net_log_drop(uint32_t bxnet_drop_counts::*counter, const char *format, ...) {
    ++(net_cur().drops.*counter);
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

void bxnet_log(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

const bxnet_drop_counts &bxnet_get_drop_counts() {
    return net_cur().drops;
}

// ---- addresses ----

int bxnet_addr_compare(const net_addr &a, const net_addr &b, bool compare_port) {
    if (a.addr != b.addr) return -1;
    if (compare_port && a.port != b.port) return -1;
    return 0;
}

void bxnet_addr_to_string(char *buf, int size, const net_addr &a) {
    char ip[16];
    plat_format_ipv4(a.addr, ip, sizeof ip);
    std::snprintf(buf, static_cast<size_t>(size), "IP: %s:%d", ip, a.port);
}

bool bxnet_parse_ipv4(const char *text, uint32_t *addr) {
    return plat_parse_ipv4(text, addr);
}

uint16_t bxnet_game_port(uint16_t requested) {
    return requested < 1024 || requested == 65535 ? BXNET_FALLBACK_PORT : requested;
}

// ---- the socket ----

int bxnet_size_recv_buffer(int current, int (*set)(int size, void *user), void *user) {
    if (current > BXNET_RECV_BUFFER_WANTED) return current;
    for (int want = BXNET_RECV_BUFFER_WANTED; want >= current && want > 0; want /= 2) {
        int r = set(want, user);
        if (r == PLAT_BUFSET_OK) return want;
        if (r == PLAT_BUFSET_UNSUPPORTED) break;
    }
    return current;
}

bool bxnet_init(uint16_t port) {
    if (!bxnet_open(bxnet_game_port(port))) return false;
    if (!exit_handler_registered) {
        exit_handler_registered = true;
        std::atexit(shutdown_at_exit);
    }
    return true;
}

bool bxnet_open(uint16_t port) {
    bxnet_shutdown();
    net_endpoint &e = net_cur();
    int s = plat_udp_open(port);
    if (s < 0) return false;
    plat_udp_set_broadcast(s, true);
    int current = plat_udp_recv_buffer(s);
    if (current >= 0) bxnet_size_recv_buffer(current, set_recv_buffer, &s);
    plat_udp_set_broadcast(s, true);
    for (nw_socket &r : e.sockets)
        r = nw_socket{};
    e.client_connecting = -1;
    for (bxnet_queue &q : e.queues)
        clear_queue(q);
    e.sock = s;
    e.port = plat_udp_port(s);
    e.on = true;
    return true;
}

void bxnet_shutdown() {
    net_endpoint &e = net_cur();
    if (e.sock >= 0) plat_udp_close(e.sock);
    e.sock = -1;
    e.on = false;
    e.port = 0;
}

bool bxnet_is_on() {
    return net_cur().on;
}

uint16_t bxnet_bound_port() {
    return net_cur().port;
}

void bxnet_inject(const uint8_t *datagram, int length, const net_addr &from) {
    if (length < 1 || datagram[0] >= BXNET_NUM_CHANNELS) {
        char text[48];
        bxnet_addr_to_string(text, sizeof text, from);
        net_log_drop(&bxnet_drop_counts::bad_channel, "datagram without a valid channel from %s",
                     text);
        return;
    }
    if (length > BXNET_MAX_READ) length = BXNET_MAX_READ;
    queue_put(datagram[0], datagram + 1, length - 1, from);
}

void bxnet_poll() {
    net_endpoint &e = net_cur();
    if (!e.on) return;
    uint8_t buf[BXNET_MAX_READ];
    // The socket does not block: reading until it has nothing more answers
    // the readiness test and the read in one call.
    for (;;) {
        net_addr from;
        int n = plat_udp_recv(e.sock, buf, sizeof buf, &from.addr, &from.port);
        if (n < 0) break;
        bxnet_inject(buf, n, from);
    }
}

bool bxnet_wait_readable(int ms) {
    net_endpoint &e = net_cur();
    return e.on && plat_udp_wait_readable(e.sock, ms);
}

int bxnet_sendto(const void *data, int length, int, const net_addr &to, int channel) {
    net_endpoint &e = net_cur();
    if (!e.on || length < 0 || length > BXNET_MAX_SEND) return PLAT_UDP_ERROR;
    uint8_t buf[1 + BXNET_MAX_SEND];
    buf[0] = static_cast<uint8_t>(channel);
    if (length) std::memcpy(buf + 1, data, static_cast<size_t>(length));
    int n = plat_udp_send(e.sock, buf, length + 1, to.addr, to.port);
    return n;
}

int bxnet_send(const net_addr &to, const void *data, int length) {
    net_endpoint &e = net_cur();
    if (!e.on || to.port == 0 || !plat_udp_writable(e.sock)) return 0;
    return bxnet_sendto(data, length, 0, to, BXNET_CHANNEL_GAME) > 0 ? 1 : 0;
}

int bxnet_take(void *buf, net_addr *sender, int channel) {
    if (channel < 0 || channel >= BXNET_NUM_CHANNELS) return -1;
    bxnet_queue &q = net_cur().queues[channel];
    if (q.used == 0) return -1;
    bxnet_queue_item *first = nullptr;
    for (bxnet_queue_item &it : q.items)
        if (it.order >= 0 && (!first || it.order < first->order)) first = &it;
    if (!first) return -1;
    std::memcpy(buf, first->data, static_cast<size_t>(first->length));
    if (sender) *sender = first->sender;
    first->order = -1;
    --q.used;
    return first->length;
}

int bxnet_waiting(int channel) {
    if (channel < 0 || channel >= BXNET_NUM_CHANNELS) return -1;
    return net_cur().queues[channel].used > 0 ? 1 : 0;
}

int bxnet_receive(void *buf, net_addr *sender) {
    int n = bxnet_take(buf, sender, BXNET_CHANNEL_GAME);
    return n < 0 ? 0 : n;
}

void bxnet_flush_queues() {
    for (bxnet_queue &q : net_cur().queues)
        clear_queue(q);
}

// ---- names and local addresses ----

int bxnet_host_lookup(uint32_t *out, int operation, const char *host) {
    switch (operation) {
    case BXNET_LOOKUP_CANCEL:
        plat_host_lookup_abandon(lookup);
        lookup = nullptr;
        return 1;
    case BXNET_LOOKUP_START:
        plat_host_lookup_abandon(lookup);
        lookup = plat_host_lookup_start(host);
        return 1;
    case BXNET_LOOKUP_POLL: {
        if (!lookup) return -1;
        uint32_t a = 0;
        int r = plat_host_lookup_poll(lookup, &a);
        if (r == 0) return 0;
        plat_host_lookup_abandon(lookup);
        lookup = nullptr;
        if (r < 0) return -1;
        if (out) *out = a;
        return 1;
    }
    default:
        return -2;
    }
}

bool bxnet_resolve_host(const char *host, uint32_t *addr, int limit_ms) {
    if (bxnet_parse_ipv4(host, addr)) return true;
    bxnet_host_lookup(nullptr, BXNET_LOOKUP_START, host);
    int32_t start = timer_get(1000);
    for (;;) {
        int r = bxnet_host_lookup(addr, BXNET_LOOKUP_POLL, nullptr);
        if (r == 1) return true;
        if (r < 0) return false;
        if (bxnet_ms_since(start, timer_get(1000)) >= limit_ms) {
            bxnet_host_lookup(nullptr, BXNET_LOOKUP_CANCEL, nullptr);
            return false;
        }
        timer_sleep(10);
    }
}

bool bxnet_get_local_addr(net_addr *out) {
    uint32_t a = 0;
    if (!plat_own_name_address(&a)) return false;
    out->addr = a;
    out->port = bxnet_bound_port();
    return true;
}

int bxnet_classify_addresses(const uint32_t *addrs, int count) {
    bool has_private = false;
    for (int i = 0; i < count; ++i) {
        uint32_t a = addrs[i];
        // All of 127/8 is this machine; Linux names itself 127.0.1.1.
        if ((a >> 24) == 127 || (a >> 16) == 0xA9FE || a == 0) continue;
        if ((a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8) {
            has_private = true;
            continue;
        }
        return 1;
    }
    return has_private ? 2 : 0;
}

int bxnet_classify_local_addr() {
    uint32_t addrs[64];
    int n = plat_local_addresses(addrs, 64);
    return bxnet_classify_addresses(addrs, n);
}
