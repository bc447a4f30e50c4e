#pragma once

// Two small services of the netgame: the dated multiplayer log that
// "-multilog" asks for, and the traffic statistics kept for every player
// (bytes and messages per message type, the server's ping samples and the
// ping exchange that takes them).

#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

struct player;

constexpr int MULTI_NUM_MESSAGE_TYPES = 52;
constexpr int MULTI_LOG_UPTIME_EVERY_S = 2520;
constexpr int MULTI_PING_EVERY_MS = 1200;
constexpr int MULTI_PING_GIVE_UP_MS = 3000;
constexpr int MULTI_LOSS_WINDOW_MS = 2000;

enum : int { MULTI_STATS_SENT = 0, MULTI_STATS_RECEIVED = 1 };

// The loss window's counters.
enum : int {
    MULTI_LOSS_UPDATES_SENT = 0,
    MULTI_LOSS_UPDATES_RECEIVED = 1,
    MULTI_LOSS_DUPLICATES = 2,
    MULTI_LOSS_RESYNCS = 3,
    MULTI_LOSS_STARVATIONS = 4,
    MULTI_LOSS_COUNTERS = 5,
};

struct multi_stats {
    int32_t bytes_sent = 0;
    int32_t bytes_received = 0;
    int32_t loss_window_due = -1; // ms on the timer, -1 not running
    int32_t loss[MULTI_LOSS_COUNTERS] = {};
    int32_t type_bytes_sent[MULTI_NUM_MESSAGE_TYPES] = {};
    int32_t type_bytes_received[MULTI_NUM_MESSAGE_TYPES] = {};
    int32_t type_sent[MULTI_NUM_MESSAGE_TYPES] = {};
    int32_t type_received[MULTI_NUM_MESSAGE_TYPES] = {};
    int32_t ping_samples[2] = {};
    int32_t ping_count = 0;
    int32_t ping_due = -1;     // the next ping's time, -1 not running
    int32_t ping_sent_ms = -1; // the outstanding ping's send time, -1 none
};

void multi_stats_ctor(multi_stats &s);
void multi_stats_reset(multi_stats &s);
// One message of a type, whole length counted, in a direction.
void multi_stats_add(multi_stats &s, int bytes, int direction, int type);
// Once a frame for every remote player: on the server, pings it when due.
void multi_stats_frame(player *p);
// A pong came: the round trip of the outstanding ping becomes a sample.
void multi_stats_pong(multi_stats &s);
int multi_stats_ping_average(const multi_stats &s);
void multi_stats_reset_loss_window(multi_stats &s);
// Prints a player's traffic per message type to the console.
void multi_stats_print(const char *name, const multi_stats &s);

// ---- the log
// Opens the dated log in the root folder when "-multilog" was given.
void multi_log_open();
void multi_log_close();
bool multi_log_is_open();
// Formats into 1024 bytes and writes a stamped line; nothing without a log.
void multi_log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes the line (stamped or not) to the log and flushes it, and prints it
// to standard output.
void multi_log_write(const char *text, bool stamped);
void multi_log_uptime();
// True once MULTI_LOG_UPTIME_EVERY_S have passed since the last uptime line.
bool multi_log_uptime_due();
// The log's file name for a time (tests); "" without a user name.
void multi_log_file_name(char *out, int size, const char *dir, int64_t seconds);

// ---- the ping exchange (the server's samples of each client's round trip)
void multi_send_ping(player *p);
void multi_send_pong();
void multi_handle_ping(multi_reader &r, const multi_msg_in &m);
void multi_handle_pong(multi_reader &r, const multi_msg_in &m);
