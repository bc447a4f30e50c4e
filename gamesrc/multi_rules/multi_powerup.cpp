#include "gamesrc/multi_rules/multi_powerup.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/player/player.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/registry.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SUPER_SOUND = 0;

struct node {
    player *p;
    int kind;
    timestamp end;
};
// One node per player and timed kind.
std::vector<node> active;

int bitmaps[3] = {-1, -1, -1}; // damage, invulnerability, nanoshield
constexpr const char *bitmap_names[3] = {"hud_pow_damage.tga", "hud_pow_invuln.tga",
                                         "hud_pow_nano.tga"};

int rate = MULTI_DEFAULT_RATE;

bool timed(int kind) {
    return kind == POWERUP_INVULNERABILITY || kind == POWERUP_DAMAGE_AMP;
}

void effect(player *p, int kind, bool on) {
    entity *e = player_get_entity(p);
    if (!e) return;
    if (kind == POWERUP_INVULNERABILITY) {
        if (on)
            entity_invulnerable_on(e);
        else
            entity_invulnerable_off(e);
    } else if (kind == POWERUP_DAMAGE_AMP) {
        if (on)
            entity_damage_amp_on(e);
        else
            entity_damage_amp_off(e);
    }
}

std::vector<node>::iterator find(const player *p, int kind) {
    return std::find_if(active.begin(), active.end(),
                        [&](const node &n) { return n.p == p && n.kind == kind; });
}

void draw(int slot, int x, int y) {
    if (bitmaps[slot] < 0) bitmaps[slot] = bm_load(bitmap_names[slot], -1, false);
    if (bitmaps[slot] < 0) return;
    gr_set_color(255, 255, 255, 255);
    gr_bitmap(bitmaps[slot], x, y, gr_mode_bitmap_point);
}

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

// ---- power-ups

void multi_powerup_init() {
    for (int &b : bitmaps)
        b = -1;
    active.clear();
}

void multi_powerup_level_init() {
    active.clear();
}

void multi_powerup_add(player *p, int kind, int duration_ms) {
    if (!p || kind < 0 || kind >= POWERUP_KINDS) return;
    auto it = find(p, kind);
    if (it != active.end()) {
        timestamp_set(it->end, duration_ms);
        return;
    }
    if (timed(kind)) {
        node n{p, kind, {}};
        timestamp_set(n.end, duration_ms);
        active.push_back(n);
    } else if (game_in_netgame() && game_is_server() &&
               (kind == POWERUP_SUPER_ARMOR || kind == POWERUP_SUPER_HEALTH)) {
        if (entity *e = player_get_entity(p)) {
            (kind == POWERUP_SUPER_ARMOR ? e->armor : e->life) = POWERUP_SUPER_VALUE;
            snd_play(SUPER_SOUND, 0, 0.0f, 1.0f);
        }
    }
    effect(p, kind, true);
}

void multi_powerup_remove(player *p, int kind) {
    auto it = find(p, kind);
    if (it != active.end()) active.erase(it);
    if (p) effect(p, kind, false);
}

bool multi_powerup_has(const player *p, int kind) {
    return find(p, kind) != active.end();
}

void multi_powerup_remove_all(player *p) {
    for (int kind = 0; kind < POWERUP_KINDS; ++kind)
        if (multi_powerup_has(p, kind)) multi_powerup_remove(p, kind);
}

int multi_powerup_count() {
    return static_cast<int>(active.size());
}

void multi_powerup_do_frame() {
    for (size_t i = 0; i < active.size();) {
        node &n = active[i];
        if (!player_is_valid(n.p)) {
            active.erase(active.begin() + static_cast<long>(i));
        } else if (timestamp_elapsed(n.end)) {
            multi_powerup_remove(n.p, n.kind);
        } else {
            ++i;
        }
    }
}

void multi_powerup_render() {
    entity *e = local_player ? player_get_entity(local_player) : nullptr;
    if (!e) return;
    const int y = gr_clip_height() - 53;
    if (e->flags2 & EF2_DAMAGE_AMP) draw(0, 324, y);
    if (e->flags2 & EF2_INVULNERABLE) draw(1, 271, y);
    if (e->flags2 & EF2_NANO_POWERUP) draw(2, 384, y);
}

// ---- update rate

void multi_rate_init() {
    int value = MULTI_DEFAULT_RATE;
    reg_read_int(nullptr, MULTI_REG_UPDATE_RATE, &value, MULTI_DEFAULT_RATE);
    store_rate(std::max(value, MULTI_DEFAULT_RATE));
}

int multi_rate_get() {
    return rate;
}

void multi_send_rate_change(player *p, uint8_t net_id, int value) {
    if (!game_in_netgame()) return;
    multi_writer w(MULTI_MSG_RATE_CHANGE);
    w.u8(net_id);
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
    p->net->update_rate = server ? std::clamp(value, MULTI_MIN_RATE, MULTI_MAX_RATE) : value;
    if (server) {
        multi_send_rate_change(nullptr, id, p->net->update_rate);
        multi_set_update_interval(p);
    }
}

void multi_powerup_install() {
    HOOK(item_hook, powerup_start, multi_powerup_add);
}
