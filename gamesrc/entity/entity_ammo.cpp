// Ammunition in clips and reserves, reloading, holstering, the weapon
// modifiers, and weapons dropped or taken away.

#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_internal.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "g_solid/collide.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/sound/snd.h"

#include <algorithm>

using namespace entity_weapon_detail;

namespace {

// Gives -1 for a missing class as well as for an ammo type outside the table, so callers need only
// test for t >= 0 before indexing ai.ammo.
int ammo_type_of(const weapon_info *wi) {
    return wi && wi->ammo_type >= 0 && wi->ammo_type < MAX_AMMO_TYPES ? wi->ammo_type : -1;
}

// Rockets and the shoulder cannon are the AI's only weapons that empty.
bool ai_heavy(int w) {
    return is_fixed(w, WEAPON_ROCKET_LAUNCHER) || is_fixed(w, WEAPON_SHOULDER_CANNON);
}

// The range test comes before the shift because shifting a 32-bit word by 32 or more, or by a
// negative count, is undefined; such weapon types read as off.
bool bit_on(uint32_t bits, int w) {
    return w >= 0 && w < 32 && (bits & (1u << w));
}

// How far below its position an entity's feet reach: the bottom of its
// lowest collision sphere, at least half a unit.
float foot_depth(const entity *e) {
    // Starting from 0 ignores spheres that end above the entity's position. A sphere centred at y
    // -0.6 with radius 0.3 gives -0.9, so a depth of 0.9; with no spheres the result is 0.5.
    float lowest = 0.0f;
    for (const physics_sphere &s : e->physics_info.spheres)
        lowest = std::min(lowest, s.centre.y - s.radius);
    return std::max(0.5f, -lowest);
}

} // namespace

// ---- counters

int entity_get_reserve_ammo(const entity *e, int weapon) {
    // The reserve belongs to the ammo type, not the weapon, so weapons with the same type draw on
    // one counter. A weapon without an ammo type reads as 0.
    if (!e || weapon < 0) return 0;
    const int t = ammo_type_of(entity_weapon_class_get(weapon));
    return t >= 0 ? e->ai.ammo[t] : 0;
}

int entity_get_total_ammo(const entity *e) {
    if (!e || !valid_type(e->ai.weapon)) return 0;
    return entity_get_reserve_ammo(e, e->ai.weapon) + e->ai.clip[e->ai.weapon];
}

int entity_get_secondary_total_ammo(const entity *e) {
    if (!e || !valid_type(e->ai.alt_weapon)) return 0;
    return entity_get_reserve_ammo(e, e->ai.alt_weapon) + e->ai.clip[e->ai.alt_weapon];
}

// Compares for equality with the current clip size, so a weapon with clip size 0 and an empty clip
// also counts as full, and the reload code treats it that way.
bool entity_clip_full(const entity *e) {
    const weapon_info *wi = e ? entity_weapon_class_get(e->ai.weapon) : nullptr;
    return wi && e->ai.clip[e->ai.weapon] == wi->clip_size_cur;
}

void entity_use_ammo(entity *e, int weapon) {
    const weapon_info *wi = entity_weapon_class_get(weapon);
    if (!e || !valid_type(weapon) || !wi) return;
    // A weapon with a clip spends only from the clip, and its reserve moves on reload. One without
    // a clip spends straight from the reserve. Both stop at 0.
    if (wi->clip_size_cur > 0) {
        e->ai.clip[weapon] = std::max(0, e->ai.clip[weapon] - 1);
    } else if (const int t = ammo_type_of(wi); t >= 0) {
        e->ai.ammo[t] = std::max(0, e->ai.ammo[t] - 1);
    }
}

void entity_use_reserve_ammo(entity *e, int weapon, bool alternate) {
    const weapon_info *wi = entity_weapon_class_get(weapon);
    // Only a body with a player pointer spends here; AI entities and remote bodies return
    // untouched.
    if (!e || !e->player || !wi || is_fixed(weapon, WEAPON_RIOT_SHIELD)) return;
    ai_info &ai = e->ai;
    const int t = ammo_type_of(wi);
    if (is_fixed(weapon, WEAPON_RIOT_STICK)) {
        if (alternate) ai.clip[weapon] = std::max(0, ai.clip[weapon] - 1);
    } else if (is_fixed(weapon, WEAPON_FLAMETHROWER)) {
        // The tank fills from what the reserve holds, never from nothing.
        if (t < 0) return;
        // Limited by both the reserve and the room left: with 30 in reserve and 80 of 100 in the
        // tank, 20 move over, leaving 10 in reserve. A full tank or an empty reserve gives 0 or
        // less and changes nothing.
        const int take = std::min(ai.ammo[t], wi->clip_size_cur - ai.clip[weapon]);
        if (take <= 0) return;
        ai.clip[weapon] += take;
        ai.ammo[t] -= take;
    } else if (t >= 0) {
        ai.ammo[t] = std::max(0, ai.ammo[t] - 1);
    }
}

void entity_add_ammo(entity *e, int weapon, int amount) {
    const weapon_info *wi = entity_weapon_class_get(weapon);
    const int t = ammo_type_of(wi);
    if (!e || t < 0) return;
    ai_info &ai = e->ai;
    // A negative counter is lifted to 0 first, so the whole amount added counts.
    if (ai.ammo[t] < 0) ai.ammo[t] = 0;
    ai.ammo[t] += amount;
    // A running reload worked out the reserve it leaves when it started. Rounds gained meanwhile
    // must go into that figure as well as the live counter.
    const bool pending = entity_is_reloading(e) && e->reload_weapon == weapon;
    if (pending) e->reload_reserve_ammo += amount;
    ai.ammo[t] = std::min(ai.ammo[t], wi->max_ammo_cur);
    // The reserve a running reload leaves keeps the same limit.
    if (pending) e->reload_reserve_ammo = std::min(e->reload_reserve_ammo, wi->max_ammo_cur);
    // Ammunition for the weapon in hand starts a reload at once if its clip is empty.
    if (wi->clip_size_cur > 0 && ai.weapon == weapon && ai.clip[weapon] <= 0)
        entity_reload_weapon(e, false, false);
}

// ---- reloading

bool entity_reload_weapon(entity *e, bool quiet, bool force) {
    if (!e) return false;
    ai_info &ai = e->ai;
    const int w = ai.weapon;
    player *p = e->player;
    // A client does not reload its own player on its own judgement: it sends a request and reports
    // false. The reload itself runs when entity_apply_reload_message calls back with force set.
    if (client() && e == entity_local_player && !force) {
        entity_weapon_hook.send_reload_request(w);
        return false;
    }
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi) return false;
    if (p && entity_clip_full(e)) {
        refused_sound();
        return false;
    }
    const int t = ammo_type_of(wi);
    // A remote player's body on the server has no player pointer, yet its
    // reserve is the player's: never refilled from nothing, spent by reloads.
    const bool remote_body = server() && !p && (e->object::flags & OF_PLAYER);
    int reserve = entity_get_reserve_ammo(e, w);
    // Clients skip this test, so a reload ordered by the server is not stopped by a stale local
    // reserve.
    if ((reserve <= 0 || entity_clip_full(e)) && !client()) {
        if (p || remote_body) {
            if (p && !quiet) refused_sound();
        } else if (ai_heavy(w)) {
            ai_take_default_weapon(ai);
        } else if (t >= 0) {
            // Other AI never run dry: the reserve is refilled to its maximum, but this call still
            // returns false, so the reload itself needs another call.
            ai.ammo[t] = wi->max_ammo_cur;
        }
        reserve = entity_get_reserve_ammo(e, w);
        if (server() && reserve > 0 && entity_clip_full(e))
            entity_weapon_hook.send_reload(e, w, reserve, ai.clip[w]);
        return false;
    }
    // A player's shot in progress blocks the reload unless it is forced.
    if (p && !force &&
        (fp_playing(p, FP_ACTION_FIRE) || fp_playing(p, FP_ACTION_ALT_FIRE) ||
         fp_playing(p, FP_ACTION_FIRE_FAIL))) {
        refused_sound();
        return false;
    }
    if (entity_is_reloading(e) || entity_is_dying(e) || entity_in_vehicle(e)) return false;

    // With a clip size of 30 and 12 loaded, 18 are missing. A reserve of 10 gives a clip of 22 and
    // a reserve of 0; a reserve of 50 gives 30 and 32. The results wait in the reload fields, and
    // the live counters are not touched yet.
    const int missing = wi->clip_size_cur - ai.clip[w];
    if (reserve < missing) {
        e->reload_clip_ammo = ai.clip[w] + reserve;
        e->reload_reserve_ammo = 0;
    } else {
        e->reload_clip_ammo = wi->clip_size_cur;
        e->reload_reserve_ammo = reserve - missing;
    }
    e->reload_weapon = w;
    // AI reloads cost nothing from the reserve, except for the heavy weapons, so the full figure
    // is put back.
    if (!p && !remote_body && !ai_heavy(w)) e->reload_reserve_ammo = reserve;

    timestamp_set(e->reload_timer, entity_weapon_class_get_reload_ms(w));
    timestamp_set(e->clip_drop_timer, static_cast<int>(wi->clip_drop_pause * 666.6f));
    e->flags |= EF_RELOADING;

    timestamp_reset(e->zero_drain_timer);
    if (p) {
        entity_weapon_hook.fpgun_start_reload(p);
        if ((is_fixed(w, WEAPON_RIOT_STICK) || (wi->flags2 & WIF2_FLAME)) &&
            wi->reload_zero_drain > 0.0f)
            timestamp_set(e->zero_drain_timer, static_cast<int>(wi->reload_zero_drain * 1000.0f));
    } else {
        entity_weapon_off(e->handle, w);
    }

    // A player keeps the class's reload time and makes a noise others can hear. For other entities
    // with a mesh the timer is set again to the length of the animation, so both end together.
    const int reload = e->action_anims[EA_RELOAD].motion;
    if (reload >= 0) {
        if (p) {
            entity_weapon_hook.alert_noise(e->handle, e->pos, 12.0f, true);
            entity_start_action(e, EA_RELOAD, 1.0f, false, false);
        } else {
            entity_start_action(e, EA_RELOAD, 1.0f, false, true);
            if (e->mesh)
                timestamp_set(e->reload_timer,
                              static_cast<int>(ymesh_get_action_length(e->mesh, reload) * 1000.0f));
        }
    }
    ai.last_move_time = level.level_time;

    // The server commits the result at once rather than when the timer ends, and sends the same
    // two figures out.
    if (server()) {
        ai.clip[w] = e->reload_clip_ammo;
        if (t >= 0) ai.ammo[t] = e->reload_reserve_ammo;
        entity_weapon_hook.send_reload(e, w, e->reload_reserve_ammo, e->reload_clip_ammo);
    }
    return true;
}

void entity_apply_reload_message(entity *e, int weapon, int reserve, int clip) {
    if (!e || !valid_type(weapon)) return;
    // The result is ignored on purpose: even if no reload starts, the counters below take the
    // message's values. The reload fields are overwritten after the call because it fills them
    // from local counts.
    entity_reload_weapon(e, true, true);
    e->ai.clip[weapon] = clip;
    if (const int t = ammo_type_of(entity_weapon_class_get(weapon)); t >= 0)
        e->ai.ammo[t] = reserve;
    e->reload_clip_ammo = clip;
    e->reload_reserve_ammo = reserve;
}

void ai_take_default_weapon(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    const int w = entity_class_of(e)->default_primary;
    ai_add_weapon(ai, w, -1);
    ai.weapon = w;
    // Fire animations of the weapon being given up are stopped before the new weapon's set is
    // chosen below.
    if (e->mesh && (entity_action_is_playing(e, EA_FIRE_STAND) ||
                    entity_action_is_playing(e, EA_ALT_FIRE_STAND)))
        ymesh_stop_all_actions(e->mesh);
    timestamp_set(ai.next_shot_timer, 500);
    timestamp_set(ai.fire_delay_timer, 500);
    timestamp_reset(ai.launch_timers[0]);
    timestamp_reset(ai.launch_timers[1]);
    entity_set_weapon_anims(e, w);
}

// ---- holstering

void entity_holster_weapon(entity *e) {
    // Does nothing when already holstered, without a weapon, or while the first-person gun is
    // changing weapons.
    if (!e || entity_weapon_holstered(e) || e->ai.weapon < 0) return;
    player *p = e->player;
    if (fpgun_switching_weapon(p)) return;
    e->flags |= EF_HOLSTERED;
    if (p) entity_weapon_hook.fpgun_holster(p);
    entity_weapon_off(e->handle, e->ai.weapon);
    timestamp_reset(e->ai.launch_timers[0]);
    timestamp_reset(e->ai.launch_timers[1]);
}

void entity_unholster_weapon(entity *e) {
    if (!e || !(e->flags & EF_HOLSTERED)) return;
    int w = e->ai.weapon;
    // The detonator is not looked up itself: owning the remote charge is what allows it to be
    // drawn. If the weapon is not owned, the holstered flag stays set.
    if (is_fixed(w, WEAPON_REMOTE_CHARGE_DETONATOR)) w = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    if (!ai_has_weapon(e->ai, w)) return;
    e->flags &= ~uint32_t(EF_HOLSTERED);
    if (e->player) entity_weapon_hook.fpgun_draw(e->player);
}

// ---- modifiers

bool entity_weapon_toggle_is_on(const entity *e, int weapon) {
    return e && bit_on(e->weapon_toggles, weapon);
}

bool entity_weapon_toggle2_is_on(const entity *e, int weapon) {
    return e && bit_on(e->silencer_toggles, weapon);
}

// ---- dropping and stripping

void entity_drop_weapon_item(entity *e) {
    if (!e) return;
    ai_info &ai = e->ai;
    const int w = ai.weapon;
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi || is_fixed(w, WEAPON_GRENADE) || (e->physics_info.flags & PF_STANDS_ON_OBJECT)) return;
    vector hand, at;
    matrix prop;
    if (entity_get_weapon_prop_pos(e, 0, &hand, &at, &prop) != 0) return;
    auto drop = entity_weapon_hook.weapon_item_drop;
    // Asked first without a place or count; a refusal leaves the weapon with the entity.
    if (!drop || !drop(w, e->handle, nullptr, nullptr, 0)) return;

    const int size = wi->clip_size_cur;
    // Takes up to a fifth off a full clip, with a minimum of 4: a clip size of 30 gives 24 to 30,
    // and a size of 2 gives 4.
    const int count = std::max(4, size - static_cast<int>(frand_range(0.0f, 0.2f * size)));
    // From here the entity no longer has the weapon, even if no floor is found below.
    ai_remove_weapon(ai, w);
    ai.weapon = -1;

    g_solid *level = level_solid();
    if (!level) return;
    g_collide_query q;
    q.start = e->pos;
    // Searches down four times the foot depth, so at least 2 units; feet 0.9 below the position
    // give 3.6.
    q.delta = {0, -4.0f * foot_depth(e), 0};
    q.radius = 0.1f;
    q.flags = G_COLLIDE_LOCAL;
    g_collide_hit hit;
    g_solid_collide(level, &q, &hit, true);
    if (hit.count <= 0) return;
    const vector floor = hit.point;
    matrix orient;
    // Lays the item flat on the floor: up is the surface normal, and the other axes keep the
    // hand's heading as far as the slope allows.
    orient.uvec = hit.normal;
    vector_normalize_safe(orient.uvec);
    vector_cross(orient.rvec, orient.uvec, prop.fvec);
    // A weapon pointing straight along the normal gives a zero cross product and no heading, so
    // the world z axis stands in.
    if (vector_is_zero(orient.rvec)) vector_cross(orient.rvec, orient.uvec, vector{0, 0, 1});
    vector_normalize_safe(orient.rvec);
    vector_cross(orient.fvec, orient.rvec, orient.uvec);
    // A bot that made the kill goes for the weapon.
    if (drop(w, e->handle, &floor, &orient, count)) ai_pending_goto_set(e->killer_handle, floor);
}

void entity_remove_all_weapons(entity *e) {
    if (!e) return;
    // The holstered flag must go too, or it would outlive the weapon it described.
    e->flags &= ~uint32_t(EF_HOLSTERED);
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w)
        ai_remove_weapon_and_ammo(e->ai, w);
    e->ai.weapon = -1;
}
