#pragma once

// The small messages that keep clients in step with the server outside the
// object state: trigger activations, a client's use key, the periodic
// netgame update (pings, losses, scores, the level clock), and the
// level-file test a client runs before it loads the server's level.

#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

struct player;

enum : uint8_t {
    NETGAME_UPDATE_PING = 0x1,
    NETGAME_UPDATE_SCORE = 0x2,
    NETGAME_UPDATE_TEAMS = 0x4,
    NETGAME_UPDATE_CLOCK = 0x8,
};

// A trigger the server's world activated, to every client.
void multi_send_trigger_activate(int32_t trigger_uid, int32_t activator_handle);
void multi_handle_trigger_activate(multi_reader &r, const multi_msg_in &m);
// A client's use key, taken on the server for the sender's own player.
void multi_handle_use_key_pressed(multi_reader &r, const multi_msg_in &m);

// To one player, or with null to every player.
void multi_send_netgame_update(player *p);
void multi_handle_netgame_update(multi_reader &r, const multi_msg_in &m);

// The file opens by name and its CRC-32 equals the checksum.
bool multi_level_file_matches(const char *name, uint32_t checksum);

// The trigger broadcast the script layer calls.
void multi_update_install();
