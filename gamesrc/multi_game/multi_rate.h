#pragma once

// Each player's update rate: the "rate" command, the registry's UpdateRate
// and rate_change (27: {uint8 net id, uint16 rate}), which also sets the
// player's send interval.

#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

struct player;

constexpr const char *MULTI_REG_UPDATE_RATE = "UpdateRate";

// The module rate from the registry (at least 2600).
void multi_rate_init();
int multi_rate_get();
// p null: to the server (client) or to everybody (server).
void multi_send_rate_change(player *p, uint8_t net_id, int rate);
void multi_handle_rate_change(multi_reader &r, const multi_msg_in &m);
