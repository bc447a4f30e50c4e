/*
 * Tracks which player holds which timed power-up and until when, and switches the matching effect
 * on the player's entity. Adding and removing keep the active list and the entity in step, and the
 * frame function removes what has run out. Super armour and super health never enter the list: the
 * server sets the value once. Drawing looks only at the local entity's flags, not at the list.
 */
#include "gamesrc/multi_rules/multi_powerup.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/player/player.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/os/hook.h"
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

bool timed(int kind) {
    return kind == POWERUP_INVULNERABILITY || kind == POWERUP_DAMAGE_AMP;
}

// Kinds other than the two timed ones fall through without effect, so callers need not sort them
// out first.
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
    // Loaded on first use. After a failed load the slot stays negative and the next draw tries
    // again.
    if (bitmaps[slot] < 0) bitmaps[slot] = bm_load(bitmap_names[slot], -1, false);
    if (bitmaps[slot] < 0) return;
    gr_set_color(255, 255, 255, 255);
    gr_bitmap(bitmaps[slot], x, y, gr_mode_bitmap_point);
}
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
        // A second pick-up replaces the remaining time and does not add to it: 10 seconds left
        // plus a new 30 gives 30.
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
    // The effect is switched off even when no node was found.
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
    // The index stays put after a removal, because the next node slides into the freed place. A
    // player who is no longer valid loses only the node; the entity is not touched.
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
    // The icons sit 53 pixels above the lower edge: a height of 480 gives y = 427.
    const int y = gr_clip_height() - 53;
    if (e->flags2 & EF2_DAMAGE_AMP) draw(0, 324, y);
    if (e->flags2 & EF2_INVULNERABLE) draw(1, 271, y);
    if (e->flags2 & EF2_NANO_POWERUP) draw(2, 384, y);
}

void multi_powerup_install() {
    HOOK(item_hook, powerup_start, multi_powerup_add);
}
