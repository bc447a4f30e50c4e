/*
 * Applies damage to entities and carries a killed one through its death to the corpse. Hits come
 * in through damage_hook to entity_damage, which lowers armour and life, records the killer and
 * sets off the flinch, sounds, fire and AI reaction, but does not begin the death. That takes
 * entity_start_dying first, then entity_dying_frame until the chosen animation ends, and then
 * entity_finish_dying, which explodes the body, empties its seats and leaves the corpse. They
 * share death_action: a blast writes the wanted fall there, entity_start_dying replaces it with
 * the action really played or -1, and entity_finish_dying takes the corpse's pose from it.
 */
#include "gamesrc/entity/entity_damage.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_pair.h"
#include "g_solid/face.h"
#include "ysdk/geom/ymesh.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/gamewide/endgame_request.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/gamewide/gamesound.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/sound/snd.h"

#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/net_player_head.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/yclip/game_clip.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/math/collide.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"

#include <string>

// Both timers are started by entity_start_dying for the local player's own body, the message timer
// only outside a netgame.
timestamp death_flash_timer;
timestamp death_message_timer;

namespace {

bool player_body(const entity *e) {
    return (e->object::flags & OF_PLAYER) != 0;
}

// Only a body played on this machine holds its player; any other player's
// body (every one on a dedicated server) is found through its owner.
player *owner_of(const entity *e) {
    if (!player_body(e)) return nullptr;
    return e->player ? e->player : player_from_entity_handle(e->handle);
}

// On a server the armour takes two points of damage for each of its own.
void server_damage(entity *e, float damage) {
    // With 50 armour, 30 damage leaves 35 armour and life untouched, while 120 damage empties the
    // armour and takes 120 - 100 = 20 life. Damage type and class factors play no part here.
    if (damage > 2.0f * e->armor) {
        e->life -= damage - 2.0f * e->armor;
        e->armor = 0.0f;
    } else {
        e->armor -= damage * 0.5f;
    }
}

// A fire without a killer: whoever lit the burn, else the one responsible.
int32_t fire_killer(entity *e, int32_t responsible_uid) {
    // The burn's own source goes first because a burning body is hurt by later fire hits that may
    // name no killer.
    if (e->burn) return burn_get_source(static_cast<burn_record *>(e->burn));
    if (entity *r = entity_find_by_uid(responsible_uid)) return r->handle;
    return -1;
}

// A suit of enough armour keeps the fire off unless the hit ignites;
// otherwise the fire takes unless it came from a friend (or spread from
// a player).
void catch_fire(entity *e, int32_t killer, int32_t responsible_uid) {
    const entity_info &c = *entity_class_of(e);
    // The test for a positive envirosuit guards the division. With an envirosuit of 100, 50 armour
    // still keeps the fire off and 49 does not.
    if (c.envirosuit > 0.0f && e->armor / c.envirosuit >= 0.5f && !(e->flags2 & EF2_IGNITE)) {
        if (e->flags2 & EF2_FIRE_SPREAD) {
            const float seconds = frand_range(3.0f, 5.0f);
            particle_hook.flee_from(e, killer, seconds);
        }
        return;
    }
    // The last two tests together shut out player bodies, whether or not the player is held on
    // this machine.
    if (entity_class_is_vehicle(e->class_index) || entity_in_vehicle(e) || e->player ||
        (player_body(e) && !e->player))
        return;
    int32_t source = killer;
    if (source == -1)
        if (entity *r = entity_find_by_uid(responsible_uid)) source = r->handle;
    object *s = obj_from_handle(source);
    // A source that no longer resolves still lights the body. The team test is reached only when
    // the source holds no player, so a player's direct fire also lights friends.
    bool lights = true;
    if (s && s->type == OBJ_ENTITY && static_cast<entity *>(s)->player)
        lights = !(e->flags2 & EF2_FIRE_SPREAD);
    else if (s)
        lights = s->team != e->team;
    if (!lights) return;
    e->burn = entity_fire_start(e->handle, s ? source : -1);
    // Panic needs a fire that really started; classes that ignore fire burn without it.
    if (e->burn && !(c.flags2 & ECF2_IGNORE_FIRE)) {
        const float seconds = frand_range(5.0f, 10.0f);
        if (entity_frame_hook.ai_panic) entity_frame_hook.ai_panic(e, seconds);
    }
}

// Sits in the OBJ_ENTITY row of the type table, which is what makes the cast to entity valid. The
// uid goes along so that a fire can still be traced to someone when the killer is -1.
float damage_hook(object *o, float amount, obj_handle source, int damage_type, const collide_info *,
                  int) {
    object *src = obj_from_handle(source);
    return entity_damage(static_cast<entity *>(o), amount, source, damage_type,
                         src ? src->uid : -1);
}

// The range check comes first, so callers may pass -1 for "no action".
bool has_motion(const entity *e, int action) {
    return action >= 0 && action < ENTITY_NUM_ACTIONS && e->action_anims[action].motion >= 0;
}

// Equal to ES_COWER in entity_state; the two must change together.
constexpr int STATE_COWER = 13;
// A vehicle squashes bodies lighter than this; a crusher squashes while it
// moves or turns faster than this (squared).
constexpr float CRUSH_MAX_MASS = 30.0f;
// Compared with squared lengths: 0.5 means a speed of about 0.71.
constexpr float CRUSHER_MIN_SPEED2 = 0.5f;

// A body sweeps this far above and below its position for the floor its
// corpse lies on; a floor is a face this level and this large.
constexpr float CORPSE_PROBE_UP = 0.5f, CORPSE_PROBE_DOWN = 1.5f;
constexpr float CORPSE_FLOOR_MIN_Y = 0.5f, CORPSE_FLOOR_MIN_AREA = 1.0f;

// False means that no corpse is to be made. True leaves the corpse's orientation in orient, which
// is the body's own unless a fitting floor was found.
bool corpse_orientation(entity *e, matrix &orient) {
    orient = e->orient;
    if (entity_movemode_id(e) == MOVEMODE_TURRET) return true;
    collide_info hit;
    const vector start = e->pos + vector{0, CORPSE_PROBE_UP, 0};
    const vector end = e->pos - vector{0, CORPSE_PROBE_DOWN, 0};
    // With nothing below, the corpse is left in mid-air only in a single-player game without split
    // screen.
    if (!collide_sphere_sweep(start, end, e->physics_info, hit))
        return !entity_netgame() && !entity_split_screen();
    // The sweep met an object rather than the level, so there is no fixed floor to lie on.
    if (hit.hit_handle != -1) return false;
    if (hit.face && hit.normal.y > CORPSE_FLOOR_MIN_Y &&
        g_face_get_area(hit.face) > CORPSE_FLOOR_MIN_AREA) {
        // Upright on the floor, still facing the way it faced.
        vector f = e->orient.fvec - hit.normal * vector_dot(e->orient.fvec, hit.normal);
        // A body facing straight along the floor's normal leaves nothing after the projection, so
        // its up vector gives the direction instead.
        if (vector_length_squared(f) < 1e-6f) f = e->orient.uvec;
        matrix_from_fvec_uvec(orient, f, hit.normal);
        e->physics_info.contact = hit;
    }
    return true;
}

// A value of -1 marks a timer that was never set, which must not count as running.
bool running(const timestamp &t) {
    return t.value != -1 && !timestamp_elapsed(t);
}

const entity_info &mesh_class(const entity *e) {
    return e->mesh_class ? *e->mesh_class : *entity_class_of(e);
}

} // namespace

void entity_play_pain_sound(entity *e, float severity) {
    const entity_info &m = mesh_class(e);
    if (e->life <= 0.0f) {
        // The flag keeps later hits on the dead body from repeating the sound. It is set even when
        // the random pick yields none.
        if (m.death_sound >= 0 && !(e->flags & EF_DEATH_SOUND_DONE)) {
            const int s = foley_random_sound(m.death_sound);
            if (s >= 0) obj_play_sound(e, e->eye_pos, s, 1.0f, 0.0f);
            e->flags |= EF_DEATH_SOUND_DONE;
        }
        return;
    }
    if ((e->flags & EF_DYING) && e->player) return;
    if (e->ai.mode == AI_MODE_INERT || e->ai.mode == AI_MODE_PANIC || running(e->pain_timer))
        return;
    // Started before a sound is picked, so the one-second gap holds even if nothing gets played.
    timestamp_set(e->pain_timer, 1000);
    // Severity is the hit's share of the class's full life: with a life of 100, 25 damage picks
    // the low row and 40 the medium one.
    const int row = severity > 0.3f ? m.med_pain_sounds : m.low_pain_sounds;
    const int s = row >= 0 ? foley_random_sound(row) : -1;
    if (s >= 0 && !(e->pain_sound >= 0 && snd_is_playing(e->pain_sound)))
        e->pain_sound = obj_play_sound(e, e->eye_pos, s, 1.0f, 0.0f);
}

// Returns what the armour takes without changing the entity; the caller subtracts it. Electrical
// and energy damage pass straight through, and fire is taken whole: 50 fire damage against 20
// armour returns 20 and leaves 30 for life.
float entity_armour_absorb(const entity *e, float damage, int damage_type) {
    if (e->armor <= 0.0f || damage_type == DAMAGE_ELECTRICAL || damage_type == DAMAGE_ENERGY)
        return 0.0f;
    const float c = damage_type == DAMAGE_FIRE ? damage : damage * DAMAGE_ARMOUR_SHARE;
    return c < e->armor ? c : e->armor;
}

// Returns the damage after the class factor but before armour; on a server, the damage as given.
// Life may end at or below zero here, yet the dying is started elsewhere.
float entity_damage(entity *e, float damage, int32_t killer, int damage_type,
                    int32_t responsible_uid) {
    const entity_info &c = *entity_class_of(e);
    // Kept unscaled for the flinch test, so a class's damage factors don't change when it
    // flinches.
    const float given = damage;
    const bool server = entity_netgame() && !entity_netgame_client();
    if (server) {
        server_damage(e, damage);
    } else {
        // Types outside the table are applied unscaled instead of reading past its end.
        if (damage_type >= 0 && damage_type < DAMAGE_NUM_TYPES)
            damage *= c.damage_factors[damage_type];
        // Pain, the AI and the return value count the armour's share too. With a factor of 2, a
        // hit of 20 is reported as 40 even if the armour takes part of it.
        const float dealt = damage;
        if (e->armor > 0.0f) {
            const float absorbed = entity_armour_absorb(e, damage, damage_type);
            e->armor -= absorbed;
            damage -= absorbed;
        }
        e->life -= damage;
        damage = dealt;
    }
    // Must come before the death test below, so that a remnant of life from zero up to the
    // threshold is replaced first. Values already below zero stay.
    if (e->life >= 0.0f && e->life <= DAMAGE_DEATH_THRESHOLD) e->life = DAMAGE_DEAD_LIFE;

    if (e->life <= 0.0f) {
        if (damage_type == DAMAGE_FIRE && killer == -1)
            e->killer_handle = fire_killer(e, responsible_uid);
        else
            e->killer_handle = killer;
        // 0xff means that no killer has been noted, so the first player to qualify keeps the
        // credit. Only a killer that is a player's body has an owner; others leave the byte open.
        if (server && e->net_byte == 0xff) {
            object *k = obj_from_handle(killer);
            const entity *ke = k && k->type == OBJ_ENTITY ? static_cast<entity *>(k) : nullptr;
            player *kp = ke ? owner_of(ke) : nullptr;
            const int id = kp ? game_player_net_id(kp) : -1;
            if (id >= 0) e->net_byte = uint8_t(id);
        }
    }
    if (given > DAMAGE_FLINCH_MIN) entity_flinch(e);
    // The check guards the division and leaves out classes whose life is negative, the
    // invulnerable ones.
    if (c.life > 0.0f) {
        const float severity = damage / c.life;
        // The death cry goes through this call as well, since entity_play_pain_sound looks at life
        // first.
        if (severity > 0.001f && damage_type != DAMAGE_SUFFOCATION)
            entity_play_pain_sound(e, severity);
    }
    if (damage_type == DAMAGE_FIRE) {
        if (!e->burn) catch_fire(e, killer, responsible_uid);
        // Both flags describe a single fire hit. They are cleared even when the body was already
        // burning, or they would colour the next one.
        e->flags2 &= ~uint32_t(EF2_FIRE_SPREAD | EF2_IGNITE);
    }
    if (damage_type == DAMAGE_ELECTRICAL && !(e->flags & EF_AIM_POSE) &&
        !(e->shock_sound >= 0 && snd_is_playing(e->shock_sound)))
        e->shock_sound = snd_play_3d(DAMAGE_SHOCK_SOUND, e->pos, 1.0f, 0);

    // Told last, once life is final, and only for survivors that are not players' bodies.
    if (!player_body(e) && e->life > 0.0f && entity_frame_hook.ai_on_hit)
        entity_frame_hook.ai_on_hit(e, killer, damage, false);
    return damage;
}

// The path must be clear at the centre and half a radius lower, and there must be ground under its
// middle and its end. With a reach of 1 and a radius of 1, that is 3 units of free path and floor
// within 2 units below, at 1.5 and at 3.
bool entity_has_room_to_fall(entity *e, bool forward) {
    const float dist = 3.0f * e->physics_info.reach * (forward ? 1.0f : -1.0f);
    const vector f = e->orient.fvec;
    const vector end = e->pos + f * dist;
    if (collide_line_level(e->pos, end, 0, nullptr)) return false;
    const vector low{0, -0.5f * e->radius, 0};
    if (collide_line_level(e->pos + low, end + low, 0, nullptr)) return false;
    const vector down{0, -(e->radius + 1.0f), 0};
    const vector mid = e->pos + f * (0.5f * dist);
    if (!collide_line_level(mid, mid + down, 0, nullptr)) return false;
    if (!collide_line_level(end, end + down, 0, nullptr)) return false;
    return true;
}

int entity_choose_death_action(entity *e) {
    int d = e->death_action;
    // Crouching or cowering overrides any direction a blast has asked for.
    if ((e->flags & EF_CROUCHING) || e->state == STATE_COWER || e->next_state == STATE_COWER) {
        d = DEATH_CROUCH;
    } else if (d == DEATH_BLAST_FORWARD || d == DEATH_HEAD_FORWARD || d == DEATH_CHEST_FORWARD) {
        if (!entity_has_room_to_fall(e, true)) d = -1;
    } else if (d == DEATH_BLAST_BACKWARD || d == DEATH_HEAD_BACKWARD || d == DEATH_CHEST_BACKWARD) {
        if (!entity_has_room_to_fall(e, false)) d = -1;
    }
    // A fall without room, or none asked for, becomes one of three falls that need no room test. A
    // backward chest fall is swapped this way half the time even when there is room.
    if (d == -1 || (d == DEATH_CHEST_BACKWARD && crt_rand() % 2 == 0)) {
        static constexpr int pick[3] = {DEATH_GENERIC, DEATH_LEG_LEFT, DEATH_LEG_RIGHT};
        d = pick[crt_rand() % 3];
    }
    // A class without the chosen motion falls back to the generic death; -1 means the body dies
    // without an animation.
    if (has_motion(e, d)) return d;
    return has_motion(e, DEATH_GENERIC) ? DEATH_GENERIC : -1;
}

// Squashing happens as a side effect and is not reported: vehicles and crushers return false
// either way. True comes from a vehicle meeting a raised shield, or from any other entity meeting
// something that is not a player's body.
bool entity_crush_check(entity *e, entity *other) {
    const bool vehicle = entity_class_is_vehicle(e->class_index);
    const physics_info &p = e->physics_info;
    if (vehicle && entity_nano_shield_up(other)) return true;
    if (vehicle) {
        if (other->physics_info.mass < CRUSH_MAX_MASS &&
            (vector_length_squared(p.velocity) > 0.0f ||
             vector_length_squared(p.rot_velocity) > 0.0f))
            entity_squash(other);
        return false;
    }
    // Our physics keeps no contact kind: a crusher crushes whenever it runs.
    if (entity_is_crusher(e)) {
        // A manned APC that counts as a crusher squashes even while standing still.
        if (vector_length_squared(p.velocity) > CRUSHER_MIN_SPEED2 ||
            vector_length_squared(p.rot_velocity) > CRUSHER_MIN_SPEED2 ||
            (entity_class_of(e)->flags & ECF_APC && e->flags & EF_MANNED))
            entity_squash(other);
        return false;
    }
    return !player_body(other);
}

namespace {

// Region flag: bodies that die inside leave no corpse.
constexpr uint32_t REGION_NO_CORPSE = 0x2;

// The entity that comes in at this one's death takes its place and turns
// on the player; the fighters fall with it.
void death_spawn(entity *e) {
    object *o = obj_from_handle(e->death_spawn);
    if (!o || o->type != OBJ_ENTITY || player_body(static_cast<entity *>(o))) return;
    entity *s = static_cast<entity *>(o);
    // A vehicle the player is using is not pulled away to the place of death.
    if (entity_class_is_vehicle(s->class_index) && obj_is_used_by_player(s)) return;
    obj_set_pos(s, e->pos);
    s->orient = e->orient;
    // The physics goals move along with the position, or they would still name the old place.
    s->physics_info.goal_pos = e->pos;
    s->physics_info.goal_orient = e->orient;
    obj_unhide(s);
    if (entity_frame_hook.ai_path_restart) entity_frame_hook.ai_path_restart(s);
    entity_set_team(s, 0);
    entity *body = entity_from_handle(game_player_entity(local_player));
    if (body) {
        if (entity_frame_hook.ai_start_attack) entity_frame_hook.ai_start_attack(s, body->handle);
        if (entity *host = entity_from_handle(body->host_handle);
            host && entity_class_is_vehicle(host->class_index)) {
            host->flags2 |= EF2_HOST_EJECTED;
            // The player must be out before the host's life goes to zero, because
            // entity_finish_dying deals 10000 damage to the riders of a dying vehicle.
            entity_leave_host(body);
            host->life = 0.0f;
        }
    }
    // Reached only when a spawn really took place, with or without a player body; it covers every
    // entity of a fighter class.
    for (object *t = obj_type_first(OBJ_ENTITY); t; t = obj_type_next(t))
        if (entity_class_of(static_cast<entity *>(t))->flags & ECF_FIGHTER) t->life = 0.0f;
}

// A creature that drools slime crushes the player under its fall.
void slime_crush(entity *e) {
    entity *body = entity_from_handle(game_player_entity(local_player));
    // entity_start_dying sets this timer, so the crush begins only 2 seconds into a large body's
    // fall, or 1.6 seconds into a smaller one's.
    if (!body || !timestamp_elapsed(e->ai.next_shot_timer)) return;
    const bool big = e->radius > 6.0f;
    const vector end = e->pos + e->orient.fvec * e->radius;
    vector at;
    if (collide_segment_sphere(at, e->pos, end, body->pos, big ? 2.5f : 1.5f))
        obj_apply_damage(body->handle, 1600.0f, e->handle, DAMAGE_NONE, nullptr, -1, false);
    // The shake comes whether or not the player was hit, on each dying frame after the delay.
    if (obj_phys.player_shake) obj_phys.player_shake(local_player, 0.003f, big ? 1.25f : 1.0f);
}

bool in_no_corpse_region(const vector &p) {
    const level_region *r = level_find_region_at_point(p);
    return r && (r->flags & REGION_NO_CORPSE);
}

} // namespace

void entity_start_dying(entity *e) {
    // A second call must do nothing: the drops, hooks and spawn below may happen only once per
    // death.
    if (e->flags & EF_DYING) return;
    // A client doesn't decide deaths itself; it waits until the object carries the server's kill
    // flag.
    if (entity_netgame_client() && !(e->object::flags & OF_SERVER_KILLED)) return;
    e->ai.move_input = {0, 0, 0};
    // A falling body keeps its velocity so that it goes on falling.
    if (entity_movemode_id(e) != MOVEMODE_FALL) e->physics_info.velocity = {0, 0, 0};
    e->physics_info.rot_velocity = {0, 0, 0};
    e->flags |= EF_DYING;
    obj_interaction_remove(e);
    if (e->player && e->player == local_player && player_body(e)) {
        fpgun_reset_zoom(e->player);
        game_player_head_of(e->player)->fp_scanner_on = 0;
        timestamp_set(death_flash_timer, DEATH_FLASH_MS);
        if (!entity_netgame()) timestamp_set(death_message_timer, DEATH_MESSAGE_MS);
    }

    if (player_body(e) && !entity_netgame() && !entity_split_screen()) {
        // A single player's own body plays no death animation, so the next entity_dying_frame
        // finishes it at once.
        e->death_action = -1;
    } else {
        // A preset corpse_action wins over the choice by direction and room.
        const int d = e->corpse_action >= 0 ? e->corpse_action : entity_choose_death_action(e);
        if (e->mesh && entity_class_of(e)->mesh_kind == MESH_KIND_CHARACTER) {
            // Running actions are stopped first, so the death action starts on a mesh that plays
            // no others.
            ymesh_stop_all_actions(e->mesh);
            e->aim_blend = 0.0f;
        }
        if (!has_motion(e, d)) {
            e->death_action = -1;
        } else {
            e->death_action = d;
            const bool custom = entity_class_of(e)->flags & ECF_CUSTOM_CORPSE;
            entity_start_action(e, d, 1.0f, !custom, true);
            e->flags |= custom ? EF_CUSTOM_DEATH : EF_DEATH_ACTION;
        }
    }
    const bool netgame = entity_netgame();
    if (entity_hook.death_starts) entity_hook.death_starts(e, owner_of(e));
    if (entity_hook.body_drop_item) entity_hook.body_drop_item(e);
    death_spawn(e);
    // The weapon is switched off before it is dropped as an item.
    if (e->ai.weapon >= 0) entity_body_weapon_off(e, e->ai.weapon);
    entity_drop_weapon_item(e);
    if (e->ai.mode == AI_MODE_TURRET_GUNNER && entity_frame_hook.ai_leave_turret)
        entity_frame_hook.ai_leave_turret(e);
    if (entity_class_of(e)->flags2 & ECF2_DROOLS_SLIME)
        timestamp_set(e->ai.next_shot_timer, e->radius > 6.0f ? 2000 : 1600);
    entity_stop_voice(e);
    if (e->flags & EF_ENDGAME_ON_DEATH) endgame_start(e->name.c_str());
    if (netgame && e->player && e->player == local_player && !game_is_dedicated()) {
        player_set_controlling(e->player);
        timestamp_set(game_player_head_of(e->player)->respawn_timer, 1000);
    }
    // From here on owner_of finds the player through the body's handle. The steps above that test
    // e->player have to stay above this line.
    if (netgame) e->player = nullptr;
    if (e->respawn_fx) ymesh_free(e->respawn_fx);
    // Cleared after the free so that the mesh can't be released twice.
    e->respawn_fx = nullptr;
}

void entity_dying_frame(entity *e) {
    // No action, or one that has stopped playing, ends the death; the weapon and slime steps still
    // run on that last frame.
    const bool finish = e->death_action < 0 || !entity_action_is_playing(e, e->death_action);
    if (e->ai.weapon >= 0 && entity_weapon_is_firing(e->handle, e->ai.weapon))
        entity_body_weapon_off(e, e->ai.weapon);
    if (entity_class_of(e)->flags2 & ECF2_DROOLS_SLIME) slime_crush(e);
    if (!finish) return;
    entity_finish_dying(e);
    if (entity_hook.death_played_out) entity_hook.death_played_out(e);
}

// Expects a class with an explosion clip; entity_finish_dying checks explode_anim before calling.
void entity_explode(entity *e) {
    const entity_info &c = *entity_class_of(e);
    vector offset;
    // Turns the class's offset from the body's axes into world axes, so the blast sits at the same
    // spot of the body however it is turned.
    vector_unrotate(offset, c.explode_offset, e->orient);
    game_play_yclip_and_shake(c.explode_anim, e->room, nullptr, e->pos + offset,
                              c.explode_anim_radius, 1.0f, nullptr);
    if (string_length(c.debris_file) > 0)
        debris_spawn_from_mesh(e, c.debris_file.c_str(), -1, 10000, 8.0f, nullptr);
}

void entity_finish_dying(entity *e) {
    obj_flag_dead(e);
    const entity_info &c = *entity_class_of(e);
    // Riders of a vehicle that goes up go with it; a turret's head takes
    // its base along.
    if (entity_class_is_vehicle(e->class_index))
        for (int i = 0; i < local_player_count; i++)
            if (entity *b = entity_from_handle(game_player_entity(local_players[i]));
                b && b->host_handle == e->handle)
                obj_apply_damage(b->handle, 10000.0f, -1, DAMAGE_EXPLOSIVE, nullptr, -1, true);
    // Has to come before entity_leave_host, as it needs the handle of the base.
    if (e->ai.flags & AI_FLAG_TURRET_HEAD)
        obj_apply_damage(e->host_handle, 1000.0f, -1, DAMAGE_NONE, nullptr, -1, true);
    if (e->host_handle >= 0) entity_leave_host(e);
    for (int i = 0; i < e->seats.count; i++) {
        const int32_t rider = e->seats[i]->occupant;
        if (rider < 0) continue;
        // A turret head seated here dies with its base; other riders are only taken out of their
        // seats.
        if (entity *r = entity_from_handle(rider); r && (r->ai.flags & AI_FLAG_TURRET_HEAD))
            r->life = 0.0f;
        entity_seat_remove_occupant(e, rider, false);
    }
    // A netgame's dying body no longer holds its player: the owner is found
    // by the handle it still keeps. A forced respawn brings it back here.
    player *owner = owner_of(e);
    if (owner && entity_hook.player_entity_gone) entity_hook.player_entity_gone(owner);
    if (c.explode_anim >= 0) {
        // An exploded body has no pose left, so it leaves a corpse only if its class names a
        // corpse mesh.
        e->death_action = -1;
        entity_explode(e);
    }
    burn_record *fire = static_cast<burn_record *>(e->burn);
    if ((e->death_action >= 0 || string_length(c.corpse_mesh_file) > 0) &&
        !in_no_corpse_region(e->pos)) {
        const char *pose = e->death_action >= 0 ? entity_action_name(e->death_action) : "";
        matrix orient;
        // The corpse takes the fire over as it is made.
        if (corpse_orientation(e, orient) && corpse_create(e, pose, e->pos, orient, false, true))
            blood_corpse_pools(e);
    }
    if (entity_hook.death_ends) entity_hook.death_ends(e, owner);
    // A fire still on the body here was not taken over by a corpse, so its record is cleared
    // before the pointer is dropped.
    if (e->burn) {
        entity_fire_record_clear(fire, false);
        e->burn = nullptr;
    }
}

// Only a wish: the latest blast overwrites earlier ones, and entity_choose_death_action may still
// turn it down.
static void entity_set_death_direction(object *o, int direction) {
    static_cast<entity *>(o)->death_action = direction;
}

static void entity_shield_hit(object *o, const vector &dir) {
    // A clip index below zero means there is no flash to show.
    if (entity_nano_small_hit_clip >= 0)
        yclip_create(entity_nano_small_hit_clip, o->room, nullptr, &o->pos, 1.0f, -1, &dir, true);
}

void entity_damage_install() {
    HOOK(obj_type_table[OBJ_ENTITY], damage, damage_hook);
    // A blast asks for the fall away from it; the dying picks it when there
    // is room.
    HOOK(obj_phys, entity_set_death_direction, entity_set_death_direction);
    // A blast against a raised shield only flashes it.
    HOOK(obj_phys, entity_shield_hit, entity_shield_hit);
}
