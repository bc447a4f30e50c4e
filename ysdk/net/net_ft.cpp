/*
 * Moves files between peers in lockstep: the sender announces a file with a header, then sends one
 * chunk for each acknowledgement, then an end packet. Transfers live in the slots of the selected
 * endpoint, told apart by id, peer and direction. net_ft_send_file only fills a slot;
 * net_ft_do_frame sends its header and times out idle transfers, and net_ft_receive drives
 * everything after that. The receiver appends to a temporary file and renames it once size and
 * checksum agree. Nothing here sends a packet twice, so one that the transport loses leaves the
 * transfer to its idle limit.
 */
#include "ysdk/net/net_ft.h"

#include "platform/fs/plat_fs.h"
#include "ysdk/net/net_endpoint.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A slot with one of these bits is still in use, so that its outcome can be asked for, but it
// takes no more packets.
constexpr uint32_t ENDED = NET_FT_FINISHED | NET_FT_FAILED | NET_FT_TIMED_OUT;
constexpr int HEADER_FIXED = 15; // kind, id, name length, size, checksum

// One exit handler serves the whole process, while the transfers belong to each endpoint.
bool exit_registered = false;

net_ft_state &ft() {
    return net_cur().ft;
}

// Gives null for an index out of range or a free slot; an ended slot that was kept still counts.
net_ft_slot *live(int slot) {
    if (slot < 0 || slot >= NET_FT_SLOTS) return nullptr;
    net_ft_slot &s = ft().slots[slot];
    return (s.flags & NET_FT_IN_USE) ? &s : nullptr;
}

bool ended(const net_ft_slot &s) {
    return (s.flags & ENDED) != 0;
}

void send(int peer, const uint8_t *data, int length) {
    if (ft().send) ft().send(peer, data, length);
}

void send_short(int peer, uint8_t kind, uint16_t id) {
    uint8_t p[3] = {kind};
    wire_put_u16(p + 1, id);
    send(peer, p, 3);
}

void restart_idle(net_ft_slot &s) {
    timestamp_real_set(s.idle, NET_FT_IDLE_MS);
}

void clear(net_ft_slot &s) {
    s = net_ft_slot{};
}

// The flag says that this transfer made the file on disk, not that a handle is open. Without it
// nothing is deleted, so a path already filled in does no harm to a file made by someone else.
void drop_temp(net_ft_slot &s) {
    if ((s.flags & NET_FT_TEMP_OPEN) && s.temp_path[0]) plat_remove_file(s.temp_path);
    s.flags &= ~NET_FT_TEMP_OPEN;
}

// Finishing, failing and timing out keep the slot for its status unless it
// frees itself; an ended slot is taken again when no free one is left.
void end(net_ft_slot &s, uint32_t how) {
    drop_temp(s);
    s.flags |= how;
    // A count of endings, not a time: the smallest age in take_slot is the slot that ended first.
    s.age = ++ft().clock;
    if (s.flags & NET_FT_FREE_WHEN_ENDED) clear(s);
}

// The abort goes out before end, which may clear the slot and with it the peer and the id.
void fail(net_ft_slot &s, const char *why) {
    bxnet_log("file transfer of %s failed: %s", s.name, why);
    send_short(s.peer, NET_FT_ABORT, s.id);
    end(s, NET_FT_FAILED);
}

// Takes the first free slot, else clears the one that ended longest ago; -1 when all are still
// running. Either way the slot comes back blank, and callers rely on that: they don't set done to
// 0 themselves.
int take_slot() {
    net_ft_state &st = ft();
    int oldest = -1;
    for (int i = 0; i < NET_FT_SLOTS; ++i) {
        const net_ft_slot &s = st.slots[i];
        if (!(s.flags & NET_FT_IN_USE)) return i;
        if (ended(s) && (oldest < 0 || s.age < st.slots[oldest].age)) oldest = i;
    }
    if (oldest >= 0) clear(st.slots[oldest]);
    return oldest;
}

// Each sender numbers its own files, so a file going to a peer and one coming from it can share an
// id; a single direction bit in side keeps them apart. Ended slots are passed over, so late
// packets for them find nothing.
net_ft_slot *find(uint16_t id, int peer, uint32_t side) {
    for (net_ft_slot &s : ft().slots)
        if ((s.flags & NET_FT_IN_USE) && !ended(s) && (s.flags & side) && s.id == id &&
            s.peer == peer)
            return &s;
    return nullptr;
}

// Tells whether a waiting send must hold back: another unended send to the same peer counts when
// it has had its turn or was never asked to wait. Sends that are themselves still waiting don't
// count, or two of them would block each other.
bool other_active_to(const net_ft_slot &me, int peer) {
    for (const net_ft_slot &s : ft().slots) {
        if (&s == &me || !(s.flags & NET_FT_IN_USE) || !(s.flags & NET_FT_SENDING) || ended(s) ||
            s.peer != peer)
            continue;
        if ((s.flags & NET_FT_ACTIVE) || !(s.flags & NET_FT_WAIT_FOR_PEER)) return true;
    }
    return false;
}

// The fields after the name move with its length n: for a name of 5 bytes the size is at 12, the
// checksum at 16 and the packet is 20 bytes long. The name travels without its terminating zero.
void send_header(net_ft_slot &s) {
    int n = static_cast<int>(std::strlen(s.name));
    uint8_t p[HEADER_FIXED + NET_FT_NAME_SIZE];
    p[0] = NET_FT_HEADER;
    wire_put_u16(p + 1, s.id);
    wire_put_u32(p + 3, static_cast<uint32_t>(n));
    std::memcpy(p + 7, s.name, static_cast<size_t>(n));
    wire_put_u32(p + 7 + n, static_cast<uint32_t>(s.size));
    wire_put_u32(p + 11 + n, s.checksum);
    send(s.peer, p, HEADER_FIXED + n);
    restart_idle(s);
    // From here on an acknowledgement means that the peer wants data.
    s.flags = (s.flags & ~NET_FT_HEADER_DUE) | NET_FT_DATA_PHASE;
}

// Both sides work this out from the same name, so the receiver can hold the sender to it. A 7-byte
// name leaves 486 - 7 = 479 bytes a chunk.
int chunk_room(const net_ft_slot &s) {
    return NET_FT_CHUNK_ROOM - static_cast<int>(std::strlen(s.name));
}

// Runs once per acknowledgement. With 479 bytes of room a file of 1000 goes out as 479, 479 and
// 42; the next acknowledgement finds nothing left and sends the end packet instead.
void send_next_chunk(net_ft_slot &s) {
    int n = s.size - s.done;
    if (n > chunk_room(s)) n = chunk_room(s);
    if (n <= 0) {
        s.flags |= NET_FT_ALL_SENT;
        send_short(s.peer, NET_FT_END, s.id);
        restart_idle(s);
        return;
    }
    // The file is opened afresh for each chunk and read from done, so no handle stays open between
    // packets. A file that has become shorter gives a short read and fails the transfer.
    uint8_t p[5 + NET_FT_CHUNK_ROOM];
    yfile f;
    bool ok = yfile_open(f, s.name, YFILE_READ, s.path_type) == YFILE_OK &&
              yfile_seek(f, s.done, SEEK_SET) == 0 && yfile_read(f, p + 5, n, 0) == n;
    yfile_close(f);
    if (!ok) {
        fail(s, "cannot read the file");
        return;
    }
    p[0] = NET_FT_DATA;
    wire_put_u16(p + 1, s.id);
    wire_put_u16(p + 3, static_cast<uint16_t>(n));
    send(s.peer, p, 5 + n);
    s.done += n;
    restart_idle(s);
}

// Joins folder and name into out, or answers false when the path type names no single folder or
// the result and its zero don't fit in size.
bool host_path(int path_type, const char *name, char *out, int size) {
    char dir[YFILE_PATH_SIZE];
    if (path_type == YFILE_ANY_PATH_TYPE || !yfile_path_type_dir(path_type, dir, sizeof dir))
        return false;
    size_t d = std::strlen(dir), n = std::strlen(name);
    if (d + 1 + n >= static_cast<size_t>(size)) return false;
    std::memcpy(out, dir, d);
    out[d] = '\\';
    std::memcpy(out + d + 1, name, n + 1);
    return true;
}

// A name from the wire as it may go into the log: control characters (and
// with them any terminal escapes) become '?'.
void printable_copy(char *dst, int size, const uint8_t *src, int n) {
    // The name has not passed its check yet, so n may be larger than the buffer; the copy is cut
    // to leave room for the zero.
    int i = 0;
    for (; i < n && i < size - 1; ++i)
        dst[i] = src[i] < 0x20 || src[i] == 0x7F ? '?' : static_cast<char>(src[i]);
    dst[i] = 0;
}

// Answers the peer for a header that got no slot or lost it again. The packet still counts as
// handled, hence used and not 0.
int refuse(uint16_t id, int peer, int used, const char *why, const char *name) {
    bxnet_log("file transfer of %s refused: %s", name, why);
    send_short(peer, NET_FT_ABORT, id);
    return used;
}

int receive_header(const uint8_t *p, int length, int peer) {
    // net_ft_receive has made sure of three bytes, so the id can be read before the full length is
    // checked.
    uint16_t id = wire_get_u16(p + 1);
    if (length < HEADER_FIXED) return 0;
    uint32_t n = wire_get_u32(p + 3);
    // The length is at least HEADER_FIXED here, so the subtraction can't go negative, and a huge n
    // is refused before it is used as an offset.
    if (n > static_cast<uint32_t>(length - HEADER_FIXED)) return 0;
    int used = static_cast<int>(n) + HEADER_FIXED;
    char shown[NET_FT_NAME_SIZE];
    printable_copy(shown, sizeof shown, p + 7, static_cast<int>(n));
    net_ft_state &st = ft();
    uint32_t size = wire_get_u32(p + 7 + n);
    if (st.refuse_incoming) return refuse(id, peer, used, "incoming files are refused", shown);
    if (!net_ft_name_acceptable(reinterpret_cast<const char *>(p + 7), static_cast<int>(n)))
        return refuse(id, peer, used, "not a plain file name", shown);
    // The slot keeps the size as a signed 32-bit number, so INT_MAX holds even when the limit is
    // set higher.
    if (size > st.size_limit || size > INT_MAX) return refuse(id, peer, used, "too large", shown);
    if (find(id, peer, NET_FT_RECEIVING)) return refuse(id, peer, used, "id in use", shown);
    // Taken after the other checks, because it may wipe the status of an ended transfer, which a
    // refused header should not cost.
    int index = take_slot();
    if (index < 0) return refuse(id, peer, used, "no slot free", shown);

    net_ft_slot &s = st.slots[index];
    s.flags = NET_FT_IN_USE | NET_FT_RECEIVING;
    s.size = static_cast<int32_t>(size);
    s.checksum = wire_get_u32(p + 11 + n);
    s.peer = peer;
    s.id = id;
    std::memcpy(s.name, p + 7, n);
    s.name[n] = 0;
    // The name check left room for the prefix.
    size_t prefix_len = std::strlen(st.prefix);
    std::memcpy(s.temp_name, st.prefix, prefix_len);
    std::memcpy(s.temp_name + prefix_len, s.name, n + 1);
    s.path_type = st.default_path_type;
    // The callback can already ask for the name and path type, and refuses through
    // net_ft_set_refuse. No file exists yet, so clearing the slot is enough to undo everything.
    if (st.new_file) st.new_file(index);
    if (s.flags & NET_FT_REFUSED) {
        clear(s);
        return refuse(id, peer, used, "refused by the game", shown);
    }
    char dir[YFILE_PATH_SIZE];
    if (!host_path(s.path_type, s.name, s.path, sizeof s.path) ||
        !host_path(s.path_type, s.temp_name, s.temp_path, sizeof s.temp_path) ||
        !yfile_path_type_dir(s.path_type, dir, sizeof dir)) {
        clear(s);
        return refuse(id, peer, used, "no folder for it", shown);
    }
    yfile_make_dirs(dir);
    // Made only when no file has the name: a file there (another transfer's,
    // or a download that happens to carry the prefix) is never ours to delete.
    std::FILE *temp = plat_fopen(s.temp_path, "wbx");
    if (!temp) {
        clear(s);
        return refuse(id, peer, used, "the temporary file exists or cannot be made", shown);
    }
    // Only the creation mattered; receive_data opens the file again to append each chunk.
    std::fclose(temp);
    s.flags |= NET_FT_TEMP_OPEN | NET_FT_DATA_PHASE;
    restart_idle(s);
    // This acknowledgement asks for the first chunk.
    send_short(peer, NET_FT_ACK, id);
    return used;
}

int receive_data(const uint8_t *p, int length, int peer) {
    if (length < 5) return 0;
    int n = wire_get_u16(p + 3);
    if (5 + n > length) return 0;
    net_ft_slot *s = find(wire_get_u16(p + 1), peer, NET_FT_RECEIVING);
    // Data for a transfer that is unknown or has ended is skipped without an answer, yet reported
    // as used.
    if (!s || !(s->flags & NET_FT_TEMP_OPEN)) return n + 5;
    if (n > chunk_room(*s)) {
        fail(*s, "chunk too long");
        return n + 5;
    }
    // Compared with what is left, not by adding to done: with 958 of 1000 bytes here, a chunk may
    // bring 42 at most.
    if (n > s->size - s->done) {
        fail(*s, "more data than announced");
        return n + 5;
    }
    yfile f;
    bool ok = yfile_open(f, s->temp_path, YFILE_APPEND, s->path_type) == YFILE_OK &&
              yfile_write(f, p + 5, n) == n;
    // A failed close counts as a failed write, so the chunk isn't acknowledged.
    if (yfile_close(f) != YFILE_OK) ok = false;
    if (!ok) {
        fail(*s, "cannot write the temporary file");
        return n + 5;
    }
    s->done += n;
    // Sent after the write, since it is what releases the sender's next chunk.
    send_short(peer, NET_FT_ACK, s->id);
    restart_idle(*s);
    return n + 5;
}

void receive_end(net_ft_slot &s) {
    uint32_t crc = 0;
    yfile f;
    // The size is compared first, which spares reading an incomplete file for its checksum.
    if (s.done != s.size || yfile_crc32(f, &crc, s.temp_path, s.path_type) != YFILE_OK ||
        crc != s.checksum) {
        fail(s, "checksum differs");
        return;
    }
    // A received file never replaces one already there.
    if (plat_file_exists(s.path) || !plat_rename_file(s.temp_path, s.path)) {
        fail(s, "cannot rename the temporary file");
        return;
    }
    // The temporary file now has its final name; with the flag still set, end would try to delete
    // the old path.
    s.flags &= ~NET_FT_TEMP_OPEN;
    // Copied because end can clear the slot. The acknowledgement after it lets the sender finish
    // too.
    uint16_t id = s.id;
    int peer = s.peer;
    end(s, NET_FT_FINISHED);
    send_short(peer, NET_FT_ACK, id);
}

// Cleans up the program's own endpoint, whichever one is selected at exit.
void close_at_exit() {
    net_endpoint *was = net_endpoint_select(nullptr);
    net_ft_close();
    net_endpoint_select(was);
}

} // namespace

// Depends on the current prefix: with the 5 bytes of "_ysx_" a name may have 64 - 1 - 5 = 58.
// Refusing control characters also rules out a zero inside the name, so strlen later agrees with
// the announced length.
bool net_ft_name_acceptable(const char *name, int length) {
    int room = NET_FT_NAME_SIZE - 1 - static_cast<int>(std::strlen(ft().prefix));
    if (length <= 0 || length > room) return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return false;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// The old transfers are closed first, while their temporary paths are still known. The state then
// returns to its defaults, so the size limit, path type and refusal setting must be set after this
// call.
void net_ft_init(net_ft_new_file_fn new_file, net_ft_send_fn send_fn, const char *prefix) {
    net_ft_close();
    net_ft_state &st = ft();
    st = net_ft_state{};
    st.new_file = new_file;
    st.send = send_fn;
    if (prefix) std::snprintf(st.prefix, sizeof st.prefix, "%s", prefix);
    if (!exit_registered) {
        exit_registered = true;
        std::atexit(close_at_exit);
    }
}

// Sends nothing: a peer in the middle of a transfer learns of it through its own idle limit.
void net_ft_close() {
    for (net_ft_slot &s : ft().slots) {
        drop_temp(s);
        clear(s);
    }
}

int net_ft_send_file(int peer, const char *name, int path_type, uint32_t extra_flags) {
    if (!name || std::strlen(name) >= NET_FT_NAME_SIZE) return -1;
    yfile f;
    int size = yfile_size(f, name, path_type);
    uint32_t crc = 0;
    // Empty files are turned down along with missing ones. The checksum is taken now, so a file
    // changed before its last chunk is read should fail the receiver's comparison.
    if (size <= 0 || yfile_crc32(f, &crc, name, path_type) != YFILE_OK) return -1;
    int index = take_slot();
    if (index < 0) return -1;
    net_ft_state &st = ft();
    net_ft_slot &s = st.slots[index];
    s.flags = NET_FT_IN_USE | NET_FT_SENDING | NET_FT_HEADER_DUE |
              (extra_flags & (NET_FT_FREE_WHEN_ENDED | NET_FT_WAIT_FOR_PEER));
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.size = size;
    s.checksum = crc;
    s.peer = peer;
    s.path_type = path_type;
    s.id = st.next_id++;
    return index;
}

int net_ft_receive(const uint8_t *p, int length, int peer) {
    if (!p || length < 3) return 0;
    uint16_t id = wire_get_u16(p + 1);
    switch (p[0]) {
    case NET_FT_ACK:
        // An acknowledgement carries no hint of what it answers; the flags decide. ALL_SENT is
        // tested first because DATA_PHASE stays set to the end. Before the header has left neither
        // is set, and the packet is ignored.
        if (net_ft_slot *s = find(id, peer, NET_FT_SENDING)) {
            if (s->flags & NET_FT_ALL_SENT)
                end(*s, NET_FT_FINISHED);
            else if (s->flags & NET_FT_DATA_PHASE)
                send_next_chunk(*s);
        }
        return 3;
    case NET_FT_ABORT:
        // Uses end and not fail, so an abort is not answered with another.
        if (net_ft_slot *s = find(id, peer, NET_FT_SENDING | NET_FT_RECEIVING))
            end(*s, NET_FT_FAILED);
        return 3;
    case NET_FT_HEADER:
        return receive_header(p, length, peer);
    case NET_FT_DATA:
        return receive_data(p, length, peer);
    case NET_FT_END:
        if (net_ft_slot *s = find(id, peer, NET_FT_RECEIVING))
            if (s->flags & NET_FT_TEMP_OPEN) receive_end(*s);
        return 3;
    default:
        return 0;
    }
}

void net_ft_do_frame() {
    for (net_ft_slot &s : ft().slots) {
        if (!(s.flags & NET_FT_IN_USE) || ended(s)) continue;
        if ((s.flags & NET_FT_SENDING) && (s.flags & NET_FT_WAIT_FOR_PEER) &&
            !(s.flags & NET_FT_ACTIVE)) {
            if (other_active_to(s, s.peer)) continue;
            s.flags |= NET_FT_ACTIVE | NET_FT_HEADER_DUE;
        }
        // The idle timer is first started by send_header, so a slot whose header is due must not
        // reach the timeout test.
        if (s.flags & NET_FT_HEADER_DUE)
            send_header(s);
        else if (timestamp_real_elapsed(s.idle))
            end(s, NET_FT_TIMED_OUT);
    }
}

// The ended states come first, as an ended slot keeps its earlier flags. A slot freed on ending
// reads as unused, whatever the outcome.
int net_ft_get_status(int slot) {
    const net_ft_slot *s = live(slot);
    if (!s) return NET_FT_STATUS_UNUSED;
    if (s->flags & NET_FT_TIMED_OUT) return NET_FT_STATUS_TIMED_OUT;
    if (s->flags & NET_FT_FAILED) return NET_FT_STATUS_FAILED;
    if (s->flags & NET_FT_FINISHED) return NET_FT_STATUS_FINISHED;
    if ((s->flags & NET_FT_WAIT_FOR_PEER) && !(s->flags & NET_FT_ACTIVE))
        return NET_FT_STATUS_WAITING;
    return NET_FT_STATUS_IN_PROGRESS;
}

// For a sender, done counts bytes handed to the transport, so 1.0 can show before the receiver has
// confirmed the file.
float net_ft_get_progress(int slot) {
    const net_ft_slot *s = live(slot);
    if (!s || s->size <= 0) return -1.0f;
    return static_cast<float>(s->done) / static_cast<float>(s->size);
}

// The pointer leads into the slot, so its text changes when the slot is cleared or taken again.
const char *net_ft_get_filename(int slot) {
    const net_ft_slot *s = live(slot);
    return s ? s->name : nullptr;
}

int net_ft_get_path_type(int slot) {
    const net_ft_slot *s = live(slot);
    return s ? s->path_type : -1;
}

// Looks at both directions and at ended slots too; the lowest matching slot wins.
int net_ft_find(const char *name, int peer) {
    for (int i = 0; i < NET_FT_SLOTS; ++i) {
        const net_ft_slot &s = ft().slots[i];
        if ((s.flags & NET_FT_IN_USE) && s.peer == peer && str_icmp(s.name, name) == 0) return i;
    }
    return -1;
}

// Takes effect only from within the new-file callback, as receive_header looks at the flag right
// after it.
void net_ft_set_refuse(int slot) {
    if (net_ft_slot *s = live(slot)) s->flags |= NET_FT_REFUSED;
}

// Applies to headers that arrive from now on; transfers already running go on.
void net_ft_refuse_incoming(bool refuse_all) {
    ft().refuse_incoming = refuse_all;
}

// Read before the new-file callback runs, so a change made inside it applies to the next file.
void net_ft_set_default_path_type(int path_type) {
    ft().default_path_type = path_type;
}

void net_ft_set_size_limit(uint32_t bytes) {
    ft().size_limit = bytes;
}
