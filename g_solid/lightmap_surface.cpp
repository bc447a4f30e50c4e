#include "g_solid/lightmap_surface.h"

#include <cmath>

void g_lightmap_surface_ctor(g_lightmap_surface *ls, g_solid *s) {
    ls->index = s->lightmap_surfaces.count;
    ls->state_flags = 0;
    varray_add(s->lightmap_surfaces, ls);
}

g_lightmap_surface *g_lightmap_surface_new(g_solid *s) {
    g_lightmap_surface *ls = new g_lightmap_surface();
    g_lightmap_surface_ctor(ls, s);
    return ls;
}

void g_lightmap_surface_delete(g_lightmap_surface *ls, int flags) {
    if (flags & 1) delete ls;
}

void g_lightmap_projection_axes(const vector &n, int &dropped, int &u, int &v) {
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax > ay && az < ax)
        dropped = 0;
    else if (ay >= ax && az < ay)
        dropped = 1;
    else
        dropped = 2;
    bool pos = n[dropped] > 0.0f;
    switch (dropped) {
    case 0:
        u = pos ? 2 : 1;
        v = pos ? 1 : 2;
        break;
    case 1:
        u = pos ? 0 : 2;
        v = pos ? 2 : 0;
        break;
    default:
        u = pos ? 1 : 0;
        v = pos ? 0 : 1;
        break;
    }
}
