#pragma once

// The two ways effect nodes move: key tracks (sparse keys at tick times,
// Bezier positions and scales, eased rotations) for keyframed mesh and
// sprite-set nodes, and per-frame tables blended linearly for everything
// else.

#include "ysdk/geom/anim_fx.h"

// Ticks of a time in seconds, truncated.
int anim_fx_ticks(float seconds);

vector anim_fx_track_position(const anim_fx_key_track &t, int ticks);
vector anim_fx_track_scale(const anim_fx_key_track &t, int ticks);
quat anim_fx_track_rotation(const anim_fx_key_track &t, int ticks);
// Fraction u eased with a the ease-out of the earlier key and b the ease-in
// of the later one: it speeds up over the first a, runs steadily, and slows
// over the last b.
float anim_fx_ease(float u, float a, float b);

inline float anim_fx_lerp(float a, float b, float t) {
    return a * (1.0f - t) + b * t;
}
inline vector anim_fx_lerp(const vector &a, const vector &b, float t) {
    return a * (1.0f - t) + b * t;
}

// A per-frame table at fractional frame f: entries i = floor(f) and i + 1
// when i + 1 < count (weight w = f - i returned in *w); false at or past
// the table's end (and before its start), where callers apply their own
// rule.
bool anim_fx_table_pair(float f, int count, int *i, float *w);
