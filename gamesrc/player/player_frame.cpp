/*
 * Runs a player's per-frame work and answers the use key. player_do_frame goes through timers,
 * view, weapon reselection, delayed shots, the warning loop and undercover in a fixed order.
 * player_use first tries what the local machine can settle, then either runs the full use or, on a
 * network client, passes the key on. Boarding and leaving hosts, picking up charges and
 * controlling an object hang off those two use steps. They share state through the player and its
 * entity, chiefly timestamps where -1 means not set. player_frame_install puts handlers in the
 * hook tables, through which other systems report lost shields, dropped corpses and vanished
 * bodies.
 */
#include "gamesrc/player/player_frame.h"

#include "g_solid/g_light.h"
#include "g_solid/room.h"
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/camera/camera_hooks.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/effects/mesh_decal.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_use.h"
#include "gamesrc/player/use_target.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/player/player_view.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cmath>

// Called with a step's name just before that step runs, so the last name received tells how far
// the frame got. Null turns tracing off.
void (*player_frame_trace)(const char *step) = nullptr;

namespace {

constexpr float LAUNCH_REACH = 2.0f;
constexpr int SHIELD_RETRY_MS = 500;
constexpr float CORPSE_REACH = 2.5f;
// A jeep gunner's eye limits (radians).
constexpr float GUNNER_PITCH_MIN = -0.359f, GUNNER_PITCH_MAX = 0.8727f;
constexpr uint32_t EF_HOST_FREE = 0x20000;
constexpr uint32_t PF_HOST_DRIVEN = 0x80000000u;
constexpr uint32_t OF_HOST_DRIVEN = 0x6000000u;

void step(const char *name) {
    if (player_frame_trace) player_frame_trace(name);
}

entity *host_of(const entity *e) {
    return e ? entity_from_handle(e->host_handle) : nullptr;
}

// True when at least one bit of the mask is set, so several classes can be asked about at once. An
// entity without a class has no flags.
bool class_has(const entity *e, uint32_t flag) {
    const entity_info *c = e ? entity_class_of(e) : nullptr;
    return c && (c->flags & flag);
}

bool in_netgame() {
    return game_in_netgame();
}

void refused(player *p) {
    if (player_is_local(p)) player_play_refused();
}

// Also undoes the gunner limits that board writes, which is why leave_host calls it for the body.
// Without a class the old limits stay.
void head_limits_from_class(entity *e) {
    if (const entity_info *c = entity_class_of(e)) {
        e->motion.head_min = {c->eye_min_phb.x, c->eye_min_phb.y, c->eye_min_phb.z};
        e->motion.head_max = {c->eye_max_phb.x, c->eye_max_phb.y, c->eye_max_phb.z};
    }
}

// ---- the frame's steps

void warning_sound(player *p, entity *e) {
    // The loop runs only in a room whose third file byte is set, and only once armor is used up.
    // Leaving the room or gaining armor stops it on the next frame.
    const bool warn = e->room && e->room->file_bytes[2] && e->armor <= 0.0f;
    if (warn) {
        // A negative handle means no loop is held. A sound that has ended by itself is started
        // again, while one still playing is left alone so copies don't pile up.
        if (p->loop_sound < 0 || !snd_is_playing(p->loop_sound))
            p->loop_sound = snd_play(PLAYER_WARNING_SOUND, 0, 0.0f, 1.0f);
        return;
    }
    if (p->loop_sound >= 0) snd_stop(p->loop_sound);
    p->loop_sound = -1;
}

void reselect(player *p) {
    // A negative result means there is nothing to reselect, and the current weapon stays.
    const int w = player_reselect_weapon();
    if (w < 0) return;
    if (w == weapon_fixed_type[WEAPON_REMOTE_CHARGE]) {
        player_select_weapon(p, w, false, false);
        p->fp_charge_in_hand = 1;
    } else {
        player_select_weapon(p, w, true, true);
    }
}

// Fires the shot that an earlier trigger pull put off. The weapon and the eye are read now, not
// when the timer was set, so the shot follows where the player looks at this moment.
void delayed_shots(player *p, entity *e) {
    bool any = false;
    for (timestamp &t : e->ai.launch_timers)
        if (t.value != -1 && timestamp_elapsed(t)) {
            // Each elapsed timer is cleared, yet they share the one flag: two timers elapsing in
            // the same frame give one shot and one use of ammo.
            timestamp_invalidate(t);
            any = true;
        }
    if (!any) return;
    const int w = e->ai.weapon;
    if (w == weapon_fixed_type[WEAPON_REMOTE_CHARGE]) p->fp_charge_in_hand = 0;
    vector from = e->eye_pos;
    // These three start ahead of the eye, at a point player_launch_point pulls back from
    // obstacles. Other weapons start at the eye itself.
    if (w == weapon_fixed_type[WEAPON_GRENADE] || w == weapon_fixed_type[WEAPON_REMOTE_CHARGE] ||
        w == weapon_fixed_type[WEAPON_FLAMETHROWER])
        from = player_launch_point(e);
    const bool alternate = (p->flags & PLAYER_FLAG_ALT_SHOT) != 0;
    const bool charged = alternate && w == weapon_fixed_type[WEAPON_RIOT_STICK];
    weapon_obj *shot = weapon_create(w, e->handle, from, e->eye_orient, alternate,
                                     charged ? uint32_t(WPF_CHARGED) : 0u);
    // Creation can yield no shot, so the result is tested before its flags are touched. The ammo
    // below is spent either way.
    if (shot && w == weapon_fixed_type[WEAPON_GRENADE] && p->grenade_throw_mode == 1)
        shot->proj_flags |= WPF_CONTACT;
    // The charged riot stick shot is not announced through this hook; every other delayed shot in
    // a netgame is.
    if (in_netgame() && !charged)
        entity_weapon_hook.send_weapon_fire(e, from, e->eye_orient, w, alternate);
    entity_use_reserve_ammo(e, w, alternate);
    player_check_ammo(p, alternate);
}

// ---- the use key

void pick_up_own_charge(player *p, entity *e, object *charge) {
    const int rc = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    const weapon_info *wi = entity_weapon_class_get(rc);
    if (!wi) return;
    if (!ai_has_weapon(e->ai, rc)) {
        player_give_weapon(p, rc, 1);
    } else if (wi->ammo_type >= 0 && e->ai.ammo[wi->ammo_type] < wi->max_ammo_cur) {
        e->ai.ammo[wi->ammo_type]++;
    }
    snd_play_3d(PLAYER_CHARGE_PICKUP_SOUND, charge->pos, 1.0f, 0);
    obj_flag_dead(charge);
}

// The player's own remote charge that sticks to no entity.
bool own_loose_charge(const entity *e, object *o) {
    if (o->type != OBJ_WEAPON || (o->flags & OF_DEAD) || o->parent_handle != e->handle)
        return false;
    const weapon_obj *w = static_cast<const weapon_obj *>(o);
    if (w->weapon_type != weapon_fixed_type[WEAPON_REMOTE_CHARGE]) return false;
    // Being stuck to level geometry still counts as loose. So does a charge whose entity is gone,
    // since its handle no longer resolves.
    return !((w->proj_flags & WPF_STUCK) && entity_from_handle(w->stuck_to));
}

// Distance and line of sight are measured to the tag position rather than the object's origin,
// with the origin as the starting value. Level geometry between the eye and that point rules the
// corpse out.
bool corpse_in_reach(const entity *e, object *c) {
    if (c->type != OBJ_CORPSE) return false;
    vector at = c->pos;
    obj_get_tag_pos(c, at);
    if (vector_distance(e->eye_pos, at) > CORPSE_REACH) return false;
    return !collide_line_level(e->eye_pos, at, 0, nullptr);
}

// A prop of -1 asks for the first seat in the list. Null means the host has no seats or none with
// that prop.
seat *seat_for(entity *host, int prop) {
    for (seat *s : host->seats)
        if (prop == -1 || s->prop == prop) return s;
    return nullptr;
}

// A host the body may not board now; true when it was refused.
bool boarding_refused(player *p, entity *e, entity *host, const seat *s) {
    if (!s || s->occupant != -1 || (host->flags2 & EF2_HOST_EJECTED) || entity_is_reloading(e))
        return true;
    if (player_is_switching_weapon(p)) return true;
    // Any launch timer still set blocks boarding, even one not yet due: delayed_shots doesn't
    // check for a host and would fire from the seat.
    for (const timestamp &t : e->ai.launch_timers)
        if (t.value != -1) return true;
    if (p->reselect_timer.value != -1) return true;
    return player_custom_action_playing(p);
}

// Seats the body and hands the host over to the player. Expects boarding_refused to have passed,
// so it doesn't check the seat again.
void board(player *p, entity *e, entity *host, int prop) {
    const bool vehicle = obj_get_use_type(host) == USE_VEHICLE;
    if (vehicle) {
        player_external_view_reset(p);
        p->flags |= PLAYER_FLAG_ENTERED_VEHICLE;
    }
    fpgun_reset_zoom(p);
    entity_weapon_off(e->handle, e->ai.weapon);
    vector local;
    // The offset is kept in the host's own axes, so it stays valid as the host turns. It has to be
    // taken from the body's position before seating.
    vector_rotate(local, e->pos - host->pos, host->orient);
    e->host_offset = local;
    const seat *s = seat_for(host, prop);
    // A prop of -1 has been resolved by now, so the occupant is added under the prop of the seat
    // actually chosen.
    entity_seat_add_occupant(host, e->handle, s ? s->prop : -1);
    const bool gunner = entity_is_jeep_gunner(e);
    // Whoever isn't a jeep gunner takes over from the host's own AI, which is made inert. With a
    // gunner aboard, the AI keeps its mode.
    if (!gunner) {
        ai_set_mode(host->ai, AI_MODE_INERT, -1, -1);
        ai_set_submode(host->ai, 0);
    }
    host->flags = (host->flags & ~EF_HOST_FREE) | EF_MANNED;
    host->team = 1;
    head_limits_from_class(host);
    // The gunner's own head limits are narrowed to a pitch range with no heading or bank of its
    // own; the host's limits were set just above.
    if (gunner) {
        e->motion.head_min = {GUNNER_PITCH_MIN, 0.0f, 0.0f};
        e->motion.head_max = {GUNNER_PITCH_MAX, 0.0f, 0.0f};
    }
    if (class_has(host, ECF_JEEP | ECF_DRILLER | ECF_APC)) {
        host->physics_info.flags |= PF_HOST_DRIVEN;
        // The entity has a flags member of its own that hides the base object's, hence the
        // qualified name. Dropping it would set these bits in the wrong word.
        host->object::flags |= OF_HOST_DRIVEN;
    }
}

void use_host(player *p, entity *e, entity *host, int prop) {
    if (in_netgame()) return;
    const seat *s = seat_for(host, prop);
    if (boarding_refused(p, e, host, s)) return;
    // The riot shield goes on the back first; the use comes again.
    object *shield = obj_from_handle(e->riot_shield);
    if (shield && !entity_weapon_holstered(e)) {
        entity_holster_weapon(e);
        // When this runs out, player_do_frame calls player_use again. The whole target search is
        // repeated, so the player must still be near and facing the host.
        timestamp_set(p->use_timer, SHIELD_RETRY_MS);
        return;
    }
    // A water-only host can be boarded only while its position lies in its room's liquid. Beached,
    // it is passed over without the refusal sound.
    if (class_has(host, ECF_WATER_ONLY)) {
        if (!host->room || !host->room->has_liquid ||
            !g_room_point_in_liquid(host->room, host->pos))
            return;
        if (player_is_local(p)) eax_set_environment("generic");
    }
    board(p, e, host, prop);
}

// Leaving the ridden host.
void leave_host(player *p, entity *e, entity *host) {
    if (in_netgame()) return;
    // A driven host with no ground material under it counts as airborne, and the rider must stay
    // until it lands.
    const bool in_air = (host->physics_info.flags & PF_DRIVEN) && host->motion.ground_material < 0;
    if ((host->flags2 & EF2_KEEP_RIDERS) || in_air) {
        if (local_player) local_player->flags |= PLAYER_FLAG_LEAVE_REFUSED;
        refused(p);
        return;
    }
    const bool ridden_vehicle = obj_get_use_type(host) == USE_VEHICLE;
    const bool turret = obj_get_use_type(host) == USE_TURRET;
    // If the body can't be put out, nothing below may run: limits, heading and host speed must
    // stay as they are for a rider.
    if (!entity_leave_host(e)) return;
    head_limits_from_class(e);
    if (ridden_vehicle) {
        // The body steps out facing the way the vehicle faces, and the vehicle is stopped dead so
        // it doesn't roll on without its driver.
        e->motion.angles.heading = host->motion.angles.heading;
        host->physics_info.velocity = host->physics_info.rot_velocity = {0, 0, 0};
        host->motion.move_velocity = {0, 0, 0};
    }
    // Counterpart of the holstering in use_host: a shield put away to board comes back to the
    // hand.
    if ((ridden_vehicle || turret) && obj_from_handle(e->riot_shield)) entity_unholster_weapon(e);
}

} // namespace

// ---- start-up

void player_level_init_view() {
    for (int i = 0; i < local_player_count; ++i)
        local_players[i]->headlamp_light = -1;
}

// ---- the frame

void player_do_frame_all() {
    for (int i = 0; i < local_player_count; ++i)
        player_do_frame(local_players[i]);
}

// With no living body, control of an object and the warning loop end and the rest of the frame is
// skipped, so the later steps can rely on a valid entity.
void player_do_frame(player *p) {
    entity *e = player_get_entity(p);
    if (!e || entity_is_dying(e)) {
        p->controlled_object = -1;
        if (p->loop_sound >= 0) snd_stop(p->loop_sound);
        p->loop_sound = -1;
        return;
    }
    if (p->world_collide)
        e->physics_info.flags |= PF_WORLD_COLLIDE;
    else
        e->physics_info.flags &= ~uint32_t(PF_WORLD_COLLIDE);
    if (p->use_timer.value != -1 && timestamp_elapsed(p->use_timer)) {
        step("use_repeat");
        player_use(p);
        // Cleared after the use, so a retry that use_host sets during this repeat is dropped too.
        // One press therefore gives one repeat at most, not an endless chain.
        timestamp_invalidate(p->use_timer);
    }
    if (player_first_person_applies(p)) {
        step("first_person");
        fpgun_view_do_frame(p);
    } else {
        step("cockpit");
        player_cockpit_step(p);
    }
    if (e->host_handle != -1) timestamp_set(p->fp_idle_timer, 0);
    if (e->ai.unholster_action_timer.value != -1 &&
        timestamp_elapsed(e->ai.unholster_action_timer)) {
        step("unholster");
        entity_unholster_weapon(e);
        timestamp_invalidate(e->ai.unholster_action_timer);
    }
    if (p->reselect_timer.value != -1 && timestamp_elapsed(p->reselect_timer)) {
        step("reselect");
        // Cleared before reselecting, unlike the timers above, so a value set during the
        // reselection would survive.
        timestamp_invalidate(p->reselect_timer);
        reselect(p);
    }
    step("delayed_shots");
    delayed_shots(p, e);
    step("view_steps");
    fpgun_view_steps(p);
    step("warning_sound");
    warning_sound(p, e);
    step("disguise");
    undercover_do_frame();
}

// Casts from the eye to a point 2 units ahead and returns that point if the way is clear. On a hit
// it stops at nine tenths of the distance: a wall 1 unit away gives a launch point 0.9 units out,
// short of the surface.
vector player_launch_point(const entity *e) {
    const vector end = e->eye_pos + e->eye_orient.fvec * LAUNCH_REACH;
    pick_info pick;
    if (!collide_ray_pick(e->eye_pos, end, e, pick, 0.0f)) return end;
    return e->eye_pos + (pick.pos - e->eye_pos) * 0.9f;
}

// ---- the use key

void player_use(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return;
    step("use");
    // Only the first local player gets the local pass. A true result means the key is used up and
    // nothing further happens.
    if (p == local_player && player_use_local(p)) return;
    if (!in_netgame() || game_is_server()) {
        player_use_full(p);
        return;
    }
    if (player_hook.send_use_key) player_hook.send_use_key(p);
}

// Returns true when the key has been dealt with here and false to let player_use carry on. The
// order sets priority: a carried corpse is put down before anything else, and a rider falls
// through so that player_use_full can handle leaving.
bool player_use_local(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return false;
    if (entity_carries_corpse(e)) {
        if (!entity_put_down_corpse(e->ai, false)) refused(p);
        return true;
    }
    if (e->host_handle != -1) return false;
    if (player_is_controlling_object(p)) {
        player_release_controlled_object(p);
        return true;
    }
    object *target = obj_find_use_target(e, nullptr);
    if (!target) return false;
    switch (obj_get_use_type(target)) {
    case USE_NONE:
        if (corpse_in_reach(e, target) && !in_netgame() &&
            entity_pick_up_corpse(e->ai, target->handle))
            return true;
        refused(p);
        return true;
    case USE_PLAY_SOUND:
        if (target->type == OBJ_CLUTTER) clutter_play_sound(clutter_from_object(target));
        return true;
    case USE_MEDIC:
        if (!in_netgame() && target->type == OBJ_ENTITY)
            ai_medic_request(static_cast<entity *>(target)->ai, e);
        return true;
    case USE_AI_RESPONSE:
        if (!in_netgame() && target->type == OBJ_ENTITY)
            ai_answer_use(static_cast<entity *>(target)->ai, e);
        return true;
    case USE_MONITOR:
        if (!in_netgame() && p->controlled_object == -1) player_take_control(p, target->handle);
        return true;
    case USE_WEAPON:
        if (own_loose_charge(e, target)) pick_up_own_charge(p, e, target);
        // False even after a pickup, so player_use still goes on to the full use, or sends the key
        // on a client.
        return false;
    default:
        return false;
    }
}

void player_use_full(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return;
    // A rider's key always means leaving, whatever lies in front.
    if (entity *host = host_of(e)) {
        leave_host(p, e, host);
        return;
    }
    obj_use_result where;
    object *target = obj_find_use_target(e, &where);
    const int type = target ? obj_get_use_type(target) : USE_NONE;
    if (target && target->type == OBJ_ENTITY && (type == USE_VEHICLE || type == USE_TURRET)) {
        // The use point found by the search serves as the seat's prop, so the spot the player aims
        // at picks the seat.
        use_host(p, e, static_cast<entity *>(target), where.use_point);
        return;
    }
    if (target && type == USE_WEAPON) {
        if (own_loose_charge(e, target)) {
            pick_up_own_charge(p, e, target);
            weapon_hook.send_remote_charge_kill(e->handle, 0);
            // With a charge back in stock, a player holding the detonator is switched to the
            // charge itself.
            if (e->ai.weapon == weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR])
                player_select_weapon(p, weapon_fixed_type[WEAPON_REMOTE_CHARGE], false, false);
        }
        // Any other weapon ends the use silently here, without trying the triggers.
        return;
    }
    // Doors, switches and everything else: the triggers the body stands in
    // or faces.
    if (!player_hook.use_triggers || !player_hook.use_triggers(e)) refused(p);
}

void player_take_control(player *p, int32_t handle) {
    if (!player_get_entity(p)) return;
    p->controlled_object = handle;
    snd_play(PLAYER_CONTROL_SOUND, 0, 0.0f, 1.0f);
    p->flags |= PLAYER_FLAG_CONTROLLING;
}

void player_release_controlled_object(player *p) {
    if (player_get_entity(p)) {
        snd_play(PLAYER_CONTROL_SOUND, 0, 0.0f, 1.0f);
        // Needs the handle, so it must come before the handle is reset.
        monitor_request_update(p->controlled_object);
        p->controlled_object = -1;
    }
    p->flags &= ~PLAYER_FLAG_CONTROLLING;
}

void player_add_shield_hit(player *p, const object *shield, const vector &at,
                           const vector &normal) {
    if (!p || !shield || !p->fp_mesh) return;
    // Null marks a free slot. When all are taken, the new hit leaves no mark and the older ones
    // stay.
    void **slot = std::find(std::begin(p->fp_shield_hits), std::end(p->fp_shield_hits), nullptr);
    const static_mesh *mesh = mesh_decal_mesh_of(p->fp_mesh);
    if (slot == std::end(p->fp_shield_hits) || !mesh) return;
    // The shield in the hand is the prop in the world: the mark goes where
    // the hit fell on the prop, in the prop's own frame.
    vector local, into;
    vector_rotate(local, at - shield->pos, shield->orient);
    vector_rotate(into, normal, shield->orient);
    // A zero normal, as player_shield_hit passes when it has no collision details, would give no
    // direction to project along, so the prop's forward axis stands in.
    if (vector_normalize_safe_len(into) <= 0.0f) into = {0, 0, 1};
    mesh_decal_info info;
    info.mesh = mesh;
    info.bitmap = fpgun_shield_hit_bitmap();
    info.size = frand_range(SHIELD_HIT_MIN_SIZE, SHIELD_HIT_MAX_SIZE);
    // The projection runs from just outside the surface to the same depth inside, so the hit point
    // lies midway.
    info.start = local + into * SHIELD_HIT_DEPTH;
    info.end = local - into * SHIELD_HIT_DEPTH;
    matrix m;
    matrix_from_fvec(m, info.end - info.start);
    // Turns the mark by a random whole number of degrees about the projection axis so that hits
    // don't look alike. At 90 degrees c is 0 and sn is 1: right becomes the old up, and up becomes
    // the old right negated.
    const float turn = float(crt_rand() % 360) * (3.14159265f / 180.0f);
    const float c = std::cos(turn), sn = std::sin(turn);
    info.orient.fvec = m.fvec;
    info.orient.rvec = m.rvec * c + m.uvec * sn;
    info.orient.uvec = m.uvec * c - m.rvec * sn;
    *slot = mesh_decal_create(info);
}

void player_shield_lost(object *carrier, object *shield) {
    entity *e = carrier && carrier->type == OBJ_ENTITY ? static_cast<entity *>(carrier) : nullptr;
    // Ignores a shield the carrier no longer holds, so a late report can't take away a newer one.
    if (!e || e->riot_shield != shield->handle) return;
    // For a local player the break sequence takes over, and the weapon and handle are left
    // untouched here.
    if (e->player && player_is_local(e->player)) {
        fpgun_shield_break_start(e->player);
        return;
    }
    // Held by another: the shield and its handle go, and a body that held
    // it takes its class's weapon, lest the frame hand it a new shield.
    const int w = weapon_fixed_type[WEAPON_RIOT_SHIELD];
    ai_remove_weapon(e->ai, w);
    e->riot_shield = -1;
    if (e->ai.weapon != w) return;
    entity_weapon_off(e->handle, w);
    e->ai.weapon = -1;
    // A class whose default is the riot shield itself is left with no weapon, since taking the
    // default would bring the shield straight back.
    if (entity_class_of(e)->default_primary != w) ai_take_default_weapon(e->ai);
}

// ---- the body

bool player_first_person_applies(player *p) {
    entity *e = player_get_entity(p);
    return e && (!entity_in_vehicle(e) || entity_is_jeep_gunner(e));
}

void player_entity_gone(player *p) {
    if (!p) return;
    p->entity_handle = -1;
    p->fp_scanner_on = 0;
    if (splitscreen_active()) p->fp_pending_weapon = -1;
    // Past this line only a local player in a netgame with forced respawn remains; the others wait
    // for some other cause to respawn.
    if (!in_netgame() || !player_is_local(p) || !(netgame.flags & NETGAME_FORCE_RESPAWN)) return;
    if (player_hook.respawn) player_hook.respawn(p);
}

// ---- the end fade

float player_end_fade_step(player *p, float frame_seconds) {
    if (!p || p->fade_elapsed <= 0.0f) return 0.0f;
    p->fade_elapsed += frame_seconds;
    if (p->fade_elapsed < p->fade_duration) return p->fade_elapsed / p->fade_duration;
    p->fade_elapsed = 0.0f;
    // The callback is taken out and cleared before the call, so it runs once and can set up a new
    // fade without having it wiped afterwards.
    void (*done)() = p->fade_done;
    p->fade_done = nullptr;
    if (done) done();
    return 1.0f;
}

// ---- hooks

static void player_shield_hit(player *p, object *shield, const collide_info *hit, bool intact) {
    if (!player_is_local(p)) return;
    // Without collision details the mark falls at the shield's origin, and the zero normal is
    // replaced further down.
    player_add_shield_hit(p, shield, hit ? hit->pos : shield->pos,
                          hit ? hit->normal : vector{0, 0, 0});
    if (intact) fpgun_view_play_action(p, FPGUN_CUSTOM_START);
}

static void player_drop_corpse(obj_handle corpse, int ms) {
    entity *e = player_get_entity(local_player);
    // Acts only if the first local player carries this very corpse; another body's corpse is left
    // alone.
    if (!e || e->ai.carried_corpse != corpse) return;
    entity_put_down_corpse(e->ai, true);
    timestamp_set(e->ai.sighting_timer, ms);
}

// Several split-screen players may control the same prop, so the loop doesn't stop at the first
// match.
static void player_release(obj_handle prop) {
    for (int i = 0; i < local_player_count; ++i)
        if (local_players[i]->controlled_object == prop)
            player_release_controlled_object(local_players[i]);
}

// Must run before the entity, camera, clutter and world code can reach these handlers through
// their hook tables.
void player_frame_install() {
    HOOK(entity_hook, player_entity_gone, player_entity_gone);
    HOOK(camera_hook, player_view_object, player_get_view_object);
    HOOK(clutter_hook, player_shield_hit, player_shield_hit);
    HOOK(clutter_hook, shield_lost, player_shield_lost);
    HOOK(obj_world, player_drop_corpse, player_drop_corpse);
    HOOK(clutter_hook, player_release, player_release);
}
