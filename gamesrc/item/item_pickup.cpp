// What happens when an entity touches an item: whether it may take it, what
// it gets, the message and the sound, and what becomes of the item. In a
// netgame only the server decides; a client replays the server's decision.

#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/ctf_carriers.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/netgame_rules.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/item/item.h"
#include "gamesrc/item/item_game.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/weapon/weapon_query.h"
#include "ysdk/console/console.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace item_game;

namespace {

// These two are fallbacks, used by item_touch when a class names no pickup sound of its own.
constexpr int SOUND_PICKUP = 0;
constexpr int SOUND_WEAPON_PICKUP = 12;

// Single play gives false whatever the flag says, so a taken weapon there follows its respawn
// time.
bool weapons_stay() {
    return game_in_netgame() && (netgame.flags & NETGAME_WEAPONS_STAY);
}

// The test for w >= 0 comes first so that -1, the value for no weapon, can't match a fixed slot
// that is itself negative.
bool is_fixed(int w, weapon_fixed which) {
    return w >= 0 && w == weapon_fixed_type[which];
}

bool undercover() {
    return undercover_is_active();
}

bool is_handgun(int w) {
    return is_fixed(w, WEAPON_HANDGUN_12MM) || is_fixed(w, WEAPON_UNDERCOVER_HANDGUN);
}

// Fuel and batteries come in hundreds.
bool in_hundreds(int w) {
    return is_fixed(w, WEAPON_FLAMETHROWER) || is_fixed(w, WEAPON_RIOT_STICK);
}

// Returns -1 both for an unknown weapon and for a type outside the table, so any result of 0 or
// more is a valid index into ai.ammo. Callers must test for it before indexing.
int ammo_type_of(int w) {
    const weapon_info *wi = entity_weapon_class_get(w);
    return wi && wi->ammo_type >= 0 && wi->ammo_type < MAX_AMMO_TYPES ? wi->ammo_type : -1;
}

bool players_body(const entity *e) {
    return e && (e->object::flags & OF_PLAYER);
}

// The entity rides a turret (a live host of the turret use type).
bool on_turret(const entity *e) {
    object *host = obj_from_handle(e->host_handle);
    return host && !(host->flags & OF_DEAD) && obj_get_use_type(host) == USE_TURRET;
}

// ---- the player's side

// A remote player's body has no player pointer, yet the server's list has
// its player.
player *player_of(entity *e) {
    return e ? player_from_entity_handle(e->handle) : nullptr;
}

bool holds_item(const player *p, int cls) {
    return p && game_player_holds_item(p, cls);
}

void select_weapon(entity *e, player *p, int w) {
    if (item_hook.player_select_weapon)
        item_hook.player_select_weapon(p, w);
    else
        e->ai.weapon = w;
}

int order_index(const player *p, int w) {
    return player_weapon_order_index(p, w);
}

// ---- amounts

// Single play scales what a pickup gives by the difficulty.
int scaled_ammo(int w, int amount) {
    if (game_in_netgame() || split_screen()) return amount;
    const float f = item_ammo_factor[std::clamp(game_get_difficulty(), 0, 3)];
    // Rounds to the nearest whole hundred: 250 at a factor of 0.5 is 125, which becomes 1.75 after
    // the half is added, truncates to 1 and gives 100. Small amounts can round to 0 here;
    // ammo_room raises them again.
    if (in_hundreds(w)) return int(std::trunc(amount * f * 0.01f + 0.5f)) * 100;
    // Adding a half before truncating rounds to nearest: 15 at a factor of 0.5 gives 8.
    return int(std::trunc(amount * f + 0.5f));
}

// Cuts an amount to what the reserve can still take. Weapons counted in hundreds get at least 100
// even if less room is left: with 450 of 500 held, 200 is cut to 50 and then raised to 100. A
// weapon without an ammo type keeps the amount as given.
int ammo_room(const entity *e, int w, int amount) {
    const int t = ammo_type_of(w);
    if (t >= 0) amount = std::min(amount, entity_weapon_class_get(w)->max_ammo_cur - e->ai.ammo[t]);
    if (in_hundreds(w)) amount = std::max(amount, 100);
    return amount;
}

// Messages count hundreds as single units, and never fewer than one: 230 shows as 2, 30 as 1.
int shown_amount(int w, int amount) {
    if (!in_hundreds(w)) return amount;
    return std::max(int(std::trunc(amount * 0.01f + 0.5f)), 1);
}

// A weapon without an ammo type is never full, so callers don't refuse it on this ground.
bool reserve_full(const entity *e, int w) {
    const int t = ammo_type_of(w);
    return t >= 0 && e->ai.ammo[t] >= entity_weapon_class_get(w)->max_ammo_cur;
}

// Rounds like scaled_ammo: 25 at a factor of 0.5 gives 13. The clamp keeps the difficulty within
// the four factors.
int health_scaled(int count) {
    if (game_in_netgame() || split_screen()) return count;
    return int(
        std::trunc(count * item_health_factor[std::clamp(game_get_difficulty(), 0, 3)] + 0.5f));
}

entity *entity_of(int32_t handle) {
    return entity_from_handle(handle);
}

// The touch of a netgame that the capture-the-flag code takes: true when
// the pickup ends here.
bool ctf_touch(item *it, player *p) {
    // Bases are tested before flags, and either kind ends the pickup on server and client alike;
    // only the server passes the touch to the hook. The caller guarantees that p isn't null.
    const uint32_t f = it->item_flags;
    if (f & (ITEM_RED_BASE | ITEM_BLUE_BASE)) {
        if (server() && item_hook.ctf_touch_base) item_hook.ctf_touch_base(p, it);
        return true;
    }
    if (!(f & (ITEM_RED_FLAG | ITEM_BLUE_FLAG))) return false;
    const bool red = f & ITEM_RED_FLAG;
    // The carrier touching the flag already carried ends the pickup without telling the hook. With
    // both flag bits set, the item counts as red.
    if ((red ? multi_ctf_get_red_flag_holder() : multi_ctf_get_blue_flag_holder()) == p)
        return true;
    if (server() && item_hook.ctf_touch_flag) item_hook.ctf_touch_flag(p, it);
    return true;
}

// The server's own refusals.
bool server_refuses(const item *it, const entity *e, const player *p) {
    const item_info *c = item_class_get(it->class_index);
    const int w = c->gives_weapon;
    // A weapon that stays in place would otherwise hand out ammo at each contact. A player who
    // holds it is refused while rounds remain in the reserve or the clip, and may take it again
    // once both are empty. Dropped weapons are exempt, because after_pickup doesn't leave them
    // lying under this rule.
    if (p && weapons_stay() && !(it->item_flags & ITEM_DROPPED) && w >= 0 &&
        !is_fixed(w, WEAPON_SHOULDER_CANNON) && holds_item(p, it->class_index)) {
        const int t = ammo_type_of(w);
        if ((t >= 0 && e->ai.ammo[t] > 0) || e->ai.clip[w] > 0) return true;
    }
    // This limit is max_ammo[1], while reserve_full, tested later in the give functions, uses
    // max_ammo_cur.
    if (const weapon_info *a = entity_weapon_class_get(c->ammo_for)) {
        const int t = ammo_type_of(c->ammo_for);
        if (t >= 0 && e->ai.ammo[t] >= a->max_ammo[1]) return true;
    }
    // The power-up is recognised by the item's name, not its class. Only the two super kinds can
    // be refused, when the entity is already at the super value.
    const int powerup = multi_powerup_kind_find(it->item_name.c_str());
    return (powerup == POWERUP_SUPER_ARMOR && e->armor >= POWERUP_SUPER_VALUE) ||
           (powerup == POWERUP_SUPER_HEALTH && e->life >= POWERUP_SUPER_VALUE);
}

// Where the item goes once taken.
void after_pickup(item *it) {
    const item_info *c = item_class_get(it->class_index);
    const bool dropped = it->item_flags & ITEM_DROPPED;
    const int w = c->gives_weapon;
    const bool plain_weapon = w >= 0 && !is_fixed(w, WEAPON_SHOULDER_CANNON);
    // A negative respawn time means the item is taken once. A dropped item with a positive time
    // also dies in a netgame, and this test must come before the one for staying weapons, or
    // dropped weapons would remain for good.
    if (it->respawn_ms < 0 || (it->respawn_ms > 0 && game_in_netgame() && dropped)) {
        obj_flag_dead(it);
        return;
    }
    // A time of 0 leaves the item visible and ready to be taken again at once.
    if (it->respawn_ms == 0 || (game_in_netgame() && plain_weapon && weapons_stay())) return;
    // What is left comes back later: it is hidden rather than killed, and the timer counts its
    // respawn time.
    obj_hide(it);
    timestamp_set(it->respawn_timer, it->respawn_ms);
}

// Reads the entity's totals after the gift, not the amount given. Values that don't apply are -1:
// the clip for a weapon outside the table, the reserve for one without an ammo type.
int outcome_of(const entity *e, int w, int *out_weapon, int *out_clip, int *out_reserve) {
    *out_weapon = w;
    *out_clip = w >= 0 && w < MAX_WEAPON_TYPES ? e->ai.clip[w] : -1;
    const int t = ammo_type_of(w);
    *out_reserve = t >= 0 ? e->ai.ammo[t] : -1;
    return w;
}

} // namespace

// ---- contact and touch

int item_contact(item *it) {
    // Returns 2 when the contact leads to no object and 0 otherwise, whether or not the item was
    // taken. In single play without split screen only a player's entity picks up by contact; other
    // entities pass through to the 0.
    const collide_info &c = it->physics_info.contact;
    object *o = c.inv_mass != 0.0f ? obj_from_handle(c.hit_handle) : nullptr;
    if (!o) return 2;
    if (o->type == OBJ_ENTITY && ((o->flags & OF_PLAYER) || game_in_netgame() || split_screen()))
        item_touch(it, static_cast<entity *>(o), true, false);
    return 0;
}

// The gate every touch passes: general refusals first, then capture the flag, the server's rules
// and the line test, and only then the pickup function, which changes the entity. A client stops
// at once unless forced is set, which lets a decision made elsewhere be replayed; forced skips
// none of the later tests.
void item_touch(item *it, entity *e, bool check_line, bool forced) {
    if (!it || !e || (it->flags & OF_DEAD)) return;
    if (client() && !forced) return;
    if ((it->item_flags & ITEM_NO_PICKUP) || entity_in_vehicle(e) || on_turret(e) ||
        entity_is_dying(e))
        return;
    const item_info *c = item_class_get(it->class_index);
    if (!c) return;
    player *p = player_of(e);
    // Must precede the ordinary pickup, which would otherwise give, hide or kill a flag or base as
    // if it were a common item.
    if (game_in_netgame() && p && ctf_touch(it, p)) return;
    if (server() && server_refuses(it, e, p)) return;
    // Level geometry between the item and the entity's eye blocks the pickup, so an item can't be
    // taken through a wall.
    if (check_line && collide_line_level(it->pos, e->eye_pos, 1, nullptr)) return;

    // These stay -1 when the class has its own pickup function, since only the default pickup
    // fills them; the message then goes out with -1 in all three.
    int weapon = -1, clip = -1, reserve = -1;
    const int taken = c->pickup_fn ? c->pickup_fn(e->handle, it->handle, it->count)
                                   : item_default_pickup(e->handle, it->handle, it->count, &weapon,
                                                         &clip, &reserve);
    // Any result but 0 is a refusal: the item stays as it was, with no sound and no message to
    // clients.
    if (taken != 0) return;
    if (p) {
        game_player_mark_item(p, it->class_index);
    } else {
        item_ai_pickup_check(e, it);
    }
    after_pickup(it);
    int sound = c->pickup_sound;
    // A negative class sound picks the fallback: 12 for weapons and ammo, 0 for the rest.
    if (sound < 0)
        sound = c->ammo_for >= 0 || c->gives_weapon >= 0 ? SOUND_WEAPON_PICKUP : SOUND_PICKUP;
    snd_play_3d(sound, it->pos, 1.0f, 0);
    // Sent last, so that clients hear only of pickups that succeeded, with the totals the entity
    // ended with.
    if (server() && item_hook.send_item_apply)
        item_hook.send_item_apply(it->handle, e->handle, weapon, clip, reserve);
}

// ---- the default pickup

int item_default_pickup(int32_t entity_handle, int32_t item_handle, int count, int *out_weapon,
                        int *out_clip, int *out_reserve) {
    // Callers may pass null for results they don't want; these slots take them, so the code below
    // can write without testing.
    int unused[3];
    if (!out_weapon) out_weapon = &unused[0];
    if (!out_clip) out_clip = &unused[1];
    if (!out_reserve) out_reserve = &unused[2];
    *out_weapon = *out_clip = *out_reserve = -1;
    entity *e = entity_of(entity_handle);
    item *it = item_from_handle(item_handle);
    if (!e || !it) return -1;
    const item_info *c = item_class_get(it->class_index);
    // Weapon goes before ammo: a class with both is handled as a weapon, and count becomes the
    // rounds that come with it.
    if (c->gives_weapon >= 0) {
        const int r = item_give_weapon(entity_handle, item_handle, c->gives_weapon, count);
        // Filled even after a refusal; item_touch ignores the values then.
        outcome_of(e, c->gives_weapon, out_weapon, out_clip, out_reserve);
        return r;
    }
    if (c->ammo_for >= 0) {
        const int r = item_give_ammo(entity_handle, item_handle, c->ammo_for, count);
        outcome_of(e, c->ammo_for, out_weapon, out_clip, out_reserve);
        return r;
    }
    // An item that gives neither weapon nor ammo is accepted with just a message.
    if (players_body(e)) item_show_pickup_message(e, it->class_index, count, false);
    return 0;
}

int item_give_ammo(int32_t entity_handle, int32_t item_handle, int w, int amount) {
    // A client reports success without touching the reserve, so item_touch carries on with the
    // sound and the item's fate.
    if (client()) return 0;
    entity *e = entity_of(entity_handle);
    item *it = item_from_handle(item_handle);
    if (!e || !it || !entity_weapon_class_get(w)) return -1;
    if (reserve_full(e, w) || (undercover() && !is_handgun(w))) return -1;
    // Scale first, then cut to the room left; the other way round, a factor above 1 could push the
    // reserve past its limit.
    amount = ammo_room(e, w, scaled_ammo(w, amount));
    entity_add_ammo(e, w, amount);
    if (players_body(e))
        item_show_pickup_message(e, it->class_index, shown_amount(w, amount), false);
    return 0;
}

int item_give_weapon(int32_t entity_handle, int32_t item_handle, int w, int amount) {
    entity *e = entity_of(entity_handle);
    item *it = item_from_handle(item_handle);
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi || !e || !it) return -1;
    ai_info &ai = e->ai;
    // Taken before anything is added, because the automatic switch at the end must know whether
    // the weapon is new.
    const bool owned = ai_has_weapon(ai, w);
    // A client skips the refusals, since the decision has already been made. Undercover, only the
    // two handguns are accepted.
    if (!client() && ((owned && reserve_full(e, w)) || (undercover() && !is_handgun(w)))) return -1;
    // A second copy of a weapon counts as ammo for it, scaled and cut like an ammo item.
    if (owned) {
        amount = ammo_room(e, w, scaled_ammo(w, amount));
        entity_add_ammo(e, w, amount);
        const bool shown = item_class_for_weapon(w) >= 0 || item_class_for_ammo(w) >= 0 ||
                           item_class_for_weapon(weapon_fixed_type[WEAPON_HANDGUN_12MM]) >= 0;
        if (amount > 0 && shown && players_body(e))
            item_show_pickup_message(e, it->class_index, shown_amount(w, amount), true);
    } else {
        // A new weapon brings the amount unscaled, without the difficulty factor.
        ai_add_weapon(ai, w, amount);
        // Some weapons come in pairs: the second one is added here too, or the player would lack
        // the special pistol or the detonator.
        if (is_fixed(w, WEAPON_MACHINE_PISTOL))
            ai_add_weapon(ai, weapon_fixed_type[WEAPON_MACHINE_PISTOL_SPECIAL], amount);
        if (is_fixed(w, WEAPON_REMOTE_CHARGE))
            ai_add_weapon(ai, weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR], 1);
        // Adds 1 to 4 rounds at random on top; the message below shows only the amount.
        if (is_fixed(w, WEAPON_RAIL_GUN)) entity_add_ammo(e, w, 1 + crt_rand() % 4);
        if (players_body(e)) item_show_pickup_message(e, it->class_index, amount, false);
    }

    player *p = player_of(e);
    // With empty hands the new weapon becomes current, whatever the player's switch options say.
    // Secondary weapons fill their own slot instead, and only if it is empty.
    if (!wi->is_secondary && ai.weapon < 0) {
        if (players_body(e) && p) {
            select_weapon(e, p, w);
        } else {
            ai.weapon = w;
            // Setting the weapon directly doesn't change the animations, so they are set along
            // with it.
            entity_set_weapon_anims(e, w);
        }
    } else if (wi->is_secondary && ai.alt_weapon < 0) {
        ai.alt_weapon = w;
    }

    // Switches only for the local player and a newly gained weapon, and only if it stands earlier
    // in the player's order: place 2 replaces place 5. If the step above already made it current,
    // the strict comparison fails and it isn't selected twice.
    if (p && p == local_player && ai.weapon >= 0 && !owned &&
        game_player_option(p, PLAYER_OPT_AUTO_SWITCH) &&
        !(weapon_damages_self(w) && game_player_option(p, PLAYER_OPT_SAFE_SWITCH)) &&
        order_index(p, w) < order_index(p, ai.weapon))
        select_weapon(e, p, w);
    return 0;
}

// ---- special pickups

int item_pickup_armour(int32_t entity_handle, int32_t item_handle, int count) {
    entity *e = entity_of(entity_handle);
    item *it = item_from_handle(item_handle);
    if (!e || !it) return -1;
    const float most = entity_class_of(e)->envirosuit;
    // A client neither refuses nor changes the armour; it only shows the message.
    if (!client() && e->armor >= most) return -1;
    count = health_scaled(count);
    // The gain stops at the class limit: 90 of 100 plus 25 gives 100, while the message still
    // shows 25.
    if (!client()) e->armor = std::min(e->armor + float(count), most);
    if (players_body(e)) item_show_pickup_message(e, it->class_index, count, false);
    return 0;
}

int item_pickup_health(int32_t entity_handle, int32_t item_handle, int count) {
    entity *e = entity_of(entity_handle);
    item *it = item_from_handle(item_handle);
    if (!e || !it) return -1;
    // Works like the armour pickup, with the class's life as the limit.
    const float most = entity_class_of(e)->life;
    if (!client() && e->life >= most) return -1;
    count = health_scaled(count);
    if (!client()) e->life = std::min(e->life + float(count), most);
    if (players_body(e)) item_show_pickup_message(e, it->class_index, count, false);
    return 0;
}

int item_pickup_envirosuit(int32_t entity_handle, int32_t item_handle, int count) {
    entity *e = entity_of(entity_handle);
    item *it = item_from_handle(item_handle);
    if (!e || !it) return -1;
    const float most = entity_class_of(e)->envirosuit;
    if (!client()) {
        if (e->armor >= most) return -1;
        // Fills the armour to the limit whatever count is; count only reaches the message.
        e->armor = most;
    }
    if (players_body(e)) item_show_pickup_message(e, it->class_index, count, false);
    return 0;
}

int item_pickup_powerup(int32_t entity_handle, int32_t item_handle, int count) {
    entity *e = entity_of(entity_handle);
    item *it = item_from_handle(item_handle);
    player *p = player_of(e);
    // Needs a player, so computer-controlled characters are refused and leave the item in place.
    if (!e || !it || !p) return -1;
    // The duration comes from the item's own count in seconds, not from the argument: 30 becomes
    // 30000 ms.
    if (server() && item_hook.powerup_start)
        item_hook.powerup_start(p, multi_powerup_kind_find(it->item_name.c_str()),
                                it->count * 1000);
    if (players_body(e)) item_show_pickup_message(e, it->class_index, count, false);
    return 0;
}

// ---- messages

void item_format_message(const char *text, int n, char *out, int size) {
    if (!out || size <= 0) return;
    int at = 0;
    bool filled = false;
    auto put = [&](char c) {
        // Keeps the last byte for the terminator; text that doesn't fit is dropped silently.
        if (at < size - 1) out[at++] = c;
    };
    for (const char *s = text ? text : ""; *s; ++s) {
        if (*s == '%' && s[1] == '%') {
            put('%');
            ++s;
            continue;
        }
        // The one integer conversion: flags, width, then d or i.
        const char *conv = s + 1;
        // The test of *conv is needed because strchr also finds the terminating zero and would run
        // past the end of the text.
        while (*conv && std::strchr("-+ 0#", *conv))
            ++conv;
        while (*conv >= '0' && *conv <= '9')
            ++conv;
        if (*s == '%' && !filled && (*conv == 'd' || *conv == 'i' || *conv == 'u')) {
            char number[16];
            std::snprintf(number, sizeof number, "%d", n);
            for (const char *d = number; *d; ++d)
                put(*d);
            filled = true;
            // Leaves s on the conversion letter, and the loop's own step moves past it.
            s = conv;
            continue;
        }
        put(*s);
    }
    out[at] = 0;
}

void item_show_pickup_message(entity *e, int class_index, int n, bool weapon_and_ammo) {
    const item_info *c = item_class_get(class_index);
    // Other entities get no message, so callers needn't check whether the entity belongs to this
    // machine.
    if (!c || !e || e != entity_local_player) return;
    if (local_player_count > 1) return;
    // A class holds pointers to string slots, and either the pointer or the string may be null.
    auto text_of = [](char **slot) { return slot && *slot ? *slot : nullptr; };
    const char *multi = text_of(c->pickup_msg_multi), *wa_multi = text_of(c->pickup_msg_wa_multi);
    const char *single = text_of(c->pickup_msg_single);
    const char *wa_single = text_of(c->pickup_msg_wa_single);
    char text[ITEM_TEXT_MAX + 1];
    // The plural text is for more than one: 12 rounds use it if present, 1 round uses the single
    // text. A weapon that came as ammo uses its own plural whenever there is one, even for 1.
    if ((n > 1 && multi) || (weapon_and_ammo && wa_multi)) {
        const char *format = weapon_and_ammo ? wa_multi : multi;
        if (!format) return;
        item_format_message(format, n, text, sizeof text);
    } else if (!single) {
        return;
    } else if (!weapon_and_ammo) {
        // Copied as plain text, so percent signs in it stay as they are.
        std::snprintf(text, sizeof text, "%s", single);
    } else if (wa_single) {
        item_format_message(wa_single, n, text, sizeof text);
    } else {
        return;
    }
    if (game_hud_message)
        game_hud_message(text, 0);
    else
        console_printf("%s\n", text);
}

// Sends a patrolling or fleeing character into attack after a pickup, provided both life and
// armour are above 95 percent of the class values: with a class life of 100, 96 passes and 90
// doesn't.
void item_ai_pickup_check(entity *e, item *) {
    if (!e) return;
    const entity_info *c = entity_class_of(e);
    const int mode = e->ai.mode;
    if ((mode != AI_MODE_WAYPOINTS && mode != AI_MODE_FLEE) || e->life <= 0.95f * c->life ||
        e->armor <= 0.95f * c->envirosuit)
        return;
    timestamp_set(e->ai.los_timer, 0);
    ai_start_attack(e->ai);
}
