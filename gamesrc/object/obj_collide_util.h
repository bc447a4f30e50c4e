#pragma once

// Small helpers the collision queries and the contact recording share; not
// for other modules.

#include "g_solid/collide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/geom/mesh_collide.h"

namespace obj_collide_detail {

int face_material(const g_face *f);
// The solid a mover brush carries.
g_solid *brush_solid(const object *o);
// The box that encloses the object's motion of this pass.
void world_box(const object *o, vector &mn, vector &mx);
// World centre of a body-space sphere at a pose.
vector sphere_at(const physics_sphere &s, const vector &pos, const matrix &orient);
// The path of a sphere's centre as its body (turned by body) moves from
// start to end, in the frame placed at frame_pos and frame_orient.
void sphere_path_in_frame(const physics_sphere &s, const matrix &body, const vector &start,
                          const vector &end, const vector &frame_pos, const matrix &frame_orient,
                          vector &from, vector &to);
// Sweeps each sphere of the body p, moving from start to end, through the
// solid placed at pos and orient (q's flags hold G_COLLIDE_LOCAL); hit keeps
// the running fraction, and on_hit(sphere) hears each nearer contact.
template <typename F>
void sweep_spheres_in_frame(g_solid *s, const physics_info &p, const vector &start,
                            const vector &end, const vector &pos, const matrix &orient,
                            g_collide_query &q, g_collide_hit &hit, F &&on_hit) {
    for (const physics_sphere &sp : p.spheres) {
        vector to;
        sphere_path_in_frame(sp, p.cur_orient, start, end, pos, orient, q.start, to);
        q.delta = to - q.start;
        q.radius = sp.radius;
        g_solid_collide(s, &q, &hit, false);
        if (hit.count > 0) on_hit(sp);
    }
}
void box_of_motion(const vector &a, const vector &b, float grow, vector &mn, vector &mx);
// Fraction, normal, point, material, bitmap and face of a solid's hit; with
// an orientation the hit is turned from the solid's space to the world.
void fill_from_hit(collide_info &info, const g_collide_hit &hit, const vector *pos,
                   const matrix *orient);
// The filter word of a body's sweeps.
int sweep_filter(const physics_info &p);
// A sweep against the target's mesh at its current pose, keeping hit's
// fraction as the limit.
bool mesh_sweep(object *target, mesh_query &q, mesh_hit &hit);

} // namespace obj_collide_detail
