#pragma once

// Clipping: polygons and lines of rotated vertices against the view planes
// (new vertices from a per-frame pool), convex polygons against world planes,
// and 2-D polygons against a convex 2-D polygon. All buffers are fixed; a
// result that would not fit is dropped, never written past the buffer.

#include "ysdk/gr/gr_vertex.h"
#include "ysdk/math/vector.h"

#include <cstdint>

inline constexpr int GR_CLIP_POOL_SIZE = 48;
// At most this many pool vertices are out at once.
inline constexpr int GR_CLIP_POOL_LIMIT = 47;
// Pointer lists passed to the frustum clipper hold this many entries; a
// polygon uses n + 2 of them while it is clipped.
inline constexpr int GR_CLIP_LIST_SIZE = 48;
inline constexpr int GR_CLIP_MAX_VERTS = GR_CLIP_LIST_SIZE - 2;
// Point buffers of the plane-list and 2-D clippers.
inline constexpr int POLY_CLIP_MAX_POINTS = 32;

// What clip_vertex_interpolate carries besides the position.
enum : int {
    GR_CLIP_UV = 1,
    GR_CLIP_UV2 = 2,
    GR_CLIP_RGB = 4,
    GR_CLIP_ALPHA = 8,
};

// The vertex of the level-face renderer, with up to 12 texture-coordinate pairs.
inline constexpr int GR_LEVEL_VERTEX_UVS = 12;
struct gr_level_vertex {
    float x, y, z;
    float sx, sy, rhw;
    uint8_t codes;
    uint8_t flags;
    int n;
    float u[GR_LEVEL_VERTEX_UVS];
    float v[GR_LEVEL_VERTEX_UVS];
    uint8_t r, g, b, a;
};

void clip_vertex_pools_init();
gr_vertex *clip_vertex_alloc();
void clip_vertex_free(gr_vertex *v);
// Pool vertices handed out now.
int clip_vertex_in_use();
gr_vertex *clip_vertex_interpolate(int code, gr_vertex *inside, gr_vertex *outside, int attr);
int clip_poly_plane(int code, gr_vertex **in, gr_vertex **out, int *n, uint8_t codes[2], int attr);
// list and work hold GR_CLIP_LIST_SIZE pointers each; returns the one that
// holds the result (n = 0 when it was dropped).
gr_vertex **clip_poly_to_frustum(gr_vertex **list, gr_vertex **work, int *n, uint8_t codes[2],
                                 int attr);
void clip_line_to_frustum(gr_vertex **a, gr_vertex **b, int or_codes);
// Gives the pool vertices of a clipped list back.
void clip_free_list(gr_vertex **list, int n);

void clip_level_vertex_pool_init();
gr_level_vertex *clip_level_vertex_alloc();
void clip_level_vertex_free(gr_level_vertex *v);
gr_level_vertex *clip_level_vertex_interpolate(int code, gr_level_vertex *inside,
                                               gr_level_vertex *outside, int attr);
int clip_level_poly_plane(int code, gr_level_vertex **in, gr_level_vertex **out, int *n,
                          uint8_t codes[2], int attr);
gr_level_vertex **clip_level_poly_to_frustum(gr_level_vertex **list, gr_level_vertex **work, int *n,
                                             uint8_t codes[2], int attr);

// 1 in front, 3 on the plane (within 0.0001 of offset), 2 behind.
int plane_classify_point(const plane &p, const vector &point, float offset);
// Keeps the part behind the plane; out holds POLY_CLIP_MAX_POINTS points.
int poly_clip_plane(int n, const vector *in, vector *out, const plane *p);
int poly_clip_planes(int n, const vector *in, vector *out, const plane *planes, int plane_count);

// out holds POLY_CLIP_MAX_POINTS points; *result is poly when nothing was cut.
int poly2d_clip_convex(int a, const vector2 *clip_poly, int n, vector2 *poly, vector2 *out,
                       vector2 **result);
