#pragma once

// Lights of the running level: a fixed table of 1000 directional, point,
// spot and tube lights, per-room and per-solid lists of the lights reaching
// their boxes, the collected list of the lights that reach one object, and
// the shading questions asked of that list (colour at a point, specular
// highlight, sphere-map coordinates).
//
// Typical use by a renderer or the lightmap code:
//   int n = g_light_collect_for_box(room, mn, mx, dynamic, static);
//   ... g_light_calc_color(&r, &g, &b, true, p, &normal, 1.0f) per point ...
//   g_light_reset_collected();
//
// Lights created with the dynamic switch go to the dynamic list, the others
// to the static list. The caches hold the lights of both lists; a
// collection takes the static ones only when its caller allows static
// lights (the static lightmap pass does, the dynamic pass does not).
//
// Lights are inactive from start-up until the first g_light_level_init, and
// stay off for good after g_light_disable_all (a dedicated server): nothing
// is collected then and g_light_accumulate answers full white.

#include <cstdint>

#include "g_solid/types.h"

constexpr int G_LIGHT_MAX = 1000;

// Start-up: the mesh rig's and the effect renderers' lighting.
void g_light_install();

enum : int {
    G_LIGHT_FREE = 0,
    G_LIGHT_DIRECTIONAL = 1,
    G_LIGHT_POINT = 2,
    G_LIGHT_SPOT = 3,
    G_LIGHT_TUBE = 4,
};

// Falloff over x = (radius - distance) / radius. An index outside 0..3
// falls off linearly.
enum : int {
    G_LIGHT_FALLOFF_LINEAR = 0,  // x
    G_LIGHT_FALLOFF_SQUARED = 1, // x^2
    G_LIGHT_FALLOFF_COSINE = 2,  // cos((1 - x) pi / 2)
    G_LIGHT_FALLOFF_SQRT = 3,    // sqrt(x)
};

struct g_light {
    g_light *next, *prev; // ring of the list the light is in
    int kind;
    vector pos;                     // a directional light: the direction towards the light
    vector pos2;                    // second end of a tube
    vector dir;                     // spot direction, away from the light
    float inner_angle, outer_angle; // spot cone angles, radians
    float distance_bias;            // spot: distances scaled by (1 - bias)
    float radius;                   // reach; 0 for a directional light
    float r, g, b;                  // colour times intensity
    uint8_t enabled;
    uint8_t dynamic;
    uint8_t cone_squared;
    int mode;
    int falloff;
    int use_count;
    // Copies in the frame of the current mesh instance.
    vector local_pos, local_pos2, local_dir;
    float radius_sq;
    float inner_cos, outer_cos; // -cos(angle / 2)
    float cone_tangent;         // tan(outer / 2) * radius
};

// The table, indexed by the slot numbers the creators return.
extern g_light g_lights[G_LIGHT_MAX];

// Level start: clears the table and the lists and makes lights active
// (nothing happens while lighting is off).
void g_light_level_init();

// --- creation: the slot, or -1 when all 1000 are in use. Colours are
// stored times the intensity.
int g_light_create_directional(const vector &dir, float intensity, float r, float g, float b,
                               bool dynamic, int mode, int falloff);
int g_light_create_point(const vector &pos, float radius, float intensity, float r, float g,
                         float b, bool dynamic, int mode, int falloff);
int g_light_create_spot(const vector &pos, const vector &dir, float inner_angle, float outer_angle,
                        float radius, float intensity, float r, float g, float b, bool dynamic,
                        int mode, float distance_bias, int falloff, bool cone_squared);
// The reach is radius - 0.1, at least 0.1.
int g_light_create_tube(const vector &end1, const vector &end2, float radius, float intensity,
                        float r, float g, float b, bool dynamic, int mode, int falloff);

// Drops one use; at 0 or below the slot is freed. A slot that holds no
// light (or an index outside the table) is left alone.
void g_light_free(int index);

// --- changes; each ignores an index that holds no light
void g_light_set_pos(int index, const vector &pos);
void g_light_set_enabled(int index, bool on);
void g_light_set_radius(int index, float radius);
// Spot lights only.
void g_light_set_spot_angles(int index, float inner_angle, float outer_angle);
// Lights with the dynamic switch change colour without invalidating caches.
void g_light_set_color(int index, float intensity, float r, float g, float b);

void g_light_set_ambient(float r, float g, float b);
void g_light_get_ambient(float *r, float *g, float *b);

// --- switches
void g_light_disable_all();
void g_light_set_dynamic_enabled(bool on);
// Lighting on (not a dedicated server).
bool g_light_is_enabled();
// Moves with every creation, release and change that caches depend on.
int g_light_get_change_count();
int g_light_get_count();

// --- collection into the collected list; each returns the count. A null
// room or solid collects nothing. dynamic_ok and static_ok say whether
// lights with and without the dynamic switch may enter.
int g_light_collect_for_sphere(g_room *room, const vector &centre, float radius, bool dynamic_ok,
                               bool static_ok);
int g_light_collect_for_box(g_room *room, const vector &mn, const vector &mx, bool dynamic_ok,
                            bool static_ok);
// Over the solid's bounding box.
int g_light_collect_for_solid(g_solid *s, bool dynamic_ok, bool static_ok);
// The solid's lights that reach a box (a roomless lightmap surface).
int g_light_collect_for_solid_box(g_solid *s, const vector &mn, const vector &mx, bool dynamic_ok,
                                  bool static_ok);
void g_light_reset_collected();
void g_light_clear_collected();
bool g_light_collected_valid();
int g_light_get_num_collected();
// Entry i: position (the instance-local copy while a mesh instance is
// active), radius, colour and dynamic switch. False for an i out of range.
bool g_light_get_collected(int i, vector *pos, float *radius, float *r, float *g, float *b,
                           bool *dynamic);
g_light *g_light_get_collected_light(int i);
// Fills the collected lights' local copies from the current instance
// transform; returns the count.
int g_light_xform_collected();

// --- shading with the collected lights
// Adds the collected lights at p (normal n, or null) to the accumulators.
// masks, when given, holds one byte array per collected light (null entries
// count as 255): the light is weighted by masks[i][texel] / 255 and skipped
// at 0. bend, when given and 0, bends the normal towards point and spot
// lights. With lights inactive or off the accumulators become 1.0.
void g_light_accumulate(float *r, float *g, float *b, const vector &p, const vector *n,
                        const uint8_t *const *masks, int texel, const uint8_t *bend);
// Colour bytes at p: ambient (when asked) plus the lights, scaled down so
// the largest component is at most 1; then with scale >= 0 multiplied by
// it, clamped to 1 above scale 1, otherwise raised to at least the ambient.
void g_light_calc_color(uint8_t *r, uint8_t *g, uint8_t *b, bool with_ambient, const vector &p,
                        const vector *n, float scale);
// Specular highlight of point and spot lights towards the eye; true when a
// light added something.
bool g_light_calc_point(const vector &p, const vector &n, uint8_t *r, uint8_t *g, uint8_t *b,
                        float strength, float threshold, bool dynamic_ok);
// Sphere-map coordinates of the reflection of the eye at p.
void g_light_sphere_map_uv(float *u, float *v, const vector &p, const vector &n);
// f(distance, radius) of a falloff index; 0 at or beyond the radius.
float g_light_falloff(int falloff, float d, float radius);

// --- watch records: a list the level keeps of solids that want to hear of
// light changes. Nothing in the lighting reads them.
struct g_light_watch {
    g_solid *solid;
    void *data;
    void *buffer;
    g_light_watch *next;
};
// The level sets its list at load and clears it (null) at close.
void g_light_set_change_list(g_solid *s, g_light_watch **head);
// Appends a record when a list is set.
void g_light_add_watch(g_solid *s, void *data, void *buffer);
// Removes the first record of that solid.
void g_light_remove_watch(g_solid *s);
void g_light_free_watches();
