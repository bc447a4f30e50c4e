/*
 * Ties riders to the entities that carry them and decides how an entity answers a contact. A
 * seated rider is recorded twice, as the occupant of the host's seat and as the host handle on the
 * rider; adding and removing an occupant change both together. Leaving a host first looks for
 * room, then frees the seat, hands the host's attackers over to the rider and places and turns it.
 * The jeep questions read the same seats, by index or by prop. Contacts split into liquid, level
 * and objects, and the answer tells whether the entity is blocked or passes.
 */
#include "gamesrc/entity/entity_seat.h"

#include "g_solid/delvecut.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/clutter_head.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timestamp.h"

#include <cmath>

// Index of the exit point find_exit tested last. It is -1 after leaving a host that is no vehicle,
// and 4 (ENTITY_EXIT_BACK) after a refusal, since every point was tried by then.
int entity_last_exit_tried = -1;

namespace {

constexpr int SOUND_REFUSED = 2;
constexpr int SPLASH_PAUSE_MS = 2000;
constexpr float HUGE_SPLASH_RADIUS = 2.5f;
// The share applies to squared speeds: with a top speed of 10, ramming needs 0.9 * 100 = 90, a
// speed of about 9.5. The facing limit of -0.9 admits impacts within about 26 degrees of head-on.
constexpr float RAM_SPEED_SHARE = 0.9f, RAM_FACING = -0.9f;
constexpr float RAM_DAMAGE = 75.0f;
constexpr uint32_t RAM_CRATER_FLAGS = 30;
constexpr float SUB_RAM_SPEED = -3.0f, SUB_RAM_DAMAGE = 100.0f;
constexpr uint32_t SUB_CRATER_FLAGS = 16;
constexpr float SUB_SHAKE = 0.995f, SUB_SHAKE_SECONDS = 0.5f;
// Also a share of the squared speed: with a top speed of 10 a bump needs more than 20, a speed of
// about 4.5. The facing limit allows about 66 degrees off head-on.
constexpr float BUMP_SPEED_SHARE = 0.2f, BUMP_FACING = -0.4f;
constexpr float JEEP_MUZZLE_RAISE = 0.5f;
constexpr uint32_t OF_CLAIMED = 0x2000;

const entity_info &cls(const entity *e) {
    return *entity_class_of(e);
}

seat *seat_with_prop(const entity *host, int prop) {
    seat *found = nullptr;
    for (seat *s : host->seats)
        if (s->prop == prop) found = s; // the last one that matches
    return found;
}

void play_host_sound(const entity *host, int foley) {
    if (foley < 0) return;
    const int s = foley_get_sound(foley, 0);
    if (s >= 0) snd_play_3d(s, host->pos, 1.0f, 0);
}

bool is_turret_class(const entity *e) {
    return str_icmp(cls(e).name.c_str(), "turret") == 0;
}

void set_manned_by_player(entity *host, bool on) {
    // Only the low byte is the manned mark; the higher bits of frame_input_a are kept. 0x1203
    // becomes 0x1201 when on and 0x1200 when off.
    host->ai.frame_input_a = (host->ai.frame_input_a & ~0xFF) | (on ? 1 : 0);
}

bool is_jeep(const entity *e) {
    return e && (cls(e).flags & ECF_JEEP);
}

// The seat's occupant when the host is a jeep with at least n + 1 seats.
int32_t jeep_seat_occupant(const entity *jeep, int n) {
    // A missing seat and an empty one both answer -1, so neither matches a real rider's handle.
    if (!is_jeep(jeep) || jeep->seats.count <= n) return -1;
    return jeep->seats[n]->occupant;
}

const entity *host_of(const entity *e) {
    return e ? entity_from_handle(e->host_handle) : nullptr;
}

// Free for the rider: nothing between its place and the point.
bool exit_is_free(entity *rider, entity *vehicle, const vector &from, const vector &to) {
    collide_info hit;
    hit.fraction = 1.0f;
    if (collide_object_pairs_sweep(rider, from, to, hit, vehicle)) return false;
    // The record is made fresh so that nothing the first sweep wrote reaches the second.
    hit = collide_info{};
    hit.fraction = 1.0f;
    return !collide_sphere_sweep(from, to, rider->physics_info, hit);
}

// The first usable exit point of a vehicle, in the order up, left, right,
// front, back.
bool find_exit(entity *rider, entity *vehicle, vector &out) {
    const physics_info &vp = vehicle->physics_info;
    const matrix &o = vp.cur_orient;
    const float radius = vp.reach;
    float d = radius;
    // An upright driller halves only the up, left and right distances; front and back use the full
    // reach. With a reach of 4 those points lie 2 and 4 from the centre.
    if ((cls(vehicle).flags & ECF_DRILLER) && o.uvec.y > 0.0f) d *= 0.5f;
    // On an overturned vehicle uvec points down, so it is turned round: the first point lies above
    // the vehicle either way.
    const vector up = o.uvec.y < 0.0f ? o.uvec * -1.0f : o.uvec;
    const vector offsets[ENTITY_EXIT_COUNT] = {up * d, o.rvec * -d, o.rvec * d, o.fvec * radius,
                                               o.fvec * -radius};
    const vector from = rider->physics_info.cur_pos;
    for (int i = 0; i < ENTITY_EXIT_COUNT; ++i) {
        entity_last_exit_tried = i;
        vector p = vp.cur_pos + offsets[i];
        // No exit is lower than the rider is now: a level vehicle with its centre at height 1 and
        // the rider at 2 gives side exits at 2.
        if (p.y < from.y) p.y = from.y;
        if (exit_is_free(rider, vehicle, from, p)) {
            out = p;
            return true;
        }
    }
    return false;
}

// Entities attacking the host go after the rider instead; those in another mode keep their target.
// The new target is set before the hook runs, and stands even when the hook is unfilled.
void retarget_attackers(const entity *host, const entity *rider) {
    for (entity *a = entity_first(); a; a = entity_next(a)) {
        if (a->ai.mode != AI_MODE_ATTACK || a->ai.target != host->handle) continue;
        a->ai.target = rider->handle;
        if (entity_frame_hook.ai_start_attack) entity_frame_hook.ai_start_attack(a, rider->handle);
    }
}

// Reaches only local players whose body rides in this very sub. The direction handed on runs from
// the body to the contact point.
void shake_riders(const entity *sub, const vector &from) {
    for (int i = 0; i < local_player_count; ++i) {
        player *pl = local_players[i];
        const entity *body = entity_from_handle(game_player_entity(pl));
        if (!body || body->host_handle != sub->handle) continue;
        if (obj_phys.player_shake) obj_phys.player_shake(pl, SUB_SHAKE, SUB_SHAKE_SECONDS);
        vector dir = from - body->pos;
        obj_player_hit_from(pl, &dir);
    }
}

float speed_sq(const entity *e) {
    return vector_length_squared(e->physics_info.velocity);
}

float top_speed_sq(const entity *e) {
    return e->motion.max_speed * e->motion.max_speed;
}

// The strict comparison keeps a standing entity silent even when its top speed is 0. The stored
// hit_sound lets one bump finish before the next, so steady scraping does not pile up sounds.
void bump(entity *e, const collide_info &c) {
    if (!(speed_sq(e) > BUMP_SPEED_SHARE * top_speed_sq(e))) return;
    if (e->hit_sound >= 0 && snd_is_playing(e->hit_sound)) return;
    if (!(vector_dot(c.normal, e->orient.fvec) < BUMP_FACING)) return;
    const int s = entity_sub_hit_foley >= 0 ? foley_random_sound(entity_sub_hit_foley) : -1;
    if (s >= 0) e->hit_sound = snd_play_3d(s, c.pos, 1.0f, 0);
}

int level_collision(entity *e, const collide_info &c) {
    const entity_info &k = cls(e);
    // Both special classes return before the bump below. The test for a speed above 0 matters when
    // max_speed is 0, where 0 >= 0.9 * 0 would let a standing APC ram.
    if (k.flags & ECF_APC) {
        // At 90 % of the top speed squared an APC still rams.
        if (speed_sq(e) >= RAM_SPEED_SHARE * top_speed_sq(e) && speed_sq(e) > 0.0f &&
            vector_dot(c.normal, e->orient.fvec) < RAM_FACING) {
            // The crater is placed at the bumper_1 prop; without a mesh or that prop the entity's
            // own position stands in.
            vector bumper = e->pos;
            matrix m;
            const int prop = e->mesh ? ymesh_find_prop(e->mesh, "bumper_1") : -1;
            if (prop >= 0)
                ymesh_get_prop_world_transform(e->mesh, prop, e->orient, e->pos, &m, &bumper);
            delvecut_create_crater(e->radius, e->handle, e->room, &bumper, &e->orient.fvec,
                                   delvecut_find_cutter("Holey_APC.y3d"), RAM_CRATER_FLAGS);
            obj_apply_damage(e->handle, RAM_DAMAGE, -1, DAMAGE_BASH, nullptr, -1, false);
        }
        return ENTITY_COLLIDE_BLOCK;
    }
    if (k.flags & ECF_SUB) {
        // The dot product is the speed along the normal, negative when closing in. Sliding along a
        // wall at 10 with 2 towards it gives -2 and does nothing; -4 rams.
        if (vector_dot(e->physics_info.velocity, c.normal) < SUB_RAM_SPEED) {
            delvecut_create_crater(2.0f * e->radius, e->handle, e->room, &c.pos, &c.normal, 0,
                                   SUB_CRATER_FLAGS);
            obj_apply_damage(e->handle, SUB_RAM_DAMAGE, e->handle, DAMAGE_BASH, nullptr, -1, false);
            shake_riders(e, c.pos);
        }
        return ENTITY_COLLIDE_BLOCK;
    }
    if (k.use_type == USE_VEHICLE) bump(e, c);
    return ENTITY_COLLIDE_BLOCK;
}

int object_collision(entity *e, object *other) {
    if (!other) return ENTITY_COLLIDE_BLOCK;
    // The shield and player tests must come before the type switch: a shield that is clutter would
    // block there, and a player's body would go through the crush check.
    if (obj_clutter_is_riot_shield(other)) return ENTITY_COLLIDE_PASS;
    if (obj_is_player_entity(other)) return ENTITY_COLLIDE_BLOCK;
    switch (other->type) {
    case OBJ_ENTITY: {
        return entity_crush_check(e, static_cast<entity *>(other)) ? ENTITY_COLLIDE_BLOCK
                                                                   : ENTITY_COLLIDE_PASS;
    }
    case OBJ_ITEM:
        if (entity_frame_hook.item_touch) entity_frame_hook.item_touch(other, e);
        return ENTITY_COLLIDE_PASS;
    case OBJ_DEBRIS:
    case OBJ_CLUTTER:
    case OBJ_CORPSE:
    case OBJ_MOVER_BRUSH:
        return ENTITY_COLLIDE_BLOCK;
    default:
        return ENTITY_COLLIDE_PASS;
    }
}

} // namespace

// Fails with nothing changed when no seat has the prop, the seat is taken or the handle names no
// object. An occupant that is no entity can be seated too, but gets no movement mode.
bool entity_seat_add_occupant(entity *host, int32_t occupant, int prop) {
    if (!host || host->seats.count == 0) return false;
    seat *s = seat_with_prop(host, prop);
    object *o = obj_from_handle(occupant);
    if (!s || s->occupant != -1 || !o) return false;
    o->host_handle = host->handle;
    o->host_tag = prop;
    s->occupant = occupant;
    play_host_sound(host, cls(host).attach_sound);
    entity *rider = entity_of(o);
    // entity has flags of its own that hide the object's, so object:: is needed to read OF_PLAYER.
    const bool player_body = rider && (rider->object::flags & OF_PLAYER);
    if (player_body && is_turret_class(host)) set_manned_by_player(host, true);
    o->physics_info.velocity = o->physics_info.rot_velocity = {0, 0, 0};
    if (player_body) rider->motion.mode = movemode_get(MOVEMODE_TURRET);
    return true;
}

bool entity_seat_remove_occupant(entity *host, int32_t occupant, bool play_sound) {
    if (!host || occupant == -1) return false;
    seat *held = nullptr;
    for (seat *s : host->seats)
        if (s->occupant == occupant) held = s;
    if (!held) return false;
    held->occupant = -1;
    // The seat is already free here, so an occupant whose object is gone still gives it up; the
    // sound and the manned mark are then left alone and the answer is true.
    if (object *o = obj_from_handle(occupant)) {
        o->host_handle = -1;
        if (play_sound) play_host_sound(host, cls(host).detach_sound);
        set_manned_by_player(host, false);
        entity *rider = entity_of(o);
        if (rider && (rider->object::flags & OF_PLAYER))
            rider->motion.mode = movemode_get(MOVEMODE_RUN);
    }
    return true;
}

int32_t entity_first_occupant(const entity *host) {
    if (!host) return -1;
    for (const seat *s : host->seats)
        if (s->occupant != -1) return s->occupant;
    return -1;
}

bool entity_has_flagged_occupant(const entity *host) {
    if (!host) return false;
    for (const seat *s : host->seats)
        if (const object *o = obj_from_handle(s->occupant); o && (o->flags & OF_CLAIMED))
            return true;
    return false;
}

bool entity_leave_host(entity *rider) {
    entity *host = rider ? entity_from_handle(rider->host_handle) : nullptr;
    if (!host) return false;
    entity_last_exit_tried = -1;
    vector exit = rider->pos;
    const bool vehicle = obj_get_use_type(host) == USE_VEHICLE;
    // The search comes before any change, so a refused rider stays seated and the host keeps its
    // state.
    if (vehicle && !find_exit(rider, host, exit)) {
        snd_play(SOUND_REFUSED, 0, 0.0f, 1.0f);
        return false;
    }
    host->flags &= ~uint32_t(EF_MANNED);
    // This sets the rider's host handle to -1, so the rest must work from the host pointer fetched
    // above.
    entity_seat_remove_occupant(host, rider->handle, true);
    retarget_attackers(host, rider);
    host->ai.move_input = host->ai.turn_input = {0, 0, 0};
    host->ai.frame_input_b = 0;
    obj_set_pos(rider, exit);
    if (rider->object::flags & OF_PLAYER) rider->flags &= ~uint32_t(EF_HEADLAMP);
    entity_body_weapon_off(host, host->ai.weapon);
    physics_info &rp = rider->physics_info;
    // A rider leaving a turret keeps facing where the turret faces, and its motion angles come
    // from the same orientation so the two agree; pitch is stored negated. After other hosts it
    // takes the world frame.
    if (is_turret_class(host)) {
        rider->orient = rp.cur_orient = rp.goal_orient = host->orient;
        float pitch = 0, bank = 0, heading = 0;
        matrix_extract_angles(host->orient, pitch, bank, heading);
        rider->motion.angles = {-pitch, heading, bank};
    } else {
        rider->orient = rp.cur_orient = rp.goal_orient = entity_world_frame;
    }
    host->physics_info.rot_velocity = {0, 0, 0};
    physics_check_ground(rider);
    return true;
}

bool entity_on_turret(const entity *e) {
    const entity *h = host_of(e);
    return h && obj_get_use_type(const_cast<entity *>(h)) == USE_TURRET;
}

bool obj_is_vehicle(object *o) {
    return o && obj_get_use_type(o) == USE_VEHICLE;
}

bool entity_in_jeep_seat(const entity *e, int prop) {
    if (!e) return false;
    // Without a prop, or on anything but a jeep, the manned flag answers for the whole entity. The
    // prop is matched against the seat's own, unlike the seat index jeep_seat_occupant takes.
    if (prop == -1 || !is_jeep(e)) return (e->flags & EF_MANNED) != 0;
    const seat *s = seat_with_prop(e, prop);
    return s && entity_from_handle(s->occupant);
}

bool entity_is_jeep_driver(const entity *e) {
    const entity *h = host_of(e);
    return h && jeep_seat_occupant(h, 0) == e->handle;
}

bool entity_is_jeep_gunner(const entity *e) {
    const entity *h = host_of(e);
    return h && jeep_seat_occupant(h, 1) == e->handle;
}

bool entity_jeep_has_gunner(const entity *e) {
    return obj_from_handle(jeep_seat_occupant(e, 1)) != nullptr;
}

// In a vehicle only the first occupied seat counts: an AI driver with a player as gunner answers
// false, the same gunner behind an empty driver's seat true.
bool entity_controlled_by_player(const entity *e) {
    if (!e) return false;
    if (entity_has_player(e)) return true;
    if (!obj_is_vehicle(const_cast<entity *>(e))) return false;
    return entity_has_player(entity_from_handle(entity_first_occupant(e)));
}

// The jeep's mesh gives the place of the gun, the shared gun mesh the muzzle within it. Either
// output may be null, and both are written only on success.
bool entity_jeep_gun_transform(entity *jeep, vector *pos, matrix *orient) {
    if (!is_jeep(jeep) || !entity_jeep_gun_mesh || entity_jeep_gun_muzzle_prop < 0 || !jeep->mesh)
        return false;
    vector gun_pos = jeep->pos;
    matrix gun = jeep->orient;
    if (!ymesh_get_prop_world_transform(jeep->mesh, jeep->jeep_gun_prop, jeep->orient, jeep->pos,
                                        &gun, &gun_pos))
        return false;
    const int32_t gunner = jeep_seat_occupant(jeep, 1);
    if (gunner != -1) {
        // A manned gun points where its gunner is turned, an unmanned one keeps the prop's
        // orientation. A gunner handle that no longer resolves makes the call fail.
        const object *g = obj_from_handle(gunner);
        if (!g) return false;
        gun = g->orient;
    }
    vector local{0, 0, 0};
    matrix local_orient;
    if (!ymesh_get_prop_transform(entity_jeep_gun_mesh, entity_jeep_gun_muzzle_prop, &local,
                                  &local_orient))
        return false;
    vector offset;
    vector_unrotate(offset, local, gun);
    // The raise is along the world's y axis, however the jeep or the gun is tilted.
    if (pos) *pos = gun_pos + offset + vector{0, JEEP_MUZZLE_RAISE, 0};
    if (orient) matrix_multiply(local_orient, gun, *orient);
    return true;
}

void jeep_gun_mesh_free() {
    ymesh_free(entity_jeep_gun_mesh);
    entity_jeep_gun_mesh = nullptr;
    // The prop index belongs to the freed mesh; with both reset, entity_jeep_gun_transform refuses
    // until they are set again.
    entity_jeep_gun_muzzle_prop = -1;
}

int entity_handle_collision(entity *e) {
    if (!e) return ENTITY_COLLIDE_BLOCK;
    const collide_info &c = e->physics_info.contact;
    if (c.liquid) {
        // A value below 0 counts as unset, so a first contact splashes at once; contacts 500 and
        // 1500 ms later do not. The pause starts even when no clip or room was found.
        if (e->collide_timer.value < 0 || timestamp_elapsed(e->collide_timer)) {
            const int clip = yclip_lookup(e->radius >= HUGE_SPLASH_RADIUS ? "water_splash_huge"
                                                                          : "water_splash_large");
            if (clip >= 0 && e->room)
                yclip_create(clip, e->room, nullptr, &c.pos, 1.0f, e->handle, nullptr, true);
            timestamp_set(e->collide_timer, SPLASH_PAUSE_MS);
        }
        return ENTITY_COLLIDE_BLOCK;
    }
    // A handle of -1 is a contact with no object. Any other handle whose object is gone becomes
    // null, which object_collision blocks.
    if (c.hit_handle == -1) return level_collision(e, c);
    return object_collision(e, obj_from_handle(c.hit_handle));
}
