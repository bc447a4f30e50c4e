#pragma once

// The device's primitive renderers behind the 2-D bitmap blit and the 3-D
// drawing calls: each turns its shape into pre-transformed vertices of the
// shared batch, clipping and projecting through the 3-D view.

#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/gr/gr_vertex.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

#include <cstdint>

// A crater debris chunk as the renderer needs it: eight corners in its own
// space, placed by orient and pos, and twelve textured triangles over them.
struct gr_chunk_shape {
    int bitmap;
    matrix orient;
    vector pos;
    vector corners[8];
    struct {
        uint8_t corner[3];
        float u[3], v[3];
    } tris[12];
};

// A glass shard: four corners with texture coordinates in its own space.
struct gr_shard_shape {
    int bitmap;
    uint8_t r, g, b, a;
    matrix orient;
    vector pos;
    vector corners[4];
    float u[4], v[4];
};

bool gr_direct3d_polygon(int n, gr_vertex **verts, int flags, gr_mode mode, bool force_z, float z);
bool gr_direct3d_line_rotated(gr_vertex *a, gr_vertex *b, gr_mode mode);
bool gr_direct3d_line_world(const vector *p1, const vector *p2, gr_mode mode);
bool gr_direct3d_marker(const vector *pos, float angle, float radius, gr_mode mode);
bool gr_direct3d_marker_ex(const vector *pos, float angle, float width, float height, gr_mode mode);
bool gr_direct3d_oriented_bitmap(const vector *pos, const matrix *orient, float size, gr_mode mode);
bool gr_direct3d_beam(const vector *p1, const vector *p2, float width, gr_mode mode);
float gr_direct3d_beam_ex(const vector *p1, float w1, const vector *p2, float w2, gr_mode mode,
                          float max_length);
void gr_direct3d_strip(const vector *p1, const vector *p2, float width, gr_mode mode);
void gr_direct3d_strip_eye(const vector *p1, const vector *p2, float width, gr_mode mode);
bool gr_direct3d_sphere(const vector *centre, float radius, gr_mode mode);
void gr_direct3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g,
                       int b);
bool gr_direct3d_poly(int bm, int n, const vector *points, const float *uvs, gr_mode mode, int r,
                      int g, int b, int a);
bool gr_direct3d_quad(const vector *p1, const vector *p2, const vector *p3, const vector *p4);
void gr_direct3d_debris_chunk(const gr_chunk_shape *chunk, int alpha);
void gr_direct3d_glass_shard(const gr_shard_shape *shard);

// Corners a face-ring polygon copies when it must be clipped.
inline constexpr int GR_FACE_POLY_MAX_CORNERS = 25;
// One level face of rotated corners (codes, u, v set) in the current colour,
// clipped when any corner has codes; false when nothing was drawn. A face
// of more corners than its copies hold is refused.
bool gr_direct3d_face_poly(int n, gr_vertex **corners, gr_mode mode, int bitmap);
// The bitmap of a level face that has none, loaded on first need.
int gr_direct3d_face_fallback_bitmap();
