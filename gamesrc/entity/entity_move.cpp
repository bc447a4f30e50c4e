/*
 * Switches an entity between its ways of moving (walking, running, flying, falling, climbing,
 * swimming, crouching) and sets what goes with each: top speed, gravity, collision spheres and the
 * frame its movement is measured in. The setters change shared state in motion, physics_info and
 * the EF_ flags, so several test the old mode before they replace it. The liquid update and the
 * climb controls choose a mode from where the body is and call those setters. Standing up can fail
 * for lack of room, and callers differ in whether they then give up.
 */
#include "gamesrc/entity/entity_move.h"

#include "g_solid/room.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/sound/snd.h"

#include <algorithm>
#include <cmath>

// One handle for the whole game, not one per entity; -1 means no wading sound is playing. Only
// bodies with OF_PLAYER start or stop it here.
int entity_wade_sound = -1;

namespace {

constexpr int SOUND_CLIMB_CATCH = 18;
constexpr int SOUND_WADE = 17;
constexpr float SWIM_JUMP_FACTOR = 1.25f;
constexpr float STAND_UP_MARGIN = 0.1f;
constexpr float WADE_DEPTH = 0.8f;
constexpr uint32_t FILTER_LIQUID_SURFACES = 0x1000;
constexpr int UNHOLSTER_AFTER_CORPSE_MS = 500;
constexpr int SUBMODE_HOLD_POSITION = 11;
constexpr int LOS_CROUCH = 1;
constexpr int LINE_OF_SIGHT_FLAGS = 0x27;

// Puts the movement frame back to the world's along with the mode, so a climb region's orientation
// does not outlast the climb. Climbing sets its two fields itself for that reason.
void set_mode(entity *e, int id) {
    e->motion.mode = movemode_get(id);
    e->motion.move_ref_orient = &entity_world_frame;
}

void stop_climbing_fall(entity *e) {
    e->physics_info.velocity.y = 0.0f;
}

// Moves the sphere centres alone, up to the shorter of the two lists; radii and count stay. The
// bounding radius depends on the centres, so it is recomputed before contacts are resolved.
void set_spheres(entity *e, const class_sphere_list<ENTITY_MAX_SPHERES> &from) {
    physics_info &p = e->physics_info;
    for (int i = 0; i < p.spheres.count && i < from.count; ++i)
        p.spheres[i].centre = from.items[i].centre;
    physics_calc_bound_radius(p);
    if (obj_entity_motion_of(e)) physics_resolve_contacts(e);
}

bool in_liquid(const entity *e, const vector &point) {
    return e->room && g_room_point_in_liquid(e->room, point);
}

void stop_wade_sound() {
    if (entity_wade_sound >= 0) snd_stop(entity_wade_sound);
    entity_wade_sound = -1;
}

bool is_player_body(const entity *e) {
    return (e->object::flags & OF_PLAYER) != 0;
}

// A land vehicle that rolled into a liquid throws out the local player who
// rides it and can never be boarded again.
void eject_from_land_vehicle(entity *vehicle) {
    entity *rider = entity_local_player;
    // Leaving the host is part of the test: if it is refused, the rider's head limits, view and
    // weapon stay untouched, yet the vehicle is still flagged below.
    if (rider && rider->host_handle == vehicle->handle && entity_leave_host(rider)) {
        const entity_info *rc = entity_class_of(rider);
        entity_motion &rm = rider->motion;
        rm.head_min = {rc->eye_min_phb.x, rc->eye_min_phb.y, rc->eye_min_phb.z};
        rm.head_max = {rc->eye_max_phb.x, rc->eye_max_phb.y, rc->eye_max_phb.z};
        if (obj_get_use_type(vehicle) == USE_VEHICLE) {
            const entity_motion &vm = vehicle->motion;
            // The rider's angles were relative to the vehicle. Adding the vehicle's own keeps the
            // view's direction: a head heading of 0.5 in a vehicle turned 1.0 becomes a body
            // heading of 1.5.
            rm.head.pitch = vm.head.pitch + vm.angles.pitch;
            rm.angles.heading = vm.head.heading + vm.angles.heading;
            physics_info &vp = vehicle->physics_info;
            vp.velocity = vp.rot_velocity = vp.ang_momentum = {0, 0, 0};
        }
        const int shield = weapon_fixed_type[WEAPON_RIOT_SHIELD];
        if (shield >= 0 && rider->ai.weapon == shield) ai_unholster(rider->ai);
    }
    vehicle->flags2 |= EF2_HOST_EJECTED;
}

// Runs from 0.6 at rest to 1.0 at the class's top speed, so half speed gives 0.8; faster bodies
// are clamped to 1. A class with no top speed stays at 0.6 and avoids the division.
float wade_volume(const entity *e) {
    const float max_vel = entity_class_of(e)->max_vel;
    const float speed = vector_length(e->physics_info.velocity);
    const float v = max_vel > 0.0f ? speed / max_vel * 0.4f + 0.6f : 0.6f;
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

void entity_set_speed_mode(entity *e, int speed) {
    if (!e) return;
    // A carried corpse forces the slowest speed whatever was asked, so the handle must be cleared
    // before a faster one can take hold.
    if (e->ai.carried_corpse != -1) speed = 0;
    const entity_info &c = *entity_class_of(e);
    physics_info &p = e->physics_info;
    // With acceleration 10, mass 100 and top speed 20, a moving fighter gets a drag of 50; at
    // speed 0 the drag of 3000 holds it back instead.
    if (c.flags & ECF_FIGHTER)
        p.drag = speed >= 1 && c.max_vel > 0.0f ? c.acceleration * p.mass / c.max_vel : 3000.0f;
    float &top = e->motion.max_speed;
    if (speed >= 2) {
        e->speed_state = 2;
        top = c.fast_factor * c.max_vel;
    } else if (speed == 1) {
        e->speed_state = 1;
        top = entity_netgame() ? ENTITY_NETGAME_RUN_SPEED : c.max_vel;
    } else {
        e->speed_state = 0;
        top = entity_netgame() ? ENTITY_NETGAME_WALK_SPEED : c.slow_factor * c.max_vel;
    }
}

// With no room to stand, the entity stays crouched but still takes the walking speed and mode,
// unlike entity_set_run.
void entity_set_walk(entity *e, bool crouch) {
    if (!e) return;
    if (!entity_class_can_walk(e)) {
        entity_set_speed_mode(e, 0);
        return;
    }
    if (crouch)
        e->flags |= EF_CROUCHING;
    else if (e->flags & EF_CROUCHING)
        entity_stand_up(e);
    entity_set_speed_mode(e, 0);
    set_mode(e, MOVEMODE_RUN);
    stop_climbing_fall(e);
}

void entity_set_run(entity *e) {
    if (!e) return;
    if (!entity_class_can_walk(e)) {
        entity_set_speed_mode(e, 1);
        return;
    }
    // Nothing has been changed yet, so an entity with no room to stand keeps its mode, speed and
    // crouch.
    if ((e->flags & EF_CROUCHING) && !entity_stand_up(e)) return;
    e->climb_state = 0;
    entity_set_speed_mode(e, 1);
    e->motion.mode = entity_class_move_mode(*entity_class_of(e));
    e->motion.move_ref_orient = &entity_world_frame;
    stop_climbing_fall(e);
}

void entity_set_fly_mode(entity *e) {
    if (!e || entity_in_vehicle(e)) return;
    if ((e->flags & EF_CROUCHING) && !entity_stand_up(e)) return;
    e->physics_info.flags &= ~uint32_t(PF_GRAVITY);
    // Gives a body on the ground an upward start. The old mode is tested here, so this has to come
    // before set_mode.
    if (entity_movemode_is_run_or_apc(e)) e->physics_info.velocity.y = game_entity_jump_speed;
    set_mode(e, MOVEMODE_FREELOOKCAM);
}

void entity_set_fall_movemode(entity *e) {
    if (!e) return;
    e->physics_info.flags |= PF_GRAVITY;
    set_mode(e, entity_class_has(e, ECF_SUB) ? MOVEMODE_SUB_FALL : MOVEMODE_FALL);
}

void entity_set_climb(entity *e, const climb_region *r) {
    if (!e || !r || !entity_class_can_climb(e)) return;
    e->climb_state = 0;
    e->climb_region = r;
    // The falling test needs the mode the entity arrives with, so it runs before the climb mode is
    // set.
    if (entity_is_falling(e) && r->kind == 2) obj_play_sound(e, e->pos, SOUND_CLIMB_CATCH, 1.0f, 0);
    entity_set_speed_mode(e, 1);
    e->motion.mode = movemode_get(MOVEMODE_CLIMB);
    // Points into the region itself, not at a copy, so the region must outlive the climb;
    // entity_leave_level_climb drops the pointer.
    e->motion.move_ref_orient = &r->orient;
    e->motion.standing_on = -1;
}

bool entity_climb_controls(entity *e) {
    if (!e) return false;
    const bool climbing = entity_movemode_id(e) == MOVEMODE_CLIMB;
    if (const climb_region *r = level_find_climb_region(e->pos)) {
        // climb_region still names the last region after a climb ends. A body that jumped or fell
        // off is therefore not caught again by the same region, though a different one catches it,
        // and one on foot can take either.
        if (!climbing && (entity_movemode_is_run_or_climb(e) || r != e->climb_region))
            entity_set_climb(e, r);
    } else if (climbing) {
        entity_set_run(e);
    }
    return entity_movemode_id(e) == MOVEMODE_CLIMB;
}

void entity_leave_level_climb(entity *e) {
    if (!e) return;
    // Cleared whatever the mode, since the region pointer stays set after a climb is over.
    e->climb_region = nullptr;
    e->climb_state = 0;
    e->motion.move_ref_orient = &entity_world_frame;
    // Standing up would ask the closed level for room: the class's own mode
    // alone is taken, as running again would.
    if (entity_movemode_id(e) == MOVEMODE_CLIMB) {
        e->motion.mode = entity_class_move_mode(*entity_class_of(e));
        stop_climbing_fall(e);
    }
}

void entity_set_swim(entity *e) {
    if (!e || (!entity_class_has(e, ECF_SWIM) && !entity_class_has(e, ECF_SUB))) return;
    // The liquid update asks for this on every call while the eye is submerged; leaving early
    // keeps speed and mode from being reset each time.
    if (entity_is_swimming(e)) return;
    if (entity_class_has(e, ECF_SUB)) {
        entity_set_speed_mode(e, 1);
        set_mode(e, MOVEMODE_SUB);
        return;
    }
    if (e->flags & EF_CROUCHING) entity_stand_up(e);
    entity_set_speed_mode(e, 0);
    set_mode(e, MOVEMODE_SWIM);
}

void entity_jump(entity *e) {
    if (!e) return;
    const int mode = entity_movemode_id(e);
    const bool swimming_at_surface = mode == MOVEMODE_SWIM && !(e->flags & EF_HEAD_IN_LIQUID);
    if (!entity_movemode_is_run_or_climb(e) && !swimming_at_surface) return;
    // The earlier test lets climbing through, so it is turned away here, along with crouched and
    // seated bodies.
    if ((e->flags & EF_CROUCHING) || entity_in_vehicle(e) || mode == MOVEMODE_CLIMB) return;
    float v = game_entity_jump_speed * (mode == MOVEMODE_SWIM ? SWIM_JUMP_FACTOR : 1.0f);
    float &vy = e->physics_info.velocity.y;
    // A downward speed is taken off the jump, an upward one is replaced: with a jump speed of 5,
    // falling at 2 gives 3, while rising at 2 gives 5.
    if (vy < 0.0f) v += vy;
    vy = v;
    e->flags |= EF_JUMPING;
    entity_set_fall_movemode(e);
    const entity_info &c = *entity_class_of(e);
    if (c.jump_sound >= 0) {
        const int s = foley_get_sound(c.jump_sound, 0);
        if (s >= 0) snd_play(s, 0, 0.0f, 1.0f);
    }
    e->ai.last_move_time = level.level_time;
}

void entity_crouch(entity *e) {
    if (!e) return;
    e->flags |= EF_CROUCHING;
    set_spheres(e, e->mesh_class->crouch_spheres);
    e->ai.last_move_time = level.level_time;
}

bool entity_stand_up(entity *e) {
    if (!e) return false;
    physics_info &p = e->physics_info;
    const vector up{0, e->mesh_class->crouch_drop + STAND_UP_MARGIN, 0};
    collide_info hit;
    hit.fraction = 1.0f;
    // Sweeps the spheres up by the height crouching took off plus the margin, so a drop of 0.5
    // needs 0.6 free. On a hit the crouch flag and spheres are left as they were. A body with no
    // spheres skips the test.
    if (p.spheres.count > 0 && collide_sphere_sweep(e->pos, e->pos + up, p, hit)) return false;
    e->flags &= ~uint32_t(EF_CROUCHING);
    if (e->player) game_player_head_of(e->player)->crouch_toggled = 0;
    set_spheres(e, e->mesh_class->spheres);
    return true;
}

// Sorts the body by depth, testing goal_pos, then the eye, then a point near the feet. Centre and
// eye under: swimming. Centre alone: wading sound, and swimming only if it was falling. Feet
// alone: EF_IN_LIQUID without the object's OF_IN_LIQUID.
void entity_update_liquid(entity *e) {
    if (!e) return;
    physics_info &p = e->physics_info;
    const bool player_body = is_player_body(e);
    if (!e->room) {
        e->object::flags &= ~uint32_t(OF_IN_LIQUID);
        e->flags &= ~uint32_t(EF_IN_LIQUID | EF_HEAD_IN_LIQUID);
        return;
    }
    if (in_liquid(e, p.goal_pos)) {
        e->object::flags |= OF_IN_LIQUID;
        e->flags |= EF_IN_LIQUID;
        if (entity_class_has(e, ECF_JEEP | ECF_DRILLER | ECF_APC)) {
            eject_from_land_vehicle(e);
            return;
        }
        if (entity_is_falling(e)) entity_set_swim(e);
        if (in_liquid(e, e->eye_pos)) {
            e->flags |= EF_HEAD_IN_LIQUID;
            entity_set_swim(e);
            if (player_body) stop_wade_sound();
            entity_body_weapon_off(e, e->ai.weapon);
            return;
        }
        e->flags &= ~uint32_t(EF_HEAD_IN_LIQUID);
        if (player_body) {
            // Started once and kept by its handle; later calls just follow the body's speed with
            // the volume.
            if (entity_wade_sound < 0) entity_wade_sound = snd_play(SOUND_WADE, 0, 0.0f, 1.0f);
            if (entity_wade_sound >= 0) snd_set_volume_pan(entity_wade_sound, wade_volume(e), 0.0f);
        }
        return;
    }
    e->object::flags &= ~uint32_t(OF_IN_LIQUID);
    e->flags &= ~uint32_t(EF_IN_LIQUID | EF_HEAD_IN_LIQUID);
    p.filter |= FILTER_LIQUID_SURFACES;
    // Out of the liquid a swimmer falls, which also turns gravity back on.
    if (entity_is_swimming(e)) entity_set_fall_movemode(e);
    if (player_body) stop_wade_sound();
    if (entity_movemode_is_run_or_climb(e) &&
        in_liquid(e, e->pos - vector{0, WADE_DEPTH * p.reach, 0})) {
        e->flags |= EF_IN_LIQUID;
        // The filter bit was set just above for every dry body; it is taken off again while the
        // feet are in the liquid.
        p.filter &= ~FILTER_LIQUID_SURFACES;
    }
}

void entity_nano_shield_break(entity *e, bool with_effect) {
    if (!e) return;
    if (with_effect && e->room && entity_nano_destroy_clip >= 0)
        yclip_create(entity_nano_destroy_clip, e->room, nullptr, &e->pos, 1.0f, -1, nullptr, true);
    entity_set_fall_movemode(e);
    if (e->fly_sound_loop != -1) snd_set_looping_volume(e->fly_sound_loop, 0.0f);
    e->fly_sound_loop = -1;
    // The class was never changed (the entity hovered on its own): the body
    // takes the class's speed again.
    if (e->nano_shield) e->motion.max_speed = e->nano_shield->saved_max_vel;
}

bool entity_wants_crouch(entity *e) {
    if (!e || e->state_anims[ES_ATTACK_CROUCH].motion < 0) return false;
    const int w = e->ai.weapon;
    if (w >= 0 &&
        (w == weapon_fixed_type[WEAPON_GRENADE] || w == weapon_fixed_type[WEAPON_RIOT_STICK]))
        return false;
    if (entity_movemode_is_flying(e)) return false;
    const ai_info &ai = e->ai;
    if (ai.mode == AI_MODE_ATTACK) {
        // An entity standing its ground crouches only while holding its position; the evasion and
        // sight tests below do not apply to it.
        if (ai.attack_style == ATTACK_STYLE_STAND_GROUND)
            return ai.submode == SUBMODE_HOLD_POSITION;
        if (ai.evade_phase != 1) return false;
        if (ai.submode == AI_SUBMODE_ON_PATH || ai.submode == SUBMODE_HOLD_POSITION) return false;
        const object *target = obj_from_handle(ai.target);
        if (!target) return true;
        vector offset;
        vector_unrotate(offset, entity_class_of(e)->crouch_eye_offset, e->orient);
        vector target_eye = target->pos;
        if (const entity *te = entity_from_handle(ai.target)) target_eye = te->eye_pos;
        // The crouched eye's offset is turned from the body's axes to the world's, and a line is
        // traced from there to the target's eye, or its centre if it is no entity. Crouching is
        // wanted only when the level does not block that line.
        return !collide_line_level(e->pos + offset, target_eye, LINE_OF_SIGHT_FLAGS, nullptr);
    }
    if (ai.mode == AI_MODE_GET_LINE_OF_SIGHT)
        return ai.submode != AI_SUBMODE_ON_PATH && ai.los_stance == LOS_CROUCH &&
               (ai.flags & AI_FLAG_CROUCH_TOGGLE);
    return false;
}

void entity_drop_corpse(entity *e) {
    if (!e) return;
    object *corpse = obj_from_handle(e->ai.carried_corpse);
    if (!corpse || corpse->type != OBJ_CORPSE) return;
    obj_flag_dead(corpse);
    // Cleared before the speed is set, because entity_set_speed_mode would otherwise still see a
    // carried corpse and force speed 0.
    e->ai.carried_corpse = -1;
    entity_set_speed_mode(e, 1);
    timestamp_set(e->ai.unholster_action_timer, UNHOLSTER_AFTER_CORPSE_MS);
}
