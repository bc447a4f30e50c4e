/*
 * Runs the objects' share of a world step in stages whose order matters. The updates let objects
 * act, delete the dead and gather moving bodies in a shared list. The passes integrate, collide
 * and advance that list until its bodies have used or given up their time. The types' later work,
 * attachments and rooms then build on the final places. Flags carry news between stages:
 * OF_ROOM_CHECK, for one, tells the attachment and room steps which objects to look at. Region
 * pushes belong to the updates, so the same frame's passes already move by them.
 */
#include "gamesrc/object/obj_frame.h"

#include "g_solid/types.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_collide_util.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_entity.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/math/vector.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>

namespace {

object *moving[OBJ_MAX_MOVING];
int moving_count = 0;
// The frame's moving bodies, kept past the passes for the push-apart.
object *stepped[OBJ_MAX_MOVING];

constexpr float PLAYER_NEAR_SQ = 900.0f; // 30 units
constexpr int CAMERA_SLOTS = 2;
constexpr int SOUND_LAUNCH = 83;
constexpr float REGION_TURBULENCE_SCALE = 150.0f;
constexpr float REGION_SHAKE_SECONDS = 0.05f;

bool split_screen() {
    return splitscreen_active();
}

bool near_another_players_entity(object *o) {
    for (int i = 0; i < game_player_count(); i++) {
        object *e = obj_from_handle(game_player_entity(game_player_get(i)));
        if (e && e != o && vector_distance_squared(e->pos, o->pos) < PLAYER_NEAR_SQ) return true;
    }
    return false;
}

// Returns false so that obj_needs_physics can mark the object and refuse it in one statement.
bool skipped(object *o) {
    o->flags |= OF_PHYSICS_SKIPPED;
    return false;
}

// The bound protects the array; a body that finds it full is not stepped this frame.
void append_moving(object *o) {
    o->physics_info.flags |= PF_MOVING;
    if (moving_count < OBJ_MAX_MOVING) moving[moving_count++] = o;
}

void integrate(object *o) {
    physics_info &p = o->physics_info;
    // The rigid step stops a body that is not finite itself.
    if (o->type != OBJ_ENTITY) {
        physics_move_rigid(o);
        return;
    }
    // Without the entity module an entity moves as a rigid body.
    if (!obj_entity_motion_of(o)) {
        physics_move_rigid(o);
    } else {
        if (physics_stop_if_invalid(o)) return;
        physics_move_object(o);
    }
    // Thrown too fast to live, whatever else protects it.
    if (vector_length(p.velocity) > PHYSICS_SPEED_LIMIT)
        obj_apply_damage(o->handle, PHYSICS_SPEED_LIMIT_DAMAGE, -1, DAMAGE_FALL, nullptr, -1, true);
    physics_stop_if_invalid(o);
}

void advance(object *o) {
    if (obj_entity_motion_of(o))
        physics_advance_entity(o);
    else
        physics_advance_rigid(o);
}

// The hook is a pointer to a member, so one walk serves whichever operation is asked for. The next
// object is read first because fn may remove its own.
void call_type_hook(int type, void (*obj_phys_type_hooks::*hook)(object *)) {
    void (*fn)(object *) = obj_phys_types[type].*hook;
    if (!fn) return;
    for (object *o = obj_type_first(type), *next; o; o = next) {
        next = obj_type_next(o);
        fn(o);
    }
}

// The fraction is how much of the step was done before the hit, so 1 means nothing was met.
bool touched(const object *o) {
    return o->physics_info.contact.fraction < 1.0f;
}

bool resting(const object *o) {
    return !(o->physics_info.flags & PF_ACTIVE);
}

void wake(object *o) {
    o->physics_info.flags |= PF_ACTIVE;
}

} // namespace

// ---- the frame

void obj_move_one(object *o) {
    o->flags &= ~uint32_t(OF_DAMAGED);
    if (o->emitters && obj_services.emitters_do_frame) obj_services.emitters_do_frame(o);
    const obj_type_hooks &t = obj_type_table[o->type];
    if (t.move) t.move(o);
    // The push follows the type's update and so adds to the velocity that update left. The
    // comparison relies on the order of the type numbers.
    if (o->type <= OBJ_CLUTTER) obj_apply_region_force(o);
}

void obj_move_all() {
    obj_move_updates(-1, -1);
    obj_move_passes();
    obj_post_move();
    obj_post_move_late();
    obj_move_rooms();
}

void obj_move_updates(obj_handle camera_body0, obj_handle camera_body1) {
    moving_count = 0;
    // The bodies of cameras that the physics moves come first.
    const obj_handle bodies[CAMERA_SLOTS] = {camera_body0, camera_body1};
    object *cameras[CAMERA_SLOTS] = {};
    for (int slot = 0; slot < CAMERA_SLOTS; slot++) {
        object *c = obj_from_handle(bodies[slot]);
        // The same body in both slots is taken once; listed twice, it would be integrated twice in
        // a pass.
        if (!c || (slot == 1 && c == cameras[0])) continue;
        cameras[slot] = c;
        physics_info &p = c->physics_info;
        // The slot is already recorded in cameras, so the main loop passes this body over too and
        // it sits out the whole frame.
        if (p.flags & PF_SKIP_FRAME) {
            p.flags &= ~PF_SKIP_FRAME;
            continue;
        }
        physics_begin_frame(p);
        append_moving(c);
    }
    // A loop of its own, so every object has its starting place recorded before an update can move
    // another. obj_post_move measures movement from last_pos, and obj_update_attached needs its
    // mark cleared.
    for (object *o = obj_first(); o; o = obj_next(o)) {
        o->last_pos = o->pos;
        o->flags &= ~uint32_t(OF_ATTACH_DONE);
        if (void (*pre)(object *) = obj_phys_types[o->type].pre_move) pre(o);
    }
    // The updates' sight lines and choices find the objects near them here.
    obj_index_fill();
    // The next object is taken first: an update may delete its own object.
    for (object *o = obj_first(), *next; o; o = next) {
        next = obj_next(o);
        obj_move_one(o);
        if (o->flags & OF_DEAD) {
            obj_delete(o);
            continue;
        }
        // A camera's body is in the list already.
        if (o == cameras[0] || o == cameras[1]) continue;
        physics_info &p = o->physics_info;
        physics_begin_frame(p);
        if (obj_needs_physics(o)) {
            if (o->type == OBJ_ENTITY && (p.flags & PF_SPRINGS) && obj_entity_motion_of(o))
                physics_hover_springs(o);
            append_moving(o);
        }
        // A player's pairs are processed even while it stands still.
        if (obj_is_player_obj(o) || obj_is_player(o)) p.flags |= PF_MOVING;
    }
    // From here obj_index_place returns at once, so the moves that follow cost no reindexing.
    obj_index_put_away();
    mover_move_contents(false);
}

void obj_move_passes() {
    // obj_physics_move_list shifts the survivors down in place and runs the count to zero, so the
    // full list must be copied before the call.
    const int stepped_count = moving_count;
    std::copy(moving, moving + moving_count, stepped);
    // No body's spheres change from here to the end of the push-apart.
    obj_collide_detail::sphere_bounds_hold();
    obj_physics_move_list(moving, moving_count, true);
    moving_count = 0;
    physics_separate(stepped, stepped_count);
    obj_collide_detail::sphere_bounds_release();
}

void obj_post_move_late() {
    call_type_hook(OBJ_WEAPON, &obj_phys_type_hooks::post_move);
    // Attachments come after the types' work, when hosts have their places for the frame.
    for (object *o = obj_first(); o; o = obj_next(o))
        obj_update_attached(o);
}

void obj_move_rooms() {
    for (object *o = obj_first(); o; o = obj_next(o)) {
        // This must follow the attachment step, which sets OF_ROOM_CHECK on riders whose host
        // moved.
        if (!(o->flags & OF_ROOM_CHECK) || (o->flags & OF_NO_ROOM_TRACK)) continue;
        obj_update_room(o);
        if (o->type == OBJ_ENTITY) {
            if (obj_services.entity_room_changed) obj_services.entity_room_changed(o);
        } else {
            obj_update_liquid_flag(o);
        }
    }
}

bool obj_needs_physics(object *o) {
    physics_info &p = o->physics_info;
    if (!(p.flags & PF_ACTIVE) || (o->flags & OF_HIDDEN)) return skipped(o);
    // obj_follow_host dictates both place and turn of such a rider, so stepping it would be
    // wasted. One with a free turn may still be stepped.
    if (obj_from_handle(o->host_handle) && !(o->flags & OF_ATTACH_FREE_ORIENT)) return skipped(o);
    if (obj_entity_frozen(o)) return skipped(o);
    o->flags &= ~uint32_t(OF_PHYSICS_SKIPPED);
    // Tested before PF_SKIP_FRAME, so an object in a player's use is neither held back by that
    // flag nor uses it up.
    if (obj_is_used_by_player(o)) return true;
    if (p.flags & PF_SKIP_FRAME) {
        p.flags &= ~PF_SKIP_FRAME;
        return skipped(o);
    }
    // An object in no room or a visible one is stepped. Out of sight, weapons and objects without
    // life left still are, other non-entities are not, and entities go on to the tests below.
    if (!o->room || o->room->visible) return true;
    if (o->type == OBJ_WEAPON || o->life <= 0.0f) return true;
    if (o->type != OBJ_ENTITY) return skipped(o);
    if (game_in_netgame() || split_screen()) return true;
    if (obj_phys.entity_needs_physics && obj_phys.entity_needs_physics(o)) return true;
    if (near_another_players_entity(o)) return true;
    return skipped(o);
}

void obj_physics_move_list(object **list, int &count, bool integrating) {
    object *local = obj_detail::local_player_entity(0);
    obj_collide_detail::sphere_bounds_hold();
    for (int pass = 0; count > 0; pass++) {
        // All bodies are integrated before collisions are sought, and none is advanced until both
        // kinds of collision are done, so a pass compares bodies at the same stage.
        for (int i = 0; i < count; i++)
            integrate(list[i]);
        obj_collide_objects();
        for (int i = 0; i < count; i++) {
            object *o = list[i];
            if (!(o->physics_info.flags & PF_WORLD_COLLIDE)) continue;
            // In a netgame, entities other than the first local player's skip the level here,
            // though the object collisions above still ran.
            if (game_in_netgame() && o->type == OBJ_ENTITY && o != local) continue;
            collide_object_world(o);
        }
        // The passes done so far decide who gives up: at least the fewest
        // for a body with much of its frame left, never more than the most.
        int done = pass + 1;
        int kept = 0;
        for (int i = 0; i < count; i++) {
            object *o = list[i];
            physics_info &p = o->physics_info;
            if (integrating) advance(o);
            // Written as a negation so that a time that is not a number also ends the body's
            // passes. With 0.2 left a body goes on after pass 3 but gives up after pass 4; with
            // 0.4 left it may go on until pass 10.
            bool out = !(p.time_left > 0.0f);
            if (!out && ((done >= PHYSICS_MIN_PASSES && p.time_left < PHYSICS_GIVE_UP_TIME) ||
                         done >= PHYSICS_MAX_PASSES)) {
                // At a frame time of 0.02 the test below means a squared gap under 0.001, about
                // 0.03 units to the goal. The frametime check prevents a division by zero.
                out = true;
                // A fall that hardly moves any more is stuck: it stops.
                if (integrating && obj_entity_motion_of(o) && obj_entity_motion_is_falling(o) &&
                    frametime > 0.0f &&
                    vector_distance_squared(p.cur_pos, p.goal_pos) / frametime < 0.05f)
                    p.velocity = {0, 0, 0};
            }
            if (!out) {
                // kept never passes i, so this overwrites only entries already handled.
                list[kept++] = o;
                continue;
            }
            // The result is written to the object once, as the body leaves the list. A move test
            // skips this and leaves the object's place alone.
            if (integrating) {
                obj_set_pos(o, p.cur_pos);
                o->orient = p.cur_orient;
                p.flags &= ~PF_MOVING;
            }
        }
        count = kept;
    }
    obj_collide_detail::sphere_bounds_release();
}

void obj_physics_move_one(object *o) {
    physics_begin_frame(o->physics_info);
    object *list[1] = {o};
    int count = 1;
    obj_physics_move_list(list, count, true);
}

void obj_post_move() {
    call_type_hook(OBJ_MOVER, &obj_phys_type_hooks::post_move);
    void (*debris_post)(object *) = obj_phys_types[OBJ_DEBRIS].post_move;
    void (*debris_settle)(object *) = obj_phys_types[OBJ_DEBRIS].contact;
    for (object *o = obj_type_first(OBJ_DEBRIS), *next; o; o = next) {
        next = obj_type_next(o);
        if (debris_post) debris_post(o);
        // Debris and clutter wait for this step until they have touched something and come to
        // rest; items below take theirs while still moving.
        if (debris_settle && resting(o) && touched(o)) debris_settle(o);
    }
    if (void (*collide)(object *) = obj_phys_types[OBJ_CLUTTER].contact)
        for (object *o = obj_type_first(OBJ_CLUTTER), *next; o; o = next) {
            next = obj_type_next(o);
            if (touched(o) && resting(o)) collide(o);
        }
    if (void (*contact)(object *) = obj_phys_types[OBJ_ITEM].contact)
        for (object *o = obj_type_first(OBJ_ITEM), *next; o; o = next) {
            next = obj_type_next(o);
            if (touched(o)) contact(o);
        }
    void (*entity_post)(object *) = obj_phys_types[OBJ_ENTITY].post_move;
    for (object *e = obj_type_first(OBJ_ENTITY), *next; e; e = next) {
        next = obj_type_next(e);
        physics_info &p = e->physics_info;
        // An entity counts as moved when it was placed outright, or when it is flagged and its
        // position really differs from the frame's start.
        bool moved =
            (e->flags & OF_PLACED) ||
            ((e->flags & OF_ROOM_CHECK) && vector_distance_squared(e->last_pos, p.cur_pos) > 0.0f);
        if (moved) {
            e->flags &= ~uint32_t(OF_PLACED);
            // OF_PLACED is used up here; its news goes on as OF_ROOM_CHECK to the attachment and
            // room steps.
            e->flags |= OF_ROOM_CHECK;
        }
        if (entity_post) entity_post(e);
        if (!obj_entity_motion_of(e)) continue;
        // A jumper is set falling and its contacts are left alone. A faller is resolved; a runner
        // only without a host, and then only if it moved, stands on an object or is a player.
        // Other runners standing still cost nothing here.
        if (obj_entity_flags_of(e) & EF_JUMPING) {
            obj_entity_motion_set_fall(e);
        } else if (obj_entity_motion_is_falling(e) ||
                   (obj_entity_motion_is_running(e) && !obj_from_handle(e->host_handle) &&
                    (moved || (p.flags & PF_STANDS_ON_OBJECT) || (e->flags & OF_PLAYER)))) {
            physics_resolve_contacts(e);
        }
    }
}

// ---- attachments

void obj_update_attached(object *o) {
    if (o->flags & OF_ATTACH_DONE) return;
    // Marked first, so a chain that loops back ends here.
    o->flags |= OF_ATTACH_DONE;
    object *host = obj_from_handle(o->host_handle);
    if (!host || host == o) return;
    // With A on B on C, a call for A reaches C first. If C moved, B follows it and gets
    // OF_ROOM_CHECK, which in turn makes A follow B.
    obj_update_attached(host);
    if (!(host->flags & OF_ROOM_CHECK)) return;
    o->flags |= OF_ROOM_CHECK;
    obj_follow_host(o, host);
}

namespace {

// Rows of m in the frame whose rows are frame.
matrix in_frame(const matrix &m, const matrix &frame) {
    // This undoes from_frame only while the frame's rows are perpendicular and of unit length.
    matrix r;
    for (int i = 0; i < 3; i++)
        r[i] = {vector_dot(m[i], frame.rvec), vector_dot(m[i], frame.uvec),
                vector_dot(m[i], frame.fvec)};
    return r;
}

// Rows given in frame's axes, in the world.
matrix from_frame(const matrix &m, const matrix &frame) {
    matrix r;
    for (int i = 0; i < 3; i++)
        r[i] = frame.rvec * m[i].x + frame.uvec * m[i].y + frame.fvec * m[i].z;
    return r;
}

vector point_from_frame(const vector &v, const matrix &frame) {
    return frame.rvec * v.x + frame.uvec * v.y + frame.fvec * v.z;
}

} // namespace

void obj_follow_host(object *o, object *host) {
    const physics_info &hp = host->physics_info;
    vector pos;
    matrix orient;
    matrix43 prop;
    // A negative tag, a host without a mesh or a prop that is not found falls back to the offset
    // and turn kept by obj_attach_to_host.
    if (o->host_tag < 0 || !host->mesh ||
        !obj_mesh_prop_transform(host->mesh, o->host_tag, &prop)) {
        orient = from_frame(o->host_orient, hp.goal_orient);
        pos = hp.goal_pos + point_from_frame(o->host_offset, hp.cur_orient);
    } else {
        // A turret's rider turns with the aim rather than the body, when the entity module
        // supplies one.
        matrix frame = host->orient;
        if (host->type == OBJ_ENTITY && obj_get_use_type(host) == USE_TURRET &&
            obj_phys.entity_aim_orient)
            obj_phys.entity_aim_orient(host, &frame);
        pos = host->pos + point_from_frame(prop.pos, frame);
        orient = from_frame(prop.rot, frame);
    }
    obj_set_pos(o, pos);
    if (!(o->flags & OF_ATTACH_FREE_ORIENT)) {
        physics_info &p = o->physics_info;
        // All three are set alike, so no leftover turn remains between the current and goal
        // orientations.
        o->orient = p.cur_orient = p.goal_orient = orient;
    }
    if (o->type == OBJ_ENTITY && obj_phys.entity_update_eye) obj_phys.entity_update_eye(o);
}

void obj_attach_to_host(object *o, object *host) {
    physics_info &p = o->physics_info;
    const physics_info &hp = host->physics_info;
    // Set even if the host stands still, so the new rider passes the test in obj_move_rooms.
    o->flags |= OF_ROOM_CHECK;
    o->host_handle = host->handle;
    // For a host at (10, 0, 0) facing along +x and an object at (12, 0, 0), d is (2, 0, 0) and the
    // offset (0, 0, 2): two units ahead, whichever way the host later turns.
    vector d = p.cur_pos - hp.cur_pos;
    o->host_offset = {vector_dot(d, hp.cur_orient.rvec), vector_dot(d, hp.cur_orient.uvec),
                      vector_dot(d, hp.cur_orient.fvec)};
    o->host_orient = in_frame(p.cur_orient, hp.cur_orient);
    p.velocity = p.rot_velocity = p.ang_momentum = {0, 0, 0};
}

// ---- level regions

namespace {
STAND_IN(obj_level_region_at, decltype(obj_level_region_at));
} // namespace

bool obj_level_region_at(const vector &pos, obj_region *out) {
    if (auto fn = STAND_IN_OF(obj_level_region_at)) return fn(pos, out);
    const level_region *r = level_find_region_at_point(pos);
    // Nothing is written to out in this case, so a caller may read it only after true.
    if (!r) return false;
    out->pos = r->pos;
    out->dir = level_region_push_direction(*r);
    out->radius_sq = r->reach_sq;
    out->strength = r->strength;
    out->flags = r->flags;
    return true;
}

// The strength is scaled by distance, then by size and mass. It ends as a speed for entities with
// motion and as an acceleration for other bodies.
void obj_apply_region_force(object *o) {
    physics_info &p = o->physics_info;
    if (!(p.flags & PF_REGION_PUSH)) return;
    obj_region r;
    if (!obj_level_region_at(o->pos, &r)) return;
    bool entity = o->type == OBJ_ENTITY;
    entity_motion *m = obj_entity_motion_of(o);
    if ((r.flags & REGION_NOT_PLAYERS) && obj_is_player(o)) return;
    if (r.flags & REGION_GROUND_ONLY) {
        int mode = obj_entity_motion_mode(o);
        // Last frame's contact counts too, so a body that leaves the ground for one frame still
        // gets the push.
        bool grounded = entity ? mode == MOVEMODE_RUN || mode == MOVEMODE_APC
                               : (p.flags & (PF_IN_CONTACT | PF_WAS_IN_CONTACT)) != 0;
        if (!grounded) return;
    }
    vector d = p.cur_pos - r.pos;
    vector dir = r.dir;
    if (r.flags & REGION_RADIAL) {
        dir = d;
        vector_normalize_safe(dir);
    }
    float s = r.strength;
    float d2 = vector_length_squared(d);
    // With radius_sq 100 and a body 5 units away, d2 is 25: REGION_GROWS leaves a quarter of the
    // strength, REGION_FALLOFF three quarters. The check also avoids dividing by zero.
    if (r.radius_sq > 0.0f) {
        if (r.flags & REGION_GROWS)
            s *= d2 / r.radius_sq;
        else if (r.flags & REGION_FALLOFF)
            s *= 1.0f - d2 / r.radius_sq;
    }
    if (!(r.flags & (REGION_NO_MASS | REGION_GROUND_ONLY)) && p.mass > 0.0f) {
        // Reach 1 and mass 4 give a quarter of the push; reach 2 and mass 2 give 2, which is
        // ignored, so a light body is never pushed beyond the strength.
        float w = p.reach * p.reach / p.mass;
        if (w < 1.0f) s *= w;
    }
    // Stopped here, before a bad number can reach a velocity.
    if (!std::isfinite(s)) return;
    // Bits 16 to 19 hold the turbulence, 0 to 15. With 5, strength 30 and a frame of 0.05, spread
    // is 5 * 30 * 0.05 / 150 = 0.05. A player's entity is also shaken by that amount.
    if (int n = int((r.flags >> 16) & 0xF)) {
        float spread = std::fabs(float(n) * s * frametime / REGION_TURBULENCE_SCALE);
        vector straight = dir;
        vector_random_in_cone(dir, straight, std::clamp(1.0f - spread, -1.0f, 1.0f));
        if (entity && obj_phys.player_shake)
            if (player *pl = obj_entity_player_of(o))
                obj_phys.player_shake(pl, spread, REGION_SHAKE_SECONDS);
    }
    if (entity && m) {
        if (r.flags & REGION_LAUNCH) {
            // Set, not added, so staying in the region does not build up speed. PF_LAUNCHED keeps
            // the sound from repeating while it stays set.
            p.velocity = dir * s;
            obj_entity_motion_set_fall(o);
            if (!(p.flags & PF_LAUNCHED)) {
                const int sound = SOUND_LAUNCH;
                obj_play_random_sound(o, o->pos, &sound, 1, 1.0f, 0.0f);
            }
            p.flags |= PF_LAUNCHED;
            float horizontal = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z);
            float max_vel = m->cls ? m->cls->max_vel : 0.0f;
            // With max_vel 8, a launch at 12 across the ground gives a cap of 13 and one at 5 a
            // cap of 8, so the launch's own speed stays below it or within the class's.
            m->launch_speed_cap = horizontal > max_vel ? horizontal + 1.0f : max_vel;
        } else {
            int mode = obj_entity_motion_mode(o);
            // The direction is not brought back to unit length, so a slanted push keeps only its
            // horizontal share.
            if (mode == MOVEMODE_RUN || mode == MOVEMODE_CLIMB) dir.y = 0.0f;
            m->move_velocity += dir * s;
            if (obj_entity_motion_is_falling(o)) {
                // Added every frame, the push would pile up in the air. At strength 10 a length of
                // 25 is scaled by 0.4, back to 10.
                float len = vector_length(m->move_velocity);
                if (len > std::fabs(s)) m->move_velocity *= std::fabs(s) / len;
            }
        }
    } else {
        p.velocity += dir * (s * frametime);
    }
    // obj_needs_physics refuses a body without PF_ACTIVE, and it is asked right after this update,
    // so without waking a resting body the push would not move it.
    wake(o);
}
