/*
 * Links loaded warps into a ring for lookup by name, animates warp instances, samples their force
 * parameters and computes gradient noise. An instance is created for a warp, then updated frame by
 * frame, which leaves it a current and a previous pose; sampling blends those two, so it relies on
 * an update having run. The ring head and the noise tables are shared by the whole program, and
 * the ring does not own the warps it links.
 */
#include "ysdk/geom/anim_fx_warp.h"

#include "ysdk/geom/anim_fx_track.h"
#include "ysdk/math/crt_rand.h"

#include <cmath>
#include <cstring>

anim_fx_prop_fn anim_fx_carrier_prop = nullptr;

namespace {

// Head of a circular list threaded through the warps' own next and prev; null when empty. The tail
// is always ring_head->prev.
anim_fx_warp *ring_head = nullptr;
// Gates lookup only; warps can be added and removed before it is set.
bool ring_enabled = false;

} // namespace

// A warp unlinks itself when destroyed, so the ring keeps no pointer to freed memory. One that was
// never added is left alone.
anim_fx_warp::~anim_fx_warp() {
    anim_fx_warp_ring_remove(this);
}

void anim_fx_warp_ring_init() {
    // Warps still linked belong to effects freed elsewhere; they only lose
    // their links.
    while (ring_head)
        anim_fx_warp_ring_remove(ring_head);
    ring_enabled = true;
}

void anim_fx_warp_ring_add(anim_fx_warp *w) {
    if (!w || w->in_ring) return;
    if (!ring_head) {
        // A lone warp points at itself, which is how removal recognises the last one.
        ring_head = w->next = w->prev = w;
    } else {
        // New warps go in at the tail, so a search from the head meets the earliest added first
        // when names repeat.
        anim_fx_warp *tail = ring_head->prev;
        w->prev = tail;
        w->next = ring_head;
        tail->next = w;
        ring_head->prev = w;
    }
    w->in_ring = true;
}

void anim_fx_warp_ring_remove(anim_fx_warp *w) {
    if (!w || !w->in_ring) return;
    if (w->next == w) {
        ring_head = nullptr;
    } else {
        w->prev->next = w->next;
        w->next->prev = w->prev;
        if (ring_head == w) ring_head = w->next;
    }
    w->next = w->prev = nullptr;
    w->in_ring = false;
}

anim_fx_warp *anim_fx_warp_find(const char *name, const char *file_name) {
    if (!ring_enabled || !ring_head || !name || !file_name) return nullptr;
    anim_fx_warp *w = ring_head;
    // The head is both the start and the stop mark, so it has to be compared before the loop
    // condition is tested.
    do {
        if (std::strcmp(w->name, name) == 0 && std::strcmp(w->file_name, file_name) == 0) return w;
        w = w->next;
    } while (w != ring_head);
    return nullptr;
}

bool anim_fx_to_prop(ymesh *carrier, int prop, vector *p, quat *r) {
    vector pos;
    matrix orient;
    // Fails before anything is written, so the caller's position and rotation stay as they were.
    if (!carrier || !anim_fx_carrier_prop || !anim_fx_carrier_prop(carrier, prop, &pos, &orient))
        return false;
    vector world;
    // The point is turned out of the prop's frame before the prop's position is added; the other
    // order would rotate that offset as well.
    vector_unrotate(world, *p, orient);
    *p = world + pos;
    if (r) {
        quat q, out;
        quat_from_matrix(q, orient);
        quat_multiply(q, out, *r);
        *r = out;
    }
    return true;
}

void anim_fx_warp_instance_create(anim_fx_warp_instance &wi, const anim_fx_warp *w) {
    wi = anim_fx_warp_instance{};
    wi.warp = w;
}

void anim_fx_warp_instance_update(anim_fx_warp_instance &wi, float r) {
    const anim_fx_warp *w = wi.warp;
    if (!w) return;
    // True until an update has stored a frame above 0. The previous pose is then set equal to the
    // new one, so blending does not sweep in from the origin. An update at frame 0 stores 0, so
    // the next one counts as first too.
    const bool first = !(wi.last_frame > 0.0f);
    if (!first) {
        wi.prev_pos = wi.pos;
        wi.prev_rot = wi.rot;
    }
    // With FX_WARP_NO_KEYS the pose stays whatever the instance already holds.
    if (!(wi.attach & FX_WARP_NO_KEYS) && w->key_count > 0) {
        const int i = anim_fx_floor(r);
        // With 5 keys, r = 3.25 blends keys 3 and 4 at weight 0.25, and from r = 4 on key 4 holds.
        if (i >= 0 && (long long)i + 1 < w->key_count) {
            const float t = r - (float)i;
            const anim_fx_warp_key &a = w->keys[i], &b = w->keys[i + 1];
            wi.pos = anim_fx_lerp(a.pos, b.pos, t);
            quat_slerp(wi.rot, a.rot, b.rot, t);
        } else {
            // Before the first key (negative frames) the first key holds.
            const anim_fx_warp_key &k = w->keys[i < 0 ? 0 : w->key_count - 1];
            wi.pos = k.pos;
            wi.rot = k.rot;
        }
        // The low 29 bits of attach are the prop index. The result is ignored, so the keyed pose
        // stands when no prop point is found.
        if (wi.attach & FX_WARP_ON_PROP)
            anim_fx_to_prop(wi.carrier, (int)(wi.attach & FX_WARP_PROP_MASK), &wi.pos, &wi.rot);
    }
    if (first) {
        wi.prev_pos = wi.pos;
        wi.prev_rot = wi.rot;
    }
    // Held at the last key's index: with 5 keys, r = 7 stores 4.
    wi.last_frame = r >= (float)w->key_count ? (float)(w->key_count - 1) : r;
}

void anim_fx_warp_sample_at(const anim_fx_warp_instance &wi, anim_fx_warp_sample &out, float a) {
    const anim_fx_warp *w = wi.warp;
    // Without a warp or keys the caller gets zero strength and a direction that is still a unit
    // vector.
    out = anim_fx_warp_sample{zero_vector, {0, 1, 0}, 0, 0, 0, 0, 0};
    if (!w || w->key_count <= 0) return;
    const int i = anim_fx_floor(a);
    quat rot;
    if (i >= 0 && (long long)i + 1 < w->key_count) {
        const float t = a - (float)i;
        const anim_fx_warp_key &k0 = w->keys[i], &k1 = w->keys[i + 1];
        // The pose comes from the instance's last two updates, while the force parameters are
        // blended straight from the keys.
        out.pos = anim_fx_lerp(wi.prev_pos, wi.pos, t);
        quat_slerp(rot, wi.prev_rot, wi.rot, t);
        out.strength = anim_fx_lerp(k0.strength, k1.strength, t);
        out.decay = anim_fx_lerp(k0.decay, k1.decay, t);
        out.turbulence = anim_fx_lerp(k0.turbulence, k1.turbulence, t);
        out.frequency = anim_fx_lerp(k0.frequency, k1.frequency, t);
        out.scale = anim_fx_lerp(k0.scale, k1.scale, t);
    } else {
        const anim_fx_warp_key &k = w->keys[i < 0 ? 0 : w->key_count - 1];
        out.pos = k.pos;
        rot = k.rot;
        out.strength = k.strength;
        out.decay = k.decay;
        out.turbulence = k.turbulence;
        out.frequency = k.frequency;
        out.scale = k.scale;
    }
    matrix m;
    quat_to_matrix(m, rot);
    // The direction is the +y axis put through the sampled rotation.
    const vector up = {0, 1, 0};
    vector_rotate(out.dir, up, m);
    vector_normalize_safe(out.dir);
}

// ---- noise: lattice gradients, 256 cells repeating, each coordinate
// offset by 4096 before its cell is found ----

namespace {

// Must stay a power of two, because cells are wrapped with & (B - 1).
constexpr int B = 256;
// Makes coordinates above -4096 positive, where truncation toward zero equals floor.
constexpr float OFFSET = 4096.0f;

// The tables are doubled, plus two, so a permutation entry plus a cell index, at most 255 + 255 =
// 510, needs no second wrap.
struct noise_tables {
    bool built = false;
    int p[B + B + 2];
    float g1[B + B + 2];
    float g2[B + B + 2][2];
    float g3[B + B + 2][3];
};
noise_tables nt;

float random_gradient() {
    return (float)(crt_rand() % (B + B) - B) / (float)B;
}

void build_tables() {
    // Six draws per cell and then 255 for the shuffle come from the shared generator. Adding,
    // dropping or reordering one changes the noise a given seed yields.
    for (int i = 0; i < B; i++) {
        nt.p[i] = i;
        nt.g1[i] = random_gradient();
        for (float &c : nt.g2[i])
            c = random_gradient();
        const float l2 = std::sqrt(nt.g2[i][0] * nt.g2[i][0] + nt.g2[i][1] * nt.g2[i][1]);
        if (l2 > 0.0f)
            for (float &c : nt.g2[i])
                c /= l2;
        for (float &c : nt.g3[i])
            c = random_gradient();
        const float l3 = std::sqrt(nt.g3[i][0] * nt.g3[i][0] + nt.g3[i][1] * nt.g3[i][1] +
                                   nt.g3[i][2] * nt.g3[i][2]);
        // A gradient of all zeros is kept as it is, which avoids dividing by zero.
        if (l3 > 0.0f)
            for (float &c : nt.g3[i])
                c /= l3;
    }
    for (int i = B - 1; i > 0; i--) {
        const int j = crt_rand() % B;
        // Entries are only ever swapped, so p stays a permutation of 0 to 255.
        const int k = nt.p[i];
        nt.p[i] = nt.p[j];
        nt.p[j] = k;
    }
    // Must run upwards: the last two steps read entries 256 and 257, which the first two steps
    // wrote.
    for (int i = 0; i < B + 2; i++) {
        nt.p[B + i] = nt.p[i];
        nt.g1[B + i] = nt.g1[i];
        nt.g2[B + i][0] = nt.g2[i][0];
        nt.g2[B + i][1] = nt.g2[i][1];
        for (int k = 0; k < 3; k++)
            nt.g3[B + i][k] = nt.g3[i][k];
    }
    nt.built = true;
}

// The lattice cell (mod 256) of one coordinate, its neighbour and the
// offsets to both; false far outside any useful range (or not a number).
bool setup(float x, int &b0, int &b1, float &r0, float &r1) {
    const float t = x + OFFSET;
    if (!(t > -1e9f && t < 1e9f)) return false;
    const long long whole = (long long)t; // toward zero, as the lattice is laid out
    // For x = 1.25, t is 4097.25, so b0 = 4097 & 255 = 1 and b1 = 2, with r0 = 0.25 and r1 =
    // -0.75.
    b0 = (int)(whole & (B - 1));
    b1 = (b0 + 1) & (B - 1);
    r0 = t - (float)whole;
    r1 = r0 - 1.0f;
    return true;
}

// Flat at 0 and 1, so the noise has no crease where cells meet.
float s_curve(float t) {
    return t * t * (3.0f - 2.0f * t);
}

float lerp(float t, float a, float b) {
    return a + t * (b - a);
}

} // namespace

void anim_fx_noise_reset() {
    nt.built = false;
}

float anim_fx_noise3(float x, float y, float z) {
    if (!nt.built) build_tables();
    int bx0, bx1, by0, by1, bz0, bz1;
    float rx0, rx1, ry0, ry1, rz0, rz1;
    if (!setup(x, bx0, bx1, rx0, rx1) || !setup(y, by0, by1, ry0, ry1) ||
        !setup(z, bz0, bz1, rz0, rz1))
        return 0.0f;
    // Each corner of the cell is hashed by chained lookups: x through p, then y added and through
    // p again, then z added to index g3.
    const int i = nt.p[bx0], j = nt.p[bx1];
    const int b00 = nt.p[i + by0], b10 = nt.p[j + by0], b01 = nt.p[i + by1], b11 = nt.p[j + by1];
    const float t = s_curve(rx0), sy = s_curve(ry0), sz = s_curve(rz0);
    // Dot product of a corner's gradient with the offset from that corner. At a lattice point one
    // offset is zero and the other corners get no weight.
    auto at3 = [](const float *q, float rx, float ry, float rz) {
        return rx * q[0] + ry * q[1] + rz * q[2];
    };
    float a = lerp(t, at3(nt.g3[b00 + bz0], rx0, ry0, rz0), at3(nt.g3[b10 + bz0], rx1, ry0, rz0));
    float b = lerp(t, at3(nt.g3[b01 + bz0], rx0, ry1, rz0), at3(nt.g3[b11 + bz0], rx1, ry1, rz0));
    // Corners are blended along x, then y, then z; c is the face at the lower z and d the one at
    // the upper z.
    const float c = lerp(sy, a, b);
    a = lerp(t, at3(nt.g3[b00 + bz1], rx0, ry0, rz1), at3(nt.g3[b10 + bz1], rx1, ry0, rz1));
    b = lerp(t, at3(nt.g3[b01 + bz1], rx0, ry1, rz1), at3(nt.g3[b11 + bz1], rx1, ry1, rz1));
    const float d = lerp(sy, a, b);
    return lerp(sz, c, d);
}
