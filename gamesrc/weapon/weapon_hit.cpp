// What a projectile's contact means: a water surface crossed, the level
// struck (glass, piercing and ricochets, sticking, grenades, craters with
// their blast) or an object struck (shields, sticking, near misses, hit
// zones, damage, piercing, blood and sounds).

#include "g_solid/collide.h"
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "g_solid/g_decal.h"
#include "g_solid/solid.h"
#include "g_solid/types.h"
#include "gamesrc/effects/emitter_sound_list.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/player_camera.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_internal.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_query.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

#include <algorithm>
#include <cmath>

using namespace weapon_detail;

namespace {

// Indexed by difficulty: the chance that a shot at the player may turn into a near miss, before
// the shooter's aim is weighed.
constexpr float NEAR_MISS_CHANCE[4] = {1.0f, 0.7f, 0.5f, 0.4f};
constexpr float NEAR_MISS_MIN_SPEED = 100.0f;
constexpr float GLASS_PUSH = 0.1f;
constexpr float GLASS_BLAST_DAMAGE = 1000.0f; // grenades and flames break any pane
// How far a stuck weapon is backed out of the surface along its normal.
constexpr float STICK_OFFSET = 0.05f;
// Lifts a decal's position slightly off the surface it marks.
constexpr float DECAL_LIFT = 0.001f;
constexpr uint32_t GF_STEAM_PIPE = 0x800;
constexpr int SOUND_INVULNERABLE_HIT = 87;
// Pins the numeric values, so a reordering of the action enum stops the build.
static_assert(EA_DEATH_BLAST_FORWARD == 6 && EA_DEATH_LEG_RIGHT == 15 && EA_FLINCH_CHEST == 24 &&
              EA_FLINCH_LEG_RIGHT == 27);
// Compared with the zone written by entity_hit_zone_factor; hit_object starts from -1, which
// matches none of them.
enum { ZONE_LEG = 0, ZONE_CHEST = 1, ZONE_HEAD = 2 };

// Gives null for a missing object as well as for one of another type, so callers need a single
// test.
entity *entity_of(object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}

// Out-of-range materials such as -1 share entry 0, which keeps the per-material tables in bounds.
int material_index(int m) {
    return m >= 0 && m < MATERIAL_COUNT ? m : 0;
}

// A random sound of a foley entry of a per-material list, the list's first
// entry standing in for a material without one.
int material_sound(const int32_t *list, int material) {
    int s = list[material_index(material)] >= 0 ? foley_random_sound(list[material_index(material)])
                                                : -1;
    // Also reached when the material's own entry yields no sound. If this fails too, the result is
    // negative and play_at stays silent.
    if (s < 0 && list[0] >= 0) s = foley_random_sound(list[0]);
    return s;
}

void play_at(int sound, const vector &at) {
    if (sound >= 0) snd_play_3d(sound, at, 1.0f, 0);
}

vector direction_of(const vector &v) {
    vector d = v;
    vector_normalize_safe(d);
    return d;
}

// Local players whose handle leads to no entity are skipped, so f can use both arguments
// unchecked.
template <class F> void each_local_player(F f) {
    for (int i = 0; i < local_player_count; ++i) {
        player *p = local_players[i];
        entity *e = entity_of(obj_from_handle(game_player_entity(p)));
        if (e) f(p, e);
    }
}

void shake(player *p, float amplitude, float seconds) {
    entity_camera_shake_player(p, amplitude, seconds);
}

// Takes the liquid bit out of the collision filter, so a shot that has crossed the surface is not
// stopped by it again.
void clear_liquid_query(weapon_obj *w) {
    w->physics_info.contact.liquid = 0;
    w->physics_info.filter &= ~uint32_t(G_COLLIDE_LIQUID);
}

// ---- water

void hit_liquid(weapon_obj *w, const weapon_info &wi, const collide_info &c) {
    const int clip = bullet_damage(wi) ? yclip_bullet_splash : yclip_splash_medium;
    // Twice the reach but at least 0.5: a reach of 0.1 gives 0.5, a reach of 0.4 gives 0.8.
    const float radius = std::max(2.0f * w->physics_info.reach, 0.5f);
    yclip_create(clip, w->room, nullptr, &c.pos, radius, -1, nullptr, true);
    if (wi.flags & WIF_TORPEDO) w->life = 0.0f;
    w->water_bits |= WWF_CROSSED;
    // A shot already under water is on its way out, otherwise it is going in. On the way out
    // WWF_HIT_RECORDED is set too, which keeps a later hit on the level from replacing cross_pos
    // in weapon_collide.
    if (w->water_bits & WWF_UNDERWATER) {
        w->water_bits &= ~uint32_t(WWF_IN_WATER);
        w->water_bits |= WWF_HIT_RECORDED;
        w->cross_pos = c.pos;
    } else {
        w->water_bits |= WWF_IN_WATER;
        w->cross_pos = c.pos;
        w->last_pos = c.pos;
    }
    if (wi.flags & WIF_INFRARED) w->thrust_left = 0.0f;
}

// ---- sticking

void embed_mesh(weapon_obj *w, const weapon_info &wi) {
    // Without an embedded mesh the weapon keeps the one it flew with.
    if (string_is_empty(wi.embedded_mesh_file)) return;
    obj_release_mesh(w);
    w->mesh = nullptr;
    // An effect mesh starts its loop as it loads.
    obj_load_mesh(w, wi.embedded_mesh_file.c_str(), MESH_KIND_ANIM_FX);
}

bool stick_to_level(weapon_obj *w, const weapon_info &wi, const collide_info &c) {
    // A moving object is not stuck to. The contact still counts as handled, and for a sticky
    // weapon weapon_collide answers with a stop.
    if (object *o = obj_from_handle(c.hit_handle); o && !vector_is_zero(o->physics_info.velocity))
        return true;
    physics_info &p = w->physics_info;
    matrix m;
    // Forward points into the surface while the current up vector guides the roll. Subtracting
    // along forward therefore moves the weapon out of the surface.
    matrix_from_fvec_uvec(m, -c.normal, p.cur_orient.uvec);
    const vector at = c.pos - m.fvec * STICK_OFFSET;
    // Object pose, current pose and goal pose are set together, and the time left is cleared, so
    // the physics has no remaining motion to finish this frame.
    w->orient = p.cur_orient = p.goal_orient = m;
    w->pos = p.cur_pos = p.goal_pos = at;
    p.time_left = 0.0f;
    const int m_index = material_index(c.material);
    play_at(wi.stick_sounds[m_index] >= 0 ? wi.stick_sounds[m_index] : wi.stick_sounds[0], at);
    embed_mesh(w, wi);
    p.velocity = p.rot_velocity = p.ang_momentum = {0, 0, 0};
    // Puts the weapon to rest: it leaves active simulation but is marked as in contact, both now
    // and before.
    p.flags &= ~(PF_ACTIVE | PF_REGION_PUSH);
    p.flags |= PF_WAS_IN_CONTACT | PF_IN_CONTACT;
    return true;
}

// Fixes the weapon to an object by storing its pose in the object's own frame, so that it can be
// placed again after the object moves or turns.
void stick_to_object(weapon_obj *w, const weapon_info &wi, const collide_info &c, object *o) {
    matrix m;
    matrix_from_fvec(m, -c.normal);
    w->orient = w->physics_info.cur_orient = w->physics_info.goal_orient = m;
    // A remote charge's lifetime starts afresh when it sticks.
    if (wi.flags & WIF_REMOTE_CHARGE) w->lifetime_left = wi.lifetime_cur;
    embed_mesh(w, wi);
    if (entity *e = entity_of(o); e && entity_frame_hook.ai_on_hit)
        entity_frame_hook.ai_on_hit(e, w->parent_handle, 0.0f, true);
    w->stuck_to = o->handle;
    vector_rotate(w->stuck_pos, c.pos - o->pos, o->orient);
    // Each axis of the weapon is written as its components along the object's right, up and
    // forward vectors. An axis that lies along the object's forward becomes (0, 0, 1).
    for (int i = 0; i < 3; ++i)
        w->stuck_orient[i] = {vector_dot(m[i], o->orient.rvec), vector_dot(m[i], o->orient.uvec),
                              vector_dot(m[i], o->orient.fvec)};
    w->physics_info.flags &= ~PF_ACTIVE;
    // Stops hit_object from sticking the weapon a second time; stuck_to makes it ignore later
    // object contacts altogether.
    w->proj_flags |= WPF_STUCK;
}

// ---- the level

bool riot_stick_looping(const weapon_obj *w) {
    // While a player's riot stick is in its looping fire state, hit_world ends the projectile at
    // once, with no effects or damage on the level.
    entity *s = shooter_entity(w);
    return s && s->player && weapon_is_riot_stick(s->ai.weapon) &&
           fpgun_state_is_current(s->player, FP_STATE_LOOP_FIRE);
}

// The result is true on every path, so the projectile outlives the pane whether or not the glass
// breaks.
bool hit_glass(weapon_obj *w, const weapon_info &wi, const collide_info &c) {
    // Moves the weapon a little past its goal position along its heading, to carry it beyond the
    // pane.
    obj_set_pos(w, w->physics_info.goal_pos + w->orient.fvec * GLASS_PUSH);
    if (!dedicated()) weapon_impact_effects(w, false, true);
    // A remote charge leaves the pane's life untouched.
    if (wi.flags & WIF_REMOTE_CHARGE) return true;
    g_room *pane = c.face->room;
    const bool heavy = is_fixed(w->weapon_type, WEAPON_GRENADE) || (wi.flags2 & WIF2_FLAME);
    // The life belongs to the pane's room, so hits add up: with a life of 50 and a damage of 20 it
    // goes 30, 10, -10 and breaks on the third hit.
    pane->life -= heavy ? GLASS_BLAST_DAMAGE : wi.damage;
    if (pane->life <= 0.0f) glass_weapon_hit(pane->faces.first, c.pos, w->orient.fvec);
    return true;
}

// Returns true when the projectile goes on and false when weapon_collide is to remove it. The
// order of the tests decides which rule wins for a weapon with several traits: glass comes before
// piercing, and piercing before sticking.
bool hit_world(weapon_obj *w, const weapon_info &wi, const collide_info &c) {
    if (riot_stick_looping(w)) return false;
    const bool sticky = wi.flags & WIF_STICKY;
    // Sticky weapons skip the glass handling and reach the tests below.
    if (c.face && g_face_is_breakable(c.face) && !sticky) return hit_glass(w, wi, c);
    if (wi.flags & WIF_PIERCING) {
        bool stopped = true, ricochet = false;
        vector exit{0, 0, 0}, exit_normal{0, 0, 0};
        weapon_pierce_world(w, c.pos, stopped, ricochet, exit, exit_normal);
        // exit and exit_normal are filled in only when the shot went right through, so they are
        // used in this case alone.
        if (!stopped && !ricochet) {
            // The jet leans halfway between the surface normal and the way back to the shooter. A
            // head-on hit gives the plain normal; a grazing one tilts it and shortens it to about
            // 0.7.
            if (c.face && (c.face->attr.flags & GF_STEAM_PIPE))
                emitter_sound_list_add(&emitter_sound_list_game, c.face->room, c.pos,
                                       (c.normal - w->orient.fvec) * 0.5f, "pipesteam", "steam");
            // Marks the far side of the wall, where the shot came out; the near side gets its
            // decal from weapon_impact_effects.
            weapon_impact_decal(w->weapon_type, exit, {0, 0, 0}, exit_normal, -1, false, false);
        }
        if (!dedicated()) weapon_impact_effects(w, ricochet, true);
        return !stopped;
    }
    if (sticky) return stick_to_level(w, wi, c);
    // Both kinds of grenade stay alive here. A contact grenade gets a negative life, while another
    // plays its impact sound without decals or clips and is bounced by weapon_collide.
    if (is_fixed(w->weapon_type, WEAPON_GRENADE)) {
        if (w->proj_flags & WPF_CONTACT)
            w->life = -1.0f;
        else
            weapon_impact_effects(w, false, false);
        return true;
    }
    const bool crater =
        delvecut_create_crater(wi.crater_radius, w->handle, w->room, &c.pos, &c.normal, 0, 0);
    // Triggers and shaking answer to a crater actually made, not merely to a weapon that could
    // make one.
    if (crater) {
        weapon_hook.trigger_activate_by_impact(w->pos);
        weapon_crater_shake(w);
    }
    // Level damage is applied before the dedicated server leaves, since what follows is for show
    // only.
    if (decides_damage())
        glass_damage_area(c.pos, weapon_obj_get_damage(w, w->proj_flags & WPF_ALT),
                          wi.damage_radius_cur, w->parent_handle, area_damage_type(w));
    if (dedicated()) return false;
    // A crater replaces the surface mark, so it gets the impact clips alone, without the decal and
    // sound of weapon_impact_effects.
    if (crater)
        weapon_play_impact_yclips(w->weapon_type, w->room, &w->pos, c.pos, c.normal,
                                  w->parent_handle);
    else
        weapon_impact_effects(w, false, true);
    return false;
}

// ---- objects

bool near_miss(object *target, weapon_obj *w, const vector &hit) {
    // Decides by chance that a shot which reached the player counts as a miss. True makes
    // hit_object drop the shot without damage.
    const weapon_info &wi = class_of(w);
    entity *s = shooter_entity(w);
    // Shots without a living shooter, melee blows and slow projectiles are not turned into misses.
    if (!s || (wi.flags & WIF_MELEE) || wi.velocity_cur < NEAR_MISS_MIN_SPEED) return false;
    // How far the target has moved from the spot on which the shooter's aim was settling.
    const float a = vector_fast_distance(s->ai.target_set_pos, target->pos);
    const float b = (s->flags2 & EF2_NO_SPREAD) ? 10.0f : vector_fast_distance(s->pos, target->pos);
    // Closer than 3 units a hit stays a hit.
    if (b < 3.0f) return false;
    float c = 0.0f;
    if (a < 2.0f) {
        const float t = static_cast<float>(timestamp_time_since(s->ai.target_set_timer)) * 0.001f;
        // The chance that the shot still hits grows with the square of the time spent aiming and
        // falls with distance. For a target that stood still 16 units away it is 0.25 after one
        // second and 1 after two.
        c = t * t / std::sqrt((a + 1.0f) * b);
    } else {
        // The shooter's aim settles on the target from now.
        s->ai.target_set_pos = target->pos;
        // A target that moved 2 units or more restarts the timer, and c stays 0 for this shot.
        timestamp_set(s->ai.target_set_timer, 0);
    }
    const float chance = NEAR_MISS_CHANCE[std::clamp(game_get_difficulty(), 0, 3)];
    // Two rolls must both favour the player. At difficulty 1 with c at 0.25, the shot misses with
    // a chance of about 0.7 * 0.75, or 0.525.
    if (static_cast<float>(crt_rand()) / 32767.0f >= chance) return false;
    if (static_cast<float>(crt_rand()) / 32767.0f < c) return false;
    const int set =
        weapon_obj_is_underwater_bullet(w) ? wi.near_miss_underwater_sound : wi.near_miss_sound;
    play_at(set >= 0 ? foley_random_sound(set) : -1, hit);
    return true;
}

bool heavy_hit(const weapon_obj *w, entity *e) {
    const int t = w->weapon_type;
    if (is_fixed(t, WEAPON_ROCKET_LAUNCHER) || is_fixed(t, WEAPON_SHOULDER_CANNON) ||
        is_fixed(t, WEAPON_APC_ROCKET) || is_fixed(t, WEAPON_FIGHTER_ROCKET) ||
        is_fixed(t, WEAPON_HEAP))
        return true;
    if (!is_fixed(t, WEAPON_SHOTGUN)) return false;
    const object *s = obj_from_handle(w->parent_handle);
    // Squared distances: a shotgun counts as heavy within 5 units, or within 10 in a net game.
    // Without a shooter it does not.
    return s && vector_distance_squared(s->pos, e->pos) < (in_netgame() ? 100.0f : 25.0f);
}

// How a hit humanoid flinches and dies: blown over by heavy weapons, else
// by the zone hit and the side it came from.
void death_and_flinch_presets(weapon_obj *w, entity *e, int zone, const vector &local) {
    if (heavy_hit(w, e)) {
        // A negative product means the shot flew against the way the entity faces, so it came from
        // the front and throws it backward.
        e->death_action = vector_dot(e->orient.fvec, w->orient.fvec) < 0.0f
                              ? EA_DEATH_BLAST_BACKWARD
                              : EA_DEATH_BLAST_FORWARD;
        // Skips the zones, so a heavy hit leaves the flinch and the helmet alone.
        return;
    }
    switch (zone) {
    case ZONE_HEAD:
        // Local z runs along the entity's facing: a positive value is a hit on the front. For the
        // legs, a positive local x is the right side.
        e->death_action = local.z > 0.0f ? EA_DEATH_HEAD_BACKWARD : EA_DEATH_HEAD_FORWARD;
        if (entity_has_helmet(e)) entity_knock_off_helmet(e, w);
        break;
    case ZONE_CHEST:
        e->flinch_action = local.z > 0.0f ? EA_FLINCH_CHEST : EA_FLINCH_BACK;
        e->death_action = local.z > 0.0f ? EA_DEATH_CHEST_BACKWARD : EA_DEATH_CHEST_FORWARD;
        break;
    case ZONE_LEG:
        e->flinch_action = local.x > 0.0f ? EA_FLINCH_LEG_RIGHT : EA_FLINCH_LEG_LEFT;
        e->death_action = local.x > 0.0f ? EA_DEATH_LEG_RIGHT : EA_DEATH_LEG_LEFT;
        break;
    // A hit with no known zone keeps the presets the entity already has.
    default:
        break;
    }
}

void damage_direction(entity *e, weapon_obj *w, const weapon_info &wi, float damage) {
    const vector dir = w->orient.fvec;
    // The direction goes to the player who was hit, or else to the one using the entity that was
    // hit, such as a vehicle's driver.
    if (e->player) {
        obj_player_hit_from(e->player, &dir);
        return;
    }
    player *user = obj_get_using_player(e);
    if (!user) return;
    obj_player_hit_from(user, &dir);
    if (entity_class_is_vehicle(e->class_index) && wi.damage_type == DAMAGE_EXPLOSIVE) {
        // Damage is capped at 100 for the shake: 50 gives an amplitude of 1.0 for 0.005 seconds.
        const float d = std::clamp(damage, 0.0f, 100.0f);
        shake(user, d * 0.02f, d * 0.0001f);
    }
}

void flesh_effects(weapon_obj *w, const weapon_info &wi, const collide_info &c, object *o,
                   float damage) {
    // Weapons with a large crater radius add their blast clips and a scorch mark on the body
    // itself.
    if (wi.crater_radius > 1.0f) {
        weapon_play_impact_yclips(w->weapon_type, w->room, &w->pos, c.pos, c.normal,
                                  w->parent_handle);
        weapon_impact_decal(w->weapon_type, c.pos, w->physics_info.velocity, c.normal, o->handle,
                            false, false);
    }
    // Charged hits draw no blood, melee hits leave no smear, and a player's entity gives off no
    // spray.
    if (w->proj_flags & WPF_CHARGED) return;
    if (!(wi.flags & WIF_MELEE)) blood_smear(damage, c.pos, w->orient.fvec);
    if (!obj_is_player_entity(o)) blood_spray(c.pos, o->room, o->pos, damage);
}

void object_hit_sound(weapon_obj *w, const weapon_info &wi, const collide_info &c, entity *e) {
    const int m = material_index(c.material);
    // Sticky weapons use their stick sound here and skip the impact sounds and their fallback.
    if (wi.flags & WIF_STICKY) {
        play_at(wi.stick_sounds[m], c.pos);
        return;
    }
    // A charged hit, or a sea creature ramming a sub, replaces the material's entry with a named
    // one.
    int entry = wi.impact_sounds[m];
    if (w->proj_flags & WPF_CHARGED)
        entry = foley_find("Riot Impact");
    else if (e && is_fixed(w->weapon_type, WEAPON_SEA_CREATURE_ATTACK) &&
             (entity_class_of(e)->flags & ECF_SUB))
        entry = foley_find("Screa Ram Sub");
    int sound = entry >= 0 ? foley_random_sound(entry) : -1;
    // Entry 0 stands in when the chosen entry is missing or yields no sound.
    if (sound < 0 && wi.impact_sounds[0] >= 0) sound = foley_random_sound(wi.impact_sounds[0]);
    play_at(sound, c.pos);
}

// Returns true when the projectile goes on and false when it ends here. The shield and near-miss
// cases leave early; otherwise sticking comes first, then damage, then effects, since the effects
// use the final damage figure.
bool hit_object(weapon_obj *w, const weapon_info &wi, const collide_info &c) {
    object *o = obj_from_handle(c.hit_handle);
    const object *shooter_obj = obj_from_handle(w->parent_handle);
    // Never the shooter, what rides on it, or the vehicle it rides.
    if (!o || c.hit_handle == w->parent_handle || w->stuck_to >= 0 ||
        (o->host_handle >= 0 && o->host_handle == w->parent_handle) ||
        (shooter_obj && shooter_obj->host_handle >= 0 && shooter_obj->host_handle == o->handle))
        return true;
    entity *e = entity_of(o);
    const int type = w->weapon_type;

    // A raised shield takes the whole hit: its armor pays, the health is untouched and the
    // projectile ends, even a sticky or piercing one.
    if (e && entity_nano_shield_up(e)) {
        float shield = weapon_obj_get_damage(w, false);
        // Remote charges and grenades that do not burst on contact cost the shield nothing by
        // touch, while the rail gun takes a fixed 100 whatever its own damage.
        if (is_fixed(type, WEAPON_REMOTE_CHARGE) ||
            (is_fixed(type, WEAPON_GRENADE) && !(w->proj_flags & WPF_CONTACT)))
            shield = 0.0f;
        else if (is_fixed(type, WEAPON_RAIL_GUN))
            shield = 100.0f;
        if (!(o->flags & OF_NO_DAMAGE)) {
            o->armor -= shield;
            if (o->armor <= 0.0f) entity_nano_shield_break(e, true);
        }
        const int clip = shield >= 100.0f ? entity_nano_big_hit_clip : entity_nano_small_hit_clip;
        // From the object's centre toward the contact, so the clip can show the side that was
        // struck.
        const vector dir = c.pos - o->pos;
        yclip_create(clip, o->room, nullptr, &o->pos, 1.0f, -1, &dir, true);
        return false;
    }

    bool go_on = false;
    const bool sticky = wi.flags & WIF_STICKY;
    // Sticking does not end the function: a sticky weapon other than a remote charge goes on to
    // deal its contact damage below.
    if (sticky && !(w->proj_flags & WPF_STUCK)) {
        stick_to_object(w, wi, c, o);
        go_on = true;
    }
    // Near misses are for a single local player outside net games. Sticky weapons are left out, as
    // they have already attached themselves.
    if (!sticky && !in_netgame() && !split_screen() && obj_is_player(o) && near_miss(o, w, c.pos)) {
        weapon_hook.ai_on_projectile_hit(o, w);
        return false;
    }

    float damage = weapon_obj_get_damage(w, false);
    const bool remote = wi.flags & WIF_REMOTE_CHARGE;
    // Network clients and remote charges apply no damage on contact; the effects further down do
    // not depend on this.
    if (!(w->proj_flags & WPF_NO_DAMAGE) && !client() && !remote) {
        entity *shooter = shooter_entity(w);
        if (shooter && entity_exact_aim(shooter)) damage *= 3.0f;
        // Stays -1 for objects that are not entities, so the head and chest kill flags cannot be
        // set for them.
        int zone = -1;
        vector local = c.pos;
        if (e) {
            damage *= entity_hit_zone_factor(e, w, c.pos, &zone);
            vector_world_to_local(local, e->pos, e->orient);
            // The presets are chosen before obj_apply_damage, so that a death caused by this hit
            // finds them in place.
            if ((entity_class_of(e)->flags & ECF_HUMANOID) && !entity_is_dying(e))
                death_and_flinch_presets(w, e, zone, local);
        }
        if ((w->proj_flags & WPF_CHARGED) && shooter && shooter->player)
            timestamp_set(shooter->muzzle_flash_timer, 200);
        bool stopped = true;
        // May reduce the damage and move the weapon beyond the object. For a weapon that does not
        // pierce it returns false, and go_on keeps the value that sticking gave it.
        if (weapon_pierce_object(w, c.pos, o, damage, stopped)) go_on = !stopped;
        if (e && (w->proj_flags & WPF_ALT)) {
            if (is_fixed(type, WEAPON_FLAMETHROWER)) e->flags2 |= EF2_IGNITE;
            // Overrides the zone's death action set above.
            if (is_fixed(type, WEAPON_RIOT_STICK))
                e->death_action = local.z > 0.0f ? EA_DEATH_BLAST_BACKWARD : EA_DEATH_BLAST_FORWARD;
        }
        if (in_netgame()) {
            if (shooter && (shooter->flags2 & EF2_DAMAGE_AMP)) damage *= game_multi_damage_modifier;
            if (e && (e->flags2 & EF2_INVULNERABLE))
                obj_play_sound(e, e->pos, SOUND_INVULNERABLE_HIT, 1.0f, 0.0f);
        }
        obj_apply_damage(o->handle, damage, w->parent_handle, wi.damage_type, &c, -1, false);
        if (e) damage_direction(e, w, wi, damage);
        // Read after the damage is applied, so the flags mark a bullet that left flesh without
        // life, by the zone it struck.
        if (e && o->life <= 0.0f && o->material == MATERIAL_FLESH && bullet_damage(wi)) {
            if (zone == ZONE_HEAD) e->flags |= EF_HEAD_SHOT_KILL;
            if (zone == ZONE_CHEST) e->flags |= EF_CHEST_SHOT_KILL;
        }
        // The glass around the contact gets the weapon's plain damage, without the zone, aim or
        // piercing factors.
        glass_damage_area(c.pos, weapon_obj_get_damage(w, false), wi.damage_radius_cur,
                          w->parent_handle, area_damage_type(w));
    }

    if (!dedicated() && !remote) {
        // Flesh gets blood, other objects get the weapon's clips, and a non-flesh object used by a
        // player gets just the sound.
        if (o->material == MATERIAL_FLESH)
            flesh_effects(w, wi, c, o, damage);
        else if (!obj_is_used_by_player(o))
            weapon_play_impact_yclips(type, w->room, &w->pos, c.pos, c.normal, w->parent_handle);
        object_hit_sound(w, wi, c, e);
    }
    if (!dedicated() && is_fixed(type, WEAPON_FLAMETHROWER) && (w->proj_flags & WPF_ALT))
        weapon_play_impact_yclips(type, w->room, nullptr, c.pos, c.normal, w->parent_handle);
    return go_on;
}

// The shoulder cannon's end shakes and lights up the views near it.
void cannon_blast(weapon_obj *w) {
    // Both effects depend on the distance from the eye to the blast, and the flash also on how
    // directly the player looks at it.
    each_local_player([w](player *p, entity *e) {
        vector to = w->pos - e->eye_pos;
        const float d = vector_normalize_safe_len(to);
        const float c = vector_dot(e->eye_orient.fvec, to);
        if (d < 33.3f) shake(p, 0.003f, 1.25f);
        if (d < 50.0f) {
            // Looking away gives 32. At 25 units with c at 0.5 the product is -127.5, cut to -127,
            // which gives 159; close and straight ahead it is held at 255.
            const int alpha =
                c < 0.0f
                    ? 32
                    : std::min(32 - static_cast<int>((1.0f - 0.02f * d) * 2.0f * c * -255.0f), 255);
            glare_screen_flash_set(p, 255, 255, 192, alpha);
        }
    });
}

bool ricochet(weapon_obj *w, const weapon_info &wi, const vector &normal) {
    physics_info &p = w->physics_info;
    const float s = vector_length(p.velocity);
    // Written this way round so that a speed that is not a number is refused along with zero.
    if (!(s > 0.0f)) return false;
    const vector v = p.velocity * (1.0f / s);
    // The cosine between path and normal: near 0 for a grazing shot and 1 for a head-on one. With
    // a ricochet_cos of 0.3, a shot at 0.2 bounces and one at 0.5 does not.
    const float c = std::fabs(vector_dot(v, normal));
    if (c > wi.ricochet_cos) return false;
    // Mirrors the path about a normal that faces the shot: (0.8, -0.6) against (0, 1) has c = 0.6
    // and leaves as (0.8, 0.6).
    const vector bounced = direction_of(v + normal * (2.0f * c));
    vector out;
    vector_random_in_cone(out, bounced, std::clamp(1.0f - 0.02f * c, -1.0f, 1.0f));
    // The random spread changes the direction but the speed is kept.
    p.velocity = out * s;
    return true;
}

} // namespace

// Handles one contact of a projectile and tells the physics how to go on. Liquid, level and object
// contacts go to their own handlers, whose answer either lets the weapon live on or has it flagged
// dead here.
int weapon_collide(object *o) {
    if (!o || o->type != OBJ_WEAPON || !o->type_class) return HIT_WORLD_STOP;
    weapon_obj *w = static_cast<weapon_obj *>(o);
    const weapon_info &wi = class_of(w);
    // A reference to the live contact, so the normalized normal is what the handlers and
    // weapon_impact_effects see too.
    collide_info &c = w->physics_info.contact;
    vector_normalize_safe(c.normal);
    const bool liquid = c.liquid != 0;
    bool go_on = true;
    if (liquid) {
        hit_liquid(w, wi, c);
    } else {
        w->proj_flags |= WPF_TOUCHED;
        // Copied before the handlers run, as they may move the weapon.
        const vector hit = c.pos;
        // An inverse mass of zero marks something a hit cannot move, which is treated as the level
        // even when it has an object handle.
        const bool world = c.inv_mass == 0.0f;
        // Must be read before the flag is set below. An object hit updates cross_pos each time, a
        // level hit only when it is the first recorded.
        const bool first = !(w->water_bits & WWF_HIT_RECORDED);
        go_on = world ? hit_world(w, wi, c) : hit_object(w, wi, c);
        w->water_bits |= WWF_HIT_RECORDED;
        if (!world || first) w->cross_pos = hit;
    }
    if (go_on) {
        if (liquid) {
            clear_liquid_query(w);
            // Through the surface: nothing bounces off water.
            return HIT_WORLD_SLIDE;
        }
        // Stops the motion without removing the weapon, which stays where it stuck.
        if (wi.flags & WIF_STICKY) return HIT_WORLD_STOP;
        if (is_fixed(w->weapon_type, WEAPON_GRENADE) && !(w->proj_flags & WPF_CONTACT))
            return HIT_WORLD_BOUNCE;
        return HIT_WORLD_SLIDE;
    }
    obj_flag_dead(w);
    if (is_fixed(w->weapon_type, WEAPON_SHOULDER_CANNON)) cannon_blast(w);
    return HIT_WORLD_STOP;
}

// Picks the normal or alternate damage, from the multiplayer set in net games and split screen. A
// shooter that is not a player, or no longer exists, has it scaled: 20 with a scale of 0.5 gives
// 10.
float weapon_obj_get_damage(const weapon_obj *w, bool alternate) {
    const weapon_info *wi = weapon_obj_class(w);
    if (!wi) return 0.0f;
    const bool multi = in_netgame() || split_screen();
    const float d = alternate ? (multi ? wi->alt_damage_multi : wi->alt_damage)
                              : (multi ? wi->damage_multi : wi->damage);
    return obj_is_player(obj_from_handle(w->parent_handle)) ? d : d * wi->ai_damage_scale_cur;
}

// Plays what the current contact leaves behind, so it must run while that contact is still in the
// weapon's physics. With full unset just the sound remains, which is how a bouncing grenade is
// heard without leaving marks.
void weapon_impact_effects(weapon_obj *w, bool ricochet_hit, bool full) {
    const weapon_info &wi = class_of(w);
    const collide_info &c = w->physics_info.contact;
    const bool glass = c.face && g_face_is_breakable(c.face);
    // A thruster weapon on glass leaves at most its glass decal, with no sound or clips.
    if (glass && (wi.flags & WIF_THRUSTER)) {
        if (full)
            weapon_impact_decal(w->weapon_type, c.pos, w->physics_info.velocity, c.normal,
                                c.hit_handle, false, true);
        return;
    }
    if (full) {
        weapon_impact_decal(w->weapon_type, c.pos, w->physics_info.velocity, c.normal, c.hit_handle,
                            ricochet_hit, glass);
        // The other side of the pane.
        if (glass)
            weapon_impact_decal(w->weapon_type, c.pos, w->physics_info.velocity, -c.normal,
                                c.hit_handle, ricochet_hit, glass);
    }
    const bool wet = weapon_obj_is_underwater_bullet(w);
    play_at(material_sound(wet ? wi.underwater_impact_sounds : wi.impact_sounds, c.material),
            c.pos);
    // Glass and underwater hits keep their sounds but skip the clips.
    if (!glass && full && !wet)
        weapon_play_impact_yclips(w->weapon_type, w->room, nullptr, c.pos, c.normal,
                                  w->parent_handle);
}

void weapon_impact_decal(int type, const vector &point, const vector &velocity,
                         const vector &normal, obj_handle hit_object, bool ricochet_hit,
                         bool glass) {
    const weapon_info *wi = entity_weapon_class_get(type);
    g_solid *level = level_solid();
    if (!wi || !level) return;
    // A ricochet mark takes precedence over a glass mark, and that over the scorch. The size below
    // must be chosen in the same order, and a negative bitmap means the weapon leaves no mark.
    const int bitmap = ricochet_hit ? wi->ricochet_bitmap
                       : glass      ? wi->glass_decal_bitmap
                                    : wi->scorch_bitmap;
    const vector extent = ricochet_hit ? wi->ricochet_size
                          : glass      ? wi->glass_decal_size
                                       : wi->scorch_size;
    if (bitmap < 0) return;
    g_decal_info d;
    d.pos = point + normal * DECAL_LIFT;
    uint32_t flags = GD_RANDOM_ROLL;
    object *hit = obj_from_handle(hit_object);
    if (hit && hit->type == OBJ_MOVER_BRUSH && hit->type_class) {
        // The mover's own decal first, in its frame; the level's takes its
        // placement back in the world.
        vector local, local_normal;
        // Position and normal go into the mover's frame, because its solid holds decals relative
        // to itself.
        vector_rotate(local, d.pos - hit->pos, hit->orient);
        vector_rotate(local_normal, normal, hit->orient);
        matrix m;
        matrix_from_fvec(m, local_normal);
        if (g_decal *md = g_decal_create_simple(static_cast<g_solid *>(hit->type_class), local, m,
                                                extent, bitmap, GD_RANDOM_ROLL, 1.0f)) {
            // The placement the mover's decal actually got, random roll included, is turned back
            // into the world so that the level's decal lines up with it.
            vector_unrotate(d.pos, md->pos, hit->orient);
            d.pos += hit->pos;
            for (int i = 0; i < 3; ++i)
                vector_unrotate(d.orient[i], md->orient[i], hit->orient);
        }
        flags = GD_KEEP_ORIENT;
    } else if (ricochet_hit) {
        vector up;
        // Leaves the part of the path that runs along the surface, so the mark stretches the way
        // the shot was travelling.
        vector_remove_component(up, direction_of(velocity), normal);
        matrix_from_fvec_uvec(d.orient, -normal, up);
        flags = GD_KEEP_ORIENT;
    } else {
        matrix_from_fvec(d.orient, normal);
    }
    d.flags = GD_KIND_A | flags;
    // The room is searched for at the lifted position, off the surface itself.
    d.room = g_solid_find_room(level, nullptr, d.pos, d.pos);
    d.solid = level;
    d.bitmap = bitmap;
    d.extent = extent;
    g_decal_create_from_info(d);
}

void weapon_crater_shake(weapon_obj *w) {
    // The shoulder cannon shakes the views through cannon_blast when it ends, so a crater adds
    // nothing for it.
    if (is_fixed(w->weapon_type, WEAPON_SHOULDER_CANNON)) return;
    each_local_player([w](player *p, entity *e) {
        // A squared distance: players within 10 units feel it.
        if (vector_distance_squared(e->pos, w->pos) < 100.0f) shake(p, 0.003f, 0.75f);
    });
}

// Returns whether the weapon pierces by nature; stopped tells whether this object used up what it
// had left.
bool weapon_pierce_object(weapon_obj *w, const vector &hit, object *o, float &damage,
                          bool &stopped) {
    const weapon_info &wi = class_of(w);
    stopped = true;
    if (!(wi.flags & WIF_PIERCING)) return false;
    // Weakens the hit by the power already spent: full power gives a factor of 1, half gives 0.75,
    // and almost none gives close to 0.5. It is worked out before this object takes its share.
    if (wi.piercing_power > 0.0f) damage *= 0.5f * (w->pierce_left / wi.piercing_power + 1.0f);
    w->pierce_left -= 0.2f * o->physics_info.reach;
    if (w->pierce_left > 0.0f) {
        // Places the weapon one object radius past the contact along its path, to bring it out
        // beyond the object.
        obj_set_pos(w, hit + direction_of(w->physics_info.velocity) * o->radius);
        stopped = false;
    }
    return true;
}

// Returns false for a weapon that does not pierce. Otherwise stopped and ricochet_hit describe the
// outcome, and exit and exit_normal are written only if a way out was found.
bool weapon_pierce_world(weapon_obj *w, const vector &hit, bool &stopped, bool &ricochet_hit,
                         vector &exit, vector &exit_normal) {
    const weapon_info &wi = class_of(w);
    const collide_info &c = w->physics_info.contact;
    stopped = true;
    ricochet_hit = false;
    if (!(wi.flags & WIF_PIERCING)) return false;
    // Metal may turn the shot aside or else let it try to go through, while other materials take
    // all its power. Weapons with WIF2_PIERCES_ALL skip this and go straight to the depth test.
    if (!(wi.flags2 & WIF2_PIERCES_ALL)) {
        if (c.material == MATERIAL_METAL)
            ricochet_hit = ricochet(w, wi, c.normal);
        else
            w->pierce_left = 0.0f;
    }
    if (!ricochet_hit && w->pierce_left > 0.0f) {
        collide_info out;
        // The power left doubles as the greatest depth searched for the far side.
        out.fraction = w->pierce_left;
        out.face = nullptr;
        const float e = collide_point_exit_solids(hit, direction_of(w->physics_info.velocity), out);
        // With 2.0 left, a wall 0.5 thick leaves 1.5 and the shot goes on from the exit point. A
        // wall with no exit face within reach takes everything.
        if (out.face && e < w->pierce_left) {
            w->pierce_left -= e;
            obj_set_pos(w, out.pos);
            exit = out.pos;
            exit_normal = out.normal;
        } else {
            w->pierce_left = 0.0f;
        }
    }
    // A ricochet spends no power, so a shot that bounced with power left is not stopped.
    stopped = w->pierce_left <= 0.0f;
    return true;
}
