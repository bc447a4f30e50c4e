// Animation slots and what stands on them: actions, state blends, weapon
// slots, skins, flinches, fidgets, voice, headlamps, the hover loop,
// helmets, the level of detail and the set-up of a placed entity.

#include "gamesrc/entity/entity_anim.h"

#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_internal.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/material.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/obj_use.h"
#include "g_solid/types.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>

using namespace entity_weapon_detail;

namespace {

// Deep enough for any real chain of hosts; a loop of hosts ends here.
constexpr int MAX_HOST_DEPTH = 8;

bool valid_action(int a) {
    return a >= 0 && a < ENTITY_NUM_ACTIONS;
}

// Gates the weapon slots, the action names and lip sync: a missing mesh, a missing class and a
// mesh of another kind all give false.
bool character_class(const entity *e) {
    const entity_info *c = entity_class_of(e);
    return e->mesh && c && c->mesh_kind == MESH_KIND_CHARACTER;
}

// Climbs from the entity through its host_handle links, setting or clearing the flag and switching
// the glares at each step. The switch sound plays only at a link that has a player and a foley
// entry. The walk also ends when a handle yields no entity.
void headlamps(entity *e, bool on) {
    for (int depth = 0; e && depth < MAX_HOST_DEPTH; ++depth) {
        if (on)
            e->flags |= EF_HEADLAMP;
        else
            e->flags &= ~uint32_t(EF_HEADLAMP);
        const entity_info &c = *entity_class_of(e);
        const int foley = on ? c.headlamp_on_sound : c.headlamp_off_sound;
        if (e->player && foley >= 0) {
            const int s = foley_get_sound(foley, 0);
            if (s >= 0) snd_play(s, 0, 0.0f, 1.0f);
        }
        for (object *g : e->corona_glares)
            glare_switch_headlamp(g, on);
        e = entity_from_handle(e->host_handle);
    }
}

} // namespace

// ---- slots

void entity_start_action(entity *e, int action, float weight, bool primary, bool with_sound) {
    if (!e || !valid_action(action)) return;
    const anim_ref &slot = e->action_anims[action];
    // A negative motion marks an empty slot. Leaving here skips the sound too, so an action that
    // cannot be shown is not heard either.
    if (slot.motion < 0 || !e->mesh) return;
    ymesh_play_action(e->mesh, slot.motion, weight, primary ? 1 : 0);
    if (!with_sound || slot.sound < 0) return;
    const int s = foley_random_sound(slot.sound);
    if (s >= 0) snd_play_3d(s, e->pos, 1.0f, 0);
}

void entity_start_action_of(int32_t handle, int action) {
    if (action < 0) return;
    entity_start_action(entity_from_handle(handle), action, 1.0f, true, true);
}

bool entity_action_is_playing(const entity *e, int action) {
    if (!e || !valid_action(action) || !e->mesh) return false;
    const int motion = e->action_anims[action].motion;
    return motion >= 0 && ymesh_get_action_time_left(e->mesh, motion) != 0.0f;
}

void entity_set_state(entity *e, int state, float blend) {
    if (!e) return;
    if (state < 0 || state >= ENTITY_NUM_STATES || e->state_anims[state].motion < 0)
        state = ES_STAND;
    if (e->state_anims[state].motion < 0) return;
    if (e->state_blend_time == 0.0f) {
        e->next_state = state;
        e->state_blend_elapsed = 0.0f;
    } else {
        // Carries the weights over when a blend is interrupted. With c = 0.8 and a new blend of
        // 0.5 s, the arriving state becomes the base and elapsed becomes 0.1 s: its share is still
        // 0.8, so nothing jumps. With c = 0.3 the old base stays, elapsed is 0.15 s, and the new
        // state takes over the 0.3 of the one dropped.
        const float c = e->state_blend_elapsed / e->state_blend_time;
        if (c > 0.5f) {
            // The arriving state has mostly arrived: it becomes the base.
            e->state = e->next_state;
            e->next_state = state;
            e->state_blend_elapsed = (1.0f - c) * blend;
        } else {
            e->next_state = state;
            e->state_blend_elapsed = c * blend;
        }
    }
    e->state_blend_time = blend;
}

bool entity_state_is(const entity *e, int state) {
    return e && (e->state == state || e->next_state == state);
}

void entity_apply_state_weights(entity *e) {
    if (!e || !e->mesh) return;
    ymesh_stop_all_states(e->mesh);
    auto motion = [e](int s) {
        return s >= 0 && s < ENTITY_NUM_STATES ? e->state_anims[s].motion : -1;
    };
    const int from = motion(e->state);
    if (e->state_blend_time <= 0.0f) {
        if (from >= 0) ymesh_set_state_weight(e->mesh, from, 1.0f);
        return;
    }
    const int to = motion(e->next_state);
    if (from < 0 || to < 0) return;
    // With 0.05 s of a 0.2 s blend gone, k is 0.25: the old state keeps 0.75 and the new one gets
    // 0.25. The clamp holds both weights within 0 to 1 if elapsed overshoots.
    const float k = std::clamp(e->state_blend_elapsed / e->state_blend_time, 0.0f, 1.0f);
    ymesh_set_state_weight(e->mesh, from, 1.0f - k);
    ymesh_set_state_weight(e->mesh, to, k);
}

bool entity_in_combat_pose(const entity *e) {
    if (!e) return false;
    // The order decides. The flag wins even for an unarmed entity; after that a weapon is
    // required, and use by a player outranks the AI's mode. Fleeing, alarm and relaxing then veto
    // the stance before the readying and ready flags are looked at.
    if (e->flags & EF_COMBAT_POSE) return true;
    const ai_info &ai = e->ai;
    if (!ai_is_armed(ai)) return false;
    if (obj_is_used_by_player(const_cast<entity *>(e))) return true;
    if (ai.mode == AI_MODE_FLEE || ai.mode == AI_MODE_ALARM) return false;
    if (ai.flags & AI_FLAG_RELAXING) return false;
    if ((ai.flags & AI_FLAG_READYING) && !entity_is_dying(e)) return true;
    return ai.flags & AI_FLAG_WEAPON_READY;
}

void entity_set_weapon_anims(entity *e, int weapon) {
    if (!e || weapon < 0 || weapon >= MAX_WEAPON_TYPES || !character_class(e)) return;
    if (is_fixed(weapon, WEAPON_MACHINE_PISTOL_SPECIAL) &&
        weapon_fixed_type[WEAPON_MACHINE_PISTOL] >= 0)
        weapon = weapon_fixed_type[WEAPON_MACHINE_PISTOL];
    // Both tables start again from the class's own slots. Without this, slots filled by the
    // previous weapon would survive wherever the new one has an empty entry.
    std::copy(std::begin(e->state_anims_base), std::end(e->state_anims_base), e->state_anims);
    std::copy(std::begin(e->action_anims_base), std::end(e->action_anims_base), e->action_anims);
    if (const anim_ref *states = e->weapon_state_anims[weapon])
        for (int s = 0; s < ENTITY_NUM_STATES; ++s)
            if (states[s].motion >= 0) e->state_anims[s] = states[s];
    if (const anim_ref *actions = e->weapon_action_anims[weapon])
        for (int a = 0; a < ENTITY_NUM_ACTIONS; ++a)
            if (actions[a].motion >= 0) e->action_anims[a] = actions[a];
}

int entity_find_action_by_name(const entity *e, const char *name) {
    if (!e || !name || !character_class(e)) return -1;
    // A slot holds the list entry named as its action, wherever it came from.
    for (int a = 0; a < ENTITY_NUM_ACTIONS; ++a)
        if (e->action_anims[a].index >= 0 && str_icmp(entity_action_name(a), name) == 0) return a;
    return -1;
}

int entity_set_skin(entity *e, const char *name) {
    if (!e || !name) return -1;
    const entity_info &mc = mesh_class_of(e);
    return obj_find_name_in_list(e->mesh, mc.skin_count, mc.skins, name);
}

// ---- flinches and fidgets

void entity_flinch(entity *e) {
    if (!e || entity_is_dying(e) || pending(e->flinch_timer)) return;
    if (e->player && camera_mode(e->player) == 0) return;
    const ai_info &ai = e->ai;
    if (!ai_weapon_ready(ai) && e->action_anims[EA_IDLE_TO_READY].motion >= 0) return;
    if (ai_unholster_pending(ai) || !ai_unholster_done(ai)) return;
    if (entity_action_is_playing(e, EA_FIRE_STAND) ||
        entity_action_is_playing(e, EA_ALT_FIRE_STAND))
        return;
    // flinch_action may already name a body part's flinch. A value outside the chest to right-leg
    // range, such as the -1 left by entity_flinch_playing, is replaced by a general flinch that
    // fits the stance.
    int action = e->flinch_action;
    if (action < EA_FLINCH_CHEST || action > EA_FLINCH_LEG_RIGHT)
        action = entity_in_combat_pose(e) ? EA_FLINCH_ATTACK_STAND : EA_FLINCH_STAND;
    const int motion = e->action_anims[action].motion;
    if (motion < 0) return;
    entity_weapon_off(e->handle, ai.weapon);
    e->flinch_action = action;
    entity_start_action(e, action, 1.0f, false, true);
    timestamp_set_random(e->flinch_timer, 1000, 2000);
    const float length = e->mesh ? ymesh_get_action_length(e->mesh, motion) : 0.0f;
    // Holds fire for the flinch and a quarter second more: a motion of 0.8 s gives 800 + 250 =
    // 1050 ms. The flinch timer is separate and keeps the next flinch away for one to two seconds.
    timestamp_set(e->ai.fire_delay_timer, ms_rounded(length) + 250);
}

// A query with a side effect: once the action has run out, flinch_action goes back to -1, so
// entity_flinch does not reuse the old choice.
bool entity_flinch_playing(entity *e) {
    if (!e || !e->mesh || e->flinch_action == -1) return false;
    if (entity_action_is_playing(e, e->flinch_action)) return true;
    e->flinch_action = -1;
    return false;
}

void entity_reset_idle_timer(entity *e) {
    if (e) timestamp_set_random(e->idle_timer, 30000, 60000);
}

void entity_idle_fidget(entity *e) {
    if (!e || (e->object::flags & OF_PLAYER) || (e->flags & EF_CROUCHING)) return;
    if (e->ai.mode != AI_MODE_INERT && e->ai.mode != AI_MODE_WAITING) return;
    const bool cutscene = cutscene_is_playing();
    // Speech, a state other than standing and cutscenes push the timer on, so a fidget does not
    // burst out the moment they end; the wait starts over at 30 to 60 seconds.
    if (entity_voice_playing(e) || !entity_state_is(e, ES_STAND) || cutscene) {
        entity_reset_idle_timer(e);
        return;
    }
    if (!timestamp_elapsed(e->idle_timer)) return;
    entity_reset_idle_timer(e);
    // Nobody saw the room last frame: the timer runs on, nothing plays.
    if (!e->room || !e->room->visible) return;
    // Gathers the filled slots so that gaps are not drawn: with just the first and third idle
    // present, n is 2 and the remainder picks one of those two. The array has room for EA_IDLE_1
    // to EA_IDLE_4, which must stay consecutive.
    int candidates[4], n = 0;
    for (int a = EA_IDLE_1; a <= EA_IDLE_4; ++a)
        if (e->action_anims[a].motion >= 0) candidates[n++] = a;
    if (n == 0) return;
    e->fidget_action = candidates[crt_rand() % n];
    entity_start_action(e, e->fidget_action, 1.0f, false, true);
}

// ---- voice

int entity_say(entity *e, int sound, bool no_lip_sync) {
    if (!e || sound == -1 || entity_is_dying(e)) return 0;
    // One voice per entity: the old line is cut before the new handle overwrites it, or it could
    // no longer be stopped through this entity.
    entity_stop_voice(e);
    if (!no_lip_sync && character_class(e) && !split_screen()) {
        // A timer of 0 ms lets entity_update_speech_action start a speaking action at once, while
        // lip_sync_time counts down there from the sound's length.
        timestamp_set(e->voice_timer, 0);
        e->lip_sync_time = snd_get_length(sound);
    }
    e->voice_sound = snd_play_3d(sound, e->eye_pos, 1.0f, 0);
    return e->voice_sound;
}

bool entity_voice_playing(const entity *e) {
    return e && e->voice_sound >= 0 && snd_is_playing(e->voice_sound);
}

void entity_stop_voice(entity *e) {
    if (!e) return;
    if (e->voice_sound >= 0) snd_stop(e->voice_sound);
    e->voice_sound = -1;
}

// ---- headlamps, the hover loop, helmets

void entity_headlamp_on(entity *e) {
    headlamps(e, true);
}

void entity_headlamp_off(entity *e) {
    headlamps(e, false);
}

void entity_update_fly_sound(entity *e) {
    // Muted but kept: the handle survives so that the volume can come back when the flag is
    // cleared. A dying entity, in contrast, gives up its handle, and later calls end at the test
    // for it.
    if (e->flags2 & EF2_SHIELD_OFF) {
        if (e->fly_sound_loop >= 0) snd_set_looping_volume(e->fly_sound_loop, 0.0f);
        return;
    }
    if (entity_is_dying(e)) {
        if (e->fly_sound_loop >= 0) snd_set_looping_volume(e->fly_sound_loop, 0.0f);
        e->fly_sound_loop = -1;
        return;
    }
    if (e->fly_sound_loop < 0) return;
    const entity_info &c = *entity_class_of(e);
    const float v = e->motion.max_speed > 0.01f
                        ? vector_length(e->physics_info.velocity) / e->motion.max_speed
                        : 0.0f;
    float volume = 0.0f;
    // With a minimum of 0.3 and a top speed of 20, speed 4 (share 0.2) is lifted to 0.3, speed 10
    // gives 0.5 and anything above 20 stays at 1. The entity of a player in camera mode 0 stays
    // silent.
    if (!(e->player && camera_mode(e->player) == 0))
        volume = v < c.min_fly_sound_volume ? c.min_fly_sound_volume : std::min(v, 1.0f);
    if (e->ai.mode == AI_MODE_INERT && c.use_type != USE_VEHICLE) volume = 0.0f;
    snd_set_looping_volume(e->fly_sound_loop, volume);
    snd_set_looping_pos(e->fly_sound_loop, e->pos);
}

void entity_knock_off_helmet(entity *e, object *projectile) {
    if (!e || !projectile) return;
    vector dir = projectile->orient.fvec;
    // Adding 1 to the height lifts the flight: a level shot, (0, 0, 1), becomes (0, 1, 1), 45
    // degrees upward. The helmet also takes on half the wearer's velocity.
    dir.y += 1.0f;
    vector_normalize_safe(dir);
    entity_debris d;
    vector_random_in_cone(d.velocity, dir, 0.992f);
    d.velocity = d.velocity * 4.0f + e->physics_info.velocity * 0.5f;
    vector_random_unit(d.spin);
    d.spin *= frand_range(10.0f, 25.0f);
    const entity_info &c = *entity_class_of(e);
    const int prop = mesh_class_of(e).helmet_prop;
    if (prop < 0 || !e->helmet_mesh) return;
    if (e->mesh &&
        ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, &d.orient, &d.pos)) {
        d.mesh_file = c.helmet_mesh_file.c_str();
        d.mass = 0.4f;
        d.life_ms = 20000;
        d.sound_set = material_find("helmet clatter");
        debris_from_entity(d);
    }
    e->flags &= ~uint32_t(EF_HELMET);
}

bool entity_has_helmet(const entity *e) {
    return e && e->helmet_mesh && (e->flags & EF_HELMET);
}

int entity_lod_at_distance(int class_index, float d) {
    const entity_info *c = entity_class_get(class_index);
    if (!c) return -1;
    int lod = 0;
    // The count is capped at ENTITY_MAX_LODS. The walk stops at the first distance not reached, so
    // the list must ascend: with 10, 30, 60 a distance of 30 gives 2, since an equal value counts
    // as reached.
    const int n = std::min(c->lod_count, ENTITY_MAX_LODS);
    while (lod < n && d >= c->lod_distances[lod])
        ++lod;
    return lod;
}

int entity_lod_index(const vector &pos, int class_index) {
    return entity_lod_at_distance(class_index, gr_3d_size(&pos));
}

// ---- placing

namespace {

void player_placed(player *p) {
    if (p) game_player_head_of(p)->fade_elapsed = 0.0f;
}

STAND_IN(entity_player_placed, void(player *p));

} // namespace

void entity_placed(entity *e) {
    if (!e) return;
    if (const climb_region *r = level_find_climb_region(e->pos)) entity_set_climb(e, r);
    e->handgun_spread_factor = 1.0f;
    e->muzzle_light = e->move_sound = e->fly_sound_loop = e->voice_sound = -1;
    e->drill_craters = 0;
    if (e->player) STAND_IN_OR(entity_player_placed, player_placed)(e->player);
    // A body made for this level has its effects already: add none twice.
    const entity_info &c = *entity_class_of(e);
    if (e->thruster_fx.count == 0) entity_create_thrusters(e, c);
    if (e->corona_glares.count == 0) entity_create_coronas(e, c);
    // The lamps go out only when the local player rides in this entity; the call also clears those
    // of the hosts above it.
    if (entity_local_player && entity_local_player->host_handle == e->handle)
        entity_headlamp_off(e);
}
