/*
 * Keeps a fixed pool of lights, gathers those that reach a room, solid or sphere, and sums their
 * colour at a point. Creating a light fills a free slot and links it into the dynamic or static
 * ring; changes that can alter cached lists or baked results raise a change count. A collect call
 * rebuilds the room's or solid's cached light list if that count moved, then filters it into one
 * shared collected list. The colour functions read that list, so collecting comes first, and
 * inside an instance g_light_xform_collected must run between the two. A separate list of watches
 * hangs off a head pointer supplied by the caller.
 */
#include "g_solid/g_light.h"

#include <cmath>
#include <cstring>

#include "ysdk/containers/ring.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_fx.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/constants.h"
#include "ysdk/os/hook.h"

g_light g_lights[G_LIGHT_MAX];

namespace {

// Scales directional light: a surface squarely facing the light gets a quarter of its colour, and
// a point without a normal gets that same quarter flat.
constexpr float k_directional_factor = 0.25f;

// Heads of the two rings; new lights go in at the tail.
g_light *dynamic_head = nullptr;
g_light *static_head = nullptr;

int light_count = 0;
uint32_t change_count = 0; // wraps; caches only compare it for equality
float ambient[3] = {1.0f, 1.0f, 1.0f};
// Once g_light_disable_all clears this, nothing here sets it again, and g_light_level_init then
// returns without doing anything.
bool lighting_on = true;
bool dynamic_on = true;
// Stays true until the first g_light_level_init; until then collecting finds nothing and
// g_light_accumulate yields full white.
bool inactive = true;

// Points straight into g_lights, so the list is emptied whenever a slot is taken or freed;
// otherwise an entry could come to mean a different light.
g_light *collected[G_LIGHT_MAX];
int num_collected = 0;
// Tells a collection that found no lights (true, count 0) from no collection at all (false, count
// 0).
bool collected_valid = false;

g_solid *watch_solid = nullptr;
// Address of the caller's head pointer, not a copy of it, so adding or removing the first watch
// updates the caller's list directly. It must stay valid while set.
g_light_watch **watch_head = nullptr;

void bump() {
    change_count++;
}

bool active() {
    return lighting_on && !inactive;
}

void empty_collected() {
    num_collected = 0;
    collected_valid = false;
}

// Gate for calls that take an index: a bad index or a free slot gives null, which turns the
// setters into no-ops.
g_light *live(int index) {
    if (index < 0 || index >= G_LIGHT_MAX) return nullptr;
    g_light *l = &g_lights[index];
    return l->kind != G_LIGHT_FREE ? l : nullptr;
}

// Takes the first free slot and fills what every kind shares.
int allocate(int kind, float intensity, float r, float g, float b, bool dynamic, int mode,
             int falloff) {
    int index = -1;
    for (int i = 0; i < G_LIGHT_MAX; i++)
        if (g_lights[i].kind == G_LIGHT_FREE) {
            index = i;
            break;
        }
    if (index < 0) return -1;
    g_light *l = &g_lights[index];
    // Clears whatever the slot's previous light left behind. Kinds that never set a radius, such
    // as directional, therefore keep 0.
    std::memset(l, 0, sizeof *l);
    l->kind = kind;
    l->r = r * intensity;
    l->g = g * intensity;
    l->b = b * intensity;
    l->enabled = 1;
    l->dynamic = dynamic ? 1 : 0;
    l->mode = mode;
    l->falloff = falloff;
    // g_light_free decrements before testing for 0 or less, so a light whose count nobody raised
    // goes at the first free. With a count of 2, the first call leaves 1 and keeps it, the second
    // frees it.
    l->use_count = 0;
    light_count++;
    // The dynamic flag picks the ring here and again in g_light_free, so it must not change while
    // the light lives.
    ring_append(dynamic ? dynamic_head : static_head, l);
    empty_collected();
    bump();
    return index;
}

void set_radius(g_light *l, float radius) {
    l->radius = radius;
    l->radius_sq = radius * radius;
}

// Angles are full cone widths in radians. The cosines are negated because spot_cone is given the
// direction from the point to the light, which runs against the light's own direction: on the axis
// the dot product is -1. A width of PI/2 gives a limit of about -0.707, and smaller values lie
// inside. The radius must already be set, as cone_tangent is scaled by it.
void set_spot_angles(g_light *l, float inner, float outer) {
    l->inner_angle = inner;
    l->outer_angle = outer;
    l->inner_cos = -std::cos(inner * 0.5f);
    l->outer_cos = -std::cos(outer * 0.5f);
    l->cone_tangent = std::tan(outer * 0.5f) * l->radius;
}

// Grows the box by the radius on each side and tests the tube's segment against it. Near corners
// this accepts slightly too much, which costs time only, since the shading code measures the true
// distance.
bool tube_reaches_box(const g_light *l, const vector &mn, const vector &mx) {
    const vector grow{l->radius, l->radius, l->radius};
    vector hit;
    return collide_segment_aabb(mn - grow, mx + grow, l->pos, l->pos2, hit);
}

bool reaches_box(const g_light *l, const vector &mn, const vector &mx) {
    switch (l->kind) {
    case G_LIGHT_DIRECTIONAL:
        return true;
    case G_LIGHT_POINT:
    case G_LIGHT_SPOT:
        // A spot counts as a full sphere here; its cone is tested later, point by point, in
        // spot_cone.
        return point_in_aabb_expanded(l->pos, l->radius, mn, mx);
    case G_LIGHT_TUBE:
        return tube_reaches_box(l, mn, mx);
    default:
        return false;
    }
}

bool reaches_sphere(const g_light *l, const vector &centre, float radius) {
    // Compared squared to avoid a root: a sphere of 2 and a light of 3 meet when the squared
    // distance is below 25. Touching exactly does not count.
    const float reach = radius + l->radius;
    switch (l->kind) {
    case G_LIGHT_DIRECTIONAL:
        return true;
    case G_LIGHT_POINT:
    case G_LIGHT_SPOT:
        return vector_distance_squared(l->pos, centre) < reach * reach;
    case G_LIGHT_TUBE: {
        vector q;
        closest_point_on_segment(centre, l->pos, l->pos2, q);
        return vector_distance_squared(q, centre) < reach * reach;
    }
    default:
        return false;
    }
}

// The lights of both lists reaching a box (dynamic ones first), rebuilt
// when the change count moved since the list was made. Static lights must
// be in it: they are what a static lightmap is computed from; the callers'
// switches keep them out of the dynamic passes.
varray<g_light *> &cached_lights(varray<g_light *> &cache, int &stamp, const vector &mn,
                                 const vector &mx) {
    if (stamp == (int)change_count) return cache;
    varray_clear(cache);
    for (g_light *head : {dynamic_head, static_head}) {
        // An empty ring has a null head. Otherwise the loop must visit the head before testing for
        // it, or a ring of one light would be skipped.
        if (g_light *l = head) {
            do {
                if (l->kind != G_LIGHT_FREE && reaches_box(l, mn, mx)) varray_add(cache, l);
                l = l->next;
            } while (l != head);
        }
    }
    stamp = (int)change_count;
    return cache;
}

// These tests run at each collection and are not part of the cached lists, so switching a light or
// changing its colour takes effect without a rebuild. The dynamic_on switch leaves static lights
// alone.
bool passes_filter(const g_light *l, bool dynamic_ok, bool static_ok) {
    if (!l->enabled) return false;
    if (l->r == 0.0f && l->g == 0.0f && l->b == 0.0f) return false;
    if (l->dynamic && !(dynamic_on && dynamic_ok)) return false;
    if (!l->dynamic && !static_ok) return false;
    return true;
}

// Starts a collection; false when lights are inactive or off, in which case
// the list is left as it was.
bool begin_collect() {
    if (!active()) return false;
    num_collected = 0;
    collected_valid = true;
    return true;
}

void add_collected(g_light *l) {
    if (num_collected < G_LIGHT_MAX) collected[num_collected++] = l;
}

// While an instance is being drawn, positions are read from the local_ fields, which hold right
// values only after g_light_xform_collected has run for that instance.
bool instanced() {
    return gr_instance_depth > 0;
}

const vector &light_pos(const g_light *l) {
    return instanced() ? l->local_pos : l->pos;
}
const vector &light_pos2(const g_light *l) {
    return instanced() ? l->local_pos2 : l->pos2;
}
const vector &light_dir(const g_light *l) {
    return instanced() ? l->local_dir : l->dir;
}

// Unit vector from p towards q and the distance; zero vector when they meet.
float towards(const vector &p, const vector &q, vector &u) {
    // When the points meet, u stays zero, so any dot product with it is 0 and a lit normal test
    // fails instead of dividing by zero.
    u = q - p;
    float d = vector_length(u);
    if (d > 0.0f)
        u *= 1.0f / d;
    else
        u = {0.0f, 0.0f, 0.0f};
    return d;
}

// The cone factor of a spot light for c = dot(u, dir); false outside the
// outer cone.
bool spot_cone(const g_light *l, float c, float &cone) {
    // With inner_cos -0.9 and outer_cos -0.7, c = -0.95 gives 1, c = -0.8 gives 1 - 0.1 / 0.2 =
    // 0.5, and c = -0.7 is already outside.
    if (!(c < l->outer_cos)) return false;
    if (c < l->inner_cos) {
        cone = 1.0f;
    } else {
        // Here inner_cos <= c < outer_cos, so the span is above 0.
        cone = 1.0f - (c - l->inner_cos) / (l->outer_cos - l->inner_cos);
    }
    return true;
}

// Truncates rather than rounds: 0.5 gives 127. The negated test also sends NaN to 0, as converting
// it to an integer would be undefined.
uint8_t to_byte(float c) {
    float v = c * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (uint8_t)v;
}

} // namespace

// Turns distance into a factor from 1 at the light to 0 at the radius. For d = 5 and radius 20, x
// is 0.75: linear gives 0.75, squared 0.5625, square root about 0.866 and cosine about 0.924. A
// zero or negative radius gives 0.
float g_light_falloff(int falloff, float d, float radius) {
    if (!(radius > 0.0f) || !(d < radius)) return 0.0f;
    float x = (radius - d) / radius;
    // Only a negative d gets here, which happens when a spot's distance_bias is above 1.
    if (x > 1.0f) x = 1.0f;
    switch (falloff) {
    case G_LIGHT_FALLOFF_SQUARED:
        return x * x;
    case G_LIGHT_FALLOFF_COSINE:
        return std::cos((1.0f - x) * PI * 0.5f);
    case G_LIGHT_FALLOFF_SQRT:
        return std::sqrt(x);
    default:
        return x;
    }
}

void g_light_level_init() {
    if (!lighting_on) return;
    // Raised rather than reset, so light lists cached before this call no longer match and are
    // rebuilt instead of pointing at cleared slots.
    bump();
    dynamic_head = static_head = nullptr;
    inactive = false;
    light_count = 0;
    // Zeroing marks the slots free only as long as G_LIGHT_FREE is 0.
    std::memset(g_lights, 0, sizeof g_lights);
    empty_collected();
}

int g_light_create_directional(const vector &dir, float intensity, float r, float g, float b,
                               bool dynamic, int mode, int falloff) {
    int i = allocate(G_LIGHT_DIRECTIONAL, intensity, r, g, b, dynamic, mode, falloff);
    // A directional light has no position, so pos holds its direction. g_light_accumulate takes
    // the dot product with the normal directly, so it must point towards the light, and its length
    // scales the brightness.
    if (i >= 0) g_lights[i].pos = dir;
    return i;
}

int g_light_create_point(const vector &pos, float radius, float intensity, float r, float g,
                         float b, bool dynamic, int mode, int falloff) {
    int i = allocate(G_LIGHT_POINT, intensity, r, g, b, dynamic, mode, falloff);
    if (i < 0) return -1;
    g_lights[i].pos = pos;
    set_radius(&g_lights[i], radius);
    return i;
}

int g_light_create_spot(const vector &pos, const vector &dir, float inner_angle, float outer_angle,
                        float radius, float intensity, float r, float g, float b, bool dynamic,
                        int mode, float distance_bias, int falloff, bool cone_squared) {
    int i = allocate(G_LIGHT_SPOT, intensity, r, g, b, dynamic, mode, falloff);
    if (i < 0) return -1;
    g_light *l = &g_lights[i];
    l->pos = pos;
    l->dir = dir;
    l->distance_bias = distance_bias;
    l->cone_squared = cone_squared ? 1 : 0;
    // Must come before the angles, because set_spot_angles reads the radius.
    set_radius(l, radius);
    g_light_set_spot_angles(i, inner_angle, outer_angle);
    return i;
}

int g_light_create_tube(const vector &end1, const vector &end2, float radius, float intensity,
                        float r, float g, float b, bool dynamic, int mode, int falloff) {
    int i = allocate(G_LIGHT_TUBE, intensity, r, g, b, dynamic, mode, falloff);
    if (i < 0) return -1;
    g_lights[i].pos = end1;
    g_lights[i].pos2 = end2;
    // Tubes reach 0.1 less than asked, but at least 0.1: a radius of 5 becomes 4.9, and 0.05
    // becomes 0.1.
    float reach = radius - 0.1f;
    set_radius(&g_lights[i], reach > 0.0f ? reach : 0.1f);
    return i;
}

// Drops one use and releases the slot when none are left. The index may then be handed to the next
// light created, so callers must forget it. The collected list is emptied even if the light
// survives.
void g_light_free(int index) {
    g_light *l = live(index);
    if (!l) return;
    l->use_count--;
    if (l->use_count <= 0) {
        bump();
        ring_remove(l->dynamic ? dynamic_head : static_head, l);
        l->kind = G_LIGHT_FREE;
        light_count--;
    }
    empty_collected();
}

// For a tube this moves only the first end, and for a directional light it replaces the direction.
void g_light_set_pos(int index, const vector &pos) {
    if (g_light *l = live(index)) {
        l->pos = pos;
        bump();
    }
}

void g_light_set_enabled(int index, bool on) {
    if (g_light *l = live(index)) {
        l->enabled = on ? 1 : 0;
        bump();
    }
}

void g_light_set_radius(int index, float radius) {
    if (g_light *l = live(index)) {
        set_radius(l, radius);
        bump();
    }
}

void g_light_set_spot_angles(int index, float inner_angle, float outer_angle) {
    g_light *l = live(index);
    if (!l || l->kind != G_LIGHT_SPOT) return;
    set_spot_angles(l, inner_angle, outer_angle);
    bump();
}

void g_light_set_color(int index, float intensity, float r, float g, float b) {
    g_light *l = live(index);
    if (!l) return;
    l->r = r * intensity;
    l->g = g * intensity;
    l->b = b * intensity;
    // A dynamic light's colour can change often without making every room and solid rebuild its
    // list, since the lists do not depend on colour. For static lights the count still moves, so
    // results baked from them can be seen to be stale.
    if (!l->dynamic) bump();
}

void g_light_set_ambient(float r, float g, float b) {
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
    bump();
}

void g_light_get_ambient(float *r, float *g, float *b) {
    if (r) *r = ambient[0];
    if (g) *g = ambient[1];
    if (b) *b = ambient[2];
}

void g_light_disable_all() {
    lighting_on = false;
}

void g_light_set_dynamic_enabled(bool on) {
    dynamic_on = on;
}

bool g_light_is_enabled() {
    return lighting_on;
}

int g_light_get_change_count() {
    return (int)change_count;
}

int g_light_get_count() {
    return light_count;
}

// Narrows in two steps: the room's cached list, then the sphere. A light that misses the room's
// box is not found even if the sphere sticks out and touches it. A null room leaves an empty but
// valid collection; with lighting inactive the previous collection stays although 0 is returned.
int g_light_collect_for_sphere(g_room *room, const vector &centre, float radius, bool dynamic_ok,
                               bool static_ok) {
    if (!begin_collect()) return 0;
    if (!room) return 0;
    varray<g_light *> &cache =
        cached_lights(room->lights, room->light_cache_count, room->bbox_min, room->bbox_max);
    for (g_light *l : cache)
        if (passes_filter(l, dynamic_ok, static_ok) && reaches_sphere(l, centre, radius))
            add_collected(l);
    return num_collected;
}

static int collect_in_box(varray<g_light *> &cache, const vector &mn, const vector &mx,
                          bool dynamic_ok, bool static_ok) {
    for (g_light *l : cache)
        if (passes_filter(l, dynamic_ok, static_ok) && reaches_box(l, mn, mx)) add_collected(l);
    return num_collected;
}

int g_light_collect_for_box(g_room *room, const vector &mn, const vector &mx, bool dynamic_ok,
                            bool static_ok) {
    if (!begin_collect()) return 0;
    if (!room) return 0;
    return collect_in_box(
        cached_lights(room->lights, room->light_cache_count, room->bbox_min, room->bbox_max), mn,
        mx, dynamic_ok, static_ok);
}

int g_light_collect_for_solid(g_solid *s, bool dynamic_ok, bool static_ok) {
    const vector none{0, 0, 0};
    return g_light_collect_for_solid_box(s, s ? s->bbox_min : none, s ? s->bbox_max : none,
                                         dynamic_ok, static_ok);
}

// The cache is built for the solid's whole box and then narrowed to the box given, so several
// queries on parts of one solid share a single list.
int g_light_collect_for_solid_box(g_solid *s, const vector &mn, const vector &mx, bool dynamic_ok,
                                  bool static_ok) {
    if (!begin_collect()) return 0;
    if (!s) return 0;
    return collect_in_box(
        cached_lights(s->light_cache, s->light_cache_count, s->bbox_min, s->bbox_max), mn, mx,
        dynamic_ok, static_ok);
}

void g_light_reset_collected() {
    empty_collected();
}

void g_light_clear_collected() {
    empty_collected();
}

bool g_light_collected_valid() {
    return collected_valid;
}

int g_light_get_num_collected() {
    return num_collected;
}

// Null outputs are skipped. The position is instance-local while an instance is drawn, and for a
// directional light it is the direction, with a radius of 0.
bool g_light_get_collected(int i, vector *pos, float *radius, float *r, float *g, float *b,
                           bool *dynamic) {
    if (i < 0 || i >= num_collected) return false;
    const g_light *l = collected[i];
    if (pos) *pos = light_pos(l);
    if (radius) *radius = l->radius;
    if (r) *r = l->r;
    if (g) *g = l->g;
    if (b) *b = l->b;
    if (dynamic) *dynamic = l->dynamic != 0;
    return true;
}

g_light *g_light_get_collected_light(int i) {
    return i >= 0 && i < num_collected ? collected[i] : nullptr;
}

// Moves the collected lights into the current instance's space so that its vertices can be lit
// untransformed. Positions lose the instance origin before rotation; directions are only rotated.
// Results are stored in the light itself, so each instance overwrites the last and needs its own
// call.
int g_light_xform_collected() {
    if (!instanced() || !active()) return num_collected;
    const matrix &m = gr_view.instance_orient;
    const vector &t = gr_view.instance_pos;
    for (int i = 0; i < num_collected; i++) {
        g_light *l = collected[i];
        switch (l->kind) {
        case G_LIGHT_DIRECTIONAL:
            vector_rotate(l->local_pos, l->pos, m);
            break;
        case G_LIGHT_SPOT:
            vector_rotate(l->local_dir, l->dir, m);
            vector_rotate(l->local_pos, l->pos - t, m);
            break;
        case G_LIGHT_TUBE:
            vector_rotate(l->local_pos2, l->pos2 - t, m);
            vector_rotate(l->local_pos, l->pos - t, m);
            break;
        default:
            vector_rotate(l->local_pos, l->pos - t, m);
            break;
        }
    }
    return num_collected;
}

// Adds to the incoming colour, so the caller sets the start value (black or ambient). With
// lighting inactive it overwrites that with white instead. The masks run parallel to the collected
// list: entry i belongs to light i, and a null entry means unshadowed.
void g_light_accumulate(float *r, float *g, float *b, const vector &p, const vector *n,
                        const uint8_t *const *masks, int texel, const uint8_t *bend) {
    if (!active()) {
        *r = *g = *b = 1.0f;
        return;
    }
    const bool bent = n && bend && *bend == 0;
    for (int i = 0; i < num_collected; i++) {
        const g_light *l = collected[i];
        int w = 255;
        if (masks && masks[i]) w = masks[i][texel];
        if (w == 0) continue;
        const vector &lp = light_pos(l);
        float t;
        if (l->kind == G_LIGHT_DIRECTIONAL) {
            t = n ? k_directional_factor * vector_dot(lp, *n) : k_directional_factor;
            if (!(t > 0.0f)) continue;
        } else if (l->kind == G_LIGHT_TUBE) {
            // Tubes ignore the normal; only the distance to the nearest point of the segment
            // counts.
            vector q;
            closest_point_on_segment(p, lp, light_pos2(l), q);
            float d = vector_distance(p, q);
            if (!(d < l->radius)) continue;
            t = g_light_falloff(l->falloff, d, l->radius);
        } else if (l->kind == G_LIGHT_POINT || l->kind == G_LIGHT_SPOT) {
            vector u;
            float d = towards(p, lp, u);
            vector nb;
            if (n) nb = *n;
            // Bending the normal towards the light softens the falloff around the surface. If c is
            // the plain dot product, a point light gives (2 + c) / 3 and a spot (1 + c) / 2. At c
            // = -1, fully behind, that is 1/3 for a point light but 0 for a spot.
            if (bent)
                nb = l->kind == G_LIGHT_POINT ? (u * 2.0f + *n) * (1.0f / 3.0f) : (u + *n) * 0.5f;
            // Without a normal the factor grows with distance and offsets the falloff: with radius
            // 20 and linear falloff, d = 10 gives 1 * 0.5 = 0.5, the peak, and d = 0 gives
            // nothing.
            float f = n ? vector_dot(nb, u) : 0.1f * d;
            if (!(f > 0.0f) || !(d < l->radius)) continue;
            if (l->kind == G_LIGHT_POINT) {
                t = g_light_falloff(l->falloff, d, l->radius) * f;
            } else {
                float cone;
                if (!spot_cone(l, vector_dot(u, light_dir(l)), cone)) continue;
                if (l->cone_squared) cone *= cone;
                // The bias shortens only the distance used for falloff; the cutoff above uses the
                // real one. With a bias of 0.5 and radius 20, d = 10 counts as 5.
                t = g_light_falloff(l->falloff, (1.0f - l->distance_bias) * d, l->radius) * cone *
                    f;
            }
        } else {
            continue;
        }
        t *= (float)w / 255.0f;
        *r += t * l->r;
        *g += t * l->g;
        *b += t * l->b;
    }
}

void g_light_calc_color(uint8_t *r, uint8_t *g, uint8_t *b, bool with_ambient, const vector &p,
                        const vector *n, float scale) {
    float c[3] = {0.0f, 0.0f, 0.0f};
    if (with_ambient) std::memcpy(c, ambient, sizeof c);
    g_light_accumulate(&c[0], &c[1], &c[2], p, n, nullptr, 0, nullptr);
    // Dividing by the largest channel keeps the hue where clamping would shift it: (2, 1, 0.5)
    // becomes (1, 0.5, 0.25).
    float largest = std::fmax(c[0], std::fmax(c[1], c[2]));
    if (largest > 1.0f)
        for (float &v : c)
            v /= largest;
    // A negative scale means none. Above 1 it brightens and clamps at 1; otherwise it darkens, but
    // not below ambient, even when with_ambient is false: 0.5 at scale 0.5 is 0.25, which an
    // ambient of 0.3 lifts to 0.3.
    if (scale >= 0.0f) {
        for (int k = 0; k < 3; k++) {
            c[k] *= scale;
            if (scale > 1.0f) {
                if (c[k] > 1.0f) c[k] = 1.0f;
            } else if (c[k] < ambient[k]) {
                c[k] = ambient[k];
            }
        }
    }
    *r = to_byte(c[0]);
    *g = to_byte(c[1]);
    *b = to_byte(c[2]);
}

// Computes a specular highlight from the collected point and spot lights, as seen from the eye.
// Returns whether any light contributed; if none did, the colour is black.
bool g_light_calc_point(const vector &p, const vector &n, uint8_t *r, uint8_t *g, uint8_t *b,
                        float strength, float threshold, bool dynamic_ok) {
    *r = *g = *b = 0;
    if (!active()) return false;
    vector e;
    towards(p, gr_view.eye_local, e);
    const float span = 1.0f - threshold;
    float c[3] = {0.0f, 0.0f, 0.0f};
    bool added = false;
    for (int i = 0; i < num_collected; i++) {
        const g_light *l = collected[i];
        if (!l->enabled || (l->dynamic && !dynamic_ok)) continue;
        if (l->kind != G_LIGHT_POINT && l->kind != G_LIGHT_SPOT) continue;
        vector u;
        float d = towards(p, light_pos(l), u);
        float f = vector_dot(n, u);
        if (!(d < l->radius) || !(f > 0.0f)) continue;
        float k;
        if (l->kind == G_LIGHT_POINT) {
            // Point lights use the squared curve here whatever their falloff setting. The radius
            // is above 0, since d was found to be below it.
            float x = (l->radius - d) / l->radius;
            k = x * x;
        } else {
            float cone;
            if (!spot_cone(l, vector_dot(u, light_dir(l)), cone)) continue;
            k = g_light_falloff(l->falloff, (1.0f - l->distance_bias) * d, l->radius) * cone;
        }
        // Mirrors the light direction about the normal; the closer it lies to the eye direction,
        // the stronger the highlight.
        vector refl = n * (2.0f * f) - u;
        if (!(span > 0.0f)) continue;
        // Stretches the range from threshold to 1 onto 0 to 1: with a threshold of 0.6, a dot
        // product of 0.9 gives 0.75, squared below to 0.5625. A threshold of 1 or more leaves no
        // span, so no highlight.
        float s = (vector_dot(refl, e) - threshold) / span;
        if (!(s > 0.0f)) continue;
        float t = strength * s * s * k;
        c[0] += t * l->r;
        c[1] += t * l->g;
        c[2] += t * l->b;
        added = true;
    }
    float largest = std::fmax(c[0], std::fmax(c[1], c[2]));
    if (largest > 1.0f)
        for (float &v : c)
            v /= largest;
    *r = to_byte(c[0]);
    *g = to_byte(c[1]);
    *b = to_byte(c[2]);
    return added;
}

void g_light_sphere_map_uv(float *u, float *v, const vector &p, const vector &n) {
    // Left unnormalised, because its length only scales the reflection, which is normalised
    // afterwards.
    vector view = gr_view.eye_local - p;
    vector refl = n * (2.0f * vector_dot(n, view)) - view;
    vector_normalize_safe(refl);
    *u = (std::atan2(refl.z, refl.x) / PI + 1.0f) * 0.5f;
    *v = (1.0f - refl.y) * 0.5f;
}

void g_light_set_change_list(g_solid *s, g_light_watch **head) {
    watch_solid = s;
    watch_head = head;
}

void g_light_add_watch(g_solid *s, void *data, void *buffer) {
    if (!watch_head) return;
    g_light_watch *w = new g_light_watch{s, data, buffer, nullptr};
    // Walks the links rather than the nodes, so an empty list needs no special case and the new
    // watch lands at the tail.
    g_light_watch **link = watch_head;
    while (*link)
        link = &(*link)->next;
    *link = w;
}

// Removes only the first watch of the solid, so one added twice needs two calls. The node is
// deleted, but its data and buffer pointers are not freed here.
void g_light_remove_watch(g_solid *s) {
    if (!watch_head) return;
    for (g_light_watch **link = watch_head; *link; link = &(*link)->next) {
        if ((*link)->solid == s) {
            g_light_watch *w = *link;
            *link = w->next;
            delete w;
            return;
        }
    }
}

// Leaves the caller's head null and still registered, so new watches can be added afterwards.
void g_light_free_watches() {
    if (!watch_head) return;
    while (g_light_watch *w = *watch_head) {
        *watch_head = w->next;
        delete w;
    }
}

void g_light_install() {
    // The functions are matched by position, so their order must follow the fields of the
    // receiving structure.
    mesh_set_lighting_services({g_light_get_ambient, g_light_get_num_collected,
                                g_light_get_collected, g_light_collect_for_sphere,
                                g_light_xform_collected, g_light_calc_color,
                                g_light_clear_collected});
    HOOK(gr_fx_lights, xform_collected, g_light_xform_collected);
    HOOK(gr_fx_lights, calc_color, g_light_calc_color);
    HOOK(gr_fx_lights, calc_point, g_light_calc_point);
    HOOK(gr_fx_lights, sphere_map_uv, g_light_sphere_map_uv);
}
