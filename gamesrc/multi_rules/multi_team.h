#pragma once

// The two teams of capture the flag and team deathmatch: their names, the
// team deathmatch scores, the side a joining player takes, the balancing
// of the teams at a level start and the team change message (23:
// {uint8 net id, uint8 team}); the "team" command, which kills the body
// first, is the bodies' (multi_game/multi_entity.cpp). A player's team is
// its player record's team byte: 0 red, 1 blue.

#include "gamesrc/gamewide/team_scores.h"
#include "gamesrc/multi_net/multi_msg.h"

#include <cstdint>

struct player;

void multi_teams_init();
// False (out empty) for a team other than 0 and 1.
bool multi_get_team_name(char *out, int size, int team);
int multi_team_for_new_player();
// The player record's team byte and its netgame flag.
void multi_team_set(player *p, uint8_t team);
// On a server at its level start: with the balance flag, in the team
// games, the players by their last level's score go to alternate teams.
void multi_balance_teams();
// To one player (a client's goes to the server), or to everybody.
void multi_send_team_change(player *to, uint8_t net_id, uint8_t team);
void multi_broadcast_team_change(uint8_t net_id, uint8_t team);
void multi_handle_team_change(multi_reader &r, const multi_msg_in &m);
// Damage between team mates counts.
bool multi_team_damage_enabled();
