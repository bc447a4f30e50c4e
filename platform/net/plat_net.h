#pragma once

#include <cstdint>

// UDP over IPv4 and name lookups. Addresses and ports are in host byte order
// on both sides of this interface.

constexpr int PLAT_UDP_ERROR = -1;
constexpr int PLAT_UDP_WOULD_BLOCK = -2;

// A non-blocking UDP socket bound to any local address at port (0: a free
// port the system picks). -1 when it cannot be made or bound.
int plat_udp_open(uint16_t port);
// The same bound to one local address (0: any).
int plat_udp_open_at(uint32_t addr, uint16_t port);
// Why the last plat_udp_open on this thread failed, in the system's words
// ("Address already in use"); "" after a success.
const char *plat_udp_open_failure();
// Shuts sending down and closes.
void plat_udp_close(int sock);
// The port the socket is bound to; 0 when unknown.
uint16_t plat_udp_port(int sock);
bool plat_udp_set_broadcast(int sock, bool on);

// Receive-buffer size in bytes, -1 when it cannot be read.
int plat_udp_recv_buffer(int sock);
enum plat_udp_bufset { PLAT_BUFSET_OK = 0, PLAT_BUFSET_REFUSED = 1, PLAT_BUFSET_UNSUPPORTED = 2 };
// Asks for a receive buffer of size bytes. UNSUPPORTED covers an option the
// system does not know and an argument it calls invalid.
plat_udp_bufset plat_udp_set_recv_buffer(int sock, int size);

// Waits at most ms real milliseconds for a datagram.
bool plat_udp_wait_readable(int sock, int ms);

// Bytes sent, WOULD_BLOCK, or ERROR.
int plat_udp_send(int sock, const void *data, int len, uint32_t addr, uint16_t port);

// Several datagrams in one system call. A received one is cut to its
// buffer's size; its length and sender are written into its record.
struct plat_udp_datagram {
    void *data = nullptr;
    int size = 0;   // receiving: the buffer's size; sending: the bytes to send
    int length = 0; // receiving: the datagram's length
    uint32_t addr = 0;
    uint16_t port = 0;
    // Receiving on a socket that takes runs: when not 0, data holds a run
    // of datagrams of one sender, each of this many bytes but the last.
    int segment = 0;
};
// Lets the system hand over datagrams of one sender that arrive together
// as one run (plat_udp_recv_batch reports them so): a buffer must then
// hold PLAT_UDP_RUN_BYTES, or a run is cut. False when the system cannot.
constexpr int PLAT_UDP_RUN_BYTES = 65536;
bool plat_udp_take_runs(int sock);
// Reads up to count waiting datagrams without waiting: how many were read,
// WOULD_BLOCK when none was waiting, ERROR otherwise.
int plat_udp_recv_batch(int sock, plat_udp_datagram *d, int count);
// Sends the datagrams in order: how many left, WOULD_BLOCK or ERROR when
// not even the first did (the first of the rest failed for that reason).
int plat_udp_send_batch(int sock, const plat_udp_datagram *d, int count);

// System calls the socket functions above made since the start, for the
// benchmarks' cost per message.
uint64_t plat_udp_system_call_count();
// UDP payload bytes every socket has sent since the start (benchmarks).
uint64_t plat_udp_bytes_sent();

// Dotted-quad text to an address; false for anything else.
bool plat_parse_ipv4(const char *text, uint32_t *addr);
// "a.b.c.d" into buf (at least 16 bytes).
void plat_format_ipv4(uint32_t addr, char *buf, int size);

// A host-name lookup on a thread of its own. Polling gives 0 while it runs
// or waits, 1 with the first IPv4 address once found, -1 when it failed.
// Abandoning forgets the lookup at once; a thread still running drops its
// answer. At most PLAT_HOST_LOOKUP_THREADS threads run, abandoned ones
// included (a resolver may hang): a lookup started beyond them waits, and
// its thread starts at a poll once one has returned.
constexpr int PLAT_HOST_LOOKUP_THREADS = 2;
struct plat_host_lookup;
plat_host_lookup *plat_host_lookup_start(const char *name);
int plat_host_lookup_poll(plat_host_lookup *l, uint32_t *addr);
void plat_host_lookup_abandon(plat_host_lookup *l);
// Lookup threads that have not returned yet.
int plat_host_lookup_threads();

// The resolver the lookup threads call (null: the system's). Tests use it to
// make lookups that hang or fail on demand.
using plat_resolver_fn = bool (*)(const char *name, uint32_t *addr);
void plat_host_lookup_use_resolver(plat_resolver_fn fn);

// The first IPv4 address of this host's own name.
bool plat_own_name_address(uint32_t *addr);
// The IPv4 addresses of this host's interfaces; the count written, at most max.
int plat_local_addresses(uint32_t *out, int max);
