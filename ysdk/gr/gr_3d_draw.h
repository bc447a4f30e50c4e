#pragma once

// The 3-D drawing calls as the rest of the program makes them. Most forward
// to the device's renderers when the renderer id is 102 and do nothing
// otherwise; the box outlines, axes and the screen rectangle of a box are
// built here from lines and the view.

#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/gr/gr_vertex.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

struct ca_anim_instance;
struct mesh_lod_set;
struct ymesh_render_info;

bool gr_3d_line_rotated(gr_vertex *a, gr_vertex *b, gr_mode mode);
bool gr_3d_line(const vector *p1, const vector *p2, gr_mode mode);
bool gr_3d_polygon(int n, gr_vertex **verts, int flags, gr_mode mode, bool force_z, float z);
bool gr_3d_marker(const vector *pos, float angle, float radius, gr_mode mode);
bool gr_3d_marker_ex(const vector *pos, float angle, float width, float height, gr_mode mode);
bool gr_3d_oriented_bitmap(const vector *pos, const matrix *orient, float size, gr_mode mode);
void gr_3d_strip(const vector *p1, const vector *p2, float width, gr_mode mode);
void gr_3d_strip_eye(const vector *p1, const vector *p2, float width, gr_mode mode);
bool gr_3d_beam(const vector *p1, const vector *p2, float width, gr_mode mode);
float gr_3d_beam_ex(const vector *p1, float w1, const vector *p2, float w2, gr_mode mode,
                    float max_length);
bool gr_3d_sphere(const vector *centre, float radius, gr_mode mode);
void gr_3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b);
void gr_3d_debris_chunk(const gr_chunk_shape *chunk, int alpha);
void gr_3d_glass_shard(const gr_shard_shape *shard);
bool gr_3d_quad(const vector *p1, const vector *p2, const vector *p3, const vector *p4);
bool gr_3d_poly(int bm, int n, const vector *points, const float *uvs, gr_mode mode, int r, int g,
                int b, int a);

// One submesh of a static mesh, or a character's mesh with its pose: its
// centre is placed at pos plus the set's centre turned into the world by
// orient, or at pos itself with the draw's flag 0x40.
bool gr_3d_mesh_instance(const mesh_lod_set *set, ca_anim_instance *pose, const vector *pos,
                         const matrix *orient, ymesh_render_info *info);

void gr_3d_oriented_box(const vector *centre, const matrix *orient, const vector *size,
                        gr_mode mode);
void gr_3d_box(const vector *min, const vector *max, gr_mode mode);
void gr_3d_axes(const vector *pos, const matrix *orient, float length);
// Screen rectangle of a box's visible part; false when none of it shows.
bool gr_box_screen_rect(const vector *min, const vector *max, float *x1, float *y1, float *x2,
                        float *y2);

// --- level geometry. Its records belong to the level-geometry library, a
// layer above this one; gr_level_plug_in fills these at start-up. A null
// renderer draws nothing.
struct g_solid;
struct g_room;
struct g_face;

struct gr_level_renderers {
    // Every listed room's opaque faces from its cached batch.
    void (*rooms)(g_solid *s, g_room **rooms, int count);
    // Listed faces, sorted by texture and mode (see-through and liquid faces).
    void (*faces)(g_solid *s, g_room *room, int count, g_face **faces, bool alpha_faces,
                  bool see_through);
    // Listed faces one by one in the current colour.
    void (*face_list)(g_solid *s, g_room *room, int count, g_face **faces, bool a, bool b);
    void (*sky)(g_room *room);
    // A solid drawn as an object at a place.
    void (*solid)(g_solid *s, const vector *pos, const matrix *orient);
};
extern gr_level_renderers gr_level_renderer;
// Lets the two face-list calls through; on from the start.
extern uint8_t gr_level_faces_on;

void gr_level_faces(g_solid *s, g_room **rooms, int count);
void gr_level_faces_ex(g_solid *s, g_room *room, int count, g_face **faces, bool alpha_faces,
                       bool see_through);
void gr_level_face_list(g_solid *s, g_room *room, int count, g_face **faces, bool a, bool b);
// Without fog and far clipping: the sky stands behind everything.
void gr_3d_sky(g_room *room);
void gr_3d_render_mesh(g_solid *s, const vector *pos, const matrix *orient);
