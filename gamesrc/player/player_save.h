#pragma once

#include <cstdint>

struct player;

// The player's part of a save file, written beside its body's record
// (false without a body); and restored from it with that record: the body
// made again where it was saved and the player's view, name, flags and
// weapon order back. False refuses the load.
bool player_save_part(player *p, uint8_t *part);
bool player_restore_part(player *p, const uint8_t *part, const uint8_t *record);
