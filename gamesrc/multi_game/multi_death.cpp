#include "gamesrc/multi_game/multi_death.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/ctf_carried.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/mp_character.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_rules/multi_powerup.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "ysdk/os/hook.h"

#include <string>

namespace {

player *player_by_net_byte(uint8_t id) {
    return id == MULTI_NO_NET_ID ? nullptr : multi_player_find_by_id(id);
}

const char *string_text(int id) {
    char **s = localize_get_string("", id);
    return s && *s ? *s : "";
}

bool same_team_game() {
    const int t = multi_get_game_type();
    return t == MULTI_TEAM_DEATHMATCH || t == MULTI_CAPTURE_THE_FLAG;
}

// The netgame's line for a player's death, and the killer's point.
void obituary(entity *e, player *victim) {
    if (!victim) return;
    player *killer = player_by_net_byte(e->net_byte);
    std::string line = victim->name;
    if (killer == victim) {
        line += string_text(multi_character_is_female(e->mp_character) ? 692 : 693);
        player_add_score(killer, -1);
    } else if (killer) {
        line += string_text(694);
        line += killer->name;
        if (!(same_team_game() && killer->team == victim->team)) player_add_score(killer, 1);
    } else {
        line += string_text(695);
    }
    multi_print_message(line.c_str(), -1, "");
}

// A server's count of a death: for a player's body the flag's capture
// point, the flag and power-ups let go; remote charges gone, the kill
// counted and sent.
void server_death(entity *e, player *victim) {
    if (victim && multi_get_game_type() == MULTI_CAPTURE_THE_FLAG) {
        player *killer = player_by_net_byte(e->net_byte);
        const int held = ctf_flag_carried(e);
        // A carrier of the other side's flag killed by that side.
        if (killer && held >= 0 && held != victim->team && killer->team == held &&
            killer->team != victim->team)
            player_add_score(killer, 1);
        multi_ctf_drop_flag(victim);
    }
    // A body that comes back starts without them, and a power-up it picks
    // up then is its own, not the dead body's timer.
    if (victim) multi_powerup_remove_all(victim);
    entity_remove_remote_charges(e);
    ++netgame.kill_count;
    multi_send_obj_kill(e);
}

void death_starts(entity *e, player *owner) {
    if (!entity_netgame()) return;
    if (!entity_netgame_client()) server_death(e, owner);
    obituary(e, owner);
}

void death_ends(entity *e, player *owner) {
    const bool net = entity_netgame();
    // Until the player comes back its view watches the level from its
    // fixed cameras; the round's end shows them its own way.
    if (owner && owner->camera && net && !(netgame.flags & NETGAME_FORCE_RESPAWN) &&
        gameseq_get_state() != GS_MULTI_LEVEL_END)
        camera_next_fixed(owner->camera);
    if (!obj_is_player_obj(e) && (net || entity_split_screen())) {
        entity *again = multi_respawn_registered_entity(e);
        if (again && net) multi_send_entity_create_all(again);
    }
}

} // namespace

void multi_death_install() {
    HOOK(entity_hook, death_starts, death_starts);
    HOOK(entity_hook, death_ends, death_ends);
}
