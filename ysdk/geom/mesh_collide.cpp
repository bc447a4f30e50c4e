/*
 * Finds where a ray or swept sphere meets the triangles of a static mesh or a posed character.
 * Static meshes are narrowed down through nested boxes (submesh, super group, triangle group)
 * before single triangles are tested; characters are skinned one batch at a time and boxed on the
 * fly. The hit record carries the nearest fraction so far, which limits later tests, so calls can
 * be chained over several objects by resetting only on the first. Character queries share one
 * skinning buffer and must not run at the same time.
 */
#include "ysdk/geom/mesh_collide.h"

#include "ysdk/ca/ca_anim.h"
#include "ysdk/math/collide.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Rounding may put a contact a hair outside the boxes it lies in.
constexpr float box_margin = 0.01f;

// A motion prepared for box tests: inv is 1 / d per axis, with 0 marking an axis without motion,
// and grow widens a box on every side.
struct segment {
    vector s, d, inv;
    float grow;
};

// Does the segment reach the box (grown) before fraction tmax?
bool touches(const segment &seg, const vector &mn, const vector &mx, float tmax) {
    // The stretch of the motion inside all slabs so far. For a slab from 2 to 4, s = 0 and d = 10
    // it becomes 0.2 to 0.4; with tmax at 0.1 it is empty and the box is skipped.
    float t0 = 0.0f, t1 = tmax;
    for (int k = 0; k < 3; k++) {
        const float lo = mn[k] - seg.grow, hi = mx[k] + seg.grow;
        // Without motion on this axis the start must already lie in the slab, and the stretch is
        // not narrowed.
        if (seg.inv[k] == 0.0f) {
            if (seg.s[k] < lo || seg.s[k] > hi) return false;
            continue;
        }
        float ta = (lo - seg.s[k]) * seg.inv[k], tb = (hi - seg.s[k]) * seg.inv[k];
        // Motion in the negative direction reaches the high side first.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

void record(mesh_hit *hit, float t, const vector &point, const vector &normal,
            const mesh_triangle *tri) {
    hit->fraction = t;
    hit->point = point;
    hit->normal = normal;
    hit->triangle = tri;
}

bool ray_triangle(const mesh_batch &b, int t, const vector &s, const vector &d, mesh_hit *hit) {
    const mesh_triangle &tri = b.triangles[t];
    // A copy, because a two-sided triangle met from behind flips it, so that the recorded normal
    // faces the ray.
    plane pl = b.planes[t];
    if (vector_dot(d, pl.normal) > 0.0f) {
        if (!(tri.flags & MESH_TRI_TWO_SIDED)) return false;
        plane_negate(pl);
    }
    collide_hit ch;
    // Only a strictly smaller fraction counts, so on a tie the triangle found earlier is kept.
    if (!collide_ray_plane(ch, s, d, pl) || !(ch.t < hit->fraction)) return false;
    const vector *v[3] = {&b.positions[tri.v[0]], &b.positions[tri.v[1]], &b.positions[tri.v[2]]};
    if (!point_in_polygon(ch.point, 3, v, pl.normal)) return false;
    record(hit, ch.t, ch.point, pl.normal, &tri);
    return true;
}

// A sphere swept against a triangle that faces the motion: its plane, then,
// when the contact misses the triangle, its edges and corners. True for a
// contact below the hit's fraction; *inside tells it was on the face.
bool sphere_hits_triangle(const plane &pl, const vector *const v[3], const vector &s,
                          const vector &d, float r, const mesh_hit *hit, float &f, vector &contact,
                          bool &inside) {
    // Edges lie in the plane, so none is reached before it.
    if (!collide_sphere_sweep_plane(s, d, r, pl, f, contact) || !(f < hit->fraction)) return false;
    inside = point_in_polygon(contact, 3, v, pl.normal);
    if (inside) return true;
    // An edge or corner is touched no earlier than the plane, so passing the check above is not
    // enough and the new fraction is compared again.
    return collide_sphere_polygon_edges(contact, s, d, r, 3, v, f) && f < hit->fraction;
}

bool sphere_triangle(const mesh_batch &b, int t, const vector &s, const vector &d, float r,
                     mesh_hit *hit) {
    const mesh_triangle &tri = b.triangles[t];
    plane pl = b.planes[t];
    // Unlike the ray test, motion parallel to the face counts as coming from behind: a one-sided
    // triangle is skipped and a two-sided one is flipped.
    if (vector_dot(d, pl.normal) >= 0.0f) {
        if (!(tri.flags & MESH_TRI_TWO_SIDED)) return false;
        plane_negate(pl);
    }
    float f;
    vector contact;
    bool inside;
    const vector *v[3] = {&b.positions[tri.v[0]], &b.positions[tri.v[1]], &b.positions[tri.v[2]]};
    if (!sphere_hits_triangle(pl, v, s, d, r, hit, f, contact, inside)) return false;
    vector n = pl.normal;
    if (!inside) {
        n = s - contact;
        vector_normalize_safe(n);
    }
    record(hit, f, contact, n, &tri);
    return true;
}

void to_mesh_space(const mesh_query *q, vector &s, vector &d) {
    // The start is a point and is shifted before it is rotated; the delta is a direction and is
    // only rotated.
    s = q->start - q->mesh_pos;
    vector_rotate_in_place(s, q->mesh_orient);
    d = q->delta;
    vector_rotate_in_place(d, q->mesh_orient);
}

} // namespace

bool mesh_collide_submesh(const static_mesh *m, int index, mesh_query *q, mesh_hit *hit,
                          bool reset) {
    if (reset) {
        hit->fraction = 1.0f;
        hit->triangle = nullptr;
    }
    if (!m || index < 0 || index >= m->submeshes_read) return false;
    // A submesh whose set could not be read has nothing to hit.
    const mesh_lod_set *set = m->submeshes[(size_t)index].lod_set;
    if (!set) return false;
    // Levels run from most to least detailed, so the last is the cheapest. The set must hold at
    // least one.
    const mesh_lod *lod = set->lods[set->lod_count - 1];
    if (lod->flags & MESH_LOD_NO_COLLIDE) lod = set->lods[0];

    if (q->flags & MESH_QUERY_MESH_SPACE) {
        q->local_start = q->start;
        q->local_delta = q->delta;
    } else {
        to_mesh_space(q, q->local_start, q->local_delta);
    }
    // Boxes and vertices are relative to the set's centre, so the start is moved there and hit
    // points are moved back further down.
    const vector s = q->local_start - set->centre, d = q->local_delta;
    const float r = q->radius;
    const vector grow = {r, r, r};
    vector touch;
    if (!collide_segment_aabb(set->box_min - grow, set->box_max + grow, s, s + d, touch))
        return false;

    segment seg{s, d, {0, 0, 0}, r + box_margin};
    // Components too small to matter are treated as no motion, which keeps the inverse finite.
    for (int k = 0; k < 3; k++)
        seg.inv[k] = std::fabs(d[k]) > 1e-20f ? 1.0f / d[k] : 0.0f;
    const bool sphere = r >= MESH_QUERY_RAY_RADIUS;
    const bool first_hit = q->flags & MESH_QUERY_FIRST_HIT;
    bool any = false;
    for (const mesh_super_group &sg : lod->super_groups) {
        // The fraction is read afresh for every box, so after a hit at 0.3 a box first reached at
        // 0.5 is skipped.
        if (!touches(seg, sg.min, sg.max, hit->fraction)) continue;
        for (int gi = sg.first; gi < sg.first + sg.count; gi++) {
            const mesh_tri_group &g = lod->groups[(size_t)gi];
            if (!touches(seg, g.min, g.max, hit->fraction)) continue;
            const mesh_batch &b = lod->batches[g.batch];
            for (int t = g.first; t < g.first + g.count; t++) {
                const bool found =
                    sphere ? sphere_triangle(b, t, s, d, r, hit) : ray_triangle(b, t, s, d, hit);
                if (!found) continue;
                // A successful test has just overwritten the point, so the centre is added exactly
                // once per recorded hit.
                hit->point += set->centre;
                any = true;
                if (first_hit) return true;
            }
        }
    }
    return any;
}

bool mesh_collide(const static_mesh *m, mesh_query *q, mesh_hit *hit, bool reset) {
    if (reset) {
        hit->fraction = 1.0f;
        hit->triangle = nullptr;
    }
    if (!m) return false;
    if (!(q->flags & MESH_QUERY_MESH_SPACE)) {
        // The outputs are the query's own fields. This works because start is read before it is
        // replaced and delta is rotated in place.
        to_mesh_space(q, q->start, q->delta);
        // Keeps the submesh calls below, and any later call with this query, from transforming it
        // a second time.
        q->flags |= MESH_QUERY_MESH_SPACE;
    }
    bool any = false;
    for (int i = 0; i < m->submeshes_read; i++) {
        // Passes no reset, so each submesh can only improve on the nearest hit of those before it.
        if (!mesh_collide_submesh(m, i, q, hit, false)) continue;
        any = true;
        if (q->flags & MESH_QUERY_FIRST_HIT) break;
    }
    return any;
}

namespace {

// Skinned positions of one batch of a character.
vector skinned[MESH_BATCH_MAX_VERTICES];

void grow_box(vector &mn, vector &mx, const vector &p) {
    for (int k = 0; k < 3; k++) {
        mn[k] = std::min(mn[k], p[k]);
        mx[k] = std::max(mx[k], p[k]);
    }
}

} // namespace

bool collide_query_triangle(const vector *const corners[3], const mesh_query *q, mesh_hit *hit,
                            const vector &end) {
    const float r = q->radius;
    const vector &s = q->local_start, &d = q->local_delta;
    vector mn = *corners[0], mx = *corners[0], touch;
    grow_box(mn, mx, *corners[1]);
    grow_box(mn, mx, *corners[2]);
    const vector grow = {r, r, r};
    if (!collide_segment_aabb(mn - grow, mx + grow, s, end, touch)) return false;
    vector n;
    // Skinning moves the corners, so the normal is worked out from them, and their winding decides
    // which side is the front.
    vector_cross(n, *corners[1] - *corners[0], *corners[2] - *corners[1]);
    // Triangles facing away never count here. Only the sign matters, so the normal is normalised
    // after this early exit.
    if (vector_dot(d, n) > 0.0f) return false;
    vector_normalize_safe(n);
    plane pl;
    plane_from_normal_point(pl, n, *corners[0]);
    float f;
    vector point;
    if (r > CHARACTER_QUERY_RAY_RADIUS) {
        bool inside;
        if (!sphere_hits_triangle(pl, corners, s, d, r, hit, f, point, inside)) return false;
    } else if (!collide_ray_triangle(s, d, corners, pl, point, f) || !(f < hit->fraction)) {
        return false;
    }
    // Skinned triangles have no mesh record of their own to point to, so any earlier one is
    // cleared.
    record(hit, f, point, n, nullptr);
    return true;
}

bool character_collide(const mesh_lod_set *set, ca_anim_instance *pose, mesh_query *q,
                       mesh_hit *hit, bool reset) {
    if (reset) {
        hit->fraction = 1.0f;
        hit->triangle = nullptr;
    }
    if (!set || !pose) return false;
    if (q->flags & MESH_QUERY_MESH_SPACE) {
        q->local_start = q->start;
        q->local_delta = q->delta;
    } else {
        to_mesh_space(q, q->local_start, q->local_delta);
    }
    // The end is cut at the fraction already reached, so batches beyond an earlier hit fail the
    // box test. It is not shortened again during the loop; the fraction comparison in the triangle
    // test rejects farther contacts.
    const vector s = q->local_start, end = s + q->local_delta * hit->fraction;
    const float r = q->radius;
    const vector grow = {r, r, r};
    const mesh_lod *lod = set->lods[set->lod_count - 1];
    // Has to run before the loop, which reads pose->skin.
    ca_evaluate(pose);
    bool any = false;
    for (const mesh_batch &b : lod->batches) {
        if (!b.vertex_count || !b.skin) continue;
        // Starts inside out, so the first vertex sets both corners.
        vector mn = {FLT_MAX, FLT_MAX, FLT_MAX}, mx = {-FLT_MAX, -FLT_MAX, -FLT_MAX}, touch;
        for (int v = 0; v < b.vertex_count; v++) {
            // Each vertex has eight skin entries. The buffer is reused per batch, so a batch is
            // tested before the next is skinned, and vertex_count must not exceed
            // MESH_BATCH_MAX_VERTICES.
            ca_skin_point(pose->skin, b.skin + 8 * v, b.positions[v], skinned[v]);
            grow_box(mn, mx, skinned[v]);
        }
        if (!collide_segment_aabb(mn - grow, mx + grow, s, end, touch)) continue;
        for (int t = 0; t < b.triangle_count; t++) {
            const mesh_triangle &tri = b.triangles[t];
            const vector *corners[3] = {&skinned[tri.v[0]], &skinned[tri.v[1]], &skinned[tri.v[2]]};
            if (!collide_query_triangle(corners, q, hit, end)) continue;
            any = true;
            if (q->flags & MESH_QUERY_FIRST_HIT) return true;
        }
    }
    return any;
}
