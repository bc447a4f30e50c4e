// The game-mode messages as a server hears them from a player and as a
// client of capture the flag hears them from the server, each payload
// handed to its handler straight: the flag messages, rate changes,
// trigger activations, the use key and the netgame update.
#include "fuzz_common.h"
#include "fuzz_multi_handlers.h"
#include "gamesrc/multi_game/multi_rate.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_rules/multi_powerup.h"
#include "gamesrc/multi_game/multi_update.h"
#include "tools/net_modes.h"

namespace {

const fuzz_handler_target targets[] = {
    {MULTI_MSG_CTF_FLAG_PICKED_UP, multi_handle_ctf_flag_picked_up},
    {MULTI_MSG_CTF_FLAG_CAPTURED, multi_handle_ctf_flag_captured},
    {MULTI_MSG_CTF_FLAG_UPDATE, multi_handle_ctf_flag_update},
    {MULTI_MSG_CTF_FLAG_RETURNED, multi_handle_ctf_flag_returned},
    {MULTI_MSG_CTF_FLAG_DROPPED, multi_handle_ctf_flag_dropped},
    {MULTI_MSG_RATE_CHANGE, multi_handle_rate_change},
    {MULTI_MSG_TRIGGER_ACTIVATE, multi_handle_trigger_activate},
    {MULTI_MSG_USE_KEY_PRESSED, multi_handle_use_key_pressed},
    {MULTI_MSG_NETGAME_UPDATE, multi_handle_netgame_update},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzz_multi_handlers(data, size, targets, sizeof targets / sizeof targets[0], true,
                               [](player *from) {
                                   netgame.game_type = MULTI_CAPTURE_THE_FLAG;
                                   multi_ctf_level_init();
                                   from->team = 1;
                               });
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    ctf_flag_block carried, dropped;
    carried.carrier = 1;
    dropped.home = false;
    dropped.pos = {1, 2, 3};
    netgame_update_fields update;
    update.flags = 0x0F;
    update.entries = {{1, 50, 127, -3, 1}, {9, 0, 0, 0, 0}};
    update.red = 2;
    return {
        fuzz_handler_seed(0, {{0, {1}},
                              {2, ctf_flag_update_payload(carried, dropped)},
                              {1, {1}},
                              {3, {0}},
                              {4, {1}},
                              {6, trigger_activate_payload(5, 0xFFFFFFFF)},
                              {8, netgame_update_payload(update)}}),
        fuzz_handler_seed(1, {{5, rate_change_payload(1, 9000)}, {7, {1}}, {5, {2, 0, 1}}}),
    };
}
