/*
 * Drives character meshes frame by frame: it picks a body state from AI mode, movement and player
 * input, runs the blend between two states, and twists the spine so that a humanoid aims along its
 * eye. In entity_update_state one of two choosers, for players or for the rest, asks for a state,
 * the blend clock moves on, and the weights go to the mesh. Choosing in combat also acts: it may
 * start rolls and sidesteps, stop the weapon and set timers. The aim pose keeps its own clock,
 * aim_blend, which serves fading in and fading out alike.
 */
#include "gamesrc/entity/entity_animate.h"

#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/movemode.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/constants.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float STILL_SPEED = 0.01f;
constexpr float COMBAT_RUN_SHARE = 0.3f;
constexpr float DODGE_MIN_LENGTH = 0.1f;
// Limits the dot product of move direction and facing: 0.5 is the cosine of 60 degrees, so a move
// 60 to 120 degrees off straight ahead counts as sideways.
constexpr float DODGE_STRAIGHT = 0.5f;
constexpr float ROLL_MIN_DISTANCE = 8.2f;
constexpr int ROLL_TIMERS_MS = 1200;
constexpr int FIRE_PAUSE_ON_PATH_MS = 800;
constexpr float AIM_STILL_SPEED = 0.1f;
constexpr float AIM_MIN_HEIGHT_DIFFERENCE = 1.0f;
constexpr float LIP_SHORT_SHARE = 0.75f;
constexpr float MISSING_VIEWER = 9999.9f;
constexpr uint32_t PF_REMOTE = PF_NET_MOVED;
constexpr int SUBMODE_FOLLOW = 3;

bool has_motion(const entity *e, int state) {
    return e->state_anims[state].motion >= 0;
}

bool has_action(const entity *e, int action) {
    return e->action_anims[action].motion >= 0;
}

// Dodges and speech: weight 1, not primary, with their sounds.
void start_action(entity *e, int action) {
    entity_start_action(e, action, 1.0f, false, true);
}

void weapon_off(entity *e) {
    entity_weapon_off(e->handle, e->ai.weapon);
}

bool is_zero(const vector &v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

bool weapon_is_melee(const entity *e) {
    const weapon_info *w = entity_weapon_class_get(e->ai.weapon);
    return w && (w->flags & WIF_MELEE);
}

// The viewer's distance: the nearest local player's camera in split screen.
float viewer_distance(const entity *e) {
    if (!entity_split_screen()) return gr_3d_size(&e->pos);
    float d[2] = {MISSING_VIEWER, MISSING_VIEWER};
    for (int i = 0; i < local_player_count && i < 2; ++i) {
        player *p = local_players[i];
        const entity *body = entity_from_handle(game_player_entity(p));
        if (body) d[i] = vector_distance(body->eye_pos, e->pos);
    }
    return std::min(d[0], d[1]);
}

ca_anim_instance *pose_of(entity *e) {
    return e->mesh ? ymesh_get_pose(e->mesh) : nullptr;
}

// The eye's forward vector in a bone's frame: e1 of the yaw.
float bone_yaw(entity *e, ca_anim_instance *pose, int bone) {
    const matrix43 m = ca_get_bone_matrix(pose, bone);
    vector in_body, in_bone;
    vector_rotate(in_body, e->eye_orient.fvec, e->orient);
    vector_rotate(in_bone, in_body, m.rot);
    return entity_aim_yaw(in_bone.x, in_bone.z);
}

// Clears the bone's override before reading its matrix, so the twist is laid on the animated pose
// and not on the last frame's twist, which would add up frame after frame.
void twist_bone(ca_anim_instance *pose, int bone, float twist, float w) {
    ca_set_bone_override(pose, bone, matrix{}, 0.0f, false);
    matrix rot = ca_get_bone_matrix(pose, bone).rot;
    matrix_turn_about_uvec(rot, twist);
    ca_set_bone_override(pose, bone, rot, w, true);
}

} // namespace

// Corrects atan for directions behind, in radians: x = 1, z = -1 gives -45 degrees and becomes
// 135; x = -1, z = -1 gives 45 and becomes -135. The test on z keeps the division defined.
float entity_aim_yaw(float x, float z) {
    if (z == 0.0f) return 0.0f;
    float a = std::atan(x / z);
    if (x > 0.0f && z < 0.0f) a += PI;
    if (x < 0.0f && z < 0.0f) a -= PI;
    return a;
}

// The lower bone takes half of yaw and adjustment, the upper bone all of what it is given. With a
// yaw of 40 degrees and an adjustment of 10, that is 25 or 50 before the clamp. The upper bone's
// yaw is measured after the lower twist, so it only has the remainder to cover.
float entity_aim_twist(float yaw, float adjust_degrees, bool upper) {
    const float p = adjust_degrees * DEG_TO_RAD;
    const float t = upper ? p + yaw : 0.5f * p + 0.5f * yaw;
    return std::clamp(t, ENTITY_AIM_TWIST_MIN, ENTITY_AIM_TWIST_MAX);
}

// Can be called every frame: a state on either side of a running blend is left alone, as another
// entity_set_state would disturb the blend. Asking for the state being left has no effect until
// the other has arrived; the next call then blends back.
void entity_switch_state(entity *e, int state) {
    if (state == e->state || state == e->next_state) return;
    entity_set_state(e, state, ENTITY_STATE_BLEND);
}

bool entity_should_advance_mesh(entity *e) {
    if (entity_is_dying(e)) return true;
    if (!e->room) return false;
    const bool always = (e->flags2 & EF2_ALWAYS_ANIMATE) != 0;
    // In a room that is not visible, only characters that are inert, waiting or on a turret
    // freeze; other modes go on animating. Dying entities have passed already, even without a
    // room.
    if (!e->room->visible && !always) {
        const int mode = e->ai.mode;
        if (mode == AI_MODE_INERT || mode == AI_MODE_WAITING || mode == AI_MODE_ON_TURRET)
            return false;
    }
    if (always) return true;
    if (entity_class_of(e)->lod_count > 2) return viewer_distance(e) <= ENTITY_ANIMATE_DISTANCE;
    return true;
}

void entity_advance_mesh(entity *e) {
    if (!e->mesh || ymesh_get_type(e->mesh) != YMESH_CHARACTER) return;
    if (entity_should_advance_mesh(e)) ymesh_advance(e->mesh, frametime, 0, e->pos, e->orient);
}

void entity_animate(entity *e) {
    entity_update_state(e);
}

// The order matters: choosing may start a blend, the clock then moves it on, and the weights are
// written last from the result. An entity in its death action is left out altogether, so its
// weights stay as they were.
void entity_update_state(entity *e) {
    if (!e || (e->flags & EF_DEATH_ACTION) || !e->mesh ||
        ymesh_get_type(e->mesh) != YMESH_CHARACTER)
        return;
    if (entity_has_player(e)) {
        if (e->player) player_choose_state(e->player);
    } else {
        entity_choose_state(e);
    }
    // At the end the arriving state becomes the base, and a blend time of 0 tells entity_set_state
    // that no blend is running.
    if (e->state_blend_time > 0.0f) {
        e->state_blend_elapsed += frametime;
        if (e->state_blend_elapsed >= e->state_blend_time) {
            e->state_blend_time = 0.0f;
            if (e->next_state >= 0) e->state = e->next_state;
            e->next_state = -1;
        }
    }
    entity_apply_state_weights(e);
}

void entity_choose_state(entity *e) {
    if (e->forced_state >= 0) return entity_switch_state(e, e->forced_state);
    if (e->flags & EF_CUSTOM_DEATH) return entity_switch_state(e, ES_CUSTOM);
    if (entity_on_turret(e)) return entity_switch_state(e, ES_ON_TURRET);
    if (entity_is_jeep_driver(e)) return entity_switch_state(e, ES_JEEP_DRIVE);
    if (entity_is_jeep_gunner(e)) return entity_switch_state(e, ES_JEEP_GUN);
    if (entity_is_falling(e)) return entity_switch_state(e, ES_FREEFALL);
    const physics_info &p = e->physics_info;
    if ((p.flags & PF_REMOTE) && (e->flags & EF_CROUCHING)) {
        entity_set_state(
            e, vector_length(p.velocity) > STILL_SPEED ? ES_ATTACK_CROUCH_WALK : ES_ATTACK_CROUCH,
            ENTITY_STATE_BLEND);
        return;
    }
    ai_info &ai = e->ai;
    const bool single = !entity_split_screen() && !entity_netgame();
    // On a path the delay is set again at each call, so it runs out only 800 ms after the last
    // such call. Melee carriers, flyers, split-screen and net games are exempt, as is an entity
    // waiting for a mover.
    if ((ai.submode == AI_SUBMODE_ON_PATH || ai.submode == SUBMODE_FOLLOW) &&
        ai.path.wait_mover == -1 && !entity_movemode_is_flying(e) && single &&
        !weapon_is_melee(e)) {
        timestamp_set(ai.fire_delay_timer, FIRE_PAUSE_ON_PATH_MS);
        weapon_off(e);
    }
    // Candidates for crouching, standing, walking and running. The mode swaps some of them first;
    // the movement tests at the end then pick one.
    int C = ES_CROUCH, S = ES_STAND, W = ES_WALK, R = ES_RUN;
    if (ai.mode == AI_MODE_PANIC) {
        W = R = has_motion(e, ES_FLAIL_RUN) ? ES_FLAIL_RUN : ES_RUN;
    } else if (ai.mode == AI_MODE_FLEE ||
               (ai.mode == AI_MODE_GET_LINE_OF_SIGHT && ai.submode == AI_SUBMODE_ON_PATH)) {
        S = ES_COWER;
        W = ES_FLEE_RUN;
        R = has_motion(e, ES_FLEE_RUN) ? ES_FLEE_RUN : ES_RUN;
    } else if (entity_in_combat_pose(e) && !entity_is_dying(e) && !entity_weapon_holstered(e)) {
        C = ES_ATTACK_CROUCH;
        entity_choose_combat_move_states(e, &W, &R);
        S = ES_ATTACK_STAND;
        // Standing is chosen from input, not speed. A body still moving at more than 0.3 of its
        // top speed, say 4 of 10, therefore shows the run, or it would slide along in a standing
        // pose. Attackers who stand their ground are exempt.
        if (!entity_split_screen() &&
            vector_length(p.velocity) > COMBAT_RUN_SHARE * e->motion.max_speed &&
            ai.attack_style != ATTACK_STYLE_STAND_GROUND)
            S = R;
    }
    const bool crouch_allowed = ai_cover_allowed(ai);
    if (crouch_allowed && entity_wants_crouch(e)) {
        entity_switch_state(e, C);
        // The crouch itself waits until the blend has ended with C as the base, and the flag keeps
        // entity_crouch from being called again.
        if (e->state == C && !(e->state_blend_time > 0.0f) && !(e->flags & EF_CROUCHING))
            entity_crouch(e);
        return;
    }
    if (e->flags & EF_CROUCHING) entity_stand_up(e);
    const bool still = is_zero(ai.move_input);
    if (entity_is_swimming(e)) return entity_switch_state(e, still ? ES_SWIM_STAND : ES_SWIM_WALK);
    if (still) return entity_switch_state(e, S);
    if (entity_is_walking(e)) return entity_switch_state(e, W);
    if (entity_is_running(e) || entity_movemode_is_flying(e)) entity_switch_state(e, R);
}

// Fills in both states, but also acts: it may start a roll or sidestep, stop the weapon, set
// timers and change the speed mode. Each return leaves walk and run set.
void entity_choose_combat_move_states(entity *e, int *walk, int *run) {
    int &W = *walk, &R = *run;
    if (entity_split_screen()) {
        W = ES_ATTACK_WALK;
        R = ES_ATTACK_RUN;
        return;
    }
    if (entity_movemode_is_flying(e) && entity_class_has(e, ECF_HUMANOID)) {
        W = R = ES_ATTACK_STAND;
        return;
    }
    if (entity_action_is_playing(e, EA_ROLL_RIGHT) || entity_action_is_playing(e, EA_ROLL_LEFT)) {
        W = R = ES_ATTACK_CROUCH;
        return;
    }
    ai_info &ai = e->ai;
    const bool may_dodge = !entity_class_has2(e, ECF2_MERC) && ai.path.num_points >= 1 &&
                           (ai.flags & AI_FLAG_FACE_TARGET);
    float side = 0.0f;
    bool dodge = false;
    if (may_dodge) {
        vector m = ai.move_request;
        if (vector_length(m) >= DODGE_MIN_LENGTH) {
            vector_normalize_safe(m);
            const float d = vector_dot(m, e->orient.fvec);
            if (d <= DODGE_STRAIGHT && d >= -DODGE_STRAIGHT) {
                vector local;
                vector_rotate(local, m, e->orient);
                side = local.x;
                dodge = true;
            }
        }
    }
    if (dodge && has_action(e, EA_ROLL_LEFT) && has_action(e, EA_ROLL_RIGHT) &&
        !entity_action_is_playing(e, EA_ROLL_LEFT) && !entity_action_is_playing(e, EA_ROLL_RIGHT)) {
        weapon_off(e);
        const bool sees = ai.target_visible || ai.target_eye_visible;
        // A roll needs room and a seen target: the steering point must lie more than 8.2 from the
        // eye. Failing that, control goes on to the sidestep.
        if (ai.path.has_target &&
            vector_distance(ai.path.steer_target, e->eye_pos) > ROLL_MIN_DISTANCE && sees) {
            W = R = ES_ATTACK_CROUCH;
            start_action(e, side > 0.0f ? EA_ROLL_RIGHT : EA_ROLL_LEFT);
            ai.evade_phase = 1;
            for (timestamp *t : {&ai.evade_timer, &ai.evade_phase_timer, &ai.path_retry_timer,
                                 &ai.submode_timer, &ai.fire_delay_timer})
                timestamp_set(*t, ROLL_TIMERS_MS);
            entity_set_speed_mode(e, 1);
            return;
        }
    }
    if (dodge && has_action(e, EA_SIDESTEP_LEFT) && has_action(e, EA_SIDESTEP_RIGHT)) {
        entity_set_speed_mode(e, 0);
        W = ES_ATTACK_WALK;
        R = ES_ATTACK_RUN;
        if (!entity_action_is_playing(e, EA_SIDESTEP_LEFT) &&
            !entity_action_is_playing(e, EA_SIDESTEP_RIGHT))
            start_action(e, side > 0.0f ? EA_SIDESTEP_RIGHT : EA_SIDESTEP_LEFT);
        return;
    }
    entity_set_speed_mode(e, 1);
    // The test for a weapon of 0 or more matters: without it an unarmed entity's -1 could match
    // the entry of a handgun type that is not present.
    const bool handgun =
        e->ai.weapon >= 0 && e->ai.weapon == weapon_fixed_type[WEAPON_HANDGUN_12MM];
    if (handgun && ai.submode == AI_SUBMODE_ON_PATH && !entity_netgame()) {
        W = ES_WALK;
        R = ES_RUN;
    } else {
        W = ES_ATTACK_WALK;
        R = ES_ATTACK_RUN;
    }
}

void entity_update_speech_action(entity *e) {
    if (e->voice_sound < 0) return;
    e->lip_sync_time -= frametime;
    if (e->lip_sync_time < 0.0f) {
        e->lip_sync_time = 0.0f;
        return;
    }
    if (!has_action(e, EA_SPEAK) || !has_action(e, EA_SPEAK_SHORT) || !e->mesh) return;
    if (!timestamp_elapsed(e->voice_timer) && e->voice_timer.value >= 0) return;
    const float l41 = ymesh_get_action_length(e->mesh, e->action_anims[EA_SPEAK].motion);
    const float l42 = ymesh_get_action_length(e->mesh, e->action_anims[EA_SPEAK_SHORT].motion);
    // With a long action of 2 s and a short one of 0.8 s, 3 s of speech left starts the long one;
    // 1 s left then starts the short one, being over 0.75 * 0.8 = 0.6; the last 0.2 s start none.
    if (e->lip_sync_time > l41) {
        start_action(e, EA_SPEAK);
        timestamp_set(e->voice_timer, static_cast<int>(l41 * 1000.0f));
    } else if (e->lip_sync_time > LIP_SHORT_SHARE * l42) {
        start_action(e, EA_SPEAK_SHORT);
        timestamp_set(e->voice_timer, static_cast<int>(l42 * 1000.0f));
    }
}

// For an AI the pose serves a target above or below: with less than 1 of height between them it
// stays off. A target handle that yields no object skips that test. The flinch check near the end
// also clears a finished flinch.
bool entity_aim_pose_enabled(entity *e) {
    if (entity_has_player(e)) {
        player *p = e->player;
        if (game_player_controlled_object(p) != e->handle && game_player_controlled_object(p) != -1)
            return false;
    } else {
        const ai_info &ai = e->ai;
        const object *target = obj_from_handle(ai.target);
        if (ai.target == -1) return false;
        const bool grounded = entity_movemode_is_run_or_apc(e);
        if (grounded && vector_length(e->physics_info.velocity) > AIM_STILL_SPEED) return false;
        for (int s : {ES_COWER, ES_ON_TURRET})
            if (e->state == s || e->next_state == s) return false;
        if (ai.submode == AI_SUBMODE_ON_PATH && grounded) return false;
        if (ai.weapon < 0) return false;
        if (target && std::fabs(target->pos.y - e->pos.y) < AIM_MIN_HEIGHT_DIFFERENCE) return false;
    }
    const int shield = weapon_fixed_type[WEAPON_RIOT_SHIELD];
    if (shield >= 0 && e->ai.weapon == shield) return false;
    if (entity_carries_corpse(e) || (e->object::flags & OF_HIDDEN) || !e->mesh) return false;
    if (ymesh_get_type(e->mesh) != YMESH_CHARACTER || !entity_class_has(e, ECF_HUMANOID))
        return false;
    if (entity_is_dying(e)) return false;
    if (entity_flinch_playing(e)) return false;
    return !entity_is_jeep_gunner(e);
}

float entity_apply_aim_pose(entity *e, ymesh *mesh, bool on) {
    float adjust = 0.0f;
    const entity_info &c = *entity_class_of(e);
    if (entity_netgame() && e->mp_character >= 0 && e->ai.weapon >= 0 &&
        e->ai.weapon < MAX_WEAPON_TYPES)
        adjust = e->mesh_class->spine_adjustments[e->ai.weapon];
    e->aim_blend += frametime;
    const float t = e->aim_blend;
    // A quarter of the way through the blend time, w is 0.25 fading in and 0.75 fading out. It is
    // returned even if there is no pose, and 0 tells entity_drive_aim_pose that the fade-out is
    // complete.
    float w = t < ENTITY_AIM_BLEND ? t / ENTITY_AIM_BLEND : 1.0f;
    if (!on) w = 1.0f - w;
    ca_anim_instance *pose = mesh ? ymesh_get_pose(mesh) : nullptr;
    if (!pose || c.spine_lower_bone < 0 || c.spine_upper_bone < 0) return w;
    twist_bone(pose, c.spine_lower_bone,
               entity_aim_twist(bone_yaw(e, pose, c.spine_lower_bone), adjust, false), w);
    // The upper bone's pose already carries the lower bone's twist.
    ca_set_bone_override(pose, c.spine_upper_bone, matrix{}, 0.0f, false);
    twist_bone(pose, c.spine_upper_bone,
               entity_aim_twist(bone_yaw(e, pose, c.spine_upper_bone), adjust, true), w);
    return w;
}

void entity_drive_aim_pose(entity *e) {
    if (!e->mesh) return;
    if (entity_aim_pose_enabled(e)) {
        entity_apply_aim_pose(e, e->mesh, true);
        e->flags |= EF_AIM_POSE;
        return;
    }
    const entity_info &c = *entity_class_of(e);
    ca_anim_instance *pose = pose_of(e);
    if (!pose || c.spine_lower_bone < 0 || c.spine_upper_bone < 0) return;
    if (!pose->overrides[c.spine_lower_bone].active && !pose->overrides[c.spine_upper_bone].active)
        return;
    // First call after aiming stopped: the clock restarts at 0 so that the fade-out begins near
    // full weight, and clearing the flag keeps the restart from happening again.
    if (e->flags & EF_AIM_POSE) {
        e->flags &= ~uint32_t(EF_AIM_POSE);
        e->aim_blend = 0.0f;
    }
    // Once the weight reaches 0 the overrides go, and the clock is left at 0 for the next fade-in.
    if (entity_apply_aim_pose(e, e->mesh, false) <= 0.0f) {
        ca_set_bone_override(pose, c.spine_lower_bone, matrix{}, 0.0f, false);
        ca_set_bone_override(pose, c.spine_upper_bone, matrix{}, 0.0f, false);
        e->aim_blend = 0.0f;
    }
}

// The order ranks the cases: seats first, then crouching, falling and swimming, and ordinary
// movement last. A toggled crouch therefore wins over a fall.
void player_choose_state(player *p) {
    entity *e = entity_from_handle(game_player_entity(p));
    if (!e) return;
    const vector &move = e->ai.move_input;
    int state;
    if (entity_on_turret(e)) {
        state = PLAYER_STATE_ON_TURRET;
    } else if (entity_is_jeep_driver(e)) {
        state = PLAYER_STATE_JEEP_DRIVE;
    } else if (entity_is_jeep_gunner(e)) {
        state = PLAYER_STATE_JEEP_GUN;
    } else if (game_player_head_of(p)->crouch_toggled) {
        const bool still =
            std::fabs(move.x) <= PLAYER_CROUCH_STILL && std::fabs(move.z) <= PLAYER_CROUCH_STILL;
        state = still ? PLAYER_STATE_ATTACK_CROUCH : PLAYER_STATE_ATTACK_CROUCH_WALK;
    } else if (entity_movemode_id(e) == MOVEMODE_FALL || entity_is_falling(e)) {
        state = PLAYER_STATE_FREEFALL;
    } else if (entity_is_swimming(e)) {
        if (vector_length(move) == 0.0f) {
            entity_set_state(e, PLAYER_STATE_SWIM_STAND, PLAYER_STATE_BLEND);
            return;
        }
        state = PLAYER_STATE_SWIM_WALK;
    } else {
        const bool moving = vector_length(move) >= PLAYER_MOVING;
        const bool unarmed = entity_weapon_holstered(e) || e->ai.weapon < 0;
        // A carried corpse outranks the weapon, and a holstered weapon counts as none.
        if (entity_carries_corpse(e))
            state = moving ? PLAYER_STATE_CORPSE_CARRY_WALK : PLAYER_STATE_CORPSE_CARRY_STAND;
        else if (unarmed)
            state = moving ? PLAYER_STATE_RUN : PLAYER_STATE_STAND;
        else
            state = moving ? PLAYER_STATE_ATTACK_RUN : PLAYER_STATE_ATTACK_STAND;
    }
    if (e->state != state && e->next_state != state) entity_set_state(e, state, PLAYER_STATE_BLEND);
}
