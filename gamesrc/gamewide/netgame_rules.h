#pragma once

// The netgame's rules that folders below the netgame read: its limits, game
// types and flags, as stored and sent, and the timed power-ups a player can
// hold.

#include <cstdint>

constexpr int MULTI_MAX_PLAYERS = 16;
constexpr int MULTI_PASSWORD_SIZE = 64;
constexpr int MULTI_RCON_PASSWORD_MAX = 16;
constexpr int MULTI_SERVER_NAME_SIZE = 64;

enum multi_game_type : int {
    MULTI_DEATHMATCH = 0,
    MULTI_CAPTURE_THE_FLAG = 1,
    MULTI_TEAM_DEATHMATCH = 2,
};

// Netgame flags, as stored and sent.
enum : uint32_t {
    NETGAME_ROUND_RUNNING = 0x2,
    NETGAME_LEVEL_ENDING = 0x4,
    NETGAME_RANDOM_ORDER = 0x8,
    NETGAME_WEAPONS_STAY = 0x10,
    NETGAME_FORCE_RESPAWN = 0x20,
    NETGAME_TEAM_DAMAGE = 0x240,
    NETGAME_FALL_DAMAGE = 0x80,
    NETGAME_FALL_DAMAGE_OLD = 0x100,
    NETGAME_INTERNET = 0x400,
    NETGAME_BALANCE_TEAMS = 0x2000,
};

enum multi_powerup_kind : int {
    POWERUP_INVULNERABILITY = 0,
    POWERUP_DAMAGE_AMP = 1,
    POWERUP_SUPER_ARMOR = 2,
    POWERUP_SUPER_HEALTH = 3,
    POWERUP_NANOSHIELD = 4,
    POWERUP_KINDS = 5,
};

// The kind a power-up item's name gives (case ignored), -1 for none.
int multi_powerup_kind_find(const char *name);

// Super armour and super health raise the value to this; an item of either
// is refused while the value is there already.
constexpr float POWERUP_SUPER_VALUE = 200.0f;
