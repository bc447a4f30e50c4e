/*
 * Keeps clients in step with the server through trigger activations, a client's use key, and a
 * periodic update of pings, scores and clock. The senders do nothing on the wrong side of the
 * connection, and the handlers drop messages that reach the wrong side. A handler reads its
 * message to the end and checks the reader before it changes game state, so a cut-short message
 * leaves nothing half applied. Reads must follow the order of the writes, since the fields carry
 * no tags. Handles in messages are the server's and are translated on the client.
 */
#include "gamesrc/multi_game/multi_update.h"

#include "gamesrc/event/script_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/trigger/trigger.h"
#include "ysdk/os/hook.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>

// Both values go out as raw 32-bit patterns, so an activator of -1 travels as 0xFFFFFFFF and is
// read back as -1 by the handler's signed read.
void multi_send_trigger_activate(int32_t trigger_uid, int32_t activator_handle) {
    if (!game_in_netgame() || !game_is_server()) return;
    multi_writer w(MULTI_MSG_TRIGGER_ACTIVATE);
    w.u32(static_cast<uint32_t>(trigger_uid));
    w.u32(static_cast<uint32_t>(activator_handle));
    multi_broadcast_unreliable(w.data(), w.finish());
}

void multi_handle_trigger_activate(multi_reader &r, const multi_msg_in &m) {
    const int32_t uid = r.i32();
    const int32_t server_handle = r.i32();
    if (!r.ok()) {
        multi_refuse(m, "a trigger activation cut short");
        return;
    }
    // The role test follows the length test, so a malformed message is refused whichever side
    // receives it.
    if (!game_in_netgame() || game_is_server()) return;
    // -1 stands for no activator and is passed through, not looked up as a handle.
    const int32_t activator =
        server_handle == -1 ? -1 : multi_local_handle_from_server(server_handle);
    trigger *t = trigger_find_by_uid(uid);
    if (!t) return;
    // The server has already fired this trigger, so the local copy is enabled whatever its state
    // here, then activated.
    trigger_enable(t);
    trigger_activate(t, activator, false);
}

void multi_handle_use_key_pressed(multi_reader &r, const multi_msg_in &m) {
    const uint8_t id = r.u8();
    if (!r.ok()) {
        multi_refuse(m, "a use key cut short");
        return;
    }
    if (!game_in_netgame() || !game_is_server()) return;
    player *p = multi_player_find_by_id(id);
    // The id in the message must name the sender's own player; otherwise one client could press
    // the key for another.
    if (!p || p != m.sender) {
        multi_refuse(m, "a use key for another player");
        return;
    }
    const int32_t h = p->entity_handle;
    // A sender without a body is ignored, not refused. The low 16 bits of the handle are its slot,
    // which must be below 1024 before the handle is resolved.
    if (h == -1 || (h & 0xFFFF) >= 1024 || !obj_from_handle(h)) return;
    player_use_key(p);
}

void multi_send_netgame_update(player *to) {
    if (!game_in_netgame() || !game_is_server()) return;
    int type = multi_get_game_type();
    // Ping, score and clock go into each update; the team bytes are added only for the two team
    // game types.
    uint8_t flags = NETGAME_UPDATE_PING | NETGAME_UPDATE_SCORE | NETGAME_UPDATE_CLOCK;
    if (type == MULTI_CAPTURE_THE_FLAG || type == MULTI_TEAM_DEATHMATCH)
        flags |= NETGAME_UPDATE_TEAMS;
    multi_writer w(MULTI_MSG_NETGAME_UPDATE);
    w.u8(flags);
    int n = game_player_count();
    w.u8(static_cast<uint8_t>(n));
    // The walk is bounded by the count already written, not by a null link, so the number of
    // entries matches what the receiver expects.
    player *p = player_list;
    for (int i = 0; i < n; ++i, p = p->next) {
        w.u8(p->net ? p->net->net_id : MULTI_NO_NET_ID);
        // Clamping makes the values fit their fields. A loss of 0.5 becomes 127 in the byte and
        // comes back as 127 / 255, about 0.498. A player without a connection reports zeros.
        int ping = p->net ? std::clamp(p->net->ping, 0, 0xFFFF) : 0;
        float loss = p->net ? std::clamp(p->net->packet_loss, 0.0f, 1.0f) : 0.0f;
        w.u16(static_cast<uint16_t>(ping));
        w.u8(static_cast<uint8_t>(loss * 255.0f));
        w.i16(p->score.score);
        w.i16(p->score.captures);
    }
    if (flags & NETGAME_UPDATE_TEAMS) {
        const bool ctf = type == MULTI_CAPTURE_THE_FLAG;
        w.u8(static_cast<uint8_t>(ctf ? multi_ctf_red_captures() : game_team_score(0)));
        w.u8(static_cast<uint8_t>(ctf ? multi_ctf_blue_captures() : game_team_score(1)));
    }
    w.f32(level.level_time);
    w.f32(netgame.time_limit_end);
    w.f32(netgame.extra_time);
    int length = w.finish();
    if (to)
        multi_send_unreliable(to, w.data(), length);
    else
        multi_broadcast_unreliable(w.data(), length);
}

void multi_handle_netgame_update(multi_reader &r, const multi_msg_in &m) {
    if (!game_in_netgame() || game_is_server()) return;
    uint8_t flags = r.u8();
    struct entry {
        uint8_t id;
        uint16_t ping;
        uint8_t loss;
        int16_t score, captures;
    };
    // The count is one byte, so 255 entries at most can arrive and the array cannot overrun.
    entry entries[256];
    int n = 0;
    if (flags & (NETGAME_UPDATE_PING | NETGAME_UPDATE_SCORE)) {
        n = r.u8();
        for (int i = 0; i < n; ++i) {
            entry &e = entries[i];
            e = entry{};
            e.id = r.u8();
            if (flags & NETGAME_UPDATE_PING) {
                e.ping = r.u16();
                e.loss = r.u8();
            }
            if (flags & NETGAME_UPDATE_SCORE) {
                e.score = r.i16();
                e.captures = r.i16();
            }
        }
    }
    uint8_t teams[2] = {};
    if (flags & NETGAME_UPDATE_TEAMS) {
        teams[0] = r.u8();
        teams[1] = r.u8();
    }
    float clock[3] = {};
    if (flags & NETGAME_UPDATE_CLOCK)
        for (float &v : clock)
            v = r.clock_f32();
    if (!r.ok()) {
        multi_refuse(m, "a netgame update cut short or with a clock out of range");
        return;
    }
    for (int i = 0; i < n; ++i) {
        player *p = multi_player_find_by_id(entries[i].id);
        // An id that matches no player here is skipped; its fields were already read, so the other
        // entries stay aligned.
        if (!p) continue;
        if (flags & NETGAME_UPDATE_PING && p->net) {
            p->net->ping = entries[i].ping;
            p->net->packet_loss = entries[i].loss / 255.0f;
        }
        if (flags & NETGAME_UPDATE_SCORE) {
            p->score.score = entries[i].score;
            p->score.captures = entries[i].captures;
        }
    }
    // The client's own game type decides where the two bytes go; in another type they are dropped.
    if ((flags & NETGAME_UPDATE_TEAMS) && multi_get_game_type() == MULTI_CAPTURE_THE_FLAG) {
        multi_ctf_set_red_captures(teams[0]);
        multi_ctf_set_blue_captures(teams[1]);
    } else if ((flags & NETGAME_UPDATE_TEAMS) && multi_get_game_type() == MULTI_TEAM_DEATHMATCH) {
        game_team_score_set(0, teams[0]);
        game_team_score_set(1, teams[1]);
    }
    if (flags & NETGAME_UPDATE_CLOCK) {
        level.level_time = clock[0];
        netgame.time_limit_end = clock[1];
        netgame.extra_time = clock[2];
    }
}

bool multi_level_file_matches(const char *name, uint32_t checksum) {
    if (!name || !name[0]) return false;
    yfile f;
    uint32_t crc = 0;
    // The result code is tested before the checksum, so a file that cannot be read does not match
    // a checksum of 0 through the initial crc.
    return yfile_crc32(f, &crc, name, YFILE_ANY_PATH_TYPE) >= 0 && crc == checksum;
}

void multi_update_install() {
    HOOK(script_services, broadcast_trigger_activate, multi_send_trigger_activate);
}
