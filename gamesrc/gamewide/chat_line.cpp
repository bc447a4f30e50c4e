#include "gamesrc/gamewide/chat_line.h"

#include "gamesrc/gamewide/netgame_state.h"
#include "ysdk/os/stand_in.h"

namespace {

STAND_IN(chat_input_open, decltype(chat_input_open));
STAND_IN(chat_input_is_open, decltype(chat_input_is_open));

} // namespace

void chat_input_open(int mode) {
    if (auto fn = STAND_IN_OF(chat_input_open)) return fn(mode);
    if (mode != CHAT_TO_ALL && mode != CHAT_TO_TEAM) return;
    if (mode == CHAT_TO_TEAM && multi_get_game_type() == MULTI_DEATHMATCH) return;
    if (!game_in_netgame()) return;
    chat_line.open = true;
    chat_line.started = false;
    chat_line.mode = mode;
}

bool chat_input_is_open() {
    if (auto fn = STAND_IN_OF(chat_input_is_open)) return fn();
    // The flag alone is not enough, since it can outlast the netgame.
    return chat_line.open && game_in_netgame();
}
