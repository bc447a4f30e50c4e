/*
 * Works out what hits, blasts and craters do to objects. A single hit goes through
 * obj_apply_damage, which applies the refusals, the netgame server's rules and the difficulty
 * factor before the object's type decides how life is lost. obj_damage_area picks candidates by
 * bounding box and obj_area_hit then weakens the blast by distance, handles shields and passes the
 * rest to obj_apply_damage. obj_crater_hit_objects stands apart: it deals no damage but wakes
 * objects or flags them dead.
 */
#include "gamesrc/object/obj_damage.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/item_head.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/weapon_head.h"
#include "ysdk/math/collide.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"

#include <algorithm>
#include <cmath>

namespace {

// Damage to a player in single play, and damage from anything but a
// player's object in a netgame or split screen, by difficulty 0..3.
constexpr float SINGLE_PLAY_FACTOR[4] = {0.1f, 0.25f, 0.4f, 0.55f};
constexpr float NETGAME_FACTOR[4] = {0.5f, 0.6f, 0.8f, 1.0f};
// A player left with this little life or less is dead.
constexpr float PLAYER_LIFE_FLOOR = 0.5f;
// Debris ignores hits up to this.
constexpr float DEBRIS_HIT_THRESHOLD = 100.0f;
constexpr float SHIELD_RADIUS = 1.0f;
constexpr int DEATH_FROM_BEHIND = 6, DEATH_FROM_FRONT = 7;
// Clutter at least this large is woken by a crater rather than removed.
constexpr float CRATER_CLUTTER_KEPT_RADIUS = 3.0f;
constexpr uint32_t CRATER_WAKE_FLAGS = PF_GRAVITY | PF_WORLD_COLLIDE | PF_PAIRS | PF_ENTITY_COLLIDE;

bool server() {
    return game_in_netgame() && game_is_server();
}

// False outside a netgame, so blasts still do their work in single play.
bool client() {
    return game_in_netgame() && !server();
}

bool split_screen() {
    return splitscreen_active();
}

// The clamp keeps the result a valid index into the four-entry factor tables.
int difficulty() {
    return std::clamp(game_get_difficulty(), 0, 3);
}

uint32_t netgame_options() {
    return netgame.flags;
}

// Only a body played on this machine holds its player; a remote player's
// body is found through the player list.
player *player_of(object *o) {
    if (!o || o->type != OBJ_ENTITY) return nullptr;
    if (player *p = obj_entity_player_of(o)) return p;
    if (!(o->flags & OF_PLAYER)) return nullptr;
    for (int i = 0, n = game_player_count(); i < n; ++i)
        if (player *p = game_player_get(i); p && game_player_entity(p) == o->handle) return p;
    return nullptr;
}

bool shield_up(object *e) {
    return obj_entity_shield_up(e);
}

bool finite(const vector &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The rules of a netgame's server; false when the damage is refused.
bool server_rules(object *o, obj_handle source, int type, float &amount) {
    player *target = player_of(o);
    player *attacker = player_of(obj_from_handle(source));
    if (game_player_spawn_protected(target)) return false;
    bool team_game = multi_get_game_type() != 0;
    // Refused only between two different players of one team. Hurting oneself gets past this and
    // is scaled by DAMAGE_SELF_FACTOR below.
    if (team_game && !(netgame_options() & NETOPT_TEAM_DAMAGE) && target && attacker &&
        target != attacker && game_player_team(target) == game_player_team(attacker))
        return false;
    if (o->handle == source) amount *= DAMAGE_SELF_FACTOR;
    if (target && (obj_entity_flags2_of(o) & EF2_INVULNERABLE)) {
        if (object *body = obj_from_handle(game_player_entity(target)))
            obj_play_sound(body, body->pos, DAMAGE_GOD_SOUND, 1.0f, 0.0f);
        return false;
    }
    // A fall worth 40 costs 40 with the full option, 20 with the half option and nothing with
    // neither; full wins if both are set.
    if (type == DAMAGE_FALL) {
        uint32_t options = netgame_options();
        if (options & NETOPT_FULL_FALL_DAMAGE) return true;
        if (!(options & NETOPT_HALF_FALL_DAMAGE)) return false;
        amount *= 0.5f;
    }
    return true;
}

void wake(object *o) {
    o->physics_info.flags |= PF_ACTIVE;
    o->flags |= OF_PLACED | OF_ROOM_CHECK;
}

bool boxes_overlap(const physics_info &p, const vector &mn, const vector &mx) {
    return aabb_overlap(p.box_min, p.box_max, mn, mx);
}

} // namespace

namespace {
STAND_IN(obj_apply_damage, decltype(obj_apply_damage));
} // namespace

// Returns what the entity hook reports. Other types give 0 even when they lost life, so 0 does not
// prove that nothing happened. A forced hit skips the flag, shield, server and difficulty steps,
// but not the test of the amount.
float obj_apply_damage(obj_handle target, float amount, obj_handle source, int type,
                       const collide_info *hit, int part, bool forced) {
    if (auto fn = STAND_IN_OF(obj_apply_damage))
        return fn(target, amount, source, type, hit, part, forced);
    object *o = obj_from_handle(target);
    // A NaN fails the test too: it is no damage, and no infinity spreads.
    if (!o || !(amount >= DAMAGE_MIN_AMOUNT) || !std::isfinite(amount)) return 0.0f;
    // Set before the refusals below, so it marks a hit that arrived, not life that was lost.
    o->flags |= OF_DAMAGED;
    if (!forced) {
        if ((o->flags & OF_NO_DAMAGE) || shield_up(o)) return 0.0f;
        if (server() && !server_rules(o, source, type, amount)) return 0.0f;
        // Falls are never scaled by difficulty. At difficulty 1 a hit of 40 on a player costs 10
        // in single play; in a netgame it becomes 24, unless the source is a player's object.
        if (type != DAMAGE_FALL) {
            if (game_in_netgame() || split_screen()) {
                if (!obj_is_player_obj(obj_from_handle(source)))
                    amount *= NETGAME_FACTOR[difficulty()];
            } else if (obj_is_player(o)) {
                amount *= SINGLE_PLAY_FACTOR[difficulty()];
            }
        }
    }
    float taken = 0.0f;
    const obj_type_hooks &t = obj_type_table[o->type];
    switch (o->type) {
    case OBJ_ENTITY:
        if (t.damage) taken = t.damage(o, amount, source, type, hit, part);
        break;
    case OBJ_DEBRIS:
        // The threshold is not subtracted: a hit of 100 does nothing, one of 101 takes all 101.
        if (amount > DEBRIS_HIT_THRESHOLD) o->life -= amount;
        break;
    case OBJ_WEAPON:
        o->life -= amount;
        break;
    case OBJ_CLUTTER:
    case OBJ_CORPSE:
        if (t.damage) t.damage(o, amount, source, type, hit, part);
        break;
    default:
        break;
    }
    if (obj_is_player(o) && o->life > 0.0f && o->life <= PLAYER_LIFE_FLOOR) o->life = 0.0f;
    return std::isfinite(taken) ? taken : 0.0f;
}

// True means the blast was valid and ran, not that it hit anything. Items and debris are in none
// of the lists walked here.
bool obj_damage_area(const vector &centre, float amount, float radius, obj_handle source,
                     int type) {
    if (!(amount > 0.0f) || !(radius > 0.1f) || !std::isfinite(amount) || !std::isfinite(radius) ||
        !finite(centre))
        return false;
    vector r{radius, radius, radius};
    vector mn = centre - r, mx = centre + r;
    auto hit_list = [&](int list, bool (*takes)(object *)) {
        for (object *o = obj_type_first(list), *next; o; o = next) {
            // Fetched before the hit, so the walk does not depend on o still being linked
            // afterwards.
            next = obj_type_next(o);
            if (takes(o) && boxes_overlap(o->physics_info, mn, mx))
                obj_area_hit(o, centre, amount, radius, source, type);
        }
    };
    hit_list(OBJ_ENTITY,
             [](object *e) { return !(e->flags & OF_HIDDEN) && !obj_entity_rides_vehicle(e); });
    hit_list(OBJ_CLUTTER, [](object *c) { return !(c->flags & OF_HIDDEN); });
    hit_list(OBJ_CORPSE, [](object *) { return true; });
    // Blasts set off charges lying about; other projectiles fly on.
    hit_list(OBJ_WEAPON, [](object *w) { return projectile_is_remote_charge(w); });
    return true;
}

void obj_area_hit(object *o, const vector &centre, float amount, float radius, obj_handle source,
                  int type) {
    if (client()) return;
    const physics_info &p = o->physics_info;
    // Level geometry between the blast and the object's position blocks the blast entirely.
    if (collide_line_level(centre, p.cur_pos, CF_FIRST_HIT | CF_SKIP_FLAG7, nullptr)) return;
    vector d = p.cur_pos - centre;
    float dist = vector_length(d);
    if (shield_up(o)) {
        // With a blast radius of 5 the shield is touched out to a distance of 6, though the
        // strength already reaches zero at 5.
        if (!collide_sphere_sphere(centre, p.cur_pos, radius, SHIELD_RADIUS)) return;
        if (!(o->flags & OF_NO_DAMAGE)) {
            // The shield's sphere reaches past the blast's radius; there
            // the blast takes nothing rather than adding strength.
            o->armor -= amount * std::max(0.0f, 1.0f - dist / radius);
            if (o->armor <= 0.0f && obj_phys.entity_shield_break) obj_phys.entity_shield_break(o);
        }
        if (obj_phys.entity_shield_hit) obj_phys.entity_shield_hit(o, d);
        return;
    }
    // Strength falls off linearly: 80 with radius 10 at distance 2.5 leaves 0.75 of it, 60. At the
    // radius or beyond nothing is left.
    float u = 1.0f - dist / radius;
    if (!(u > 0.0f)) return;
    amount *= u;
    player *hurt = player_of(o);
    if (!hurt) hurt = obj_get_using_player(o);
    if (hurt) obj_player_hit_from(hurt, &d);
    // Chosen before the damage is applied, since that may kill. The vector d points from the blast
    // to the object, so a positive dot product with the facing means the blast came from behind.
    if (o->life > 0.0f && obj_entity_is_character(o) && obj_phys.entity_set_death_direction)
        obj_phys.entity_set_death_direction(
            o, vector_dot(d, o->orient.fvec) > 0.0f ? DEATH_FROM_BEHIND : DEATH_FROM_FRONT);
    if (server() && (obj_entity_flags2_of(obj_from_handle(source)) & EF2_DAMAGE_AMP))
        amount *= game_multi_damage_modifier;
    obj_apply_damage(o->handle, amount, source, type, nullptr, -1, false);
}

// box_min and box_max are parallel arrays of boxes entries. With boxes 0 only the sphere is
// tested, and with a radius of 0 only the boxes.
void obj_crater_hit_objects(const vector &centre, float radius, const vector *box_min,
                            const vector *box_max, int boxes, bool remove) {
    for (object *o = obj_first(); o; o = obj_next(o)) {
        if (!(o->flags & OF_SOLID_BODY) || (o->flags & OF_IN_LIQUID)) continue;
        object *parent = obj_from_handle(o->parent_handle);
        if (parent && parent->type == OBJ_MOVER) continue;
        const physics_info &p = o->physics_info;
        bool falls = (p.flags & CRATER_WAKE_FLAGS) != 0;
        // Inside a box, clutter is never woken: it is flagged dead if remove is set and otherwise
        // left alone. Other types are woken if they can fall.
        for (int i = 0; i < boxes; i++) {
            if (!boxes_overlap(p, box_min[i], box_max[i])) continue;
            if (o->type != OBJ_CLUTTER && falls)
                wake(o);
            else if (remove && !(o->flags & OF_NO_DAMAGE))
                obj_flag_dead(o);
        }
        // Written to fail on a NaN, which would otherwise reach everything.
        if (!(radius > 0.0f) || !(vector_distance(p.cur_pos, centre) <= radius + p.reach)) continue;
        // Clutter of radius 2 is removed, while clutter of radius 3 stays and is woken if it can
        // fall.
        bool removed = (o->type == OBJ_CLUTTER && o->radius < CRATER_CLUTTER_KEPT_RADIUS) ||
                       o->type == OBJ_ITEM || o->type == OBJ_CORPSE;
        // Protected or hidden objects are spared, and items go only outside a netgame and without
        // ITEM_NO_PICKUP.
        if (!removed) {
            if (falls) wake(o);
        } else if (!(o->flags & (OF_NO_DAMAGE | OF_HIDDEN)) &&
                   (o->type != OBJ_ITEM ||
                    (!game_in_netgame() && !(obj_item_flags_of(o) & ITEM_NO_PICKUP)))) {
            obj_flag_dead(o);
        }
    }
}
