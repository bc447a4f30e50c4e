#pragma once

struct gr_color;
struct object;

// The light on the floor under an object: the lightmap colour where its
// lowest collision sphere, swept down from just above it, meets a face
// within 25 units; (64, 64, 64) when nothing is met.
void obj_sample_floor_light(gr_color *out, object *o);
