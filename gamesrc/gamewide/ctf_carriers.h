#pragma once

// Who carries the capture-the-flag flags, and whether the level has both.
// The netgame decides it and writes it here; the items and bodies below
// the netgame read it.

#include "gamesrc/gamewide/player_head.h"

#include <cstdint>

// A flag in messages: 1 the red flag, 0 the blue one.
enum : uint8_t {
    CTF_BLUE_FLAG = 0,
    CTF_RED_FLAG = 1,
};

struct ctf_carrier_state {
    bool present = false;
    player *carrier[2] = {}; // by message byte
};
inline ctf_carrier_state ctf_carriers;

// Null when nobody carries it, or its carrier left the game.
inline player *multi_ctf_get_red_flag_holder() {
    player *p = ctf_carriers.carrier[CTF_RED_FLAG];
    return player_is_valid(p) ? p : nullptr;
}
inline player *multi_ctf_get_blue_flag_holder() {
    player *p = ctf_carriers.carrier[CTF_BLUE_FLAG];
    return player_is_valid(p) ? p : nullptr;
}
