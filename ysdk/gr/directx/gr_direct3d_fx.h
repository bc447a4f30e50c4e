#pragma once

// The device's renderers of animated effects: mesh nodes (lit, sorted far
// to near, with specular and environment passes), sprite and marker
// nodes, polyline shapes, emitter particles and lightning bolts, all built
// on the polygon and sprite primitives.

#include "ysdk/gr/gr_fx.h"
#include "ysdk/gr/gr_vertex.h"

// The rotated vertices of the effect mesh being drawn.
extern gr_vertex gr_direct3d_effect_vertices[GR_FX_MAX_VERTICES];

bool gr_direct3d_effect_mesh(gr_fx_mesh *mesh, float time);
bool gr_direct3d_effect_sprites(const gr_fx_sprite *sprite, float time);
bool gr_direct3d_effect_marker(const vector *pos, int bitmap, float radius);
bool gr_direct3d_effect_shape(const gr_fx_shape *shape, int bitmap);
bool gr_direct3d_emitter(const gr_fx_emitter *emitter, int particle, float time);
bool gr_direct3d_bolt(const gr_fx_bolt *bolt, const vector *eye, bool steady);

// Shell sort into descending order of key[0]. With tolerance a record goes
// before another when any of its keys is larger by more than 0.003, else by
// key[0].
struct gr_sort_record {
    float key[3];
    void *item;
};
void gr_sort_by_depth(gr_sort_record *records, int count, bool tolerance);
