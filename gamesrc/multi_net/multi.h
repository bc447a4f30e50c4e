#pragma once

// The netgame's ground: the network part of every player record, the
// lookups by net id, address and index, the paces of what senders may
// send, the connections of removed players closing, and the one way a line
// is shown. Starting, stopping and the frame are the session's
// (multi_game/multi_session.h).
//
// Readable state for the modules built on it: `netgame` (settings), the
// mode queries, every player's `net_player`, and the lookups below.

#include "gamesrc/gamewide/net_player_head.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/multi_net/multi_log.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/timer/timer.h"

#include <cstdint>
#include <string>
#include <vector>

struct player;

constexpr int MULTI_PROTOCOL_VERSION = 13;
// A net id never handed out: it stands for the server in chat and for
// nobody in kill and flag messages.
constexpr uint8_t MULTI_NO_NET_ID = 255;
constexpr int MULTI_DEFAULT_RATE = 2600;
constexpr int MULTI_MIN_RATE = 1000;
constexpr int MULTI_MAX_RATE = 30000;

constexpr int MULTI_JOIN_CONNECT_MS = 5000;
// A removed player's connection stays open this long at most, so that what
// was sent last (its leave or kick) is acknowledged before the close.
constexpr int MULTI_LINGER_MS = 3000;

// net_player flags.
enum : uint32_t {
    NETPLAYER_HOST = 0x1,
    NETPLAYER_JOINING = 0x4,
    NETPLAYER_IN_GAME = 0x8,
    NETPLAYER_IN_LIMBO = 0x20,
    NETPLAYER_BLUE = 0x80,
    NETPLAYER_RCON = 0x100,
};

// A pace: a burst at once, then one more every interval (an allowance of
// milliseconds that grows with time, up to the burst).
struct multi_pace {
    int64_t credit = -1; // ms of allowance; -1 not used yet (a whole burst)
    int32_t last = 0;
    // Whether one more may go now; take() also uses up the turn.
    bool allows(int burst, int interval_ms, int32_t now) {
        return refill(burst, interval_ms, now) >= interval_ms;
    }
    bool take(int burst, int interval_ms, int32_t now);

  private:
    int64_t refill(int burst, int interval_ms, int32_t now);
};

// Starts with its head and derives from nothing else: folders below read
// the head through net_player_head_of.
struct net_player : net_player_head {
    net_addr addr;
    uint32_t flags = 0;
    int32_t socket = -1;
    int32_t join_time = 0; // ms on the timer
    multi_stats stats;
    int32_t ping = 0;
    float packet_loss = 0.0f;
    uint8_t unreliable[MULTI_BUFFER_SIZE] = {};
    int32_t unreliable_count = 0;
    uint8_t reliable[MULTI_BUFFER_SIZE] = {};
    int32_t reliable_count = 0;
    int32_t update_rate = MULTI_DEFAULT_RATE;
    int32_t update_interval = 0;
    int32_t update_due = -1;
    // The server's paces of what the player sends: chat lines, and shots
    // (the earliest time, on the server's clock, the next one may come).
    multi_pace chat;
    int32_t shot_due = 0;
    bool shot_paced = false;
    // The server's account of what it sends the player, against the budget
    // of its update rate (multi_msg.h): an allowance in thousandths of a
    // byte, when it was last brought up to date, and what of the reliable
    // connection's sends it has paid for.
    int64_t send_allowance = 0;
    int32_t send_allowance_at = -1;
    uint64_t reliable_paid_bytes = 0, reliable_paid_datagrams = 0;
};

// The netgame's clock for its time-outs: milliseconds on the timer, kept to
// 31 bits so that no time on it is negative and -1 can stand for "none" (a
// server up for 25 days would otherwise read negative times and take each
// for none). It wraps to 0 every 24.8 days: times on it are added and set
// apart only through these, which wrap with it.
constexpr uint32_t MULTI_CLOCK_MASK = 0x7FFFFFFFu;
inline int32_t multi_now_ms() {
    return static_cast<int32_t>(static_cast<uint32_t>(timer_get(1000)) & MULTI_CLOCK_MASK);
}
// The time ms after t.
inline int32_t multi_ms_after(int32_t t, int32_t ms) {
    return static_cast<int32_t>(static_cast<uint32_t>(timer_after(t, ms)) & MULTI_CLOCK_MASK);
}
// Milliseconds from then to now, the nearer way round the clock: negative
// when then is the later.
inline int32_t multi_ms_since(int32_t then, int32_t now) {
    const uint32_t d = static_cast<uint32_t>(timer_since(then, now)) & MULTI_CLOCK_MASK;
    return d > MULTI_CLOCK_MASK / 2
               ? static_cast<int32_t>(d) - static_cast<int32_t>(MULTI_CLOCK_MASK) - 1
               : static_cast<int32_t>(d);
}
// A time on that clock has come (across the wrap).
inline bool multi_due(int32_t at, int32_t now) {
    return multi_ms_since(at, now) >= 0;
}
// A time set wait_ms ahead has come: due, or farther ahead than it was set,
// as one reads that fell due over 12 days ago. For times looked at only when
// the player acts, who may leave a screen that long.
inline bool multi_waited(int32_t at, int32_t now, int32_t wait_ms) {
    const int32_t ahead = multi_ms_since(now, at);
    return ahead <= 0 || ahead > wait_ms;
}
// A string-table text ("" while the table is not read).
const char *multi_text(int id);

// A pace for each sender the table has heard from last, by a key: the
// address alone, or address and port (multi_addr_key).
class multi_address_limit {
  public:
    multi_address_limit(int burst, int interval_ms) : burst_(burst), interval_(interval_ms) {}
    bool allows(uint64_t key, int32_t now) { return find(key, now).allows(burst_, interval_, now); }
    bool take(uint64_t key, int32_t now) { return find(key, now).take(burst_, interval_, now); }
    void clear() { *this = multi_address_limit(burst_, interval_); }

  private:
    struct entry {
        uint64_t key = 0;
        bool used = false;
        multi_pace pace;
    };
    multi_pace &find(uint64_t key, int32_t now);
    static constexpr int SIZE = 64;
    entry table_[SIZE];
    int burst_;
    int interval_;
};
inline uint64_t multi_addr_key(const net_addr &a, bool with_port) {
    return static_cast<uint64_t>(a.addr) << 16 | (with_port ? a.port : 0);
}

// ---- modes
// Marks this machine as server or client (the join and the hosting paths).
void multi_set_server(bool server);
void multi_set_in_netgame(bool on);
void multi_set_dedicated(bool on);

// ---- player lookups (each walks the list once from its head)
int multi_player_count();
player *multi_player_find_by_addr(const net_addr &addr);
player *multi_player_find_by_id(uint8_t net_id);
player *multi_player_by_index(int index);
// The local player's net_player, or null.
net_player *multi_local_net();
// The update rate a join asks for: the local player's netgame record's.
int multi_local_update_rate();

// ---- the network part of a player record (the player module reaches these
// through player_hook)
net_player *multi_net_player_create();
// Closes the record's connection (after its last messages are acknowledged)
// and frees it.
void multi_net_player_delete(player *p);
// Closes every connection of that address and port, also those of removed
// players still closing.
void multi_close_connections_of(const net_addr &addr);
// Removes a player from the game: its buffers flushed, its record deleted.
void multi_remove_player(player *p);
// A connection that closes once what was sent on it is acknowledged, or
// MULTI_LINGER_MS have passed.
void multi_linger(int socket, const net_addr &addr);
bool multi_lingering();
// Closes the connections whose time has come; the reliable layer's work is
// the caller's.
void multi_linger_frame();
void multi_linger_end_all();

// ---- messages to the players
// The one way the netgame shows a line: the console (a dedicated server's
// standard output), with the prefix before the text, and on a machine with
// a screen the message box (multi_hud_box.h). Team 0 or 1 colours the
// prefix on a dedicated server's terminal.
void multi_print_message(const char *text, int team, const char *prefix);

// Fills what the player module asks of the netgame about its records: the
// network part made and freed with each player, and the name change sent.
// Tests that make players with their network part call it too.
void multi_player_install();
