#include "gamesrc/gamewide/chat_line.h"

#include "gamesrc/gamewide/netgame_state.h"

namespace {

void (*open_stand_in)(int mode) = nullptr;
bool (*is_open_stand_in)() = nullptr;

} // namespace

void chat_input_open(int mode) {
    if (open_stand_in) return open_stand_in(mode);
    if (mode != CHAT_TO_ALL && mode != CHAT_TO_TEAM) return;
    if (mode == CHAT_TO_TEAM && multi_get_game_type() == MULTI_DEATHMATCH) return;
    if (!game_in_netgame()) return;
    chat_line.open = true;
    chat_line.started = false;
    chat_line.mode = mode;
}

bool chat_input_is_open() {
    if (is_open_stand_in) return is_open_stand_in();
    return chat_line.open && game_in_netgame();
}

void chat_input_open_use_for_tests(void (*stand_in)(int mode)) {
    open_stand_in = stand_in;
}

void chat_input_is_open_use_for_tests(bool (*stand_in)()) {
    is_open_stand_in = stand_in;
}
