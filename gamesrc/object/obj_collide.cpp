/*
 * Answers whether a segment, a group of swept spheres or a moving point meets the level solid, the
 * mover brushes or other objects. Brushes and meshes are met at their current pose after a box
 * test, and their contacts are turned back into world space. The sweeps and the level line test
 * carry one running fraction from target to target, so a later hit replaces the stored one only
 * when it is nearer. Sphere bounds can be kept between a hold and its release; that cache and a
 * few static work buffers are the state shared between calls.
 */
#include "gamesrc/object/obj_collide.h"

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_collide_util.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_index.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/math/collide.h"
#include "ysdk/os/stand_in.h"

#include <algorithm>
#include <cmath>

using namespace obj_collide_detail;

namespace obj_collide_detail {

int face_material(const g_face *f) {
    return f ? material_from_bitmap(f->attr.texture) : 0;
}

// The cast holds only for OBJ_MOVER_BRUSH objects, whose type_class carries the solid. Callers
// check the result for null.
g_solid *brush_solid(const object *o) {
    return static_cast<g_solid *>(o->type_class);
}

// vector_rotate takes a world offset into the frame, and vector_unrotate brings one back. One body
// orientation serves both ends, so the sphere slides without turning.
void sphere_path_in_frame(const physics_sphere &s, const matrix &body, const vector &start,
                          const vector &end, const vector &frame_pos, const matrix &frame_orient,
                          vector &from, vector &to) {
    vector_rotate(from, sphere_at(s, start, body) - frame_pos, frame_orient);
    vector_rotate(to, sphere_at(s, end, body) - frame_pos, frame_orient);
}

// The growth is applied on both sides: a move from x 2 to x 5 with grow 1 gives 1 to 6.
void box_of_motion(const vector &a, const vector &b, float grow, vector &mn, vector &mx) {
    for (int k = 0; k < 3; k++) {
        mn[k] = std::min(a[k], b[k]) - grow;
        mx[k] = std::max(a[k], b[k]) + grow;
    }
}

// pos and orient go together. With orient set, the hit is in the brush's frame and pos is
// dereferenced; with both null, the hit is already in world space. Velocity, handle and liquid are
// left to the caller.
void fill_from_hit(collide_info &info, const g_collide_hit &hit, const vector *pos,
                   const matrix *orient) {
    info.fraction = hit.fraction;
    if (orient) {
        vector_unrotate(info.normal, hit.normal, *orient);
        vector_unrotate(info.pos, hit.point, *orient);
        info.pos += *pos;
    } else {
        info.normal = hit.normal;
        info.pos = hit.point;
    }
    info.inv_mass = 0.0f;
    info.material = face_material(hit.face);
    info.hit_bitmap = hit.face ? hit.face->attr.texture : -1;
    info.face = hit.face;
    info.mesh_triangle = nullptr;
}

int sweep_filter(const physics_info &p) {
    int filter = int(p.filter) | G_COLLIDE_LOCAL;
    // collide_object_pairs_sweep repeats this 0.05 limit for debris solids, so the two need to
    // change together.
    if (p.reach < 0.05f) filter |= G_COLLIDE_ALPHA_SEE_THROUGH2;
    return filter;
}

namespace {

// The kept bounds by table slot, for the handle they were worked out for
// and the hold they belong to.
struct kept_bounds {
    sphere_bounds bounds;
    obj_handle handle;
    uint32_t hold;
};
kept_bounds kept[OBJ_MAX_OBJECTS];
uint32_t hold_serial = 0;
int holds = 0;

} // namespace

// Outside a hold, or for a handle without a slot in the table, the bounds are worked out anew.
// Within a hold an entry counts only if the hold serial and the whole handle match, because the
// low 16 bits alone name a slot that another object may have had before.
sphere_bounds sphere_bounds_of(const object *o) {
    const int slot = int(uint32_t(o->handle) & 0xFFFFu);
    if (holds == 0 || o->handle < 0 || slot >= OBJ_MAX_OBJECTS)
        return sphere_bounds_of_spheres(o->physics_info);
    kept_bounds &k = kept[slot];
    if (k.hold != hold_serial || k.handle != o->handle)
        k = {sphere_bounds_of_spheres(o->physics_info), o->handle, hold_serial};
    return k.bounds;
}

// Holds nest. Just the outermost one takes a new serial, which makes the entries of earlier holds
// stale without clearing the table.
void sphere_bounds_hold() {
    if (holds++ == 0) hold_serial++;
}

// The count stops at zero. A negative count would pass the holds == 0 test in sphere_bounds_of and
// turn the cache on outside a hold.
void sphere_bounds_release() {
    if (holds > 0) holds--;
}

// Raising the serial during a hold makes all kept bounds stale at once. Code that changes an
// object's spheres under a hold needs this call, or sphere_bounds_of goes on returning the bounds
// first worked out.
void sphere_bounds_forget() {
    hold_serial++;
}

// On false the box is left untouched and cannot be used to rule anything out. With no faces
// collected it stays inside out, min at 1e30 and max at -1e30, so it overlaps nothing.
bool collected_faces_box(int filter, box3 &box) {
    if (g_solid_collect_overflowed() || (filter & G_COLLIDE_LIQUID)) return false;
    box = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    g_face *const *faces = g_solid_collected_faces();
    for (int i = 0, n = g_solid_collected_count(); i < n; i++) {
        const vector &mn = faces[i]->bbox_min, &mx = faces[i]->bbox_max;
        box.min = {std::min(box.min.x, mn.x), std::min(box.min.y, mn.y), std::min(box.min.z, mn.z)};
        box.max = {std::max(box.max.x, mx.x), std::max(box.max.y, mx.y), std::max(box.max.z, mx.z)};
    }
    return true;
}

// Writes the target's pose into the query before the test. The hit comes back in the mesh's frame,
// and segment_hits_mesh uses the pose left in q to turn it into world space.
bool mesh_sweep(object *target, mesh_query &q, mesh_hit &hit) {
    if (!target->mesh) return false;
    q.mesh_pos = target->physics_info.cur_pos;
    q.mesh_orient = target->physics_info.cur_orient;
    return obj_mesh_collide(target->mesh, &q, &hit, false);
}

} // namespace obj_collide_detail

namespace {

bool segment_touches_box(const object *o, const vector &a, const vector &b) {
    vector mn, mx, p;
    world_box(o, mn, mx);
    return collide_segment_aabb(mn, mx, a, b, p);
}

// A segment (or a sphere of radius along it) against the object's mesh at
// its pose; on a hit, the world point of the contact.
bool segment_hits_mesh(object *o, const vector &start, const vector &end, float radius,
                       bool first_hit, vector &world_point) {
    mesh_query q;
    q.start = start;
    q.delta = end - start;
    q.radius = radius;
    q.flags = first_hit ? MESH_QUERY_FIRST_HIT : 0;
    mesh_hit hit;
    if (!mesh_sweep(o, q, hit)) return false;
    vector_unrotate(world_point, hit.point, q.mesh_orient);
    world_point += q.mesh_pos;
    return true;
}

} // namespace

// Each row is tested by itself, so flags combine: CF_FIRST_HIT with CF_LIQUID gives both solid
// filters. A bit without a row adds nothing.
int collide_flags_to_solid_filter(int flags) {
    static const int table[8][2] = {
        {CF_FIRST_HIT, G_COLLIDE_FIRST_HIT},
        {CF_SKIP_SEE_THROUGH, G_COLLIDE_SKIP_SEE_THROUGH},
        {CF_SKIP_FLAG7, G_COLLIDE_SKIP_SEE_THROUGH2},
        {CF_ALPHA_SEE_THROUGH, G_COLLIDE_ALPHA_SEE_THROUGH},
        {CF_ALPHA_FLAG7, G_COLLIDE_ALPHA_SEE_THROUGH2},
        {CF_SKIP_BREAKABLE, G_COLLIDE_SKIP_BREAKABLE},
        {CF_LIQUID, G_COLLIDE_LIQUID},
        {CF_FLAG13, G_COLLIDE_HIDDEN},
    };
    int filter = 0;
    for (const auto &row : table)
        if (flags & row[0]) filter |= row[1];
    return filter;
}

void collide_info_copy(collide_info &dst, const collide_info &src) {
    dst = src;
}

void obj_sphere_list_add(varray<physics_sphere> &spheres, float x, float y, float z, float radius,
                         float value, float data) {
    physics_sphere s;
    s.centre = {x, y, z};
    s.radius = radius;
    s.spring = value;
    s.spring_length = data;
    varray_push(spheres, s);
}

namespace {
STAND_IN(collide_line_level, decltype(collide_line_level));
} // namespace

// Brushes and then the level share one hit record, whose fraction shrinks as nearer hits turn up,
// so info ends with the nearest. With CF_FIRST_HIT the first brush hit returns at once and need
// not be the nearest. info may be null when only the answer matters.
bool collide_line_level(const vector &start, const vector &end, int flags, collide_info *info) {
    if (auto fn = STAND_IN_OF(collide_line_level)) return fn(start, end, flags, info);
    int filter = collide_flags_to_solid_filter(flags);
    g_collide_hit hit;
    hit.fraction = 1.0f;
    bool any = false;
    g_collide_query q;
    q.start = start;
    q.delta = end - start;
    q.flags = filter;
    for (object *b = obj_type_first(OBJ_MOVER_BRUSH); b; b = obj_type_next(b)) {
        g_solid *s = brush_solid(b);
        if (!s || !segment_touches_box(b, start, end)) continue;
        q.position = b->physics_info.cur_pos;
        q.orientation = b->physics_info.cur_orient;
        g_solid_collide(s, &q, &hit, false);
        if (hit.count <= 0) continue;
        any = true;
        if (info) {
            fill_from_hit(*info, hit, &q.position, &q.orientation);
            info->hit_velocity = {0, 0, 0};
            info->hit_handle = b->handle;
        }
        if (flags & CF_FIRST_HIT) return true;
    }
    if (g_solid *level = level_solid()) {
        // The level solid lies in world space, so the pose of the last brush has to be replaced by
        // a zero position and the identity, and the hit needs no turning back.
        q.position = {0, 0, 0};
        q.orientation = identity_matrix;
        q.flags = filter | G_COLLIDE_LOCAL;
        g_solid_collide(level, &q, &hit, false);
        if (hit.count > 0) {
            any = true;
            if (info) {
                fill_from_hit(*info, hit, nullptr, nullptr);
                info->hit_velocity = {0, 0, 0};
                info->hit_handle = -1;
            }
        }
    }
    return any;
}

bool collide_line_level_solid(const vector &start, const vector &end, int flags,
                              g_collide_hit &hit) {
    // Set before the level is looked up, so that a call with no level loaded still leaves a
    // defined miss in hit.
    hit.fraction = 1.0f;
    hit.count = 0;
    g_solid *level = level_solid();
    if (!level) return false;
    g_collide_query q;
    q.start = start;
    q.delta = end - start;
    q.flags = collide_flags_to_solid_filter(flags) | G_COLLIDE_LOCAL;
    g_solid_collide(level, &q, &hit, false);
    return hit.count > 0;
}

// Object hits only decide the returned answer. info is filled by collide_line_level alone, and an
// object hit with CF_FIRST_HIT returns before that call, leaving info as it was.
bool collide_line_entities(const vector &start, const vector &end, float min_radius, int flags,
                           const object *ignore_a, const object *ignore_b, collide_info *info) {
    // Whether the segment touches one object's mesh.
    auto hits = [&](object *o) {
        if (o->physics_info.reach < min_radius || (o->flags & OF_HIDDEN)) return false;
        // Clutter blocks the line even with OF_DEAD set; entities and corpses with that flag do
        // not.
        if (o->type != OBJ_CLUTTER && (o->flags & OF_DEAD)) return false;
        if (o == ignore_a || o == ignore_b || !o->mesh) return false;
        if (!segment_touches_box(o, start, end)) return false;
        vector point;
        return segment_hits_mesh(o, start, end, 0.0f, flags & CF_FIRST_HIT, point);
    };
    bool any = false;
    if (obj_index_ready()) {
        // Only the objects near the line: the answer is the same in any order.
        static object *found[OBJ_MAX_OBJECTS];
        const int n = obj_index_along(
            start, end, OBJ_INDEX_ENTITIES | OBJ_INDEX_CLUTTER | OBJ_INDEX_CORPSES, found);
        for (int i = 0; i < n && !(any && (flags & CF_FIRST_HIT)); i++)
            any = hits(found[i]) || any;
    } else {
        static const int lists[3] = {OBJ_ENTITY, OBJ_CLUTTER, OBJ_CORPSE};
        for (int type : lists)
            for (object *o = obj_type_first(type); o && !(any && (flags & CF_FIRST_HIT));
                 o = obj_type_next(o))
                any = hits(o) || any;
    }
    if (any && (flags & CF_FIRST_HIT)) return true;
    return collide_line_level(start, end, flags, info) || any;
}

bool collide_ray_pick(const vector &start, vector end, const object *ignore, pick_info &pick,
                      float radius) {
    collide_info level;
    bool level_hit = collide_line_level(start, end, CF_SKIP_FLAG7 | CF_SKIP_BREAKABLE, &level);
    // Ending the segment at the level hit keeps objects behind the wall out of the contest below.
    // Until an object wins, pick.pos and pick.face describe the level contact, and the handle
    // stays -1 even if a mover brush was hit.
    if (level_hit) {
        end = level.pos;
        pick.pos = level.pos;
        pick.face = level.face;
    }
    pick.handle = -1;
    pick.distance = 1e9f;
    bool found = false;
    auto compete = [&](object *o, const vector &point) {
        float d = vector_distance(point, start);
        if (d < pick.distance) {
            pick.distance = d;
            pick.handle = o->handle;
            pick.pos = point;
            found = true;
        }
    };
    for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o)) {
        if (o == ignore || (o->flags & (OF_HIDDEN | OF_DEAD))) continue;
        const vector &c = o->physics_info.cur_pos;
        vector half{PICK_HALF_WIDTH, PICK_HALF_HEIGHT, PICK_HALF_WIDTH};
        vector mn = c - half, mx = c + half;
        // Crouching lowers only the top of the pick box; the bottom stays where it is.
        if (obj_entity_is_crouched(o)) mx.y -= PICK_CROUCH_DROP;
        vector point;
        if (collide_segment_aabb(mn, mx, start, end, point)) compete(o, point);
    }
    static const int mesh_lists[2] = {OBJ_CLUTTER, OBJ_CORPSE};
    for (int type : mesh_lists) {
        for (object *o = obj_type_first(type); o; o = obj_type_next(o)) {
            if (o == ignore || (o->flags & OF_HIDDEN) || !o->mesh) continue;
            if (type == OBJ_CORPSE && (o->flags & OF_DEAD)) continue;
            if (!segment_touches_box(o, start, end)) continue;
            vector point;
            if (segment_hits_mesh(o, start, end, radius, false, point)) compete(o, point);
        }
    }
    // pick.pos now lies on an object, so the level face found earlier no longer goes with it.
    if (found) pick.face = nullptr;
    return found || level_hit;
}

// info.fraction is also an input: it must hold the part of the motion still open, 1.0 for all of
// it, and hits beyond it do not count. info is written only on a hit.
bool collide_sphere_sweep(const vector &start, const vector &end, const physics_info &pinfo,
                          collide_info &info) {
    int filter = sweep_filter(pinfo);
    g_collide_hit hit;
    hit.fraction = info.fraction;
    bool any = false;
    vector mn, mx;
    box_of_motion(start, end, pinfo.reach, mn, mx);
    g_collide_query q;
    q.flags = filter;
    for (object *b = obj_type_first(OBJ_MOVER_BRUSH); b; b = obj_type_next(b)) {
        g_solid *s = brush_solid(b);
        if (!s || (b->flags & OF_WEAPONS_ONLY)) continue;
        vector bmn, bmx;
        world_box(b, bmn, bmx);
        if (!aabb_overlap(mn, mx, bmn, bmx)) continue;
        const physics_info &bp = b->physics_info;
        sweep_spheres_in_frame(
            s, pinfo, start, end, bp.cur_pos, bp.cur_orient, q, hit, [&](const physics_sphere &) {
                any = true;
                fill_from_hit(info, hit, &bp.cur_pos, &bp.cur_orient);
                info.hit_velocity = bp.velocity;
                info.hit_handle = b->handle;
                info.liquid = g_face_is_liquid_surface(hit.face) ? 1 : 0;
                // Shrinks the box to the motion that is still open. After a hit at 0.25 of an
                // 8-unit move, later brushes and the level faces are looked for along 2 units plus
                // the reach.
                box_of_motion(start, start + (end - start) * hit.fraction, pinfo.reach, mn, mx);
            });
    }
    g_solid *level = level_solid();
    if (level) {
        // With several spheres the level faces near the motion are gathered once and serve each
        // sphere. The collection is held by the solid library and not by the query, so it has to
        // be reset before returning.
        bool collect = pinfo.spheres.count > 1;
        if (collect) g_solid_collect_faces_in_box(level, mn, mx, nullptr);
        for (const physics_sphere &sp : pinfo.spheres) {
            q.start = sphere_at(sp, start, pinfo.cur_orient);
            q.delta = end - start;
            q.radius = sp.radius;
            g_solid_collide(level, &q, &hit, false);
            if (hit.count <= 0) continue;
            any = true;
            fill_from_hit(info, hit, nullptr, nullptr);
            info.hit_velocity = {0, 0, 0};
            info.hit_handle = -1;
            info.liquid = g_face_is_liquid_surface(hit.face) ? 1 : 0;
        }
        if (collect) g_solid_collect_reset();
    }
    return any;
}

// Each partner is tested by its kind: the solid of debris, a static mesh, or spheres against
// spheres for other clutter and debris. info.fraction runs through all three tests, so the nearest
// contact wins whatever the order of the pairs. The caller sets it before the call.
bool collide_object_pairs_sweep(object *obj, const vector &start, const vector &end,
                                collide_info &info, const object *ignore) {
    const physics_info &p = obj->physics_info;
    vector omn, omx;
    world_box(obj, omn, omx);
    bool any = false;
    for (obj_pair *pr = obj_pair_first_of(obj); pr; pr = obj_pair_next_of(pr, obj)) {
        object *q = pr->a == obj ? pr->b : pr->a;
        if (q == ignore) continue;
        const physics_info &qp = q->physics_info;
        vector qmn, qmx;
        world_box(q, qmn, qmx);
        bool overlap = aabb_overlap(omn, omx, qmn, qmx);
        bool hit_q = false;
        g_solid *solid = debris_solid(q);
        if ((pr->flags & (PAIR_DEBRIS_A | PAIR_DEBRIS_B)) && q->type == OBJ_DEBRIS) {
            // Debris in a flagged pair that has no solid is passed over here; it does not fall
            // through to the sphere test.
            if (!overlap || !solid) continue;
            g_collide_hit hit;
            hit.fraction = info.fraction;
            g_collide_query gq;
            gq.flags = G_COLLIDE_LOCAL | (p.reach < 0.05f ? G_COLLIDE_ALPHA_SEE_THROUGH2 : 0);
            sweep_spheres_in_frame(solid, p, start, end, qp.cur_pos, qp.cur_orient, gq, hit,
                                   [&](const physics_sphere &) {
                                       hit_q = true;
                                       info.fraction = hit.fraction;
                                       vector_unrotate(info.normal, hit.normal, qp.cur_orient);
                                       vector_unrotate(info.pos, hit.point, qp.cur_orient);
                                       info.pos += qp.cur_pos;
                                       info.face = hit.face;
                                       info.mesh_triangle = nullptr;
                                   });
        } else if ((pr->flags & (PAIR_MESH_A | PAIR_MESH_B)) &&
                   obj_detail::mesh_kind(q) == MESH_KIND_STATIC) {
            if (!overlap) continue;
            for (const physics_sphere &sp : p.spheres) {
                mesh_query mq;
                mq.start = sphere_at(sp, start, p.cur_orient);
                mq.delta = end - start;
                mq.radius = sp.radius;
                mesh_hit mh;
                // Starting from the running fraction leaves only contacts nearer than the best so
                // far.
                mh.fraction = info.fraction;
                if (!mesh_sweep(q, mq, mh)) continue;
                hit_q = true;
                info.fraction = mh.fraction;
                vector_unrotate(info.normal, mh.normal, qp.cur_orient);
                vector_unrotate(info.pos, mh.point, qp.cur_orient);
                info.pos += qp.cur_pos;
                info.face = nullptr;
                info.mesh_triangle = mh.triangle;
            }
        } else {
            // Passes over the object's own children and partners with a reach of 0.4 or less. The
            // negated comparison turns away a NaN reach too.
            if ((q->type != OBJ_CLUTTER && q->type != OBJ_DEBRIS) ||
                q->parent_handle == obj->handle || !(qp.reach > 0.4f) || !overlap)
                continue;
            for (const physics_sphere &si : p.spheres) {
                vector la, le;
                sphere_path_in_frame(si, p.cur_orient, start, end, qp.cur_pos, qp.cur_orient, la,
                                     le);
                vector dir = le - la;
                float len = vector_length(dir);
                // A sphere that does not move in the partner's frame has no direction, and the
                // next line would divide by zero.
                if (!(len > 0.0f)) continue;
                dir *= 1.0f / len;
                for (const physics_sphere &sj : qp.spheres) {
                    vector point;
                    float t;
                    ray r{la, dir};
                    // Adding the radii turns two spheres into a point against one larger sphere.
                    // With radii 0.5 and 1.5 and a path 10 long aimed at a centre 6 away, they
                    // touch after 4 units, so t is 0.4.
                    if (!collide_ray_sphere(point, t, r, len, sj.centre, si.radius + sj.radius))
                        continue;
                    if (!(t >= 0.0f && t < info.fraction)) continue;
                    // dir has unit length but the offset does not, so this is a distance along the
                    // path. The start must lie more than 0.5 units short of the other centre: a
                    // centre 2 ahead gives -2 and passes, one 0.3 ahead gives -0.3 and is skipped.
                    if (!(vector_dot(dir, la - sj.centre) < -0.5f)) continue;
                    hit_q = true;
                    info.fraction = t;
                    vector at = la + dir * (len * t);
                    vector n = at - sj.centre;
                    vector_normalize_safe(n);
                    vector_unrotate(info.normal, n, qp.cur_orient);
                    vector a = sphere_at(si, start, p.cur_orient);
                    // The centre of the moving sphere at the time of contact; going back by its
                    // radius against the normal then gives the point where the surfaces touch.
                    vector world_at = a + (sphere_at(si, end, p.cur_orient) - a) * t;
                    info.pos = world_at - info.normal * si.radius;
                    info.face = nullptr;
                    info.mesh_triangle = nullptr;
                }
            }
        }
        if (hit_q) {
            any = true;
            info.material = q->material;
            info.hit_handle = q->handle;
            info.hit_velocity = qp.velocity;
        }
    }
    return any;
}

// Finds where a point behind the plane, or on it, leaves through the front. With the plane at x =
// 5 facing +x and the point at x = 2, s is 3; a move of 6 gives t = 0.5, while a move of 2 falls
// short and returns false. A point already in front is refused.
bool collide_point_move_plane(const vector &p, const vector &v, const plane &pl, float &t) {
    float s = -(vector_dot(pl.normal, p) + pl.d);
    if (s < 0.0f) return false;
    float a = vector_dot(pl.normal, v);
    if (!(a >= s && a > 0.0f)) return false;
    t = s / a;
    return true;
}

namespace {

// The exit test of one face; true when it lowered the running fraction.
bool exit_face(g_face *f, const vector &a, const vector &v, float &best, vector &point) {
    vector touch;
    if (!collide_segment_aabb(f->bbox_min, f->bbox_max, a, a + v, touch)) return false;
    float t;
    if (!collide_point_move_plane(a, v, f->pl, t) || !(t < best)) return false;
    vector at = a + v * t;
    if (!g_face_point_inside(f, at)) return false;
    best = t;
    point = at;
    return true;
}

// Leaves the velocity and handle to the caller. The fraction is not written here either, as
// collide_point_exit_solids stores it once at the end.
void write_exit(collide_info &info, g_face *f, const vector &point, const vector *pos,
                const matrix *orient) {
    if (orient) {
        vector_unrotate(info.normal, f->pl.normal, *orient);
        vector_unrotate(info.pos, point, *orient);
        info.pos += *pos;
    } else {
        info.normal = f->pl.normal;
        info.pos = point;
    }
    info.material = face_material(f);
    info.inv_mass = 0.0f;
    info.hit_bitmap = f->attr.texture;
    info.face = f;
    info.mesh_triangle = nullptr;
}

} // namespace

// info.fraction changes its meaning: on entry it is the length to go along dir, on return the part
// of that length covered before the exit. The returned value is a distance again.
float collide_point_exit_solids(const vector &start, const vector &dir, collide_info &info) {
    float d = info.fraction;
    vector v = dir * d;
    vector end = start + v;
    float best = 1.0f;
    vector point;
    vector smn, smx;
    box_of_motion(start, end, 0.0f, smn, smx);
    for (object *b = obj_type_first(OBJ_MOVER_BRUSH); b; b = obj_type_next(b)) {
        g_solid *s = brush_solid(b);
        if (!s) continue;
        vector bmn, bmx;
        world_box(b, bmn, bmx);
        if (!aabb_overlap(smn, smx, bmn, bmx)) continue;
        const physics_info &bp = b->physics_info;
        vector la, le;
        // Turning and shifting the path does not change fractions along it, so best can be
        // compared between brushes and with the level.
        vector_rotate(la, start - bp.cur_pos, bp.cur_orient);
        vector_rotate(le, end - bp.cur_pos, bp.cur_orient);
        for (g_face *f = s->faces.first; f; f = f->solid_next) {
            if (!exit_face(f, la, le - la, best, point)) continue;
            write_exit(info, f, point, &bp.cur_pos, &bp.cur_orient);
            info.hit_velocity = bp.velocity;
            info.hit_handle = b->handle;
        }
    }
    if (g_solid *level = level_solid()) {
        auto try_faces = [&](g_face *first, g_face *g_face::*link) {
            for (g_face *f = first; f; f = f->*link) {
                // Going out through a portal or a liquid surface does not count as leaving the
                // solid.
                if (g_face_is_portal(f) || g_face_is_liquid_surface(f)) continue;
                vector at;
                if (!exit_face(f, start, v, best, at)) continue;
                write_exit(info, f, at, nullptr, nullptr);
                info.hit_velocity = {0, 0, 0};
                info.hit_handle = -1;
            }
        };
        // Main thread only, like the library's own walk: one stack kept.
        static varray<g_bbox *> stack;
        for (g_room *r : level->rooms) {
            if (!r->tree) {
                try_faces(r->faces.first, &g_face::room_next);
                continue;
            }
            varray_clear(stack);
            varray_push(stack, r->tree);
            while (stack.count > 0) {
                g_bbox *node = stack.data[--stack.count];
                // A box the segment misses drops the node's faces and both subtrees. The order of
                // the walk does not matter, because exit_face keeps the smallest fraction.
                if (!collide_segment_aabb(node->min, node->max, start, end, point)) continue;
                try_faces(node->faces.first, &g_face::tree_next);
                if (node->left) varray_push(stack, node->left);
                if (node->right) varray_push(stack, node->right);
            }
        }
    }
    // The extra 0.02 puts the end just past the face: a length of 10 with the exit at 0.25 gives
    // 2.52. Without an exit best is still 1 and the result is 10.02. info.pos then replaces the
    // exact crossing stored by write_exit.
    float travelled = best * d + 0.02f;
    info.fraction = best;
    info.pos = start + dir * travelled;
    return travelled;
}
