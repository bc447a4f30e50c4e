#pragma once

// Two small services of the netgame: the timed power-ups players hold, and
// each player's update rate (the "rate" command, the registry's UpdateRate
// and rate_change).

#include "gamesrc/gamewide/netgame_rules.h"
#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

struct player;

constexpr const char *MULTI_REG_UPDATE_RATE = "UpdateRate";

void multi_powerup_init();
void multi_powerup_level_init();
void multi_powerup_add(player *p, int kind, int duration_ms);
void multi_powerup_remove(player *p, int kind);
bool multi_powerup_has(const player *p, int kind);
void multi_powerup_remove_all(player *p);
// Timed power-ups held, for tests.
int multi_powerup_count();
void multi_powerup_do_frame();
void multi_powerup_render();

// The module rate from the registry (at least 2600).
void multi_rate_init();
int multi_rate_get();
// p null: to the server (client) or to everybody (server).
void multi_send_rate_change(player *p, uint8_t net_id, int rate);
void multi_handle_rate_change(multi_reader &r, const multi_msg_in &m);

// The item hook the power-ups answer.
void multi_powerup_install();
