#include "gamesrc/object/obj_frame.h"

#include "g_solid/types.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/timer/frametime.h"

#include <cmath>

namespace {

object *moving[OBJ_MAX_MOVING];
int moving_count = 0;
int moving_overflow = 0;

constexpr float PHYSICS_SPEED_LIMIT = 100.0f;
constexpr float PHYSICS_SPEED_LIMIT_DAMAGE = 10000.0f;
constexpr int DAMAGE_TYPE_FALL = 9;
constexpr float PLAYER_NEAR_SQ = 900.0f; // 30 units

bool netgame() {
    return obj_phys.netgame && obj_phys.netgame();
}

bool split_screen() {
    return obj_services.split_screen && obj_services.split_screen();
}

bool near_another_players_entity(object *o) {
    if (!obj_services.player_count || !obj_services.player_get || !obj_services.player_entity)
        return false;
    for (int i = 0; i < obj_services.player_count(); i++) {
        player *p = obj_services.player_get(i);
        object *e = p ? obj_from_handle(obj_services.player_entity(p)) : nullptr;
        if (e && e != o && vector_distance_squared(e->pos, o->pos) < PLAYER_NEAR_SQ) return true;
    }
    return false;
}

bool skipped(object *o) {
    o->flags |= OF_PHYSICS_SKIPPED;
    return false;
}

void integrate(object *o) {
    physics_info &p = o->physics_info;
    if (physics_stop_if_invalid(o)) return;
    if (o->type != OBJ_ENTITY) {
        physics_move_rigid(o);
        return;
    }
    if (obj_phys.entity_move)
        obj_phys.entity_move(o);
    else
        physics_move_rigid(o);
    // Thrown too fast to live, whatever else protects it.
    if (vector_length(p.velocity) > PHYSICS_SPEED_LIMIT && obj_phys.apply_damage)
        obj_phys.apply_damage(o, PHYSICS_SPEED_LIMIT_DAMAGE, -1, DAMAGE_TYPE_FALL, true);
    physics_stop_if_invalid(o);
}

void advance(object *o) {
    if (o->type == OBJ_ENTITY && obj_phys.entity_advance)
        obj_phys.entity_advance(o);
    else
        physics_advance_rigid(o);
}

} // namespace

bool obj_needs_physics(object *o) {
    physics_info &p = o->physics_info;
    if (!(p.flags & PF_ACTIVE) || (o->flags & OF_HIDDEN)) return skipped(o);
    if (obj_from_handle(o->host_handle) && !(o->flags & OF_ATTACH_FREE_ORIENT)) return skipped(o);
    if (o->type == OBJ_ENTITY && obj_phys.entity_frozen && obj_phys.entity_frozen(o))
        return skipped(o);
    o->flags &= ~uint32_t(OF_PHYSICS_SKIPPED);
    if (obj_is_used_by_player(o)) return true;
    if (p.flags & PF_SKIP_FRAME) {
        p.flags &= ~PF_SKIP_FRAME;
        return skipped(o);
    }
    if (!o->room || o->room->visible) return true;
    if (o->type == OBJ_WEAPON || o->life <= 0.0f) return true;
    if (o->type != OBJ_ENTITY) return skipped(o);
    if (netgame() || split_screen()) return true;
    if (obj_phys.entity_needs_physics && obj_phys.entity_needs_physics(o)) return true;
    if (near_another_players_entity(o)) return true;
    return skipped(o);
}

void obj_physics_move_list(object **list, int &count, bool integrating) {
    object *local = obj_detail::local_player_entity(0);
    for (int pass = 0; count > 0; pass++) {
        for (int i = 0; i < count; i++)
            integrate(list[i]);
        obj_collide_objects();
        for (int i = 0; i < count; i++) {
            object *o = list[i];
            if (!(o->physics_info.flags & PF_WORLD_COLLIDE)) continue;
            if (netgame() && o->type == OBJ_ENTITY && o != local) continue;
            collide_object_world(o);
        }
        // The passes done so far decide who gives up: at least the fewest
        // for a body with much of its frame left, never more than the most.
        int done = pass + 1;
        int kept = 0;
        for (int i = 0; i < count; i++) {
            object *o = list[i];
            physics_info &p = o->physics_info;
            if (integrating) advance(o);
            bool out = p.time_left <= 0.0f;
            if (!out && ((done >= PHYSICS_MIN_PASSES && p.time_left < PHYSICS_GIVE_UP_TIME) ||
                         done >= PHYSICS_MAX_PASSES)) {
                out = true;
                if (integrating && o->type == OBJ_ENTITY && obj_phys.entity_is_falling &&
                    obj_phys.entity_is_falling(o) && frametime > 0.0f &&
                    vector_distance_squared(p.cur_pos, p.goal_pos) / frametime < 0.05f)
                    p.velocity = {0, 0, 0};
            }
            if (!out) {
                list[kept++] = o;
                continue;
            }
            if (integrating) {
                obj_set_pos(o, p.cur_pos);
                o->orient = p.cur_orient;
                p.flags &= ~PF_MOVING;
            }
        }
        count = kept;
    }
}

void obj_post_move() {
    static const int order[] = {OBJ_MOVER, OBJ_DEBRIS, OBJ_CLUTTER, OBJ_ITEM, OBJ_ENTITY};
    for (int type : order) {
        void (*post)(object *) = obj_phys_types[type].post_move;
        if (!post) continue;
        for (object *o = obj_type_first(type), *next; o; o = next) {
            next = obj_type_next(o);
            post(o);
        }
    }
    if (obj_phys.after_post_move) obj_phys.after_post_move();
    if (void (*post)(object *) = obj_phys_types[OBJ_WEAPON].post_move)
        for (object *o = obj_type_first(OBJ_WEAPON), *next; o; o = next) {
            next = obj_type_next(o);
            post(o);
        }
}

void obj_physics_frame_object(object *o) {
    physics_info &p = o->physics_info;
    physics_begin_frame(p);
    if (obj_needs_physics(o)) {
        if (o->type == OBJ_ENTITY && (p.flags & PF_SPRINGS) && obj_phys.entity_hover_springs)
            obj_phys.entity_hover_springs(o);
        p.flags |= PF_MOVING;
        if (moving_count < OBJ_MAX_MOVING)
            moving[moving_count++] = o;
        else
            moving_overflow++;
    }
    // A player's pairs are processed even while it stands still.
    if (obj_is_player_obj(o) || obj_is_player(o)) p.flags |= PF_MOVING;
}

void obj_physics_frame() {
    if (obj_phys.before_passes) obj_phys.before_passes();
    obj_physics_move_list(moving, moving_count, true);
    moving_count = 0;
    if (obj_phys.after_passes) obj_phys.after_passes();
    obj_post_move();
}

int obj_physics_moving_overflow() {
    return moving_overflow;
}

void obj_physics_install() {
    obj_services.pair_init = obj_pair_init;
    obj_services.interaction_remove = obj_interaction_remove;
    obj_services.notify_changed = obj_notify_changed;
    obj_services.collide_line_level = [](const vector &from, const vector &to, int flags) {
        return collide_line_level(from, to, flags, nullptr);
    };
    obj_services.frame_object = obj_physics_frame_object;
    obj_services.frame_physics = obj_physics_frame;
}
