#pragma once

// The players at this machine's controls and the settings' option bits, for
// the folders below the player that ask after them. The player module keeps
// the records (player.h).

#include <cstdint>

struct player;

constexpr int PLAYER_MAX_LOCAL = 2;
constexpr int PLAYER_OPTION_BITS = 22;

// The settings' option booleans, by their bit in players.cfg.
enum : int {
    PLAYER_OPT_FP_WEAPON = 1, // the first-person weapon is drawn
    PLAYER_OPT_SWAY = 2,
    PLAYER_OPT_CROUCH_TOGGLES = 3,
    PLAYER_OPT_HUD = 6,
    PLAYER_OPT_HUD_WEAPON = 7,
    PLAYER_OPT_HUD_HEALTH = 8,
    PLAYER_OPT_MESSAGES = 9,
    PLAYER_OPT_RETICLE = 10,
    PLAYER_OPT_TRAINING = 11,
    PLAYER_OPT_AUTO_SWITCH = 12, // switch to a better weapon picked up, away from one run dry
    PLAYER_OPT_SAFE_SWITCH = 13, // ... preferring weapons that spare their user
    PLAYER_OPT_SHADOWS = 15,     // the detail options' switches
    PLAYER_OPT_DECALS = 16,
    PLAYER_OPT_DYNAMIC_LIGHTS = 17,
    PLAYER_OPT_FILTER_POINT = 21, // texture filter choice 1: point mip filtering
};

extern player *local_player;
extern player *local_players[PLAYER_MAX_LOCAL];
extern int local_player_count;
