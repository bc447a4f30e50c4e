// The attack mode: close in along paths, stand and shoot with side-steps,
// hold (reload, roam, wait) and resume, give up on a target out of sight
// for too long.

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/object.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"

#include <algorithm>

namespace {

// These values share the ai.submode field with the AI_SUBMODE_ constants of the other modes, so
// they are to be read together with ai.mode.
constexpr int SUB_NONE = 0, SUB_CLOSE_IN = 1, SUB_STAND = 2, SUB_MELEE = 3, SUB_HOLD = 11;

// Both ends can come up: rand_span(2000, 4000) is 2000 plus a remainder of 0 to 2000. hi must not
// be below lo, as hi = lo - 1 would divide by zero.
int rand_span(int lo, int hi) {
    return lo + crt_rand() % (hi - lo + 1);
}
uint32_t class_flags(const entity *e) {
    const entity_info *c = e ? entity_class_of(e) : nullptr;
    return c ? c->flags : 0;
}
bool humanoid(const entity *e) {
    return class_flags(e) & ECF_HUMANOID;
}
bool fighter(const entity *e) {
    return class_flags(e) & ECF_FIGHTER;
}
bool stand_ground(const ai_info &ai) {
    return ai.attack_style == ATTACK_STYLE_STAND_GROUND;
}
entity *as_entity(object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}
bool sees(const ai_info &ai) {
    return ai.target_visible || ai.target_eye_visible;
}
bool single_play() {
    return !entity_ai_in_netgame_or_split();
}
int difficulty() {
    return std::clamp(game_get_difficulty(), 0, 3);
}
void weapon_off(ai_info &ai) {
    if (ai.weapon >= 0 && ai.weapon_on[ai.weapon] && ai.entity)
        entity_weapon_off(ai.entity->handle, ai.weapon);
}
// Any host whose class is not a vehicle counts as a turret here; an entity without a host gives
// false.
bool on_turret_seat(const entity *e) {
    const entity *host = entity_from_handle(e->host_handle);
    return host && !entity_class_is_vehicle(host->class_index);
}
// The distance that decides closing in; at the entity's own height for a
// walker in the melee approach.
float target_distance(const ai_info &ai, const object *t, bool own_height) {
    vector p = t->pos;
    // With the height taken out, a target 3 units across and 4 units up is 3 away instead of 5, so
    // a walker is not sent closer for a gap it cannot close on the ground.
    if (own_height) p.y = ai.entity->pos.y;
    return vector_distance(ai.entity->pos, p);
}
bool path_to_target(ai_info &ai) {
    vector p;
    return ai_get_target_pos(ai, p) && ai_go_to_point(ai.entity->handle, p);
}
void refresh_navpoints(ai_info &ai, bool walking) {
    entity *e = ai.entity;
    ai_path_closest_node(e->pos, ai.radius, ai.height, walking, &ai.path.nav_a, &ai.path.nav_b,
                         false);
}

// Steps 4 and 5 of both handlers: a rider is fought through its vehicle;
// an empty, inert vehicle or turret is not fought. False: stop.
bool settle_target(ai_info &ai) {
    entity *t = as_entity(obj_from_handle(ai.target));
    // A missing target or one that is not an entity passes: the rules below concern only riders,
    // vehicles and turrets.
    if (!t) return true;
    if (entity_in_vehicle(t)) {
        entity *host = entity_from_handle(t->host_handle);
        // The target moves from the rider to the vehicle itself. The rider of a turret stays the
        // target. Callers must therefore fetch the target anew afterwards.
        if (host && !(class_flags(host) & ECF_TURRET)) {
            ai.target = host->handle;
            t = host;
        }
    }
    const entity_info *c = entity_class_of(t);
    const bool vehicle_or_turret =
        (c && c->use_type == USE_VEHICLE) || (class_flags(t) & ECF_TURRET);
    bool occupied = false;
    for (seat *s : t->seats)
        occupied = occupied || (s && s->occupant >= 0);
    // All three must hold: a vehicle or turret, no seat taken, and an inert AI. An empty turret
    // that still runs its own mode remains a target.
    if (vehicle_or_turret && !occupied && t->ai.mode == AI_MODE_INERT) {
        ai.target = -1;
        return false;
    }
    return true;
}

// Drops a target out of sight longer than the class pursues blind.
bool blind_pursuit_over(ai_info &ai) {
    const entity_info *c = entity_class_of(ai.entity);
    if (!single_play() || !c) return false;
    // Both handlers update the visibility just before this test. At exactly blind_pursuit_time the
    // chase still goes on; only beyond it is the target dropped, and only in single play.
    if (level.level_time - ai.target_seen_time <= c->blind_pursuit_time) return false;
    ai.target = -1;
    return true;
}

} // namespace

namespace {

// The submode timer switches between standing to fire and holding.
void hold_or_resume(ai_info &ai) {
    if (!timestamp_elapsed(ai.submode_timer)) return;
    // The two cases exclude each other within one call: a resume may set SUB_STAND, which must not
    // turn into a hold again at once. Closing in and melee are left alone even when the timer has
    // run out.
    if (ai.submode == SUB_HOLD)
        ai_attack_resume(ai);
    else if (ai.submode == SUB_STAND)
        ai_attack_hold(ai);
}

} // namespace

// Being near is not enough: the target must also be in sight, unless the entity carries
// AI_FLAG_ALWAYS_SEES_TARGET.
bool ai_target_in_range(ai_info &ai) {
    object *t = obj_from_handle(ai.target);
    if (!t || !ai.entity) return false;
    if (!sees(ai) && !(ai.flags & AI_FLAG_ALWAYS_SEES_TARGET)) return false;
    return vector_distance(ai.entity->pos, t->pos) <= ai_weapon_range(ai, true);
}

// Decides from distance first and sight second. Entities that stand their ground, crouch, reload
// or are drawing a weapon stay where they are.
bool ai_should_close_in(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || stand_ground(ai) || entity_is_reloading(e) || ai_is_unholstering(ai) ||
        (e->flags & EF_CROUCHING))
        return false;
    object *t = obj_from_handle(ai.target);
    if (!t) return false;
    float b = target_distance(ai, t, ai.submode == SUB_MELEE && entity_movemode_id(e) == 1);
    entity *te = as_entity(t);
    // Targets of this class count as 3 units nearer, so the entity stops farther from their
    // centre: with a range of 20 it closes in only beyond 23.
    if (te && (class_flags(te) & ECF_SUB)) b -= 3.0f;
    const float range = ai_max_range(ai);
    // A standing entity tolerates half as much again before it moves. With a range of 20 it sets
    // off beyond 30 but, once closing in, goes on until 20. The gap keeps it from switching back
    // and forth at the limit.
    if (b > (ai.submode == SUB_STAND ? 1.5f * range : range)) return true;
    if (sees(ai)) return false;
    // In range but out of sight, it waits for the 2 to 5 seconds that ai_mode_attack sets at the
    // moment sight is lost, then goes looking.
    return timestamp_elapsed(ai.lost_sight_timer);
}

// Brings an entity into the attack mode and picks its first submode. The early returns come in
// order of precedence: a busy or dying entity, a corpse as target, panic, an alarm to run to, and
// no weapon each end the call before anything of the attack is set up.
void ai_start_attack(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || (ai.flags & AI_FLAG_BUSY) || entity_is_dying(e)) return;
    object *t = obj_from_handle(ai.target);
    if (t && t->type == OBJ_CORPSE) {
        ai_restore_default_mode(ai);
        return;
    }
    if (ai.mode == AI_MODE_PANIC) return;
    if (ai_go_to_alarm(ai)) return;
    if (!ai_is_armed(ai)) return;
    e->flags &= ~EF_CUSTOM_DEATH;
    // An entity watching for motion keeps its mode and only passes to its firing submode.
    if (ai.mode == AI_MODE_WATCH_MOTION) {
        ai_set_submode(ai, AI_SUBMODE_FIRE);
        return;
    }
    ai_stop_special_action(ai);
    ai_stop_firing(ai);
    e->forced_state = -1;
    e->flags &= ~EF_DEATH_ACTION;
    if (ai.flags & AI_FLAG_UNHOLSTER_ACTION) ai_unholster(ai);
    timestamp_set(ai.submode_timer, rand_span(2000, 4000));
    if ((class_flags(e) & ECF_WALK) && !entity_is_falling(e)) entity_set_speed_mode(e, 1);
    // In single play a visible attacker also rouses its whole team: members who wait or patrol get
    // AI_FLAG_SEE_ALL_ONCE, wherever they are.
    if (single_play() && !(e->object::flags & OF_HIDDEN)) {
        for (entity *o = entity_first(); o; o = entity_next(o))
            if (o != e && o->team == e->team &&
                (o->ai.mode == AI_MODE_WAITING || o->ai.mode == AI_MODE_WAYPOINTS))
                o->ai.flags |= AI_FLAG_SEE_ALL_ONCE;
    }
    // A fighter already attacking keeps its submode, so repeated calls do not break off its
    // manoeuvre. Other entities choose their submode afresh below.
    if (ai.mode == AI_MODE_ATTACK) {
        if (fighter(e)) return;
    } else {
        ai_set_mode(ai, AI_MODE_ATTACK, -1, -1);
    }
    const bool melee = ai_is_melee_only(ai);
    int d = melee ? SUB_MELEE : SUB_STAND;
    if (as_entity(obj_from_handle(ai.target))) {
        if (ai_should_close_in(ai) && path_to_target(ai)) d = SUB_CLOSE_IN;
        t = obj_from_handle(ai.target);
        // ai_target_in_range is also false for a target out of sight, so the distance is tested on
        // its own as well: only a target that is truly too far leads to a hold.
        if (d != SUB_CLOSE_IN && !ai_target_in_range(ai) &&
            vector_distance(e->pos, t->pos) > ai_weapon_range(ai, true)) {
            ai_attack_hold(ai);
            // The hold may not take. ai_attack_hold leaves the submode alone when a player target
            // is not facing the entity or no roaming path is found, and the entity then stands
            // instead.
            if (ai.submode == SUB_HOLD) return;
            if (melee) return;
            ai_set_submode(ai, SUB_STAND);
            return;
        }
    }
    ai_set_submode(ai, d);
}

// Breaks off the standing fire. Turret riders go on standing, stand-ground humanoids pause on the
// spot, fighters take a random path, and others roam on a path that keeps clear of the target.
void ai_attack_hold(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    if (on_turret_seat(e)) {
        ai_set_submode(ai, SUB_STAND);
        return;
    }
    if (humanoid(e) && stand_ground(ai)) {
        const weapon_info *wi = entity_weapon_class_get(ai.weapon);
        // Reloads when less than half the clip is left: with a clip of 10, 4 rounds give 8 < 10
        // and reload, while 5 rounds do not.
        if (wi && wi->clip_size_cur > 0 && ai.clip[ai.weapon] * 2 < wi->clip_size_cur)
            entity_reload_weapon(e, false, false);
        weapon_off(ai);
        timestamp_set(ai.submode_timer, rand_span(1000, 3000));
        ai_set_submode(ai, SUB_HOLD);
        return;
    }
    if (fighter(e)) {
        ai_path_random(e->handle);
        timestamp_set(ai.submode_timer, rand_span(3000, 8000));
    } else {
        entity *t = as_entity(obj_from_handle(ai.target));
        // While a player target does not have the entity in view there is no need to dodge: it
        // keeps its submode and asks again in 200 to 500 ms.
        if (t && obj_is_player_entity(t) && !ai_in_fov(t, e)) {
            timestamp_set(ai.submode_timer, rand_span(200, 500));
            return;
        }
        if (obj_from_handle(ai.target)) {
            object *to = obj_from_handle(ai.target);
            bool found = false;
            // Up to four random paths are tried. Each is judged by the straight line from its
            // start to its last point, not by the bends between.
            for (int i = 0; i < 4 && !found; i++) {
                if (!ai_path_random(e->handle) || ai.path.num_points <= 0) continue;
                const vector a = ai.path.start_pos;
                const vector b = ai.path.points[ai.path.num_points - 1]->pos;
                const vector seg = b - a;
                const float l2 = vector_length_squared(seg);
                // f is the place on that line nearest the target, and the clamp keeps it between
                // the two ends. For a line from (0,0,0) to (10,0,0) and a target at (4,0,2), f is
                // 0.4 and the squared distance is 4. That is below 9, the square of 3 units, so
                // the path is refused. A line of no length uses its start.
                float f = l2 > 0.0f ? vector_dot(to->pos - a, seg) / l2 : 0.0f;
                f = std::clamp(f, 0.0f, 1.0f);
                found = vector_distance_squared(to->pos, a + seg * f) >= 9.0f;
            }
            // The submode and its timer stay as they were, so a standing entity whose timer has
            // run out tries again on the next frame.
            if (!found) {
                ai_path_clear(ai.path);
                return;
            }
        }
        weapon_off(ai);
        timestamp_set(ai.submode_timer, rand_span(300, 1299));
    }
    ai.flags |= AI_FLAG_FACE_TARGET;
    ai_set_submode(ai, SUB_HOLD);
}

// Ends a hold and sets how long the next stand lasts. An entity with only melee weapons does not
// stand to fire, so it falls back to its default mode.
void ai_attack_resume(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    if (fighter(e)) {
        timestamp_set(ai.submode_timer, rand_span(300, 500));
        ai_set_submode(ai, SUB_STAND);
        return;
    }
    if (humanoid(e) && stand_ground(ai)) {
        timestamp_set(ai.evade_timer, rand_span(1000, 2000));
        timestamp_set(ai.submode_timer, rand_span(3000, 5000));
        ai_set_submode(ai, SUB_STAND);
        return;
    }
    // Gives a stand of 2000 to 3999 ms, or 3000 to 4999 ms during an evade phase.
    timestamp_set(ai.submode_timer, rand_span(0, 1999) + (ai.evade_phase ? 3000 : 2000));
    timestamp_set(ai.fire_delay_timer, 500);
    if (ai_is_melee_only(ai)) {
        ai_restore_default_mode(ai);
        return;
    }
    ai_set_submode(ai, SUB_STAND);
    if (!humanoid(e) || !timestamp_elapsed(ai.evade_phase_timer)) return;
    // The phases alternate: one in progress ends here and bars the next for 3 to 4 seconds. A new
    // one starts only at difficulty 0 or 1, and cuts the stand set above to 1500 ms.
    if (ai.evade_phase == 1) {
        ai.evade_phase = 0;
        timestamp_set(ai.evade_phase_timer, rand_span(3000, 4000));
    } else if (difficulty() <= 1) {
        ai.evade_phase = 1;
        timestamp_set(ai.evade_phase_timer, 1500);
        timestamp_set(ai.evade_timer, 1500);
        timestamp_set(ai.submode_timer, 1500);
    }
}

// Turns and moves the entity for its submode. Turning comes first because an entity that stands
// its ground does nothing more here.
void ai_attack_move(ai_info &ai) {
    entity *e = ai.entity;
    object *t = obj_from_handle(ai.target);
    if (!e || entity_is_dying(e) || !t) return;
    const int m = entity_movemode_id(e);
    vector face = t->pos;
    if (m != MOVEMODE_SUB && m != MOVEMODE_FIGHTER) ai_get_aim_point(ai, t, face);
    ai_turn_to_point(e, face);
    if (stand_ground(ai)) return;
    bool repath = false;
    switch (ai.submode) {
    case SUB_CLOSE_IN:
        if (ai.path.num_points > 0)
            ai_path_follow(ai.path);
        else
            repath = true;
        break;
    case SUB_MELEE:
        // In melee a new path is sought once the target is beyond 0.6 of the range. With a range
        // of 2 that is 1.2 units, well before the target gets out of reach.
        repath = target_distance(ai, t, m == 1) > 0.6f * ai_max_range(ai);
        break;
    case SUB_HOLD:
        ai_path_follow(ai.path);
        break;
    default:
        break;
    }
    if (!repath) return;
    // The path is followed both after a new one was found and while the retry timer still runs.
    // Only a search that failed in this frame skips the step and starts the one-second wait.
    if (timestamp_elapsed(ai.path_retry_timer) && !ai_go_to_point(e->handle, t->pos))
        timestamp_set(ai.path_retry_timer, 1000);
    else
        ai_path_follow(ai.path);
}

// One frame of attack for entities other than fighters: look for enemies, check the target, decide
// on closing in, move, then fire. Each stage can change the mode or the target, which is why the
// checks are repeated between them.
void ai_mode_attack(ai_info &ai) {
    entity *e = ai.entity;
    if (!e || entity_is_dying(e) || ai_fire_action_time_left(ai)) return;
    if (fighter(e)) {
        ai_mode_attack_fighter(ai);
        return;
    }
    const bool melee = ai_is_melee_only(ai);
    if (ai_can_look_for_enemies(ai)) {
        if (melee) {
            refresh_navpoints(ai, !entity_movemode_is_flying(e) && !entity_is_swimming(e));
            // Leaving SUB_CLOSE_IN makes the close-in step below ask for a fresh path, if it is
            // still called for, instead of following the old one.
            ai_set_submode(ai, SUB_NONE);
        }
        ai_look_for_enemies(ai);
        if (ai.mode != AI_MODE_ATTACK) return;
    }
    if (!obj_from_handle(ai.target)) {
        weapon_off(ai);
        if (entity_ai_in_netgame_or_split())
            ai_maybe_seek_any_item(ai, true);
        else
            ai_restore_default_mode(ai);
        return;
    }
    if (!settle_target(ai)) return;
    // Fetched again because settle_target may have moved the target to the rider's vehicle.
    object *t = obj_from_handle(ai.target);
    // Must be read before the update: lost_sight_timer starts only on the change from seen to
    // unseen.
    const bool was_visible = sees(ai);
    ai_update_visibility(ai, t);
    entity *te = as_entity(t);
    // An entity with only melee weapons does not fight turrets, their riders or vehicles. It runs
    // for 5 seconds when it sees one, and otherwise does nothing this frame.
    if (melee && te &&
        ((class_flags(te) & ECF_TURRET) || on_turret_seat(te) ||
         entity_class_is_vehicle(te->class_index))) {
        if (sees(ai)) ai_flee_from(ai, t->handle, 5.0f);
        return;
    }
    if (was_visible && !sees(ai)) timestamp_set(ai.lost_sight_timer, rand_span(2000, 5000));
    if (blind_pursuit_over(ai)) return;
    const bool c = ai_should_close_in(ai);
    if (!single_play()) {
        if (ai.flags & AI_FLAG_GOING_TO_COVER) {
            // The way to cover takes up the whole frame until ai_path_follow returns -1. Only then
            // does the attack below go on.
            if (ai_path_follow(ai.path) != -1) return;
            ai.flags &= ~AI_FLAG_GOING_TO_COVER;
        } else if (ai_go_to_cover(ai, false)) {
            return;
        }
        if (c && ai.mode != AI_MODE_FLEE &&
            (ai.submode != SUB_CLOSE_IN || ai.path.num_points == 0) &&
            timestamp_elapsed(ai.path_retry_timer) && crt_rand() < 8191) {
            ai_flee_from(ai, ai.target, frand_range(3.0f, 6.0f));
            return;
        }
    }
    if (ai.submode != SUB_HOLD) {
        if (ai.submode != SUB_CLOSE_IN && c) {
            // Limits the path searches. After a failed one the timer blocks further tries for 500
            // to 1000 ms, and the entity carries on in its present submode.
            if (timestamp_elapsed(ai.path_retry_timer)) {
                if (ai.submode == SUB_MELEE && melee) {
                    ai_path_clear(ai.path);
                    refresh_navpoints(ai, entity_movemode_id(e) == 1);
                    ai.flags &= ~AI_FLAG_FACE_TARGET;
                    ai_set_submode(ai, SUB_NONE);
                    if (!path_to_target(ai)) {
                        ai_flee_from(ai, ai.target, 60.0f);
                        return;
                    }
                    ai_set_submode(ai, SUB_CLOSE_IN);
                } else if (path_to_target(ai)) {
                    ai_set_submode(ai, SUB_CLOSE_IN);
                    if (entity_movemode_is_flying(e) || sees(ai))
                        ai.flags |= AI_FLAG_FACE_TARGET;
                    else
                        ai.flags &= ~AI_FLAG_FACE_TARGET;
                } else {
                    ai_path_clear(ai.path);
                    timestamp_set(ai.path_retry_timer, rand_span(500, 1000));
                }
            }
        } else if (ai.submode == SUB_CLOSE_IN && !c) {
            if (!melee)
                timestamp_set(ai.submode_timer,
                              rand_span(0, 1999) + (ai.evade_phase ? 2000 : 1000));
            ai_path_clear(ai.path);
            // Near enough to stop closing in may still mean out of sight or beyond the weapon's
            // range. The entity then draws back for 3 seconds instead of standing uselessly.
            if (!ai_target_in_range(ai)) {
                ai_flee_from(ai, ai.target, 3.0f);
                return;
            }
            ai_set_submode(ai, melee ? SUB_MELEE : SUB_STAND);
        }
    }
    if (single_play() && !melee) {
        if (humanoid(e) && stand_ground(ai) && ai.submode == SUB_HOLD && sees(ai)) {
            timestamp_set(ai.evade_timer, rand_span(1000, 2000));
            timestamp_set(ai.submode_timer, rand_span(3000, 4000));
        }
        if (timestamp_elapsed(ai.evade_timer)) {
            if (difficulty() <= 1) timestamp_set(ai.evade_timer, rand_span(600, 1200));
            entity *pl = entity_local_player;
            if (ai.submode != SUB_HOLD && pl && ai.target == pl->handle && sees(ai)) {
                vector d = e->pos - pl->eye_pos;
                vector_normalize_safe(d);
                // Above 0.95 the player looks within about 18 degrees of the entity. The timer is
                // run out at once, so that hold_or_resume just below turns a stand into a hold and
                // the entity leaves the player's aim.
                if (vector_dot(d, pl->eye_orient.fvec) > 0.95f) timestamp_set(ai.submode_timer, 0);
            }
        }
        hold_or_resume(ai);
    }
    ai_attack_move(ai);
    if (ai.mode == AI_MODE_FLEE) return;
    ai_maybe_seek_ammo(ai);
    ai_maybe_seek_weapon(ai);
    ai_maybe_seek_any_item(ai, false);
    // The three searches above may have sent the entity off in another mode, in which it must not
    // fire from here.
    if (ai.mode != AI_MODE_ATTACK) return;
    const int s = ai.submode;
    // While closing in, only classes with ECF_FIRE_OUTSIDE_RANGE shoot. SUB_NONE does not shoot at
    // all.
    if (s == SUB_STAND || s == SUB_MELEE || s == SUB_HOLD ||
        (s == SUB_CLOSE_IN && (class_flags(e) & ECF_FIRE_OUTSIDE_RANGE))) {
        ai_aim_and_fire(ai);
        ai_fire_secondary_step(ai);
    }
}

// The fighters' frame follows the same order as ai_mode_attack, but without cover, melee or
// evading, and it fires in every submode.
void ai_mode_attack_fighter(ai_info &ai) {
    if (ai_can_look_for_enemies(ai)) ai_look_for_enemies(ai);
    if (!obj_from_handle(ai.target)) {
        weapon_off(ai);
        ai_restore_default_mode(ai);
        return;
    }
    if (!settle_target(ai)) return;
    ai_update_visibility(ai, obj_from_handle(ai.target));
    if (blind_pursuit_over(ai)) return;
    if (ai.submode != SUB_HOLD) {
        const bool c = ai_should_close_in(ai);
        // Closing in with an empty path counts as off the path, so a path that has run out is
        // sought again while the target is still too far.
        const bool on_path = ai.submode == SUB_CLOSE_IN && ai.path.num_points > 0;
        if (c && !on_path) {
            if (timestamp_elapsed(ai.path_retry_timer)) {
                if (path_to_target(ai)) {
                    ai_set_submode(ai, SUB_CLOSE_IN);
                    ai.flags |= AI_FLAG_FACE_TARGET;
                } else {
                    ai_path_clear(ai.path);
                    timestamp_set(ai.path_retry_timer, rand_span(500, 1000));
                }
            }
        } else if (!c && on_path) {
            timestamp_set(ai.submode_timer, rand_span(500, 1000));
            ai_path_clear(ai.path);
            ai_set_submode(ai, SUB_STAND);
        }
    }
    hold_or_resume(ai);
    ai_attack_move(ai);
    if (ai.mode == AI_MODE_FLEE) return;
    ai_aim_and_fire(ai);
    ai_fire_secondary_step(ai);
}

// Called from ai_path_done when a path ends in attack mode. The end of a roaming path ends the
// hold at once, whatever is left on submode_timer, and a path to the target is then asked for.
void ai_attack_path_done(ai_info &ai) {
    if (!obj_from_handle(ai.target)) {
        ai_restore_default_mode(ai);
        return;
    }
    if (ai.submode == SUB_HOLD) ai_attack_resume(ai);
    if (!path_to_target(ai)) ai_path_clear(ai.path);
}
