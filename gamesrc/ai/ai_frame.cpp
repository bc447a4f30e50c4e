/*
 * Runs the behaviour of the AI entities, once per frame, in the middle of entity_move. ai_do_frame
 * clears the frame's inputs, lets ai_do_mode call the handler of the current mode, and turns the
 * movement that was asked for into input along the entity's own axes. Weapon, look and alertness
 * steps follow and may still change the mode. Handlers keep their state between frames in ai_info,
 * as a submode, a target, a path and timers. When a path ends, ai_path_done chooses the next step
 * by mode, and ai_install connects all this to the object, physics and particle code.
 */
#include "gamesrc/ai/ai_frame.h"

#include <algorithm>
#include <cmath>

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/ai/ai_hooks.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/entity_personas.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/event_numbers.h"
#include "gamesrc/object/event_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"

namespace {

// ai_set_mode clears these on every change of mode in a net or split-screen game, so no errand of
// the old mode lives on in the new one.
constexpr uint32_t k_bot_flags =
    AI_FLAG_SEEKING_ITEM | AI_FLAG_WANTS_COVER | AI_FLAG_GOING_TO_COVER | AI_FLAG_NEAR_TARGET;

int rand_span(int lo, int hi) {
    return lo + crt_rand() % (hi - lo + 1);
}

// A timer that is not set has a negative value and does not count as elapsed, so both tests are
// needed to tell it from one that is still counting.
bool running(const timestamp &t) {
    return t.value >= 0 && !timestamp_elapsed(t);
}

uint32_t class_flags(const entity *e) {
    const entity_info *c = entity_class_of(e);
    return c ? c->flags : 0;
}

bool humanoid(const entity *e) {
    return class_flags(e) & ECF_HUMANOID;
}

bool alive(const entity *e) {
    return !entity_is_dying(e) && e->life > 0.0f;
}

bool line_clear(const vector &from, const vector &to, float radius, int flags, const object *a,
                const object *b) {
    return !collide_line_entities(from, to, radius, flags, a, b, nullptr);
}

float sound_ms(int sound) {
    return sound >= 0 ? snd_get_length(sound) * 1000.0f : 0.0f;
}

// A persona line through the entity's speech; the line's length in ms.
float say(entity *e, int (*line)(int persona), bool no_lip_sync = false) {
    const entity_info *c = entity_class_of(e);
    // Every case in which nothing is spoken gives 0, so callers can add the length to a timer
    // without a test of their own.
    if (!c || (e->flags2 & EF2_SILENT)) return 0.0f;
    int sound = line(c->persona);
    if (sound < 0) return 0.0f;
    entity_say(e, sound, no_lip_sync);
    return sound_ms(sound);
}

void follow(ai_info &ai) {
    ai_path_follow(ai.path);
}

void turn_to_eye(entity *e, object *o) {
    vector eye;
    if (o && obj_get_eye_pos(o, eye)) ai_turn_to_point(e, eye);
}

void weapon_off(ai_info &ai) {
    if (ai.weapon >= 0 && ai.weapon_on[ai.weapon]) entity_body_weapon_off(ai.entity, ai.weapon);
}

void run_if_walker(entity *e) {
    if ((class_flags(e) & ECF_WALK) && !entity_is_falling(e)) entity_set_speed_mode(e, 1);
}

// ---- speech

void hum(ai_info &ai) {
    entity *e = ai.entity;
    if (!humanoid(e) || !alive(e) || (e->flags2 & EF2_NO_HUM) || (e->flags & EF_CUSTOM_DEATH) ||
        (ai.mode != AI_MODE_WAITING && ai.mode != AI_MODE_WAYPOINTS) ||
        obj_from_handle(ai.target) || entity_voice_playing(e) || !timestamp_elapsed(ai.hum_timer))
        return;
    float len = say(e, persona_sound_humming, true);
    // The next try comes 60 to 90 seconds after the line ends: a line of 4000 ms gives 64000 to
    // 93999. An entity without such a line waits as well, since its length is 0.
    timestamp_set(ai.hum_timer, rand_span(0, 29999) + static_cast<int>(len) + 60000);
}

// Speaks to a player who lingers with a holstered weapon. The timer works in two stages: unset, it
// starts when the player is near, and once run out it allows one line if the player is still
// there.
void timeout_line(ai_info &ai) {
    entity *e = ai.entity;
    entity *pl = entity_local_player;
    if (!pl || !(e->flags & EF_TIMEOUT_LINE) || !entity_weapon_holstered(pl) ||
        (ai.mode != AI_MODE_WAITING && ai.mode != AI_MODE_WAYPOINTS) || !humanoid(e) || !alive(e) ||
        entity_voice_playing(e))
        return;
    // The distance is squared, so near means within 2 units.
    const bool near = vector_distance_squared(pl->pos, e->pos) < 4.0f;
    if (ai.timeout_line_timer.value < 0) {
        if (near) timestamp_set_random(ai.timeout_line_timer, 6000, 9999);
        return;
    }
    if (!timestamp_elapsed(ai.timeout_line_timer)) return;
    // Unset before the second test of nearness: a player who has walked away must linger for the
    // full 6 to 10 seconds again.
    timestamp_reset(ai.timeout_line_timer);
    if (!near) return;
    ai_stop_special_action(ai);
    ai_stop_firing(ai);
    vector aim;
    ai_get_aim_point(ai, pl, aim);
    ai_turn_to_point(e, aim);
    ai.look_point = aim;
    timestamp_set(ai.look_point_timer, 500);
    float len = say(e, persona_sound_timeout);
    // A patrolling entity stops to speak. The waiting mode sends it back to its waypoints when
    // this timer runs out, half a second after the line.
    if (ai.mode == AI_MODE_WAYPOINTS) {
        ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
        ai_set_submode(ai, AI_SUBMODE_NONE);
        timestamp_set(ai.waypoints_again_timer, 500 + static_cast<int>(len));
    }
}

void flee_speech(ai_info &ai) {
    entity *e = ai.entity;
    if (ai.mode != AI_MODE_FLEE && ai.mode != AI_MODE_PANIC) return;
    // Reads the movement asked for in this frame, so the handlers call this after following their
    // path. An unarmed entity that has stopped running keeps quiet.
    if (ai.mode == AI_MODE_FLEE && !ai_is_armed(ai) && vector_length(ai.move_request) < 0.1f)
        return;
    if (!humanoid(e) || !alive(e) || !timestamp_elapsed(ai.flee_speech_timer)) return;
    entity_stop_voice(e);
    if (ai.mode == AI_MODE_PANIC) {
        float len = say(e, persona_sound_panic);
        // Panic lines follow one another without a gap. A line of 100 ms or less counts as missing
        // and gives a wait of 3 seconds, which keeps this from running on every frame.
        timestamp_set(ai.flee_speech_timer, len > 100.0f ? static_cast<int>(len) : 3000);
    } else {
        float len = say(e, persona_sound_flee);
        timestamp_set(ai.flee_speech_timer, rand_span(0, 2999) + static_cast<int>(len) + 10000);
    }
}

// ---- the shared frame steps

void disguise_sighting(ai_info &ai) {
    entity *e = ai.entity;
    entity *pl = entity_local_player;
    if (!pl || !(pl->ai.flags & AI_FLAG_DISGUISED) || !timestamp_elapsed(ai.sighting_timer)) return;
    timestamp_set(ai.sighting_timer, 200);
    if (ai.mode == AI_MODE_FLEE || ai.mode == AI_MODE_ALARM || ai.mode == AI_MODE_INERT) return;
    // The carried corpse is put where the player is, so that the distance and sight tests below
    // apply to its present place.
    if (object *carried = obj_from_handle(pl->ai.carried_corpse)) carried->pos = pl->pos;
    for (object *c = obj_type_first(OBJ_CORPSE); c; c = obj_type_next(c)) {
        // The cheap distance test stands before the view and the line test, which traces through
        // the level.
        if (vector_fast_distance(c->pos, e->pos) >= 40.0f || !ai_in_fov(e, c) ||
            !line_clear(e->eye_pos, c->pos, 0.5f, 3, e, c))
            continue;
        if (ai.weapon >= 0 || (ai.flags & AI_FLAG_IGNORE_NOISE)) {
            // The player becomes the target only after ai_start_attack, which therefore picks the
            // first submode from the target held before.
            ai_start_attack(ai);
            ai_set_target(ai, pl->handle);
        } else {
            ai_flee_from(ai, pl->handle, frand_range(60.0f, 120.0f));
        }
        return;
    }
}

// Sends a humanoid with EF_COWARD into flight from the first living member of team 2 it sees
// within 20 units with a weapon drawn. Holstered weapons and hidden entities do not scare it.
void civilian_flee(ai_info &ai) {
    entity *e = ai.entity;
    if (!humanoid(e) || !(e->flags & EF_COWARD) ||
        (ai.mode != AI_MODE_WAITING && ai.mode != AI_MODE_WAYPOINTS) ||
        !timestamp_elapsed(ai.search_timer))
        return;
    timestamp_set(ai.search_timer, ai_search_interval[std::clamp(game_get_difficulty(), 0, 3)]);
    for (entity *o = entity_first(); o; o = entity_next(o)) {
        if (o == e || o->team != 2 || !alive(o) || (o->object::flags & OF_HIDDEN) ||
            entity_weapon_holstered(o) || (ai_ignore_players && ai_player_driven(o)) ||
            vector_fast_distance(o->pos, e->pos) > 20.0f || !ai_in_fov(e, o) ||
            !line_clear(e->eye_pos, o->eye_pos, 1.0f, 3, e, o))
            continue;
        if (ai.mode == AI_MODE_WAYPOINTS) {
            ai_path_clear(ai.path);
            ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
        }
        ai_set_target(ai, o->handle);
        ai_flee_from(ai, o->handle, frand_range(30.0f, 50.0f));
        return;
    }
}

// ---- modes

void mode_waiting(ai_info &ai) {
    entity *e = ai.entity;
    if (ai_no_player_entity()) return;
    // Bots do not wait: ai_set_mode makes the same change, and this catches an entity that got
    // here by another way.
    if (entity_ai_in_netgame_or_split()) {
        ai_set_mode(ai, AI_MODE_ATTACK, -1, -1);
        return;
    }
    // Entities in rooms out of the player's view are left idle to save work, but one on a path
    // goes on, so that it arrives. The idle timer is put off so that no fidget is due the moment
    // the room comes into view.
    if (e->room && !e->room->visible && ai.submode != AI_SUBMODE_ON_PATH) {
        timestamp_set_random(e->idle_timer, 30000, 60000);
        return;
    }
    timestamp_set(ai.search_timer, 0);
    if (ai_can_look_for_enemies(ai)) {
        int mode = ai.mode;
        ai_look_for_enemies(ai);
        // The search may have started an attack or a flight, and the rest of this function would
        // then disturb the new mode.
        if (ai.mode != mode) return;
    }
    entity_idle_fidget(e);
    object *t = obj_from_handle(ai.target);
    if (t && !ai_special_action_playing(ai) && e->state != ES_CUSTOM) {
        vector aim;
        ai_get_aim_point(ai, t, aim);
        ai_turn_to_point(e, aim);
    }
    // A path that could not be found is asked for again each second, with the destination kept in
    // ai.path.
    if (ai.submode == AI_SUBMODE_PATH_PENDING && timestamp_elapsed(ai.path_retry_timer)) {
        if (ai_go_to_point(e->handle, ai.path.destination)) {
            ai_set_submode(ai, AI_SUBMODE_ON_PATH);
        } else {
            timestamp_set(ai.path_retry_timer, 1000);
            ai_path_clear(ai.path);
        }
    }
    if (ai.submode == AI_SUBMODE_ON_PATH) {
        follow(ai);
    } else if ((class_flags(e) & ECF_AMBIENT) && !running(ai.path.hold_timer)) {
        // Ambient classes wander: when no pause is running, they take a random path. The pause
        // comes from ai_restore_default_mode.
        ai_set_submode(ai, AI_SUBMODE_ON_PATH);
        ai_path_random(e->handle);
    }
    timeout_line(ai);
    hum(ai);
    // Set by timeout_line when it interrupted a patrol. It is unset after use, so that a later
    // wait is not cut short.
    if (timestamp_elapsed(ai.waypoints_again_timer)) {
        ai_set_mode(ai, AI_MODE_WAYPOINTS, -1, -1);
        timestamp_reset(ai.waypoints_again_timer);
    }
}

// Walks the waypoint list. What happens at each waypoint is in waypoint_reached, which
// ai_path_done calls.
void mode_waypoints(ai_info &ai) {
    entity *e = ai.entity;
    if (ai.submode != AI_SUBMODE_ON_PATH && timestamp_elapsed(ai.path_retry_timer)) {
        if (ai_path_to_waypoint(e->handle)) {
            ai_set_submode(ai, AI_SUBMODE_ON_PATH);
        } else {
            timestamp_set(ai.path_retry_timer, 1000);
            ai_path_clear(ai.path);
        }
    }
    if (ai.submode == AI_SUBMODE_ON_PATH) follow(ai);
    const entity_info *c = entity_class_of(e);
    if (c && c->mesh_kind == 2 && vector_length(ai.move_request) > 0.1f && e->mesh)
        ymesh_stop_all_actions(e->mesh);
    if (timestamp_elapsed(ai.search_timer)) {
        // The flag keeps the entity from looking for enemies while it fetches something. With the
        // path still pending there is no such walk, so the flag is dropped and the search can
        // resume.
        if (ai.submode == AI_SUBMODE_PATH_PENDING) ai.flags &= ~AI_FLAG_SEEKING_ITEM;
        if (!(ai.flags & AI_FLAG_SEEKING_ITEM) && ai_can_look_for_enemies(ai) && ai_is_armed(ai))
            ai_look_for_enemies(ai);
    }
    timeout_line(ai);
    hum(ai);
}

// Compares squared distances, and the first found wins a tie. Null when the level has no event of
// this type.
object *nearest_event(const entity *e, int type) {
    object *best = nullptr;
    float best_d = 0.0f;
    for (object *o = obj_type_first(OBJ_EVENT); o; o = obj_type_next(o)) {
        if (ai_event_type(o->handle) != type) continue;
        float d = vector_distance_squared(o->pos, e->pos);
        if (!best || d < best_d) {
            best = o;
            best_d = d;
        }
    }
    return best;
}

// The thing carried sits in the entity's first seat. Without a seat, or with the seat taken,
// nothing happens.
void collect_pickup(ai_info &ai, object *t) {
    entity *e = ai.entity;
    if (e->seats.count > 0 && e->seats.data[0]->occupant < 0) {
        e->seats.data[0]->occupant = t->handle;
        t->flags |= 0x100;
    }
}

// A cycle of four submodes: search along the waypoints, approach what was found, carry it to the
// nearest drop point, drop it and search again. The first seat tells whether something is being
// carried.
void mode_collect(ai_info &ai) {
    entity *e = ai.entity;
    const bool carrying = e->seats.count > 0 && e->seats.data[0]->occupant >= 0;
    switch (ai.submode) {
    case AI_SUBMODE_SEARCH: {
        // Takes up the waypoint list again whenever the path has run empty, so the search goes on
        // round after round.
        if (ai.path.num_points == 0 && ai.waypoint_list >= 0) {
            if (const level_group *g = level_group_get(ai.waypoint_list))
                entity_follow_waypoints(e->handle, g->name, ai.waypoint_mode);
        }
        follow(ai);
        if (!timestamp_elapsed(ai.collect_timer)) break;
        timestamp_set(ai.collect_timer, 400);
        if (obj_from_handle(ai.target)) break;
        for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o)) {
            // Only clutter with bit 0x1000 is wanted. Bit 0x2000 is set on the object when an
            // entity picks it as its target, so two entities do not go for the same one.
            if (!(o->flags & 0x1000) || (o->flags & 0x2000) ||
                vector_distance(o->pos, e->pos) > 40.0f ||
                collide_line_level(o->pos, e->pos, 3, nullptr))
                continue;
            ai.target = o->handle;
            o->flags |= 0x2000;
            ai_set_submode(ai, AI_SUBMODE_APPROACH);
            break;
        }
        break;
    }
    case AI_SUBMODE_APPROACH: {
        object *t = obj_from_handle(ai.target);
        if (!t) {
            ai_path_clear(ai.path);
            ai_set_submode(ai, AI_SUBMODE_SEARCH);
            break;
        }
        ai_update_visibility(ai, t);
        if (!ai.target_visible) {
            follow(ai);
            break;
        }
        vector at = t->pos;
        // Aims for a point 1.1 units above the object, and all the distances below are measured to
        // that point.
        at.y += 1.1f;
        float d = vector_distance(at, e->pos);
        if (d > 4.0f) {
            ai_turn_to_point(e, at);
        } else {
            // Within 4 units the entity keeps its heading and only takes the height of the target
            // point. The direction to a point so close would swing with every small move.
            vector f{e->orient.fvec.x, 0.0f, e->orient.fvec.z};
            vector_normalize_safe(f);
            vector ahead = at + f * 100.0f;
            ahead.y = at.y;
            ai_turn_to_point(e, ahead);
        }
        // Slows down on the last 4 units: at a distance of 2 the strength is 0.5. Once the object
        // is on its seat the entity no longer asks to move.
        if (!carrying)
            ai_add_move_request(ai, at - e->pos,
                                d > 4.0f ? 1.0f : std::clamp(d / 4.0f, -1.0f, 1.0f));
        if (d >= 0.5f) break;
        bool done = true;
        int pick = entity_find_action_by_name(e, "rock_pickup");
        if (pick >= 0) {
            // This runs on every frame of the pick-up, so the flag keeps the action from starting
            // again and the timer from being set back.
            if (!(ai.flags & AI_FLAG_PICKING_UP)) {
                entity_start_action(e, pick, 1.0f, true, true);
                ai.flags |= AI_FLAG_PICKING_UP;
                timestamp_set(ai.action_timer, 5500);
            }
            // The object goes onto the seat 5.5 seconds after the action began, and the submode
            // changes only when the action has ended.
            if (timestamp_elapsed(ai.action_timer)) {
                timestamp_reset(ai.action_timer);
                collect_pickup(ai, t);
            }
            done = !entity_action_is_playing(e, pick);
        } else {
            collect_pickup(ai, t);
        }
        if (!done) break;
        // With no drop point in the level the entity stays in this submode and looks again next
        // frame. One that exists but cannot be reached makes it inert.
        if (object *drop = nearest_event(e, EVENT_DROP_POINT_MARKER)) {
            ai.drop_point = drop->pos;
            if (ai_go_to_point(e->handle, ai.drop_point)) {
                ai_set_submode(ai, AI_SUBMODE_CARRY);
                ai.flags &= ~AI_FLAG_PICKING_UP;
            } else {
                ai_set_mode(ai, AI_MODE_INERT, -1, -1);
            }
        }
        break;
    }
    case AI_SUBMODE_CARRY:
        // ai_path_done makes the same change when the path ends, so the submode is tested again
        // after the follow.
        if (ai_path_follow(ai.path) == -1 && ai.submode == AI_SUBMODE_CARRY) {
            ai_set_submode(ai, AI_SUBMODE_DROP);
            ai_path_clear(ai.path);
        }
        break;
    case AI_SUBMODE_DROP: {
        int drop = entity_find_action_by_name(e, "rock_drop");
        if (!(ai.flags & AI_FLAG_DROPPING) && drop >= 0) {
            entity_start_action(e, drop, 1.0f, true, true);
            ai.flags |= AI_FLAG_DROPPING;
            timestamp_set(ai.action_timer, 125);
        }
        if (timestamp_elapsed(ai.action_timer)) {
            timestamp_reset(ai.action_timer);
            if (object *t = obj_from_handle(ai.target)) {
                // The seat is emptied only if it still holds this object.
                if (e->seats.count > 0 && e->seats.data[0]->occupant == t->handle)
                    e->seats.data[0]->occupant = -1;
                t->flags &= ~0x100u;
                ai.target = -1;
                t->physics_info.flags |= 0x80000001u;
            }
        }
        if (drop < 0 || ((ai.flags & AI_FLAG_DROPPING) && !entity_action_is_playing(e, drop))) {
            ai.flags &= ~AI_FLAG_DROPPING;
            ai_set_submode(ai, AI_SUBMODE_SEARCH);
        }
        break;
    }
    default:
        break;
    }
}

// Walks to the place of interest and looks for enemies on the way. A destination that cannot be
// reached ends the mode at once.
void mode_investigate(ai_info &ai) {
    entity *e = ai.entity;
    run_if_walker(e);
    if (ai.submode != AI_SUBMODE_ON_PATH) {
        if (timestamp_elapsed(ai.path_retry_timer)) {
            if (!ai_go_to_point(e->handle, ai.path.destination)) {
                ai_restore_default_mode(ai);
                return;
            }
            ai_set_submode(ai, AI_SUBMODE_ON_PATH);
        }
        // The retry timer is still running: there is no path to follow yet, but enemies are looked
        // for all the same.
        if (ai.submode != AI_SUBMODE_ON_PATH) {
            ai_look_for_enemies(ai);
            return;
        }
    }
    // Here -2 is the result that ends the walk, through ai_path_done. Any other result continues
    // the search for enemies.
    if (ai_path_follow(ai.path) == -2)
        ai_path_done(ai);
    else
        ai_look_for_enemies(ai);
}

void mode_flee(ai_info &ai) {
    entity *e = ai.entity;
    // A fidget already playing must end first. Until then the flight neither moves nor runs out.
    if (e->fidget_action >= 0 && entity_action_is_playing(e, e->fidget_action)) return;
    object *t = obj_from_handle(ai.target);
    if (!t) {
        ai_restore_default_mode(ai);
        return;
    }
    run_if_walker(e);
    // When the path gives out, a new hiding place is sought only if the target has the entity in
    // plain sight. Otherwise the entity stays where it is.
    if (ai_path_follow(ai.path) == -1) {
        ai_update_visibility(ai, t);
        bool hid =
            (ai.target_visible || ai.target_eye_visible) && ai_path_hide_from(e->handle, t->pos);
        if (!hid) {
            if (entity_ai_in_netgame_or_split()) {
                ai_start_attack(ai);
            } else if (humanoid(e) && timestamp_elapsed(ai.cower_timer)) {
                // Restarted whether or not a line is spoken, so the test for the cower line comes
                // at most once in 10 to 15 seconds.
                timestamp_set_random(ai.cower_timer, 10000, 15000);
                entity *pl = entity_local_player;
                if (pl && vector_distance(pl->pos, e->pos) < 5.0f && entity_state_is(e, ES_COWER) &&
                    (ai.target_visible || ai.target_eye_visible))
                    say(e, persona_sound_cower);
            }
        }
    }
    // The flight is over by time, not by distance: an armed entity turns to fight and an unarmed
    // one goes back to its default mode.
    if (timestamp_elapsed(ai.flee_timer)) {
        if (ai_is_armed(ai))
            ai_start_attack(ai);
        else
            ai_restore_default_mode(ai);
    }
    flee_speech(ai);
}

void mode_look_at(ai_info &ai) {
    object *o = obj_from_handle(ai.look_at);
    vector eye;
    if (!o || !obj_get_eye_pos(o, eye)) return;
    // ai_turn_to_point returns how far the entity still has to turn. Once nearly there, the mode
    // ends, and the look point holds the gaze for another 500 ms through ai_do_frame.
    if (ai_turn_to_point(ai.entity, eye) < 0.15f) {
        ai_restore_default_mode(ai);
        ai.look_point = eye;
        timestamp_set(ai.look_point_timer, 500);
    }
}

void mode_shoot_at(ai_info &ai) {
    entity *e = ai.entity;
    object *o = obj_from_handle(ai.shoot_at);
    if (!o) return;
    ai_turn_to_point(e, o->pos);
    if (ai.path.num_points > 0) follow(ai);
    vector d = o->pos - e->pos;
    // For a runner in this state the height is left out, so a target above or below does not
    // prevent the shot.
    if (entity_movemode_id(e) == MOVEMODE_RUN && e->speed_state == 0) d.y = 0.0f;
    vector_normalize_safe(d);
    // Fires only when the body points within about 18 degrees of the target, as the cosine of 18
    // degrees is roughly 0.95.
    if (vector_dot(d, e->orient.fvec) > 0.95f) {
        entity_ai_fire(e, false);
        entity_ai_fire_secondary(e, false);
    }
}

void mode_follow_player(ai_info &ai) {
    entity *e = ai.entity;
    entity *pl = entity_local_player;
    if (ai_no_player_entity() || !pl) {
        ai_restore_default_mode(ai);
        return;
    }
    // A riding player is followed by way of the vehicle, since that is what moves.
    object *o = obj_from_handle(pl->host_handle);
    if (!o) o = pl;
    if (timestamp_elapsed(ai.search_timer)) {
        timestamp_set(ai.search_timer, 500);
        bool arrived;
        // Arrival is checked twice a second. An entity that is not hostile has arrived within 2
        // units of the player, a hostile one as soon as it has a clear view.
        if (!ai_is_hostile(e, pl)) {
            arrived = vector_distance_squared(o->pos, e->pos) < 4.0f;
        } else {
            vector eye;
            obj_get_eye_pos(o, eye);
            arrived = ai_in_fov(e, o) && line_clear(e->eye_pos, eye, 1.3f, 3, e, o);
        }
        if (arrived) {
            ai_path_clear(ai.path);
            ai_restore_default_mode(ai);
            return;
        }
    }
    if (ai.submode != AI_SUBMODE_ON_PATH) {
        if (timestamp_elapsed(ai.path_retry_timer)) {
            // Zero means success here, unlike ai_go_to_point, which returns true.
            if (entity_go_to(e->handle, o->pos) == 0) {
                ai_set_submode(ai, AI_SUBMODE_ON_PATH);
            } else {
                timestamp_set(ai.path_retry_timer, 1000);
                ai_path_clear(ai.path);
            }
        }
    } else {
        follow(ai);
    }
}

// Sweeps the view between two limits in degrees, measured from the direction at spawn. A span
// above 180 turns round and round; a span of zero or less does not turn at all.
void scanning_turn(ai_info &ai) {
    entity *e = ai.entity;
    int s = ai.scan_left - ai.scan_right;
    if (s > 180) {
        // The point lies to the entity's own right and moves along with it, so the turn never
        // ends.
        ai_turn_to_point(e, e->pos + e->orient.rvec * 100.0f);
    } else if (s > 0) {
        if (running(ai.scan_timer)) {
            // During the 4-second stop at each end, any rotation left over is taken away so the
            // view stays still.
            e->physics_info.rot_velocity = {0, 0, 0};
            return;
        }
        float deg = (ai.flags & AI_FLAG_SCAN_LEFT) ? float(ai.scan_left) : float(ai.scan_right);
        float a = deg * 0.017453292f;
        const vector &f = e->spawn_forward;
        // Turns the spawn direction about the vertical axis: (0,0,1) at 90 degrees becomes
        // (1,0,0). The height of the direction is kept.
        vector dir{f.x * std::cos(a) + f.z * std::sin(a), f.y,
                   -f.x * std::sin(a) + f.z * std::cos(a)};
        ai_turn_to_point(e, e->eye_pos + dir * 100.0f);
        // Within about 8 degrees counts as reaching the limit. The pause starts, and the flag
        // picks the other limit for the next sweep.
        if (vector_dot(dir, e->eye_orient.fvec) >= 0.99f) {
            timestamp_set(ai.scan_timer, 4000);
            ai.flags ^= AI_FLAG_SCAN_LEFT;
        }
    }
}

// Entities are judged by activity within the last 0.3 seconds, other objects by their velocity, so
// an entity can be noticed without leaving its place.
bool target_moves(const object *t) {
    if (t->type == OBJ_ENTITY)
        return level.level_time - entity_last_activity_time(static_cast<const entity *>(t)) < 0.3f;
    return vector_length(t->physics_info.velocity) > 0.1f;
}

// Scans, then fires only while the target moves. watch_fire_timer is set as long as firing goes
// on. watch_still_timer counts the wait that follows, after which the target is forgotten and the
// scan begins again.
void mode_watch_motion(ai_info &ai) {
    entity *e = ai.entity;
    if (ai.submode != AI_SUBMODE_SCAN && ai.submode != AI_SUBMODE_FIRE)
        ai_set_submode(ai, AI_SUBMODE_SCAN);
    if (ai.submode == AI_SUBMODE_SCAN) {
        scanning_turn(ai);
        if (!timestamp_elapsed(ai.search_timer)) return;
        timestamp_set(ai.search_timer, ai_search_interval[std::clamp(game_get_difficulty(), 0, 3)]);
        if (!ai_can_look_for_enemies(ai)) return;
        int32_t found = ai_choose_target(e, 30.0f);
        if (found < 0) return;
        ai_set_target(ai, found);
        ai_set_submode(ai, AI_SUBMODE_FIRE);
        ai.target_eye_visible = 1;
        // The firing time starts already run out: unless the target moves on the next frame,
        // firing ends there and the wait begins.
        timestamp_set(ai.watch_fire_timer, 0);
        timestamp_reset(ai.watch_still_timer);
        return;
    }
    object *t = obj_from_handle(ai.target);
    if (t && !timestamp_elapsed(ai.watch_still_timer)) {
        bool in_view = ai_in_fov(e, t);
        if (in_view) {
            ai_update_visibility(ai, t);
        } else {
            ai.target_eye_visible = 0;
            // Started only when unset, as setting it on every frame would keep the wait from ever
            // ending.
            if (ai.watch_still_timer.value < 0) timestamp_set(ai.watch_still_timer, 1000);
        }
        if (in_view && target_moves(t)) {
            turn_to_eye(e, t);
            // Each movement seen gives another 1.5 seconds of fire and cancels the wait.
            timestamp_set(ai.watch_fire_timer, 1500);
            timestamp_reset(ai.watch_still_timer);
        }
        if (timestamp_elapsed(ai.watch_fire_timer)) {
            weapon_off(ai);
            // A target that stands still in view is watched for 3 seconds, one out of view for
            // half a second.
            timestamp_set(ai.watch_still_timer, in_view ? 3000 : 500);
            timestamp_reset(ai.watch_fire_timer);
        }
        if (ai.watch_fire_timer.value >= 0) ai_aim_and_fire(ai);
        return;
    }
    ai.target = -1;
    weapon_off(ai);
    ai_set_submode(ai, AI_SUBMODE_SCAN);
}

// Finds a path toward the target and enters the line-of-sight mode. On failure the mode stays as
// it is, and the next try is barred for one second.
void los_path_retry(ai_info &ai) {
    entity *t = entity_from_handle(ai.target);
    if (!t || !timestamp_elapsed(ai.los_timer)) return;
    if (ai_path_to_target(ai.entity->handle, t->pos)) {
        ai_set_mode(ai, AI_MODE_GET_LINE_OF_SIGHT, -1, -1);
        ai_set_submode(ai, AI_SUBMODE_ON_PATH);
        timestamp_set(ai.los_timer, 6000);
    } else {
        timestamp_set(ai.los_timer, 1000);
    }
}

// Walks until the target can be seen standing or crouched, then fights from there, rising and
// ducking when the view is free only from one height.
void mode_line_of_sight(ai_info &ai) {
    entity *e = ai.entity;
    entity *t = entity_from_handle(ai.target);
    if (!t) return;
    if (ai.submode == AI_SUBMODE_ON_PATH) {
        bool sees = !collide_line_level(e->eye_pos, t->eye_pos, 0x11, nullptr);
        bool crouch_sees = false;
        if (!sees && entity_can_crouch(e)) {
            vector low = e->eye_pos;
            const entity_info *c = entity_class_of(e);
            // Tests the view from the height the eyes would have when crouched, without crouching
            // first.
            if (c) low.y -= c->crouch_eye_offset.y;
            crouch_sees = !collide_line_level(low, t->eye_pos, 0x11, nullptr);
        }
        if (sees || crouch_sees) {
            // 2 means the view is clear standing up, 1 only when crouched. The ducking below is
            // done only for 1.
            ai.los_stance = sees ? 2 : 1;
            ai_path_clear(ai.path);
            ai.flags |= AI_FLAG_CROUCH_TOGGLE;
        } else if (ai_path_follow(ai.path) >= 0) {
            return;
        }
        ai_set_submode(ai, AI_SUBMODE_NONE);
        timestamp_set_random(ai.los_timer, 2000, 5000);
    }
    ai_update_visibility(ai, t);
    vector aim;
    ai_get_aim_point(ai, t, aim);
    ai_turn_to_point(e, aim);
    const bool crouched = e->flags & EF_CROUCHING;
    // Puts off the change of stance on each frame in which it would not help: crouched with the
    // target in sight, or standing with it out of sight.
    if ((crouched && ai.target_eye_visible) ||
        (!crouched && ai.los_stance == 1 && !ai.target_visible && !ai.target_eye_visible))
        timestamp_set_random(ai.los_timer, 1500, 2500);
    if (timestamp_elapsed(ai.los_timer) && ai.los_stance == 1) {
        ai.flags ^= AI_FLAG_CROUCH_TOGGLE;
        timestamp_set_random(ai.los_timer, 1500, 2500);
        // Uses the change that turns the flag on to reload.
        if (ai.flags & AI_FLAG_CROUCH_TOGGLE) entity_reload_weapon(e, false, false);
    }
    ai_aim_and_fire(ai);
}

// The gunner takes over its turret's target on every frame. Without a turret it fights on its own.
void mode_turret_gunner(ai_info &ai) {
    ai_stop_special_action(ai);
    entity *host = entity_from_handle(ai.entity->host_handle);
    if (host)
        ai_set_target(ai, host->ai.target);
    else
        ai_start_attack(ai);
}

void mode_sentry(ai_info &ai) {
    entity *e = ai.entity;
    object *t = obj_from_handle(ai.target);
    if (t) {
        // 400 is the square of 20 units. Both must hold, so a target in sight is kept at any
        // distance, and a near one is kept even out of sight.
        if (!ai.target_eye_visible && vector_distance_squared(t->pos, e->pos) > 400.0f) {
            ai.target = -1;
        } else {
            turn_to_eye(e, t);
            ai_update_visibility(ai, t);
        }
        return;
    }
    scanning_turn(ai);
    // Entities of team 1 keep scanning but do not pick targets by themselves.
    if (!timestamp_elapsed(ai.search_timer) || e->team == 1) return;
    timestamp_set(ai.search_timer, ai_search_interval[std::clamp(game_get_difficulty(), 0, 3)]);
    if (!ai_can_look_for_enemies(ai)) return;
    int32_t found = ai_choose_target(e, 30.0f);
    if (found < 0) return;
    ai_set_target(ai, found);
    ai.target_eye_visible = 1;
    // Only the sight of the local player raises the alert below. Other targets are just tracked.
    if (!entity_local_player || found != entity_local_player->handle) return;
    if (!(ai.flags & AI_FLAG_QUIET_SENTRY)) say(e, persona_sound_alert);
    for (entity *o = entity_first(); o; o = entity_next(o)) {
        // Calls in the entities that name this one as their leader, but only those that wait or
        // patrol: one that is busy otherwise is not pulled away.
        if (o->ai.sentry_leader != e->handle || (o->object::flags & OF_HIDDEN)) continue;
        if (o->ai.mode == AI_MODE_WAITING || o->ai.mode == AI_MODE_WAYPOINTS) {
            ai_start_attack(o->ai);
            ai_set_target(o->ai, found);
        }
    }
    if (ai_event_type(ai.alarm_event) == EVENT_ALARM) ai_set_off_event(ai.alarm_event, e);
}

// Runs to the alarm, turns, strikes it and then waits. Any submode other than these two, or an
// alarm event that is gone, ends the mode.
void mode_alarm(ai_info &ai) {
    entity *e = ai.entity;
    if (ai.submode == AI_SUBMODE_ON_PATH) {
        follow(ai);
        return;
    }
    if (ai.submode != AI_SUBMODE_USE_ALARM) {
        ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
        ai_set_submode(ai, AI_SUBMODE_NONE);
        return;
    }
    const int type = ai_event_type(ai.alarm_event);
    if (type < 0) {
        ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
        ai_set_submode(ai, AI_SUBMODE_NONE);
        return;
    }
    if (type != EVENT_ALARM) return;
    const object *ev = obj_from_handle(ai.alarm_event);
    // The entity turns the way the event faces, not toward the event itself. A point 1000 units
    // off makes its exact standing place matter little, and taking its own eye height keeps the
    // gaze level.
    vector point = ev->pos + ev->orient.fvec * 1000.0f;
    point.y = e->eye_pos.y;
    ai_turn_to_point(e, point);
    vector d = point - e->pos;
    vector_normalize_safe(d);
    if (vector_dot(d, e->orient.fvec) < 0.95f) return;
    int hit = entity_find_action_by_name(e, "hit_alarm");
    // The flag starts the action just once. On later frames the function waits below until it has
    // played out, and an entity without the action sets off the alarm at once.
    if (!(ai.flags & AI_FLAG_ALARM_HIT)) {
        if (hit >= 0) entity_start_action(e, hit, 1.0f, true, true);
        ai.flags |= AI_FLAG_ALARM_HIT;
    }
    if (hit >= 0 && entity_action_is_playing(e, hit)) return;
    // -1 is the cosine of 180 degrees, so from now on the field of view covers the full circle.
    e->fov_cos = -1.0f;
    ai_set_off_event(ai.alarm_event, e);
    ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
    ai_set_submode(ai, AI_SUBMODE_NONE);
}

void mode_panic(ai_info &ai) {
    follow(ai);
    flee_speech(ai);
    if (!timestamp_elapsed(ai.panic_timer)) return;
    if (ai_is_armed(ai)) {
        ai_start_attack(ai);
        return;
    }
    // A flight is refused in panic: the panic ends first.
    ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
    ai_flee_from(ai, ai.target, frand_range(30.0f, 40.0f));
}

// Does what the reached node asks for, picks the next index by the list's flags, and starts the
// path there. Only if that path fails is the patrol given up.
void waypoint_reached(ai_info &ai) {
    entity *e = ai.entity;
    ai_path &p = ai.path;
    entity_reset_idle_timer(e);
    float hold = 0.0f;
    if (p.num_points > 0) {
        // The last point of the finished path is the node just reached.
        const g_nav_node *n = p.points[p.num_points - 1];
        hold = n->hold_time;
        if (n->has_look_dir) ai.look_point = p.hold_look_point = n->pos + n->look_dir * 100.0f;
        for (int32_t uid : n->event_uids)
            if (const obj_handle ev = obj_event_handle_of_uid(uid); ev >= 0)
                ai_set_off_event(ev, e);
    }
    const level_group *g = level_group_get(p.waypoint_list);
    const int n = g ? g->count : 0;
    // Example with 4 waypoints and ping-pong: after index 3 comes 4, which is past the end, so the
    // walk reverses to 2. After 0 comes -1, and it turns forward again to 1. With the loop flag, 4
    // becomes 0 and -1 becomes 3.
    int i = p.waypoint_index + (p.waypoint_reverse ? -1 : 1);
    uint32_t &f = p.waypoint_flags;
    if (i >= n) {
        if (f & AI_WAYPOINTS_LOOP) {
            i = 0;
        } else if (f & AI_WAYPOINTS_ONE_MORE) {
            i = 0;
            // This flag allows a single extra round and is used up by it.
            f &= ~AI_WAYPOINTS_ONE_MORE;
        } else if (f & AI_WAYPOINTS_PING_PONG) {
            p.waypoint_reverse = 1;
            i = n - 2;
        } else if (entity_ai_in_netgame_or_split() && ai.mode == AI_MODE_WAYPOINTS) {
            for (entity *o = entity_first(); o; o = entity_next(o))
                if (o != e && alive(o) && !(o->object::flags & (OF_DEAD | OF_HIDDEN)) &&
                    vector_fast_distance(o->pos, e->pos) < 3.0f) {
                    i = 1;
                    break;
                }
        }
    } else if (i < 0) {
        if (f & AI_WAYPOINTS_LOOP) {
            i = n - 1;
        } else if (f & AI_WAYPOINTS_ONE_MORE) {
            i = n - 1;
            f &= ~AI_WAYPOINTS_ONE_MORE;
        } else if (f & AI_WAYPOINTS_PING_PONG) {
            p.waypoint_reverse = 0;
            i = 1;
        }
    }
    // Stored before ai_path_to_waypoint, which gets only the entity's handle and has to find the
    // new index in the path.
    p.waypoint_index = i;
    timestamp_set(ai.look_point_timer, 5000);
    if (ai_path_to_waypoint(e->handle)) {
        // The hold comes from the level file: held within the clock.
        timestamp_set(p.hold_timer, timestamp_ms_clamped(hold * 1000.0f));
    } else if (entity_ai_in_netgame_or_split()) {
        ai_start_attack(ai);
    } else {
        ai_restore_default_mode(ai);
    }
}

} // namespace

// Changes the mode but not the submode: callers that need a certain submode set it themselves
// afterwards. In net and split-screen games a request to wait becomes an attack.
void ai_set_mode(ai_info &ai, int mode, int32_t arg1, int32_t arg2) {
    if (entity_ai_in_netgame_or_split()) {
        ai.flags &= ~k_bot_flags;
        if (mode == AI_MODE_WAITING) mode = AI_MODE_ATTACK;
    }
    ai.mode = mode;
    ai.mode_time = static_cast<int32_t>(level.level_time);
    ai.mode_arg1 = arg1;
    ai.mode_arg2 = arg2;
}

void ai_set_submode(ai_info &ai, int submode) {
    ai.submode = submode;
    ai.submode_time = static_cast<int32_t>(level.level_time);
}

// Brings the entity back to what it did before it was disturbed. A patrol whose list no longer
// exists becomes a wait.
void ai_restore_default_mode(ai_info &ai) {
    entity *e = ai.entity;
    if (!e) return;
    bool on_path = false;
    if (ai.default_mode == AI_MODE_WAYPOINTS) {
        const level_group *g = level_group_get(ai.waypoint_list);
        if (!g) {
            ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
            return;
        }
        // Zero means the list was taken up. On any other result the mode stays as it was.
        if (entity_follow_waypoints(e->handle, g->name, ai.waypoint_mode) != 0) return;
        on_path = true;
    }
    ai_set_mode(ai, ai.default_mode, -1, -1);
    // A list just taken up keeps walking it rather than waiting for a retry.
    if (!on_path || ai.default_submode != AI_SUBMODE_NONE) ai_set_submode(ai, ai.default_submode);
    // About half of the ambient entities pause for up to 2 seconds, so they do not all set off at
    // the same moment.
    if ((class_flags(e) & ECF_AMBIENT) && ai.mode == AI_MODE_WAITING && frand() > 0.5f)
        timestamp_set_random(ai.path.hold_timer, 0, 2000);
}

// Common end of every path: clears the errand flags, then lets the mode decide what follows.
void ai_path_done(ai_info &ai) {
    if (entity_ai_in_netgame_or_split() && (ai.flags & AI_FLAG_GOING_TO_COVER) && (crt_rand() & 1))
        return; // the bot looks for cover again (combat module)
    // Cleared before the mode's own step, because ai_start_attack refuses an entity that is still
    // marked busy.
    ai.flags &= ~(AI_FLAG_BUSY | AI_FLAG_GOING_TO_COVER | AI_FLAG_SEEKING_ITEM);
    // The player is set as target before the mode's step below, so that step already works with
    // the new target.
    if (ai.flags & AI_FLAG_TARGET_PLAYER_ON_ARRIVAL) {
        if (entity_local_player) ai_set_target(ai, entity_local_player->handle);
        ai.flags &= ~AI_FLAG_TARGET_PLAYER_ON_ARRIVAL;
    }
    switch (ai.mode) {
    case AI_MODE_WAITING:
        ai_path_clear(ai.path);
        ai_set_submode(ai, AI_SUBMODE_NONE);
        ai_restore_default_mode(ai);
        break;
    case AI_MODE_INVESTIGATE:
        ai_restore_default_mode(ai);
        break;
    case AI_MODE_ATTACK:
        ai_attack_path_done(ai);
        break;
    case AI_MODE_WAYPOINTS:
        waypoint_reached(ai);
        break;
    case AI_MODE_COLLECT:
        if (ai.submode == AI_SUBMODE_CARRY) {
            ai_set_submode(ai, AI_SUBMODE_DROP);
            ai_path_clear(ai.path);
        }
        break;
    case AI_MODE_FLEE:
        ai_flee_path_done(ai);
        break;
    case AI_MODE_FOLLOW_PLAYER:
        ai_set_submode(ai, AI_SUBMODE_NONE);
        break;
    case AI_MODE_GET_LINE_OF_SIGHT:
        // Run out on purpose, as los_path_retry does nothing while this timer is counting.
        timestamp_set(ai.los_timer, 0);
        los_path_retry(ai);
        break;
    case AI_MODE_ALARM:
        if (ai.entity) ai_set_submode(ai, AI_SUBMODE_USE_ALARM);
        break;
    case AI_MODE_PANIC:
        // Panic runs on from one random path to the next until panic_timer ends it in mode_panic.
        if (ai.entity) ai_path_random(ai.entity->handle);
        break;
    default:
        break;
    }
}

void ai_flee_path_done(ai_info &ai) {
    ai_path_clear(ai.path);
    object *t = obj_from_handle(ai.target);
    if (!t) {
        ai_restore_default_mode(ai);
        ai.target = -1;
        return;
    }
    entity *e = ai.entity;
    // Something stands between the entity and its target, so it is hidden and stays. If the line
    // is free it seeks another hiding place, and having none counts as a failed flight.
    if (!line_clear(e->pos, t->pos, 1.3f, 3, e, t)) return;
    if (!ai_path_hide_from(e->handle, t->pos)) ai_flee_failed(ai);
}

// Called after every mode handler. While the weapon is on, it starts the standing or crouched
// firing action, if there is a motion for it and it is not playing yet.
void ai_weapon_stance(ai_info &ai) {
    entity *e = ai.entity;
    if (ai.weapon < 0 || !ai.weapon_on[ai.weapon]) return;
    int action = (e->flags & EF_CROUCHING) ? EA_FIRE_CROUCH : EA_FIRE_STAND;
    if (e->action_anims[action].motion >= 0 && !entity_action_is_playing(e, action))
        entity_start_action(e, action, 1.0f, true, true);
}

// Makes an entity flee from heavy vehicles that come near. Looked at every 400 to 800 ms, since it
// goes through all entities.
void ai_check_dangers(ai_info &ai) {
    entity *e = ai.entity;
    if (!timestamp_elapsed(ai.danger_timer)) return;
    timestamp_set_random(ai.danger_timer, 400, 800);
    if (e->player || (e->object::flags & OF_HIDDEN)) return;
    // Thrown grenades and remote charges wait for the weapon objects.
    if (ai.mode == AI_MODE_FLEE || ai.mode == AI_MODE_GET_LINE_OF_SIGHT) return;
    entity *pl = entity_local_player;
    // An entity attacking the player with melee weapons reacts even if it is not humanoid and even
    // to an empty vehicle, and it then flees from the player instead of from the vehicle.
    const bool melee_on_player =
        ai_is_melee_only(ai) && ai.mode == AI_MODE_ATTACK && pl && ai.target == pl->handle;
    if (!melee_on_player && !humanoid(e)) return;
    for (entity *c = entity_first(); c; c = entity_next(c)) {
        if (c == e || !(class_flags(c) & ECF_CRUSHER) || (c->object::flags & OF_HIDDEN)) continue;
        const bool driven = ai_player_driven(c);
        if (!driven && !(c->flags & EF_MANNED) && !melee_on_player) continue;
        // The wider radius holds only for team 0 and a vehicle the player does not drive. At a
        // distance of 10 the square is 100: below 144, so it flees, but not below 36.
        float r = driven || e->team != 0 ? 6.0f : 12.0f;
        if (vector_distance_squared(c->pos, e->pos) >= r * r) continue;
        ai_flee_from(ai, melee_on_player ? pl->handle : c->handle, 4.0f);
        return;
    }
}

void ai_do_mode(ai_info &ai) {
    if (ai_paused) return;
    switch (ai.mode) {
    case AI_MODE_INERT:
        break;
    case AI_MODE_WAITING:
        mode_waiting(ai);
        break;
    case AI_MODE_ATTACK:
        ai_mode_attack(ai);
        break;
    case AI_MODE_WAYPOINTS:
        mode_waypoints(ai);
        break;
    case AI_MODE_COLLECT:
        mode_collect(ai);
        break;
    case AI_MODE_INVESTIGATE:
        mode_investigate(ai);
        break;
    case AI_MODE_FLEE:
        mode_flee(ai);
        break;
    case AI_MODE_LOOK_AT:
        mode_look_at(ai);
        break;
    case AI_MODE_SHOOT_AT:
        mode_shoot_at(ai);
        break;
    case AI_MODE_FOLLOW_PLAYER:
        mode_follow_player(ai);
        break;
    case AI_MODE_WATCH_MOTION:
        mode_watch_motion(ai);
        break;
    case AI_MODE_GET_LINE_OF_SIGHT:
        mode_line_of_sight(ai);
        break;
    case AI_MODE_TURRET_GUNNER:
        mode_turret_gunner(ai);
        break;
    case AI_MODE_HEAL:
        ai_heal_frame(ai);
        break;
    case AI_MODE_SENTRY:
        mode_sentry(ai);
        break;
    case AI_MODE_ALARM:
        mode_alarm(ai);
        break;
    case AI_MODE_PANIC:
        mode_panic(ai);
        break;
    default:
        // A mode without a handler becomes inert, so the entity stands still and does not come
        // through here again.
        ai_set_mode(ai, AI_MODE_INERT, -1, -1);
        break;
    }
    ai_weapon_stance(ai);
}

void ai_do_frame(ai_info &ai) {
    entity *e = ai.entity;
    if (ai_paused || !e) return;
    if (ai.mode == 0) ai_restore_default_mode(ai);
    // All inputs start from zero, so a handler must ask for its movement again on every frame; one
    // that returns early leaves the entity without any.
    ai.turn_input = ai.move_input = {0, 0, 0};
    ai.frame_input_a = ai.frame_input_b = 0;
    ai.move_request = {0, 0, 0};
    ai_do_mode(ai);
    if (ai.mode != 0 && ai.mode != AI_MODE_INERT) ai_check_dangers(ai);
    if (vector_length_squared(ai.move_request) > 0.00001f) {
        vector local;
        // The request is made in world directions while the input goes along the entity's own
        // axes. Each axis is then limited to 1 by itself.
        vector_rotate(local, ai.move_request, e->orient);
        ai.move_input = {std::clamp(local.x, -1.0f, 1.0f), std::clamp(local.y, -1.0f, 1.0f),
                         std::clamp(local.z, -1.0f, 1.0f)};
    }
    ai_launch_delayed_projectiles(ai);
    ai_burst_step(ai);
    ai_ready_weapon(ai);
    ai_relax_weapon(ai);
    ai_fight_line(ai);
    ai_update_weapon_timers(ai);
    ai_cover_request_step(ai);
    // Comes after the mode, so the look point has the last word on turning while its timer runs.
    // Attacking bots are left out, as it would draw them off their target.
    if (ai.look_point_timer.value >= 0 &&
        !(ai.mode == AI_MODE_ATTACK && entity_ai_in_netgame_or_split())) {
        if (timestamp_elapsed(ai.look_point_timer))
            timestamp_reset(ai.look_point_timer);
        else
            ai_turn_to_point(e, ai.look_point);
    }
    if (timestamp_elapsed(ai.hold_fire_timer)) {
        if (ai.flags & AI_FLAG_HOLD_FIRE) {
            ai.flags &= ~AI_FLAG_HOLD_FIRE;
        } else {
            ai.flags |= AI_FLAG_HOLD_FIRE;
            timestamp_set_random(ai.hold_fire_timer, 100, 600);
        }
    }
    // These two come after the mode handler, so the attack or flight they start is first acted on
    // in the next frame.
    disguise_sighting(ai);
    civilian_flee(ai);
    if (ai.mode == AI_MODE_INERT && !ai_player_driven(e)) weapon_off(ai);
    ai_frame_requests(ai);
}

void ai_do_frame_timed(entity *e) {
    if (!e || (e->object::flags & OF_DEAD)) return;
    ai_do_frame(e->ai);
}

namespace {

STAND_IN(ai_do_frame_timed, decltype(ai_do_frame_timed));

} // namespace

// Once the start step has accepted the entity, the finish step runs whether or not the AI was due,
// so movement is always completed.
void entity_move(entity *e) {
    if (!entity_move_start(e)) return;
    if (entity_ai_should_run(e)) {
        if (entity_frame_trace) entity_frame_trace(e, "ai");
        STAND_IN_OR(ai_do_frame_timed, ai_do_frame_timed)(e);
    }
    entity_move_finish(e);
}

static void entity_frame_move(object *o) {
    entity_move(static_cast<entity *>(o));
}

// The hook passes any object, so the type is tested before the cast. The same holds for the two
// functions below.
static void flee_from(object *o, int32_t from, float seconds) {
    if (o && o->type == OBJ_ENTITY) ai_flee_from(static_cast<entity *>(o)->ai, from, seconds);
}

static void ai_remember_mover(object *o, object *m) {
    entity *e = o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
    if (e && m) e->ai.path.wait_mover = m->handle;
}

// Tells the physics whether the AI is steering this entity. A waiting entity counts only while it
// walks a path.
static bool entity_ai_drives(object *o) {
    entity *e = o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
    if (!e) return false;
    int m = e->ai.mode;
    return m == AI_MODE_ATTACK || m == AI_MODE_WAYPOINTS ||
           (m == AI_MODE_WAITING && e->ai.submode == AI_SUBMODE_ON_PATH);
}

static void restore_default_mode(entity *e) {
    ai_restore_default_mode(e->ai);
}

// Empty until a script layer fills it in. Until then ai_set_off_event does nothing.
ai_script_hooks ai_script_hook = {};

int ai_event_type(obj_handle handle) {
    return obj_event_type_of(handle);
}

void ai_set_off_event(obj_handle event, const entity *by) {
    if (ai_script_hook.event_activate) ai_script_hook.event_activate(event, by->handle);
}

// Has to run before entities move through the object type table, as it puts entity_frame_move
// there.
void ai_install() {
    HOOK(particle_hook, flee_from, flee_from);
    HOOK(obj_world, ai_remember_mover, ai_remember_mover);
    HOOK(obj_phys, entity_ai_drives, entity_ai_drives);

    // Every entity's frame before the physics runs its AI in the middle.
    HOOK(obj_type_table[OBJ_ENTITY], move, entity_frame_move);
    // The entity frame asks the AI for paths.
    HOOK(entity_frame_hook, ai_path_restart, ai_path_restart);
    // A body whose fire went out.
    HOOK(entity_frame_hook, ai_restore_default_mode, restore_default_mode);
}
