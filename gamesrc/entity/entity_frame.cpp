/*
 * Carries an entity through one frame on both sides of the physics step. entity_move_start clears
 * the last motion, the AI or the player's controls leave their inputs in the AI record, and
 * entity_move_finish copies them into the motion record and advances the mesh. Afterwards
 * entity_post_move refreshes liquid and eye state and calls entity_do_frame, which applies
 * hazards, sounds, firing, death and animation before placing what is held. Sounds, lights and
 * attached objects are kept on the entity as handles, with -1 for none. entity_frame_install
 * connects the physics side and the object system to these functions.
 */
#include "gamesrc/entity/entity_frame.h"

#include "g_solid/delvecut.h"
#include "g_solid/g_light.h"
#include "g_solid/solid.h"
#include "gamesrc/entity/class_fx.h"
#include "gamesrc/entity/ctf_carried.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_animate.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/entity/footstep.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>

// Starts with null callbacks. entity_land tests each one before calling it, so an unset hook
// simply skips that step.
entity_frame_hooks entity_frame_hook = {};
// Runs from 0 to GLOW_PERIOD and is shared by glowing entities. entity_level_init sets it back to
// 0.
float entity_glow_phase = 0.0f;
// Looked up by entity_level_init while still null, then kept for later levels.
const foley_entry *entity_helmet_clatter = nullptr;
// When set, it is called with a step's name just before that step runs, so the last name seen
// tells which step was under way.
void (*entity_frame_trace)(entity *e, const char *step) = nullptr;

namespace {

STAND_IN(entity_frame_footsteps, decltype(entity_footsteps_do_frame));
STAND_IN(entity_frame_start_dying, decltype(entity_start_dying));

} // namespace

namespace {

constexpr uint32_t OF_KILLED_BY_SERVER = 0x40;
// While this physics flag is set on a falling body, entity_move_start leaves the velocity taken
// from its support in place.
constexpr uint32_t PF_KEEPS_SUPPORT = 0x400000;
constexpr uint32_t PF_PRESSED_LANDING = 0x200000;
constexpr float GLOW_BASE = 0.75f, GLOW_RADIUS = 3.0f, GLOW_PERIOD = 2.0f, GLOW_AMPLITUDE = 0.2f;
constexpr float FLAG_GLOW_RADIUS = 4.0f;
constexpr float SUFFOCATION_PER_SECOND = 10.0f;
constexpr float DRILL_REACH = 3.5f, DRILL_RADIUS = 0.4f, DRILL_RAISE = 0.78f;
constexpr int SOUND_DRILL_CUT = 38, SOUND_DRILL_GRIND = 39;
constexpr uint32_t DRILL_CRATER_FLAGS = 62;
constexpr float LAND_CARRIED_MIN = 0.25f, LAND_SPEED_MIN = 0.5f;
constexpr int LAND_ROW_LIQUID = 4;
// Compared with a squared speed, so a vehicle counts as still up to about 0.32 units per second.
constexpr float REV_STILL_SQ = 0.1f;
constexpr int FLESH = 3;
constexpr float ENTITY_HEADLAMP_REACH = 14.0f;

void trace(entity *e, const char *step) {
    if (entity_frame_trace) entity_frame_trace(e, step);
}

// Returns a reference, so the entity must not be null and must have a class. Code that cannot
// promise this has to test first.
const entity_info &cls(const entity *e) {
    return *entity_class_of(e);
}

bool is_player_body(const entity *e) {
    return (e->object::flags & OF_PLAYER) != 0;
}

bool weapon_firing(entity *e) {
    return entity_weapon_is_firing(e->handle, e->ai.weapon);
}

// The transform of the hand's weapon (index into the class's weapon props).
bool weapon_prop(entity *e, int index, vector *pos, matrix *orient) {
    vector hand;
    return entity_get_weapon_prop_pos(e, index, &hand, pos, orient) == 0;
}

// Without the hook the answer is false, and lights are then created as on a machine with a screen.
bool dedicated() {
    return delvecut_hook.dedicated && delvecut_hook.dedicated();
}

// Looks for a player whose entity handle is this body's. That is not the same as e->player being
// set: continuous_fire deals with bodies that have a record while that pointer is null.
bool has_player_record(const entity *e) {
    for (int i = 0; i < game_player_count(); ++i)
        if (player *p = game_player_get(i); p && game_player_entity(p) == e->handle) return true;
    return false;
}

int first_sound(int foley) {
    return foley >= 0 ? foley_get_sound(foley, 0) : -1;
}

// A stored handle can outlive its object, so both the lookup and the type are checked before the
// object is used as clutter.
bool clutter_alive(int32_t handle) {
    const object *o = obj_from_handle(handle);
    return o && o->type == OBJ_CLUTTER;
}

// Puts an object at a world transform, physics copies too.
void place(object *o, const vector &pos, const matrix &orient) {
    o->physics_info.goal_pos = pos;
    obj_set_pos(o, pos);
    o->orient = o->physics_info.cur_orient = o->physics_info.goal_orient = orient;
}

void riot_shield_show(entity *e) {
    const int shield = weapon_fixed_type[WEAPON_RIOT_SHIELD];
    // The test against 0 keeps an entity without a weapon from matching when no riot shield type
    // exists and both values are negative.
    const bool holding = shield >= 0 && e->ai.weapon == shield;
    // The shield is made once and then hidden or shown as weapons change. Creation needs a handle
    // of exactly -1.
    if (clutter_alive(e->riot_shield)) {
        object *c = obj_from_handle(e->riot_shield);
        if (holding)
            obj_unhide(c);
        else
            obj_hide(c);
    } else if (e->riot_shield == -1 && holding && entity_hook.clutter_create) {
        // Made at the eye, not the feet: a body standing on a floor has its
        // position at the floor's face, where no room holds a new object, so
        // the shield would never be made. The frame's placement then moves
        // it to the hand.
        e->riot_shield =
            entity_hook.clutter_create("riot_shield", e->handle, e->eye_pos, e->orient);
    }
}

void engine_sounds(entity *e) {
    // A sound that is already running is only moved along with the entity. The code below is
    // reached when there is none.
    if (e->engine_sound != -1) {
        snd_update_3d(e->engine_sound, e->pos, &e->physics_info.velocity, 1.0f);
        return;
    }
    // A negative timer value means the timer is not running. Resetting it after it has elapsed
    // makes what follows happen once for each time it is set.
    if (!(cls(e).flags & ECF_FIGHTER) || e->engine_sound_timer.value < 0 ||
        !timestamp_elapsed(e->engine_sound_timer))
        return;
    timestamp_reset(e->engine_sound_timer);
    const weapon_info *w = entity_weapon_class_get(e->ai.weapon);
    if (!w) return;
    if (weapon_firing(e)) {
        // The class may replace the weapon's own launch sound, for a fighter that should sound
        // different with the same weapon.
        const int row =
            cls(e).force_launch_sound >= 0 ? cls(e).force_launch_sound : w->launch_sound;
        const int s = row >= 0 ? foley_random_sound(row) : -1;
        if (s >= 0) e->engine_sound = snd_play(s, 0, 0.0f, 1.0f);
    } else if (w->stop_sound >= 0) {
        vector at;
        entity_get_muzzle_sound_pos(e, at);
        const int s = first_sound(w->stop_sound);
        if (s >= 0) e->one_shot_sound = snd_play_3d(s, at, 1.0f, 0);
    }
}

void continuous_fire(entity *e) {
    if (!weapon_firing(e)) return;
    // Called on every frame that the weapon counts as firing.
    entity_fire_weapon(e, false, (e->ai.flags & AI_FLAG_ALT_FIRE) != 0);
    // A remote player's flame or stick drains on the server.
    const bool server = entity_netgame() && !entity_netgame_client();
    const weapon_info *w = entity_weapon_class_get(e->ai.weapon);
    if (!server || !w || !has_player_record(e) || e->player) return;
    const bool drains =
        e->ai.weapon == weapon_fixed_type[WEAPON_RIOT_STICK] || (w->flags2 & WIF2_FLAME);
    if (!drains || (e->zero_drain_timer.value >= 0 && !timestamp_elapsed(e->zero_drain_timer)))
        return;
    entity_use_ammo(e, e->ai.weapon);
    // With a drain time of 10 seconds and a clip of 100, the timer is set to 10 / 100 * 1000 = 100
    // ms, so ammunition is used ten times a second. The minimum of 1 prevents a division by zero.
    const int clip = std::max(w->clip_size_cur, 1);
    timestamp_set(e->zero_drain_timer, static_cast<int>(w->clip_drain_time / clip * 1000.0f));
}

void breath(entity *e) {
    const bool drools = cls(e).flags2 & ECF2_DROOLS_SLIME;
    if (!(entity_in_cold_room(e) || drools) || !e->breath_emitter || e->mouth_prop < 0) return;
    // The next state is tested too, so the breath stops as soon as the entity begins to change
    // into cowering.
    if (e->state == ES_COWER || e->next_state == ES_COWER) return;
    vector pos{0, 0, 0};
    matrix m = entity_world_frame;
    if (!e->mesh || !ymesh_get_prop_transform(e->mesh, e->mouth_prop, &pos, &m)) return;
    // The emitter does not follow the entity by itself, so its room and position are renewed
    // before each of its steps.
    e->breath_emitter->room = e->room;
    emitter_set_pos(e->breath_emitter, pos, drools ? vector{0, -1, 0} : m.fvec);
    emitter_do_frame(e->breath_emitter);
}

void driller(entity *e) {
    // Cleared each frame and set again by entity_drill on a hit, so the bit tells about the
    // current frame only.
    e->flags2 &= ~uint32_t(EF2_DRILL_CONTACT);
    const bool firing = weapon_firing(e);
    // Full speed is reached after one second of firing, and running down from it takes two,
    // because the slowing rate is halved. The clamp below stops both ends from being overshot.
    e->drill_speed +=
        firing ? frametime * ENTITY_DRILL_MAX_SPEED : -frametime * 0.5f * ENTITY_DRILL_MAX_SPEED;
    e->drill_speed = std::clamp(e->drill_speed, 0.0f, ENTITY_DRILL_MAX_SPEED);
    e->drill_angle += frametime * e->drill_speed;
    if (firing) {
        entity_drill(e);
        return;
    }
    // Letting go of the trigger throws away a cut in progress, and the next contact has to wait
    // the full cutting time again.
    timestamp_reset(e->drill_timer);
    if (e->drill_sound >= 0) snd_stop(e->drill_sound);
    e->drill_sound = -1;
}

void riot_shield_place(entity *e) {
    const int shield = weapon_fixed_type[WEAPON_RIOT_SHIELD];
    if (e->riot_shield == -1 || shield < 0 || e->ai.weapon != shield ||
        !clutter_alive(e->riot_shield))
        return;
    vector pos;
    matrix m;
    if (!weapon_prop(e, 0, &pos, &m)) return;
    place(obj_from_handle(e->riot_shield), pos, m);
}

// The light is freed and created anew each frame, which keeps it on the entity and lets its colour
// and strength change. Damage amplification wins over invulnerability, and both win over a carried
// flag.
void glow(entity *e) {
    if (e->glow_light >= 0) g_light_free(e->glow_light);
    e->glow_light = -1;
    float radius = GLOW_RADIUS;
    float r = 0, g = 0, b = 0;
    const int flag = ctf_flag_carried(e);
    if (e->flags2 & EF2_DAMAGE_AMP) {
        r = 1.0f, g = 0.3607843f, b = 0.9607843f;
    } else if (e->flags2 & EF2_INVULNERABLE) {
        r = 0.372549f, g = 0.9921569f, b = 1.0f;
    } else if (flag == 1) {
        radius = FLAG_GLOW_RADIUS, r = 0.3f, g = 0.3f, b = 1.0f;
    } else if (flag == 0) {
        radius = FLAG_GLOW_RADIUS, r = 1.0f, g = 0.0f, b = 0.0f;
    } else {
        return;
    }
    // One phase for the module: each glowing entity moves it on.
    entity_glow_phase += frametime;
    // Since each glowing entity adds frametime, two of them bring the phase round in one second
    // instead of two.
    if (entity_glow_phase > GLOW_PERIOD) entity_glow_phase -= GLOW_PERIOD;
    const float pi = 3.14159265f;
    // The strength swings between 0.55 and 0.95. At a phase of 0.5 the sine is 1, giving 0.2 +
    // 0.75, and at 1.5 it is -1.
    const float intensity =
        GLOW_AMPLITUDE * std::sin(2.0f * pi / GLOW_PERIOD * entity_glow_phase) + GLOW_BASE;
    e->glow_light = g_light_create_point(e->pos, radius, intensity, r, g, b, true, 1, 0);
}

} // namespace

// ---- before the physics

bool entity_ai_should_run(entity *e) {
    if (entity_netgame_client() || is_player_body(e)) return false;
    // Something a player is using is under that player's control, so its AI rests. A jeep with a
    // gunner is the exception.
    if (obj_is_used_by_player(e) && !(cls(e).flags & ECF_JEEP && entity_jeep_has_gunner(e)))
        return false;
    if (e->flags & EF_DYING) return false;
    // This flag overrides the room and skipped-physics tests below, but not the tests above: a
    // dying entity or a player's body still gets no AI.
    if (e->flags2 & EF2_ALWAYS_ANIMATE) return true;
    if (!e->room) return false;
    return !(e->object::flags & OF_PHYSICS_SKIPPED);
}

bool entity_move_start(entity *e) {
    // Returns before anything is changed, so a refused entity keeps its motion record as it was.
    if ((e->object::flags & OF_HIDDEN) || e->handle == 0) return false;
    trace(e, "move");
    riot_shield_show(e);
    entity_motion &m = e->motion;
    m.angle_inc = m.head_speed = {};
    // entity_inherit_support_velocity fills this in for bodies standing on something. Clearing it
    // here keeps an old support's speed from staying with a body that has left it.
    if (!(entity_is_falling(e) && (e->physics_info.flags & PF_KEEPS_SUPPORT)))
        m.move_velocity = {0, 0, 0};
    return true;
}

void entity_move_finish(entity *e) {
    entity_motion &m = e->motion;
    // The AI frame and the player's controls both leave their inputs in the
    // AI record; a mouselook body turns by the mouse as well.
    m.control_move = e->ai.move_input;
    m.control_rot = e->ai.turn_input;
    if (e->ai.mouselook) {
        m.extra_pitch = e->ai.mouse_y;
        m.extra_heading = e->ai.mouse_x;
    }
    m.keep_awake = (e->flags & EF_MANNED) != 0;
    if (e->mesh && ymesh_get_type(e->mesh) == YMESH_CHARACTER) {
        trace(e, "advance");
        entity_advance_mesh(e);
    }
    // Comes after the mesh has been advanced, and unlike the advance it applies to meshes of any
    // type.
    if (e->mesh) entity_drive_aim_pose(e);
}

// ---- after the physics

void entity_post_move(entity *e) {
    // Comes first because entity_do_frame reads the liquid flags for damage and for the muzzle
    // light.
    entity_update_liquid(e);
    e->eye_orient = e->motion.eye_orient;
    entity_do_frame(e);
}

void entity_do_frame(entity *e) {
    if (e->object::flags & OF_HIDDEN) {
        // The loop is muted and not stopped, so its handle stays valid while the entity is hidden.
        if (e->fly_sound_loop != -1) snd_set_looping_volume(e->fly_sound_loop, 0.0f);
        return;
    }
    if (entity_netgame_client()) {
        // A client does not decide this death itself. Setting life to 0 lets the ordinary test
        // further down start the dying in this same frame.
        if (e->object::flags & OF_KILLED_BY_SERVER) e->life = 0.0f;
        // No player owns this body any more, so it is marked dead and takes no further part in the
        // frame.
        if (is_player_body(e) && !has_player_record(e)) {
            e->object::flags |= OF_DEAD;
            return;
        }
    }
    if (!e->mesh) return;
    trace(e, "do_frame");
    entity_liquid_damage(e);
    entity_suffocate(e);
    entity_update_fly_sound(e);
    entity_update_move_sound(e);
    entity_update_speech_action(e);
    engine_sounds(e);
    if (e->voice_sound >= 0)
        snd_update_3d(e->voice_sound, e->eye_pos, &e->physics_info.velocity, 1.0f);
    entity_engine_rev_sound(e);
    entity_update_eye(e);
    // entity_ai_should_run refuses players' bodies, so their bursts and delayed shots are stepped
    // here instead.
    if (is_player_body(e)) {
        ai_burst_step(e->ai);
        ai_launch_delayed_projectiles(e->ai);
    }
    trace(e, "footsteps");
    STAND_IN_OR(entity_frame_footsteps, entity_footsteps_do_frame)(e);
    continuous_fire(e);
    entity_update_extra_meshes(e);
    entity_update_reload(e);
    if (!dedicated()) {
        // The light is kept as long as the flash timer runs, and freed once the timer has elapsed
        // or was never set.
        if (e->muzzle_flash_timer.value < 0 || timestamp_elapsed(e->muzzle_flash_timer)) {
            if (e->muzzle_light >= 0) g_light_free(e->muzzle_light);
            e->muzzle_light = -1;
        } else {
            entity_update_muzzle_light(e);
        }
    }
    // A rider looks where the host looks, unless its attachment leaves it free to turn. This
    // overrides the eye direction set earlier in the frame.
    if (const entity *host = entity_from_handle(e->host_handle);
        host && !(e->object::flags & OF_ATTACH_FREE_ORIENT))
        e->eye_orient = host->eye_orient;
    // Placed after the liquid and suffocation damage, so an entity killed by them starts dying in
    // the same frame. EF_DYING keeps the start from being repeated.
    if (e->life <= 0.0f && !(e->flags & EF_DYING)) {
        trace(e, "start_dying");
        STAND_IN_OR(entity_frame_start_dying, entity_start_dying)(e);
    }
    if (e->flags & EF_DYING) entity_dying_frame(e);
    if (cls(e).mesh_kind == MESH_KIND_CHARACTER) {
        trace(e, "animate");
        entity_animate(e);
    }
    if (e->player) player_update_headlamp(e->player);
    breath(e);
    // hide sets the handle to -1, so this is also what brings the sound back once the entity is
    // shown again. entity_update_move_sound adjusts its volume from the next frame on.
    if (cls(e).move_sound >= 0 && e->move_sound == -1) {
        const int s = foley_random_sound(cls(e).move_sound);
        if (s >= 0) e->move_sound = snd_play_3d(s, e->pos, 1.0f, 0);
    }
    if (cls(e).flags & ECF_DRILLER) {
        trace(e, "drill");
        driller(e);
    }
    // Held objects are placed after the animation step, so that they sit at the hand's pose for
    // this frame and do not trail behind it.
    riot_shield_place(e);
    entity_update_held_clutter(e, 0);
    entity_update_held_clutter(e, 1);
    // Kept while the body still rises: the ground probe after this frame
    // would otherwise find the floor a frame's rise below and end the jump
    // at once whenever a frame is shorter than a fiftieth of a second.
    if (!e->player && !(e->physics_info.velocity.y > 0.0f)) e->flags &= ~uint32_t(EF_JUMPING);
    if (entity_netgame() && !dedicated()) glow(e);
}

// ---- steps

void entity_liquid_damage(entity *e) {
    if (entity_in_vehicle(e) || !(e->flags & (EF_IN_LIQUID | EF_HEAD_IN_LIQUID)) || !e->room)
        return;
    if (e->room->liquid_type == 2 && cls(e).material == FLESH)
        obj_apply_damage(e->handle, game_lava_damage_per_second * frametime, -1, DAMAGE_FIRE,
                         nullptr, -1, false);
    else if (e->room->liquid_type == 3)
        obj_apply_damage(e->handle, game_acid_damage_per_second * frametime, -1, DAMAGE_ACID,
                         nullptr, -1, false);
}

void entity_suffocate(entity *e) {
    const bool player_body = is_player_body(e);
    // What protects differs: a player needs some armor left, anyone else needs the suit flag. At
    // 10 per second, a frame of 20 ms costs 0.2 life.
    if (player_body ? e->armor > 0.0f : (e->flags & EF_ENVIROSUIT) != 0) return;
    if (!entity_in_airless_room(e)) return;
    if (!(cls(e).flags & ECF_HUMANOID) || (cls(e).flags2 & ECF2_MUTANT)) return;
    obj_apply_damage(e->handle, SUFFOCATION_PER_SECOND * frametime, -1, DAMAGE_SUFFOCATION, nullptr,
                     -1, false);
    if (player_body && e->player) obj_player_hit_from(e->player, nullptr);
}

bool entity_in_cold_room(const entity *e) {
    return e && e->room && e->room->file_bytes[0];
}

void entity_update_move_sound(entity *e) {
    if (e->move_sound < 0) return;
    const entity_info &c = cls(e);
    const physics_info &p = e->physics_info;
    const float speed = c.max_vel > 0.0f ? vector_length(p.velocity) / c.max_vel : 0.0f;
    const bool turns =
        c.max_rot_vel > 0.0f && !entity_movemode_is_flying(e) && !(c.flags & ECF_WATER_ONLY);
    const float turn = turns ? vector_length(p.rot_velocity) / c.max_rot_vel : 0.0f;
    // The stronger of moving and turning decides. Half of top speed with a turn at 0.8 of the
    // limit gives 0.8, so a vehicle turning on the spot is still heard.
    float volume = std::max(speed, turn);
    // An empty vehicle is silenced but its loop goes on, ready to be heard when someone mans it.
    if (!(e->flags & EF_MANNED)) volume = 0.0f;
    snd_update_3d(e->move_sound, e->pos, &p.velocity, std::clamp(volume, 0.0f, 1.0f));
}

// Plays one sound when a manned vehicle pulls away from a standstill. EF_VEHICLE_STOPPED arms it
// while the vehicle is still, and the first moving frame clears the flag, even if an earlier rev
// is still playing.
void entity_engine_rev_sound(entity *e) {
    const entity_info &c = cls(e);
    if ((c.engine_rev_fwd_sound < 0 && c.engine_rev_back_sound < 0) || !(e->flags & EF_MANNED))
        return;
    const vector &v = e->physics_info.velocity;
    if (vector_length_squared(v) <= REV_STILL_SQ) {
        e->flags |= EF_VEHICLE_STOPPED;
        return;
    }
    if (!(e->flags & EF_VEHICLE_STOPPED)) return;
    if (e->engine_rev_sound < 0 || !snd_is_playing(e->engine_rev_sound)) {
        // A positive dot product means the velocity points the way the vehicle faces, so the
        // forward sound is chosen. Otherwise it is backing up.
        const int row =
            vector_dot(e->orient.fvec, v) > 0.0f ? c.engine_rev_fwd_sound : c.engine_rev_back_sound;
        const int s = first_sound(row);
        if (s >= 0) e->engine_rev_sound = snd_play_3d(s, e->pos, 1.0f, 0);
    }
    e->flags &= ~uint32_t(EF_VEHICLE_STOPPED);
}

void entity_update_extra_meshes(entity *e) {
    if (e->warmup_fx) ymesh_advance(e->warmup_fx, frametime, 0, e->pos, e->orient);
    if (e->shell_eject_timer.value >= 0 && timestamp_elapsed(e->shell_eject_timer)) {
        // Reset at once, so the shell leaves once for each time the timer is set. A double shot
        // throws out two.
        timestamp_reset(e->shell_eject_timer);
        entity_eject_shell(e);
        if (e->flags2 & EF2_DOUBLE_SHOT) entity_eject_shell(e);
    }
    if (entity_nano_shield_up(e) && e->nano_shield && e->nano_shield->fx) {
        vector at = e->pos;
        obj_get_tag_pos(e, at);
        ymesh_advance(e->nano_shield->fx, frametime, 0, at, e->orient);
    }
    if (e->respawn_fx) {
        ymesh_advance(e->respawn_fx, frametime, 0, e->pos, e->orient);
        // The effect is owned here: it is freed when its action has run out, and the null pointer
        // stops it from being advanced again.
        if (ymesh_get_action_time_left(e->respawn_fx, 0) <= 0.0f) {
            ymesh_free(e->respawn_fx);
            e->respawn_fx = nullptr;
        }
    }
}

// Creates the light only when there is none, so it stays where the flash began until
// entity_do_frame frees it.
void entity_update_muzzle_light(entity *e) {
    if (!is_player_body(e) || (e->flags & EF_HEAD_IN_LIQUID)) return;
    const weapon_info *w = entity_weapon_class_get(e->ai.weapon);
    if (!w || !(w->muzzle_flash_light.intensity > 0.0f) || e->muzzle_light != -1) return;
    const entity_info &mc = *e->mesh_class;
    // The weapon's own props are preferred, then the body's primary props. With neither, the light
    // sits at the entity's position.
    int prop = mc.primary_weapon_props.count > 0 ? mc.primary_weapon_props.items[0]
               : mc.primary_props.count > 0      ? mc.primary_props.items[0]
                                                 : -1;
    vector at = e->pos;
    matrix m;
    if (prop >= 0 && e->mesh)
        ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, &m, &at);
    const weapon_light &l = w->muzzle_flash_light;
    e->muzzle_light =
        g_light_create_point(at, l.outer_radius, l.intensity, l.red, l.green, l.blue, true, 1, 0);
}

void entity_update_held_clutter(entity *e, int hand) {
    if (hand < 0 || hand >= ENTITY_MAX_HELD_CLUTTER || !clutter_alive(e->held_clutter[hand]) ||
        !e->mesh)
        return;
    const int prop = hand == 0 ? cls(e).hand_left_prop : cls(e).hand_right_prop;
    vector at;
    matrix m;
    if (prop < 0 || !ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, &m, &at))
        return;
    place(obj_from_handle(e->held_clutter[hand]), at, m);
}

// The drill's bits are spent: the string table's first line says so.
static void worn_out_message() {
    char **s = localize_get_string("", 0);
    if (s && *s && game_hud_message) game_hud_message(*s, 0);
}

// Sweeps a small sphere forward from each drill bit and digs one crater after the bits have been
// in contact for the cutting time. The timer has three stages: not set, running, and elapsed, and
// the dig happens in the last. driller calls this on each firing frame.
void entity_drill(entity *e) {
    const class_index_list<ENTITY_MAX_WEAPON_PROPS> &bits = e->mesh_class->primary_weapon_props;
    vector points[ENTITY_MAX_WEAPON_PROPS];
    int recorded = 0, contacts = 0;
    g_solid *level = level_solid();
    for (int j = 0; j < bits.count; ++j) {
        vector pos = e->pos;
        matrix m = e->orient;
        if (!weapon_prop(e, j, &pos, &m)) continue;
        physics_info probe;
        varray_push(probe.spheres, physics_sphere{{0, 0, 0}, DRILL_RADIUS, -1.0f, 0.0f});
        probe.reach = DRILL_RADIUS;
        collide_info hit;
        hit.fraction = 1.0f;
        // A hit handle other than -1 is an object and not the level, and only the level can be
        // dug.
        if (!level || !collide_sphere_sweep(pos, pos + m.fvec * DRILL_REACH, probe, hit) ||
            hit.hit_handle != -1)
            continue;
        // The fraction is the part of the sweep covered before the hit, so 0.5 puts the point 1.75
        // units ahead of the bit.
        const vector point = pos + m.fvec * (DRILL_REACH * hit.fraction);
        ++contacts;
        e->flags2 |= EF2_DRILL_CONTACT;
        // With the craters used up, the drill still touches the wall and grinds, but returns
        // before any timer or crater.
        if (e->drill_craters >= ENTITY_DRILL_MAX_CRATERS) {
            if (e->drill_sound == -1)
                e->drill_sound = snd_play_3d(SOUND_DRILL_GRIND, point, 1.0f, 0);
            worn_out_message();
            return;
        }
        weapon_play_impact_yclips(e->ai.weapon, e->room, nullptr, point, hit.normal, -1);
        if (e->drill_sound == -1) e->drill_sound = snd_play_3d(SOUND_DRILL_CUT, point, 1.0f, 0);
        // The first contact only starts the clock. Leaving here is harmless to the other bits,
        // since no point is recorded until the time has passed.
        if (e->drill_timer.value < 0) {
            timestamp_set(e->drill_timer, ENTITY_DRILL_CUT_MS);
            return;
        }
        if (timestamp_elapsed(e->drill_timer)) points[recorded++] = point;
    }
    // The drill is turning in free air: the waiting cut is dropped and the sound ends, as when
    // firing stops.
    if (contacts == 0) {
        timestamp_reset(e->drill_timer);
        if (e->drill_sound >= 0) snd_stop(e->drill_sound);
        e->drill_sound = -1;
        return;
    }
    if (recorded == 0) return;
    // Cleared before the crater is made, so the next contact begins a new wait instead of digging
    // on every frame.
    timestamp_reset(e->drill_timer);
    vector centre{0, 0, 0};
    for (int i = 0; i < recorded; ++i)
        centre += points[i];
    // Two bits make one crater halfway between them: contacts at x = 1 and x = 3 give a centre at
    // 2. recorded is at least 1 here, so the division is sound.
    centre = centre * (1.0f / static_cast<float>(recorded));
    centre.y += DRILL_RAISE;
    const int shape =
        delvecut_find_cutter(recorded == 2 ? "bit_driller_double.y3d" : "bit_driller_single.y3d");
    // A crater is counted only if it was really made, so a failed attempt does not wear the drill
    // out.
    if (delvecut_create_crater(10.0f * static_cast<float>(recorded), e->handle, e->room, &centre,
                               &e->orient.fvec, shape, DRILL_CRATER_FLAGS))
        ++e->drill_craters;
}

STAND_IN(entity_inherit_support_velocity, decltype(entity_inherit_support_velocity));

void entity_inherit_support_velocity() {
    if (auto fn = STAND_IN_OF(entity_inherit_support_velocity)) return fn();
    for (entity *e = entity_first(); e; e = entity_next(e)) {
        const int mode = entity_movemode_id(e);
        if (mode != MOVEMODE_RUN && mode != MOVEMODE_FALL) continue;
        const object *support = obj_from_handle(e->motion.standing_on);
        if (!support) continue;
        // Replaces the velocity and does not add to it, so repeated calls do not build up speed.
        // The flags below wake the body, since one standing still on a moving support would
        // otherwise have no reason to be stepped.
        e->motion.move_velocity = support->physics_info.velocity;
        e->physics_info.flags |= PF_ACTIVE;
        e->object::flags |= OF_PLACED | OF_ROOM_CHECK;
    }
}

void entity_land(entity *e) {
    trace(e, "land");
    const entity_info &c = cls(e);
    physics_info &p = e->physics_info;
    entity_motion &m = e->motion;
    // The carried velocity is the motion record's: the ground's speed stays
    // in the body's velocity, so the speed mode is all that changes below.
    const float carried = m.move_velocity.y - p.velocity.y;
    if (carried > LAND_CARRIED_MIN || vector_length(p.velocity) > LAND_SPEED_MIN) {
        int row = m.ground_material;
        // An unknown material, or one without a sound, falls back to row 0. Liquid is tested
        // afterwards and so wins over the ground, if the class has a sound for it.
        if (row < 0 || row >= MATERIAL_COUNT || c.land_sounds[row] < 0) row = 0;
        if ((e->flags & EF_IN_LIQUID) && c.land_sounds[LAND_ROW_LIQUID] >= 0) row = LAND_ROW_LIQUID;
        const int s = first_sound(c.land_sounds[row]);
        if (s >= 0) obj_play_sound(e, e->pos, s, 1.0f, 0.0f);
        if (is_player_body(e) && e->player) game_player_head_of(e->player)->fp_jump_pending = 1;
    }
    if (e->ai.mode == AI_MODE_WAYPOINTS) {
        if (e->flags & EF_RUN_WAYPOINTS)
            entity_set_run(e);
        else
            entity_set_walk(e, false);
        return;
    }
    // Such a body plans its path again from where it came down and goes back to attacking its
    // target.
    if (c.flags & ECF_NANO_SHIELD) {
        if (entity_frame_hook.ai_path_restart) entity_frame_hook.ai_path_restart(e);
        if (entity_frame_hook.ai_start_attack) entity_frame_hook.ai_start_attack(e, e->ai.target);
    }
    if (e->flags & EF_CROUCHING)
        entity_set_walk(e, true);
    else
        entity_set_run(e);
    p.flags &= ~PF_PRESSED_LANDING;
}

void player_update_headlamp(player *p) {
    // A reference into the player's own record, so the assignments below update the stored handle
    // and the next call can free the light.
    int32_t &light = game_player_head_of(p)->headlamp_light;
    if (light >= 0) g_light_free(light);
    light = -1;
    entity *e = entity_from_handle(game_player_entity(p));
    // Also covers a player without a body, as the query is false for null. The old light is
    // already gone by then.
    if (!entity_headlamp_is_on(e)) return;
    const vector &dir = e->eye_orient.fvec;
    vector at = e->eye_pos + dir * ENTITY_HEADLAMP_REACH;
    collide_info hit;
    hit.fraction = 1.0f;
    // The light stops half a unit short of what the beam hits, so that it lights the surface and
    // is not buried in it. A hit at half the reach puts it 6.5 units ahead, where open space would
    // give 14.
    if (collide_line_level(e->eye_pos, at, 0, &hit))
        at = e->eye_pos + dir * (ENTITY_HEADLAMP_REACH * hit.fraction - 0.5f);
    light = g_light_create_point(at, 3.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1, 1, 0);
}

void entity_level_init() {
    for (entity *e = entity_first(); e; e = entity_next(e))
        if (is_player_body(e)) {
            e->shake_amplitude = e->shake_time = 0.0f;
            timestamp_set(e->shake_timer, 0);
        }
    if (!entity_helmet_clatter) entity_helmet_clatter = material_find("helmet clatter");
    entity_wade_sound = -1;
    entity_glow_phase = 0.0f;
}

// Loads what the entities present in the level will need, so the first explosion or impact does
// not have to. Weapons picked up later are not covered.
void entity_level_page_in() {
    for (entity *e = entity_first(); e; e = entity_next(e)) {
        if (!e->mesh) continue;
        ymesh_preload_textures(e->mesh);
        if (cls(e).explode_anim >= 0) class_fx_yclip_page_in(cls(e).explode_anim);
        if (const weapon_info *w = entity_weapon_class_get(e->ai.weapon))
            for (int i = 0; i < w->impact_yclip_count && i < WEAPON_MAX_IMPACT_YCLIPS; ++i)
                if (w->impact_yclips[i] >= 0) class_fx_yclip_page_in(w->impact_yclips[i]);
    }
}

void entity_update_sphere_world_pos(entity *e) {
    const entity_info &mc = *e->mesh_class;
    for (int i = 0; i < mc.spheres.count && i < e->sphere_world_pos.count; ++i) {
        // The first sphere keeps its standing centre, and so does a sphere for which the class
        // lists no crouched one.
        const bool crouched = (e->flags & EF_CROUCHING) && i > 0 && i < mc.crouch_spheres.count;
        const vector &local =
            crouched ? mc.crouch_spheres.items[i].centre : mc.spheres.items[i].centre;
        vector w;
        vector_unrotate(w, local, e->orient);
        e->sphere_world_pos[i] = e->pos + w;
    }
}

void entity_update_room(entity *e) {
    g_solid *level = level_solid();
    if (!e || !level) return;
    // The origin stands on the floor and may dip a hair under it, into no
    // room: the body's middle says where the entity is.
    const vector middle = e->pos + vector{0, e->physics_info.reach * 0.5f, 0};
    // When the point lies in no room the last known room is kept, so e->room does not turn null
    // from a brief step outside.
    if (g_room *r = g_solid_find_room_at(level, middle)) e->room = r;
}

// ---- start-up

namespace {

bool has_free_seat(const entity *e) {
    for (const seat *s : e->seats)
        if (s->occupant == -1) return true;
    return false;
}

// A vehicle or turret with a free seat that has not been given up.
bool usable(object *o, object *, float *radius) {
    entity *e = entity_of(o);
    if (!e) return false;
    // Written before the verdict, so a caller gets the radius even when the answer is false.
    if (radius) *radius = cls(e).use_radius;
    const int use = cls(e).use_type;
    return (use == USE_VEHICLE || use == USE_TURRET) && !(e->flags2 & EF2_HOST_EJECTED) &&
           has_free_seat(e);
}

void hide(object *o) {
    entity *e = entity_of(o);
    if (!e) return;
    // The two sounds are treated differently: the fly loop keeps its handle and is muted, while
    // the move sound is stopped and its handle cleared so that entity_do_frame starts a new one.
    if (e->fly_sound_loop != -1) snd_set_looping_volume(e->fly_sound_loop, 0.0f);
    if (e->move_sound >= 0) snd_stop(e->move_sound);
    e->move_sound = -1;
}

// Pressed from above: a body that can crouch ducks and walks on.
bool duck(object *o) {
    entity *e = entity_of(o);
    // Refuses a body that is already crouched, so pressing on it again cannot make it duck twice.
    if (!e || (e->flags & EF_CROUCHING) || !entity_can_crouch(e)) return false;
    entity_crouch(e);
    entity_set_speed_mode(e, 0);
    return true;
}

// Names the entities that must be simulated regardless: those marked to animate always, and those
// whose AI is attacking, fleeing or following the player.
bool needs_physics(object *o) {
    const entity *e = entity_of(o);
    if (!e) return false;
    if (e->flags2 & EF2_ALWAYS_ANIMATE) return true;
    const int mode = e->ai.mode;
    return mode == AI_MODE_ATTACK || mode == AI_MODE_FLEE || mode == AI_MODE_FOLLOW_PLAYER;
}

} // namespace

// The room is settled first, so the liquid update runs with the new room in place.
static void entity_room_changed(object *o) {
    entity_update_room(entity_of(o));
    entity_update_liquid(entity_of(o));
}

static int entity_hit_world(object *o) {
    return entity_handle_collision(entity_of(o));
}

static void entity_frame_post_move(object *o) {
    entity_post_move(static_cast<entity *>(o));
}

static void entity_set_fall_mode(object *o) {
    entity_set_fall_movemode(entity_of(o));
}

// The cast has no type check, unlike entity_of, so the physics must pass nothing but entities to
// this hook.
static void entity_frame_land(object *o) {
    entity_land(static_cast<entity *>(o));
}

static void entity_shield_break(object *o) {
    entity_nano_shield_break(entity_of(o), true);
}

// Turns a seat's index into its prop, which is how entity_seat_add_occupant names a seat. A bad
// index or a null entity is ignored without notice.
void entity_seat_take(entity *host, int seat_index, entity *rider) {
    if (host && rider && seat_index >= 0 && seat_index < host->seats.count)
        entity_seat_add_occupant(host, rider->handle, host->seats[seat_index]->prop);
}

// Fills the tables through which the object system and the physics reach this code. The post_move
// entry is the one that drives the whole part of the frame after the physics.
void entity_frame_install() {
    HOOK(obj_type_table[OBJ_ENTITY], usable, usable);
    HOOK(obj_type_table[OBJ_ENTITY], hide, hide);
    // Shown again, the fly and move sounds come back by themselves.
    HOOK(obj_type_table[OBJ_ENTITY], unhide, object_does_nothing);
    HOOK(obj_services, entity_room_changed, entity_room_changed);

    HOOK(obj_phys_types[OBJ_ENTITY], hit_world, entity_hit_world);
    HOOK(obj_phys_types[OBJ_ENTITY], post_move, entity_frame_post_move);
    // Entities have nothing to clear before the frame nor a contact step.
    HOOK(obj_phys_types[OBJ_ENTITY], pre_move, object_does_nothing);
    HOOK(obj_phys_types[OBJ_ENTITY], contact, object_does_nothing);

    HOOK(obj_phys, entity_needs_physics, needs_physics);
    HOOK(obj_phys, entity_set_fall_mode, entity_set_fall_mode);
    HOOK(obj_phys, entity_land, entity_frame_land);
    HOOK(obj_phys, entity_duck, duck);
    HOOK(obj_phys, entity_shield_break, entity_shield_break);
    HOOK(particle_hook, nano_shield_break, entity_shield_break);
}
