#pragma once

// Small helpers the collision queries and the contact recording share; not
// for other modules.

#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"

struct g_collide_hit;

namespace obj_collide_detail {

g_solid *level_solid();
int face_material(const g_face *f);
// The solid a mover brush carries.
g_solid *brush_solid(const object *o);
// The box that encloses the object's motion of this pass.
void world_box(const object *o, vector &mn, vector &mx);
// World centre of a body-space sphere at a pose.
vector sphere_at(const physics_sphere &s, const vector &pos, const matrix &orient);
void box_of_motion(const vector &a, const vector &b, float grow, vector &mn, vector &mx);
// Fraction, normal, point, material, bitmap and face of a solid's hit; with
// an orientation the hit is turned from the solid's space to the world.
void fill_from_hit(collide_info &info, const g_collide_hit &hit, const vector *pos,
                   const matrix *orient);
// The filter word of a body's sweeps.
int sweep_filter(const physics_info &p);
bool mesh_sweep(object *target, obj_mesh_sweep &q, float &fraction, vector &point, vector &normal,
                void *&triangle);

} // namespace obj_collide_detail
