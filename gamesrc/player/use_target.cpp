/*
 * Picks the one object the use key acts on by letting several kinds of object compete in a single
 * use_search. Entities go first, then monitors, corpses, triggers, weapons and clutter, each with
 * its own reach and viewing angle. The best score carries over from one group to the next and only
 * a strictly better one replaces it, so a tie stays with the earlier find. Lower scores win:
 * distance is made worse by being off the line of sight.
 */
#include "gamesrc/player/use_target.h"

#include "gamesrc/clutter/monitor.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_ymesh.h"

#include <algorithm>
#include <cfloat>

namespace {

// Sizes of the local arrays; the counts returned are cut to them again before the loops.
constexpr int MAX_USE_POINTS = 16;
constexpr int MAX_MONITORS = 64;

struct use_search {
    vector eye;
    vector forward;
    float best = FLT_MAX;
    object *found = nullptr;
    int32_t use_point = -1;

    // A candidate within max_dist whose direction's cosine is above
    // min_cos; the smallest distance-to-cosine ratio wins.
    bool consider(object *c, const vector &p, float max_dist, float min_cos, int32_t point) {
        vector d = p - eye;
        float dist = vector_length(d);
        if (!(dist < max_dist)) return false;
        // A cosine only if forward has unit length. At distance zero it becomes 0, which fails
        // every caller's min_cos (0 or more), so the division below never meets a zero.
        float u = dist > 0.0f ? vector_dot(d, forward) / dist : 0.0f;
        if (!(u > min_cos)) return false;
        // Straight ahead at 2 scores 2; at 1.5 with cosine 0.6 it scores 2.5 and loses, though
        // nearer.
        float ratio = dist / u;
        if (!(ratio < best)) return false;
        best = ratio;
        found = c;
        use_point = point;
        return true;
    }
};

int class_use_type(object *o, float *radius) {
    // A type without the hook gives USE_NONE and radius 0, and no distance is below 0.
    const obj_type_hooks &t = obj_type_table[o->type];
    *radius = 0.0f;
    return t.use_type ? t.use_type(o, radius) : USE_NONE;
}

bool usable(object *o, object *user, float *radius) {
    // The radius starts unlimited, so a hook that leaves it alone sets no range; a type without
    // the hook is not usable.
    const obj_type_hooks &t = obj_type_table[o->type];
    *radius = FLT_MAX;
    return t.usable && t.usable(o, user, radius);
}

void search_entities(use_search &s, object *user) {
    for (object *e = obj_type_first(OBJ_ENTITY); e; e = obj_type_next(e)) {
        if (e == user || (e->flags & OF_HIDDEN)) continue;
        if (entity_is_dying(e)) continue;
        float radius;
        int type = class_use_type(e, &radius);
        if (type == USE_NONE) continue;
        if (type == USE_AI_RESPONSE) {
            // Found by distance alone, in any direction.
            float d = vector_distance(e->pos, s.eye);
            // The plain distance stands as the score, as if the entity were dead ahead: one 1.5
            // behind the user beats a point 1.6 in front.
            if (d < radius && d < s.best) {
                s.best = d;
                s.found = e;
                s.use_point = -1;
            }
            continue;
        }
        vector points[MAX_USE_POINTS];
        int n = std::min(entity_use_points(e, points, MAX_USE_POINTS), MAX_USE_POINTS);
        for (int i = 0; i < n; i++) {
            vector d = points[i] - s.eye;
            float dist = vector_length(d);
            // Repeats limits that consider also applies, to spare the wall test for points that
            // would fail anyway.
            if (!(dist < radius) || !(vector_dot(d, s.forward) > 0.0f)) continue;
            // Vehicles and turrets are not entered through a wall.
            if ((type == USE_VEHICLE || type == USE_TURRET) &&
                collide_line_level(s.eye, e->pos, 1, nullptr))
                continue;
            // Each point competes by itself, and the index of the winning one ends up in the
            // result.
            s.consider(e, points[i], radius, 0.0f, i);
        }
    }
}

} // namespace

object *obj_find_use_target(object *user, obj_use_result *out) {
    if (!user) return nullptr;
    use_search s;
    matrix eye_orient = user->orient;
    // The object's own position and orientation serve a user that has no entity head.
    s.eye = user->pos;
    if (const entity_head *e = obj_entity_head_of(user)) {
        s.eye = e->eye_pos;
        eye_orient = e->eye_orient;
    }
    s.forward = eye_orient.fvec;

    search_entities(s, user);

    object *monitors[MAX_MONITORS];
    int n = std::min(monitor_use_targets(monitors, MAX_MONITORS), MAX_MONITORS);
    for (int i = 0; i < n; i++) {
        object *c = monitors[i];
        if (!c || (c->flags & OF_DEAD)) continue;
        float radius;
        // The type is ignored, only the radius counts; a monitor without one is left at 0 and
        // drops out.
        class_use_type(c, &radius);
        s.consider(c, c->pos, radius, 0.0f, -1);
    }

    bool split = splitscreen_active();
    // In split screen the loop starts at null, so corpses are not searched at all.
    for (object *c = split ? nullptr : obj_type_first(OBJ_CORPSE); c; c = obj_type_next(c)) {
        // The distance is measured to a tag position, not to the corpse's origin, and a corpse
        // without a mesh is passed over.
        if (!c->mesh) continue;
        vector p;
        obj_get_tag_pos(c, p);
        s.consider(c, p, 2.5f, 0.85f, -1);
    }

    float radius;
    // No reach is set here: the trigger's own hook decides, and the trigger need only lie in front
    // of the eye.
    for (object *t = obj_type_first(OBJ_TRIGGER); t; t = obj_type_next(t))
        if (usable(t, user, &radius)) s.consider(t, t->pos, FLT_MAX, 0.0f, -1);

    // The radius from the hook is not used; weapon objects have a fixed reach of 2 and a cone of
    // about 45 degrees to each side.
    for (object *w = obj_type_first(OBJ_WEAPON); w; w = obj_type_next(w))
        if (!(w->physics_info.flags & PF_ACTIVE) && usable(w, user, &radius))
            s.consider(w, w->pos, 2.0f, 0.7f, -1);

    for (object *c = obj_type_first(OBJ_CLUTTER); c; c = obj_type_next(c))
        if (usable(c, user, &radius)) s.consider(c, c->pos, radius, 0.7f, -1);

    if (out) out->use_point = s.found ? s.use_point : -1;
    return s.found;
}
