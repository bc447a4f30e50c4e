/*
 * Tells which team's flag a body holds by comparing it with the entity of each flag's listed
 * carrier, testing the red flag first.
 */
#include "gamesrc/entity/ctf_carried.h"

#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/ctf_carriers.h"

namespace {

bool carries(uint8_t flag, const entity *e) {
    const player *p = ctf_carriers.carrier[flag];
    return p && entity_from_handle(game_player_entity(p)) == e;
}

} // namespace

int ctf_flag_carried(const entity *e) {
    if (!ctf_carriers.present || !e) return -1;
    if (carries(CTF_RED_FLAG, e)) return 0;
    if (carries(CTF_BLUE_FLAG, e)) return 1;
    return -1;
}
