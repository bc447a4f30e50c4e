/*
 * Keeps the AI record of an entity: its reset, weapons and ammunition, readiness, bursts, delayed
 * launches, and the small queries on target and range. Several operations are spread over frames:
 * one call starts an animation or arms a timer and sets a flag, and later calls see it finish and
 * clear the flag. Such functions therefore have to be called repeatedly to get anywhere. A record
 * has to be reset with a live entity handle first, as this links it to its entity. Weapons are
 * indices into per-record arrays, with -1 for none, while reserve ammunition is kept per ammo type
 * and can be shared between weapons.
 */
#include "gamesrc/entity/ai_info.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <cmath>

timestamp ai_noise_timer;
float ai_noise_radius = 0.0f;
timestamp ai_alert_voice_timer;
timestamp ai_fight_line_timer;
uint8_t ai_paused = 0;
uint8_t ai_fire_enabled = 1;
uint8_t ai_ignore_players = 0;
uint32_t ai_time_counter = 0;
const int32_t ai_search_interval[4] = {600, 450, 300, 200};
// Shared by all records and never set back here, so entities reset one after another get different
// path offsets.
int32_t ai_lateral_offset_counter = 0;
// A single slot with -1 for no request; a newer request replaces the older one.
int32_t ai_pending_goto_handle = -1;
vector ai_pending_goto_point{0, 0, 0};

namespace {

const float lateral_offsets[3] = {-0.5f, 0.0f, 0.5f};

bool valid_type(int w) {
    return w >= 0 && w < MAX_WEAPON_TYPES;
}

const entity_info *cls(const ai_info &ai) {
    // Null without an entity as well as without a class, so a non-null result also shows that
    // ai.entity is set.
    return ai.entity ? entity_class_of(ai.entity) : nullptr;
}

bool class_has(const ai_info &ai, uint32_t flag) {
    // With several bits in flag, any one of them is enough.
    const entity_info *c = cls(ai);
    return c && (c->flags & flag);
}

bool action_playing(const ai_info &ai, int action) {
    return entity_ai_action_is_playing(ai.entity, action);
}

void start_action(const ai_info &ai, int action) {
    entity_ai_start_action(ai.entity, action);
}

bool has_action(const ai_info &ai, int action) {
    // A negative motion marks an action the entity has no animation for.
    return ai.entity && ai.entity->action_anims[action].motion >= 0;
}

bool target_valid(const ai_info &ai) {
    // Asks whether the handle still leads to an object, so a target that has gone counts as none.
    return obj_from_handle(ai.target) != nullptr;
}

// The first occupied seat's rider, for an immobile host without weapons.
const ai_info *gunner_of(const ai_info &ai) {
    const entity_info *c = cls(ai);
    // A non-zero max_vel rules the host out. Whether it has weapons of its own is left to the
    // callers to check first.
    if (!c || c->max_vel != 0.0f) return nullptr;
    for (const seat *s : ai.entity->seats)
        if (const entity *r = entity_from_handle(s->occupant)) return &r->ai;
    return nullptr;
}

bool motion_has_time_left(const entity *e, int motion) {
    // The mesh check also covers callers that go on to use the mesh after a true result.
    return motion >= 0 && e->mesh && ymesh_get_action_time_left(e->mesh, motion) > 0.0f;
}

bool flies(const entity *e) {
    const int m = entity_movemode_id(e);
    return m == MOVEMODE_FIGHTER || m == MOVEMODE_ROBOT_FLY || m == MOVEMODE_HOVER ||
           m == MOVEMODE_FREELOOKCAM || m == MOVEMODE_DEBUG_FLY;
}

} // namespace

void ai_path_reset(ai_path &p) {
    // The owner, the lateral offset and the size of the end nodes are left alone; ai_info_reset
    // fills those in itself.
    p.num_points = 0;
    p.prev_point = p.cur_point = -1;
    p.waypoint_reverse = 0;
    p.waypoint_flags = 0;
    p.wait_mover = -1;
    timestamp_set(p.hold_timer, 0);
    p.hold_look_point = {0, 0, 0};
    p.at_point = 1;
    p.has_target = 0;
}

int ai_path_clear(ai_path &p) {
    ai_path_reset(p);
    return 0;
}

// ---- the bots' small questions and requests

bool entity_ai_in_netgame_or_split() {
    return game_in_netgame() || splitscreen_active();
}

bool ai_cover_allowed(const ai_info &ai) {
    // Only a netgame or split screen can refuse, and only while the record is already going to
    // cover.
    return !(entity_ai_in_netgame_or_split() && (ai.flags & AI_FLAG_GOING_TO_COVER));
}

void ai_pending_goto_set(int32_t handle, const vector &point) {
    // A negative handle leaves an earlier request standing; ai_pending_goto_clear is the way to
    // drop one.
    if (handle < 0) return;
    ai_pending_goto_handle = handle;
    ai_pending_goto_point = point;
}

void ai_pending_goto_clear() {
    ai_pending_goto_handle = -1;
}

// ---- record life

int ai_info_reset(ai_info &ai, int32_t entity_handle, bool is_player) {
    entity *e = entity_from_handle(entity_handle);
    // A handle without an entity leaves the record untouched.
    if (!e) return 0;
    ai.entity = e;
    ai.weapon = ai.alt_weapon = -1;
    // The two ways of starting a timer differ: one set to 0 has elapsed at once, so what it guards
    // may happen straight away, while a reset one is off and stays silent until it is set.
    timestamp_set(ai.next_shot_timer, 0);
    timestamp_set(ai.next_alt_shot_timer, 0);
    timestamp_reset(ai.launch_timers[0]);
    timestamp_reset(ai.launch_timers[1]);
    ai.fire_latch = 0;
    for (timestamp *t :
         {&ai.danger_timer, &ai.visibility_timer, &ai.flee_timer, &ai.unholster_action_timer,
          &ai.fire_delay_timer, &ai.los_timer, &ai.path_retry_timer, &ai.evade_timer,
          &ai.evade_phase_timer, &ai.collect_timer, &ai.search_timer, &ai.scan_timer,
          &ai.sighting_timer, &ai.aux_timer, &ai.cower_timer, &ai.flee_speech_timer})
        timestamp_set(*t, 0);
    // These stay off until something arms them. An elapsed burst or delay timer here would set off
    // work that nobody asked for.
    for (timestamp *t :
         {&ai.unholster_delay_timer, &ai.weapon_off_timer, &ai.burst_timer, &ai.alt_burst_timer,
          &ai.heal_timer, &ai.waypoints_again_timer, &ai.look_point_timer})
        timestamp_reset(*t);
    ai.aux_b = -1;
    ai.muzzle_prop = ai.muzzle_index = 0;
    ai.look_at = ai.shoot_at = -1;
    ai.target_visible = ai.target_eye_visible = 0;
    ai.target = -1; // setting the target to none again changes nothing more
    ai.burst_left = ai.alt_burst_left = 0;
    ai.last_turn_time = ai.last_move_time = ai.last_fire_time = 0.0f;
    ai.mode = 0;
    ai.submode = 0;
    ai.default_mode = AI_MODE_WAITING;
    ai.default_submode = 0;

    std::fill(std::begin(ai.has_weapon), std::end(ai.has_weapon), 0);
    std::fill(std::begin(ai.weapon_on), std::end(ai.weapon_on), 0);
    std::fill(std::begin(ai.clip), std::end(ai.clip), 0);
    std::fill(std::begin(ai.ammo), std::end(ai.ammo), 0);

    ai_path_reset(ai.path);
    ai.path.owner = entity_handle;
    // Successive resets get -0.5, 0 and 0.5 in turn and then -0.5 again, so entities on the same
    // route do not all keep to one line.
    ai.path.lateral_offset = lateral_offsets[ai_lateral_offset_counter % 3];
    ++ai_lateral_offset_counter;

    ai.aux_a = 1;
    ai.waypoint_list = -1;
    const entity_info *c = entity_class_of(e);
    ai.attack_style = c ? c->attack_style : 0;
    ai.waypoint_mode = 0;
    // A fresh array drops the handles of earlier attackers.
    ai.attackers = varray<int32_t>();

    ai.move_request = {0, 0, 0};
    ai.scan_left = ai.scan_right = 0;
    ai.carried_corpse = -1;
    ai.turret_uid = -1;
    ai.heal_pool = 200.0f;

    // Players start in phase 0, others in 0 or 1 at random.
    ai.evade_phase = is_player ? 0 : crt_rand() % 2;

    ai.sentry_leader = -1;
    // First due after 60 to 90 seconds, a random spread that keeps entities reset together from
    // coming due together.
    timestamp_set(ai.hum_timer, 60000 + crt_rand() % 30000);
    ai.look_point = {0, 0, 0};

    // Without a mesh the box stays empty, which gives height 0 and, unless the class sets one,
    // radius 0.
    vector lo{0, 0, 0}, hi{0, 0, 0};
    if (e->mesh) ymesh_get_bbox(e->mesh, &lo, &hi);
    ai.height = hi.y - lo.y;
    // A class radius wins over the mesh. Otherwise it is half the longer horizontal side: a box
    // 0.8 wide and 0.6 deep gives 0.4.
    ai.radius = c && c->movement_radius != 0.0f ? c->movement_radius
                                                : 0.5f * std::max(hi.x - lo.x, hi.z - lo.z);
    // The path's end nodes carry the entity's size, so this has to follow the radius and height
    // above.
    for (g_nav_node *n : {&ai.path.start_node, &ai.path.goal_node}) {
        n->radius = ai.radius;
        n->height = ai.height;
    }
    // The range of 15 has no effect until fixed_range_on is 1; ai_weapon_range tests for that.
    ai.fixed_range_on = 0;
    ai.fixed_range = 15.0f;

    // Cleared before the name tests, which add to it. The names are compared without regard to
    // case.
    ai.flags = 0;
    if (c && str_icmp(c->name.c_str(), "auto turret head") == 0) ai.flags |= AI_FLAG_TURRET_HEAD;
    if (c && str_icmp(c->name.c_str(), "auto turret") == 0) ai.flags |= AI_FLAG_AUTO_TURRET;

    ai.mode_time = static_cast<int32_t>(level.level_time);
    return ai.mode_time;
}

void ai_info_free(ai_info &ai) {
    ai_path_clear(ai.path);
    ai.attackers = varray<int32_t>();
}

void ai_set_default_mode(ai_info &ai, int mode, int submode) {
    ai.default_mode = mode;
    // For mode 5 the submode passed in is ignored and 4 is stored.
    ai.default_submode = mode == 5 ? 4 : submode; // collecting always starts by searching
}

void ai_set_holstered(ai_info &ai) {
    // Both flags mark steps still to come: ai_unholster plays the action and arms the two timers,
    // and ai_update_weapon_timers drops each flag as its timer runs out. With the delay timer off,
    // ai_unholster does not have to wait for it.
    ai.flags |= AI_FLAG_UNHOLSTER_ACTION | AI_FLAG_UNHOLSTER_DELAY;
    timestamp_reset(ai.unholster_delay_timer);
}

void ai_level_init() {
    timestamp_set(ai_noise_timer, 0);
    timestamp_set(ai_alert_voice_timer, 0);
    timestamp_reset(ai_fight_line_timer);
}

// ---- weapons and ammunition

bool ai_has_weapon(const ai_info &ai, int w) {
    // The range check comes first because it guards the array access, so -1 is a valid question
    // with the answer no.
    return valid_type(w) && ai.has_weapon[w];
}

void ai_add_weapon(ai_info &ai, int w, int amount) {
    // A weapon already held is left as it is, and the amount that came with it is not added.
    if (!valid_type(w) || ai.has_weapon[w]) return;
    const weapon_info *wi = entity_weapon_class_get(w);
    const int clip = wi ? wi->clip_size_cur : 0;
    const int type = wi ? wi->ammo_type : -1;
    const int max_ammo = wi ? wi->max_ammo_cur : 0;
    const bool has_type = type >= 0 && type < MAX_AMMO_TYPES;
    if (clip > 0) {
        // An amount of -1 asks for the default load, a full clip and no reserve. Otherwise the
        // clip is filled first and the rest goes to the reserve, up to the maximum: 25 rounds for
        // a clip of 10 give 10 and 15, and 6 rounds give 6 and nothing.
        if (amount == -1) {
            ai.clip[w] = clip;
        } else {
            ai.clip[w] = std::min(amount, clip);
            if (has_type)
                ai.ammo[type] = std::clamp(ai.ammo[type] + std::max(amount - clip, 0), 0, max_ammo);
        }
    } else if (has_type && amount != -1) {
        // A default load of a weapon without a clip brings no reserve.
        ai.ammo[type] = std::clamp(ai.ammo[type] + amount, 0, max_ammo);
    }
    // Has to be set before ai_choose_weapon, which can come back here through
    // ai_give_default_weapon; for the same weapon that inner call then returns at the top.
    ai.has_weapon[w] = 1;
    ai_choose_weapon(ai, true);
}

void ai_remove_weapon(ai_info &ai, int w) {
    if (!valid_type(w)) return;
    // Clears possession only. The ammunition stays, and ai.weapon is not changed even if it was
    // this weapon.
    ai.has_weapon[w] = 0;
    // The hit marks on a player's riot shield are mesh decals held by the player, so they are
    // given back to their pool with the shield.
    if (ai.entity && w == weapon_fixed_type[WEAPON_RIOT_SHIELD] && ai.entity->player)
        player_free_shield_hits(ai.entity->player);
}

void player_free_shield_hits(player *p) {
    // The slots are taken by reference so that each is nulled once its decal is freed; a second
    // call then finds nothing to free.
    for (void *&hit : game_player_head_of(p)->fp_shield_hits) {
        if (hit) mesh_decal_free(static_cast<mesh_decal *>(hit));
        hit = nullptr;
    }
}

void ai_remove_weapon_and_ammo(ai_info &ai, int w) {
    ai_remove_weapon(ai, w);
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi || wi->ammo_type < 0 || wi->ammo_type >= MAX_AMMO_TYPES) return;
    // The reserve belongs to the ammo type, so other weapons held that use the same type lose it
    // too.
    ai.ammo[wi->ammo_type] = 0;
    ai.clip[w] = 0;
}

bool ai_weapon_has_ammo(const ai_info &ai, int w) {
    if (!ai_has_weapon(ai, w)) return false;
    const weapon_info *wi = entity_weapon_class_get(w);
    // A weapon without a valid ammo type counts as having no ammunition, whatever its clip holds.
    if (!wi || wi->ammo_type < 0 || wi->ammo_type >= MAX_AMMO_TYPES) return false;
    return ai.ammo[wi->ammo_type] > 0 || ai.clip[w] > 0;
}

void ai_give_default_weapon(ai_info &ai) {
    // Set before ai_add_weapon, because that ends in ai_choose_weapon, which calls this function
    // again for as long as the weapon is -1.
    ai.weapon = AI_DEFAULT_WEAPON;
    ai_add_weapon(ai, AI_DEFAULT_WEAPON, -1);
    if (ai.entity) entity_body_weapon_anims(ai.entity, AI_DEFAULT_WEAPON);
}

int ai_weapon_pref_rank(ai_info &ai) {
    // The return value is -1 in every case; what the call achieves is that a record without a
    // weapon gets the default one.
    if (ai.weapon < 0) ai_give_default_weapon(ai);
    return -1;
}

bool ai_choose_weapon(ai_info &ai, bool force) {
    entity *e = ai.entity;
    // Only bots choose for themselves; the local player and all other entities keep what they
    // have.
    if (!e || e == entity_local_player || !entity_is_bot(e)) return false;
    if (ai.weapon == -1) ai_give_default_weapon(ai);
    // Unforced calls go through about one time in eight, which spreads the choice over many calls.
    if (!force && crt_rand() % 8 != 0) return false;
    // The default weapon is the only candidate, so this brings a bot back to it and does nothing
    // when it already holds it.
    const int candidate = AI_DEFAULT_WEAPON;
    if (candidate == ai.weapon) return false;
    // The old weapon is taken off the body while ai.weapon still names it, and only then is the
    // new one stored.
    entity_body_weapon_off(e, ai.weapon);
    ai.weapon = candidate;
    entity_body_weapon_anims(e, candidate);
    return true;
}

// ---- readiness

bool ai_weapon_ready(const ai_info &ai) {
    return ai.flags & AI_FLAG_WEAPON_READY;
}
void ai_set_weapon_ready(ai_info &ai) {
    ai.flags |= AI_FLAG_WEAPON_READY;
}
void ai_clear_weapon_ready(ai_info &ai) {
    ai.flags &= ~uint32_t(AI_FLAG_WEAPON_READY);
}
bool ai_unholster_pending(const ai_info &ai) {
    return ai.flags & AI_FLAG_UNHOLSTER_ACTION;
}
bool ai_unholster_done(const ai_info &ai) {
    // Follows the delay flag, not the action flag that ai_unholster_pending reads, so both can be
    // true at once.
    return !(ai.flags & AI_FLAG_UNHOLSTER_DELAY);
}
bool ai_is_unholstering(const ai_info &ai) {
    // A negative timer value means it is not running, which must not pass for a running action.
    return ai.unholster_action_timer.value >= 0 && !timestamp_elapsed(ai.unholster_action_timer);
}

void ai_unholster(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    // On a turret nothing happens while the host lives. Once it is dying or gone, the evade phase
    // is cleared and the weapon can come out.
    if (ai.mode == AI_MODE_ON_TURRET) {
        const entity *host = entity_from_handle(e->host_handle);
        if (host && !entity_is_dying(host)) return;
        ai.evade_phase = 0;
    }
    if (!(ai.flags & AI_FLAG_UNHOLSTER_ACTION)) return;
    // Holds back a new attempt while the delay from the last one is still running; a timer that is
    // off does not block.
    if (ai.unholster_delay_timer.value >= 0 && !timestamp_elapsed(ai.unholster_delay_timer)) return;
    if (entity_is_dying(e) || !has_action(ai, EA_UNHOLSTER)) return;
    if (e->mesh) ymesh_stop_all_actions(e->mesh);
    start_action(ai, EA_UNHOLSTER);
    // The timer gets the length of the animation, 1.2 seconds becoming 1200 ms. Without a mesh it
    // is 0, so the next timer update ends the action at once.
    const float length =
        e->mesh ? ymesh_get_action_length(e->mesh, e->action_anims[EA_UNHOLSTER].motion) : 0.0f;
    timestamp_set(ai.unholster_action_timer, static_cast<int>(length * 1000.0f));
    const entity_info *c = cls(ai);
    timestamp_set(ai.unholster_delay_timer,
                  static_cast<int>((c ? c->unholster_delay : 0.0f) * 1000.0f));
}

void ai_ready_weapon(ai_info &ai) {
    entity *e = ai.entity;
    // Readying needs a live target and a finished unholstering, and does nothing once the weapon
    // is ready or the combat pose is on.
    if (!e || (e->flags & EF_COMBAT_POSE) || ai.mode == AI_MODE_INERT || ai_weapon_ready(ai) ||
        (ai.flags & AI_FLAG_UNHOLSTER_ACTION) || !target_valid(ai))
        return;
    // Without the animation the weapon is ready at once, and the combat pose flag is not set.
    if (!has_action(ai, EA_IDLE_TO_READY)) {
        ai_set_weapon_ready(ai);
        return;
    }
    if (class_has(ai, ECF_HUMANOID)) return;
    // The first call starts the animation and sets the flag, the following ones wait while it
    // plays, and the first one after it ends marks the weapon ready. Without the flag the
    // animation would start over.
    if (!(ai.flags & AI_FLAG_READYING)) {
        start_action(ai, EA_IDLE_TO_READY);
        ai.flags |= AI_FLAG_READYING;
        return;
    }
    if (action_playing(ai, EA_IDLE_TO_READY)) return;
    ai_set_weapon_ready(ai);
    ai.flags &= ~uint32_t(AI_FLAG_READYING);
    e->flags |= EF_COMBAT_POSE;
    const entity_info *c = cls(ai);
    // From here on this class has no primary weapon of its own. If it has no secondary one either
    // and cannot move, ai_max_range and ai_is_armed go by the rider in its seat.
    if (c && str_icmp(c->name.c_str(), "auto turret") == 0) ai.weapon = -1;
}

void ai_relax_weapon(ai_info &ai) {
    entity *e = ai.entity;
    // The reverse of ai_ready_weapon, for when the target is gone. The combat pose set at the end
    // of readying blocks it until that flag is cleared elsewhere.
    if (!e || !ai_weapon_ready(ai) || (e->flags & EF_COMBAT_POSE) || ai.mode == AI_MODE_INERT ||
        target_valid(ai) || class_has(ai, ECF_HUMANOID) || class_has(ai, ECF_FIRE_OUTSIDE_RANGE) ||
        entity_is_dying(e) || !has_action(ai, EA_READY_TO_IDLE))
        return;
    // Works over several calls like the readying, and the weapon counts as ready until the
    // animation has ended.
    if (!(ai.flags & AI_FLAG_RELAXING)) {
        start_action(ai, EA_READY_TO_IDLE);
        ai.flags |= AI_FLAG_RELAXING;
        return;
    }
    if (action_playing(ai, EA_READY_TO_IDLE)) return;
    ai.flags &= ~uint32_t(AI_FLAG_WEAPON_READY | AI_FLAG_RELAXING);
}

void ai_update_weapon_timers(ai_info &ai) {
    // The action timer is not turned off and stays elapsed, so the flag is what makes this happen
    // once. Without that test each call would push the next shot another 250 ms away.
    if (timestamp_elapsed(ai.unholster_action_timer) && (ai.flags & AI_FLAG_UNHOLSTER_ACTION)) {
        timestamp_set(ai.next_shot_timer, 250);
        ai.flags &= ~uint32_t(AI_FLAG_UNHOLSTER_ACTION);
    }
    if (timestamp_elapsed(ai.unholster_delay_timer)) {
        // This timer is turned off after use, so the flag is cleared once per delay.
        timestamp_reset(ai.unholster_delay_timer);
        ai.flags &= ~uint32_t(AI_FLAG_UNHOLSTER_DELAY);
    }
}

// ---- bursts and delayed launches

void ai_burst_step(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    // At most one shot per call, then the timer is armed with the weapon's burst delay: 0.1
    // seconds gives 100 ms. Starting a burst takes the timer as well as the count, because a timer
    // that is off never lets the first shot go.
    if (ai.burst_left > 0 && timestamp_elapsed(ai.burst_timer)) {
        entity_ai_fire(e, true);
        const weapon_info *wi = entity_weapon_class_get(ai.weapon);
        timestamp_set(ai.burst_timer, static_cast<int>((wi ? wi->burst_delay : 0.0f) * 1000.0f));
        --ai.burst_left;
    }
    // The secondary burst has its own count and timer, so both can fire in the same call.
    if (ai.alt_burst_left > 0 && timestamp_elapsed(ai.alt_burst_timer)) {
        entity_ai_fire_secondary(e, true);
        const weapon_info *wi = entity_weapon_class_get(ai.alt_weapon);
        timestamp_set(ai.alt_burst_timer,
                      static_cast<int>((wi ? wi->burst_delay : 0.0f) * 1000.0f));
        --ai.alt_burst_left;
    }
}

float entity_ai_grenade_arc_divisor(float d, int r) {
    float k;
    // The caller adds the up vector divided by the result to the forward one, so a larger value
    // means a flatter throw. At 13 with r = 0 it is 34 / 17 = 2, so half the up vector is added;
    // at 30 the middle formula meets 1, a throw 45 degrees above the aim. For r from -4 to 4 the
    // result varies from 0.75 to 1.25 times that.
    if (d > 30.0f)
        k = 1.0f;
    else if (d >= 3.0f)
        k = 34.0f / (d + 4.0f);
    else
        k = 5.0f;
    return (1.0f + 0.0625f * static_cast<float>(r)) * k;
}

void ai_launch_delayed_projectiles(ai_info &ai) {
    entity *e = ai.entity;
    // The weapon held now is what gets launched, even if another was held when the timer was set.
    if (!e || ai.weapon < 0 || ai.weapon >= weapon_count) return;
    if (e == entity_local_player && e->player) return;
    const weapon_info &wi = weapon_info_table[ai.weapon];
    const entity_info *c = cls(ai);
    for (timestamp &t : ai.launch_timers) {
        if (!timestamp_elapsed(t)) continue;
        // Turned off before the launch, so that one arming gives one projectile.
        timestamp_reset(t);
        vector pos = e->eye_pos;
        matrix orient = e->eye_orient;
        const bool grenade = ai.weapon == weapon_fixed_type[WEAPON_GRENADE];
        if (wi.flags & WIF_FROM_EYE) {
            const object *target = obj_from_handle(ai.target);
            if (grenade && target) {
                // The sum of the two horizontal offsets, not the straight distance: 3 across and 4
                // along count as 7. Height plays no part.
                const float d =
                    std::fabs(target->pos.x - e->pos.x) + std::fabs(target->pos.z - e->pos.z);
                const float g = entity_ai_grenade_arc_divisor(d, crt_rand() % 9 - 4);
                vector dir = e->eye_orient.fvec + e->eye_orient.uvec * (1.0f / g);
                vector_normalize_safe(dir);
                matrix_from_fvec(orient, dir);
            }
        } else {
            // The projectile starts at the muzzle but flies along the eye's direction, unless the
            // class flag asks for the muzzle's own orientation.
            matrix muzzle = orient;
            entity_get_muzzle_pos(e, ai.weapon, &pos, &muzzle, ai.muzzle_index,
                                  !entity_weapon_class_is_secondary(ai.weapon));
            if (c && (c->flags2 & ECF2_DROOLS_SLIME)) orient = muzzle;
        }
        if (!entity_hook.weapon_create) continue;
        // Marks grenades thrown by an entity that is not a player.
        const uint32_t flags = grenade && !e->player ? WEAPON_OBJ_AI_GRENADE : 0;
        entity_hook.weapon_create(ai.weapon, e->handle, pos, orient, flags);
    }
}

void ai_stop_special_action(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || !ai_special_action_playing(ai)) return;
    // Stops everything the mesh is playing, not just the fidget action.
    if (e->mesh) ymesh_stop_all_actions(e->mesh);
    e->fidget_action = -1;
}

bool ai_special_action_playing(const ai_info &ai) {
    const entity *e = ai.entity;
    return e && e->fidget_action >= 0 && action_playing(ai, e->fidget_action);
}

bool ai_fire_action_time_left(const ai_info &ai) {
    return ai.entity && motion_has_time_left(ai.entity, ai.entity->event_action_motion);
}

void ai_stop_firing(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    // True only with a mesh present, so the mesh can be used here unchecked. An action that has
    // already run out keeps its motion number.
    if (motion_has_time_left(e, e->event_action_motion)) {
        ymesh_stop_all_actions(e->mesh);
        e->event_action_motion = -1;
    }
    e->flags &= ~uint32_t(EF_CUSTOM_DEATH);
    e->forced_state = -1;
    ai_stop_special_action(ai);
}

// ---- shared operations

bool ai_get_target_pos(const ai_info &ai, vector &out) {
    const object *t = obj_from_handle(ai.target);
    // Without a target, out keeps what it held.
    if (!t) return false;
    out = t->pos;
    const entity *te = t->type == OBJ_ENTITY ? static_cast<const entity *>(t) : nullptr;
    // A flyer taller than the target aims above its position by half the difference in height: 2.0
    // against 1.6 raises the point by 0.2.
    if (te && ai.entity && flies(ai.entity) && entity_is_running(te) && ai.height > te->ai.height)
        out.y += 0.5f * (ai.height - te->ai.height);
    return true;
}

void ai_get_aim_point(const ai_info &ai, object *target, vector &out) {
    if (!target) return;
    const int m = entity_movemode_id(ai.entity);
    // These movement modes and a crouching shooter aim at the target's position; the others aim
    // 0.1 below its eye point.
    if (m == MOVEMODE_SUB || m == MOVEMODE_FIGHTER ||
        (ai.entity && (ai.entity->flags & EF_CROUCHING))) {
        out = target->pos;
        return;
    }
    obj_get_eye_pos(target, out);
    out.y -= 0.1f;
}

float ai_weapon_range(const ai_info &ai, bool primary) {
    // The fixed range applies to both weapons and needs no weapon class.
    if (ai.fixed_range_on == 1) return ai.fixed_range;
    const weapon_info *wi = entity_weapon_class_get(primary ? ai.weapon : ai.alt_weapon);
    // 0.5 is also the answer for an empty slot, so an unarmed record still has a short range.
    return wi ? wi->ai_attack_range_cur : 0.5f;
}

float ai_max_range(const ai_info &ai) {
    // The walk goes on while the rider is itself an unarmed, immobile host. The limit of 8 steps
    // ends it should the riders form a circle.
    const ai_info *a = &ai;
    // An unarmed immobile host ranges with its gunner, however deep.
    for (int depth = 0; depth < 8 && a->weapon < 0 && a->alt_weapon < 0; ++depth) {
        const ai_info *g = gunner_of(*a);
        if (!g || g == a) break;
        a = g;
    }
    return std::max(ai_weapon_range(*a, true), ai_weapon_range(*a, false));
}

bool ai_is_armed(const ai_info &ai) {
    // The same walk as in ai_max_range. Running into the step limit counts as unarmed.
    const ai_info *a = &ai;
    for (int depth = 0; depth < 8; ++depth) {
        if (a->weapon >= 0 || a->alt_weapon >= 0) return true;
        const ai_info *g = gunner_of(*a);
        if (!g || g == a) return false;
        a = g;
    }
    return false;
}

bool ai_is_melee_only(const ai_info &ai) {
    const weapon_info *wi = entity_weapon_class_get(ai.weapon);
    // An empty primary slot has no class, so an unarmed record is not melee only.
    return wi && ai.alt_weapon < 0 && (wi->flags & WIF_MELEE);
}

void ai_add_move_request(ai_info &ai, const vector &direction, float factor) {
    // A zero direction asks for nothing.
    if (vector_is_zero(direction)) return;
    // Only the direction counts, not its length: (0, 0, 5) with factor 2 adds (0, 0, 2). Requests
    // add up, so opposite ones cancel out.
    vector d = direction;
    vector_normalize(d);
    ai.move_request += d * factor;
}

void ai_set_target_pos(ai_info &ai, const vector &point) {
    ai.target_set_pos = point;
    // Set to 0, the timer has already elapsed when the new point is first looked at.
    timestamp_set(ai.target_set_timer, 0);
}
