#pragma once

// The player records: the person at this machine and, in a netgame, every
// remote player. All players are on one circular list; the local players
// (at most two) are also kept in a small array. A record outlives the
// player's body: the entity it controls comes and goes with each spawn.
// Until entities exist a player has no body (entity handle -1).

#include <cstdint>

struct net_player;

constexpr int PLAYER_NAME_SIZE = 32;      // 31 characters and the terminator
constexpr int PLAYER_NAME_TYPED_MAX = 20; // the "name" command's limit
constexpr int PLAYER_MAX_LOCAL = 2;

constexpr uint32_t PLAYER_FLAG_LOCAL = 0x10;

struct player_score {
    int16_t balance = 0; // compared when teams are balanced
    int16_t score = 0;
    int16_t captures = 0;
    int16_t flag_carrier = 0;
};

struct player {
    player *next = nullptr;
    player *prev = nullptr;
    char name[PLAYER_NAME_SIZE] = "Default";
    uint32_t flags = 0;
    int32_t entity_handle = -1;
    int32_t entity_class = 0;
    int32_t multi_character = -1; // row of the multiplayer characters, -1 none
    player_score score;
    uint8_t team = 0; // 0 red, 1 blue
    net_player *net = nullptr;
};

extern player *player_list;
extern player *local_player;
extern player *local_players[PLAYER_MAX_LOCAL];
extern int local_player_count;

// Empties the list and, unless dedicated, creates the local player.
void player_module_init(bool dedicated);
// A new record at the tail of the list with its network part; null when a
// third local player is asked for.
player *player_create(bool local);
// Unlinks and frees a player and what it owns (its network part closes its
// reliable connection).
void player_delete(player *p);
// Every player but the local one.
void player_delete_all_remote();
// Every player; the local player becomes null (shutdown, tests).
void player_delete_all();
bool player_is_valid(const player *p);
bool player_is_local(const player *p);
int player_count();

// Copies a name the way every name enters a record: at most 31 characters,
// control characters dropped, "Default" when nothing is left.
void player_set_name(player *p, const char *name);
