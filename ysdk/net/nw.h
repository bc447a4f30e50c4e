#pragma once

// The reliable layer on channel 1: ordered packets between this machine and
// up to 39 peers, with acknowledgements, resends, heartbeats and time-outs.

#include "ysdk/net/bxnet.h"

#include <cstdint>

constexpr int NW_MAX_SOCKETS = 40; // id 0 is never handed out
constexpr int NW_SLOTS = 75;
constexpr int NW_MAX_PACKET = 600;
constexpr int NW_HEADER_SIZE = 10;
constexpr int NW_ACK_SIZE = NW_HEADER_SIZE + 4;
constexpr int NW_WINDOW = 74; // a packet this far from the next expected one is refused
constexpr int NW_PING_RING = 10;

// Fixed values of the handshake, the same in every peer.
constexpr uint16_t NW_CONNECT_MARK = 0xC1D7;
constexpr uint16_t NW_HANDSHAKE_ANSWER = 0x7A3E;
// Besides them the server's acknowledgement of a connect request carries,
// in its time stamp, a value made from a secret and the sender's address;
// the client's connect reply carries it back in its own time stamp, and only
// then does the server take a socket. A forged sender address never sees the
// value, so it gets no socket and no data aimed at that address.

constexpr int NW_RESEND_MS = 750;
constexpr int NW_HEARTBEAT_MS = 10000;
constexpr int NW_TIMEOUT_MS = 40000;
constexpr int NW_CONNECT_LIMIT_MS = 60000;
constexpr int NW_CONNECT_RETRY_MS = 2000;
constexpr int NW_CONNECT_SETTLE_MS = 2000;
// A packet resent this often without an acknowledgement drops its peer: at
// the shortest interval that is as long as the silence time-out, which a
// peer could otherwise defeat with heartbeats while never acknowledging.
constexpr int NW_RESEND_LIMIT = NW_TIMEOUT_MS / NW_RESEND_MS;
// An accepted socket the owner has not taken by then is freed.
constexpr int NW_ACCEPT_LIMIT_MS = 10000;
// A disconnected socket its owner has not closed by then is freed.
constexpr int NW_DISCONNECTED_HOLD_MS = 10000;
// The server's handshake value is good for one or two periods of 2^16 ms,
// longer than a client keeps repeating its connect reply.
constexpr int NW_COOKIE_PERIOD_SHIFT = 16;

enum nw_packet_type : uint8_t {
    NW_ACK = 0,
    NW_DATA = 1,
    NW_DATA_ALT = 2, // accepted as data, never sent
    NW_CONNECT_REQUEST = 3,
    NW_CLOSE = 4,
    NW_HEARTBEAT = 5,
    NW_CONNECT_REPLY = 6,
};

enum nw_status : int32_t {
    NW_FREE = 0,
    NW_CONNECTED = 1,
    NW_DISCONNECTED = 2,
    NW_ACCEPTED = 4,
    NW_CONNECTING = 5,
};

// Call nw_WorkReliable once a frame: it reads the socket (all channels go
// to their queues) and does the reliable layer's work. The other calls never
// touch the socket for reading, so a frame reads it once.

// Reads the socket, then handshakes, acknowledgements, resends, heartbeats
// and time-outs.
void nw_WorkReliable();
// Client side; blocks until connected, refused or given up. *socket is the
// socket taken, -1 when none is left.
void nw_ConnectToServer(int *socket, const net_addr &server);
// Server side: the lowest accepted socket, handed out (it becomes connected)
// with its peer; -1 when none.
int nw_CheckListen(net_addr *peer);
// One packet of at most NW_MAX_PACKET bytes: the bytes its datagram takes
// (or a negative send result); 0 when the socket is not connected or the
// packet too long. With every send slot taken the socket becomes
// disconnected and 0 is answered. A packet the receiver would not take yet
// (NW_WINDOW or more past the oldest unacknowledged one) waits in its slot
// and leaves as soon as the window moves.
int nw_SendReliable(int socket, const void *data, int length);
// The next packet in order into buf: its length; 0 when none is ready, -1
// for a bad id.
int nw_ReceiveReliable(int socket, void *buf, int size);
// Frees the socket (sends a close packet when asked) and sets *socket to -1.
void nw_NewCloseSocket(int *socket, bool send_close);
// Closes every socket of that address and port.
void nw_CloseSocketsOfAddr(const net_addr &addr, bool send_close);

int net_get_reliable_socket_status(int socket);
int net_get_reliable_socket_ping(int socket);
// The peer of a socket in use; false for a free socket or a bad id.
bool net_get_reliable_socket_peer(int socket, net_addr *peer);
// Free send slots: packets that may still go out before the socket counts
// as disconnected. -1 for a bad id.
int nw_GetSendRoom(int socket);

// The resend interval for a ping.
int nw_ResendInterval(int ping);
// The ping from a ring of round-trip samples: the mean of the sixth and
// seventh in ascending order.
int nw_PingFromRing(const int32_t ring[NW_PING_RING]);

// Who may open a connection. Without a filter everyone may; the netgame
// lets through only addresses it expects to join (multi_install fills it).
extern bool (*nw_connect_filter)(const net_addr &from);
