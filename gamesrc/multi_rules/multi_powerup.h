#pragma once

// The power-ups players hold: the timed ones (invulnerability, damage
// amplifier) run out, the super ones set armour or life at once.

#include "gamesrc/gamewide/netgame_rules.h"

#include <cstdint>

struct player;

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

// The item hook the power-ups answer.
void multi_powerup_install();
