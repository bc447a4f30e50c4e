#pragma once

// What the renderers of animated effects read: a mesh node's triangles,
// sprite and marker nodes, polyline shapes, emitter particles and lightning
// bolts. The effect layer fills these records from its own data; materials
// are the meshes' own records, whose tracks the renderers sample at the
// effect frame of the draw (15 a second). Level lights come through hooks
// that the level-geometry library fills (a layer above this one).

#include "ysdk/gr/mesh_material.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

inline constexpr int GR_FX_MAX_VERTICES = 7000;
inline constexpr int GR_FX_BOLT_STRANDS = 4;

// A lighting point of a mesh: corners that share it share its colour.
// The renderer fills the caches on first use of a draw.
struct gr_fx_point {
    vector pos; // node space
    vector normal;
    uint8_t normal_done = 0;
    uint8_t lit = 0; // colour computed in this draw
    uint8_t r = 0, g = 0, b = 0;
    uint8_t has_specular = 0;
    uint8_t sr = 0, sg = 0, sb = 0;
    float su = 0, sv = 0; // sphere-map coordinates
};

struct gr_fx_triangle {
    uint16_t vertex[3];
    uint16_t point[3];
    uint16_t layer;    // material
    float uv[2][3][2]; // two coordinate sets: [set][corner][u, v]
};

// Mesh flags.
enum : uint32_t {
    GR_FX_UNLIT = 0x8,        // textured faces without lights
    GR_FX_FULL_BRIGHT = 0x10, // colours are not lit
};

struct gr_fx_mesh {
    int vertex_count = 0; // at most GR_FX_MAX_VERTICES
    const vector *vertices = nullptr;
    int triangle_count = 0;
    const gr_fx_triangle *triangles = nullptr;
    int point_count = 0;
    gr_fx_point *points = nullptr;
    int material_count = 0;
    const mesh_material *materials = nullptr; // by layer
    uint32_t flags = 0;
    float start_time = 0.0f; // effect frame the cross-fades count from
    bool placed = false;     // drawn at pos, orient (a node with an offset)
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Sprite-node flags.
enum : uint32_t { GR_FX_SPRITE = 0x1, GR_FX_BEAM = 0x800 };

struct gr_fx_sprite {
    uint32_t flags = GR_FX_SPRITE;
    vector pos{0, 0, 0};
    float radius = 1.0f;
    float width = 0.0f, height = -1.0f; // a height of 0 or more: width x height
    vector axis{0, 1, 0};               // beams: along it, length long
    float length = 0.0f;
    const mesh_material *material = nullptr;
};

// A polyline drawn as a strip facing the eye.
struct gr_fx_shape {
    int count = 0;
    const vector *points = nullptr;
    float width = 1.0f;
};

struct gr_fx_particle {
    float age, lifetime, angle;
    vector pos, velocity;
};

// Emitter flags.
enum : uint32_t {
    GR_FX_EMITTER_FULL_BRIGHT = 0x1,
    GR_FX_EMITTER_LIFE_FRAMES = 0x4, // frames follow the particle's life
    GR_FX_EMITTER_SPARKS = 0x100,    // stretched along the velocity
};

struct gr_fx_emitter {
    int bitmap = -1; // -1 none; the material's textures give the frames
    float size = 1.0f;
    float alpha = 1.0f;
    float fade_in_end = 0.0f, fade_out_start = 1.0f;
    float alpha_in_end = 0.0f, alpha_out_start = 1.0f;
    float stretch = 1.0f;
    uint32_t flags = 0;
    const mesh_material *material = nullptr;
    const gr_fx_particle *particles = nullptr;
    int particle_count = 0;
};

// Bolt flags.
enum : uint32_t { GR_FX_BOLT_FADING = 0x2, GR_FX_BOLT_ADDITIVE = 0x4 };

struct gr_fx_bolt_strand {
    bool alive = false;
    int count = 0;
    const vector *points = nullptr;
};

struct gr_fx_bolt {
    gr_fx_bolt_strand strands[GR_FX_BOLT_STRANDS];
    int bitmap = -1;
    float width = 1.0f;
    uint8_t r = 255, g = 255, b = 255, a = 255;
    uint32_t flags = 0;
    float age = 1.0f; // seconds since it struck
};

// The level's lights as the renderers use them, filled by g_light_install;
// null: unlit (white).
struct gr_fx_light_hooks {
    int (*xform_collected)();
    void (*calc_color)(uint8_t *r, uint8_t *g, uint8_t *b, bool with_ambient, const vector &p,
                       const vector *n, float scale);
    bool (*calc_point)(const vector &p, const vector &n, uint8_t *r, uint8_t *g, uint8_t *b,
                       float strength, float threshold, bool dynamic_ok);
    void (*sphere_map_uv)(float *u, float *v, const vector &p, const vector &n);
};
extern gr_fx_light_hooks gr_fx_lights;
// The effect layer's switch: every mesh drawn full bright.
extern uint8_t gr_fx_full_bright;

// time: the effect frame (15 a second) the materials are sampled at.
bool gr_3d_effect_mesh(gr_fx_mesh *mesh, float time);
bool gr_3d_effect_sprites(const gr_fx_sprite *sprite, float time);
bool gr_3d_effect_marker(const vector *pos, int bitmap, float radius);
bool gr_3d_effect_shape(const gr_fx_shape *shape, int bitmap);
bool gr_3d_emitter(const gr_fx_emitter *emitter, int particle, float time);
bool gr_3d_bolt(const gr_fx_bolt *bolt, const vector *eye, bool steady);
