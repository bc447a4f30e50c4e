/*
 * Sends and receives UDP datagrams whose first byte names a channel, for whichever endpoint is
 * currently selected. bxnet_poll drains the socket, splits runs into datagrams and passes each
 * through inject, which tests it and queues its payload by channel until bxnet_take or
 * bxnet_receive removes it. Sends leave at once, or wait in the endpoint's batch until the
 * outermost bxnet_batch_end, a full batch or a shutdown flushes them. Sockets, queues, counters
 * and log limits belong to the endpoint, so the right one must be selected before a call; the
 * host-name lookup and the read buffers are shared by all endpoints.
 */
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

// Left null, it admits everything. A false return drops the datagram before it is queued and
// counts it under not_admitted.
bool (*bxnet_admit)(int channel, const uint8_t *data, int length, const net_addr &from) = nullptr;

namespace {

net_endpoint *program_endpoint = nullptr;
// Null stands for the program's endpoint, which program() creates on first use.
net_endpoint *selected = nullptr;

net_endpoint &program() {
    if (!program_endpoint) program_endpoint = net_endpoint_create();
    return *program_endpoint;
}

// Registration with atexit cannot be undone, so repeated calls of bxnet_init must add the handler
// only once.
bool exit_handler_registered = false;

// The one host-name lookup of the program.
plat_host_lookup *lookup = nullptr;

// Selecting null aims bxnet_shutdown at the program's endpoint whatever was selected at exit.
// Other endpoints are left to net_endpoint_destroy.
void shutdown_at_exit() {
    bxnet_host_lookup(nullptr, BXNET_LOOKUP_CANCEL, nullptr);
    net_endpoint *was = net_endpoint_select(nullptr);
    bxnet_shutdown();
    net_endpoint_select(was);
}

// Items are linked by index, with -1 as the end: used ones in both directions between oldest and
// newest, free ones through next alone. Index i must be in use, since removing a free item would
// corrupt both lists and the count.
void queue_remove(bxnet_queue &q, int16_t i) {
    bxnet_queue_item &it = q.items[i];
    (it.prev >= 0 ? q.items[it.prev].next : q.oldest) = it.next;
    (it.next >= 0 ? q.items[it.next].prev : q.newest) = it.prev;
    it.used = false;
    it.prev = -1;
    it.next = q.free;
    q.free = i;
    --q.used;
}

// Needs a free item: q.free is used as an index without a test, so queue_put first grows the queue
// or removes a victim. The length, sender, stamp and data are left for the caller to fill.
int16_t queue_append(bxnet_queue &q) {
    int16_t i = q.free;
    bxnet_queue_item &it = q.items[i];
    q.free = it.next;
    it.used = true;
    it.prev = q.newest;
    it.next = -1;
    (q.newest >= 0 ? q.items[q.newest].next : q.oldest) = i;
    q.newest = i;
    ++q.used;
    return i;
}

// The port fills the low 16 bits and the address the bits above, so two senders share a key only
// when both address and port are equal.
uint64_t sender_key(const net_addr &a) {
    return static_cast<uint64_t>(a.addr) << 16 | a.port;
}

// The newest queued item of the sender holding the most of the newest
// BXNET_QUEUE_ITEMS, when that is well more than the newcomer holds there:
// a flood from one address may push out its own datagrams but never keep
// another sender's out. Only the newest are looked at, so that a full queue
// costs each datagram of a flood no more than a queue of 96 did.
int16_t flooders_newest(bxnet_queue &q, const net_addr &newcomer) {
    struct held {
        uint64_t key;
        int order;
        int16_t index;
    } all[BXNET_QUEUE_ITEMS];
    // At most BXNET_QUEUE_ITEMS items are visited, which also bounds the array above. The order n
    // counts from the newest item, which has 0.
    int n = 0;
    for (int16_t i = q.newest; i >= 0 && n < BXNET_QUEUE_ITEMS; i = q.items[i].prev, ++n)
        all[n] = {sender_key(q.items[i].sender), n, i};
    // Newest first: each sender's run starts with its newest.
    std::sort(all, all + n, [](const held &a, const held &b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    // A newcomer with nothing among the items looked at keeps a count of 0.
    uint64_t mine = sender_key(newcomer);
    int newcomer_count = 0, best_count = 0;
    int16_t best_index = -1;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && all[j].key == all[i].key)
            ++j;
        if (all[i].key == mine) newcomer_count = j - i;
        if (j - i > best_count) {
            best_count = j - i;
            best_index = all[i].index;
        }
        i = j;
    }
    // The margin stops two senders from pushing each other out in turn. With 5 against 3, one swap
    // makes it 4 against 4 and the next newcomer is refused; with 4 against 3 nothing is swapped.
    // A sender that itself holds the most gets -1, so its own new datagram is the one lost.
    return best_count > newcomer_count + 1 ? best_index : -1;
}

// The channel must already be in range and the length must fit an item's data; inject sees to
// both. Growth is tried before anything is dropped.
void queue_put(int channel, const uint8_t *data, int length, const net_addr &sender,
               int32_t after) {
    net_endpoint &e = net_cur();
    bxnet_queue &q = e.queues[channel];
    if (q.used == q.capacity() && !q.grow()) {
        int16_t victim = flooders_newest(q, sender);
        if (victim < 0) {
            net_log_drop(&bxnet_drop_counts::queue_full, "channel %d queue full", channel);
            return;
        }
        // Indexed by channel, so there must be one text for each: a missing entry would be a null
        // pointer handed to the log's %s.
        static const char *const full[BXNET_NUM_CHANNELS] = {"channel 0 full: dropped one",
                                                             "channel 1 full: dropped one",
                                                             "channel 2 full: dropped one"};
        net_log_drop_from(&bxnet_drop_counts::pushed_out, q.items[victim].sender, "",
                          full[channel]);
        queue_remove(q, victim);
    }
    bxnet_queue_item &it = q.items[queue_append(q)];
    it.length = length;
    it.sender = sender;
    it.after_ms = after;
    std::memcpy(it.data, data, static_cast<size_t>(length));
}

// Prints at most about one line a second for each endpoint. Lines held back are only counted, and
// the next line printed carries that count and resets it. The logged flag lets the first line
// through whatever the clock says.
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

// Adapts the platform call to the callback of bxnet_size_recv_buffer; user must point to the int
// socket handle.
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
    // net_ft_close and bxnet_shutdown act on the current endpoint, so the dying one is selected
    // for them. Both must run before the delete.
    net_endpoint *was = net_endpoint_select(e);
    net_ft_close();
    bxnet_shutdown();
    // The selection must not keep pointing at the deleted endpoint; if it was the current one, the
    // program's takes over.
    net_endpoint_select(was == e ? nullptr : was);
    // Cleared so that program() creates a new endpoint on its next use instead of returning a
    // dangling pointer.
    if (e == program_endpoint) program_endpoint = nullptr;
    delete e;
}

// Returns the endpoint in effect before, never null, so a caller can restore it afterwards.
// Passing null selects the program's endpoint.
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

// The drop is counted even when vlog holds the line back, so the counters stay exact while the log
// is thinned.
void net_log_drop(uint32_t bxnet_drop_counts::*counter, const char *format, ...) {
    ++(net_cur().drops.*counter);
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

// Makes the same test as vlog, so that callers can skip building a text that would not be printed.
// The two must stay in step.
bool bxnet_log_due() {
    net_endpoint &e = net_cur();
    return !e.logged ||
           static_cast<uint32_t>(timer_get(1000)) - static_cast<uint32_t>(e.last_log_ms) >= 1000u;
}

void net_log_drop_from(uint32_t bxnet_drop_counts::*counter, const net_addr &from,
                       const char *layer, const char *what) {
    // A flood is counted, and only now and then worth the words.
    if (!bxnet_log_due()) {
        // vlog is not reached on this path, so both counts it and net_log_drop would have raised
        // are raised here.
        ++(net_cur().drops.*counter);
        ++net_cur().unlogged;
        return;
    }
    char text[48];
    bxnet_addr_to_string(text, sizeof text, from);
    net_log_drop(counter, "%s%s from %s", layer, what, text);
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

void bxnet_get_read_counts(uint64_t *bytes, uint64_t *datagrams) {
    if (bytes) *bytes = net_cur().read_bytes;
    if (datagrams) *datagrams = net_cur().read_datagrams;
}

// ---- addresses ----

int bxnet_addr_compare(const net_addr &a, const net_addr &b, bool compare_port) {
    // The result only tells equal (0) from different (-1). It gives no order and cannot serve for
    // sorting.
    if (a.addr != b.addr) return -1;
    if (compare_port && a.port != b.port) return -1;
    return 0;
}

void bxnet_addr_to_string(char *buf, int size, const net_addr &a) {
    // The longest dotted IPv4 address has 15 characters, which leaves room for the terminator.
    char ip[16];
    plat_format_ipv4(a.addr, ip, sizeof ip);
    std::snprintf(buf, static_cast<size_t>(size), "IP: %s:%d", ip, a.port);
}

bool bxnet_parse_ipv4(const char *text, uint32_t *addr) {
    return plat_parse_ipv4(text, addr);
}

uint16_t bxnet_game_port(uint16_t requested) {
    // Port 0 is replaced too, so bxnet_init never asks the system to pick a port; bxnet_open
    // passes 0 on as it is. 1023 gives the fallback, 1024 is kept.
    return requested < 1024 || requested == 65535 ? BXNET_FALLBACK_PORT : requested;
}

// ---- the socket ----

int bxnet_size_recv_buffer(int current, int (*set)(int size, void *user), void *user) {
    if (current > BXNET_RECV_BUFFER_WANTED) return current;
    // Halves the request until the system accepts one, never going below the present size: with
    // 64K now and 256K wanted, it tries 256K, 128K and 64K. The test for want > 0 ends the loop
    // when current is 0, since halving 0 would go on for ever.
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
    return bxnet_open_at(0, port);
}

bool bxnet_open_at(uint32_t local, uint16_t port) {
    // The endpoint's former socket is closed first, so a failed open leaves the endpoint off
    // rather than on its old port.
    bxnet_shutdown();
    net_endpoint &e = net_cur();
    int s = plat_udp_open_at(local, port);
    if (s < 0) return false;
    // Datagrams of one sender that arrive together are read as one run.
    plat_udp_take_runs(s);
    plat_udp_set_broadcast(s, true);
    int current = plat_udp_recv_buffer(s);
    // A negative size means it could not be read, and the buffer then stays as the system made it.
    if (current >= 0) bxnet_size_recv_buffer(current, set_recv_buffer, &s);
    plat_udp_set_broadcast(s, true);
    for (nw_socket &r : e.sockets)
        r = nw_socket{};
    // State of the former socket must not leak into the new one: old connections and queued
    // datagrams are dropped, and the time at which the old socket was seen empty says nothing
    // about this one.
    e.client_connecting = -1;
    e.empty_known = false;
    for (bxnet_queue &q : e.queues)
        q.clear();
    e.sock = s;
    // Asked of the socket rather than copied from the argument, so that a port chosen by the
    // system is reported as well.
    e.port = plat_udp_port(s);
    e.on = true;
    return true;
}

void bxnet_shutdown() {
    net_endpoint &e = net_cur();
    // Must come before the socket is closed and on is cleared, because bxnet_flush discards the
    // batch of an endpoint that is off. Received datagrams stay in their queues and can still be
    // taken.
    bxnet_flush();
    e.batch_depth = 0;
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

namespace {

// Handles one datagram, channel byte included. The length is tested first, so the channel byte of
// an empty datagram is never read.
void inject(const uint8_t *datagram, int length, const net_addr &from, int32_t after) {
    if (length < 1 || datagram[0] >= BXNET_NUM_CHANNELS) {
        net_log_drop_from(&bxnet_drop_counts::bad_channel, from, "",
                          "datagram without a valid channel");
        return;
    }
    // An overlong datagram is cut, not refused. The limit counts the channel byte, so a payload
    // has at most BXNET_MAX_READ - 1 bytes; a datagram of 1 byte gives an empty payload, which may
    // still be queued.
    if (length > BXNET_MAX_READ) length = BXNET_MAX_READ;
    const int channel = datagram[0];
    const uint8_t *data = datagram + 1;
    const int n = length - 1;
    // Junk goes as it is read: it takes no place an honest datagram needs.
    // The game's test speaks for the game's own endpoint only.
    if (channel == BXNET_CHANNEL_RELIABLE) {
        if (!nw_admit(data, n, from)) return;
    } else if (bxnet_admit && &net_cur() == program_endpoint &&
               !bxnet_admit(channel, data, n, from)) {
        ++net_cur().drops.not_admitted;
        return;
    }
    queue_put(channel, data, n, from, after);
}

} // namespace

// Takes the same path as a datagram read from the socket, admission included, but does not need
// the endpoint to be on. Its stamp is the present time.
void bxnet_inject(const uint8_t *datagram, int length, const net_addr &from) {
    inject(datagram, length, from, timer_get(1000));
}

void bxnet_poll() {
    net_endpoint &e = net_cur();
    if (!e.on) return;
    // A run of datagrams may come in one buffer, which then holds a run's
    // most: the pages of a buffer are touched only as far as it is filled.
    // The main thread alone reads the network.
    constexpr int BATCH = 16;
    // Static, hence shared by all endpoints; inject copies what it keeps before the next read
    // overwrites them.
    static uint8_t bufs[BATCH][PLAT_UDP_RUN_BYTES];
    plat_udp_datagram d[BATCH];
    // What is read now came after the socket was last seen empty.
    const int32_t after = e.empty_known ? e.empty_at : timer_get(1000);
    // The socket does not block: reading until it has nothing more answers
    // the readiness test and the reads, many datagrams a call.
    for (;;) {
        for (int i = 0; i < BATCH; ++i)
            d[i] = {bufs[i], PLAT_UDP_RUN_BYTES, 0, 0, 0, 0};
        int n = plat_udp_recv_batch(e.sock, d, BATCH);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            const net_addr from{d[i].addr, d[i].port};
            // A segment size above 0 marks a run of equal datagrams whose last may be shorter:
            // 2500 bytes in segments of 1200 give 1200, 1200 and 100. Without one, the whole
            // buffer is a single datagram.
            const int step = d[i].segment > 0 ? d[i].segment : d[i].length;
            for (int at = 0; at < d[i].length; at += step, ++e.read_datagrams)
                inject(bufs[i] + at, std::min(step, d[i].length - at), from, after);
            // The loop above does nothing for a length of 0, so an empty datagram is passed on
            // here to be counted and refused like others without a channel.
            if (d[i].length == 0) {
                inject(bufs[i], 0, from, after);
                ++e.read_datagrams;
            }
            e.read_bytes += static_cast<uint64_t>(d[i].length);
        }
        // Fewer than asked for is taken to mean that the socket is drained, which saves a last
        // call that would return nothing.
        if (n < BATCH) break;
    }
    e.empty_at = timer_get(1000);
    e.empty_known = true;
}

bool bxnet_wait_readable(int ms) {
    net_endpoint &e = net_cur();
    return e.on && plat_udp_wait_readable(e.sock, ms);
}

void bxnet_idle(int ms) {
    net_endpoint &e = net_cur();
    // The time left is measured with timer_get while the wait runs on the system's time, so
    // another timer gets a plain sleep, during which nothing is read.
    if (!e.on || !timer_is_system()) {
        timer_sleep(ms);
        return;
    }
    int32_t start = timer_get(1000);
    for (;;) {
        // Worked out anew on each pass, so arriving datagrams do not lengthen the idle time.
        int32_t left = ms - bxnet_ms_since(start, timer_get(1000));
        if (left <= 0) return;
        const bool readable = plat_udp_wait_readable(e.sock, left);
        // Waiting, the socket was empty until the datagram that ended the
        // wait, or to the wait's end.
        e.empty_at = timer_get(1000);
        e.empty_known = true;
        if (readable) bxnet_poll();
    }
}

void bxnet_flush() {
    net_endpoint &e = net_cur();
    int count = e.out_count;
    // The batch is emptied even when the endpoint is off; its datagrams are then discarded without
    // a call to nw_unsent.
    e.out_count = 0;
    if (!count || !e.on) return;
    plat_udp_datagram d[BXNET_OUT_ITEMS];
    for (int i = 0; i < count; ++i) {
        const bxnet_out_item &it = e.out[i];
        d[i] = {const_cast<uint8_t *>(it.data), it.length, 0, it.to.addr, it.to.port};
    }
    for (int at = 0; at < count;) {
        int r = plat_udp_send_batch(e.sock, d + at, count - at);
        if (r > 0) {
            at += r;
            continue;
        }
        // This one did not leave: with the system's buffer full none of the
        // rest would either; another error is this datagram's own.
        int end = r == PLAT_UDP_WOULD_BLOCK ? count : at + 1;
        for (; at < end; ++at)
            if (e.out[at].socket >= 0) nw_unsent(e.out[at].socket, e.out[at].sequence);
    }
}

// Batches nest: the depth is counted, and only the end that brings it back to 0 sends.
void bxnet_batch_begin() {
    ++net_cur().batch_depth;
}

void bxnet_batch_end() {
    net_endpoint &e = net_cur();
    if (e.batch_depth > 0 && --e.batch_depth == 0) bxnet_flush();
}

namespace {

// A datagram into the batch: the bytes it will take.
int batch_put(net_endpoint &e, const void *data, int length, const net_addr &to, int channel,
              int socket, uint16_t sequence) {
    // A full batch is sent early to make room. The data is copied, so the caller's buffer is free
    // on return, but the length must have been checked by the caller. The result only says that
    // the datagram was batched; a later failure reaches nw_unsent when socket is not negative.
    if (e.out_count == BXNET_OUT_ITEMS) bxnet_flush();
    bxnet_out_item &it = e.out[e.out_count++];
    it.to = to;
    it.length = length + 1;
    it.socket = socket;
    it.sequence = sequence;
    it.data[0] = static_cast<uint8_t>(channel);
    if (length) std::memcpy(it.data + 1, data, static_cast<size_t>(length));
    return length + 1;
}

} // namespace

int bxnet_sendto(const void *data, int length, int, const net_addr &to, int channel) {
    net_endpoint &e = net_cur();
    if (!e.on || length < 0 || length > BXNET_MAX_SEND) return PLAT_UDP_ERROR;
    // Socket -1 marks a datagram whose loss nobody is told of.
    if (e.batch_depth > 0) return batch_put(e, data, length, to, channel, -1, 0);
    uint8_t buf[1 + BXNET_MAX_SEND];
    buf[0] = static_cast<uint8_t>(channel);
    if (length) std::memcpy(buf + 1, data, static_cast<size_t>(length));
    return plat_udp_send(e.sock, buf, length + 1, to.addr, to.port);
}

int bxnet_send_data_packet(const void *data, int length, const net_addr &to, int socket,
                           uint16_t sequence) {
    net_endpoint &e = net_cur();
    if (!e.on || length < 0 || length > BXNET_MAX_SEND) return PLAT_UDP_ERROR;
    // Only a batched datagram needs its socket and sequence, for nw_unsent; sent directly, a
    // failure shows in the return value.
    if (e.batch_depth > 0)
        return batch_put(e, data, length, to, BXNET_CHANNEL_RELIABLE, socket, sequence);
    return bxnet_sendto(data, length, 0, to, BXNET_CHANNEL_RELIABLE);
}

int bxnet_send(const net_addr &to, const void *data, int length) {
    net_endpoint &e = net_cur();
    // A socket that cannot take the datagram now refuses it at once: it is
    // dropped, with no readiness test before.
    if (!e.on || to.port == 0) return 0;
    return bxnet_sendto(data, length, 0, to, BXNET_CHANNEL_GAME) > 0 ? 1 : 0;
}

int bxnet_take(void *buf, net_addr *sender, int channel) {
    return bxnet_take_stamped(buf, sender, channel, nullptr);
}

// Removes the oldest datagram of the channel and returns its length, or -1 when there is none; 0
// is a real datagram with an empty payload. The buffer's size is not passed, so it must hold
// BXNET_MAX_READ - 1 bytes. The stamp is when the socket was last known empty before the read, or
// the time of the read or injection.
int bxnet_take_stamped(void *buf, net_addr *sender, int channel, int32_t *came_after) {
    if (channel < 0 || channel >= BXNET_NUM_CHANNELS) return -1;
    bxnet_queue &q = net_cur().queues[channel];
    if (q.oldest < 0) return -1;
    bxnet_queue_item &first = q.items[q.oldest];
    int n = first.length;
    std::memcpy(buf, first.data, static_cast<size_t>(n));
    if (sender) *sender = first.sender;
    if (came_after) *came_after = first.after_ms;
    queue_remove(q, q.oldest);
    return n;
}

int bxnet_waiting(int channel) {
    // A bad channel gives -1, which counts as true in a plain condition.
    if (channel < 0 || channel >= BXNET_NUM_CHANNELS) return -1;
    return net_cur().queues[channel].used > 0 ? 1 : 0;
}

int bxnet_receive(void *buf, net_addr *sender) {
    int n = bxnet_take(buf, sender, BXNET_CHANNEL_GAME);
    // An empty queue and an empty datagram both give 0 here; bxnet_take tells them apart.
    return n < 0 ? 0 : n;
}

void bxnet_flush_queues() {
    for (bxnet_queue &q : net_cur().queues)
        q.clear();
}

// ---- names and local addresses ----

int bxnet_host_lookup(uint32_t *out, int operation, const char *host) {
    // Polling gives 0 while the lookup runs, 1 when it has an address and -1 when it failed or
    // none is running. An unknown operation gives -2.
    switch (operation) {
    case BXNET_LOOKUP_CANCEL:
        plat_host_lookup_abandon(lookup);
        lookup = nullptr;
        return 1;
    case BXNET_LOOKUP_START:
        // Starting a lookup gives up the one in progress, whichever caller began it.
        plat_host_lookup_abandon(lookup);
        lookup = plat_host_lookup_start(host);
        return 1;
    case BXNET_LOOKUP_POLL: {
        if (!lookup) return -1;
        uint32_t a = 0;
        int r = plat_host_lookup_poll(lookup, &a);
        if (r == 0) return 0;
        // A finished lookup is released whether it succeeded or not, so its result can be had only
        // once. On failure *out is not written.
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

// Blocks the caller until an answer or the limit, polling every 10 ms without reading the network.
// A dotted address needs no lookup. It uses the program's single lookup, so one already running is
// lost.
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
    // The port is 0 while the endpoint is shut; on failure above, *out is left as it was.
    out->port = bxnet_bound_port();
    return true;
}

int bxnet_classify_addresses(const uint32_t *addrs, int count) {
    bool has_private = false;
    for (int i = 0; i < count; ++i) {
        uint32_t a = addrs[i];
        // All of 127/8 is this machine; Linux names itself 127.0.1.1.
        if ((a >> 24) == 127 || (a >> 16) == 0xA9FE || a == 0) continue;
        // The private ranges 10/8, 172.16/12 and 192.168/16, with the first octet in the top byte.
        // Shifting by 20 keeps 12 bits: 172.16 to 172.31 all give 0xAC1, while 172.32 gives 0xAC2
        // and counts as public.
        if ((a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8) {
            has_private = true;
            continue;
        }
        // One public address settles the answer, even after private ones. Otherwise the result is
        // 2 for private addresses only, and 0 when every address was skipped or there were none.
        return 1;
    }
    return has_private ? 2 : 0;
}

int bxnet_classify_local_addr() {
    uint32_t addrs[64];
    // At most 64 addresses are considered. A count of 0 or less leaves the loop of
    // bxnet_classify_addresses unentered and gives 0.
    int n = plat_local_addresses(addrs, 64);
    return bxnet_classify_addresses(addrs, n);
}
