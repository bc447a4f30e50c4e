#include "gamesrc/gamewide/endgame_request.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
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

void (*end_fade)(float seconds, void (*done)()) = fade_local_player;

} // namespace

void endgame_start(const char *name) {
    if (!name) name = "";
    if (str_icmp(name, "call_credits") == 0) {
        gameseq_set_state(GS_CREDITS, false);
        return;
    }
    std::snprintf(requested, sizeof requested, "%s", name);
    end_fade(END_FADE_SECONDS, go_to_end_game);
}

const char *endgame_get_requested() {
    return requested;
}

void endgame_fade_use_for_tests(void (*stand_in)(float seconds, void (*done)())) {
    end_fade = stand_in ? stand_in : fade_local_player;
}
