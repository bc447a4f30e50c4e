/*
 * Keeps the best face hit along a ray and offers the box and direction helpers that go with it. A
 * record is set up by g_ray_init and then given one face at a time; each test hands the best hit
 * so far to g_frame_ray_test and copies back a better one. g_ray_get_class reads the result once
 * the tests are done.
 */
#include "g_solid/ray.h"

#include <cmath>
#include <utility>

#include "g_solid/face.h"
#include "g_solid/face_tests.h"
#include "ysdk/math/matrix.h"

void g_ray_ctor(g_ray &r) {
    r.origin = r.dir = r.end = {0, 0, 0};
    r.length = 0.0f;
    r.own = nullptr;
    g_ray_reset_hit(r);
}

void g_ray_reset_hit(g_ray &r) {
    r.hit_face = nullptr;
    r.hit_dist = 0.0f;
    r.facing = false;
    r.coplanar = false;
    r.hit_point = {0, 0, 0};
    r.hit_count = 0;
}

void g_ray_init(g_ray &r, const g_face *own, const vector &origin, const vector &dir,
                float length) {
    r.origin = origin;
    r.dir = dir;
    r.length = length;
    r.end = origin + dir * length;
    r.own = own;
    g_ray_reset_hit(r);
}

// Clips the segment's 0..1 range against each pair of box planes and fails once nothing is left.
// Along x from 0 to 10, a box from 2 to 4 leaves 0.2..0.4, so enter is 0.2; a start inside the box
// gives 0.
bool g_segment_enters_box(const vector &a, const vector &b, const vector &mn, const vector &mx,
                          float &enter) {
    float t0 = 0.0f, t1 = 1.0f;
    vector d = b - a;
    for (int k = 0; k < 3; k++) {
        if (d[k] == 0.0f) {
            if (a[k] < mn[k] || a[k] > mx[k]) return false;
            continue;
        }
        float p = (mn[k] - a[k]) / d[k], q = (mx[k] - a[k]) / d[k];
        if (p > q) std::swap(p, q);
        if (p > t0) t0 = p;
        if (q < t1) t1 = q;
        if (t0 > t1) return false;
    }
    enter = t0;
    return true;
}

bool g_segment_hits_box(const vector &a, const vector &b, const vector &mn, const vector &mx) {
    float enter;
    return g_segment_enters_box(a, b, mn, mx, enter);
}

bool g_ray_hits_box(const g_ray &r, const vector &mn, const vector &mx) {
    return g_segment_hits_box(r.origin, r.end, mn, mx);
}

bool g_ray_scan::test(g_face *g) {
    d_.hit = r_.hit_face;
    d_.hit_t = r_.hit_dist;
    d_.facing = r_.facing;
    d_.coplanar = r_.coplanar;
    const bool ambiguous = g_frame_ray_test(world_, d_, g);
    // Face and distance both unchanged mean that g did not win, so the stored hit stays.
    if (d_.hit == r_.hit_face && d_.hit_t == r_.hit_dist) return ambiguous;
    r_.hit_face = g;
    r_.hit_dist = (float)d_.hit_t;
    r_.facing = d_.facing;
    r_.coplanar = d_.coplanar;
    r_.hit_point = r_.origin + r_.dir * r_.hit_dist;
    r_.hit_count++;
    return ambiguous;
}

bool g_ray_test_face(g_ray &r, g_face *g) {
    return g_ray_scan(r).test(g);
}

int g_ray_get_class(const g_ray &r) {
    if (!r.hit_face) return 2;
    if (r.coplanar) return r.facing ? 4 : 3;
    return r.facing ? 1 : 2;
}

// k is the cosine of the angle to the normal and must lie in -1..1 for the root. The turn around
// the normal comes from the normal's own components, so equal input gives an equal direction: for
// (0, 0, 1) and k = 0 it is half a turn.
vector g_csg_ray_direction(const vector &normal, float k) {
    matrix m;
    matrix_from_fvec(m, normal);
    float a[3] = {std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)};
    // middle and largest of the three magnitudes
    float mx = a[0], mid, mn = a[0];
    for (int i = 1; i < 3; i++) {
        if (a[i] > mx) mx = a[i];
        if (a[i] < mn) mn = a[i];
    }
    mid = a[0] + a[1] + a[2] - mx - mn;
    float angle = (mx + (k + 1.0f) / 2.0f * (mid - mx)) * 6.2831855f;
    float s = std::sqrt(1.0f - k * k);
    vector local{std::cos(angle) * s, std::sin(angle) * s, k};
    vector out;
    vector_unrotate(out, local, m);
    return out;
}
