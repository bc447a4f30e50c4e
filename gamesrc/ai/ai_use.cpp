// What runs when an entity is used or placed: gunners man turrets and leave
// them, corpses are carried and put down, a friendly AI answers the use
// key, the medic heals, and every AI pauses for cutscenes.

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_personas.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/object.h"
#include "g_solid/solid.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/matrix.h"
#include "ysdk/sound/snd.h"

#include <algorithm>
#include <cmath>

namespace {

// The one level corpse that can never be carried.
constexpr int32_t UNCARRIABLE_CORPSE_UID = 9643;
constexpr int SOUND_CORPSE_PICK_UP = 32;
// Set in the player head's flags at pick-up and read at put-down, so a weapon that was already
// holstered before the carry stays holstered after it.
constexpr uint32_t PLAYER_WAS_HOLSTERED = 0x40;

const entity_info *cls(const entity *e) {
    return e ? entity_class_of(e) : nullptr;
}
bool humanoid(const entity *e) {
    const entity_info *c = cls(e);
    return c && (c->flags & ECF_HUMANOID);
}
// snd_get_length counts in seconds and the timers in milliseconds. A negative sound gives 0, so
// callers can add the result without checking it.
float sound_ms(int sound) {
    return sound >= 0 ? snd_get_length(sound) * 1000.0f : 0.0f;
}
// A persona line; its length in ms (0 when none is said).
float say(entity *e, int (*line)(int persona)) {
    const entity_info *c = cls(e);
    if (!c || (e->flags2 & EF2_SILENT)) return 0.0f;
    const int sound = line(c->persona);
    if (sound < 0) return 0.0f;
    entity_say(e, sound, false);
    return sound_ms(sound);
}
// The carrier holds the handle, so finding out whether a corpse is taken means scanning the
// entities.
bool corpse_is_carried(obj_handle h) {
    for (entity *e = entity_first(); e; e = entity_next(e))
        if (e->ai.carried_corpse == h) return true;
    return false;
}

} // namespace

// ---- turrets

void ai_enter_turret(ai_info &ai) {
    entity *e = ai.entity;
    object *o = obj_find_by_uid(ai.turret_uid);
    entity *host = o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
    // Without a seated host nothing is changed, so the gunner keeps the mode it had.
    if (!e || !host || host->seats.count == 0) return;
    int seat = 0;
    if (obj_is_player_entity(e)) {
        if (const entity_info *hc = cls(host)) {
            host->motion.head_min = {hc->eye_min_phb.x, hc->eye_min_phb.y, hc->eye_min_phb.z};
            host->motion.head_max = {hc->eye_max_phb.x, hc->eye_max_phb.y, hc->eye_max_phb.z};
        }
    } else {
        // An AI takes seat 1 when a host that is not a vehicle has two or more seats. A two-seat
        // vehicle or a one-seat turret gives it seat 0.
        if (host->seats.count >= 2 && !entity_class_is_vehicle(host->class_index)) seat = 1;
        // Equal limits of 0 leave the host's head no pitch range under an AI, while a player gets
        // the range of the host's class above.
        host->motion.head_min.pitch = 0.0f;
        host->motion.head_max.pitch = 0.0f;
    }
    entity_seat_take(host, seat, e);
    ai_set_mode(ai, AI_MODE_TURRET_GUNNER, -1, -1);
    // A host whose route was resumed by a restore keeps its waypoint mode; other hosts are set
    // waiting.
    if (!(host->flags2 & EF2_PATH_RESUMED)) ai_set_mode(host->ai, AI_MODE_WAITING, -1, -1);
    host->flags |= EF_MANNED;
}

void ai_leave_turret(ai_info &ai) {
    entity *e = ai.entity;
    entity *host = e ? entity_from_handle(e->host_handle) : nullptr;
    if (!host) return;
    entity_leave_host(e);
    // Restoring a gunner default would put the entity straight back into gunner mode with no
    // turret, so it waits instead.
    if (ai.default_mode == AI_MODE_TURRET_GUNNER)
        ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
    else
        ai_restore_default_mode(ai);
    ai_set_mode(host->ai, AI_MODE_INERT, -1, -1);
}

// ---- corpses

int entity_pick_up_corpse(ai_info &ai, int32_t handle) {
    entity *e = ai.entity;
    corpse *c = corpse_from_handle(handle);
    if (!e || !c || c->class_index < 0 || c->fire) return 0;
    const entity_info *cc = entity_class_get(c->class_index);
    if (!cc || !(cc->flags & ECF_HUMANOID)) return 0;
    // Looking up the carried handle, not just comparing it with -1, means a handle whose corpse is
    // gone does not block a new pick-up. The second test keeps two entities from carrying one
    // corpse.
    if (corpse_from_handle(ai.carried_corpse) || corpse_is_carried(handle)) return 0;
    if (c->uid == UNCARRIABLE_CORPSE_UID || (e->flags & EF_CROUCHING)) return 0;
    if (e->player) {
        // entity_put_down_corpse starts this timer at 550 ms for a player, so a corpse just
        // dropped cannot be picked up again at once.
        if (ai.sighting_timer.value >= 0 && !timestamp_elapsed(ai.sighting_timer)) return 0;
        if (game_player_head_of(e->player)->reselect_timer.value >= 0) return 0;
    }
    ai.carried_corpse = handle;
    snd_play(SOUND_CORPSE_PICK_UP, 0, 0.0f, 1.0f);
    // Weapon objects attached to the corpse are released, at rest but with active physics, because
    // their host is about to be hidden.
    for (object *w = obj_type_first(OBJ_WEAPON); w; w = obj_type_next(w)) {
        if (w->host_handle != handle) continue;
        w->host_handle = -1;
        w->physics_info.velocity = {0, 0, 0};
        w->physics_info.flags |= PF_ACTIVE;
    }
    obj_hide(c);
    entity_set_speed_mode(e, 0);
    if (e->player) {
        // Must be recorded before the holster call below, which would otherwise make each weapon
        // look as if it had been holstered already.
        if (entity_weapon_holstered(e))
            game_player_head_of(e->player)->flags |= PLAYER_WAS_HOLSTERED;
        else
            game_player_head_of(e->player)->flags &= ~PLAYER_WAS_HOLSTERED;
    }
    entity_holster_weapon(e);
    return 1;
}

int corpse_drop_space_free(ai_info &ai) {
    entity *e = ai.entity;
    corpse *c = corpse_from_handle(ai.carried_corpse);
    const entity_info *cc = c ? entity_class_get(c->class_index) : nullptr;
    if (!e || !c) return 0;
    // Twice the corpse's radius plus a margin: a class radius of 0.5 gives a reach of 1.6 ahead of
    // the carrier.
    const float reach = 2.0f * (cc ? cc->collision_radius : c->radius) + 0.6f;
    const vector to = e->pos + e->orient.fvec * reach;
    if (collide_line_level(e->pos, to, 0, nullptr)) return 0;
    // Solid clutter in the quarter ahead within reach blocks it too.
    for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o)) {
        const clutter_info *ci = clutter_class_of(clutter_from_object(o));
        if (!ci || !(ci->flags & CLUTTER_COLLIDE_OBJECT) ||
            vector_distance(o->pos, e->pos) > reach + o->radius)
            continue;
        // In the carrier's own axes z points ahead and x sideways, so the test covers 45 degrees
        // to either side. Clutter at x 0.5, z 1.0 blocks the drop; at x 1.0, z 0.5 it does not.
        vector local;
        vector_rotate(local, o->pos - e->pos, e->orient);
        if (local.z >= 0.0f && std::fabs(local.x) < std::fabs(local.z)) return 0;
    }
    return 1;
}

int entity_put_down_corpse(ai_info &ai, bool force) {
    entity *e = ai.entity;
    corpse *c = corpse_from_handle(ai.carried_corpse);
    if (!e) return 0;
    if (!c) {
        // The corpse no longer exists, so the stale handle is dropped and the call reports that
        // nothing was put down.
        ai.carried_corpse = -1;
        return 0;
    }
    if (!force && !corpse_drop_space_free(ai)) return 0;
    matrix m;
    matrix_from_fvec(m, e->orient.fvec * -1.0f);
    // Physics keeps its own current and goal poses. They are set together with the object's pose
    // here and below, so the corpse does not start from where it was picked up.
    c->orient = c->physics_info.cur_orient = c->physics_info.goal_orient = m;
    c->pos = e->pos + e->orient.fvec * 1.5f;
    c->pos.y += 0.5f;
    c->physics_info.cur_pos = c->physics_info.goal_pos = c->pos;
    // The flag limits the reshaping to the first drop; later drops reuse the spheres.
    if (!(c->cflags & CF_DROPPED)) {
        c->cflags |= CF_DROPPED;
        varray<physics_sphere> &s = c->physics_info.spheres;
        if (s.count == 3) {
            float r = 99.0f;
            for (const physics_sphere &p : s)
                r = std::min(r, p.radius);
            // The smallest radius is given to all three spheres, laid in a row along z. With r =
            // 0.3 the centres are -0.7, 0 and 0.7, so the row ends at -1 and 1 whatever r is, and
            // the corpse radius becomes 1.3.
            const float z[3] = {r - 1.0f, 0.0f, 1.0f - r};
            for (int i = 0; i < 3; i++) {
                s.data[i].radius = r;
                s.data[i].centre = {0, 0, z[i]};
            }
            c->radius = r + 1.0f;
        }
    }
    c->physics_info.flags |= PF_ACTIVE;
    c->physics_info.velocity = {0, 1, 0};
    if (c->mesh && c->drop_action >= 0) {
        ymesh_stop_all_actions(c->mesh);
        ymesh_play_action(c->mesh, c->drop_action, 1.0f, 0);
    }
    // The room is traced from the carrier's room to the drop point, and the carrier's own room
    // serves when the trace finds none.
    g_room *room = level.solid ? g_solid_find_room(level.solid, e->room, e->pos, c->pos) : nullptr;
    obj_set_room(c, room ? room : e->room);
    obj_unhide(c);
    // Cleared only after the space check, which finds the corpse through this handle.
    ai.carried_corpse = -1;
    entity_set_speed_mode(e, 1);
    // An AI draws its weapon again in every case, a player only if it was out at pick-up. The
    // local player's draw is left to a 500 ms timer, the others draw at once.
    if (!e->player || !(game_player_head_of(e->player)->flags & PLAYER_WAS_HOLSTERED)) {
        if (e == entity_local_player)
            timestamp_set(ai.unholster_action_timer, 500);
        else
            entity_unholster_weapon(e);
    }
    if (e->player) timestamp_set(ai.sighting_timer, 550);
    return 1;
}

// ---- the use key and the medic

void ai_answer_use(ai_info &ai, entity *user) {
    entity *e = ai.entity;
    // Only a humanoid that is waiting or walking waypoints answers, and not while it is speaking,
    // so repeated use does not cut off its line.
    if (!e || !user || (e->flags2 & EF2_SILENT) || !humanoid(e) ||
        (ai.mode != AI_MODE_WAITING && ai.mode != AI_MODE_WAYPOINTS) || e->team == 0 ||
        entity_voice_playing(e) || entity_ai_in_netgame_or_split())
        return;
    ai_stop_special_action(ai);
    ai_stop_firing(ai);
    const entity_info *c = cls(e);
    const int sound = c ? persona_sound_use_key(c->persona) : -1;
    ai_set_target(ai, user->handle);
    vector aim = user->pos;
    ai_get_aim_point(ai, user, aim);
    ai_turn_to_point(e, aim);
    if (ai.mode == AI_MODE_WAYPOINTS) {
        ai_set_mode(ai, AI_MODE_WAITING, -1, -1);
        ai_set_submode(ai, AI_SUBMODE_NONE);
        timestamp_set(ai.waypoints_again_timer, 500 + static_cast<int>(sound_ms(sound)));
    }
    if (sound >= 0) entity_say(e, sound, false);
}

void ai_medic_request(ai_info &ai, entity *user) {
    entity *e = ai.entity;
    if (!e || !user || ai.mode != AI_MODE_WAITING) return;
    entity_reset_idle_timer(e);
    if (entity_voice_playing(e)) return;
    const entity_info *uc = cls(user);
    // Healing needs both something left in the pool and a clutter handle in held slot 1; lacking
    // either, the medic refuses.
    if (ai.heal_pool <= 0.0f || e->held_clutter[1] < 0) {
        say(e, persona_sound_healing_gone);
        return;
    }
    if (!uc || user->life >= uc->life) {
        say(e, persona_sound_heal_ignore);
        return;
    }
    const float line = say(e, persona_sound_use_key);
    ai_set_mode(ai, AI_MODE_HEAL, -1, -1);
    ai_set_target(ai, user->handle);
    ai_stop_firing(ai);
    entity_start_action(e, EA_HEAL_LIGHT_1, 1.0f, true, true);
    const int motion = e->action_anims[EA_HEAL_LIGHT_1].motion;
    const float action_s = e->mesh && motion >= 0 ? ymesh_get_action_length(e->mesh, motion) : 0.0f;
    // Waits for the longer of the animation and the spoken line, plus 750 ms. A 2 second action
    // with a 3000 ms line gives 3750 ms; the 0.5 rounds to the nearest millisecond.
    timestamp_set(ai.heal_timer,
                  static_cast<int>(std::max(action_s, line * 0.001f) * 1000.0f + 0.5f) + 750);
}

void ai_heal_frame(ai_info &ai) {
    entity *e = ai.entity;
    entity *p = entity_from_handle(ai.target);
    if (!e) return;
    if (!p) {
        ai_restore_default_mode(ai);
        return;
    }
    // The patient must stay within 3.5 of touching distance. Leaving early costs the pool nothing,
    // since it is only charged once the timer has run out.
    if (vector_fast_distance(e->pos, p->pos) > e->radius + p->radius + 3.5f) {
        if (e->mesh) ymesh_stop_all_actions(e->mesh);
        ai_restore_default_mode(ai);
        return;
    }
    ai_turn_to_point(e, p->eye_pos);
    const entity_info *pc = cls(p);
    const float full = pc ? pc->life : p->life;
    const float need = full - p->life;
    if (need <= 0.0f) {
        ai_restore_default_mode(ai);
        return;
    }
    if (!timestamp_elapsed(ai.heal_timer)) return;
    // The heal is given in one go and limited by the pool: a patient at 40 of 100 with 25 left in
    // the pool ends at 65, and the next request is refused.
    const float amount = std::min(need, ai.heal_pool);
    ai.heal_pool -= amount;
    p->life = std::clamp(p->life + amount, 0.0f, full);
    ai_restore_default_mode(ai);
}

// ---- the pause

void ai_pause_all() {
    for (entity *e = entity_first(); e; e = entity_next(e)) {
        // Firing and turning already under way are stopped on each entity before the pause flag
        // goes up.
        if (e->ai.weapon >= 0) entity_weapon_off(e->handle, e->ai.weapon);
        e->physics_info.rot_velocity = {0, 0, 0};
    }
    ai_paused = 1;
}

void ai_unpause_all() {
    ai_paused = 0;
}

void ai_level_start() {
    // Seats are taken before the AI is unpaused, so gunners are in place when it starts to run.
    for (entity *e = entity_first(); e; e = entity_next(e))
        if (e->ai.turret_uid >= 0) ai_enter_turret(e->ai);
    ai_unpause_all();
}
