// The events that order characters and vehicles about: where they go, what
// they look at, shoot and attack, how they move and what they carry.

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/event/event_act.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/ca/character.h"
#include "ysdk/ca/motion.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"

#include <cmath>

namespace {

// The AI submode of following the player.
constexpr int SUBMODE_FOLLOW_PLAYER = 12;
// Turn_Off_Physics: a class whose bodies the player rides holds its riders.
constexpr uint32_t CLASS_HOLDS_RIDERS = 0x1000;
// The object Fire_Weapon_No_Anim aims at wherever a level has it.
constexpr int32_t FIRE_TARGET_UID = 8359;
// Half the cone of its shots: 1.5 degrees.
constexpr float FIRE_CONE_HALF_ANGLE = 0.02617994f;
// In milliseconds. UnHide does its work, sight test included, only when this poll has elapsed, so
// a waiting entity appears up to half a second after it leaves the player's view.
constexpr int UNHIDE_POLL_MS = 500;
// Story characters an UnHide shows at once even where the player sees them
// appear.
const char *const always_shown[] = {"ilsane_fighter", "vossl", "brannoc"};

void set_speed(entity *en, bool run) {
    entity_set_speed_mode(en, run ? 1 : 0);
}

// Takes an object out of the seat of the entity that hosts it. With no live host nothing happens,
// so callers need not check first.
void leave_host(object *o, bool play_sound) {
    if (entity *host = event_entity(o->host_handle))
        entity_seat_remove_occupant(host, o->handle, play_sound);
}

// ---- 1 Slay_Object
void slay(event *e) {
    // Kinds that can take damage die through the damage code, with no source given; the others are
    // only flagged dead.
    const int death_state = event_as<event_slay_object>(e).death_state;
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (!o) continue;
        // The handle is kept because the object is looked up afresh after the damage. The death
        // state is written only if the handle still leads to an entity.
        const obj_handle h = o->handle;
        // The same flag Make_Invulnerable sets. It has to go before the damage is dealt, or a
        // protected object could outlast a Slay_Object.
        o->flags &= ~OF_NO_DAMAGE;
        if (o->type == OBJ_ENTITY || o->type == OBJ_ITEM || o->type == OBJ_CLUTTER)
            obj_apply_damage(h, 100000.0f, -1, -1, nullptr, -1, false);
        else
            obj_flag_dead(o);
        if (entity *en = event_entity(h)) en->death_action = death_state;
    }
}

// ---- 4 Teleport
void teleport(event *e) {
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (!o || (o->type != OBJ_ENTITY && o->type != OBJ_ITEM && o->type != OBJ_CLUTTER))
            continue;
        // Out of the seat before the move, and without the sound: a rider still tied to its host
        // would not be free to stand at the new place.
        leave_host(o, false);
        // Every linked object goes to the event's own position and orientation, so several links
        // end up on the same spot.
        event_place_object(o, e->pos, &e->orient);
        entity *en = event_entity(o->handle);
        if (!en) continue;
        // Placing turned the body only; the eye and view angles are separate and must follow, or
        // the entity would go on looking the old way.
        event_face(en, e->orient);
        if (entity_movemode_is_run_or_apc(en)) physics_check_ground(en);
        // Whatever the entity was doing referred to the old place, so it is left waiting and its
        // path is started over from the new one.
        ai_set_mode(en->ai, AI_MODE_WAITING, -1, -1);
        ai_path_restart(en);
    }
}

// ---- 5 Goto, 6 Goto_Player
void go_to(event *e) {
    auto &g = event_as<event_goto>(e);
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        // Firing and target are dropped before the order is given, so the old fight does not
        // compete with the walk.
        ai_stop_firing(en->ai);
        ai_set_target(en->ai, -1);
        // A return of 0 is the accepted order; only then is the speed changed. An entity that
        // refuses keeps its former speed but has still lost its target.
        if (ai_go_to(en->handle, e->pos, g.move_flag, g.path_flag_a, g.path_flag_b) == 0)
            set_speed(en, g.run);
    }
}

// Shared by Goto_Player and Alarm. The retry timer is set to zero length, so a wait left by an
// earlier path does not hold up the first path to the player.
void follow_player(entity *en, bool run) {
    timestamp_set(en->ai.path_retry_timer, 0);
    ai_set_mode(en->ai, AI_MODE_FOLLOW_PLAYER, -1, -1);
    ai_set_submode(en->ai, SUBMODE_FOLLOW_PLAYER);
    set_speed(en, run);
}

void go_to_player(event *e) {
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        // These two flags belong to earlier orders; Follow_Waypoints, for one, raises the first.
        // They are cleared before the new mode is set.
        en->ai.flags &= ~(AI_FLAG_FACE_TARGET | AI_FLAG_IGNORE_NOISE);
        follow_player(en, event_as<event_goto_player>(e).run);
        ai_stop_firing(en->ai);
    }
}

// ---- 7 Look_At, 8 Shoot_At, 9 Shoot_Once, 38 Attack
void look_at(event *e, bool on) {
    const int32_t uid = event_as<event_look_at>(e).value;
    // Uid 0 means the event itself is the thing to look at. The uid is looked up only when turning
    // on, so turning off still works after the named object is gone.
    obj_handle target = e->handle;
    if (on && uid != 0) {
        object *t = obj_find_by_uid(uid);
        // Told and left before the loop: no linked entity is changed when the thing to look at
        // does not exist.
        if (!t) {
            event_tell_missing(e, "object uid", uid);
            return;
        }
        target = t->handle;
    }
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        if (!on) {
            ai_restore_default_mode(en->ai);
            en->ai.look_at = -1;
            continue;
        }
        // An entity that flees or attacks is left alone, its look_at included. The test is made
        // only when turning on; turning off resets every linked entity whatever its mode.
        if (en->ai.mode == AI_MODE_FLEE || en->ai.mode == AI_MODE_ATTACK) continue;
        en->ai.look_at = target;
        ai_set_mode(en->ai, AI_MODE_LOOK_AT, -1, -1);
        ai_stop_firing(en->ai);
    }
}

// The event's own place is what gets shot at, so its handle goes into shoot_at. Turning off undoes
// all three parts: the mode, the firing weapon and the handle.
void shoot_at(event *e, bool on) {
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        if (on) {
            ai_set_target(en->ai, -1);
            ai_set_mode(en->ai, AI_MODE_SHOOT_AT, -1, -1);
            en->ai.shoot_at = e->handle;
        } else {
            ai_restore_default_mode(en->ai);
            entity_weapon_off(en->handle, en->ai.weapon);
            en->ai.shoot_at = -1;
        }
    }
}

void shoot_once(event *e) {
    // 0 fires the primary weapon and 1 the secondary. With another value the linked entities only
    // lose their target.
    const int32_t how = event_as<event_shoot_once>(e).value;
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        ai_set_target(en->ai, -1);
        if (how == 0) {
            // The launch timer is cut to zero first, so a wait left by an earlier shot does not
            // swallow this one. Slot 0 goes with the primary weapon, slot 1 with the secondary.
            timestamp_set(en->ai.launch_timers[0], 0);
            entity_fire_weapon(en, false, false);
        } else if (how == 1) {
            timestamp_set(en->ai.launch_timers[1], 0);
            entity_fire_secondary_weapon(en, false);
        }
    }
}

// The roles are the reverse of Shoot_At: the attacker is named by uid in the event's value, and
// the links name what it attacks.
void attack(event *e, bool on) {
    const int32_t uid = event_as<event_attack>(e).value;
    entity *attacker = event_entity_by_uid(uid);
    if (!attacker) {
        event_tell_missing(e, "entity uid", uid);
        return;
    }
    if (!on) {
        ai_set_target(attacker->ai, -1);
        ai_restore_default_mode(attacker->ai);
        return;
    }
    // The first link that leads to an existing object wins and the rest are not looked at. With
    // links to a deleted object, A and B, the target is A.
    obj_handle target = -1;
    for (int i = 0; i < e->links.count && target == -1; i++)
        if (object *o = event_link_object(e, i)) target = o->handle;
    // An event named "player", in any case, overrides the links. Without a player body the target
    // found through the links stands.
    if (str_icmp(e->name.c_str(), "player") == 0)
        if (entity *pe = event_player_entity()) target = pe->handle;
    ai_set_target(attacker->ai, target);
    ai_start_attack(attacker->ai);
}

// ---- 11 Play_Animation, 12 Play_Custom_Animation
void play_animation(event *e) {
    auto &a = event_as<event_play_animation>(e);
    // Negative means no animation was chosen. It must be caught here, as the tests below check
    // only the upper bound before indexing the tables.
    if (a.anim < 0) return;
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        entity_reset_idle_timer(en);
        // The number is an index into one of two tables, states or actions, as is_state says. The
        // bound is tested before the table is read, and a motion below 0 means this entity has no
        // such animation, so it is passed over.
        if (a.is_state && a.anim < ENTITY_NUM_STATES && en->state_anims[a.anim].motion >= 0) {
            // With hold the state is also recorded as the forced one, before it is entered, and
            // EF_DEATH_ACTION is raised after it.
            if (a.hold) en->forced_state = a.anim;
            entity_set_state(en, a.anim, 0.0f);
            if (a.hold) en->flags |= EF_DEATH_ACTION;
        } else if (!a.is_state && a.anim < ENTITY_NUM_ACTIONS &&
                   en->action_anims[a.anim].motion >= 0) {
            entity_start_action(en, a.anim, 1.0f, true, true);
        }
    }
}

void play_custom_animation(event *e) {
    auto &a = event_as<event_play_custom_animation>(e);
    // The index is the one event_link_custom_animations stored once the links were resolved; -1
    // means no motion was loaded and there is nothing to play.
    if (a.anim == -1) return;
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en || entity_is_dying(en) || en->ai.mode == AI_MODE_FLEE) continue;
        entity_reset_idle_timer(en);
        // A looping motion starts here, on character meshes only. One that does not loop is only
        // recorded, and EF_CUSTOM_DEATH marks it for the entity code; nothing is started in this
        // branch.
        if (a.loop) {
            if (en->mesh && en->mesh->kind == 2)
                ymesh_play_action(en->mesh, a.anim, 1.0f, a.hold ? 1 : 0);
            en->event_action_motion = a.anim;
            if (a.hold) en->flags |= EF_DEATH_ACTION;
        } else {
            en->event_action_motion = a.anim;
            en->flags |= EF_CUSTOM_DEATH;
        }
    }
}

// ---- 21 Switch_Model
void switch_model(event *e) {
    const char *file = event_as<event_switch_model>(e).mesh_name.c_str();
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (!o) continue;
        // The mesh kind is looked up by file name in the classes of the object's own type. Types
        // other than entity and clutter get 0, which ends the loop below.
        int kind = o->type == OBJ_ENTITY    ? entity_mesh_kind_of_file(file)
                   : o->type == OBJ_CLUTTER ? clutter_mesh_kind_of_file(file)
                                            : 0;
        // The first link of another kind, or a file no class has, ends it.
        if (kind <= 0) break;
        // The old mesh goes only after the file is known to have a kind, so an object is not left
        // without a mesh for the sake of a name no class uses.
        obj_release_mesh(o);
        obj_load_mesh(o, file, kind);
    }
}

// ---- 24 Make_Invulnerable
void set_invulnerable(event *e, bool on) {
    for (int i = 0; i < e->links.count; i++)
        if (object *o = event_link_object(e, i)) {
            if (on)
                o->flags |= OF_NO_DAMAGE;
            else
                o->flags &= ~OF_NO_DAMAGE;
        }
}

// Takes all three steps because a timed protection has to be watched in the process step. On sets
// the flag and, for a positive duration, the timer; when the timer runs out, or on off, the flag
// is cleared.
void make_invulnerable(event *e, event_step step) {
    auto &m = event_as<event_make_invulnerable>(e);
    // The event's name, not a link, adds the player. It also keeps the timer from being set, so
    // the linked objects of such an event stay protected until it is turned off as well.
    const bool player = str_icmp(e->name.c_str(), "player") == 0;
    entity *pe = player ? event_player_entity() : nullptr;
    switch (step) {
    case EVENT_STEP_ON:
        set_invulnerable(e, true);
        // An entity has a flag word of its own that hides the object's, hence object::flags. Plain
        // pe->flags would set an unrelated entity flag.
        if (pe) pe->object::flags |= OF_NO_DAMAGE;
        // The player's lasts until the event is turned off.
        if (m.duration > 0.0f && !player)
            timestamp_set(m.invulnerable_timer, event_seconds_to_ms(m.duration, 0.5f));
        break;
    case EVENT_STEP_PROCESS:
        // A value below 0 means no timer is running. The timer is invalidated once it has elapsed,
        // so the flag is cleared once and not again on every step.
        if (m.invulnerable_timer.value >= 0 && timestamp_elapsed(m.invulnerable_timer)) {
            timestamp_invalidate(m.invulnerable_timer);
            set_invulnerable(e, false);
        }
        break;
    case EVENT_STEP_OFF:
        set_invulnerable(e, false);
        if (pe) pe->object::flags &= ~OF_NO_DAMAGE;
        break;
    }
}

// ---- 28 Follow_Waypoints, 30 Set_Friendliness, 34 Set_AI_Mode
void follow_waypoints(event *e) {
    auto &f = event_as<event_follow_waypoints>(e);
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        if (f.run) en->flags |= EF_RUN_WAYPOINTS;
        // When the entity cannot take the waypoint group, its mode and its facing flag stay as
        // they were.
        if (!entity_follow_waypoints(en->handle, f.group_name.c_str(), uint32_t(f.path_mode)))
            continue;
        ai_set_mode(en->ai, AI_MODE_WAYPOINTS, -1, -1);
        if (f.move_flag)
            en->ai.flags |= AI_FLAG_FACE_TARGET;
        else
            en->ai.flags &= ~AI_FLAG_FACE_TARGET;
    }
}

void set_friendliness(event *e) {
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (!o) continue;
        // Takes any object, so links that are not entities change team too. An entity then drops
        // its target, which was picked under its old team.
        entity_set_team(o, event_as<event_set_friendliness>(e).value);
        if (entity *en = event_entity(o->handle)) ai_set_target(en->ai, -1);
    }
}

void set_ai_mode(event *e) {
    const int mode = event_as<event_set_ai_mode>(e).mode;
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        // Must come before the new mode is set: the test reads the old mode, and after the change
        // nothing would show that the gunner still has a turret to leave.
        if (en->ai.mode == AI_MODE_TURRET_GUNNER) ai_leave_turret(en->ai);
        ai_set_mode(en->ai, mode, -1, -1);
        // Riders get the mode of their vehicle. Seat pointers may be null and seats empty, and a
        // rider with a player is passed over, since a person steers it.
        for (seat *s : en->seats) {
            entity *rider = s ? event_entity(s->occupant) : nullptr;
            if (rider && !entity_has_player(rider)) ai_set_mode(rider->ai, mode, -1, -1);
        }
    }
}

// ---- 46 Alarm
void alarm(event *e, bool on) {
    // Turning off ends the alert only; the entities called in by the alarm stay visible and go on
    // following the player.
    if (!on) {
        undercover_stop_alert();
        return;
    }
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        obj_unhide(en);
        follow_player(en, true);
    }
    // Outside the loop, so the alert starts even when the event has no links or none of them is a
    // live entity.
    undercover_start_alert();
}

// ---- 50 UnHide
bool shown_at_once(entity *en) {
    if (en->team == 2) return true;
    for (const char *name : always_shown)
        if (str_icmp(en->name.c_str(), name) == 0) return true;
    return false;
}

// Whether the player would see the entity appear: it is shown only where
// the level hides the spot from the player's eye.
bool in_players_sight(entity *en) {
    entity *pe = event_player_entity();
    // Without a player body, or during a cutscene, nobody is looking through the player's eyes, so
    // the answer is no and the entity may be shown.
    if (!pe || cutscene_is_playing() || shown_at_once(en)) return false;
    vector eye = pe->pos;
    obj_get_eye_pos(pe, eye);
    collide_info hit;
    // One line from the eye to the entity's position decides, tested against the level alone. A
    // hit means a wall is between them and the entity is out of sight; other objects in the way do
    // not count as cover.
    return !collide_line_level(eye, en->pos, 0, &hit);
}

// On and off only leave a request; the process step carries it out at the next poll, and keeps an
// unhide request open for as long as an entity is in sight.
void unhide(event *e, event_step step) {
    auto &u = event_as<event_unhide>(e);
    if (step == EVENT_STEP_ON) {
        u.unhide_pending = true;
        return;
    }
    if (step == EVENT_STEP_OFF) {
        u.hide_pending = true;
        return;
    }
    // A timer below 0 has never been set, so the first process step goes straight on. After that
    // the body runs once per poll.
    if (u.poll_timer.value >= 0 && !timestamp_elapsed(u.poll_timer)) return;
    timestamp_set(u.poll_timer, UNHIDE_POLL_MS);
    if (u.unhide_pending) {
        // Each link is judged alone. With three links and one of them in sight, two are shown now,
        // and the request stays for the third. Objects that are not entities skip the sight test.
        bool waiting = false;
        for (int i = 0; i < e->links.count; i++) {
            object *o = event_link_object(e, i);
            if (!o) continue;
            entity *en = event_entity(o->handle);
            if (en && in_players_sight(en))
                waiting = true;
            else
                obj_unhide(o);
        }
        u.unhide_pending = waiting;
    }
    // After the unhide part, so when both requests are open in one poll the objects end that poll
    // hidden.
    if (u.hide_pending) {
        for (int i = 0; i < e->links.count; i++)
            if (object *o = event_link_object(e, i)) obj_hide(o);
        u.hide_pending = false;
    }
}

// ---- 58 Detach, 62 Turn_Off_Physics
void detach(event *e) {
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (!o || obj_is_player_obj(o)) continue;
        leave_host(o, true);
        // An object can belong to several movers, so it is taken off one after another until none
        // is found. The loop ends only because each detach removes the object from the mover just
        // found.
        while (mover *m = mover_find_by_object(o->handle)) {
            mover_detach_object(m, o);
            o->parent_handle = -1;
        }
    }
}

// On is the step that switches physics off; off switches it back on and marks the object to be
// placed and its room checked again.
void turn_off_physics(event *e, bool on) {
    for (int i = 0; i < e->links.count; i++) {
        object *o = event_link_object(e, i);
        if (!o) continue;
        if (!on) {
            o->physics_info.flags |= PF_ACTIVE;
            o->flags |= OF_PLACED | OF_ROOM_CHECK;
            continue;
        }
        if (o->flags & 0x8000000) continue;
        physics_info &p = o->physics_info;
        // The mask clears bits 27, 28 and 31 and the second number sets 27 and 28 again, so the
        // net change is bit 31 off, 27 and 28 on. 0x80000001 becomes 0x18000001.
        p.flags = (p.flags & 0x67FFFFFFu) | 0x18000000u;
        // Speed, spin and force are cleared too, so no old motion is left to carry on when physics
        // returns.
        p.velocity = p.rot_velocity = p.force = {0, 0, 0};
        entity *en = event_entity(o->handle);
        const entity_info *c = en ? entity_class_of(en) : nullptr;
        if (!c || !(c->flags & CLASS_HOLDS_RIDERS)) continue;
        en->flags |= EF_HOLSTERED;
        entity *pe = event_player_entity();
        // The player is put out only when riding this very entity. The class flag was tested
        // above; other classes keep their riders.
        if (pe && pe->host_handle == en->handle) entity_leave_host(pe);
    }
}

// ---- 79 Fire_Weapon_No_Anim
void fire_no_anim(event *e) {
    // Looked up once for all links. In a level without it the target is null and each entity fires
    // straight ahead.
    object *target = obj_find_by_uid(FIRE_TARGET_UID);
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en || en->ai.weapon < 0) continue;
        vector dir = en->orient.fvec;
        if (target) {
            vector aim = target->pos;
            aim.y += 0.2f;
            aim = aim - en->pos;
            // An entity exactly at the aim point gives a zero vector, which cannot be normalized;
            // its shot then keeps the forward direction.
            if (!vector_is_zero(aim)) {
                vector_normalize(aim);
                // The cone is given as the cosine of its half angle, about 0.99966 here.
                vector_random_in_cone(dir, aim, std::cos(FIRE_CONE_HALF_ANGLE));
            }
        }
        matrix orient;
        matrix_from_fvec(orient, dir);
        weapon_create(en->ai.weapon, en->handle, en->pos, orient, false, 0);
        const int foley = entity_launch_sound(en, en->ai.weapon, false);
        if (foley >= 0) snd_play_3d(foley, en->pos, 1.0f, 0);
        // Only an unset or elapsed timer is set to the 50 ms wait, so a longer wait already
        // running is not cut short.
        if (en->ai.next_shot_timer.value < 0 || timestamp_elapsed(en->ai.next_shot_timer))
            timestamp_set(en->ai.next_shot_timer, 50);
        entity_eject_shell(en);
    }
}

// ---- 81 Drop_Weapon
void drop_weapon(event *e) {
    for (int i = 0; i < e->links.count; i++) {
        entity *en = event_link_entity(e, i);
        if (!en) continue;
        if (en->ai.weapon >= 0) {
            entity_weapon_off(en->handle, en->ai.weapon);
            entity_drop_weapon_item(en);
        }
        // Taken by reference, so that each slot is emptied in the entity itself. A handle whose
        // object is already gone is cleared all the same.
        for (int32_t &held : en->held_clutter) {
            if (object *c = obj_from_handle(held)) obj_flag_dead(c);
            held = -1;
        }
        for (uint8_t &has : en->ai.has_weapon)
            has = 0;
        // Last, because the drop above still needs to know which weapon is in hand.
        en->ai.weapon = -1;
        en->ai.alt_weapon = -1;
    }
}

// Every linked entity, one step each.
template <class F> void each_entity(event *e, F f) {
    for (int i = 0; i < e->links.count; i++)
        if (entity *en = event_link_entity(e, i)) f(en);
}

} // namespace

void event_link_custom_animations() {
    for (int i = 0; i < event_count(); i++) {
        event *e = event_get(i);
        // Run once the links are handles; a level uid still standing in a link would not lead to
        // its entity here.
        if (e->type != EVENT_PLAY_CUSTOM_ANIMATION) continue;
        auto &a = event_as<event_play_custom_animation>(e);
        // A name the motion cache cannot hold would end the program there.
        if (string_is_empty(a.anim_name) || string_length(a.anim_name) >= MOTION_NAME_LEN) continue;
        for (int k = 0; k < e->links.count; k++) {
            entity *en = event_entity(e->links.data[k]);
            // Only a mesh of kind 2 holds a character, and the cast below relies on this test.
            if (!en || !en->mesh || en->mesh->kind != 2) continue;
            auto *c = static_cast<base_character *>(en->mesh->data);
            a.anim = character_load_skeleton(c, a.anim_name.c_str(), !a.loop);
        }
    }
}

// True means the type belongs to this file, even when the step has nothing to do; false lets the
// caller try another file. Only Make_Invulnerable and UnHide use the process step here.
bool event_ai_act(event *e, event_step step) {
    const bool on = step == EVENT_STEP_ON;
    const bool off = step == EVENT_STEP_OFF;
    switch (e->type) {
    case EVENT_SLAY_OBJECT:
        if (on) slay(e);
        return true;
    case EVENT_TELEPORT:
        if (on) teleport(e);
        return true;
    case EVENT_GOTO:
        if (on) go_to(e);
        return true;
    case EVENT_GOTO_PLAYER:
        if (on) go_to_player(e);
        return true;
    case EVENT_LOOK_AT:
        // The test for on or off matters: the process step also arrives here with on false, and
        // without the test it would act as a turn off on every world step.
        if (on || off) look_at(e, on);
        return true;
    case EVENT_SHOOT_AT:
        if (on || off) shoot_at(e, on);
        return true;
    case EVENT_SHOOT_ONCE:
        if (on) shoot_once(e);
        return true;
    case EVENT_PLAY_ANIMATION:
        if (on) play_animation(e);
        return true;
    case EVENT_PLAY_CUSTOM_ANIMATION:
        if (on) play_custom_animation(e);
        return true;
    case EVENT_SWITCH_MODEL:
        if (on) switch_model(e);
        return true;
    case EVENT_MAKE_INVULNERABLE:
        make_invulnerable(e, step);
        return true;
    case EVENT_MAKE_WALK:
        if (on) each_entity(e, entity_set_fly_mode);
        return true;
    case EVENT_MAKE_FLY:
        if (on) each_entity(e, [](entity *en) { entity_set_walk(en, false); });
        return true;
    case EVENT_FOLLOW_WAYPOINTS:
        if (on) follow_waypoints(e);
        return true;
    case EVENT_FOLLOW_PLAYER:
        return true;
    case EVENT_SET_FRIENDLINESS:
        if (on) set_friendliness(e);
        return true;
    case EVENT_SET_AI_MODE:
        if (on) set_ai_mode(e);
        return true;
    case EVENT_ATTACK:
        if (on || off) attack(e, on);
        return true;
    case EVENT_ALARM:
        if (on || off) alarm(e, on);
        return true;
    case EVENT_UNHIDE:
        unhide(e, step);
        return true;
    case EVENT_HEADLAMP_STATE:
        if (on) each_entity(e, entity_headlamp_on);
        if (off) each_entity(e, entity_headlamp_off);
        return true;
    case EVENT_DETACH:
        if (on) detach(e);
        return true;
    case EVENT_TURN_OFF_PHYSICS:
        if (on || off) turn_off_physics(e, on);
        return true;
    case EVENT_HOLSTER_WEAPON:
        if (on)
            each_entity(e, [](entity *en) {
                en->flags |= EF_HOLSTERED;
                en->ai.flags |= AI_FLAG_UNHOLSTER_DELAY;
            });
        return true;
    case EVENT_CLEAR_ENDGAME_IF_KILLED:
        if (on) each_entity(e, [](entity *en) { en->flags &= ~EF_ENDGAME_ON_DEATH; });
        if (off) each_entity(e, [](entity *en) { en->flags |= EF_ENDGAME_ON_DEATH; });
        return true;
    case EVENT_ACTIVATE_VOSSL_SHIELD:
        // The flag says the shield is off, so activating clears it and turning off sets it.
        if (on) each_entity(e, [](entity *en) { en->flags2 &= ~EF2_SHIELD_OFF; });
        if (off) each_entity(e, [](entity *en) { en->flags2 |= EF2_SHIELD_OFF; });
        return true;
    case EVENT_FIRE_WEAPON_NO_ANIM:
        if (on) fire_no_anim(e);
        return true;
    case EVENT_NEVER_LEAVE_VEHICLE:
        if (on) each_entity(e, [](entity *en) { en->flags2 |= EF2_KEEP_RIDERS; });
        if (off) each_entity(e, [](entity *en) { en->flags2 &= ~EF2_KEEP_RIDERS; });
        return true;
    case EVENT_DROP_WEAPON:
        if (on) drop_weapon(e);
        return true;
    case EVENT_IGNITE_ENTITY:
        if (on)
            each_entity(e, [](entity *en) {
                // An entity already on fire keeps the fire it has; starting another would lose the
                // pointer to the first.
                if (!en->burn) en->burn = entity_fire_start(en->handle, -1);
            });
        return true;
    default:
        return false;
    }
}
