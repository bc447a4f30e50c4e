/*
 * Finds the floor under an object by sweeping its lowest sphere down through the level, then reads
 * the lightmap at the hit.
 */
#include "gamesrc/object/obj_floor_light.h"

#include "g_solid/collide.h"
#include "g_solid/lightmap_surface.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "ysdk/gr/gr.h"

void obj_sample_floor_light(gr_color *out, object *o) {
    gr_color_set(*out, 64, 64, 64, 255);
    if (!level.solid) return;
    const physics_sphere *lowest = nullptr;
    for (const physics_sphere &sp : o->physics_info.spheres)
        if (!lowest || sp.centre.y < lowest->centre.y) lowest = &sp;
    g_collide_query q;
    // Starting 0.05 above and sweeping 25.05 down ends 25 below the position; without spheres the
    // radius is 0 and a point is swept.
    q.start = o->pos + vector{0, 0.05f, 0};
    q.delta = vector{0, -25.05f, 0};
    q.radius = lowest ? lowest->radius : 0.0f;
    g_collide_hit hit;
    g_solid_collide(level.solid, &q, &hit, true);
    if (hit.count && hit.face && hit.fraction < 1.0f)
        *out = g_lightmap_get_color_at(level.solid, hit.face, hit.point);
}
