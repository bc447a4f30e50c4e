// Contact recording of a physics pass: each routine sweeps two bodies, or a
// body against the world, over the motion of the pass and writes the
// earliest contact into the bodies' records. Reactions come later, from the
// physics step.

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_collide_util.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_entity.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/math/collide.h"

#include <algorithm>
#include <cmath>

using namespace obj_collide_detail;

namespace {

float inv_mass(const object *o) {
    return o->physics_info.mass > 0.0f ? 1.0f / o->physics_info.mass : 0.0f;
}

bool boxes_overlap(const object *a, const object *b) {
    box3 ab, bb;
    world_box(a, ab.min, ab.max);
    world_box(b, bb.min, bb.max);
    return boxes_meet(ab, 0.0f, bb);
}

vector movement_velocity(object *o) {
    const entity_motion *m = obj_entity_motion_of(o);
    return m ? m->move_velocity : vector{0, 0, 0};
}

// The velocity another body sees: with the movement of a walking entity.
vector seen_velocity(object *o, bool with_movement) {
    vector v = o->physics_info.velocity;
    if (with_movement) v += movement_velocity(o);
    return v;
}

// A body contact from `other`, without the geometry.
void from_body(collide_info &c, object *other, bool with_movement) {
    c.material = other->material;
    c.inv_mass = inv_mass(other);
    c.hit_velocity = seen_velocity(other, with_movement);
    c.hit_handle = other->handle;
    c.hit_bitmap = -1;
    c.face = nullptr;
    c.mesh_triangle = nullptr;
}

// Writes into b's record the contact that a recorded, seen from b.
void mirror(object *a, object *b, bool with_movement) {
    const collide_info &ca = a->physics_info.contact;
    collide_info &cb = b->physics_info.contact;
    cb.fraction = ca.fraction;
    cb.pos = ca.pos;
    cb.normal = -ca.normal;
    from_body(cb, a, with_movement);
}

// The rule of two fractions: true when a contact at f is to be recorded for
// first; else the later body may have its fraction cut to the earlier one's.
bool two_fractions(object *first, object *second, float f) {
    physics_info &pa = first->physics_info, &pb = second->physics_info;
    float &fa = pa.contact.fraction, &fb = pb.contact.fraction;
    bool below_a = f < fa, below_b = f < fb;
    if (below_a && below_b) return true;
    if (!below_a && below_b) {
        if (pb.flags & PF_MOVING) {
            pb.flags |= PF_FRACTION_CUT;
            fb = fa;
        }
    } else if (below_a && !below_b) {
        if (pa.flags & PF_MOVING) {
            pa.flags |= PF_FRACTION_CUT;
            fa = fb;
        }
    }
    return false;
}

bool touches_at_once(const object *a, const object *b) {
    return (a->physics_info.flags | b->physics_info.flags) & PF_TOUCH_AT_ONCE;
}

void touch_at_once(object *s, object *b) {
    collide_info &c = s->physics_info.contact;
    c.fraction = 0.0f;
    c.inv_mass = inv_mass(b);
    c.hit_handle = b->handle;
}

// A sphere's centre at the current and the goal pose, each in the frame of
// the other body at the same moment.
void path_in_frame(const physics_sphere &s, const physics_info &p, const physics_info &frame,
                   vector &from, vector &to) {
    vector_rotate(from, sphere_at(s, p.cur_pos, p.cur_orient) - frame.cur_pos, frame.cur_orient);
    vector_rotate(to, sphere_at(s, p.goal_pos, p.goal_orient) - frame.goal_pos, frame.goal_orient);
}

} // namespace

bool collide_object_object(object *a, object *b) {
    if (!boxes_overlap(a, b)) return false;
    const physics_info &ap = a->physics_info, &bp = b->physics_info;
    bool a_big = ap.spheres.count != bp.spheres.count ? ap.spheres.count > bp.spheres.count
                                                      : !(bp.reach > ap.reach);
    object *big = a_big ? a : b, *small = a_big ? b : a;
    if (touches_at_once(a, b)) {
        touch_at_once(small, big);
        return true;
    }
    physics_info &sp = small->physics_info;
    const physics_info &bgp = big->physics_info;
    // The small body's spheres go into the big one's frame of the same
    // moment, at the start and at the end of the pass.
    const frame_map now = frame_map_of(sp.cur_pos, sp.cur_orient, bgp.cur_pos, bgp.cur_orient);
    const frame_map then = frame_map_of(sp.goal_pos, sp.goal_orient, bgp.goal_pos, bgp.goal_orient);
    const sphere_bounds bounds = sphere_bounds_of(big);
    // No sphere's path ends farther than this from where it starts.
    const float drift = frame_map_drift(now, then, sp.reach);
    // Nor does the small body reach farther from its origin's path.
    if (!boxes_meet(box_of_segment(now.origin, then.origin), sp.reach + bounds.radius, bounds.box))
        return false;
    // The big body's spheres seen from the small one at the start: a
    // sphere that starts out of their reach is left before it is turned.
    const box3 big_seen = box_in_body(now, bounds.box);
    bool recorded = false;
    for (const physics_sphere &si : sp.spheres) {
        if (!box_holds(big_seen, si.radius + bounds.radius + drift, si.centre)) continue;
        const vector from = frame_map_point(now, si.centre), to = frame_map_point(then, si.centre);
        // A path that passes no sphere of the big body by less than the two
        // radii meets none of them.
        const box3 path = box_of_segment(from, to);
        if (!boxes_meet(path, si.radius + bounds.radius, bounds.box)) continue;
        vector dir = to - from;
        float len = vector_length(dir);
        if (!(len > 0.0f)) continue;
        dir *= 1.0f / len;
        for (const physics_sphere &sj : bgp.spheres) {
            if (!box_holds(path, si.radius + sj.radius, sj.centre)) continue;
            vector point;
            float t;
            // Already touching counts only while closing in: the test
            // answers nothing for a path pointing away from the centre.
            if (!collide_ray_sphere(point, t, ray{from, dir}, len, sj.centre,
                                    si.radius + sj.radius))
                continue;
            if (!two_fractions(small, big, t)) continue;
            collide_info &c = sp.contact;
            c.fraction = t;
            vector n = from - sj.centre;
            vector_normalize_safe(n);
            vector_unrotate(c.normal, n, bgp.cur_orient);
            vector a0 = sphere_at(si, sp.cur_pos, sp.cur_orient);
            vector a1 = sphere_at(si, sp.goal_pos, sp.goal_orient);
            c.pos = a0 + (a1 - a0) * t - c.normal * si.radius;
            from_body(c, big, true);
            recorded = true;
            if (small->type != OBJ_WEAPON) mirror(small, big, true);
        }
    }
    return recorded;
}

bool collide_entity_entity_running(object *a, object *b) {
    if (!boxes_overlap(a, b)) return false;
    auto largest_radius = [](const physics_info &p) {
        float r = 0.0f;
        for (const physics_sphere &s : p.spheres)
            r = std::max(r, s.radius);
        return r;
    };
    physics_info &ap = a->physics_info, &bp = b->physics_info;
    float ra = largest_radius(ap), rb = largest_radius(bp);
    vector offset = bp.cur_pos - ap.cur_pos;
    offset.y = 0.0f;
    vector motion = (bp.goal_pos - bp.cur_pos) - (ap.goal_pos - ap.cur_pos);
    motion.y = 0.0f;
    float len = vector_length(motion);
    if (!(len > 0.0f)) return false;
    motion *= 1.0f / len;
    vector point;
    float t;
    // Touching already counts only while b closes in on a.
    if (!collide_ray_sphere(point, t, ray{offset, motion}, len, vector{0, 0, 0}, ra + rb))
        return false;
    if (!two_fractions(a, b, t)) return false;
    vector dir = point;
    dir.y = 0.0f;
    vector_normalize_safe(dir);
    collide_info &c = ap.contact;
    c.fraction = t;
    c.normal = -dir;
    c.pos = ap.cur_pos + (ap.goal_pos - ap.cur_pos) * t - c.normal * ra;
    from_body(c, b, true);
    // b's side: its own position at the contact, the normal turned round.
    collide_info &m = bp.contact;
    m.fraction = t;
    m.normal = dir;
    m.pos = bp.cur_pos + (bp.goal_pos - bp.cur_pos) * t - m.normal * rb;
    from_body(m, a, true);
    return true;
}

bool collide_object_object_response(object *a, object *b) {
    if (!boxes_overlap(a, b)) return false;
    if (touches_at_once(a, b)) {
        touch_at_once(a, b);
        return true;
    }
    physics_info &ap = a->physics_info;
    const physics_info &bp = b->physics_info;
    float limit = std::min(ap.contact.fraction, bp.contact.fraction);
    collide_info &c = ap.contact;
    if (a->type == OBJ_WEAPON && obj_entity_shield_up(b)) {
        vector point;
        if (!collide_segment_sphere(point, ap.cur_pos, ap.goal_pos, bp.cur_pos, 1.0f)) return false;
        float len = vector_distance(ap.cur_pos, ap.goal_pos);
        c.fraction = len > ap.reach ? vector_distance(ap.cur_pos, point) / len : 0.0f;
        c.pos = point;
        c.normal = point - ap.cur_pos;
        vector_normalize_safe(c.normal);
        from_body(c, b, false);
        c.inv_mass = 1.0f;
        return true;
    }
    if (!b->mesh) return false;
    bool recorded = false;
    mesh_hit hit;
    for (const physics_sphere &s : ap.spheres) {
        mesh_query q;
        path_in_frame(s, ap, bp, q.start, q.delta);
        q.delta -= q.start;
        q.radius = s.radius;
        q.flags = MESH_QUERY_MESH_SPACE;
        if (!mesh_sweep(b, q, hit) || !(hit.fraction < limit)) continue;
        limit = hit.fraction;
        c.fraction = hit.fraction;
        vector_unrotate(c.normal, hit.normal, bp.cur_orient);
        vector_unrotate(c.pos, hit.point, bp.cur_orient);
        c.pos += bp.cur_pos + (bp.goal_pos - bp.cur_pos) * hit.fraction;
        from_body(c, b, false);
        c.mesh_triangle = hit.triangle;
        recorded = true;
    }
    if (recorded && (ap.mass * 2.0f > bp.mass || obj_get_use_type(b) == USE_VEHICLE))
        mirror(a, b, false);
    return recorded;
}

bool collide_object_debris_solid(object *a, object *b) {
    g_solid *solid = debris_solid(b);
    if (!solid || !boxes_overlap(a, b)) return false;
    physics_info &ap = a->physics_info;
    const physics_info &bp = b->physics_info;
    bool collect = ap.spheres.count > 1;
    if (collect) {
        // The solid lies in its own space: the box goes there first, as the
        // box of its turned corners.
        vector mn, mx;
        world_box(a, mn, mx);
        vector centre, half = (mx - mn) * 0.5f, local_half;
        vector_rotate(centre, (mn + mx) * 0.5f - bp.cur_pos, bp.cur_orient);
        for (int k = 0; k < 3; k++) {
            const vector &axis = bp.cur_orient[k];
            local_half[k] = std::fabs(axis.x) * half.x + std::fabs(axis.y) * half.y +
                            std::fabs(axis.z) * half.z;
        }
        g_solid_collect_faces_in_box(solid, centre - local_half, centre + local_half, nullptr);
    }
    g_collide_query q;
    q.position = bp.cur_pos;
    q.orientation = bp.cur_orient;
    g_collide_hit hit;
    hit.fraction = std::min(ap.contact.fraction, bp.contact.fraction);
    bool recorded = false;
    collide_info &c = ap.contact;
    for (const physics_sphere &s : ap.spheres) {
        q.start = sphere_at(s, ap.cur_pos, ap.cur_orient);
        q.delta = sphere_at(s, ap.goal_pos, ap.goal_orient) - q.start;
        q.radius = s.radius;
        g_solid_collide(solid, &q, &hit, false);
        if (hit.count <= 0) continue;
        c.fraction = hit.fraction;
        vector_unrotate(c.normal, hit.normal, bp.cur_orient);
        vector_unrotate(c.pos, hit.point, bp.cur_orient);
        c.pos += bp.cur_pos;
        from_body(c, b, false);
        c.face = hit.face;
        recorded = true;
        if (a->type != OBJ_WEAPON) mirror(a, b, false);
    }
    if (collect) g_solid_collect_reset();
    return recorded;
}

namespace {

// The contacts of one collide_object_world call.
struct world_contacts {
    collide_info list[COLLIDE_WORLD_MAX_CONTACTS];
    int count = 0;
    float best = 1.0f;
    float tolerance = 0.0f;

    // Without any contact recorded yet (best 1) a contact needs only to be
    // earlier than the end: one within the tolerance of the end would be
    // lost, and the body would end its move inside the face.
    bool none_yet = false;

    void admit(const collide_info &c) {
        float below = none_yet && count == 0 ? best : best - tolerance;
        if (c.fraction < below) {
            list[0] = c;
            count = 1;
            best = c.fraction;
        } else if (count >= 1 && count < COLLIDE_WORLD_MAX_CONTACTS) {
            list[count++] = c;
        }
    }
};

collide_info contact_of(const g_collide_hit &hit, const vector *pos, const matrix *orient) {
    collide_info c;
    fill_from_hit(c, hit, pos, orient);
    c.liquid = g_face_is_liquid_surface(hit.face) ? 1 : 0;
    return c;
}

} // namespace

bool collide_object_world(object *obj) {
    physics_info &p = obj->physics_info;
    if (!(p.flags & PF_WORLD_COLLIDE)) return false;
    // One list for every call (they never overlap): a list made anew would
    // set up all its records each time.
    static world_contacts w;
    w.count = 0;
    w.tolerance = obj->type == OBJ_WEAPON ? 0.0f : COLLIDE_WORLD_MERGE;
    w.best = p.contact.fraction;
    w.none_yet = !(p.contact.fraction < 1.0f);
    int filter = sweep_filter(p);
    g_collide_query q;
    q.flags = filter;
    g_collide_hit hit;
    hit.fraction = p.contact.fraction;
    for (object *b = obj_type_first(OBJ_MOVER_BRUSH); b; b = obj_type_next(b)) {
        g_solid *s = brush_solid(b);
        if (!s || (b->flags & OF_WEAPONS_ONLY)) continue;
        vector bmn, bmx;
        world_box(b, bmn, bmx);
        if (!aabb_overlap(p.box_min, p.box_max, bmn, bmx)) continue;
        const physics_info &bp = b->physics_info;
        vector move = bp.goal_pos - bp.cur_pos;
        // Where the brush is at this body's moment of the frame; a brush
        // whose frame is spent stands where it is.
        vector at = bp.time_left > 0.0f ? bp.cur_pos + move * (1.0f - p.time_left / bp.time_left)
                                        : bp.cur_pos;
        for (const physics_sphere &sp : p.spheres) {
            vector from, to;
            vector_rotate(from, sphere_at(sp, p.cur_pos, p.cur_orient) - at, bp.cur_orient);
            vector_rotate(to, sphere_at(sp, p.goal_pos, p.goal_orient) - bp.goal_pos,
                          bp.cur_orient);
            q.start = from;
            q.delta = to - from;
            q.radius = sp.radius;
            g_solid_collide(s, &q, &hit, false);
            if (hit.count <= 0) continue;
            collide_info c = contact_of(hit, &at, &bp.cur_orient);
            c.hit_velocity = bp.velocity;
            c.hit_handle = b->handle;
            w.admit(c);
            box_of_motion(p.cur_pos, p.cur_pos + (p.goal_pos - p.cur_pos) * hit.fraction, p.reach,
                          p.box_min, p.box_max);
        }
    }
    if (g_solid *level = level_solid()) {
        bool collect = p.spheres.count > 1;
        if (collect) g_solid_collect_faces_in_box(level, p.box_min, p.box_max, nullptr);
        box3 faces;
        const bool cull = collect && collected_faces_box(filter, faces);
        // No sphere's path ends farther than this from where it starts.
        const float drift = cull ? pose_drift(p, p.reach) : 0.0f;
        for (const physics_sphere &sp : p.spheres) {
            q.start = sphere_at(sp, p.cur_pos, p.cur_orient);
            if (cull && !box_holds(faces, sp.radius + drift, q.start)) continue;
            const vector end = sphere_at(sp, p.goal_pos, p.goal_orient);
            if (cull && !boxes_meet(box_of_segment(q.start, end), sp.radius, faces)) continue;
            q.delta = end - q.start;
            q.radius = sp.radius;
            hit.fraction = std::min(w.best + w.tolerance, 1.0f);
            g_solid_collide(level, &q, &hit, false);
            if (hit.count <= 0) continue;
            collide_info c = contact_of(hit, nullptr, nullptr);
            c.hit_velocity = {0, 0, 0};
            c.hit_handle = -1;
            w.admit(c);
        }
        if (collect) g_solid_collect_reset();
    }
    if (w.count == 0) return false;
    collide_info &c = p.contact;
    c = w.list[0];
    vector normal{0, 0, 0}, point{0, 0, 0};
    for (int i = 0; i < w.count; i++) {
        c.fraction = std::min(c.fraction, w.list[i].fraction);
        normal += w.list[i].normal;
        point += w.list[i].pos;
    }
    float len = vector_length(normal);
    c.normal = len > 0.0f ? normal * (1.0f / len) : vector{1, 0, 0};
    c.pos = point * (1.0f / float(w.count));
    c.inv_mass = 0.0f;
    c.mesh_triangle = nullptr;
    return true;
}
