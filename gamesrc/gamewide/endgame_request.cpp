/*
 * Starts the end of the game: credits go straight to their state, while another name is stored
 * before the fade begins, whose callback then switches to the end game state.
 */
#include "gamesrc/gamewide/endgame_request.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/strings/str_util.h"

#include <cstdio>

namespace {

constexpr float END_FADE_SECONDS = 1.5f;

char requested[ENDGAME_NAME_SIZE];

void go_to_end_game() {
    gameseq_set_state(GS_END_GAME, false);
}

void fade_local_player(float seconds, void (*done)()) {
    player_start_end_fade(local_player, seconds, done);
}

STAND_IN(endgame_fade, void(float seconds, void (*done)()));

} // namespace

void endgame_start(const char *name) {
    // Null is stored as an empty name, and a name over 127 characters is cut. The credits leave
    // the stored name as it was.
    if (!name) name = "";
    if (str_icmp(name, "call_credits") == 0) {
        gameseq_set_state(GS_CREDITS, false);
        return;
    }
    std::snprintf(requested, sizeof requested, "%s", name);
    STAND_IN_OR(endgame_fade, fade_local_player)(END_FADE_SECONDS, go_to_end_game);
}

const char *endgame_get_requested() {
    return requested;
}
