#pragma once

// File transfer between peers in chunks over a transport the caller gives:
// it supplies a send function, feeds received packets to net_ft_receive and
// runs net_ft_do_frame every frame.

#include <cstdint>

constexpr int NET_FT_SLOTS = 60;
constexpr int NET_FT_NAME_SIZE = 64;
constexpr int NET_FT_IDLE_MS = 10000;
// A chunk holds at most this many bytes less the file name's length.
constexpr int NET_FT_CHUNK_ROOM = 486;
// The largest file taken from a peer unless net_ft_set_size_limit says
// otherwise: level files, the largest a peer sends, stay far below it.
constexpr uint32_t NET_FT_DEFAULT_SIZE_LIMIT = 64u << 20;

enum : uint32_t {
    NET_FT_IN_USE = 0x1,
    NET_FT_SENDING = 0x2,
    NET_FT_RECEIVING = 0x4,
    NET_FT_HEADER_DUE = 0x8,
    NET_FT_DATA_PHASE = 0x10,
    NET_FT_TEMP_OPEN = 0x20,
    NET_FT_ALL_SENT = 0x40,
    NET_FT_FINISHED = 0x80,
    NET_FT_FAILED = 0x100,
    NET_FT_TIMED_OUT = 0x200,
    NET_FT_ACTIVE = 0x400,
    NET_FT_REFUSED = 0x800,
    NET_FT_FREE_WHEN_ENDED = 0x8000,
    NET_FT_WAIT_FOR_PEER = 0x10000,
};

enum : uint8_t {
    NET_FT_ACK = 0,
    NET_FT_ABORT = 1,
    NET_FT_HEADER = 2,
    NET_FT_DATA = 3,
    NET_FT_END = 4,
};

enum net_ft_status {
    NET_FT_STATUS_UNUSED = -1,
    NET_FT_STATUS_FINISHED = 0,
    NET_FT_STATUS_FAILED = 1,
    NET_FT_STATUS_TIMED_OUT = 3,
    NET_FT_STATUS_IN_PROGRESS = 4,
    NET_FT_STATUS_WAITING = 5,
};

using net_ft_new_file_fn = void (*)(int slot);
using net_ft_send_fn = void (*)(int peer, const uint8_t *data, int length);

// Clears the slots; prefix (when given) replaces "_ysx_" for temporary names.
void net_ft_init(net_ft_new_file_fn new_file, net_ft_send_fn send, const char *prefix);
// Ends every transfer, deleting temporary files.
void net_ft_close();
// Starts sending a file to peer; extra flags may add FREE_WHEN_ENDED and
// WAIT_FOR_PEER. The slot, or -1.
int net_ft_send_file(int peer, const char *name, int path_type, uint32_t extra_flags);
// Handles one packet from peer: the bytes it used, 0 for a packet that is
// cut short or unknown.
int net_ft_receive(const uint8_t *packet, int length, int peer);
void net_ft_do_frame();

int net_ft_get_status(int slot);
// Bytes done over size; -1 when unknown.
float net_ft_get_progress(int slot);
const char *net_ft_get_filename(int slot);
int net_ft_get_path_type(int slot);
int net_ft_find(const char *name, int peer);
void net_ft_set_refuse(int slot);
void net_ft_refuse_incoming(bool refuse);
void net_ft_set_default_path_type(int path_type);
// Files announced larger than this are refused.
void net_ft_set_size_limit(uint32_t bytes);

// A file name a peer may give: a plain name of a file in one folder, short
// enough to take the temporary prefix.
bool net_ft_name_acceptable(const char *name, int length);
