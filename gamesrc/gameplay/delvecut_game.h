#pragma once

// The game's side of the crater driver: its services filled from the game's
// modules (the level, the save-game packers, objects, sounds).

// Start-up: plugs the services in.
void delvecut_game_init();
// The crater's sound id for a position, flags and source: liquid, ice, the
// source weapon's sound or the plain ones.
int delvecut_game_sound_id(const struct vector &pos, unsigned flags, int source);
