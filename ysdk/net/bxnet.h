#pragma once

// The socket layer: one UDP socket for everything, a channel byte in front
// of every datagram and one receive queue per channel.

#include <cstdint>

#include "ysdk/timer/timer.h"

struct net_addr {
    uint32_t addr = 0; // host byte order
    uint16_t port = 0; // host byte order
};

enum : int {
    BXNET_CHANNEL_GAME = 0,
    BXNET_CHANNEL_RELIABLE = 1,
    BXNET_CHANNEL_TRACKER = 2,
    BXNET_NUM_CHANNELS = 3,
};

constexpr uint16_t BXNET_DEFAULT_PORT = 7755;
// Replaces a port the game may not use.
constexpr uint16_t BXNET_FALLBACK_PORT = 4200;
constexpr int BXNET_MAX_READ = 680; // per datagram, channel byte included
constexpr int BXNET_MAX_DATA = BXNET_MAX_READ - 1;
constexpr int BXNET_MAX_SEND = 847;
// A channel's queue holds 96 datagrams, and grows as far as the most when
// bursts need it: sixteen players that all come back from a level's load
// at once, or a server that was held up, send thousands together.
constexpr int BXNET_QUEUE_ITEMS = 96;
constexpr int BXNET_QUEUE_MOST = 4096;
constexpr int BXNET_RECV_BUFFER_WANTED = 32768;

// 0 when equal, -1 when not; the port counts only when asked.
int bxnet_addr_compare(const net_addr &a, const net_addr &b, bool compare_port);
// "IP: a.b.c.d:port"
void bxnet_addr_to_string(char *buf, int size, const net_addr &a);
// A dotted address ("a.b.c.d") in host byte order; false for anything else.
bool bxnet_parse_ipv4(const char *text, uint32_t *addr);

// The port the socket is made on for a requested game port.
uint16_t bxnet_game_port(uint16_t requested);

// Network start-up on the game port; false leaves the network off.
bool bxnet_init(uint16_t port);
// Makes the socket on exactly this port (0: any free one), without the game
// port rule or the exit handler. Tests and tools run endpoints on it.
bool bxnet_open(uint16_t port);
// The same on one local address (host order; 0 any): peers of one machine
// with addresses of their own (all of 127/8 is this machine).
bool bxnet_open_at(uint32_t local, uint16_t port);
// Closes the socket; the network is off afterwards.
void bxnet_shutdown();
bool bxnet_is_on();
// The port the socket is bound to (0 when off).
uint16_t bxnet_bound_port();

// Reads every waiting datagram into the channel queues. What the reliable
// layer or the admission test of its channel would refuse anyway is
// dropped as it is read and takes no room in a queue.
void bxnet_poll();
// Takes one datagram (channel byte first) as if it had just arrived.
void bxnet_inject(const uint8_t *datagram, int length, const net_addr &from);
// Waits at most ms real milliseconds for a datagram to arrive.
bool bxnet_wait_readable(int ms);
// Spends ms milliseconds idle (a frame's spare time) reading what arrives
// meanwhile, so that a burst of datagrams finds room in the system's
// buffer; on a timer that is not the system's it only sleeps.
void bxnet_idle(int ms);
// Channel-0 datagram: 1 when it left (or waits in a batch), else 0 (network
// off, port 0, socket not writable now, send failed).
int bxnet_send(const net_addr &to, const void *data, int length);
// The channel byte and the data; bytes sent (or waiting in a batch), -2
// would block, -1 otherwise.
int bxnet_sendto(const void *data, int length, int flags, const net_addr &to, int channel);

// Between begin and the matching end, datagrams wait and leave together
// (in order, as few system calls as the system allows) at the end, or
// when the batch is full. Batches nest; the outermost end sends.
void bxnet_batch_begin();
void bxnet_batch_end();
// Sends what waits now, in or out of a batch.
void bxnet_flush();

// Which datagrams of the game (channel 0) and tracker (channel 2)
// channels are worth a place in their queue on the program's own
// endpoint: false drops the datagram as it is read. Filled by the
// netgame's install; null takes everything.
extern bool (*bxnet_admit)(int channel, const uint8_t *data, int length, const net_addr &from);
// Next channel-0 datagram into buf (BXNET_MAX_DATA bytes): its length, 0 when
// none waits.
int bxnet_receive(void *buf, net_addr *sender);
// Next datagram of a channel: its length, -1 when none waits or the channel
// is not 0..2.
int bxnet_take(void *buf, net_addr *sender, int channel);
// The same, and the earliest it can have come (ms on the timer): the last
// time the socket was seen empty before it was read. Datagrams the idle
// reading takes in come as they arrive; those read after a frame's work
// may have come at any time during it.
int bxnet_take_stamped(void *buf, net_addr *sender, int channel, int32_t *came_after);
// 1 when the channel's queue holds a datagram, 0 when not, -1 for a bad channel.
int bxnet_waiting(int channel);
void bxnet_flush_queues();

// Host-name lookup on its own thread. Operations: 2 starts one for name
// (ending an earlier one) and answers 1; 3 polls: -1 none running or failed,
// 0 running, 1 done with the address written (the lookup then ends); 1 ends
// a running lookup. Others answer -2.
enum : int { BXNET_LOOKUP_CANCEL = 1, BXNET_LOOKUP_START = 2, BXNET_LOOKUP_POLL = 3 };
int bxnet_host_lookup(uint32_t *out, int operation, const char *host);
// A dotted address at once, else a lookup waited for at most limit_ms (the
// caller's thread sleeps meanwhile); false when it failed or took too long.
bool bxnet_resolve_host(const char *host, uint32_t *addr, int limit_ms);

// The first address of this host's own name, with the game port.
bool bxnet_get_local_addr(net_addr *out);
// 1: the host has an address on the open internet; 2: only private ones;
// 0: neither.
int bxnet_classify_local_addr();
int bxnet_classify_addresses(const uint32_t *addrs, int count);

// Milliseconds from a stored time to now, across the timer's wrap; a stored
// time later than now (the timer restarted) is first moved to now.
inline int32_t bxnet_ms_since(int32_t &stored, int32_t now) {
    const int32_t ms = timer_since(stored, now);
    if (ms >= 0) return ms;
    stored = now;
    return 0;
}

// A line about refused network input on the console, at most one a second
// per endpoint (with a count of those left unsaid), so that a flood cannot
// flood the console as well.
void bxnet_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Whether bxnet_log would print a line now: a caller whose line takes work
// to make (an address in words) makes it only then.
bool bxnet_log_due();

// Datagrams and packets this endpoint refused, by reason.
struct bxnet_drop_counts {
    uint32_t bad_channel = 0;
    uint32_t queue_full = 0;
    uint32_t pushed_out = 0; // a flooding sender's queued datagram made room
    uint32_t reliable_malformed = 0;
    uint32_t reliable_unknown_sender = 0;
    uint32_t reliable_out_of_window = 0;
    uint32_t connect_refused = 0;
    uint32_t connect_forged = 0; // a connect reply without the server's value
    uint32_t not_admitted = 0;   // refused by the admission test of its channel
};
const bxnet_drop_counts &bxnet_get_drop_counts();
// What the socket has read so far: the datagrams and their bytes (channel
// byte included), whatever became of them.
void bxnet_get_read_counts(uint64_t *bytes, uint64_t *datagrams);

// The rule for the receive buffer: with the current size at or below the
// wanted one, ask for it, halving after each refusal while the request is
// not below the current size. set answers a plat_udp_bufset value.
int bxnet_size_recv_buffer(int current, int (*set)(int size, void *user), void *user);

// Endpoints: everything of the network layers (socket, queues, reliable
// sockets, file transfers) belongs to the selected endpoint. The program has
// one; tests make more and switch between them.
struct net_endpoint;
net_endpoint *net_endpoint_create();
void net_endpoint_destroy(net_endpoint *e);
// Selects e (null: the program's own) and answers the one selected before.
net_endpoint *net_endpoint_select(net_endpoint *e);
net_endpoint *net_endpoint_current();
