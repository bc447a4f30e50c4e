/*
 * Wraps IPv4 datagram sockets and host-name lookup for callers that keep addresses and ports in
 * host byte order; the swap to network order happens here, at the system calls. Sockets are
 * non-blocking, and the batch calls move many datagrams per system call, joining equal-sized ones
 * into runs where the system allows it. A name lookup runs on a detached thread that shares a
 * reference-counted state with the caller's handle, and the caller polls for the answer. The
 * counters, the resolver and the segmentation switch are atomics shared by all threads.
 */
#include "platform/net/plat_net.h"

#include "platform/os/plat_thread.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Counts each attempt at poll, sendto, recvmmsg and sendmmsg, retries after a signal included.
// Socket set-up and option calls are not counted.
std::atomic<uint64_t> system_calls{0};
std::atomic<uint64_t> bytes_sent{0};

void count_call() {
    // Relaxed order is enough, as no other data is published through the counters.
    system_calls.fetch_add(1, std::memory_order_relaxed);
}

sockaddr_in make_sockaddr(uint32_t addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(addr);
    sa.sin_port = htons(port);
    return sa;
}

// With ms at 0 it only looks, and a negative ms waits without limit. An error flag alone does not
// count as ready: one of the requested events must be set.
bool ready(int sock, short events, int ms = 0) {
    if (sock < 0) return false;
    pollfd p{sock, events, 0};
    int r;
    do {
        count_call();
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events);
}

bool system_resolve(const char *name, uint32_t *addr) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    // The hints ask for IPv4 only, and the first such address in the list is the answer. On
    // failure *addr is left as it was.
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
    bool found = false;
    for (addrinfo *a = res; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        *addr = ntohl(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
        found = true;
        break;
    }
    freeaddrinfo(res);
    return found;
}

std::atomic<plat_resolver_fn> resolver{nullptr};

// Aligned: mold 1.10 misplaces the read-only-after-relocation range behind a
// byte-aligned thread-local block, and such a program cannot start.
alignas(16) thread_local char open_failure[128] = "";

int open_failed(int sock) {
    // The text is taken before close, which may change errno. It is kept per thread, so opens on
    // different threads do not overwrite each other's reason.
    std::snprintf(open_failure, sizeof open_failure, "%s", std::strerror(errno));
    if (sock >= 0) close(sock);
    return -1;
}

bool resolve(const char *name, uint32_t *addr) {
    plat_resolver_fn fn = resolver.load();
    return fn ? fn(name, addr) : system_resolve(name, addr);
}

} // namespace

int plat_udp_open(uint16_t port) {
    return plat_udp_open_at(INADDR_ANY, port);
}

int plat_udp_open_at(uint32_t addr, uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return open_failed(s);
    sockaddr_in sa = make_sockaddr(addr, port);
    // The existing flags are read first so that adding O_NONBLOCK keeps them. Without that flag a
    // send on a full buffer would stall the caller instead of returning PLAT_UDP_WOULD_BLOCK.
    int flags = fcntl(s, F_GETFL, 0);
    if (bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || flags < 0 ||
        fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return open_failed(s);
    plat_udp_set_broadcast(s, true);
    // Success empties the text, so it only ever describes this thread's latest open.
    open_failure[0] = 0;
    return s;
}

const char *plat_udp_open_failure() {
    return open_failure;
}

void plat_udp_close(int sock) {
    if (sock < 0) return;
    shutdown(sock, SHUT_WR);
    close(sock);
}

// Tells which port the system picked when the socket was opened with port 0. A failed query also
// gives 0.
uint16_t plat_udp_port(int sock) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

bool plat_udp_set_broadcast(int sock, bool on) {
    int v = on ? 1 : 0;
    return setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) == 0;
}

// Linux doubles the size it is asked for to cover its own bookkeeping, so this can return more
// than was set.
int plat_udp_recv_buffer(int sock) {
    int v = 0;
    socklen_t len = sizeof v;
    if (getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &v, &len) != 0) return -1;
    return v;
}

plat_udp_bufset plat_udp_set_recv_buffer(int sock, int size) {
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0) return PLAT_BUFSET_OK;
    return errno == ENOPROTOOPT || errno == EINVAL ? PLAT_BUFSET_UNSUPPORTED : PLAT_BUFSET_REFUSED;
}

bool plat_udp_wait_readable(int sock, int ms) {
    return ready(sock, POLLIN, ms);
}

int plat_udp_send(int sock, const void *data, int len, uint32_t addr, uint16_t port) {
    // A length of 0 is allowed and sends an empty datagram, for which the result is 0. Errors are
    // reported through the two PLAT_UDP codes.
    if (sock < 0 || len < 0) return PLAT_UDP_ERROR;
    sockaddr_in sa = make_sockaddr(addr, port);
    ssize_t n;
    do {
        count_call();
        n = sendto(sock, data, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr *>(&sa),
                   sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? PLAT_UDP_WOULD_BLOCK : PLAT_UDP_ERROR;
    bytes_sent.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    return static_cast<int>(n);
}

// Lets the kernel hand over several datagrams from one sender joined in one buffer.
// plat_udp_recv_batch then reports the size to cut them at in segment.
bool plat_udp_take_runs(int sock) {
    int on = 1;
    return setsockopt(sock, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
}

int plat_udp_recv_batch(int sock, plat_udp_datagram *d, int count) {
    constexpr int MOST = 64;
    if (sock < 0 || count < 0) return PLAT_UDP_ERROR;
    // At most 64 messages are taken per call, the size of the arrays below; a caller with more
    // room calls again.
    count = count < MOST ? count : MOST;
    mmsghdr msgs[MOST];
    iovec iov[MOST];
    sockaddr_in from[MOST];
    // Ancillary data must be aligned as a cmsghdr, and each message needs its own space for the
    // segment size.
    alignas(cmsghdr) char control[MOST][CMSG_SPACE(sizeof(int))];
    for (int i = 0; i < count; ++i) {
        iov[i] = {d[i].data, static_cast<size_t>(d[i].size)};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_name = &from[i];
        msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_control = control[i];
        msgs[i].msg_hdr.msg_controllen = sizeof control[i];
    }
    int n;
    do {
        count_call();
        n = recvmmsg(sock, msgs, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? PLAT_UDP_WOULD_BLOCK : PLAT_UDP_ERROR;
    for (int i = 0; i < n; ++i) {
        d[i].length = static_cast<int>(msgs[i].msg_len);
        d[i].addr = ntohl(from[i].sin_addr.s_addr);
        d[i].port = ntohs(from[i].sin_port);
        // Zero means the buffer holds a single datagram. A joined buffer of 3000 bytes with
        // segment 1200 holds pieces of 1200, 1200 and 600.
        d[i].segment = 0;
        msghdr &h = msgs[i].msg_hdr;
        for (cmsghdr *c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
            if (c->cmsg_level != SOL_UDP || c->cmsg_type != UDP_GRO) continue;
            int segment = 0;
            // Copied bytewise because the payload of a control message need not be aligned for an
            // int.
            std::memcpy(&segment, CMSG_DATA(c), sizeof segment);
            if (segment > 0 && segment < d[i].length) d[i].segment = segment;
        }
    }
    return n;
}

namespace {

// Runs of datagrams to one destination, all of one size but the last, go
// to the system as one datagram it cuts up (segmentation offload): one
// pass through the stack for the run, the same datagrams on the wire. A
// system that refuses it is not asked again.
std::atomic<bool> segmenting{true};
constexpr int MOST_SEGMENTS = 64;
// Keeps a run below the 65535 bytes an IPv4 packet can hold. Datagrams of 1200 bytes reach this
// limit at 50, before the limit of 64 segments.
constexpr int MOST_RUN_BYTES = 60000;

// The run starting at d[0]: how many datagrams it takes.
int run_length(const plat_udp_datagram *d, int count) {
    if (!segmenting.load(std::memory_order_relaxed)) return 1;
    const int size = d[0].size;
    int n = 1, bytes = size;
    // Sizes 1200, 1200, 500, 1200 to one address give a run of 3: the 500 is taken as the short
    // last piece and ends it. A datagram larger than the first starts a run of its own.
    while (n < count && n < MOST_SEGMENTS && d[n].addr == d[0].addr && d[n].port == d[0].port &&
           d[n].size <= size && bytes + d[n].size <= MOST_RUN_BYTES) {
        bytes += d[n].size;
        // Only the last of a run may be shorter.
        if (d[n++].size < size) break;
    }
    return n;
}

} // namespace

int plat_udp_send_batch(int sock, const plat_udp_datagram *d, int count) {
    constexpr int MOST = 64;
    if (sock < 0 || count < 0) return PLAT_UDP_ERROR;
    int sent = 0;
    // Each pass packs up to 64 runs into one sendmmsg call, starting at the first datagram not yet
    // sent.
    while (sent < count) {
        mmsghdr msgs[MOST];
        iovec iov[MOST * MOST_SEGMENTS > 1024 ? 1024 : MOST * MOST_SEGMENTS];
        sockaddr_in to[MOST];
        alignas(cmsghdr) char control[MOST][CMSG_SPACE(sizeof(uint16_t))];
        int runs[MOST];
        int groups = 0, used_iov = 0, at = sent;
        while (at < count && groups < MOST) {
            int n = run_length(d + at, count - at);
            // The table has 1024 entries, enough for 16 full runs. A run that no longer fits waits
            // for the next pass; the first one always fits, as a run has at most 64 datagrams.
            if (used_iov + n > static_cast<int>(sizeof iov / sizeof iov[0])) break;
            const plat_udp_datagram &g = d[at];
            to[groups] = make_sockaddr(g.addr, g.port);
            msgs[groups] = {};
            msghdr &h = msgs[groups].msg_hdr;
            h.msg_name = &to[groups];
            h.msg_namelen = sizeof to[groups];
            h.msg_iov = &iov[used_iov];
            h.msg_iovlen = static_cast<size_t>(n);
            for (int i = 0; i < n; ++i)
                iov[used_iov++] = {d[at + i].data, static_cast<size_t>(d[at + i].size)};
            // Only a real run carries the cut size. The kernel splits the joined data every
            // segment bytes, which is why all but the last must have the size of the first.
            if (n > 1) {
                h.msg_control = control[groups];
                h.msg_controllen = sizeof control[groups];
                cmsghdr *c = CMSG_FIRSTHDR(&h);
                c->cmsg_level = SOL_UDP;
                c->cmsg_type = UDP_SEGMENT;
                c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                uint16_t segment = static_cast<uint16_t>(g.size);
                std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
            }
            runs[groups++] = n;
            at += n;
        }
        int r;
        do {
            count_call();
            r = sendmmsg(sock, msgs, static_cast<unsigned>(groups), 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            // A run the system would not cut up: sent one by one from now on.
            if (runs[0] > 1 && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT)) {
                segmenting.store(false, std::memory_order_relaxed);
                // Nothing of this pass went out, so it is built again from the same place.
                // run_length now answers 1, so this branch cannot be taken twice in a row.
                continue;
            }
            // Datagrams already sent are reported before the error. The caller sees the error
            // itself when it calls again with the rest.
            if (sent) return sent;
            return errno == EAGAIN || errno == EWOULDBLOCK ? PLAT_UDP_WOULD_BLOCK : PLAT_UDP_ERROR;
        }
        // sendmmsg counts messages, not datagrams, so each is turned back into its run: with runs
        // of 3 and 1 and a result of 1, sent grows by 3.
        for (int i = 0; i < r; ++i) {
            bytes_sent.fetch_add(msgs[i].msg_len, std::memory_order_relaxed);
            sent += runs[i];
        }
        // The system stopped at a datagram it could not take: the next call
        // starts there and answers why.
    }
    return sent;
}

uint64_t plat_udp_system_call_count() {
    return system_calls.load(std::memory_order_relaxed);
}

uint64_t plat_udp_bytes_sent() {
    return bytes_sent.load(std::memory_order_relaxed);
}

bool plat_parse_ipv4(const char *text, uint32_t *addr) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
    *addr = ntohl(a.s_addr);
    return true;
}

// The longest result needs 16 bytes with its terminator; a smaller buffer gets a cut but
// terminated text.
void plat_format_ipv4(uint32_t addr, char *buf, int size) {
    std::snprintf(buf, static_cast<size_t>(size), "%u.%u.%u.%u", addr >> 24, (addr >> 16) & 255,
                  (addr >> 8) & 255, addr & 255);
}

// ---- host-name lookup ----

struct lookup_state {
    std::atomic<int> result{0}; // 0 running or waiting, 1 found, -1 failed
    std::atomic<uint32_t> addr{0};
    char name[256] = {};
};

// The caller's side of a lookup. started is a plain bool, so one handle must not be used from two
// threads at once.
struct plat_host_lookup {
    std::shared_ptr<lookup_state> state;
    bool started = false;
};

namespace {

// Lookups whose thread has not returned yet, abandoned ones included: a
// resolver that hangs keeps its thread, so only a few may run at once.
std::atomic<int> lookups_running{0};

void lookup_thread(void *arg) {
    // The thread owns one reference, so an abandoned lookup stays valid
    // until the resolver returns.
    std::unique_ptr<std::shared_ptr<lookup_state>> held(
        static_cast<std::shared_ptr<lookup_state> *>(arg));
    lookup_state &s = **held;
    uint32_t a = 0;
    bool ok = resolve(s.name, &a);
    // The address is stored before the result, so a poll that sees 1 also sees the address that
    // belongs to it.
    s.addr = a;
    s.result = ok ? 1 : -1;
    lookups_running.fetch_sub(1);
}

// Starts the lookup's thread when fewer than the limit run; false leaves it
// waiting.
bool try_start(plat_host_lookup *l) {
    // Claims a slot before the thread exists. A failed exchange reloads n and the limit is checked
    // again, so two callers cannot both take the last slot.
    int n = lookups_running.load();
    do {
        if (n >= PLAT_HOST_LOOKUP_THREADS) return false;
    } while (!lookups_running.compare_exchange_weak(n, n + 1));
    l->started = true;
    // The thread takes its argument as a bare pointer, so it gets a heap copy of the shared
    // reference and deletes it when done.
    auto *ref = new std::shared_ptr<lookup_state>(l->state);
    plat_thread *t = plat_thread_start(lookup_thread, ref);
    if (!t) {
        // No thread will run, so the reference and the slot are given back here. True is still
        // right: the lookup is settled as failed, not waiting.
        delete ref;
        lookups_running.fetch_sub(1);
        l->state->result = -1;
        return true;
    }
    plat_thread_detach(t);
    return true;
}

} // namespace

plat_host_lookup *plat_host_lookup_start(const char *name) {
    auto *l = new plat_host_lookup{std::make_shared<lookup_state>()};
    std::snprintf(l->state->name, sizeof l->state->name, "%s", name ? name : "");
    try_start(l);
    return l;
}

int plat_host_lookup_poll(plat_host_lookup *l, uint32_t *addr) {
    if (!l) return -1;
    // A lookup that found no free slot is started only from here, so the caller has to keep
    // polling it.
    if (!l->started && !try_start(l)) return 0;
    int r = l->state->result.load();
    if (r == 1 && addr) *addr = l->state->addr.load();
    return r;
}

void plat_host_lookup_abandon(plat_host_lookup *l) {
    // Drops only the caller's reference. A running thread keeps the state alive and holds its slot
    // until the resolver returns.
    delete l;
}

int plat_host_lookup_threads() {
    return lookups_running.load();
}

void plat_host_lookup_use_resolver(plat_resolver_fn fn) {
    // Null brings back the system's resolver. The pointer is read when a lookup's thread runs, so
    // a lookup still waiting for a slot uses the new one.
    resolver = fn;
}

bool plat_own_name_address(uint32_t *addr) {
    char name[256] = {};
    // One byte is held back so the zeroed array stays terminated even if the name is cut. The
    // lookup goes straight to the system, past any replaced resolver.
    if (gethostname(name, sizeof name - 1) != 0) return false;
    return system_resolve(name, addr);
}

int plat_local_addresses(uint32_t *out, int max) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int n = 0;
    for (ifaddrs *i = list; i && n < max; i = i->ifa_next) {
        // An interface may have no address at all, hence the null check. Loopback is not filtered
        // out, and entries beyond max are dropped.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        out[n++] = ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return n;
}
