/*
 * Keeps the local player's update rate in bytes per second and carries rate changes between server
 * and clients. The rate command and multi_rate_init both go through store_rate, so the module's
 * rate and the local player's net record stay equal. The command then sends the change and saves
 * it to the registry, where the next multi_rate_init finds it. A server that receives a change
 * bounds it, tells everybody and resets that player's send interval; a client just records what
 * the server sent.
 */
#include "gamesrc/multi_game/multi_rate.h"

#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/player/player.h"
#include "ysdk/console/console.h"
#include "ysdk/os/registry.h"

#include <algorithm>
#include <cstring>

namespace {

int rate = MULTI_DEFAULT_RATE;

// The net record may not exist yet, as at start-up; the module's copy then holds the value by
// itself.
void store_rate(int value) {
    rate = value;
    if (net_player *n = multi_local_net()) n->update_rate = value;
}

void rate_usage() {
    console_printf("Current rate : %d\n", rate);
    console_printf("Usage:\n");
    console_printf("  rate modem  (sets update rate to be appropriate for modems)\n");
    console_printf("  rate isdn      (sets update rate to be appropriate for ISDN connections)\n");
    console_printf("  rate cable     (sets update rate to be appropriate for cable modems)\n");
    console_printf("  rate t1         (sets update rate to be appropriate for T1+ connections)\n");
    console_printf("  rate lan        (sets update rate to be appropriate for LAN connections)\n");
}

void rate_cmd() {
    console_get_arg(ARG_WORD | ARG_INT | ARG_EOL);
    if (!console_run) return;
    net_player *n = multi_local_net();
    if (!local_player || !n) return;
    if ((console_arg_type & ARG_EOL) || !std::strcmp(console_arg, "?")) {
        rate_usage();
        return;
    }
    struct preset {
        const char *word;
        int rate;
        const char *message;
    };
    static const preset presets[] = {
        {"modem", 2600, "Setting modem update rate (%d bytes/sec)\n"},
        {"isdn", 5000, "Setting ISDN update rate (%d bytes/sec)\n"},
        {"cable", 15000, "Setting cable modem update rate (%d bytes/sec)\n"},
        {"t1", 30000, "Setting T1+ update rate (%d bytes/sec)\n"},
        {"lan", 30000, "Setting lan update rate (%d bytes/sec)\n"},
    };
    // A negative value means nothing has matched yet. The preset words are tried first, then a
    // positive number: "rate cable" gives 15000, while "rate 0" matches neither and is reported as
    // unrecognized.
    int value = -1;
    for (const preset &pr : presets)
        if (!std::strcmp(console_arg, pr.word)) {
            value = pr.rate;
            console_printf(pr.message, value);
        }
    if (value < 0 && (console_arg_type & ARG_INT) && console_arg_int > 0) {
        console_printf("Setting custom update rate (%d bytes/sec)\n", console_arg_int);
        value = std::clamp(console_arg_int, MULTI_MIN_RATE, MULTI_MAX_RATE);
    }
    if (value < 0) {
        console_printf("Unrecognized rate setting\n");
        return;
    }
    store_rate(value);
    if (game_in_netgame()) multi_send_rate_change(nullptr, n->net_id, value);
    reg_write_int(nullptr, MULTI_REG_UPDATE_RATE, value);
}

console_command rate_command("rate", "Sets multiplayer update rate (bytes per second)", rate_cmd);

} // namespace

void multi_rate_init() {
    int value = MULTI_DEFAULT_RATE;
    reg_read_int(nullptr, MULTI_REG_UPDATE_RATE, &value, MULTI_DEFAULT_RATE);
    // A stored value below the default is raised to it, and a missing entry reads as the default.
    store_rate(std::max(value, MULTI_DEFAULT_RATE));
}

int multi_rate_get() {
    return rate;
}

void multi_send_rate_change(player *p, uint8_t net_id, int value) {
    if (!game_in_netgame()) return;
    multi_writer w(MULTI_MSG_RATE_CHANGE);
    w.u8(net_id);
    // The field is 16 bits wide, so the value is held to 65535 first; a plain cast would turn
    // 70000 into 4464.
    w.u16(static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF)));
    const int length = w.finish();
    if (p)
        multi_send_reliable(p, w.data(), length);
    else if (game_is_server())
        multi_broadcast_reliable(w.data(), length);
    else if (local_player)
        multi_send_reliable(local_player, w.data(), length);
}

void multi_handle_rate_change(multi_reader &r, const multi_msg_in &m) {
    const uint8_t id = r.u8();
    const int value = r.u16();
    // Both fields are read before the check, so id and value mean nothing until r.ok() has passed.
    if (!r.ok()) {
        multi_refuse(m, "a rate change cut short");
        return;
    }
    player *p = multi_player_find_by_id(id);
    if (!p || !p->net) return;
    const bool server = game_in_netgame() && game_is_server();
    // A player sets only its own rate, within the bounds a join takes.
    if (server && p != m.sender) {
        multi_refuse(m, "a rate change for another player");
        return;
    }
    // Only the server bounds the value. A client takes the number as it comes, because the server
    // has already bounded what it sends out.
    p->net->update_rate = server ? std::clamp(value, MULTI_MIN_RATE, MULTI_MAX_RATE) : value;
    if (server) {
        // The bounded value goes to everybody, so a player that asked for too much also learns the
        // rate it really got.
        multi_send_rate_change(nullptr, id, p->net->update_rate);
        multi_set_update_interval(p);
    }
}
