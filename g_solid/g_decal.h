#pragma once

// Decals on the faces of solids: bullet holes, scorch marks, blood, the
// level's painted decals. A decal is a box in space (position, orientation,
// extent) clipped against the faces it touches into decal polygons that lie
// on them. There are 128 decals and a pool of 2000 polygons; caps make old
// decals fade and go. The geometry hooks keep decals on the pieces of a face
// the boolean cut splits, and drop them with faces that go.
//
// Each face keeps a list of its decal polygons (g_face::decals, chained
// through g_decal_poly::face_next) and flags: GF_DECALS_PLAIN while it may
// hold ordinary polygons, GF_DECALS_CLIPPED while it holds wrapping ones.
//
// The renderer reads g_decal_get_list (every decal in creation order),
// g_face_get_decal_polys per face and the polygon fields below; a wrapping
// decal (GD_WRAP) covers its face's whole outline with wrap_uv per face
// corner, an ordinary decal draws its clipped vertices.

#include <cstdint>

#include "g_solid/types.h"
#include "ysdk/math/matrix.h"

constexpr int G_DECAL_MAX = 128;
constexpr int G_DECAL_POLY_POOL_SIZE = 2000;
constexpr int G_DECAL_POLY_MAX_VERTS = 25;
// Wrapping polygons listed per face, the new one included.
constexpr int G_DECAL_MAX_WRAP_LIST = 17;

// Decal flags.
enum : uint32_t {
    GD_PROTECTED = 0x1,   // never picked by the caps
    GD_KEEP_ORIENT = 0x2, // not turned to the surfaces
    GD_RANDOM_ROLL = 0x4, // turned with a random roll
    GD_WRAP = 0x8,        // covers whole faces, in layers
    GD_WRAP_U = 0x40,     // wrapping: u scaled by the extent ratio x texture scale
    GD_WRAP_V = 0x80,     // wrapping: v likewise
    GD_KIND_A = 0x100,    // at most 16
    GD_KIND_B = 0x200,    // scorch marks, at most 32
    GD_CARRY = 0x400,     // carried over into the next level
    GD_TIMED = 0x8000000, // on liquid surfaces only, ends with its lifetime
    GD_FADING = 0x40000000,
    GD_DELETE = 0x80000000, // deleted at the next frame update
};

struct g_decal;

struct g_decal_vertex {
    float lu, lv; // lightmap coordinates
    vector pos;
    float u, v;
};

struct g_decal_poly {
    // The links and the first corners share the record's first lines, and
    // the wrapping coordinates come last: a scorch lays dozens of polygons
    // of a few corners each into cold pool records, and unlinking one reads
    // only its links.
    g_face *face;
    g_decal *decal;
    g_decal_poly *next, *prev; // ring of the decal's polygons
    g_decal_poly *face_next;   // the face's list
    int count;
    int lightmap_bm; // lightmap page bitmap, -1 without lightmap
    int layer;       // wrapping decals: 0 lowest
    int wrap_count;
    g_decal_vertex verts[G_DECAL_POLY_MAX_VERTS];
    // Wrapping decals: texture coordinates at the face's corners, in ring order.
    float wrap_uv[G_DECAL_POLY_MAX_VERTS][2];
};

struct g_decal {
    vector pos;    // centre of the box
    matrix orient; // rvec texture u, uvec texture v, fvec projection direction
    vector extent; // box size along rvec, uvec, fvec
    int bitmap;
    g_room *room;  // null for a decal of a solid without rooms
    g_room *room2; // room across a portal the box touches, or null
    g_solid *solid;
    uint8_t alpha;
    uint32_t flags;
    int tag;
    float texture_scale;
    plane planes[6]; // sides, outward: +uvec, -uvec, +fvec, -fvec, +rvec, -rvec
    vector box_min, box_max;
    g_decal_poly *polys; // first of the ring
    int poly_count;
    float lifetime;       // seconds left of a timed decal; its creator sets it
    g_decal *next, *prev; // used or free ring
    bool in_use;
};

struct g_decal_info {
    vector pos{0, 0, 0};
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector extent{0, 0, 0};
    int bitmap = -1;
    g_room *room = nullptr;
    uint8_t alpha = 255;
    uint32_t flags = 0;
    g_solid *solid = nullptr;
    float texture_scale = 0.0f;
};

// --- lifecycle
// Game start: every decal free, counts 0.
void g_decal_init();
// Start-up: the geometry hooks (g_hooks' decal members).
void g_decal_install();
void g_decal_shutdown();
// Level close: deletes every decal not marked GD_CARRY.
void g_decal_level_reset();

// --- creation; null when the caps could free nothing or no decal is free
g_decal *g_decal_create(g_solid *s, g_room *room, g_room *room2, const vector &pos,
                        const matrix &orient, const vector &extent, int bitmap, uint8_t alpha,
                        uint32_t flags, int tag, float texture_scale);
// Finds the room across a portal the box touches; tag -1.
g_decal *g_decal_create_from_info(const g_decal_info &info);
// A decal of the solid itself, no rooms (mover brushes); tag -1.
g_decal *g_decal_create_simple(g_solid *s, const vector &pos, const matrix &orient,
                               const vector &extent, int bitmap, uint32_t flags,
                               float texture_scale);
void g_decal_delete(g_decal *d);

// Ageing and fading; once per rendered view.
void g_decal_do_frame();
// First decal of the used ring (creation order, follow next until back at
// the first) and the number in use.
g_decal *g_decal_get_list(int *count);
int g_decal_get_num_fading();

// Level start: the decals marked GD_CARRY move by offset onto the new solid
// and are laid down again there. Their bitmaps are reloaded through
// g_decal_reload_bitmap (the level-transition table of names, filled by the
// save-game module's install); a decal whose bitmap cannot be found, or that
// was fading, or any carried decal while it is null, is dropped.
void g_decal_carry_over(g_solid *s, const vector &offset);
extern int (*g_decal_reload_bitmap)(int old_bitmap);

// --- geometry hooks
// A face was split into pieces (either may be null): its polygons go and
// each decal is clipped again onto the pieces.
void g_decal_face_split(g_face *f, g_face *piece1, g_face *piece2);
// A face leaves the solid: its polygons go; a decal left without polygons
// is deleted unless it is carried over.
void g_decal_face_removed(g_face *f);
// The face's corners changed: wrapping polygons get new coordinates.
void g_decal_update_wrap_uv(g_face *f);
// Lightmaps were rebuilt: ordinary polygons get their lightmap page and
// coordinates again.
void g_decal_update_lightmap_uv();
// One face got a lightmap: its ordinary polygons get theirs again. A cut
// gives new lightmaps to its own faces only, and the polygons elsewhere
// would get what they have.
void g_decal_update_face_lightmap_uv(g_face *f);

// --- a face's decal list
void g_face_add_decal(g_face *f, g_decal_poly *p);
void g_face_remove_decal(g_face *f, g_decal_poly *p);
void g_face_clear_decals(g_face *f);

// --- drawing
// Splits the face's polygons into wrapping layers and separate polygons,
// each list bounded by its capacity; returns the total written.
int g_face_get_decal_polys(const g_face *f, g_decal_poly **layers, int max_layers, int *num_layers,
                           g_decal_poly **polys, int max_polys, int *num_polys);
// The face's polygons whose decal flags have some bit of mask and none of
// exclude, up to max.
int g_face_get_decal_polys_masked(const g_face *f, uint32_t mask, uint32_t exclude,
                                  g_decal_poly **out, int max);
// Draws the ordinary decals of one face; clears GF_DECALS_PLAIN when it
// has none left.
void g_face_render_decals(g_face *f);
// The detail options' switch: off, faces draw no decals (they are kept).
extern bool g_decal_faces_enabled;

// Polygons in use (pool statistics).
int g_decal_poly_pool_free_count();
