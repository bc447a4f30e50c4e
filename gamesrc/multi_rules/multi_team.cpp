/*
 * Keeps the players' sides in the team games: it picks a side for a newcomer, balances the sides
 * by score at a level start and carries team changes over the network. Changes go through
 * multi_team_set, so the team byte and the netgame flag stay in step. On a server a change is
 * applied locally and then broadcast; a client applies what it receives.
 */
#include "gamesrc/multi_rules/multi_team.h"

#include "gamesrc/multi_net/multi.h"
#include "gamesrc/player/player.h"
#include "ysdk/console/console.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const char *const team_names[2] = {"Red Team", "Blue Team"};
// Until multi_teams_init sets this, multi_get_team_name succeeds with an empty name.
bool names_set = false;

// "<name> is now red" (706) or "... blue" (705).
void print_team(const player *p, uint8_t team) {
    multi_print_message((std::string(p->name) + multi_text(team ? 705 : 706)).c_str(), 3, "");
}

bool team_game() {
    int type = multi_get_game_type();
    return type == MULTI_CAPTURE_THE_FLAG || type == MULTI_TEAM_DEATHMATCH;
}

} // namespace

void multi_team_set(player *p, uint8_t team) {
    p->team = team;
    if (p->net) {
        if (team)
            p->net->flags |= NETPLAYER_BLUE;
        else
            p->net->flags &= ~NETPLAYER_BLUE;
    }
}

void multi_teams_init() {
    names_set = true;
}

// The result tells whether the team is valid, whatever the size; with a size of 0 nothing is
// written to out.
bool multi_get_team_name(char *out, int size, int team) {
    if (size > 0) out[0] = 0;
    if (team != MULTI_TEAM_RED && team != MULTI_TEAM_BLUE) return false;
    if (size > 0)
        std::snprintf(out, static_cast<size_t>(size), "%s", names_set ? team_names[team] : "");
    return true;
}

int multi_team_for_new_player() {
    if (multi_get_game_type() == MULTI_DEATHMATCH) return MULTI_TEAM_RED;
    int red = 0, blue = 0;
    if (player_list) {
        // The player list is a ring, so the walk ends on coming back to its head, and an empty
        // list must be ruled out first.
        player *p = player_list;
        do {
            (p->team ? blue : red)++;
            p = p->next;
        } while (p != player_list);
    }
    if (blue < red) return MULTI_TEAM_BLUE;
    if (red < blue) return MULTI_TEAM_RED;
    // Equal sides, including none at all, are settled by a coin toss.
    return crt_rand() & 1;
}

void multi_balance_teams() {
    if (!game_in_netgame() || !game_is_server()) return;
    if (!(netgame.flags & NETGAME_BALANCE_TEAMS) || !team_game() || !player_list) return;
    player *ranked[64];
    int n = 0;
    player *p = player_list;
    do {
        if (n < 64) ranked[n++] = p;
        p = p->next;
    } while (p != player_list);
    // The stable sort leaves equal scores in list order. Players past the 64th are not ranked and
    // keep their team.
    std::stable_sort(ranked, ranked + n, [](const player *a, const player *b) {
        return a->score.balance > b->score.balance;
    });
    // A dedicated server sends its best player blue; a host keeps its team
    // and its rank's parity takes it.
    int even_team = MULTI_TEAM_BLUE;
    if (local_player && !game_is_dedicated()) {
        // A red host at rank 1 makes the even ranks blue, so the odd ranks, its own among them,
        // are red.
        int host_rank = static_cast<int>(std::find(ranked, ranked + n, local_player) - ranked);
        if (host_rank < n)
            even_team = (host_rank % 2 == 0) ? local_player->team : 1 - local_player->team;
    }
    for (int rank = 0; rank < n; ++rank) {
        player *q = ranked[rank];
        uint8_t team = static_cast<uint8_t>(rank % 2 == 0 ? even_team : 1 - even_team);
        if (q->team == team) continue;
        multi_team_set(q, team);
        if (q->net) multi_broadcast_team_change(q->net->net_id, team);
        print_team(q, team);
    }
}

void multi_send_team_change(player *to, uint8_t net_id, uint8_t team) {
    if (!game_in_netgame()) return;
    multi_writer w(MULTI_MSG_TEAM_CHANGE);
    w.u8(net_id);
    w.u8(team);
    int n = w.finish();
    if (to)
        multi_send_reliable(to, w.data(), n);
    else
        multi_broadcast_reliable(w.data(), n);
}

void multi_broadcast_team_change(uint8_t net_id, uint8_t team) {
    if (game_in_netgame() && game_is_server()) multi_send_team_change(nullptr, net_id, team);
}

void multi_handle_team_change(multi_reader &r, const multi_msg_in &m) {
    uint8_t id = r.u8();
    uint8_t team = r.u8();
    if (!r.ok() || team > MULTI_TEAM_BLUE) return multi_refuse(m, "team_change");
    const bool server = game_is_server();
    // A client changes only its own team.
    if (server && (!m.sender || !m.sender->net || m.sender->net->net_id != id))
        return multi_refuse(m, "a team change for another player");
    // An id without a player here is not an error: nothing is set, but a server still passes the
    // change on.
    if (player *p = multi_player_find_by_id(id)) {
        multi_team_set(p, team);
        print_team(p, team);
    }
    if (server) multi_broadcast_team_change(id, team);
}

bool multi_team_damage_enabled() {
    return (netgame.flags & 0x200) != 0;
}
