#pragma once

// Game messages: {uint8 type, uint16 payload length, payload}, several to a
// datagram or reliable packet. The table of the 52 types with their
// directions and channels, the payload reader and writer, the per-player
// coalescing send buffers and the checks a message passes before its
// handler (the receive pass and the handlers' table:
// multi_game/multi_dispatch.h).

#include "ysdk/net/bxnet.h"

#include <cstdint>

struct net_player;
struct player;

constexpr int MULTI_HEADER_SIZE = 3;
// A send buffer, and so the largest message.
constexpr int MULTI_BUFFER_SIZE = 512;
constexpr int MULTI_RECV_BUFFER_SIZE = 16384;
constexpr int MULTI_RECV_DEPTH = 3;

enum multi_message_type : uint8_t {
    MULTI_MSG_GAME_INFO_REQUEST = 0,
    MULTI_MSG_GAME_INFO = 1,
    MULTI_MSG_JOIN_REQUEST = 2,
    MULTI_MSG_JOIN_ACCEPT = 3,
    MULTI_MSG_JOIN_DENY = 4,
    MULTI_MSG_NEW_PLAYER = 5,
    MULTI_MSG_PLAYERS = 6,
    MULTI_MSG_LEFT_GAME = 7,
    MULTI_MSG_END_GAME = 8,
    MULTI_MSG_STATE_INFO_REQ = 9,
    MULTI_MSG_STATE_INFO_DONE = 10,
    MULTI_MSG_CLIENT_IN_GAME = 11,
    MULTI_MSG_CHAT_LINE = 12,
    MULTI_MSG_NAME_CHANGE = 13,
    MULTI_MSG_RESPAWN_REQUEST = 14,
    MULTI_MSG_TRIGGER_ACTIVATE = 15,
    MULTI_MSG_USE_KEY_PRESSED = 16,
    MULTI_MSG_PREGAME_BOOLEAN = 17,
    MULTI_MSG_PREGAME_GLASS = 18,
    MULTI_MSG_PREGAME_REMOTE_CHARGE = 19,
    MULTI_MSG_SUICIDE = 20,
    MULTI_MSG_ENTER_LIMBO = 21,
    MULTI_MSG_LEAVE_LIMBO = 22,
    MULTI_MSG_TEAM_CHANGE = 23,
    MULTI_MSG_PING = 24,
    MULTI_MSG_PONG = 25,
    MULTI_MSG_NETGAME_UPDATE = 26,
    MULTI_MSG_RATE_CHANGE = 27,
    MULTI_MSG_SELECT_WEAPON_REQUEST = 28,
    MULTI_MSG_CLUTTER_UPDATE = 29,
    MULTI_MSG_CLUTTER_KILL = 30,
    MULTI_MSG_CTF_FLAG_PICKED_UP = 31,
    MULTI_MSG_CTF_FLAG_CAPTURED = 32,
    MULTI_MSG_CTF_FLAG_UPDATE = 33,
    MULTI_MSG_CTF_FLAG_RETURNED = 34,
    MULTI_MSG_CTF_FLAG_DROPPED = 35,
    MULTI_MSG_REMOTE_CHARGE_KILL = 36,
    MULTI_MSG_OBJ_UPDATE = 37,
    MULTI_MSG_OBJ_DAMAGE = 38,
    MULTI_MSG_OBJ_KILL = 39,
    MULTI_MSG_ITEM_APPLY = 40,
    MULTI_MSG_BOOLEAN = 41,
    MULTI_MSG_MOVER_UPDATE = 42,
    MULTI_MSG_RESPAWN = 43,
    MULTI_MSG_ENTITY_CREATE = 44,
    MULTI_MSG_ITEM_CREATE = 45,
    MULTI_MSG_RELOAD = 46,
    MULTI_MSG_RELOAD_REQUEST = 47,
    MULTI_MSG_WEAPON_FIRE = 48,
    MULTI_MSG_FALL_DAMAGE = 49,
    MULTI_MSG_RCON_REQUEST = 50,
    MULTI_MSG_RCON = 51,
};

// Who sends a type.
enum : uint8_t {
    MULTI_TO_SERVER = 0x1,
    MULTI_TO_CLIENT = 0x2,
    MULTI_BOTH_WAYS = 0x3,
};

// How a type travels. RAW: a datagram of its own from anyone (the handler
// judges the sender); UNRELIABLE: in the game channel's coalesced datagram
// from a player (server) or from the server (client); RELIABLE: in a packet
// of a player's reliable connection.
enum : uint8_t {
    MULTI_CH_RAW = 0x1,
    MULTI_CH_UNRELIABLE = 0x2,
    MULTI_CH_RELIABLE = 0x4,
};

// Reads a payload field by field; a read past the end, a string without its
// terminator inside the payload or a float that is not finite (when asked)
// makes it bad, and every later read gives zero.
class multi_reader {
  public:
    multi_reader(const uint8_t *data, int length) : p_(data), n_(length) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Any float; finite_f32 also refuses NaN and infinities.
    float f32();
    float finite_f32();
    // A level clock in seconds: finite and within LEVEL_CLOCK_LIMIT.
    float clock_f32();
    // A string: at most size - 1 characters are kept (control characters
    // dropped); true when the whole string fitted.
    bool str(char *out, int size);
    // A string kept byte for byte (a secret compared whole): false, with out
    // empty, when it does not fit.
    bool exact_str(char *out, int size);
    bool ok() const { return !bad_; }
    int left() const { return bad_ ? 0 : n_ - pos_; }
    void fail() { bad_ = true; }

  private:
    const uint8_t *take(int n);
    // The next string and its length without the terminator; null when bad.
    const char *next_str(int *length);
    const uint8_t *p_;
    int n_;
    int pos_ = 0;
    bool bad_ = false;
};

// Builds one framed message; the length field is filled by finish(). A
// message that would pass MULTI_BUFFER_SIZE bytes is spoiled and finishes
// with length 0, which no send operation takes.
class multi_writer {
  public:
    explicit multi_writer(uint8_t type);
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v);
    void str(const char *s);
    int size() const { return len_; }
    // Whole message length (header included), 0 when spoiled.
    int finish();
    const uint8_t *data() const { return buf_; }

  private:
    void put(const void *p, int n);
    uint8_t buf_[MULTI_BUFFER_SIZE];
    int len_ = MULTI_HEADER_SIZE;
    bool spoiled_ = false;
};

// A message's arrival not known apart from its handling.
constexpr int32_t MULTI_CAME_NOW = INT32_MIN;

// What the dispatcher knows of a message besides its payload.
struct multi_msg_in {
    uint8_t type;
    net_addr from;
    player *sender; // the player at that address or socket, null when none
    bool reliable;  // came in a reliable packet
    // The earliest it can have come (ms on the netgame's clock), for a
    // datagram read some time after it came; MULTI_CAME_NOW: as handled.
    int32_t came_after = MULTI_CAME_NOW;
};

using multi_handler = void (*)(multi_reader &r, const multi_msg_in &m);

struct multi_message_row {
    int type;
    const char *name;
    uint8_t direction;
    uint8_t channels;
};
extern const multi_message_row multi_message_table[];
const char *multi_message_name(int type);

// ---- sending
void multi_send_unreliable(player *p, const uint8_t *msg, int length);
void multi_send_reliable(player *p, const uint8_t *msg, int length);
void multi_broadcast_unreliable(const uint8_t *msg, int length);
void multi_broadcast_reliable(const uint8_t *msg, int length);
// A reliable packet of its own to a player, counted as sent.
void multi_send_reliable_now(player *p, const uint8_t *msg, int length);
// A datagram of its own on the game channel, outside the buffers.
void multi_send_raw(const net_addr &to, const uint8_t *msg, int length);
void multi_flush_unreliable(player *p);
void multi_flush_reliable(player *p);
void multi_flush_player(player *p);
void multi_flush_all();

// ---- what the server sends a player, against the budget of its rate
// The budget: the larger of 1000 and 0.8 of the update rate, bytes a
// second, counting every byte a datagram takes on the way, its IP and UDP
// headers too. Every datagram to the player is paid from an allowance that
// grows at a little less than the budget and saves up one full datagram at
// most; object updates, all the server may hold back, go only when it can
// pay for them. So in any span of MULTI_SEND_WINDOW_MS or more the bytes
// stay within the budget, unless the messages that cannot wait (shots,
// reliable ones) take more than the budget leaves.
constexpr int MULTI_DATAGRAM_HEADERS = 28;
constexpr int MULTI_SEND_WINDOW_MS = 15000;
int multi_send_budget(const net_player &n);
// A datagram of that many bytes (channel byte included) left for the player.
void multi_send_paid(net_player &n, int bytes, int32_t now);
// The allowance brought up to now, the reliable connection's sends paid:
// whether a datagram of that many bytes may go.
bool multi_send_affordable(net_player &n, int32_t now, int bytes);

// ---- receiving
// Whether a datagram of the game or tracker channel is worth its place in
// the queue, as the transport reads it: from a player (the server, on a
// client), or one of the messages a stranger may send; from the tracker.
bool multi_admit_datagram(int channel, const uint8_t *data, int length, const net_addr &from);

// Messages the dispatcher refused, by reason (tests, "info stats").
struct multi_drop_counts {
    uint32_t unknown_type = 0;
    uint32_t cut_short = 0;
    uint32_t wrong_direction = 0;
    uint32_t wrong_channel = 0;
    uint32_t unknown_sender = 0;
    uint32_t malformed = 0; // a handler found its payload bad
    uint32_t paced = 0;     // over its sender's pace (chat lines, shots)
};
// Whether a message of that type may be taken here: its direction and
// channel, and for the game channel who sent it; counted as refused when
// not.
bool multi_admissible(const multi_message_row &row, const net_addr &from, const player *sender,
                      bool reliable);
// A message refused before its handler, counted under its reason.
void multi_drop(uint32_t multi_drop_counts::*counter, int type, const net_addr &from,
                const char *why);
// A message taken, counted in the traffic of the player it came from (on a
// client, of the local player when it came from the server).
void multi_count_received(player *sender, const net_addr &from, int bytes, int type);
const multi_drop_counts &multi_get_drop_counts();
void multi_reset_drop_counts();
// A handler found its payload malformed or its sender not entitled to it.
void multi_refuse(const multi_msg_in &m, const char *why);
// A handler refused a message that came faster than its sender's pace.
void multi_count_paced(const multi_msg_in &m, const char *why);
