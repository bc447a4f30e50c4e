#pragma once

// Ray records: which side of a solid a point lies on.

#include "g_solid/types.h"

struct g_ray {
    vector origin;
    vector dir; // unit
    vector end;
    float length;
    const g_face *own; // may be null
    // best hit so far
    g_face *hit_face;
    float hit_dist;
    bool facing;
    bool coplanar;
    vector hit_point;
    int hit_count;
};

void g_ray_ctor(g_ray &r);
void g_ray_init(g_ray &r, const g_face *own, const vector &origin, const vector &dir, float length);
// Forgets the best hit.
void g_ray_reset_hit(g_ray &r);
// Tests one face; true only for an ambiguous hit (too close to an edge).
bool g_ray_test_face(g_ray &r, g_face *f);
// Segment a-b against a box, bounds included.
bool g_segment_hits_box(const vector &a, const vector &b, const vector &mn, const vector &mx);
// The same, and where a-b enters the box as a fraction of its length.
bool g_segment_enters_box(const vector &a, const vector &b, const vector &mn, const vector &mx,
                          float &enter);
bool g_ray_hits_box(const g_ray &r, const vector &mn, const vector &mx);
// Whether a hit at t replaces the best one so far at best_t: farther by
// more than eps loses; within eps a hit facing the origin beats one that
// does not, and between two of a kind the nearer wins.
inline bool g_ray_hit_wins(double t, bool facing, double best_t, bool best_facing, double eps) {
    if (t > best_t + eps) return false;
    if (t < best_t - eps) return true;
    if (facing != best_facing) return facing;
    return t < best_t;
}
// A ray starting on a hit face's plane, from its own face's corners in
// front of, on and behind that plane: coplanar when all lie on it (then
// facing when the two faces look opposite ways), else facing when more
// stand in front than behind.
inline bool g_ray_facing_on_plane(int front, int on, int behind, bool opposite, bool &coplanar) {
    coplanar = front == 0 && behind == 0 && on > 0;
    return coplanar ? opposite : front > behind;
}
// 2 no hit, 3 or 4 coplanar (4 facing), else 1 facing, 2 not.
int g_ray_get_class(const g_ray &r);

// Direction on a cone of parameter k around a normal.
vector g_csg_ray_direction(const vector &normal, float k);
