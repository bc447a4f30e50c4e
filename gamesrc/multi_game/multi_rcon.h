#pragma once

// The remote console: a player on a client gives a dedicated server's rcon
// password (message 50 rcon_request) and, holding rcon rights, sends it
// console lines (message 51 rcon) that the server runs when their first
// word is an allowed command. One player holds the rights at a time.

#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

constexpr int MULTI_RCON_LINE_MAX = 256;
// Wrong passwords an address may give at once, and how often one more
// comes back afterwards.
constexpr int MULTI_RCON_TRIES = 5;
constexpr int MULTI_RCON_TRY_BACK_MS = 30000;

// Queued reliably for the server (a client in a netgame only).
void multi_send_rcon_request(const char *password);
void multi_send_rcon(const char *line);

void multi_handle_rcon_request(multi_reader &r, const multi_msg_in &m);
void multi_handle_rcon(multi_reader &r, const multi_msg_in &m);

// Whether a remote line may be run: its first word is an allowed command.
bool multi_rcon_line_allowed(const char *line);

struct multi_rcon_counts {
    uint32_t granted = 0;
    uint32_t wrong = 0;  // wrong passwords
    uint32_t locked = 0; // requests not even compared: too many wrong ones
    uint32_t refused_lines = 0;
};
const multi_rcon_counts &multi_rcon_get_counts();
// The counts and the addresses' tries back to none (tests, multi_forget).
void multi_rcon_forget();
