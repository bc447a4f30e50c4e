#pragma once

// Lightmap surfaces: a rectangle of texels in a lightmap page, the coplanar
// faces mapped into it and the planar mapping between world points and
// page texture coordinates.
//
// A surface projects its faces onto the two axes left when the plane
// normal's dominant axis is dropped:
//   lightmap u = p[u_axis] * u_scale + u_offset
//   lightmap v = p[v_axis] * v_scale + v_offset
// both in 0..1 of the page. The rectangle keeps a one-texel border that the
// mapping leaves out. Faces name their surface by its index in the solid's
// surface list (the face attribute's 16-bit lightmap index, -1 none).
//
// Surfaces come from a level file, from g_lightmap_create_for_face (faces
// a crater makes) or from g_lightmap_build_all (a whole solid). A surface
// whose rectangle could not be reserved has no page: it has no texels, and
// every operation leaves it alone.

#include "g_solid/lightmap_page.h"
#include "g_solid/types.h"
#include "ysdk/gr/gr.h"

// State flags of a surface: what its next calculation runs.
enum : uint8_t {
    G_LIGHTMAP_DYNAMIC = 1,      // dynamic-light pass
    G_LIGHTMAP_STATIC = 2,       // full static recomputation
    G_LIGHTMAP_STATIC_KIND2 = 4, // static recomputation for shadow kind 2 lights
    G_LIGHTMAP_UPLOAD = 8,       // RGB buffer to the bitmap
};

// Surfaces a solid can hold: faces keep the index in 16 bits.
constexpr int G_LIGHTMAP_MAX_SURFACES = 32767;
// Texels along a side of a laid-out surface.
constexpr int G_LIGHTMAP_MAX_SIDE = 64;

struct g_lightmap_surface {
    int index = 0;
    uint8_t state_flags = 0;
    uint8_t smooth = 0;
    uint8_t unlit = 0;
    g_lightmap_page *page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    float density_u = 0, density_v = 0;
    vector bbox_min{0, 0, 0}, bbox_max{0, 0, 0};
    float u_scale = 0, v_scale = 0, u_offset = 0, v_offset = 0;
    int dropped_axis = 0, u_axis = 0, v_axis = 0;
    int room_index = -1;
    plane pl{{0, 0, 0}, 0}; // normal . p + d = 0
    vector ref_points[2] = {{0, 0, 0}, {0, 0, 0}};
};

// Gives the surface the next index of the solid's surface array and appends it.
void g_lightmap_surface_ctor(g_lightmap_surface *ls, g_solid *s);
g_lightmap_surface *g_lightmap_surface_new(g_solid *s);
void g_lightmap_surface_delete(g_lightmap_surface *ls, int flags);
// Dropped axis and the u, v axes of a plane normal.
void g_lightmap_projection_axes(const vector &n, int &dropped, int &u, int &v);

// A face needs a lightmap unless it is not drawn, a liquid surface, unlit
// or special (flag bits 0, 2, 5, 13).
constexpr uint32_t G_LIGHTMAP_NEEDLESS_FLAGS = 0x2025;
inline bool g_face_needs_lightmap(const g_face *f) {
    return (f->attr.flags & G_LIGHTMAP_NEEDLESS_FLAGS) == 0;
}
// The face's surface, or null.
g_lightmap_surface *g_lightmap_surface_of(const g_solid *s, const g_face *f);
// The bitmap of the face's lightmap page, or -1.
int g_lightmap_bitmap_of(const g_solid *s, const g_face *f);
// The room a surface lies in, or null.
g_room *g_lightmap_surface_room(const g_solid *s, const g_lightmap_surface *ls);

// Lays the surface out over count coplanar faces with the given plane
// normal: densities, size (4..64 texels a side, 8..64 when smooth), the
// rectangle in a page, every corner's lightmap u, v, and the flat start
// colour written into the page. Returns width x height (0 for an empty set
// or a refused rectangle).
int g_lightmap_layout_surface(g_lightmap_surface *ls, g_solid *s, g_face *const *faces, int count,
                              const vector &normal, float density);
// A new surface for one face (crater faces): laid out, filled with a dark
// random grey (32..95) and uploaded. Null, and the face left without one,
// when the solid holds G_LIGHTMAP_MAX_SURFACES surfaces.
g_lightmap_surface *g_lightmap_create_for_face(g_solid *s, g_face *f, float density);

// Lightmap u, v of a world point, each clamped to 0..1.
void g_lightmap_face_uv(const g_lightmap_surface *ls, const vector &p, float *u, float *v);
// The point of the surface's plane with coordinates a, b on its u and v axes.
vector g_lightmap_surface_point(const g_lightmap_surface *ls, float a, float b);
// The point of the plane at page texture coordinates tu, tv.
vector g_lightmap_page_point(const g_lightmap_surface *ls, float tu, float tv);
// The ambient light of the surface, 0..1: its room's own when the room has
// one, else the level's.
void g_lightmap_ambient(const g_solid *s, const g_lightmap_surface *ls, float c[3]);
// The colour the surface starts with and an unlit static pass gives:
// (128, 128, 128) when unlit, else the room's own ambient (or the level's)
// times 128, as 0..255 floats.
void g_lightmap_start_color(const g_solid *s, const g_lightmap_surface *ls, float rgb[3]);

// The lightmap colour of a face at a point as the bitmap holds it; opaque
// white without a surface or when the bitmap cannot be read.
gr_color g_lightmap_get_color_at(const g_solid *s, const g_face *f, const vector &p);

// Surfaces for every face of a solid that needs one (one per face, or per
// coplanar group when merging is set); returns the texels laid out. start
// gets the number of surfaces to make, progress the running texel total.
int g_lightmap_build_all(g_solid *s, float density, int unused, void (*start)(int surfaces),
                         void (*progress)(int texels));
// Deletes every surface of the solid; every face's index becomes -1.
void g_lightmap_free_surfaces(g_solid *s);
// Copies one RGB texel inside the surface's rectangle (coordinates relative
// to it); positions outside the rectangle are ignored.
void g_lightmap_copy_texel(g_lightmap_surface *ls, int dx, int dy, int sx, int sy);
