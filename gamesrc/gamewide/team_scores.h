#pragma once

// The team deathmatch scores: the player's kills add to its team's, the
// netgame shows, sends and clears them.

constexpr int MULTI_TEAM_RED = 0;
constexpr int MULTI_TEAM_BLUE = 1;

// 0 for a team other than red and blue; each held in 0..255.
int game_team_score(int team);
void game_team_score_set(int team, int score);
void game_team_score_add(int team, int points);
void game_teams_level_init();
