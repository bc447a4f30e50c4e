/*
 * Moves entities through a step of time_left seconds. physics_move_object turns controls, class
 * limits and forces into a goal orientation and then a goal position; once a contact has been
 * looked for on the way there, physics_advance_entity commits the whole move or goes as far as the
 * contact fraction and answers the hit. physics_resolve_contacts keeps walkers on the ground,
 * while physics_hover_springs holds vehicles up with forces that a later step uses. All of them
 * work on the object's physics_info and its entity_motion, and PF_STEPPED keeps a repeat over
 * leftover time from accelerating the body twice.
 */
#include "gamesrc/object/phys_entity.h"

#include "g_solid/lightmap_surface.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/matrix.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr float UNCONTROLLED_TURN_DAMPING = 0.9f;
constexpr float SWIM_DRAG_FACTOR = 2.0f;
constexpr float MIN_DAMPING = 0.5f;
constexpr float STEER_MIN_SPEED = 0.5f, STEER_FULL_SPEED = 2.0f;
constexpr float UPRIGHT_Y = 0.85f; // a vehicle this upright drives
constexpr float LIQUID_CONTACT_KEEP = 0.85f;
constexpr float PUSH_RESPONSE = 1.05f, WORLD_RESPONSE = 1.1f, SLIDE_RESPONSE = 1.5f;
constexpr float SIDE_CONTACT_Y = 0.95f;
constexpr float CRUSH_FROM_ABOVE_Y = -0.5f, CRUSH_MIN_REACH = 1.0f, CRUSH_MIN_SPEED_SQ = 0.1f;
constexpr float CRUSH_DAMAGE = 9999.0f;
constexpr float PROBE_RAISE = 0.05f, PROBE_FALL_DROP = 0.1f, PROBE_EXTRA_DROP = 0.05f;
constexpr float GROUND_LIFT = 0.05f;
constexpr float FALL_SHAKE = 0.005f, FALL_SHAKE_SECONDS = 0.6f;
constexpr float HEAD_SPIN_DECAY = 3.0f;
constexpr int SOFT_GROUND_MATERIAL = MATERIAL_FLESH;

bool netgame_client() {
    return game_in_netgame() && !game_is_server();
}

// The class values the physics uses; zero without a class.
struct class_values {
    float max_vel = 0.0f, accel = 0.0f, max_turn = 0.0f, turn_accel = 0.0f;
};

class_values values_of(const entity_motion &m) {
    class_values v;
    if (m.cls) {
        v.max_vel = m.cls->max_vel;
        v.accel = m.cls->acceleration;
        v.max_turn = m.cls->max_rot_vel;
        v.turn_accel = m.cls->rot_acceleration;
    }
    return v;
}

int mode_id(const entity_motion &m) {
    return m.mode ? m.mode->id : MOVEMODE_NONE;
}

// The body frame is goal_orient, so the rotation half of physics_move_object has to run before the
// translation half; otherwise the input would be taken along the previous heading. Without a
// reference orientation the parent frame is the identity.
vector move_vector(const entity_motion &m, const physics_info &p, const vector &in) {
    if (!m.mode) return {0, 0, 0};
    movemode_frames f;
    f.eye = &m.eye_orient;
    f.body = &p.goal_orient;
    f.parent = m.move_ref_orient ? m.move_ref_orient : &identity_matrix;
    vector out;
    movemode_get_move_vector(&out, m.mode, f, in);
    return out;
}

vector body_turn(const entity_motion &m, const vector &in) {
    if (!m.mode) return {0, 0, 0};
    vector out;
    movemode_mask_body_rot(&out, m.mode, in);
    return out;
}

vector eye_turn(const entity_motion &m, const vector &in) {
    if (!m.mode) return {0, 0, 0};
    vector out;
    movemode_mask_eye_rot(&out, m.mode, in);
    return out;
}

physics_angles angles_of(const vector &v) {
    return {v.x, v.y, v.z};
}

physics_angles sum(const physics_angles &a, const physics_angles &b) {
    return {a.pitch + b.pitch, a.heading + b.heading, a.roll + b.roll};
}

// Shortens but does not lengthen: (3, 0, 4) cut to 2.5 becomes (1.5, 0, 2), and a shorter vector
// comes back unchanged. A negative limit would turn the vector round, which is why callers with a
// class acceleration pass its absolute value.
vector cut_to(const vector &v, float length) {
    float len = vector_length(v);
    return len > length && len > 0.0f ? v * (length / len) : v;
}

vector cross(const vector &a, const vector &b) {
    vector out;
    vector_cross(out, a, b);
    return out;
}

vector apply(const matrix &m, const vector &v) {
    return m.rvec * v.x + m.uvec * v.y + m.fvec * v.z;
}

// The box holds both end points, whichever is higher on an axis, grown by the reach so that the
// whole body fits at either end.
void set_box(physics_info &p, const vector &a, const vector &b) {
    for (int k = 0; k < 3; k++) {
        p.box_min[k] = std::min(a[k], b[k]) - p.reach;
        p.box_max[k] = std::max(a[k], b[k]) + p.reach;
    }
}

// In a netgame the player flag decides, so other people's entities count as well; outside one the
// entity has to be in use by the player.
bool controlled(object *e) {
    return game_in_netgame() ? (e->flags & OF_PLAYER) != 0 : obj_is_used_by_player(e);
}

// Takes off one turn at most: 7.0 becomes about 0.72, but an angle beyond two turns stays out of
// range.
float wrap_once(float a) {
    if (a > TWO_PI) return a - TWO_PI;
    if (a < -TWO_PI) return a + TWO_PI;
    return a;
}

// The eye of a driven body: its orientation turned about its up axis by the
// heading, then about its right axis by the pitch.
matrix driven_eye(const matrix &body, float heading, float pitch) {
    matrix eye = body;
    physics_turn_matrix(eye, body.uvec * heading);
    // The pitch uses the right axis of the eye after the heading turn, not that of the body, so
    // that looking up stays straight up when the head is turned sideways.
    physics_turn_matrix(eye, eye.rvec * pitch);
    return eye;
}

// A one-sphere body for the ground probe and the spring probes, kept for
// reuse so that a probe does not allocate.
physics_info &probe_body(const physics_info &from, const vector &centre, float radius) {
    // There is one shared body: the next call overwrites what an earlier call returned, so a
    // caller must be done with one probe before it asks for another.
    static physics_info probe;
    varray_clear(probe.spheres);
    physics_sphere s;
    s.centre = centre;
    s.radius = radius;
    varray_push(probe.spheres, s);
    probe.reach = vector_length(centre) + radius;
    probe.cur_orient = from.cur_orient;
    probe.filter = from.filter;
    probe.flags = from.flags;
    return probe;
}

bool finite(const vector &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const physics_angles &a) {
    return std::isfinite(a.pitch) && std::isfinite(a.heading) && std::isfinite(a.roll);
}

// Inputs and angles that are not numbers are dropped before they reach the
// pose: the body would otherwise be stopped for good.
void drop_non_finite(entity_motion &m) {
    if (!finite(m.control_move)) m.control_move = {0, 0, 0};
    if (!finite(m.control_rot)) m.control_rot = {0, 0, 0};
    if (!finite(m.move_velocity)) m.move_velocity = {0, 0, 0};
    if (!std::isfinite(m.extra_pitch)) m.extra_pitch = 0.0f;
    if (!std::isfinite(m.extra_heading)) m.extra_heading = 0.0f;
    if (!finite(m.angles)) m.angles = {};
    if (!finite(m.head)) m.head = {};
    if (!finite(m.head_speed)) m.head_speed = {};
}

} // namespace

entity_motion *obj_entity_motion_of(object *o) {
    // A head no entity module made has no class, and moves as a rigid body.
    entity_head *e = obj_entity_head_of(o);
    return e && e->motion.cls ? &e->motion : nullptr;
}

int obj_entity_motion_mode(object *e) {
    entity_motion *m = obj_entity_motion_of(e);
    return m ? mode_id(*m) : MOVEMODE_NONE;
}

bool obj_entity_motion_is_falling(object *e) {
    const entity_motion *m = obj_entity_motion_of(e);
    if (!m) return false;
    int id = mode_id(*m);
    // A vehicle off the ground falls whatever its mode.
    return id == MOVEMODE_FALL || id == MOVEMODE_SUB_FALL ||
           (obj_entity_is_vehicle(e) && m->ground_material == -1);
}

bool obj_entity_motion_is_running(object *e) {
    return obj_entity_motion_mode(e) == MOVEMODE_RUN;
}

void obj_entity_motion_set_fall(object *e) {
    if (obj_phys.entity_set_fall_mode) {
        // The hook replaces the plain mode change; setting the mode directly is the fallback when
        // no hook is installed.
        obj_phys.entity_set_fall_mode(e);
    } else if (entity_motion *m = obj_entity_motion_of(e)) {
        m->mode = movemode_get(MOVEMODE_FALL);
    }
}

float physics_approach(float t, float T) {
    // Gives the share of a gap to close in t seconds so that 95% is closed after T. Half of T
    // closes about 0.776 and leaves 0.224, and two such steps leave 0.05, so the result does not
    // depend on the frame rate. A T of zero closes the gap at once; an infinite T closes nothing.
    // The negated tests also send a T that is not a number to 1 and such a t to 0.
    if (!(T > 0.0f)) return 1.0f;
    if (!(t > 0.0f)) return 0.0f;
    return 1.0f - std::pow(0.05f, t / T);
}

// ---- the integrate step

void physics_move_object(object *e) {
    entity_motion *mp = obj_entity_motion_of(e);
    if (!mp) return;
    entity_motion &m = *mp;
    physics_info &p = e->physics_info;
    float t = p.time_left;
    // Set at the end of this function. While it is clear, controls and forces change the
    // velocities; a repeat for the time left after a hit just carries the stored velocities on.
    bool unstepped = !(p.flags & PF_STEPPED);
    class_values c = values_of(m);
    // The local player's own entity is left out, so it follows its controls even when it carries
    // the network flag.
    bool remote = (p.flags & PF_NET_MOVED) && e != obj_detail::local_player_entity(0);
    int id = mode_id(m);
    // Cleared on the first pass alone: a repeat must still know that free look has turned the
    // body, or rot_velocity would turn it a second time.
    if (unstepped) m.turned_by_look = false;
    drop_non_finite(m);

    if (remote) {
        if (obj_phys.entity_net_rotate) obj_phys.entity_net_rotate(e);
    } else if (p.flags & PF_DRIVEN) {
        physics_rotate_vehicle(e);
    } else if (id == MOVEMODE_DEBUG_FLY) {
        // Free look uses up its inputs in one go, so it is limited to the first pass. A repeat
        // lands in the last branch, where turned_by_look makes the turn zero.
        physics_rotate_fly(e);
    } else if ((m.fixed_turn || (p.flags & PF_CONTROL_TURN)) && unstepped) {
        physics_rotate_free_look(e);
    } else {
        if (unstepped) {
            if (controlled(e)) {
                // The seconds needed to reach full turning speed: a max_turn of 3 with a
                // turn_accel of 6 gives 0.5, after which 95% of the wanted rate is reached.
                float T = c.turn_accel > 0.0f ? c.max_turn / c.turn_accel : 0.0f;
                p.rot_velocity +=
                    (m.control_rot * c.max_turn - p.rot_velocity) * physics_approach(t, T);
            } else {
                // Without a controller the spin fades by 0.9 of itself per second, so a step of
                // 0.1 keeps 0.91. The floor of zero stops a long step from reversing the spin.
                p.rot_velocity *= std::max(1.0f - UNCONTROLLED_TURN_DAMPING * t, 0.0f);
            }
            if (p.mass > 0.0f) p.rot_velocity += p.torque * (1.0f / p.mass);
        }
        // A body turned by free look this frame faces its way already.
        vector turn = m.turned_by_look ? vector{0, 0, 0} : p.rot_velocity * t;
        // The movement mode splits the turn: one part goes to the body, added by
        // physics_commit_entity, and one to the head, added by entity_integrate_angles. Both are
        // increments for the whole step, not rates.
        m.angle_inc = angles_of(body_turn(m, turn));
        physics_angles next = physics_add_angles(m.angles, m.angle_inc, false);
        // For these bodies the angles are the master copy and the matrices are rebuilt from them,
        // so a change made to cur_orient alone would be lost here.
        p.cur_orient = physics_matrix_from_angles(m.angles);
        p.goal_orient = physics_matrix_from_angles(next);
        m.head_speed = angles_of(eye_turn(m, turn));
    }

    if (remote) {
        if (obj_phys.entity_net_move) obj_phys.entity_net_move(e);
    } else if (p.flags & PF_DRIVEN) {
        physics_move_vehicle(e);
    } else if (id == MOVEMODE_RUN || id == MOVEMODE_CLIMB || id == MOVEMODE_DEBUG_FLY ||
               id == MOVEMODE_ROBOT_FLY) {
        physics_move_walk(e);
    } else if (id == MOVEMODE_FALL || id == MOVEMODE_SUB_FALL) {
        physics_move_fall(e);
    } else if (!(p.flags & PF_NO_WALK)) {
        vector a{0, 0, 0};
        if (unstepped) {
            vector target = cut_to(move_vector(m, p, m.control_move * c.accel), std::fabs(c.accel));
            float damping;
            float inv_mass = p.mass > 0.0f ? 1.0f / p.mass : 0.0f;
            if (id == MOVEMODE_SWIM || id == MOVEMODE_SUB) {
                damping = SWIM_DRAG_FACTOR * p.drag * inv_mass;
                // The cap of 1 / t means that drag can at most cancel the player's velocity in one
                // step and not reverse it: at t = 0.05 the damping stops at 20.
                if ((e->flags & OF_PLAYER) && t > 0.0f) damping = std::min(damping, 1.0f / t);
            } else {
                damping = std::max(p.drag * inv_mass, MIN_DAMPING);
            }
            a = target - p.velocity * damping + p.force * inv_mass;
            p.velocity += a * t;
        }
        p.goal_pos = p.cur_pos + (p.velocity + m.move_velocity) * t + a * (t * t * 0.5f);
    }

    // The box spans the whole path, and the contact is reset to a full, unhit move, so
    // physics_advance_entity commits everything unless a hit lowers the fraction.
    set_box(p, p.cur_pos, p.goal_pos);
    p.contact.fraction = 1.0f;
    p.contact.hit_handle = -1;
    // Force and torque gather between steps and are spent by now; left in place they would push
    // the body again in the next step.
    p.force = p.torque = {0, 0, 0};
    p.flags |= PF_STEPPED;
}

void physics_rotate_free_look(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float t = p.time_left;
    class_values c = values_of(m);
    float pitch_step = c.turn_accel * t * m.control_rot.x + m.extra_pitch;
    float heading_step = c.turn_accel * t * m.control_rot.y + m.extra_heading;
    // The inputs are cleared once used, so the same look movement is not applied twice.
    m.extra_pitch = m.extra_heading = 0.0f;
    m.control_rot = {0, 0, 0};
    // The body stays upright and takes the heading alone; the pitch goes to the head, which can
    // look at most straight up or down.
    m.angles.pitch = m.angles.roll = 0.0f;
    float h = m.angles.heading + heading_step;
    // A heading that is too large or not a number restarts at zero. This also bounds the two loops
    // below, which would take very long on a huge value.
    if (!(std::fabs(h) <= ENTITY_HEADING_LIMIT)) h = 0.0f;
    while (h > TWO_PI)
        h -= TWO_PI;
    while (h < -TWO_PI)
        h += TWO_PI;
    m.angles.heading = h;
    m.head.pitch = std::clamp(m.head.pitch + pitch_step, -HALF_PI, HALF_PI);
    m.head.heading = m.head.roll = 0.0f;
    m.angle_inc = m.head_speed = {};
    // The turn has been made already; the rate is stored for other readers of rot_velocity, and
    // turned_by_look keeps it from being integrated again.
    p.rot_velocity = t > 0.0f ? vector{pitch_step / t, heading_step / t, 0} : vector{0, 0, 0};
    e->orient = p.cur_orient = p.goal_orient = physics_matrix_from_angles(m.angles);
    m.eye_orient = physics_matrix_from_angles(sum(m.angles, m.head));
    p.torque = {0, 0, 0};
    physics_update_world_inertia(p);
    m.turned_by_look = true;
}

void physics_rotate_fly(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float t = p.time_left;
    class_values c = values_of(m);
    // The inputs turn the current orientation directly about its own axes, so roll and full loops
    // are possible. Clearing them afterwards makes a repeat in the same step turn by nothing.
    vector turn = m.control_rot * (c.turn_accel * t);
    turn.x += m.extra_pitch;
    turn.y += m.extra_heading;
    p.rot_velocity = t > 0.0f ? turn * (1.0f / t) : vector{0, 0, 0};
    m.extra_pitch = m.extra_heading = 0.0f;
    m.control_rot = {0, 0, 0};
    matrix_turn_about_rvec(p.cur_orient, turn.x);
    matrix_turn_about_uvec(p.cur_orient, turn.y);
    matrix_turn_about_fvec(p.cur_orient, turn.z);
    // Repeated small turns let the axes drift from unit length and right angles, so they are
    // squared up again.
    matrix_orthonormalize(p.cur_orient);
    p.goal_orient = p.cur_orient;
    // physics_commit_entity rebuilds the orientation from the angles, so they must match the
    // matrix. The arguments here run pitch, roll, heading, while physics_angles holds pitch,
    // heading, roll.
    matrix_extract_angles(p.cur_orient, m.angles.pitch, m.angles.roll, m.angles.heading);
}

void physics_rotate_vehicle(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float t = p.time_left;
    class_values c = values_of(m);
    if (!(p.flags & PF_STEPPED)) {
        bool by_player = obj_is_used_by_player(e);
        if (by_player || (obj_phys.entity_ai_drives && obj_phys.entity_ai_drives(e))) {
            float s = m.control_rot.y;
            if (m.speed_steering && by_player) {
                // Steering depends on how fast the vehicle rolls along its own nose, in either
                // direction: below 0.5 it does not turn, at 1.0 it turns at half strength, and
                // from 2.0 on at full strength, where the factor reaches 1.
                float forward = std::fabs(vector_dot(p.velocity, p.cur_orient.fvec));
                if (forward < STEER_MIN_SPEED)
                    s = 0.0f;
                else if (forward < STEER_FULL_SPEED)
                    s *= forward * 0.5f;
            }
            float T = c.turn_accel > 0.0f ? c.max_turn / c.turn_accel : 0.0f;
            const vector &up = p.cur_orient.uvec;
            // The inverse inertia about the up axis converts the wanted turn rate into angular
            // momentum, the quantity a vehicle keeps between steps. If it is zero the body cannot
            // turn about that axis, and the division is skipped.
            float inv_i = vector_dot(up, apply(p.inv_inertia_world, up));
            if (inv_i > 0.0f) {
                float now = vector_dot(p.ang_momentum, up);
                float target = s * c.max_turn / inv_i;
                p.ang_momentum += up * ((target - now) * physics_approach(t, T));
            }
        }
        player *pl = obj_get_using_player(e);
        bool inverted = pl && obj_phys.player_inverted_look && obj_phys.player_inverted_look(pl);
        m.head_speed.pitch = m.control_rot.x * c.turn_accel * t * (inverted ? -1.0f : 1.0f);
        p.ang_momentum += p.torque * t;
        p.torque = {0, 0, 0};
    }
    // rot_velocity is derived from the momentum on repeats too, so a hit that changed ang_momentum
    // shows in the remaining motion.
    p.rot_velocity = apply(p.inv_inertia_world, p.ang_momentum);
    p.goal_orient = p.cur_orient;
    physics_turn_matrix(p.goal_orient, p.rot_velocity * t);
}

// ---- translation

void physics_move_walk(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float t = p.time_left;
    vector delta{0, 0, 0};
    if (!(p.flags & PF_STEPPED)) {
        class_values c = values_of(m);
        int id = mode_id(m);
        bool on_feet = id == MOVEMODE_RUN || id == MOVEMODE_APC;
        // On foot in a netgame a common acceleration replaces the class value, so classes do not
        // differ in how quickly they get up to speed.
        float accel = on_feet && game_in_netgame() ? game_multi_player_acceleration : c.accel;
        float T = accel > 0.0f ? m.max_speed / accel : 0.0f;
        if (on_feet) {
            // Ground without grip leaves the walk no hold to change its speed.
            float grip = material_get_traction(m.ground_material);
            T = grip > 0.0f ? T / grip : std::numeric_limits<float>::infinity();
        }
        vector dir = move_vector(m, p, m.control_move);
        const vector &n = p.contact.normal;
        if (on_feet && n.y != 0.0f) {
            // Along the ground: up a slope the walk slows with its steepness;
            // down one it goes straight and the probe brings it down.
            vector along = (dir - n * vector_dot(dir, n)) * (1.0f / n.y);
            if (along.y >= 0.0f) dir = along * (1.0f - along.y * along.y);
        }
        // Cutting the direction to length 1 keeps diagonal input from walking faster than straight
        // input.
        vector target = cut_to(dir, 1.0f) * m.max_speed;
        delta = (target - p.velocity) * physics_approach(t, T);
        if (p.mass > 0.0f) delta += p.force * (t / p.mass);
        p.velocity += delta;
    }
    p.goal_pos = p.cur_pos + (p.velocity + m.move_velocity) * t - delta * (t * t * 0.5f);
}

void physics_move_fall(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float t = p.time_left;
    if (!(p.flags & PF_STEPPED)) {
        class_values c = values_of(m);
        vector target = cut_to(move_vector(m, p, m.control_move * c.accel), std::fabs(c.accel));
        // Air control changes the horizontal velocity alone; the vertical part is left to force
        // and gravity.
        p.velocity.x += target.x * ENTITY_AIR_CONTROL * t;
        p.velocity.z += target.z * ENTITY_AIR_CONTROL * t;
        // A launched body may fly faster than its class allows, up to its own cap. The cap limits
        // horizontal speed and leaves the speed of the fall alone.
        float cap = (p.flags & PF_LAUNCHED) ? m.launch_speed_cap : c.max_vel;
        float horizontal = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z);
        if (horizontal > cap && horizontal > 0.0f) {
            float k = std::max(cap, 0.0f) / horizontal;
            p.velocity.x *= k;
            p.velocity.z *= k;
        }
        // The force and gravity do not change over the step: the midpoint
        // acceleration is the one at the start.
        p.accel = p.mass > 0.0f ? p.force * (1.0f / p.mass) : vector{0, 0, 0};
        p.accel.y -= physics_get_gravity();
        p.velocity += p.accel * t;
    }
    // The velocity is already that at the end of the step, so half of a t squared is taken back:
    // from rest with an acceleration of -10, t = 0.1 gives -0.1 + 0.05 = -0.05. p.accel stays in
    // the body so that a repeat over the remaining time uses the same formula.
    p.goal_pos = p.cur_pos + p.velocity * t - p.accel * (t * t * 0.5f) + m.move_velocity * t;
}

void physics_move_vehicle(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float t = p.time_left;
    vector a{0, 0, 0};
    if (!(p.flags & PF_STEPPED)) {
        class_values c = values_of(m);
        bool on_ground = m.ground_material != -1;
        float inv_mass = p.mass > 0.0f ? 1.0f / p.mass : 0.0f;
        if (on_ground) {
            float grip = material_get_traction(m.ground_material);
            const matrix &o = p.cur_orient;
            // Tyre grip: the sideways part of the velocity fades by half the grip per second, so
            // the vehicle slides on ground with little traction.
            p.velocity -= o.rvec * (vector_dot(p.velocity, o.rvec) * grip * t * 0.5f);
            if (o.uvec.y > UPRIGHT_Y) {
                vector drive = o.fvec * m.control_move.z;
                float speed = vector_length(p.velocity);
                if (speed > 0.0f) {
                    float along = vector_dot(p.velocity * (1.0f / speed), drive);
                    // Braking when the drive does not point along the motion. Coasting gives along
                    // = 0 and loses 2 per second, full reverse gives -1 and loses 3: at t = 0.05
                    // the speed keeps 0.9 or 0.85.
                    if (along <= 0.0f) p.velocity *= std::max(1.0f - (2.0f - along) * t, 0.0f);
                    a = drive * (grip * o.uvec.y * c.accel);
                } else {
                    a = drive;
                }
            } else {
                p.velocity *= std::max(1.0f - 3.0f * t, 0.0f);
            }
        }
        // Liquid takes precedence over ground, and a vehicle in the air has no drag.
        float drag = (e->flags & OF_IN_LIQUID) ? 2.0f : on_ground ? 1.0f : 0.0f;
        a -= p.velocity * (p.drag * drag * inv_mass);
        a.y -= physics_get_gravity();
        a += p.force * inv_mass;
        p.velocity += a * t;
    }
    p.goal_pos = p.cur_pos + (p.velocity + m.move_velocity) * t - a * (t * t * 0.5f);
}

// ---- advance and commit

void physics_advance_entity(object *e) {
    entity_motion *mp = obj_entity_motion_of(e);
    if (!mp) {
        physics_advance_rigid(e);
        return;
    }
    entity_motion &m = *mp;
    physics_info &p = e->physics_info;
    float f = p.contact.fraction;
    float t = p.time_left;
    float left = t - f * t;
    if (p.flags & PF_DRIVEN) {
        physics_advance_rigid(e);
        e->orient = p.cur_orient;
        entity_integrate_angles(e);
        m.eye_orient = driven_eye(p.cur_orient, m.angles.heading + m.head.heading,
                                  m.angles.pitch + m.head.pitch);
        bool touched = (p.flags & PF_IN_CONTACT) != 0;
        if ((p.time_left > 0.0f || touched) && !m.keep_awake) {
            float mass2 = p.mass * p.mass;
            // A slow vehicle is put to sleep, unless it stands on an object, which could move away
            // beneath it. Spin is compared with the mass, so heavier bodies may hold more momentum
            // and still count as slow.
            if (!(p.flags & PF_STANDS_ON_OBJECT) && vector_length_squared(p.velocity) < 1.0f &&
                vector_length_squared(p.ang_momentum) < mass2) {
                p.flags &= ~PF_ACTIVE;
                // The contact flags stay set because physics_hover_springs does nothing for a
                // vehicle that has neither ground nor contact.
                p.flags |= PF_IN_CONTACT | PF_WAS_IN_CONTACT;
                p.velocity = p.ang_momentum = p.rot_velocity = {0, 0, 0};
            } else {
                const vector &up = p.cur_orient.uvec;
                // Slows the spin about the up axis, by its own amount per second but by no more
                // than the mass: with mass 2, a momentum of 5 loses 2 per second and one of 1
                // loses 1.
                float d = std::clamp(-vector_dot(p.ang_momentum, up), -p.mass, p.mass);
                p.ang_momentum += up * (d * frametime);
            }
        }
        // A step that ran out without touching anything means the vehicle is in the air;
        // obj_entity_motion_is_falling reads the -1.
        if (!(p.time_left > 0.0f) && !touched) m.ground_material = -1;
        return;
    }
    if (f >= 1.0f) {
        // The commit must come before time_left is replaced, since entity_integrate_angles reads
        // the old value as the length of the step.
        physics_commit_entity(e);
        p.time_left = left;
        return;
    }
    vector move = p.goal_pos - p.cur_pos;
    float fa = f;
    if (!(p.flags & PF_STANDS_ON_OBJECT)) {
        float d = vector_length(move);
        // Stops the body PHYSICS_BACK_OFF short of the surface so that the next sweep does not
        // begin in touch with it. The result is held at zero when the hit is nearer than that. The
        // leftover time still follows the original fraction.
        fa = d > 0.0f ? std::max((d * f - PHYSICS_BACK_OFF) / d, 0.0f) : 0.0f;
        p.contact.fraction = fa;
    }
    p.cur_pos += move * fa;
    vector turn = m.turned_by_look ? vector{0, 0, 0} : p.rot_velocity * (fa * t);
    m.angles = physics_add_angles(m.angles, angles_of(body_turn(m, turn)), false);
    p.cur_orient = physics_matrix_from_angles(m.angles);
    physics_update_world_inertia(p);
    // The fraction was shortened without a hit to answer: the body stops here, keeps its leftover
    // time and skips the contact handling.
    if (p.flags & PF_FRACTION_CUT) {
        p.flags &= ~PF_FRACTION_CUT;
        p.time_left = left;
        return;
    }
    // A stop throws away the leftover time and a bounce changes the velocity; with any other
    // answer the body goes on as it was for the time left.
    int reaction = obj_hit_world(e);
    if (reaction == HIT_WORLD_STOP)
        left = 0.0f;
    else if (reaction == HIT_WORLD_BOUNCE)
        physics_entity_contact(e);
    p.time_left = left;
    p.flags |= PF_IN_CONTACT;
}

void physics_commit_entity(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    p.cur_pos = p.goal_pos;
    // Runs before the eye is built, because it adds this step's head movement to the head angles.
    entity_integrate_angles(e);
    if (p.flags & PF_DRIVEN) {
        m.eye_orient = driven_eye(p.cur_orient, m.head.heading, m.head.pitch);
    } else {
        m.angles = physics_add_angles(m.angles, m.angle_inc, false);
        p.cur_orient = physics_matrix_from_angles(m.angles);
        m.eye_orient = physics_matrix_from_angles(sum(m.angles, m.head));
    }
    e->orient = p.goal_orient = p.cur_orient;
    physics_update_world_inertia(p);
    p.contact.fraction = 1.0f;
    set_box(p, p.cur_pos, p.cur_pos);
}

void entity_integrate_angles(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    float t = e->physics_info.time_left;
    if (m.head_spin) {
        // The head's spin settles towards the body's own turn: over 0.1 seconds about 74% of the
        // difference remains.
        float k = std::exp(-HEAD_SPIN_DECAY * t);
        m.head_speed.pitch = m.angle_inc.pitch + (m.head_speed.pitch - m.angle_inc.pitch) * k;
        m.head_speed.roll = m.angle_inc.roll + (m.head_speed.roll - m.angle_inc.roll) * k;
        m.head_speed.heading = 0.0f;
    }
    m.head = sum(m.head, m.head_speed);
    m.head.pitch = wrap_once(std::clamp(m.head.pitch, m.head_min.pitch, m.head_max.pitch));
    m.head.heading = wrap_once(std::clamp(m.head.heading, m.head_min.heading, m.head_max.heading));
    m.head.roll = wrap_once(std::clamp(m.head.roll, m.head_min.roll, m.head_max.roll));
}

// ---- contacts

void physics_entity_contact(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    collide_info &c = p.contact;
    vector n = c.normal;
    const vector &H = c.hit_velocity;
    const vector &M = m.move_velocity;
    object *other = obj_from_handle(c.hit_handle);
    bool running = mode_id(m) == MOVEMODE_RUN;
    float impact = 0.0f;
    if (c.liquid) {
        // The liquid takes 15% of the speed, and the impact is measured afterwards: a fall at 20
        // counts as 17 for the fall damage.
        p.velocity *= LIQUID_CONTACT_KEEP;
        c.liquid = 0;
        p.filter &= ~uint32_t(0x1000);
        impact = -p.velocity.y;
    } else if (c.inv_mass > 0.0f && other &&
               !(obj_is_player_entity(other) && !obj_is_player_entity(e))) {
        // Pushed by a body that moves: only as far as it comes on.
        if (running && n.y != 0.0f && n.y > -SIDE_CONTACT_Y && n.y < SIDE_CONTACT_Y) {
            // A walker touched from the side is pushed level, as a tilted normal would lift it off
            // the ground or press it into it. The normal then needs its unit length back.
            n.y = 0.0f;
            vector_normalize_safe(n);
        }
        // Removes the approach and adds the other body's speed, with 5% to spare: closing at 2
        // against a body coming on at 3 adds 5.25 and leaves 3.25 away from it. The impact stays
        // zero, so a push causes no fall damage.
        p.velocity += n * (PUSH_RESPONSE * (std::max(vector_dot(H - M, n), 0.0f) -
                                            std::min(vector_dot(p.velocity, n), 0.0f)));
    } else {
        // Crushing: a large object coming down on a walker kills it unless the duck hook reports
        // success. That hook is asked last, so it runs just when all the other conditions hold.
        if (running && n.y < CRUSH_FROM_ABOVE_Y && other &&
            other->physics_info.reach > CRUSH_MIN_REACH && H.y < 0.0f &&
            vector_length_squared(H - M) > CRUSH_MIN_SPEED_SQ &&
            !(obj_phys.entity_duck && obj_phys.entity_duck(e))) {
            obj_apply_damage(e->handle, CRUSH_DAMAGE, other->handle, DAMAGE_BASH, nullptr, -1,
                             false);
            p.velocity = {0, 0, 0};
            return;
        }
        if (!(p.flags & PF_CONTROL_TURN)) {
            vector own = p.velocity + M;
            // A vehicle's contact point also moves with its turn.
            if (obj_entity_is_vehicle(e)) own += cross(p.rot_velocity, c.pos - p.cur_pos);
            // Cancels the closing speed relative to the surface and adds a tenth: hitting a still
            // wall at 10 adds 11 and leaves 1 away from it. A body that is already separating is
            // not touched.
            float s = (vector_dot(n, H) - vector_dot(n, own)) * WORLD_RESPONSE;
            if (s > 0.0f) p.velocity += n * s;
            if (obj_entity_is_vehicle(e) && p.spheres.count >= 2)
                p.rot_velocity *= 0.5f;
            else
                p.rot_velocity = {0, 0, 0};
        } else {
            vector v = p.velocity;
            float vn = vector_dot(v, n);
            vector vt = v - n * vn;
            float h = vector_dot(n, H);
            impact = h - vector_dot(n, v + M);
            bool moving = vector_length_squared(v) > 0.0f;
            if (h > 0.0f && moving)
                p.velocity = n * (WORLD_RESPONSE * h);
            else
                p.velocity = vn > 0.0f ? n * vn : vector{0, 0, 0};
            if (vn < 0.0f) {
                // A glancing hit is pushed out more than a head-on one: at speed 10 with vn = -6,
                // d on n is -0.6 and the push is 1.5 * 6 * 0.4 = 3.6, while straight on it is
                // zero. vn below zero means v has a length to divide by.
                vector d = v * (1.0f / vector_length(v));
                p.velocity -= n * (SLIDE_RESPONSE * vn * (1.0f + vector_dot(d, n)));
            }
            if (vector_length_squared(p.velocity) > 0.0f && !obj_entity_motion_is_falling(e)) {
                // The slide along the surface is kept while it does not go against the facing, and
                // a walker does not slide downwards.
                if (running && vt.y < 0.0f) vt.y = 0.0f;
                if (vector_dot(vt, p.cur_orient.fvec) >= 0.0f) p.velocity += vt;
            }
        }
    }
    // In a netgame, bumping into entities or projectiles does not count as a fall.
    if (game_in_netgame() && other && (other->type == OBJ_ENTITY || other->type == OBJ_WEAPON))
        return;
    entity_fall_damage(e, impact);
}

void physics_resolve_contacts(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    if (p.spheres.count == 0) return;
    const physics_sphere *lowest = &p.spheres[0];
    for (const physics_sphere &s : p.spheres)
        if (s.centre.y < lowest->centre.y) lowest = &s;
    physics_info &probe = probe_body(p, lowest->centre, lowest->radius);
    probe.reach = std::fabs(lowest->centre.y) + lowest->radius;
    probe.filter = p.filter & ~uint32_t(0x1000);
    class_values c = values_of(m);
    bool falling = obj_entity_motion_is_falling(e);
    vector start = p.goal_pos + vector{0, PROBE_RAISE, 0};
    if (m.move_velocity.y > 0.0f) start.y += m.move_velocity.y * frametime;
    vector end = p.goal_pos;
    // A walker is probed as far down as it could move in a frame, so that it follows slopes
    // instead of falling off them: max_vel 8 at 0.05 seconds gives 0.45. A falling body has to be
    // within 0.1 of the ground to land.
    end.y -= falling ? PROBE_FALL_DROP : frametime * c.max_vel + PROBE_EXTRA_DROP;
    collide_info hit;
    hit.fraction = 1.0f;
    bool found = false;
    if (obj_is_player_entity(e)) {
        // The pairs sweep the body's own spheres: the probe stands in for
        // them meanwhile.
        std::swap(p.spheres, probe.spheres);
        std::swap(p.reach, probe.reach);
        found = collide_object_pairs_sweep(e, start, end, hit, nullptr);
        std::swap(p.spheres, probe.spheres);
        std::swap(p.reach, probe.reach);
    }
    // The sweep stands first so that it runs even when the pairs have found something; the other
    // order would skip it.
    found = collide_sphere_sweep(start, end, probe, hit) || found;
    object *ground = found ? obj_from_handle(hit.hit_handle) : nullptr;
    // Steep surfaces and debris still in motion do not carry a walker; standing on neither, it
    // starts to fall.
    bool walkable =
        found && hit.normal.y >= ENTITY_WALKABLE_UP &&
        !(ground && ground->type == OBJ_DEBRIS && (ground->physics_info.flags & PF_ACTIVE));
    if (!walkable) {
        if (!falling) obj_entity_motion_set_fall(e);
        return;
    }
    float height = start.y + hit.fraction * (end.y - start.y) + GROUND_LIFT;
    bool rises = false;
    if (ground) {
        p.flags |= PF_STANDS_ON_OBJECT;
        m.standing_on = ground->handle;
        rises = ground->physics_info.velocity.y > 0.0f;
    } else {
        p.flags &= ~PF_STANDS_ON_OBJECT;
        m.standing_on = -1;
    }
    // Ground may lower the body but lifts it only when the object below is rising. With a goal of
    // 10, a start of 10.05 and an end of 9.6, fraction 0.5 gives 9.875 and is used; fraction 0
    // gives 10.1 and is cut to 10.
    if (height > p.goal_pos.y && !rises) height = p.goal_pos.y;
    p.goal_pos.y = height;
    // physics_move_walk takes the slope from this normal in the next step.
    p.contact = hit;
    e->pos = p.cur_pos = p.goal_pos;
    set_box(p, e->pos, e->pos);
    m.ground_material = hit.material;
    if (falling) {
        // Judged before landing, while the mode is still a falling one and the velocity is that of
        // the impact.
        entity_fall_damage(e, -vector_dot(p.velocity, hit.normal));
        if (obj_phys.entity_land)
            obj_phys.entity_land(e);
        else
            m.mode = movemode_get(MOVEMODE_RUN);
    }
    if (!ground && hit.face)
        if (g_solid *level = level_solid())
            m.floor_color = g_lightmap_get_color_at(level, hit.face, hit.pos);
}

void physics_hover_springs(object *e) {
    entity_motion &m = *obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float up = p.cur_orient.uvec.y;
    // Upside down the vehicle has no ground. Tilted between that and upright it gets no spring
    // force but keeps its last ground material.
    if (up < 0.0f) {
        m.ground_material = -1;
        return;
    }
    if (up < UPRIGHT_Y) return;
    if (m.ground_material == -1 && !(p.flags & (PF_IN_CONTACT | PF_WAS_IN_CONTACT))) return;
    p.flags &= ~PF_STANDS_ON_OBJECT;
    m.standing_on = -1;
    for (const physics_sphere &s : p.spheres) {
        if (!(s.spring > 0.0f)) continue;
        float r = s.radius * 0.5f;
        physics_info &probe = probe_body(p, {0, 0, 0}, r);
        // A ball of half the radius, lowered by that half, has its lowest point where the wheel
        // sphere has its own, so the spring length is measured from the bottom of the sphere.
        vector start = p.cur_pos + apply(p.cur_orient, s.centre) - vector{0, r, 0};
        vector end = start - vector{0, s.spring_length, 0};
        collide_info hit;
        hit.fraction = 1.0f;
        if (!collide_sphere_sweep(start, end, probe, hit)) continue;
        // The push grows with compression: a hit at a quarter of the length gives 0.75 of the
        // spring value. Multiplying by the mass makes the lift the same acceleration for light and
        // heavy vehicles. Applied away from the centre, it also levels the body through the
        // torque.
        vector push{0, (1.0f - hit.fraction) * s.spring * p.mass, 0};
        p.force += push;
        p.torque += cross(hit.pos - p.cur_pos, push);
        // Later springs overwrite earlier ones, so the contact and the ground material come from
        // the last sphere that touched.
        p.contact = hit;
        if (object *ground = obj_from_handle(hit.hit_handle)) {
            p.flags |= PF_STANDS_ON_OBJECT;
            m.standing_on = ground->handle;
        }
        m.ground_material = hit.material;
    }
}

// ---- fall damage

void entity_fall_damage(object *e, float speed) {
    entity_motion *m = obj_entity_motion_of(e);
    physics_info &p = e->physics_info;
    float s = speed - ENTITY_FALL_SAFE_SPEED;
    if (!(s > 0.0f)) return;
    if (!obj_entity_motion_is_falling(e) && p.contact.material == SOFT_GROUND_MATERIAL) s *= 0.5f;
    // Damage is the square of the speed above the limit: 4 over costs 16, or 32 for a vehicle, and
    // 4 when soft ground has halved the excess to 2.
    float damage = s * s;
    if (obj_entity_is_vehicle(e)) damage *= 2.0f;
    if (!(damage >= ENTITY_FALL_MIN_DAMAGE) || (e->flags & OF_NO_DAMAGE)) return;
    // A launch region lands its bodies softly, wherever other regions overlap it.
    if (level_point_in_flagged_region(e->pos)) return;
    // A client does not apply the damage itself; it reports that of its own player and ignores
    // falls of other entities.
    if (netgame_client()) {
        if (e == obj_detail::local_player_entity(0) && obj_phys.send_fall_damage)
            obj_phys.send_fall_damage(e, damage);
    } else {
        obj_apply_damage(e->handle, damage, -1, DAMAGE_FALL, nullptr, -1, false);
    }
    // Read after the damage. The test of m is needed because an object without an entity class can
    // get here.
    if (e->life < 0.0f) {
        if (m && m->cls && m->cls->death_sound >= 0)
            obj_play_random_sound(e, e->pos, &m->cls->death_sound, 1, 1.0f, 0.0f);
    } else if (player *pl = obj_get_using_player(e)) {
        obj_player_hit_from(pl, nullptr);
        if (obj_phys.player_shake) obj_phys.player_shake(pl, FALL_SHAKE, FALL_SHAKE_SECONDS);
    }
}
