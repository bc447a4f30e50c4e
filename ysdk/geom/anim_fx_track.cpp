/*
 * Samples the motion of effect nodes at a given time. Position and scale tracks are cubic Bezier
 * curves through sparse keys, rotations are eased slerps between packed quaternions, and both find
 * their key pair through one search that holds the end keys outside the track. The other helpers
 * turn seconds into ticks and split a fractional frame into a table index and a weight. Nothing is
 * kept between calls.
 */
#include "ysdk/geom/anim_fx_track.h"

#include <cmath>

namespace {

// The key pair around t: k is the first key later than t, and u the
// fraction from key k-1 to it. False when t is at or before the first key
// (*k = 0) or at or after the last (*k = n - 1).
template <class K> bool bracket(const K *keys, int n, int t, int *k, float *u) {
    if (t <= keys[0].time) {
        *k = 0;
        return false;
    }
    if (t >= keys[n - 1].time) {
        *k = n - 1;
        return false;
    }
    int i = 1;
    // No bound check is needed because the last key is later than t. Keys sharing a time are
    // stepped over, so the span below is at least 1.
    while (keys[i].time <= t)
        i++;
    *k = i;
    const long long span = (long long)keys[i].time - keys[i - 1].time;
    *u = (float)((long long)t - keys[i - 1].time) / (float)span;
    return true;
}

vector bezier(const anim_fx_vec_key *keys, int n, int t) {
    if (n <= 0) return zero_vector;
    int k;
    float u;
    if (!bracket(keys, n, t, &k, &u)) return keys[k].value;
    const anim_fx_vec_key &a = keys[k - 1], &b = keys[k];
    const float v = 1.0f - u;
    // The control points are positions, not tangents.
    return a.value * (v * v * v) + a.out * (3.0f * u * v * v) + b.in * (3.0f * u * u * v) +
           b.value * (u * u * u);
}

quat expand(const cquat &c) {
    return {c.x / 16383.0f, c.y / 16383.0f, c.z / 16383.0f, c.w / 16383.0f};
}

} // namespace

int anim_fx_ticks(float seconds) {
    const float t = seconds * (float)ANIM_FX_TICKS_PER_SECOND;
    // The negated test also catches NaN, which gives 0. Times out of range are clamped, as casting
    // them to int would be undefined.
    if (!(t > -2.1e9f && t < 2.1e9f)) return t > 0.0f ? 2100000000 : (t < 0.0f ? -2100000000 : 0);
    return (int)t;
}

int anim_fx_floor(float x) {
    if (!(x == x)) return 0;
    if (x >= 2.1e9f) return 2100000000;
    if (x <= -2.1e9f) return -2100000000;
    return (int)std::floor(x);
}

vector anim_fx_track_position(const anim_fx_key_track &t, int ticks) {
    return bezier(t.pos, t.pos_count, ticks);
}

vector anim_fx_track_scale(const anim_fx_key_track &t, int ticks) {
    return bezier(t.scale, t.scale_count, ticks);
}

quat anim_fx_track_rotation(const anim_fx_key_track &t, int ticks) {
    if (t.rot_count <= 0) return identity_quat;
    int k;
    float u;
    if (!bracket(t.rot, t.rot_count, ticks, &k, &u)) return expand(t.rot[k].rot);
    const anim_fx_rot_key &a = t.rot[k - 1], &b = t.rot[k];
    const float e = anim_fx_ease(u, a.ease_out / 127.0f, b.ease_in / 127.0f);
    cquat c;
    cquat_slerp(c, a.rot, b.rot, e);
    return expand(c);
}

float anim_fx_ease(float u, float a, float b) {
    if (u == 0.0f || u == 1.0f) return u;
    float s = a + b;
    // Ramps that overlap are shrunk to fill the interval exactly: 1.0 and 1.0 become 0.5 and 0.5.
    if (s > 1.0f) {
        a /= s;
        b /= s;
    }
    if (s == 0.0f) return u;
    // Chosen so the three pieces meet: at u = a the first two both give k * a. With a = b = 0.5, k
    // is 1 and u = 0.25 eases to 0.125.
    const float k = 1.0f / (2.0f - a - b);
    if (u < a) return u * u * (k / a);
    if (u < 1.0f - b) return k * (2.0f * u - a);
    return 1.0f - (1.0f - u) * (1.0f - u) * (k / b);
}

bool anim_fx_table_pair(float f, int count, int *i, float *w) {
    const int k = anim_fx_floor(f);
    *i = k;
    *w = f - (float)k;
    // With count 10, f = 8.25 gives entries 8 and 9 at weight 0.25, while f = 9.0 fails because
    // entry 9 has no successor. The outputs are written either way.
    return k >= 0 && (long long)k + 1 < count;
}
