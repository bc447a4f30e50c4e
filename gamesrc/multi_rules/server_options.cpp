/*
 * Ties game types to text in both directions: a level name is tested against its type's prefix,
 * and a type is turned into its name or read from one.
 */
#include "gamesrc/multi_rules/server_options.h"

#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/interface/menu.h"
#include "ysdk/strings/str_util.h"

#include <cstring>

namespace {

constexpr int TEXT_CTF = 724;

} // namespace

bool server_options_level_matches_game_type(const char *name, int game_type_index) {
    if (!name) return false;
    const char *prefix = game_type_index == MULTI_CAPTURE_THE_FLAG ? "ctf" : "dm";
    // Just the prefix's length is compared, so "DM_arena" fits "dm".
    return str_nicmp(name, prefix, std::strlen(prefix)) == 0;
}

int server_options_game_type_from_name(const char *name) {
    if (!name) return -1;
    if (!str_icmp(name, "DM")) return MULTI_DEATHMATCH;
    if (!str_icmp(name, "CTF")) return MULTI_CAPTURE_THE_FLAG;
    return -1;
}

const char *server_options_game_type_name(int type) {
    return type == MULTI_CAPTURE_THE_FLAG ? menu_text(TEXT_CTF) : "DM";
}
