/*
 * Picks targets for AI entities, decides when they may shoot, and turns hits, noises and fire into
 * new modes, targets and timers. Firing runs from ai_target_and_fire through ai_aim_and_fire to
 * ai_can_fire_primary, which trusts the visibility flags that ai_update_visibility refreshed
 * earlier. Reactions such as flight, panic and investigation mostly write to the entity's ai_info
 * and request a path. Voice lines and noises are limited by timers that all entities share.
 * Several requests are only flags, raised in one call and consumed by a later one, as with cover
 * and closeness to the target. ai_combat_install connects the entry points to the hooks, so
 * callers reach this code through them only after it has run.
 */
#include "gamesrc/ai/ai_requests.h"

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity_personas.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/level/event_numbers.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "g_solid/solid.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Row: the AI's team; column: the candidate's. 1 = hostile.
constexpr uint8_t team_relation[4][4] = {{0, 0, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}};

// The one pending go-to of the level.

int rand_span(int lo, int hi) {
    // Both ends are included: rand_span(200, 399) has 200 possible results. hi must not be below
    // lo, since hi == lo - 1 would divide by zero.
    return lo + crt_rand() % (hi - lo + 1);
}

const entity_info *cls(const entity *e) {
    return e ? entity_class_of(e) : nullptr;
}
// A null entity or one without a class has no flags, so callers may test before they check the
// pointer.
bool class_has(const entity *e, uint32_t flag) {
    const entity_info *c = cls(e);
    return c && (c->flags & flag);
}
bool alive(const entity *e) {
    return e && !entity_is_dying(e) && e->life > 0.0f;
}
// The type test is what makes the downcast valid; null and other object types both give null.
entity *as_entity(object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}
int difficulty() {
    // The clamp keeps the value usable as an index into ai_search_interval and bounds the
    // arithmetic done with it elsewhere, such as 8 - difficulty().
    return std::clamp(game_get_difficulty(), 0, 3);
}
int search_interval() {
    return ai_search_interval[difficulty()];
}
bool line_clear(const vector &from, const vector &to, float radius, int flags, const object *a,
                const object *b) {
    return !collide_line_entities(from, to, radius, flags, a, b, nullptr);
}
bool is_weapon_type(int w, weapon_fixed which) {
    // An entity without a weapon has a negative index, which must not match a fixed slot that
    // holds a negative value as well.
    return w >= 0 && weapon_fixed_type[which] == w;
}
float sound_ms(int sound) {
    return sound >= 0 ? snd_get_length(sound) * 1000.0f : 0.0f;
}
// Returns -1 for a silent or classless entity. Callers treat any negative sound as nothing to say,
// so they need no test of their own.
int persona_line(const entity *e, int (*line)(int persona)) {
    const entity_info *c = cls(e);
    if (!c || (e->flags2 & EF2_SILENT)) return -1;
    return line(c->persona);
}
void weapon_off(ai_info &ai) {
    // The index test has to come first because ai.weapon is -1 when no weapon is held and
    // weapon_on is indexed with it.
    if (ai.weapon >= 0 && ai.weapon_on[ai.weapon] && ai.entity)
        entity_weapon_off(ai.entity->handle, ai.weapon);
}
void set_speed(entity *e, int speed) {
    entity_set_speed_mode(e, speed);
}
bool disguise_alert_running() {
    return undercover_alert_is_on();
}

// The current weapon becomes w: the old one off, its timers expired and
// the animations switched.
void make_current(ai_info &ai, int w) {
    if (w < 0 || ai.weapon == w) return;
    // Must precede the assignment below, since weapon_off acts on whatever ai.weapon holds.
    weapon_off(ai);
    ai.weapon = w;
    // This also cancels the pause before firing that an alert or startle line put on the same
    // timer.
    timestamp_set(ai.fire_delay_timer, 0);
    timestamp_set(ai.next_shot_timer, 0);
    ai.burst_left = 0;
    entity_body_weapon_anims(ai.entity, w);
}

void arm_fight_line(ai_info &ai);

// Compares the first len characters without regard to case. A name shorter than the word fails at
// its terminator: "heal" against "health" stops at index 4. The casts matter because tolower is
// undefined for negative char values.
bool starts_with_word(const char *name, const char *word, size_t len) {
    for (size_t i = 0; i < len; i++)
        if (!name[i] || std::tolower(static_cast<unsigned char>(name[i])) !=
                            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

} // namespace

// True for a player's own entity and also for any object a player rides, found by searching the
// entity list for a player whose host is this object.
bool ai_player_driven(object *o) {
    if (!o) return false;
    if (obj_is_player_entity(o)) return true;
    for (entity *r = entity_first(); r; r = entity_next(r))
        if (r->host_handle == o->handle && obj_is_player_entity(r)) return true;
    return false;
}

// In split screen one living player is enough to answer false. Otherwise only the local player
// pointer counts, so a dead local player still passes for present while it is set.
bool ai_no_player_entity() {
    if (splitscreen_active()) {
        for (entity *e = entity_first(); e; e = entity_next(e))
            if (entity_has_player(e) && !(e->object::flags & OF_DEAD)) return false;
        return true;
    }
    return entity_local_player == nullptr;
}

// ---- targets

bool ai_in_fov(const entity *e, const object *o) {
    if (!e || !o) return false;
    vector d = o->pos - e->pos;
    vector_normalize_safe(d);
    // fov_cos is the cosine of half the view angle: 0.5 accepts directions up to 60 degrees off
    // the eye's forward axis. Distance and walls play no part here.
    return vector_dot(d, e->eye_orient.fvec) >= e->fov_cos;
}

// Hostility comes from the team table or from a personal grudge in a->ai.attackers. It is not
// symmetric: team 3 is hostile to team 1, but team 1 turns on nobody until an attacker is listed.
// Teams outside 0 to 3 rely on the list alone.
bool ai_is_hostile(entity *a, const entity *c) {
    if (!a || !c) return false;
    if (a->team >= 0 && a->team < 4 && c->team >= 0 && c->team < 4 &&
        team_relation[a->team][c->team])
        return true;
    varray<int32_t> &list = a->ai.attackers;
    for (int32_t i = 0; i < list.count;) {
        object *o = obj_from_handle(list.data[i]);
        if (!o || (o->flags & OF_DEAD)) {
            // Dead or vanished attackers are dropped during the walk. The index stays put because
            // the removal brings an unvisited entry into this slot.
            varray_remove(list, i);
            continue;
        }
        if (list.data[i] == c->handle) return true;
        i++;
    }
    return false;
}

// Returns the handle of the nearest hostile that passes every filter, or -1. It is not a pure
// query: it consumes and toggles flags in a->ai, and ai_is_hostile prunes the attacker list.
int32_t ai_choose_target(entity *a, float range) {
    if (!a) return -1;
    ai_info &ai = a->ai;
    float best_d = range;
    int32_t best = -1;
    bool player_best = false;
    // Outside netgames distances count as they are, and one within range
    // lies within it along each axis: only the figures of that square are
    // looked at, in the same order.
    static object *near[OBJ_MAX_OBJECTS];
    // near_count stays -1 when the index cannot be used, which makes first and after walk the
    // whole entity list. The near array is static, so its contents last only until the next call.
    int near_count = -1, next_near = 0;
    if (obj_index_ready() && !entity_ai_in_netgame_or_split())
        near_count = obj_index_near(a->pos, range, OBJ_INDEX_ENTITIES, near);
    auto first = [&]() -> entity * {
        if (near_count < 0) return entity_first();
        return next_near < near_count ? static_cast<entity *>(near[next_near++]) : nullptr;
    };
    auto after = [&](entity *c) -> entity * {
        if (near_count < 0) return entity_next(c);
        return next_near < near_count ? static_cast<entity *>(near[next_near++]) : nullptr;
    };
    for (entity *c = first(); c; c = after(c)) {
        if (c == a) continue;
        float s = 1.0f;
        bool player_pick = false;
        if (ai_player_driven(c)) {
            if (ai_ignore_players) continue;
            if (entity_ai_in_netgame_or_split()) {
                // In netgames and split screen players seem closer as difficulty rises. At
                // difficulty 3 the factor is 0.4: a player 20 away counts as 8, and a range of 100
                // reaches one 250 away. A lookup limited to the plain range would miss that
                // player, hence the full list in this mode.
                s = 1.0f - 0.2f * difficulty();
                player_pick = true;
            }
        }
        if (entity_is_dying(c) || (c->object::flags & (OF_DEAD | OF_HIDDEN)) ||
            c->ai.mode == AI_MODE_INERT || !ai_is_hostile(a, c))
            continue;
        const float d = vector_fast_distance(a->pos, c->pos) * s;
        if (!(d < range)) continue;
        // A disguise holds only while no alert runs, the weapon is holstered, no shot was fired in
        // the last second, no corpse is carried and the distance stays above 4. Failing any one of
        // these makes the candidate an ordinary target.
        if ((c->ai.flags & AI_FLAG_DISGUISED) && !entity_carries_corpse(c) &&
            !disguise_alert_running() &&
            (c->last_shot_timer.value < 0 || timestamp_time_since(c->last_shot_timer) > 1000) &&
            entity_weapon_holstered(c) && d > 4.0f) {
            // Someone else already attacking the disguised candidate gives it away to this entity
            // too.
            bool attacked = false;
            for (entity *o = entity_first(); o && !attacked; o = entity_next(o))
                attacked = o != a && o->ai.mode == AI_MODE_ATTACK && o->ai.target == c->handle;
            if (!attacked) continue;
        }
        if ((ai.flags & AI_FLAG_PLAYERS_ONLY) && !obj_is_player_entity(c)) continue;
        // A motion watcher notices only candidates that did something within the last 0.2 seconds.
        if (ai.mode == AI_MODE_WATCH_MOTION &&
            level.level_time - entity_last_activity_time(c) > 0.2f)
            continue;
        if (!(ai.flags & AI_FLAG_SEE_ALL_ONCE) && !ai_in_fov(a, c)) continue;
        // The waiver of the view cone is spent on the first candidate to get this far, even if the
        // line of sight test below rejects it.
        ai.flags &= ~AI_FLAG_SEE_ALL_ONCE;
        vector from;
        // The ray starts in turn from the eye and from the body position. The flag survives the
        // call, so a candidate hidden from one origin can be found from the other in a later
        // search.
        if (ai.flags & AI_FLAG_LOS_FROM_EYE) {
            from = a->eye_pos;
            ai.flags &= ~AI_FLAG_LOS_FROM_EYE;
        } else {
            from = a->pos;
            ai.flags |= AI_FLAG_LOS_FROM_EYE;
        }
        if (collide_line_level(from, c->eye_pos, 3, nullptr)) continue;
        if (d < best_d) {
            best_d = d;
            best = c->handle;
            if (player_pick) player_best = true;
        }
    }
    // In split screen, unless a player was picked, a valid current target is kept two times out of
    // three, even when the search found something else or nothing.
    if (splitscreen_active() && !player_best && obj_from_handle(ai.target) && crt_rand() % 3 != 0)
        return ai.target;
    return best;
}

// Refreshes the cached answers the firing code reads: whether body and eyes of t are visible and
// whether a friend stands in the line of fire. Until the timer runs out the old answers stand, so
// they can be up to about 0.4 seconds old.
void ai_update_visibility(ai_info &ai, object *t) {
    entity *e = ai.entity;
    if (!e || !t || !timestamp_elapsed(ai.visibility_timer)) return;
    const weapon_info *wi = entity_weapon_class_get(ai.weapon);
    const bool no_through = wi && (wi->flags2 & WIF2_NO_FIRE_THROUGH);
    // Weapons that cannot fire through things are checked twice as often, every 100 to 199 ms
    // rather than 200 to 399.
    timestamp_set(ai.visibility_timer, no_through ? rand_span(200, 399) / 2 : rand_span(200, 399));
    const int flags = no_through ? 0x21 : 0x27;
    const float r = std::max(e->radius, t->radius) + 0.1f;
    vector eye = t->pos;
    obj_get_eye_pos(t, eye);
    ai.target_visible = line_clear(e->eye_pos, t->pos, r, flags, e, t);
    ai.target_eye_visible = line_clear(e->eye_pos, eye, r, flags, e, t);
    vector muzzle = e->eye_pos;
    matrix muzzle_orient;
    entity_get_muzzle(e, ai.weapon, &muzzle, &muzzle_orient);
    ai.friend_in_fire_line =
        ai_friend_in_line_of_fire(e->handle, t->handle, muzzle, t->pos) ? 1 : 0;
    // A sighting refreshes the last seen time and steers path planning. Attack submode 3 may plan
    // again at once; otherwise, with the target within weapon range, the next try is put off by
    // half a second.
    if (ai.target_visible || ai.target_eye_visible) {
        ai.target_seen_time = level.level_time;
        if (ai.mode == AI_MODE_ATTACK && ai.submode == 3)
            timestamp_set(ai.path_retry_timer, 0);
        else if (vector_distance(e->pos, t->pos) <= ai_max_range(ai))
            timestamp_set(ai.path_retry_timer, 500);
    }
}

// Non-sentient entities search only as sentries. Team 1 searches only without a valid target and
// once somebody has attacked it. The others search unless they are already attacking a living
// entity of another team.
bool ai_can_look_for_enemies(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return false;
    if (!entity_is_sentient(e) && ai.mode != AI_MODE_SENTRY) return false;
    entity *t = as_entity(obj_from_handle(ai.target));
    if (e->team == 1) return !obj_from_handle(ai.target) && ai.attackers.count > 0;
    return !(ai.mode == AI_MODE_ATTACK && t && alive(t) && t->team != e->team);
}

namespace {

void say_alert(ai_info &ai, object *o) {
    entity *e = ai.entity;
    // A negative value means the timer was never started, so the first alert passes.
    if (!timestamp_elapsed(ai_alert_voice_timer) && ai_alert_voice_timer.value >= 0) return;
    if (!class_has(e, ECF_HUMANOID) || !alive(e) || !ai_is_armed(ai) || entity_in_vehicle(e))
        return;
    entity *oe = as_entity(o);
    int sound = -1;
    if (oe && (oe->ai.flags & AI_FLAG_DISGUISED))
        sound = persona_line(e, persona_sound_under_alert);
    if (sound < 0) sound = persona_line(e, persona_sound_alert);
    if (sound >= 0) entity_say(e, sound, false);
    // The noise goes out even when no voice line was found, so nearby entities are alerted either
    // way.
    ai_alert_noise(o ? o->handle : -1, e->pos, 10.0f, true);
    // Firing waits for the line to end. A 1.2 second line delays the first shot by 1450 ms and the
    // next alert line by 7200 to 11199 ms, for all speakers together.
    const int len = static_cast<int>(sound_ms(sound) + 0.5f);
    timestamp_set(ai.fire_delay_timer, len + 250);
    timestamp_set(ai_alert_voice_timer, rand_span(0, 3999) + len + 6000);
}

} // namespace

void ai_look_for_enemies(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || !timestamp_elapsed(ai.search_timer)) return;
    // The search reaches at least 100, so short-ranged entities still notice distant enemies.
    const float range = std::max(ai_max_range(ai), 100.0f);
    const int32_t found = ai_choose_target(e, range);
    timestamp_set(ai.search_timer, search_interval());
    object *f = obj_from_handle(found);
    if (!f) return;
    if (ai.mode == AI_MODE_WAITING || (ai.mode == AI_MODE_WAYPOINTS && e->team == 0)) {
        const entity_info *c = cls(e);
        // Must run before ai_set_target, because it compares with the previous target. A new
        // target, a valid alarm event and a class startle sound together give the startle
        // reaction; anything else gives the full alert. The startle noise is not alarming:
        // listeners take the target but do not go to look.
        if (found == ai.target || ai_event_type(ai.alarm_event) < 0 || !c || c->startle_sound < 0) {
            say_alert(ai, f);
        } else {
            int sound = foley_random_sound(c->startle_sound);
            if (sound >= 0) entity_say(e, sound, false);
            ai_alert_noise(found, e->pos, 10.0f, false);
            timestamp_set(ai.fire_delay_timer, static_cast<int>(sound_ms(sound) + 0.5f) + 250);
        }
    }
    ai_set_target(ai, found);
    ai_start_attack(ai);
}

void ai_set_target(ai_info &ai, int32_t handle) {
    entity *e = ai.entity;
    // Setting the same target again returns early, so its timers and last seen time are not
    // restarted.
    if (handle == ai.target) return;
    // An entity can never target itself; its own handle clears the target instead.
    if (e && handle == e->handle) {
        ai.target = -1;
        return;
    }
    if (!e || (!entity_is_sentient(e) && ai.mode != AI_MODE_SENTRY)) return;
    object *o = obj_from_handle(handle);
    if ((ai.flags & AI_FLAG_PLAYERS_ONLY) && handle != -1 && !obj_is_player_entity(o)) return;
    // Recording the target as an attacker makes ai_is_hostile accept it whatever its team, so
    // later searches can find it again.
    if ((ai.mode == AI_MODE_ATTACK || ai.mode == AI_MODE_FLEE) && handle != -1 &&
        varray_find(ai.attackers, handle) < 0)
        varray_push(ai.attackers, handle);
    if (handle != -1) ai.target_seen_time = level.level_time;
    ai.target = handle;
    if (o) {
        ai_set_target_pos(ai, o->pos);
        timestamp_set(ai.target_set_timer, 0);
    }
    // Visibility of the old target says nothing about the new one, so the next
    // ai_update_visibility call must measure again.
    timestamp_set(ai.visibility_timer, 0);
}

// ---- firing

bool ai_target_and_fire(ai_info &ai) {
    // Between searches the current target is used. The result is no sign that a shot was fired:
    // true comes back when an investigation turns into an attack or when ai_aim_and_fire reports
    // closeness to the target.
    entity *e = ai.entity;
    if (!e) return false;
    int32_t cand = ai.target;
    if (timestamp_elapsed(ai.search_timer)) {
        // This search reaches only 25. If it finds nobody, ai.target stays as it is but this call
        // does not fire.
        cand = ai_choose_target(e, 25.0f);
        // Visibility here still refers to the target held before the search, not to the new
        // candidate.
        if (ai.target_visible) {
            ai.flags |= AI_FLAG_FACE_TARGET;
            if (ai.mode == AI_MODE_INVESTIGATE && !(ai.flags & AI_FLAG_SEEKING_ITEM)) {
                ai_start_attack(ai);
                // The early return skips the common rearming below, so the search timer has to be
                // set here too.
                timestamp_set(ai.search_timer, search_interval());
                return true;
            }
        }
        timestamp_set(ai.search_timer, search_interval());
    }
    if (cand == -1) return false;
    if (object *o = obj_from_handle(cand)) {
        ai_update_visibility(ai, o);
        ai_set_target(ai, cand);
    }
    return ai_aim_and_fire(ai);
}

bool ai_aim_and_fire(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return false;
    const entity_info *c = cls(e);
    entity *t = as_entity(obj_from_handle(ai.target));
    // A class with a melee weapon switches by distance on each call. With an attack range of 2, a
    // target 1.5 away gives 2.25 < 4 and melee is taken; at 2 or more the primary returns. A
    // missing weapon class gives range 0, hence the primary.
    if (c && c->default_melee >= 0 && t) {
        const weapon_info *mw = entity_weapon_class_get(c->default_melee);
        const float r = mw ? mw->ai_attack_range_cur : 0.0f;
        make_current(ai, vector_distance_squared(e->pos, t->pos) < r * r ? c->default_melee
                                                                         : c->default_primary);
    }
    if (!ai_fire_enabled || !ai_weapon_ready(ai) || ai_special_action_playing(ai) ||
        entity_is_reloading(e))
        return false;
    // Drawing the weapon takes up this call; a shot has to wait for a later one.
    if (ai.flags & AI_FLAG_UNHOLSTER_ACTION) {
        ai_unholster(ai);
        return false;
    }
    if ((ai.fire_delay_timer.value >= 0 && !timestamp_elapsed(ai.fire_delay_timer)) ||
        ai.friend_in_fire_line)
        return false;
    const weapon_info *wi = entity_weapon_class_get(ai.weapon);
    if (t && wi &&
        (is_weapon_type(ai.weapon, WEAPON_ROCKET_LAUNCHER) ||
         is_weapon_type(ai.weapon, WEAPON_SHOULDER_CANNON))) {
        const float dist = vector_distance(e->pos, t->pos);
        // An explosive weapon is swapped for the default one when the target is within half its
        // damage radius, for instance nearer than 3 with a radius of 6.
        if (dist < 0.5f * wi->damage_radius_cur) {
            ai_take_default_weapon(ai);
            return false;
        }
        vector muzzle = e->eye_pos, eye = t->pos;
        matrix muzzle_orient;
        entity_get_muzzle(e, ai.weapon, &muzzle, &muzzle_orient);
        obj_get_eye_pos(t, eye);
        vector d = eye - muzzle;
        vector_normalize_safe(d);
        // The first stretch of the flight, one damage radius long, must be free, or the rocket
        // could burst close to the shooter.
        if (!line_clear(muzzle, muzzle + d * wi->damage_radius_cur, 1.3f, 0x21, e, t)) return false;
    }
    // The call goes on after the switch, and ai_can_fire_primary looks the weapon up afresh, so it
    // judges the new one.
    if (t && is_weapon_type(ai.weapon, WEAPON_GRENADE) && vector_distance(e->pos, t->pos) <= 4.0f)
        ai_take_default_weapon(ai);
    bool stop = false;
    // A shot normally returns false. Only in a netgame or split screen, close to the target, does
    // it return true, with AI_FLAG_NEAR_TARGET raised for ai_frame_requests.
    if (ai_can_fire_primary(ai, &stop)) {
        entity_ai_fire(e, false);
        if (entity_ai_in_netgame_or_split() && ai_near_target(e)) return true;
        return false;
    }
    // A weapon still running after firing became impossible keeps going for 1 to 2 seconds, unless
    // fire is being held, in which case it stops at once. The timer is reset afterwards so that
    // the next stop draws a new delay.
    if (stop && ai.weapon >= 0 && ai.weapon_on[ai.weapon]) {
        if (ai.weapon_off_timer.value < 0)
            timestamp_set(ai.weapon_off_timer,
                          (ai.flags & AI_FLAG_HOLD_FIRE) ? 0 : rand_span(1000, 1999));
        if (timestamp_elapsed(ai.weapon_off_timer)) {
            weapon_off(ai);
            timestamp_reset(ai.weapon_off_timer);
        }
    }
    return false;
}

// Besides the answer, stop tells the caller what to do with a running weapon. It starts as true,
// for a lost, dead or unreachable target, and is set to false where the refusal should leave the
// weapon running, such as the pause between two shots.
bool ai_can_fire_primary(ai_info &ai, bool *stop) {
    entity *e = ai.entity;
    *stop = true;
    object *to = obj_from_handle(ai.target);
    if (!e || !to) return false;
    if (ai.next_shot_timer.value >= 0 && !timestamp_elapsed(ai.next_shot_timer)) {
        *stop = false;
        return false;
    }
    if (!ai.target_visible && !ai.target_eye_visible && !(ai.flags & AI_FLAG_ALWAYS_SEES_TARGET))
        return false;
    if (to->life <= 0.0f) return false;
    // Falling also holds fire for another 100 to 400 ms, so shooting does not resume the moment
    // the entity lands.
    if (entity_is_falling(e)) {
        ai.flags |= AI_FLAG_HOLD_FIRE;
        timestamp_set_random(ai.hold_fire_timer, 100, 400);
        return false;
    }
    // The choice can change ai.weapon, so it must come before the weapon class is read.
    if (entity_ai_in_netgame_or_split()) ai_choose_weapon(ai, false);
    const weapon_info *wi = entity_weapon_class_get(ai.weapon);
    if (!wi) {
        *stop = false;
        return false;
    }
    const bool outside = class_has(e, ECF_FIRE_OUTSIDE_RANGE);
    // Outside netgames and split screen an entity following a path does not shoot, unless its
    // class may fire outside its range.
    if (!entity_ai_in_netgame_or_split() && !outside && ai.submode == AI_SUBMODE_ON_PATH)
        return false;
    const float dist = vector_distance(e->pos, to->pos);
    if (dist > wi->range) return false;
    if (ai.flags & AI_FLAG_HOLD_FIRE) return false;
    // Those who stand their ground obey the AI weapon range, which is checked apart from the
    // weapon's full range above.
    if (!outside && ai.attack_style == ATTACK_STYLE_STAND_GROUND &&
        ai_weapon_range(ai, true) < dist)
        return false;
    vector aim;
    ai_get_aim_point(ai, to, aim);
    vector d = aim - e->eye_pos;
    vector_normalize_safe(d);
    // The eye must point within about 26 degrees of the aim point, which need not be the target's
    // position.
    if (vector_dot(d, e->eye_orient.fvec) < 0.9f) return false;
    // A turret head waits until its host is ready as well, without shutting down a weapon that is
    // already on.
    if (ai.flags & AI_FLAG_TURRET_HEAD) {
        entity *host = entity_from_handle(e->host_handle);
        if (host && !ai_weapon_ready(host->ai)) {
            *stop = false;
            return false;
        }
    }
    if (ai.flags & AI_FLAG_AUTO_TURRET) {
        *stop = false;
        return false;
    }
    // Reached only once a shot is allowed, so the fight line is timed from real combat.
    arm_fight_line(ai);
    return true;
}

namespace {

// One other living team 0 humanoid with its weapon drawn, attacking the same target, is enough.
// The result chooses between the lines for a lone fighter and for several.
bool target_shared(const ai_info &ai) {
    for (entity *o = entity_first(); o; o = entity_next(o))
        if (o != ai.entity && o->team == 0 && alive(o) && class_has(o, ECF_HUMANOID) &&
            !(o->object::flags & OF_HIDDEN) && !entity_weapon_holstered(o) &&
            o->ai.mode == AI_MODE_ATTACK && o->ai.target == ai.target)
            return true;
    return false;
}

// Starts the shared countdown only if it is not already running; otherwise each shot would push
// the line further away.
void arm_fight_line(ai_info &ai) {
    if (class_has(ai.entity, ECF_HUMANOID) && ai.mode == AI_MODE_ATTACK &&
        ai_fight_line_timer.value < 0)
        timestamp_set(ai_fight_line_timer,
                      target_shared(ai) ? rand_span(6000, 9999) : rand_span(7000, 9999));
}

} // namespace

bool ai_can_fire_secondary(ai_info &ai) {
    entity *e = ai.entity;
    object *t = obj_from_handle(ai.target);
    const weapon_info *wi = entity_weapon_class_get(ai.alt_weapon);
    if (!e || !t || !wi) return false;
    if (ai.next_alt_shot_timer.value >= 0 && !timestamp_elapsed(ai.next_alt_shot_timer))
        return false;
    const bool sees_all = ai.flags & AI_FLAG_ALWAYS_SEES_TARGET;
    if (!ai.target_visible && !ai.target_eye_visible && !sees_all) return false;
    const float d = vector_fast_distance(e->pos, t->pos);
    // The minimum distance keeps both bodies out of the blast: with a damage radius of 5 and two
    // radii of 0.6, nothing nearer than 6.2 is fired at.
    if (d > wi->range || d < wi->damage_radius_cur + e->radius + t->radius) return false;
    vector muzzle = e->eye_pos;
    entity_get_secondary_muzzle_pos(e, muzzle);
    vector dir = t->pos - muzzle;
    // For walkers only the horizontal direction counts, so a target above or below does not fail
    // the facing test. The limit of 0.95 is about 18 degrees.
    if (entity_is_walking(e)) dir.y = 0.0f;
    vector_normalize_safe(dir);
    if (vector_dot(dir, e->orient.fvec) < 0.95f) return false;
    if (!sees_all && collide_line_level(muzzle, t->pos, 3, nullptr)) return false;
    arm_fight_line(ai);
    return true;
}

void ai_fire_secondary_step(ai_info &ai) {
    entity *e = ai.entity;
    // ai_can_fire_secondary comes last because it starts the fight line timer as a side effect,
    // which a veto from the other tests must prevent. The enable value has to be exactly 1 here,
    // while primary fire accepts anything but 0.
    if (!e || ai_fire_enabled != 1 || !ai_weapon_ready(ai) || entity_is_brannoc(e) ||
        ai_special_action_playing(ai) || !ai_can_fire_secondary(ai))
        return;
    entity_ai_fire_secondary(e, false);
}

// The timer is shared, so the first eligible attacker to get here after it expires speaks for
// everyone. It is reset even if no sound was found, which lets arm_fight_line start it again.
void ai_fight_line(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || (e->flags2 & EF2_SILENT) || !alive(e) || entity_in_vehicle(e) ||
        ai.mode != AI_MODE_ATTACK || !timestamp_elapsed(ai_fight_line_timer))
        return;
    const int sound =
        persona_line(e, target_shared(ai) ? persona_sound_fight_mult : persona_sound_fight_single);
    if (sound >= 0) entity_say(e, sound, false);
    timestamp_reset(ai_fight_line_timer);
}

// ---- requests

void ai_on_hit(ai_info &ai, int32_t attacker, float, bool stuck) {
    entity *e = ai.entity;
    if (!e) return;
    const int m = ai.mode;
    // These modes are not interrupted by hits. The exception is a turret gunner with something
    // stuck to it, who panics.
    if (m == AI_MODE_INERT || m == AI_MODE_LOOK_AT || m == AI_MODE_SHOOT_AT ||
        m == AI_MODE_TURRET_GUNNER) {
        if (m == AI_MODE_TURRET_GUNNER && stuck) ai_panic(ai, frand_range(5.0f, 10.0f), false);
        return;
    }
    if (!entity_is_sentient(e) || class_has(e, ECF_JEEP)) return;
    // Something stuck to a humanoid means panic for 5 to 10 seconds whoever caused it, so this
    // precedes the attacker checks.
    if (class_has(e, ECF_HUMANOID) && stuck && !class_has(e, ECF_SLIPPERY)) {
        ai_panic(ai, frand_range(5.0f, 10.0f), false);
        return;
    }
    object *a = obj_from_handle(attacker);
    if (!a || (a->flags & OF_DEAD) || a == e) return;
    ai_stop_special_action(ai);
    ai_stop_firing(ai);
    if (entity_voice_playing(e)) entity_stop_voice(e);
    bool flight = false;
    // In this mode ai_flee_from sends the entity for health instead of running away, so flight
    // here means breaking off to heal. Failing that, an entity with more than 25 life has a one in
    // five chance of asking for cover, which ai_cover_request_step carries out.
    if (entity_ai_in_netgame_or_split()) {
        flight = crt_rand() <= 10921;
        if (!flight && e->life > 25.0f && crt_rand() % 5 == 0) ai.flags |= AI_FLAG_WANTS_COVER;
    }
    const bool armed = ai_is_armed(ai);
    if (ai_player_driven(a) && (flight || !armed)) {
        ai_flee_from(ai, attacker, frand_range(60.0f, 120.0f));
        return;
    }
    // Hits from AI teammates provoke nothing further, although the current action, firing and
    // speech have been broken off by now.
    if (!entity_ai_in_netgame_or_split() && !ai_player_driven(a) && a->team == e->team) return;
    entity *ae = as_entity(a);
    // A turret is not blamed itself: its first occupant becomes the attacker. An empty turret
    // stays the target.
    if (ae && cls(ae) && cls(ae)->use_type == USE_TURRET) {
        for (seat *s : ae->seats)
            if (s && s->occupant >= 0) {
                attacker = s->occupant;
                break;
            }
    }
    if (flight || !armed) {
        ai_flee_from(ai, attacker, frand_range(60.0f, 120.0f));
        return;
    }
    // An armed humanoid that is not limited to melee has a one in four chance of a brief retreat
    // of 2 to 3 seconds before it fights back. One standing its ground in attack submode 2 holds
    // its position instead.
    if (class_has(e, ECF_HUMANOID) && !ai_is_melee_only(ai)) {
        if (ai.attack_style == ATTACK_STYLE_STAND_GROUND && ai.mode == AI_MODE_ATTACK &&
            ai.submode == 2) {
            ai_attack_hold(ai);
            return;
        }
        if (crt_rand() % 4 == 0) {
            ai_flee_from(ai, attacker, frand_range(2.0f, 3.0f));
            return;
        }
    }
    if (attacker != ai.target) ai_set_target(ai, attacker);
    timestamp_set(ai.los_timer, 0);
    ai_start_attack(ai);
}

// Alerts idle entities near p. Alarming noises send armed listeners to investigate and unarmed
// ones into flight; other noises only hand over the target and interrupt what they were doing.
void ai_alert_noise(int32_t source, const vector &p, float r, bool alarming) {
    if (ai_paused) return;
    // For 750 ms a noise no louder than the remembered one is dropped: a radius of 10 shortly
    // after one of 20 is ignored. This also keeps bursts of fire from walking the entity list for
    // each shot.
    if (r > ai_noise_radius) {
        ai_noise_radius = r;
    } else if (timestamp_elapsed(ai_noise_timer)) {
        ai_noise_radius = 0.0f;
    } else {
        return;
    }
    timestamp_set(ai_noise_timer, 750);
    object *s = obj_from_handle(source);
    for (entity *l = entity_first(); l; l = entity_next(l)) {
        if (l == s || (l->object::flags & OF_HIDDEN)) continue;
        ai_info &ai = l->ai;
        const entity_info *c = cls(l);
        if ((ai.mode != AI_MODE_WAITING && ai.mode != AI_MODE_WAYPOINTS) ||
            (ai.flags & (AI_FLAG_BUSY | AI_FLAG_IGNORE_NOISE | AI_FLAG_SEEKING_ITEM)) ||
            !entity_is_sentient(l) || !c || (c->flags & ECF_TURRET) || c->max_vel == 0.0f ||
            l->team == 2)
            continue;
        // Listeners in rooms that are not visible are passed over, except those holding a rail
        // gun.
        if (!is_weapon_type(ai.weapon, WEAPON_RAIL_GUN) && (!l->room || !l->room->visible))
            continue;
        // An alarming noise fills the source's whole room, whatever its own radius.
        const float radius = alarming && s && s->room && s->room == l->room ? 1000.0f : r;
        if (vector_fast_distance(p, l->pos) > radius) continue;
        ai_set_target(ai, source);
        ai_stop_firing(ai);
        ai_stop_special_action(ai);
        if (ai.mode == AI_MODE_WAYPOINTS) {
            ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
            // A patrol is only suspended; this timer marks when it may resume, 5 to 8 seconds
            // later.
            timestamp_set(ai.waypoints_again_timer, rand_span(5000, 8000));
        }
        if (!alarming) continue;
        if (ai_is_armed(ai)) {
            vector d = p - l->pos;
            vector_normalize_safe(d);
            const bool in_view = vector_dot(d, l->eye_orient.fvec) >= l->fov_cos;
            // A listener with a clear view of the spot has nothing to go and look for, so it keeps
            // its place with the new target.
            if (in_view && !collide_line_level(l->eye_pos, p, 3, nullptr)) continue;
            if (l->team == 0 && ai.attack_style == ATTACK_STYLE_STAND_GROUND) continue;
            ai.path.destination = p;
            ai_set_mode(ai, AI_MODE_INVESTIGATE, -1, -1);
            ai_set_submode(ai, AI_SUBMODE_PATH_PENDING);
            timestamp_set(ai.path_retry_timer, 500);
        } else {
            ai_flee_from(ai, source, frand_range(10.0f, 20.0f));
        }
    }
}

void ai_flee_from(ai_info &ai, int32_t handle, float seconds) {
    entity *e = ai.entity;
    if (!e) return;
    // Running away is replaced by a walk to a health item here, and the duration is ignored.
    if (entity_ai_in_netgame_or_split()) {
        ai_seek_health(ai);
        return;
    }
    ai.flags &= ~AI_FLAG_FACE_TARGET;
    if ((e->flags2 & EF2_NEVER_FLEE) || (ai.flags & AI_FLAG_BUSY) || ai.mode == AI_MODE_PANIC)
        return;
    // Raising an alarm takes precedence over running away.
    if (ai_go_to_alarm(ai)) return;
    object *o = obj_from_handle(handle);
    if ((ai_is_armed(ai) && ai.attack_style == ATTACK_STYLE_STAND_GROUND) || !o ||
        (o->flags & OF_DEAD))
        return;
    ai_stop_firing(ai);
    entity_reset_idle_timer(e);
    weapon_off(ai);
    e->forced_state = -1;
    const int ms = static_cast<int>(seconds * 1000.0f);
    // Flight from the same target can be extended but not shortened. Another threat takes over
    // only if its flight would last longer than what remains: with 3 seconds left, a 2 second
    // request is ignored.
    if (ai.mode == AI_MODE_FLEE) {
        const int left = timestamp_time_left(ai.flee_timer);
        if (handle == ai.target) {
            if (left < ms) timestamp_set(ai.flee_timer, ms);
            return;
        }
        if (left >= ms) return;
    }
    timestamp_set(ai.flee_timer, ms);
    // The mode is changed first, because ai_set_target lists the pursuer as an attacker only while
    // attacking or fleeing.
    ai_set_mode(ai, AI_MODE_FLEE, -1, -1);
    ai_set_target(ai, handle);
    if (!ai_path_hide_from(e->handle, o->pos)) ai_flee_failed(ai);
}

// Called when no hiding path exists. The armed turn and fight, and if they were fleeing a
// projectile they target whoever fired it. Unarmed humanoids cower on the spot for 3 to 6 seconds.
void ai_flee_failed(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    if (ai_is_armed(ai)) {
        object *t = obj_from_handle(ai.target);
        if (t && t->type == OBJ_WEAPON) ai_set_target(ai, t->parent_handle);
        ai_start_attack(ai);
        return;
    }
    if (!class_has(e, ECF_HUMANOID)) return;
    timestamp_set_random(ai.cower_timer, 3000, 6000);
    e->physics_info.rot_velocity = {0, 0, 0};
}

bool ai_go_to_alarm(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || e->motion.max_speed <= 0.0f || disguise_alert_running()) return false;
    if (ai_event_type(ai.alarm_event) != EVENT_ALARM) return false;
    const object *ev = obj_from_handle(ai.alarm_event);
    // One runner per alarm is enough, so this one gives up if another living entity is already on
    // its way.
    for (entity *o = entity_first(); o; o = entity_next(o))
        if (o != e && alive(o) && !(o->object::flags & OF_HIDDEN) && o->ai.mode == AI_MODE_ALARM &&
            o->ai.alarm_event == ai.alarm_event)
            return false;
    // The path is requested before mode or speed change, so a failure leaves the caller free to
    // flee normally.
    if (!ai_go_to_point(e->handle, ev->pos)) return false;
    set_speed(e, 1);
    ai.path.destination = ev->pos;
    ai_set_mode(ai, AI_MODE_ALARM, -1, -1);
    ai_set_submode(ai, AI_SUBMODE_ON_PATH);
    ai.flags &= ~AI_FLAG_ALARM_HIT;
    return true;
}

void ai_panic(ai_info &ai, float seconds, bool force) {
    entity *e = ai.entity;
    if (!e) return;
    if (ai.mode == AI_MODE_TURRET_GUNNER || entity_from_handle(e->host_handle)) ai_leave_turret(ai);
    const int ms = static_cast<int>(seconds * 1000.0f);
    // A new panic can lengthen the running one but not cut it short. Without force, an entity
    // already in panic gets only this longer time and keeps its path.
    if (timestamp_time_left(ai.panic_timer) < ms || ai.panic_timer.value < 0)
        timestamp_set(ai.panic_timer, ms);
    if (ai.mode == AI_MODE_PANIC && !force) return;
    ai_stop_firing(ai);
    e->forced_state = -1;
    entity_reset_idle_timer(e);
    // The weapon is switched off while it is still held, before the item is dropped.
    weapon_off(ai);
    entity_drop_weapon_item(e);
    set_speed(e, 1);
    ai_set_mode(ai, AI_MODE_PANIC, -1, -1);
    ai_set_submode(ai, AI_SUBMODE_ON_PATH);
    ai_path_random(e->handle);
}

// ---- bots

bool ai_follow_waypoint_list(ai_info &ai, int list, uint32_t rule) {
    // The list, index and rule are stored first because ai_path_to_waypoint is given only the
    // handle. They stay changed if it finds no path.
    entity *e = ai.entity;
    if (!e) return false;
    ai.path.waypoint_list = list;
    ai.path.waypoint_index = 0;
    ai.path.waypoint_flags = rule;
    if (!ai_path_to_waypoint(e->handle)) return false;
    ai_set_submode(ai, AI_SUBMODE_ON_PATH);
    set_speed(e, (e->flags & 0x100000) ? 1 : 0);
    return true;
}

// Items are found through level groups whose names begin with the word, and one match is chosen at
// random. At most 32 matches are considered, the size of the array. Mode and flags change only
// when a path was found.
bool ai_seek_item(ai_info &ai, const char *word) {
    int lists[32];
    int n = 0;
    const size_t len = std::strlen(word);
    for (int i = 0; i < level_group_count() && n < 32; i++) {
        const level_group *g = level_group_get(i);
        if (g && starts_with_word(g->name, word, len)) lists[n++] = i;
    }
    if (n == 0 || !ai_follow_waypoint_list(ai, lists[crt_rand() % n], 0)) return false;
    ai_set_mode(ai, AI_MODE_WAYPOINTS, -1, -1);
    ai.flags |= AI_FLAG_SEEKING_ITEM | AI_FLAG_FACE_TARGET;
    return true;
}

void ai_seek_health(ai_info &ai) {
    ai_seek_item(ai, "health");
}
void ai_seek_any_item(ai_info &ai) {
    ai_seek_item(ai, "");
}

void ai_maybe_seek_weapon(ai_info &ai) {
    if (!entity_ai_in_netgame_or_split() || (ai.flags & AI_FLAG_SEEKING_ITEM) || crt_rand() > 8190)
        return;
    // No walk is started here: an entity whose weapon ranks below zero is simply given the default
    // one.
    if (ai_weapon_pref_rank(ai) < 0) ai_give_default_weapon(ai);
}

void ai_maybe_seek_ammo(ai_info &ai) {
    if (!entity_ai_in_netgame_or_split() || (ai.flags & AI_FLAG_SEEKING_ITEM)) return;
    const weapon_info *wi = entity_weapon_class_get(ai.weapon);
    // Less than a third of the clip must be left: with a clip of 30, 9 rounds qualify (27 < 30)
    // and 10 do not. Weapons without a clip are skipped.
    if (!wi || wi->clip_size_cur <= 0 || ai.clip[ai.weapon] * 3 >= wi->clip_size_cur) return;
    if (crt_rand() <= 510) ai_seek_item(ai, "ammo");
}

void ai_maybe_seek_any_item(ai_info &ai, bool force) {
    if (!entity_ai_in_netgame_or_split() || (ai.flags & AI_FLAG_SEEKING_ITEM)) return;
    if (force || crt_rand() <= 510) ai_seek_any_item(ai);
}

// Chooses the point whose straight route stays farthest from the target, not the nearest point.
// With the entity at (0,0) and the target at (4,3), going to (10,0) passes within 3 and going to
// (0,10) within 4, so the second wins. out is written only when a point is found.
bool ai_find_cover_point(ai_info &ai, vector &out) {
    entity *e = ai.entity;
    object *t = obj_from_handle(ai.target);
    if (!e || !t) return false;
    float best = 0.0f;
    bool found = false;
    const vector *pts = ai_cover_points();
    for (int i = 0; i < ai_cover_point_count(); i++) {
        const vector seg = pts[i] - e->pos;
        const float l2 = vector_length_squared(seg);
        // f marks the spot on the route closest to the target, from 0 at the start to 1 at the
        // point. A route of zero length would divide by zero and is measured from the entity
        // itself.
        float f = l2 > 0.0f ? vector_dot(t->pos - e->pos, seg) / l2 : 0.0f;
        f = std::clamp(f, 0.0f, 1.0f);
        const float d = vector_distance_squared(t->pos, e->pos + seg * f);
        if (d > best) {
            best = d;
            out = pts[i];
            found = true;
        }
    }
    return found;
}

bool ai_go_to_cover(ai_info &ai, bool force) {
    entity *e = ai.entity;
    if (!e || !entity_ai_in_netgame_or_split() || (e->flags & EF_CROUCHING)) return false;
    if (!force && crt_rand() % 64 != 0) return false;
    // Must come before ai_find_cover_point, which reads the shared list of points returned by
    // ai_cover_points.
    ai_find_cover_points(e->handle, AI_COVER_MAX_POINTS);
    vector best;
    if (ai_find_cover_point(ai, best) && ai_go_to_point(e->handle, best)) {
        ai.flags |= AI_FLAG_GOING_TO_COVER | AI_FLAG_FACE_TARGET;
        return true;
    }
    // If the best point cannot be reached, the first reachable one in list order will do, without
    // marking the walk as going to cover.
    const vector *pts = ai_cover_points();
    for (int i = 0; i < ai_cover_point_count(); i++)
        if (ai_go_to_point(e->handle, pts[i])) return true;
    return false;
}

bool ai_near_target(entity *e) {
    if (!e || e->player) return false;
    entity *t = as_entity(obj_from_handle(e->ai.target));
    if (!t || vector_fast_distance(e->pos, t->pos) > 3.0f) return false;
    e->ai.flags |= AI_FLAG_NEAR_TARGET;
    return true;
}

void ai_cover_request_step(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || !(ai.flags & AI_FLAG_WANTS_COVER) || !entity_ai_in_netgame_or_split()) return;
    // Cleared before the checks below, so a request that cannot be met now is dropped rather than
    // kept for later.
    ai.flags &= ~AI_FLAG_WANTS_COVER;
    if ((e->flags & EF_CROUCHING) || entity_is_dying(e) || entity_from_handle(e->host_handle))
        return;
    entity_jump(e);
    if (!(ai.flags & (AI_FLAG_GOING_TO_COVER | AI_FLAG_SEEKING_ITEM))) ai_go_to_cover(ai, true);
}

void ai_on_projectile_hit(entity *e, object *projectile) {
    if (!e || !projectile || e == entity_local_player || !entity_ai_in_netgame_or_split()) return;
    // The chance to react grows with difficulty, from one in eight at 0 to one in five at 3.
    if (crt_rand() % (8 - difficulty()) != 0) return;
    // Fire from the current target does not count; only shots from elsewhere make the entity want
    // cover.
    if (projectile->parent_handle != e->ai.target) e->ai.flags |= AI_FLAG_WANTS_COVER;
}

void ai_pending_goto_update(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || ai_pending_goto_handle != e->handle || !entity_ai_in_netgame_or_split()) return;
    // Cleared before the attempt, so each request gets one try whatever the outcome.
    ai_pending_goto_handle = -1;
    const vector p = ai_pending_goto_point;
    if (vector_distance(p, e->pos) > 20.0f || !ai_go_to_point(e->handle, p)) return;
    // The path may end short of the requested point. It is followed only if its last point lies
    // within 1.5 of it.
    const int n = ai.path.num_points;
    if (n <= 0 || !ai.path.points[n - 1] || vector_distance(ai.path.points[n - 1]->pos, p) > 1.5f)
        return;
    ai_path_follow(ai.path);
}

void ai_frame_requests(ai_info &ai) {
    ai_pending_goto_update(ai);
    if (!(ai.flags & AI_FLAG_NEAR_TARGET)) return;
    // Raised by ai_near_target after a shot. It is cleared before the attempt, so one close shot
    // leads to one forced search for cover.
    ai.flags &= ~AI_FLAG_NEAR_TARGET;
    if (ai_go_to_cover(ai, true)) ai_path_follow(ai.path);
}

// ---- start-up

static void ai_requests_start_attack(entity *e, int32_t target) {
    if (!e) return;
    ai_set_target(e->ai, target);
    ai_start_attack(e->ai);
}

static void ai_noise_alert(const vector &pos, float radius) {
    // The source is the local player, or -1 without one, in which case listeners within reach lose
    // their target. Being not alarming, the noise sends nobody to investigate.
    ai_alert_noise(entity_local_player ? entity_local_player->handle : -1, pos, radius, false);
}

static void ai_requests_on_hit(entity *e, int32_t attacker, float amount, bool stuck) {
    if (e) ai_on_hit(e->ai, attacker, amount, stuck);
}

static void ai_requests_on_projectile_hit(object *target, object *projectile) {
    if (entity *e = as_entity(target)) ai_on_projectile_hit(e, projectile);
}

static void ai_requests_set_target(entity *e, obj_handle target) {
    if (e) ai_set_target(e->ai, target);
}

static bool aim_point(object *o, vector *out) {
    entity *e = as_entity(o);
    object *t = e ? obj_from_handle(e->ai.target) : nullptr;
    // On failure out is left untouched, so the caller must check the result before using it.
    if (!t || !out) return false;
    ai_get_aim_point(e->ai, t, *out);
    return true;
}

// A fighter's beam follows its first occupant's aim when that one has no
// player, else the fighter's own.
static bool beam_aim(object *o, vector *out) {
    entity *host = as_entity(o);
    if (!host || !(entity_class_of(host)->flags & ECF_FIGHTER)) return false;
    entity *aimer = host;
    if (host->seats.count > 0)
        if (entity *rider = entity_from_handle(host->seats.data[0]->occupant))
            if (!rider->player) aimer = rider;
    return aim_point(aimer, out);
}

static void ai_requests_panic(entity *e, float seconds) {
    if (e) ai_panic(e->ai, seconds, false);
}

static void ai_requests_leave_turret(entity *e) {
    // e must not be null here, unlike in the neighbouring adapters.
    ai_leave_turret(e->ai);
}

// The hooks pass entities or objects where the functions above mostly want an ai_info, so small
// adapters convert the arguments and fix values such as force = false. ai_alert_noise already fits
// its hook and is connected directly.
void ai_combat_install() {
    // A body that lands with a target in mind goes for it.
    HOOK(entity_frame_hook, ai_start_attack, ai_requests_start_attack);
    // Movers call only for a player's push.
    HOOK(obj_world, ai_noise_alert, ai_noise_alert);
    // Shots and reloads are alarming: a listener that cannot see them goes
    // to look; footsteps are not.
    HOOK(entity_weapon_hook, alert_noise, ai_alert_noise);
    HOOK(entity_frame_hook, ai_on_hit, ai_requests_on_hit);
    HOOK(weapon_hook, ai_on_projectile_hit, ai_requests_on_projectile_hit);
    HOOK(weapon_hook, ai_set_target, ai_requests_set_target);
    HOOK(glare_hook, beam_aim, beam_aim);
    HOOK(entity_frame_hook, ai_panic, ai_requests_panic);
    HOOK(entity_frame_hook, ai_leave_turret, ai_requests_leave_turret);
}
