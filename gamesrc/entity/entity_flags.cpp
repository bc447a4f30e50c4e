/*
 * Answers questions about an entity's condition, class and movement, and makes small changes to
 * it: power-up bits, team, tracer count and squash damage. Small local helpers turn a null entity
 * or a missing class into false or zero, so many of the queries can take the result of a handle
 * lookup directly. The answers come from the entity's two flag words, its AI and motion records
 * and its class entry, which the per-frame entity code reads as well. entity_install_queries puts
 * the last group of functions into the object, physics, world and particle tables, and has to run
 * before those tables lead here.
 */
#include "gamesrc/entity/entity_flags.h"

#include "g_solid/types.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/fpgun_action.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int DAMAGE_SQUASH = 9;
constexpr float HEAD_ZONE_WEIGHT = 5.0f;
// Index of the head in a class's sphere list. Spheres are known by their position in the list, so
// the order in which class_sphere_list_add is called for a class matters.
constexpr int HEAD_SPHERE = 2;

// Passes null through, and its callers also allow for an entity whose class is not found. Go
// through this or class_flag rather than calling entity_class_of on a pointer that may be null.
const entity_info *cls(const entity *e) {
    return e ? entity_class_of(e) : nullptr;
}

bool class_flag(const entity *e, uint32_t bit) {
    const entity_info *c = cls(e);
    return c && (c->flags & bit);
}

bool class_flag2(const entity *e, uint32_t bit) {
    const entity_info *c = cls(e);
    return c && (c->flags2 & bit);
}

// Gives 0 both for a null entity and for one that has no movement mode yet. Callers that compare
// the result with a mode's id therefore need no null test of their own.
int mode(const entity *e) {
    return e && e->motion.mode ? e->motion.mode->id : 0;
}

// The type is checked before the downcast, because a handle or a hook can bring in an object of
// another type. Such an object becomes null, just as a null one stays null.
entity *as_entity(object *o) {
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}

// The prop of a muzzle list at index (a negative one is stored back as 0).
int muzzle_world_pos(entity *e, const class_index_list<ENTITY_MAX_WEAPON_PROPS> &props,
                     int32_t &index, vector &out) {
    // Filled in before the first test, so that the early return with -1 still leaves a usable
    // position in out.
    out = e->pos;
    if (props.count <= 0 || !e->mesh) return -1;
    if (index < 0) index = 0;
    // An index past the end uses the last prop but is not stored back. With two props and index 5,
    // items[1] is taken and the caller's index stays 5.
    const int prop = props.items[std::min(index, props.count - 1)];
    matrix m;
    if (!ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, &m, &out)) {
        // Set again because the failed call was handed out and may have written to it.
        out = e->pos;
        return -1;
    }
    return 0;
}

void power_sound(entity *e, int sound) {
    obj_play_sound(e, e->pos, sound, 1.5f, 0.0f);
}

} // namespace

// ---- lookups

entity *entity_from_handle(int32_t handle) {
    return as_entity(obj_from_handle(handle));
}

// Walks the entity list from its head and returns the first match, so the cost grows with the
// number of entities. A handle lookup through entity_from_handle avoids the walk.
entity *entity_find_by_uid(int32_t uid) {
    for (entity *e = entity_first(); e; e = entity_next(e))
        if (e->uid == uid) return e;
    return nullptr;
}

bool entity_class_is_vehicle(int class_index) {
    const entity_info *c = entity_class_get(class_index);
    return c && c->use_type == USE_VEHICLE;
}

int entity_mesh_kind_of_file(const char *mesh_file) {
    for (int i = 0; i < entity_class_count; ++i)
        if (str_icmp(entity_classes[i].mesh_file.c_str(), mesh_file) == 0)
            return entity_classes[i].mesh_kind;
    return 0;
}

// ---- condition

bool entity_is_sentient(entity *e) {
    // A player's body is ruled out before the seat and class tests, so entity_is_team_member and
    // entity_faces_entity never accept one as the team member either.
    if (!e || obj_is_player(e)) return false;
    // An entity in a jeep seat counts as sentient even when its class lacks the flag.
    if (entity_in_jeep_seat(e, -1)) return true;
    return class_flag(e, ECF_SENTIENT);
}

int entity_is_team_member(entity *e) {
    return e && entity_is_sentient(e) && !entity_is_dying(e) && (e->team == 1 || e->team == 2);
}

// The test for b also covers a null b, and a itself need not belong to a team.
int entity_faces_entity(entity *a, entity *b) {
    if (!a || !entity_is_team_member(b)) return 0;
    vector u = b->pos - a->pos;
    // The reach is measured between the two positions. With radii of 0.5 and 0.6 the entities may
    // be up to 3.6 apart.
    if (vector_length(u) > a->radius + b->radius + 2.5f) return 0;
    vector_normalize_safe(u);
    // A dot product of 0.3 between unit vectors is an angle of about 72 degrees, so each may look
    // well to the side of the other. The second test flips the direction, since b looks back
    // toward a.
    return vector_dot(u, a->orient.fvec) >= 0.3f && vector_dot(u * -1.0f, b->orient.fvec) >= 0.3f;
}

// The object:: prefix is needed: entity has a flags member of its own that hides the base
// object's, and OF_ bits belong to the base word while EF_ bits belong to the entity's.
bool entity_has_player(const entity *e) {
    return e && (e->object::flags & OF_PLAYER) && e->player;
}

bool entity_player_body_without_player(const entity *e) {
    return e && (e->object::flags & OF_PLAYER) && !e->player;
}

// Outside a net game and split screen this is false for everyone. Within them, a humanoid whose
// object is not marked as a player's counts as a bot.
bool entity_is_bot(const entity *e) {
    if (!e || (e->object::flags & OF_PLAYER)) return false;
    const bool split = splitscreen_active();
    return (game_in_netgame() || split) && class_flag(e, ECF_HUMANOID);
}

bool entity_carries_corpse(const entity *e) {
    return e && e->ai.carried_corpse != -1;
}

bool entity_head_in_liquid(const entity *e) {
    return e && (e->flags & EF_HEAD_IN_LIQUID);
}

bool entity_in_airless_room(const entity *e) {
    // A room's three option bytes are its cold, airless and warning marks.
    return e && e->room && e->room->file_bytes[1];
}

bool entity_nano_shield_up(const entity *e) {
    return obj_entity_shield_up(e);
}

// Takes the latest of the turn, move and fire times, so a single recent action of one kind is
// enough to count as activity.
float entity_last_activity_time(const entity *e) {
    if (!e) return 0.0f;
    return std::max({e->ai.last_turn_time, e->ai.last_move_time, e->ai.last_fire_time});
}

// Agrees with entity_count_tracer: at a count of 0 the next counted shot drops it to -1 and is the
// tracer. This query leaves the count alone.
bool entity_tracer_due(const entity *e) {
    return e && e->tracer_countdown < 1;
}

bool entity_is_brannoc(const entity *e) {
    const entity_info *c = cls(e);
    return c && str_icmp(c->name.c_str(), "Brannoc") == 0;
}

bool entity_weapon_holstered(const entity *e) {
    if (!e || !(e->flags & EF_HOLSTERED)) return false;
    // A turret's gunner always has the turret's gun out.
    const entity *host = entity_from_handle(e->host_handle);
    // Once the turret is dying, or the handle no longer finds an entity, the entity's own
    // holstered flag decides again.
    return !(host && !entity_is_dying(host) && entity_class_of(host)->use_type == USE_TURRET);
}

bool entity_is_reloading(const entity *e) {
    if (!e) return false;
    // A started reload runs until its timer fills the clip: a view whose
    // reload motion ends sooner must not end it first, or the empty clip
    // would start it over and over and never fill. A player also reloads
    // while the view still plays its reload.
    if (e->flags & EF_RELOADING) return true;
    return e->player && fpgun_action_is_playing(e->player, FP_ACTION_RELOAD);
}

bool entity_headlamp_is_on(const entity *e) {
    return e && (e->flags & EF_HEADLAMP);
}

// Riding a turret does not count, because the host's class must have the vehicle use type. Liquid
// damage relies on this to spare riders.
bool entity_in_vehicle(const entity *e) {
    if (!e) return false;
    const entity *host = entity_from_handle(e->host_handle);
    return host && entity_class_is_vehicle(host->class_index);
}

// ---- class and movement mode

bool entity_class_can_walk(const entity *e) {
    return class_flag(e, ECF_WALK);
}
bool entity_class_can_climb(const entity *e) {
    return class_flag(e, ECF_CLIMB);
}
bool entity_class_can_swim(const entity *e) {
    return class_flag(e, ECF_SWIM) || class_flag(e, ECF_SUB);
}
// Having either of the two crouch animations is enough. The physics' duck request uses this to
// refuse bodies that have neither.
bool entity_can_crouch(const entity *e) {
    return e &&
           (e->state_anims[ES_CROUCH].motion >= 0 || e->state_anims[ES_ATTACK_CROUCH].motion >= 0);
}
bool entity_holds_weapons(const entity *e) {
    return class_flag(e, ECF_HOLDS_WEAPONS);
}
bool entity_is_crusher(const entity *e) {
    return class_flag(e, ECF_CRUSHER);
}
bool entity_exact_aim(const entity *e) {
    return class_flag2(e, ECF2_EXACT_AIM);
}
bool entity_is_walking(const entity *e) {
    // speed_state is read only after the mode has matched. As mode() gives 0 for null, this guards
    // the read as long as MOVEMODE_RUN is not 0.
    return mode(e) == MOVEMODE_RUN && e->speed_state == 0;
}
bool entity_is_running(const entity *e) {
    return mode(e) == MOVEMODE_RUN && e->speed_state == 1;
}
bool entity_is_falling(const entity *e) {
    const int m = mode(e);
    if (m == MOVEMODE_FALL || m == MOVEMODE_SUB_FALL) return true;
    const entity_info *c = cls(e);
    // A vehicle has no need of a fall mode here: having no ground material under it is enough to
    // count as falling.
    return c && c->use_type == USE_VEHICLE && e->motion.ground_material == -1;
}
bool entity_movemode_is_flying(const entity *e) {
    const int m = mode(e);
    return m == MOVEMODE_FIGHTER || m == MOVEMODE_ROBOT_FLY || m == MOVEMODE_HOVER ||
           m == MOVEMODE_FREELOOKCAM || m == MOVEMODE_DEBUG_FLY;
}
bool entity_is_swimming(const entity *e) {
    const int m = mode(e);
    return m == MOVEMODE_SWIM || m == MOVEMODE_SUB;
}
bool entity_movemode_is_run_or_apc(const entity *e) {
    const int m = mode(e);
    return m == MOVEMODE_RUN || m == MOVEMODE_APC;
}
bool entity_movemode_is_run_or_climb(const entity *e) {
    const int m = mode(e);
    return m == MOVEMODE_RUN || m == MOVEMODE_CLIMB;
}
int entity_movemode_id(const entity *e) {
    return mode(e);
}

// ---- operations

bool entity_count_tracer(entity *e, int freq) {
    if (!e) return false;
    // With freq 3 the count goes 3, 2, 1, 0 over three plain shots, and the fourth takes it to -1
    // and is the tracer. A freq of 0 makes every shot a tracer.
    if (--e->tracer_countdown >= 0) return false;
    e->tracer_countdown = freq;
    return true;
}

int entity_get_muzzle_sound_pos(entity *e, vector &out) {
    return muzzle_world_pos(e, entity_class_of(e)->primary_props, e->ai.muzzle_index, out);
}

int entity_get_secondary_muzzle_pos(entity *e, vector &out) {
    return muzzle_world_pos(e, entity_class_of(e)->secondary_props, e->ai.muzzle_prop, out);
}

float entity_hit_zone_factor(entity *e, object *projectile, const vector &hit, int *zone) {
    if (!e || !class_flag(e, ECF_HUMANOID)) return 1.0f;
    const object *parent = projectile ? obj_from_handle(projectile->parent_handle) : nullptr;
    // The parent is looked up by handle and may be gone by the time the projectile hits. A missing
    // parent is passed on as null.
    if ((e->object::flags & OF_PLAYER) && !obj_is_player_obj(parent)) return 1.0f;
    const class_sphere_list<ENTITY_MAX_SPHERES> &spheres = e->mesh_class->spheres;
    int best = -1;
    float best_d = 0.0f;
    for (int i = 0; i < spheres.count; ++i) {
        // The entity's own position stands in for the centre when there is no mesh or the sphere
        // is not tied to a mesh sphere.
        vector centre = e->pos;
        const int ms = spheres.items[i].mesh_sphere;
        if (e->mesh && ms >= 0)
            ymesh_get_csphere_world(e->mesh, ms, &centre, e->physics_info.cur_pos,
                                    e->physics_info.cur_orient);
        // Only height is compared, so a hit on an outstretched arm is judged by how high it is and
        // not by how far from the body.
        float d = std::fabs(centre.y - hit.y);
        // A hit 0.1 from the head's height and 0.4 from the chest's scores 0.5 against 0.4, so the
        // chest takes it. On an exact tie the lower index stays.
        if (i == HEAD_SPHERE) d *= HEAD_ZONE_WEIGHT;
        if (best < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    if (best < 0) return 1.0f;
    if (zone) *zone = best;
    return spheres.items[best].factor;
}

// Overwrites factor in the shared class entries, which entity_hit_zone_factor reads. The previous
// value is not kept in factor, though factor_single remains beside it.
void entity_class_use_multi_sphere_factors() {
    for (int i = 0; i < entity_class_count; ++i) {
        entity_info &c = entity_classes[i];
        for (int s = 0; s < c.spheres.count; ++s)
            c.spheres.items[s].factor = c.spheres.items[s].factor_multi;
    }
}

int class_sphere_list_add(class_sphere_list<ENTITY_MAX_SPHERES> &list, float radius, float factor,
                          float factor_single, float factor_multi, float spring_constant,
                          float spring_length, const vector &centre, int mesh_sphere) {
    if (list.count >= ENTITY_MAX_SPHERES) return -1;
    // The braces fill the members by position, so this order has to match the order in which the
    // sphere's struct declares them.
    list.items[list.count] = {radius,          factor,        factor_single, factor_multi,
                              spring_constant, spring_length, centre,        mesh_sphere};
    return list.count++;
}

void entity_damage_amp_on(entity *e) {
    e->flags2 |= EF2_DAMAGE_AMP;
    power_sound(e, 84);
}
void entity_damage_amp_off(entity *e) {
    // The cast makes the complement in the flag word's unsigned type, which clears this one bit
    // and keeps the others.
    e->flags2 &= ~uint32_t(EF2_DAMAGE_AMP);
}
void entity_invulnerable_on(entity *e) {
    e->flags2 |= EF2_INVULNERABLE;
    power_sound(e, 86);
}
void entity_invulnerable_off(entity *e) {
    e->flags2 &= ~uint32_t(EF2_INVULNERABLE);
}
void entity_nano_powerup_on(entity *e) {
    e->flags2 |= EF2_NANO_POWERUP;
}
void entity_nano_powerup_off(entity *e) {
    e->flags2 &= ~uint32_t(EF2_NANO_POWERUP);
}

namespace {

void squash_damage(int32_t target, float amount, int32_t source, int damage_type) {
    obj_apply_damage(target, amount, source, damage_type, nullptr, -1, false);
}

STAND_IN(entity_squash_damage, void(int32_t target, float amount, int32_t source, int damage_type));

} // namespace

void entity_squash(entity *e) {
    if (!e) return;
    // The entity is read again below for its class and position, so it must still exist when the
    // damage call returns.
    STAND_IN_OR(entity_squash_damage, squash_damage)(e->handle, 1000000.0f, -1, DAMAGE_SQUASH);
    const entity_info *c = cls(e);
    if (c && c->squash_sounds >= 0) {
        const int s = foley_random_sound(c->squash_sounds);
        if (s >= 0) obj_play_sound(e, e->pos, s, 1.0f, 0.0f);
    }
}

// ---- the object system's and the particles' questions

static float entity_max_life(object *o) {
    const entity_info *c = entity_class_of(static_cast<entity *>(o));
    return c && c->life >= 0.0f ? c->life : -1.0f;
}

// radius is optional. When given it is always written, with 0 for an entity without a class.
static int entity_use_type(object *o, float *radius) {
    const entity_info *c = entity_class_of(static_cast<entity *>(o));
    if (radius) *radius = c ? c->use_radius : 0.0f;
    return c ? c->use_type : 0;
}

void entity_set_team(object *o, int team) {
    o->team = team;
    if (entity *e = as_entity(o)) e->ai.target = -1;
}

STAND_IN(entity_use_points, decltype(entity_use_points));

int entity_use_points(object *o, vector *out, int max) {
    if (auto fn = STAND_IN_OF(entity_use_points)) return fn(o, out, max);
    entity *e = as_entity(o);
    int n = 0;
    if (!e || !e->mesh) return 0;
    for (seat *s : e->seats) {
        if (n >= max) break;
        matrix m;
        // A seat whose prop cannot be placed leaves n where it was, and the next seat reuses the
        // slot. The points are then packed together, so their indexes need not match seat indexes.
        if (ymesh_get_prop_world_transform(e->mesh, s->prop, e->orient, e->pos, &m, &out[n])) ++n;
    }
    return n;
}

static obj_handle entity_target(object *o) {
    const entity *e = as_entity(o);
    return e ? e->ai.target : -1;
}

static bool entity_is_submarine(object *o) {
    const entity *e = as_entity(o);
    const entity_info *c = e ? entity_class_get(e->class_index) : nullptr;
    return c && (c->flags & ECF_SUB);
}

// An object that is not an entity becomes null in as_entity, and class_flag2 answers false for it,
// so it is not fire proof.
static bool fire_proof(object *o) {
    return class_flag2(as_entity(o), ECF2_IGNORE_FIRE);
}

void entity_install_queries() {
    HOOK(obj_type_table[OBJ_ENTITY], max_life, entity_max_life);
    HOOK(obj_type_table[OBJ_ENTITY], use_type, entity_use_type);

    HOOK(obj_phys, entity_target, entity_target);
    HOOK(obj_world, entity_is_submarine, entity_is_submarine);

    HOOK(particle_hook, fire_proof, fire_proof);
}
