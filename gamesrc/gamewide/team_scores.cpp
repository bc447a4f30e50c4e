/*
 * Keeps the two team scores in a byte each. Adding goes through the setter, whose clamp stops a
 * total from wrapping: 250 plus 10 gives 255, and 3 minus 5 gives 0. Other teams read as 0 and are
 * not written.
 */
#include "gamesrc/gamewide/team_scores.h"
#include "ysdk/os/stand_in.h"

#include <algorithm>
#include <cstdint>

namespace {

uint8_t scores[2] = {};
STAND_IN(game_team_score_add, decltype(game_team_score_add));

} // namespace

int game_team_score(int team) {
    return team == MULTI_TEAM_RED || team == MULTI_TEAM_BLUE ? scores[team] : 0;
}

void game_team_score_set(int team, int score) {
    if (team == MULTI_TEAM_RED || team == MULTI_TEAM_BLUE)
        scores[team] = static_cast<uint8_t>(std::clamp(score, 0, 255));
}

void game_team_score_add(int team, int points) {
    if (auto fn = STAND_IN_OF(game_team_score_add)) return fn(team, points);
    game_team_score_set(team, game_team_score(team) + points);
}

void game_teams_level_init() {
    scores[0] = scores[1] = 0;
}
