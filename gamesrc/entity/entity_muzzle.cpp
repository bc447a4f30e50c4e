// The eye, the hands and muzzles, aiming, continuous fire and the progress
// of a reload.

#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/player_camera.h"
#include "gamesrc/entity/entity_weapon_internal.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/particle/explosion.h"
#include "g_solid/collide.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/sound/snd.h"

#include <algorithm>

using namespace entity_weapon_detail;

namespace {

// These three states count as crouched. entity_update_eye asks this of both the present and the
// next state, so a blend between two crouched states leaves the eye's height alone.
bool crouch_state(int s) {
    return s == ES_CROUCH || s == ES_ATTACK_CROUCH || s == ES_ATTACK_CROUCH_WALK;
}

// A prop of a weapon's third-person mesh, looked up once.
int tp_prop(weapon_info &wi, int32_t &cache, const char *name) {
    // Without a mesh the cache stays as it was. A negative cache means not found yet, so a name
    // that gave a negative index is looked up again at the next call.
    if (!wi.tp_mesh) return -1;
    if (cache < 0) cache = ymesh_find_prop(wi.tp_mesh, name);
    return cache;
}

// A negative prop or a missing mesh gives false before pos and orient are touched, so callers can
// pass on an index that was never found.
bool prop_world(entity *e, int prop, vector &pos, matrix &orient) {
    return e->mesh && prop >= 0 &&
           ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, &orient, &pos);
}

// The fallback muzzle of a body without a usable prop: a point on the eye's own line of sight, so
// the shot still goes where the entity looks.
void before_eye(const entity *e, float ahead, vector &pos, matrix &orient) {
    orient = e->eye_orient;
    pos = e->eye_pos + e->eye_orient.fvec * ahead;
}

// A point moved into the plane through the eye across its forward axis.
vector onto_eye_plane(const entity *e, const vector &p) {
    const vector &f = e->eye_orient.fvec;
    // Takes away the part of p that lies ahead of the eye. With the eye at the origin looking
    // along z, p = (0.2, -0.1, 0.7) has a dot product of 0.7 and becomes (0.2, -0.1, 0). This
    // needs fvec to have length 1.
    return p - f * vector_dot(p - e->eye_pos, f);
}

// The body of the player who rides or is the entity; null when missing.
entity *using_body(entity *e) {
    // A player's body is its own answer; for a ridden entity the way goes through the player who
    // uses it to that player's body. The type is tested before the cast.
    if (e->object::flags & OF_PLAYER) return e;
    player *p = obj_get_using_player(e);
    object *o = obj_from_handle(game_player_entity(p));
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}

bool continuous(const weapon_info &wi) {
    return wi.flags & (WIF_CONTINUOUS_FIRE | WIF_ALT_CONTINUOUS_FIRE);
}

void start_flame_pair(entity *e) {
    // A negative youfired means there is no emitter pair yet. The test makes repeated calls
    // harmless, as a second pair would overwrite the handle of the first.
    if (e->youfired < 0) e->youfired = youfired_emitters_fire(e->handle, e->pos, e->orient.fvec);
}

} // namespace

namespace entity_weapon_detail {

// The camera's view comes first; the eye of the player's body serves when there is none. With no
// body either, the result is false.
bool entity_player_view_pos(player *p, vector &out) {
    matrix m;
    if (entity_camera_view_of_player(p, &out, &m)) return true;
    object *body = obj_from_handle(game_player_entity(p));
    if (!body) return false;
    return obj_get_eye_pos(body, out);
}

// Seat 1 is the gunner's, so fewer than two seats must be turned away before seats[1] is read. The
// result is also null when the gunner is an entity without a player.
player *jeep_gunner_player(const entity *e) {
    const entity_info *c = entity_class_of(e);
    if (!c || !(c->flags & ECF_JEEP) || e->seats.count < 2) return nullptr;
    object *o = obj_from_handle(e->seats[1]->occupant);
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o)->player : nullptr;
}

// A negative foley, or an entry that yields no sound, gives -1, which callers store as "nothing
// plays".
int play_foley(entity *e, const vector &pos, int foley) {
    const int s = foley >= 0 ? foley_random_sound(foley) : -1;
    return s >= 0 ? obj_play_sound(e, pos, s, 1.0f, 0.0f) : -1;
}

} // namespace entity_weapon_detail

// ---- eye and muzzles

void entity_update_eye(entity *e) {
    // The flags are read from the entity's own class, the prop and the eye offsets from the class
    // that mesh_class_of gives. With no eye prop the eye sits at the entity's origin.
    const entity_info &c = *entity_class_of(e);
    const entity_info &mc = mesh_class_of(e);
    if (mc.eye_prop < 0 || (c.flags2 & ECF2_DROOLS_SLIME)) {
        e->eye_pos = e->pos;
        return;
    }
    // A linked eye is read from the posed mesh, so it follows the animation; the crouch blend
    // below is not used for it.
    if (c.flags2 & ECF2_LINKED_EYE) {
        matrix m;
        if (!prop_world(e, mc.eye_prop, e->eye_pos, m)) e->eye_pos = e->pos;
        return;
    }
    // k: the crouched share of the eye's height.
    float k = crouch_state(e->state) ? 1.0f : 0.0f;
    // During a blend into or out of a crouch the eye slides between the two heights. With 0.1 s of
    // 0.4 s gone, crouching down gives k = 0.25 and standing up gives 1 - 0.25 = 0.75. The clamp
    // holds k in range when the elapsed time passes the blend time.
    if (e->state_blend_time > 0.0f && e->next_state >= 0 &&
        crouch_state(e->state) != crouch_state(e->next_state)) {
        k = std::clamp(e->state_blend_elapsed / e->state_blend_time, 0.0f, 1.0f);
        if (crouch_state(e->state)) k = 1.0f - k;
    }
    // The offset is mixed in the body's own axes and then turned into the world's, so it leans and
    // turns with the body.
    const vector local = mc.eye_offset * (1.0f - k) + mc.crouch_eye_offset * k;
    vector world;
    vector_unrotate(world, local, e->orient);
    e->eye_pos = e->pos + world;
}

// Returns 0 on success and -1 otherwise, with the outputs untouched on -1. Each output may be
// null. The index counts the class's hand props, and hand_pos differs from weapon_pos by the
// grip's offset.
int entity_get_weapon_prop_pos(entity *e, int index, vector *hand_pos, vector *weapon_pos,
                               matrix *orient) {
    const entity_info &mc = mesh_class_of(e);
    weapon_info *wi = entity_weapon_class_get(e->ai.weapon);
    if (index < 0 || index >= mc.primary_weapon_props.count || !wi || !wi->tp_mesh) return -1;
    vector hand;
    matrix m;
    if (!prop_world(e, mc.primary_weapon_props.items[index], hand, m)) return -1;
    // The weapon mesh sits so that its grip lies in the hand.
    vector at = hand;
    vector grip;
    matrix grip_orient;
    const int g = tp_prop(*wi, wi->tp_grip_prop, "grip_1");
    // The grip's offset is turned into world axes and taken from the hand. With the hand at x = 5
    // and the grip 0.25 along that axis, the mesh's origin goes to 4.75. Without a grip prop the
    // origin itself lies in the hand.
    if (g >= 0 && ymesh_get_prop_transform(wi->tp_mesh, g, &grip, &grip_orient)) {
        vector offset;
        vector_unrotate(offset, grip, m);
        at = hand - offset;
    }
    if (hand_pos) *hand_pos = hand;
    if (weapon_pos) *weapon_pos = at;
    if (orient) *orient = m;
    return 0;
}

// The caller must fill orient first, since several paths leave it as it came: a flinch, a target
// at the muzzle itself, or a target too far off the eye's axis.
void entity_aim_muzzle(entity *e, const vector &muzzle, matrix *orient) {
    if (obj_is_used_by_player(e)) {
        *orient = e->eye_orient;
        return;
    }
    if (entity_flinch_playing(e)) return;
    object *t = obj_from_handle(e->ai.target);
    if (!t) {
        *orient = e->eye_orient;
        return;
    }
    const vector aim = t->type == OBJ_ENTITY ? static_cast<entity *>(t)->eye_pos : t->pos;
    vector d = aim - muzzle;
    // A zero vector has no direction to normalize.
    if (vector_is_zero(d)) return;
    vector_normalize(d);
    // The muzzle turns to the target only within about 37 degrees of the eye's forward axis
    // (cosine 0.8), so a body does not shoot sideways or behind itself.
    if (vector_dot(d, e->eye_orient.fvec) > 0.8f)
        matrix_from_fvec_uvec(*orient, d, e->eye_orient.uvec);
}

// Finds the muzzle through the hand that holds the weapon, then lets entity_aim_muzzle correct the
// direction. If a prop is missing along the way, the point 0.3 ahead of the eye is used and its
// direction stays the eye's.
void entity_get_muzzle(entity *e, int weapon, vector *pos, matrix *orient) {
    const entity_info &mc = mesh_class_of(e);
    weapon_info *wi = entity_weapon_class_get(weapon);
    const bool primary = !entity_weapon_class_is_secondary(weapon);
    const int muzzle = wi ? tp_prop(*wi, wi->tp_muzzle_prop, "muzzle_1") : -1;
    if (muzzle >= 0 && mc.primary_weapon_props.count > 0) {
        const auto &hands = primary ? mc.primary_weapon_props : mc.secondary_weapon_props;
        int index = primary ? e->ai.muzzle_index : e->ai.muzzle_prop;
        // A muzzle count past the hands' comes back to the first hand.
        if (index < 0 || index >= hands.count) index = 0;
        vector hand, local;
        matrix m, local_orient;
        // The index falls back to 0 even for an empty list, so the count is tested again before
        // the item is read.
        if (hands.count > 0 && prop_world(e, hands.items[index], hand, m) &&
            ymesh_get_prop_transform(wi->tp_mesh, muzzle, &local, &local_orient)) {
            vector offset;
            vector_unrotate(offset, local, m);
            *pos = hand + offset;
            *orient = m;
            entity_aim_muzzle(e, *pos, orient);
            return;
        }
    }
    before_eye(e, 0.3f, *pos, *orient);
}

// The muzzle of a weapon that is part of the body's mesh. Both branches end in entity_aim_muzzle,
// so the orientation set before it is what remains when that finds no better aim.
void entity_get_body_muzzle(entity *e, vector *pos, matrix *orient, int index, bool primary) {
    const entity_info &c = *entity_class_of(e);
    const entity_info &mc = mesh_class_of(e);
    const auto &props = primary ? mc.primary_props : mc.secondary_props;
    matrix m;
    if (index >= 0 && index < props.count && prop_world(e, props.items[index], *pos, m)) {
        *orient = e->eye_orient;
        const object *t = obj_from_handle(e->ai.target);
        // This points straight at the target's position however far the eye is turned away. The
        // zero test avoids building a matrix from no direction.
        if ((c.flags2 & ECF2_DROOLS_SLIME) && t && !vector_is_zero(t->pos - *pos))
            matrix_from_fvec(*orient, t->pos - *pos);
    } else {
        before_eye(e, 0.3f, *pos, *orient);
    }
    entity_aim_muzzle(e, *pos, orient);
}

// The rules are tried in order and the first that applies wins: the camera of mode 2, the eye for
// a weapon that fires from it, the first-person gun, then the held weapon's mesh or the body's own
// props. The weapon argument decides the from-eye rule; the mesh is that of the weapon held in the
// primary or alternate slot.
void entity_get_muzzle_pos(entity *e, int weapon, vector *pos, matrix *orient, int body_muzzle,
                           bool primary) {
    player *p = e->player;
    const weapon_info *wi = entity_weapon_class_get(weapon);
    const bool from_eye = wi && (wi->flags & WIF_FROM_EYE);
    // A rule that finds nothing leaves the eye.
    *pos = e->eye_pos;
    *orient = e->eye_orient;
    if (p && camera_mode(p) == 2 && entity_camera_view_of_player(p, pos, orient)) return;
    // Position and orientation are set again because the camera query above was handed the same
    // outputs.
    if (p && from_eye) {
        *pos = e->eye_pos;
        *orient = e->eye_orient;
        return;
    }
    if (from_eye && obj_is_player(e)) {
        if (const entity *body = using_body(e)) before_eye(body, 0.2f, *pos, *orient);
        return;
    }
    vector fp;
    // The gun gives just the position, and the direction stays the eye's. Moving the point back
    // into the eye's plane keeps a barrel that pokes through a wall from starting the shot beyond
    // it.
    if (p && entity_weapon_hook.fpgun_get_muzzle_pos(p, &fp, nullptr)) {
        *pos = onto_eye_plane(e, fp);
        *orient = e->eye_orient;
        return;
    }
    const int held = primary ? e->ai.weapon : e->ai.alt_weapon;
    const weapon_info *hw = entity_weapon_class_get(held);
    if (!hw || !hw->tp_mesh) {
        entity_get_body_muzzle(e, pos, orient, body_muzzle, primary);
        return;
    }
    entity_get_muzzle(e, held, pos, orient);
    if (e->object::flags & OF_PLAYER) *pos = onto_eye_plane(e, *pos);
}

// ---- continuous fire

bool entity_weapon_is_firing(int32_t handle, int weapon) {
    const entity *e = entity_from_handle(handle);
    // valid_type must come before the array is indexed.
    return valid_type(weapon) && e && e->ai.weapon_on[weapon];
}

// Can be called again while the weapon fires. Flags, timers and the start sound are handled when
// it goes from off to on; the loop sound and the flame are looked after on later calls too. A
// reloading entity is refused.
void entity_weapon_on(int32_t handle, int weapon, bool alternate) {
    entity *e = entity_from_handle(handle);
    if (!valid_type(weapon) || !e || entity_is_reloading(e)) return;
    ai_info &ai = e->ai;
    // Remembered before the flag is set, since the start sound further down still needs to know
    // whether this call turned the weapon on.
    const bool was_on = ai.weapon_on[weapon];
    if (!was_on) {
        ai.weapon_on[weapon] = 1;
        timestamp_reset(ai.weapon_off_timer);
        if (alternate)
            ai.flags |= AI_FLAG_ALT_FIRE;
        else
            ai.flags &= ~uint32_t(AI_FLAG_ALT_FIRE);
        timestamp_set_random(ai.hold_fire_timer, 300, 1300);
    }
    const weapon_info *wi = entity_weapon_class_get(weapon);
    // A dedicated server has the firing state set by now and leaves before the sounds and the
    // flame.
    if (game_is_dedicated() || !wi) return;
    const entity_info &c = *entity_class_of(e);

    if (!was_on && wi->start_sound >= 0) {
        const int s = foley_get_sound(wi->start_sound, 0);
        vector at;
        entity_get_muzzle_sound_pos(e, at);
        if (s >= 0) snd_play_3d(s, at, 1.0f, 0);
    }
    // -1 means no loop sound is held. The tail of the last burst is cut first, so that it does not
    // play over the new loop.
    if (e->engine_sound == -1) {
        if (wi->stop_sound >= 0 && e->one_shot_sound >= 0 && snd_is_playing(e->one_shot_sound)) {
            snd_stop(e->one_shot_sound);
            e->one_shot_sound = -1;
        }
        if (c.flags & ECF_FIGHTER) {
            // The frame starts the loop when this runs out.
            if (e->engine_sound_timer.value < 0)
                timestamp_set(e->engine_sound_timer, static_cast<int>(wi->start_delay * 1000.0f));
        } else {
            // The class's own sound goes before the weapon's. If nothing could be played,
            // engine_sound stays -1 and the next call tries again.
            const int set = c.force_launch_sound >= 0 ? c.force_launch_sound
                            : alternate               ? wi->alt_launch_sound
                                                      : wi->launch_sound;
            e->engine_sound = play_foley(e, e->eye_pos, set);
            if (in_netgame() && (e->flags2 & EF2_DAMAGE_AMP))
                obj_play_sound(e, e->pos, 85, 1.0f, 0);
        }
    }
    if (is_fixed(weapon, WEAPON_RIOT_STICK)) {
        entity_start_action(e, EA_ALT_FIRE_STAND, 1.0f, false, false);
        if (wi->impact_delay[0] > 0.0f)
            timestamp_set(ai.launch_timers[0], ms_rounded(wi->impact_delay[0]));
        if (wi->alt_impact_delay[0] > 0.0f)
            timestamp_set(ai.launch_timers[1], ms_rounded(wi->alt_impact_delay[0]));
        const bool alt_sound = alternate && wi->launch_sound >= 0;
        play_foley(e, e->pos, alt_sound ? wi->alt_launch_sound : wi->launch_sound);
        if (in_netgame() && (e->flags2 & EF2_DAMAGE_AMP)) obj_play_sound(e, e->pos, 85, 1.0f, 0);
        timestamp_set(ai.next_shot_timer, ms_rounded(wi->alt_fire_wait));
    }
    // An existing emitter pair is switched on again instead of being made anew, then placed at
    // once. The placing can turn the weapon off, so it may already be off when this returns.
    if (wi->flags2 & WIF2_FLAME) {
        if (e->youfired < 0)
            start_flame_pair(e);
        else
            youfired_set_active(e->youfired, true);
        entity_update_flame_emitter(e);
    }
}

// Works on the held weapon and makes the emitters if there are none, without asking whether it is
// a flame weapon: the caller has to know that.
void entity_update_flame_emitter(entity *e) {
    const int w = e->ai.weapon;
    if (!valid_type(w) || !e->ai.weapon_on[w]) return;
    start_flame_pair(e);
    vector at;
    matrix m;
    if (player *p = e->player) {
        if (!entity_weapon_hook.fpgun_get_prop(p, FP_PROP_MUZZLE, &at, &m)) return;
        // The point drawn back by 0.5 is both the end of the wall test from the eye and the place
        // where the flame starts.
        at -= e->eye_orient.fvec * 0.5f;
        // The muzzle inside a wall puts the flame out.
        g_collide_hit hit;
        if (collide_line_level_solid(e->eye_pos, at, CF_FIRST_HIT | CF_SKIP_FLAG7, hit)) {
            entity_weapon_off(e->handle, w);
            return;
        }
    } else {
        entity_get_muzzle(e, w, &at, &m);
    }
    youfired_set_pos(e->youfired, at, m.fvec);
}

// May be called for a weapon that is already off: the sounds are then left alone, while the flags
// are cleared and the flame switched off all the same.
void entity_weapon_off(int32_t handle, int weapon) {
    entity *e = entity_from_handle(handle);
    if (!valid_type(weapon) || !e) return;
    ai_info &ai = e->ai;
    const weapon_info *wi = entity_weapon_class_get(weapon);
    // This has to run before weapon_on is cleared below, as it is what tells a real stop from a
    // repeated call.
    if (ai.weapon_on[weapon] && !game_is_dedicated() && wi && continuous(*wi)) {
        if (e->engine_sound >= 0) snd_stop(e->engine_sound);
        e->engine_sound = -1;
        const int s = wi->stop_sound >= 0 ? foley_get_sound(wi->stop_sound, 0) : -1;
        if (s >= 0) {
            vector at;
            entity_get_muzzle_sound_pos(e, at);
            e->one_shot_sound = snd_play_3d(s, at, 1.0f, 0);
        }
        // A dying character keeps its actions, since stopping them all would cut its death
        // animation.
        if (e->mesh && ymesh_get_type(e->mesh) == YMESH_CHARACTER && !entity_is_dying(e))
            ymesh_stop_all_actions(e->mesh);
    }
    ai.weapon_on[weapon] = 0;
    ai.flags &= ~uint32_t(AI_FLAG_ALT_FIRE);
    if (wi && (wi->flags2 & WIF2_FLAME) && e->youfired >= 0)
        youfired_set_active(e->youfired, false);
    // Comes last, so the check sees the weapon as off.
    if (e->player) entity_weapon_hook.player_check_ammo(e->player);
}

// ---- reload progress

bool fpgun_state_is_current(player *p, int s) {
    // fpgun_shown describes the local player's gun, so for another player the answer is false. A
    // state still being blended to counts as current.
    if (!p || p != local_player || !entity_from_handle(game_player_entity(p))) return false;
    return fpgun_shown.state == s || fpgun_shown.next_state == s;
}

namespace {

// Without a player the reload starts by itself outside netgames only. A player's gun must not be
// changing weapons and, but for the flamethrower, must have finished its firing animations.
bool automatic_reload_allowed(entity *e, int w) {
    player *p = e->player;
    if (!p) return !in_netgame();
    const bool switching = fpgun_pending_weapon(p) != -1;
    if (switching) return false;
    if (is_fixed(w, WEAPON_FLAMETHROWER)) return true;
    const bool loop_fire = fpgun_state_is_current(p, FP_STATE_LOOP_FIRE);
    return !fp_playing(p, FP_ACTION_FIRE) && !fp_playing(p, FP_ACTION_ALT_FIRE) && !loop_fire;
}

} // namespace

// Run for the held weapon: starts a reload when the clip is empty, then carries a running one
// through its timers. The steps below depend on their order, as a changed weapon must end the
// reload before the ammunition is written.
void entity_update_reload(entity *e) {
    ai_info &ai = e->ai;
    const int w = ai.weapon;
    const weapon_info *wi = entity_weapon_class_get(w);
    if (!wi || wi->clip_size_cur <= 0) {
        e->flags &= ~uint32_t(EF_RELOADING);
        return;
    }
    if (ai.clip[w] <= 0 && automatic_reload_allowed(e, w) &&
        // A client asks its server only when there is something to reload;
        // otherwise it would ask again every frame.
        !(client() && e->player && entity_get_reserve_ammo(e, w) <= 0)) {
        // Firing stops before the reload begins, which ends the loop sound and the flame.
        if (ai.weapon_on[w]) entity_weapon_off(e->handle, w);
        entity_reload_weapon(e, true, false);
    }
    if (!entity_is_reloading(e)) return;
    if (entity_is_dying(e)) {
        e->flags &= ~uint32_t(EF_RELOADING);
        return;
    }
    // The timer is reset once it has run out, so one reload drops one clip.
    if (timestamp_elapsed(e->clip_drop_timer)) {
        entity_drop_clip(e, *wi);
        timestamp_reset(e->clip_drop_timer);
    }
    // Changing weapons cancels the reload. The new counts are written only when reload_timer runs
    // out, so the reserve is still whole here.
    if (e->reload_weapon != w) {
        e->flags &= ~uint32_t(EF_RELOADING);
        timestamp_reset(e->zero_drain_timer);
        timestamp_reset(e->reload_timer);
        return;
    }
    if (timestamp_elapsed(e->zero_drain_timer)) {
        if (!in_netgame()) ai.clip[w] = 0;
        timestamp_reset(e->zero_drain_timer);
    }
    if (timestamp_elapsed(e->reload_timer)) {
        // Outside a netgame the counts stored on the entity become the real ones now; in a netgame
        // just the flag and the timer end here.
        if (!in_netgame()) {
            ai.clip[w] = e->reload_clip_ammo;
            if (wi->ammo_type >= 0 && wi->ammo_type < MAX_AMMO_TYPES)
                ai.ammo[wi->ammo_type] = e->reload_reserve_ammo;
        }
        e->flags &= ~uint32_t(EF_RELOADING);
        timestamp_reset(e->reload_timer);
    }
}

void entity_drop_clip(entity *e, const weapon_info &wi) {
    if (string_is_empty(wi.clip_mesh_file)) return;
    vector view;
    // Beyond 8 units from the local player's view (8 * 8 = 64) no clip is made. Without a local
    // view the distance is not tested.
    if (entity_local_player && entity_local_player->player &&
        entity_player_view_pos(entity_local_player->player, view) &&
        vector_distance_squared(view, e->pos) > 64.0f)
        return;
    entity_debris d;
    player *p = e->player;
    matrix m;
    // With no player, or a camera outside first person, the clip starts at the held weapon's mesh.
    // In first person it comes from the gun's clip prop, lowered by 0.6 along the eye's up axis.
    if (!p || camera_mode(p) != 0) {
        vector hand;
        if (entity_get_weapon_prop_pos(e, 0, &hand, &d.pos, &m) != 0) return;
    } else {
        if (!entity_weapon_hook.fpgun_get_prop(p, FP_PROP_CLIP, &d.pos, &m)) return;
        d.pos -= e->eye_orient.uvec * 0.6f;
    }
    d.mesh_file = wi.clip_mesh_file.c_str();
    d.mass = 0.3f;
    d.orient = e->eye_orient;
    // The clip takes over the body's velocity, so one dropped on the run moves along with the
    // runner.
    d.velocity = e->physics_info.velocity;
    d.life_ms = 1000;
    d.sound_set = wi.clip_sound_set;
    debris_from_entity(d);
}
