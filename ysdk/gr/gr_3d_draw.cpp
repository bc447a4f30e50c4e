/*
 * Draws 3-D shapes, meshes and level geometry in the view set up by gr_start_frame_3d. Most calls
 * check the renderer and hand over to a gr_direct3d function, or give false or 0 without it. Boxes
 * and axes are built here from lines and arrows, and gr_box_screen_rect takes a box's corners
 * through rotation, clipping and projection. Level faces, sky and solids go through the pointers
 * in gr_level_renderer and draw nothing until those are set.
 */
#include "ysdk/gr/gr_3d_draw.h"

#include "ysdk/geom/mesh.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/gr/directx/gr_direct3d_fx.h"

#include <algorithm>

namespace {

bool device() {
    return gr_screen.mode == GR_RENDERER_DIRECT3D;
}

// Edges of a box given as corners 0-3 (one face) and 4-7 (the opposite).
void box_edges(const vector *c, gr_mode mode) {
    // Each pass draws one edge of either face and the edge joining them, 12 lines in all. The
    // modulo closes the rings from corner 3 back to 0, so corner i must lie opposite corner 4 + i.
    for (int i = 0; i < 4; i++) {
        gr_3d_line(&c[i], &c[(i + 1) % 4], mode);
        gr_3d_line(&c[4 + i], &c[4 + (i + 1) % 4], mode);
        gr_3d_line(&c[i], &c[4 + i], mode);
    }
}

} // namespace

bool gr_3d_line_rotated(gr_vertex *a, gr_vertex *b, gr_mode mode) {
    return device() && gr_direct3d_line_rotated(a, b, mode);
}

bool gr_3d_line(const vector *p1, const vector *p2, gr_mode mode) {
    return device() && gr_direct3d_line_world(p1, p2, mode);
}

bool gr_3d_polygon(int n, gr_vertex **verts, int flags, gr_mode mode, bool force_z, float z) {
    return device() && gr_direct3d_polygon(n, verts, flags, mode, force_z, z);
}

bool gr_3d_marker(const vector *pos, float angle, float radius, gr_mode mode) {
    return device() && gr_direct3d_marker(pos, angle, radius, mode);
}

bool gr_3d_marker_ex(const vector *pos, float angle, float width, float height, gr_mode mode) {
    return device() && gr_direct3d_marker_ex(pos, angle, width, height, mode);
}

// fvec serves as the bitmap's normal, so one facing away from the eye is rejected before any
// drawing.
bool gr_3d_oriented_bitmap(const vector *pos, const matrix *orient, float size, gr_mode mode) {
    if (!device() || !gr_face_visible(&orient->fvec, pos)) return false;
    return gr_direct3d_oriented_bitmap(pos, orient, size, mode);
}

void gr_3d_strip(const vector *p1, const vector *p2, float width, gr_mode mode) {
    if (device()) gr_direct3d_strip(p1, p2, width, mode);
}

void gr_3d_strip_eye(const vector *p1, const vector *p2, float width, gr_mode mode) {
    if (device()) gr_direct3d_strip_eye(p1, p2, width, mode);
}

bool gr_3d_beam(const vector *p1, const vector *p2, float width, gr_mode mode) {
    return device() && gr_direct3d_beam(p1, p2, width, mode);
}

float gr_3d_beam_ex(const vector *p1, float w1, const vector *p2, float w2, gr_mode mode,
                    float max_length) {
    return device() ? gr_direct3d_beam_ex(p1, w1, p2, w2, mode, max_length) : 0.0f;
}

bool gr_3d_sphere(const vector *centre, float radius, gr_mode mode) {
    return device() && gr_direct3d_sphere(centre, radius, mode);
}

void gr_3d_arrow(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b) {
    if (device()) gr_direct3d_arrow(x1, y1, z1, x2, y2, z2, r, g, b);
}

void gr_3d_debris_chunk(const gr_chunk_shape *chunk, int alpha) {
    if (device()) gr_direct3d_debris_chunk(chunk, alpha);
}

void gr_3d_glass_shard(const gr_shard_shape *shard) {
    if (device()) gr_direct3d_glass_shard(shard);
}

bool gr_3d_quad(const vector *p1, const vector *p2, const vector *p3, const vector *p4) {
    return device() && gr_direct3d_quad(p1, p2, p3, p4);
}

bool gr_3d_poly(int bm, int n, const vector *points, const float *uvs, gr_mode mode, int r, int g,
                int b, int a) {
    return device() && gr_direct3d_poly(bm, n, points, uvs, mode, r, g, b, a);
}

bool gr_3d_mesh_instance(const mesh_lod_set *set, ca_anim_instance *pose, const vector *pos,
                         const matrix *orient, ymesh_render_info *info) {
    if (!device() || !set) return false;
    vector at = *pos;
    // mesh_render is given the position of the mesh's centre. Without the flag pos is the mesh's
    // origin, so the turned centre is added: centre (0, 1, 0), pos (5, 0, 0) and an identity
    // orient give (5, 1, 0).
    if (!(info->flags & MESH_RENDER_AT_CENTRE)) {
        vector centre, world;
        vector_unrotate(world, mesh_submesh_get_center(set, centre), *orient);
        at += world;
    }
    return mesh_render(set, &at, orient, pose, info);
}

void gr_3d_oriented_box(const vector *centre, const matrix *orient, const vector *size,
                        gr_mode mode) {
    const vector hx = orient->rvec * (size->x * 0.5f), hy = orient->uvec * (size->y * 0.5f),
                 hz = orient->fvec * (size->z * 0.5f);
    vector c[8];
    // The signs go round the face, so that neighbouring corners differ along one axis only; in
    // another order box_edges would draw diagonals.
    const float sx[4] = {1, 1, -1, -1}, sy[4] = {1, -1, -1, 1};
    for (int i = 0; i < 4; i++) {
        c[i] = *centre + hx * sx[i] + hy * sy[i] - hz;
        c[4 + i] = *centre + hx * sx[i] + hy * sy[i] + hz;
    }
    box_edges(c, mode);
}

void gr_3d_box(const vector *min, const vector *max, gr_mode mode) {
    const vector centre = (*min + *max) * 0.5f, size = *max - *min;
    gr_3d_oriented_box(&centre, &identity_matrix, &size, mode);
}

void gr_3d_axes(const vector *pos, const matrix *orient, float length) {
    // The arrows are given their own colours, so the caller's current colour is kept and put back
    // at the end.
    const gr_color before = gr_screen.current_color;
    const vector ends[3] = {*pos + orient->rvec * length, *pos + orient->uvec * length,
                            *pos + orient->fvec * length};
    const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int i = 0; i < 3; i++)
        gr_3d_arrow(pos->x, pos->y, pos->z, ends[i].x, ends[i].y, ends[i].z, colours[i][0],
                    colours[i][1], colours[i][2]);
    gr_set_color_rec(before);
}

// Finds the pixel rectangle around the visible part of the box. It clips face by face because a
// corner behind the eye has no usable screen position. When it returns false the four outputs are
// unwritten.
bool gr_box_screen_rect(const vector *min, const vector *max, float *x1, float *y1, float *x2,
                        float *y2) {
    if (!device()) return false;
    gr_vertex corners[8];
    // A bit survives only if all eight corners have it, which means the whole box is past that one
    // side of the view.
    uint8_t and_codes = 0xFF;
    for (int i = 0; i < 8; i++) {
        // Corners 0 to 3 go round the min z face from (min, min) by way of (max, min), and 4 to 7
        // repeat that at max z; the face table below depends on this order. For i = 6, k is 2 and
        // all three coordinates are max.
        const int k = i & 3;
        const vector p = {k == 1 || k == 2 ? max->x : min->x, k >= 2 ? max->y : min->y,
                          i >= 4 ? max->z : min->z};
        corners[i] = gr_vertex{};
        and_codes &= gr_rotate_vertex(&corners[i], &p);
    }
    if (and_codes) return false;
    static const int faces[6][4] = {{3, 2, 1, 0}, {4, 5, 6, 7}, {7, 6, 2, 3},
                                    {0, 1, 5, 4}, {1, 2, 6, 5}, {4, 7, 3, 0}};
    bool any = false;
    for (const auto &f : faces) {
        gr_vertex *list[GR_CLIP_LIST_SIZE], *work[GR_CLIP_LIST_SIZE];
        uint8_t codes[2] = {0, 0xFF};
        for (int i = 0; i < 4; i++) {
            list[i] = &corners[f[i]];
            codes[0] |= list[i]->codes;
            codes[1] &= list[i]->codes;
        }
        if (codes[1]) continue;
        int n = 4;
        gr_vertex **out = list;
        if (codes[0]) {
            // The result may be in either array, so only out is used from here on. Both ways out
            // of the loop body after this call clip_free_list, to give back vertices the clipper
            // took.
            out = clip_poly_to_frustum(list, work, &n, codes, 0);
            if (n == 0 || codes[1]) {
                clip_free_list(out, n);
                continue;
            }
        }
        // All vertices are projected before any is read, so a face with an unprojectable one adds
        // nothing to the rectangle. Corners shared with an earlier face return early from
        // gr_project_vertex.
        bool ok = true;
        for (int i = 0; i < n && ok; i++)
            if (gr_project_vertex(out[i]) & GR_VERTEX_UNPROJECTABLE) ok = false;
        for (int i = 0; i < n && ok; i++) {
            const float sx = out[i]->sx, sy = out[i]->sy;
            // The first vertex seeds the rectangle, so the caller need not initialise it.
            if (!any) {
                *x1 = *x2 = sx;
                *y1 = *y2 = sy;
                any = true;
            }
            *x1 = std::min(*x1, sx);
            *x2 = std::max(*x2, sx);
            *y1 = std::min(*y1, sy);
            *y2 = std::max(*y2, sy);
        }
        clip_free_list(out, n);
    }
    return any;
}

gr_level_renderers gr_level_renderer = {};
// Holds back gr_level_faces_ex and gr_level_face_list only; rooms, sky and solids ignore it.
uint8_t gr_level_faces_on = 1;

void gr_level_faces(g_solid *s, g_room **rooms, int count) {
    if (device() && gr_level_renderer.rooms) gr_level_renderer.rooms(s, rooms, count);
}

void gr_level_faces_ex(g_solid *s, g_room *room, int count, g_face **faces, bool alpha_faces,
                       bool see_through) {
    if (device() && gr_level_faces_on && gr_level_renderer.faces)
        gr_level_renderer.faces(s, room, count, faces, alpha_faces, see_through);
}

void gr_level_face_list(g_solid *s, g_room *room, int count, g_face **faces, bool a, bool b) {
    if (device() && gr_level_faces_on && gr_level_renderer.face_list)
        gr_level_renderer.face_list(s, room, count, faces, a, b);
}

void gr_3d_sky(g_room *room) {
    if (!device() || !gr_level_renderer.sky) return;
    // The state is copied before it is changed, because the calls below overwrite it. With fog on,
    // the sky is drawn without fog or far clipping, so neither fades or cuts it; with fog off, the
    // far clip stays as it was.
    const bool fog = gr_screen.fog_on;
    const gr_color fog_colour = gr_screen.fog_color;
    const float fog_near = gr_screen.fog_near, fog_far = gr_screen.fog_far;
    const bool far_on = gr_view.far_clip_on;
    const float w_far = gr_view.w_far;
    if (fog) {
        gr_set_fog(false, 0, 0, 0, fog_near, fog_far);
        gr_set_wfar(0.0f);
    }
    gr_level_renderer.sky(room);
    if (fog) {
        gr_set_fog(true, fog_colour.r, fog_colour.g, fog_colour.b, fog_near, fog_far);
        // Passing 0 is how gr_set_wfar turns far clipping off, so a clip that was off before the
        // sky stays off.
        gr_set_wfar(far_on ? w_far : 0.0f);
    }
}

void gr_3d_render_mesh(g_solid *s, const vector *pos, const matrix *orient) {
    if (device() && gr_level_renderer.solid) gr_level_renderer.solid(s, pos, orient);
}

bool gr_3d_effect_mesh(gr_fx_mesh *mesh, float time) {
    return device() && gr_direct3d_effect_mesh(mesh, time);
}

bool gr_3d_effect_sprites(const gr_fx_sprite *sprite, float time) {
    return device() && gr_direct3d_effect_sprites(sprite, time);
}

bool gr_3d_effect_marker(const vector *pos, int bitmap, float radius) {
    return device() && gr_direct3d_effect_marker(pos, bitmap, radius);
}

bool gr_3d_effect_shape(const gr_fx_shape *shape, int bitmap) {
    return device() && gr_direct3d_effect_shape(shape, bitmap);
}

bool gr_3d_emitter(const gr_fx_emitter *emitter, int particle, float time) {
    return device() && gr_direct3d_emitter(emitter, particle, time);
}

bool gr_3d_bolt(const gr_fx_bolt *bolt, const vector *eye, bool steady) {
    return device() && gr_direct3d_bolt(bolt, eye, steady);
}
