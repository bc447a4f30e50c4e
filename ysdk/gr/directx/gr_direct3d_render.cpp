/*
 * Queues textured rectangles and polygons in screen space into the shared vertex batch, and hands
 * lines to gr_direct3d_draw_line. For textured work the order matters: bind the texture and set
 * the mode, make room, and only then write at the batch's end, because binding may start a new
 * batch. gr_direct3d_add_fan then takes in the written vertices. Texture coordinates are
 * multiplied by the scale of the bound texture, which can be larger than the bitmap inside it.
 */
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"

#include <algorithm>

namespace {

// One textured screen rectangle; corners top-left, top-right, bottom-right,
// bottom-left.
void write_quad(float l, float t, float r, float b, float lu, float tv, float ru, float bv,
                uint32_t col) {
    // The caller must already have made room for four vertices. An rhw of 1 turns perspective off.
    gr_d3d_vertex *v = gr_direct3d_vertex_ptr + gr_direct3d_batch_vertex_count;
    v[0] = {l, t, 0.99f, 1.0f, col, GR_D3D_NO_FOG, lu, tv, 0, 0};
    v[1] = {r, t, 0.99f, 1.0f, col, GR_D3D_NO_FOG, ru, tv, 0, 0};
    v[2] = {r, b, 0.99f, 1.0f, col, GR_D3D_NO_FOG, ru, bv, 0, 0};
    v[3] = {l, b, 0.99f, 1.0f, col, GR_D3D_NO_FOG, lu, bv, 0, 0};
    gr_direct3d_add_fan(4);
}

} // namespace

// Stretches the source rectangle sx, sy, sw, sh over w by h pixels. A source running past the
// bitmap's right or bottom edge is cut, and what is left still fills the whole target. Empty sizes
// draw nothing.
void gr_direct3d_bitmap(int bm, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                        bool mirror_x, bool mirror_y, gr_mode mode) {
    if (w < 1 || h < 1) return;
    int bw = 0, bh = 0;
    bm_get_size(bm, &bw, &bh);
    int sections = gr_direct3d_get_section_count(bm);
    if (bw < 1 || bh < 1 || sections < 1) return;
    if (sx + sw > bw) sw = bw - sx;
    if (sy + sh > bh) sh = bh - sy;
    if (sw < 1 || sh < 1) return;
    const gr_color &c = gr_screen.current_color;
    // Half a texel in on each side when scaled, so that filtering stays
    // inside the source rectangle.
    float in_u = w != sw ? 0.5f : 0.0f, in_v = h != sh ? 0.5f : 0.0f;
    // Direct3D of this kind puts pixel centres on whole coordinates, so the half-pixel shift lines
    // texels up with pixels.
    float left = (float)(x + gr_screen.offset_x) - 0.5f,
          top = (float)(y + gr_screen.offset_y) - 0.5f;

    if (sections == 1) {
        gr_direct3d_set_textures_and_mode(mode, bm, gr_screen.current_bitmap2);
        uint32_t col = gr_direct3d_diffuse_premultiplied(c.r, c.g, c.b, c.a);
        // Binding opens the batch; here it only needs room.
        if (!gr_direct3d_room_for_fan(4)) return;
        // A bitmap 100 wide in a texture 128 wide has U = 0.78125, so its right edge falls at 100
        // * U / 100 = 0.78125 and the padding stays out of view.
        float U = gr_direct3d_u_scale[0], V = gr_direct3d_v_scale[0];
        // Half a texel of the bitmap, in the units of its (maybe padded) texture.
        float lu = (sx + in_u) * U / bw, ru = (sx + sw - in_u) * U / bw;
        float tv = (sy + in_v) * V / bh, bv = (sy + sh - in_v) * V / bh;
        if (mirror_x) std::swap(lu, ru);
        if (mirror_y) std::swap(tv, bv);
        write_quad(left, top, left + w, top + h, lu, tv, ru, bv, col);
        return;
    }

    // A bitmap larger than the device takes: one quad per section it shows.
    gr_mode clamped = gr_mode_set_texture_source(mode, 2);
    for (int sec = 0; sec < sections; sec++) {
        int qx = 0, qy = 0, qw = 0, qh = 0;
        gr_direct3d_get_section_rect(bm, sec, &qx, &qy, &qw, &qh);
        // The part of the source rectangle that lies in this section, in bitmap pixels. Sections
        // outside it are skipped.
        int ox1 = std::max(qx, sx), oy1 = std::max(qy, sy);
        int ox2 = std::min(qx + qw, sx + sw), oy2 = std::min(qy + qh, sy + sh);
        if (ox1 >= ox2 || oy1 >= oy2) continue;
        float U = 1, V = 1;
        if (!gr_direct3d_set_texture(0, bm, sec, &U, &V, true)) continue;
        // Source 2 clamps, so filtering at a section's edge does not pull in texels from its
        // opposite side.
        gr_direct3d_set_mode(clamped);
        uint32_t col = gr_direct3d_diffuse_premultiplied(c.r, c.g, c.b, c.a);
        if (!gr_direct3d_make_room(4)) return;
        float lu = (ox1 - qx + in_u) * U / qw, ru = (ox2 - qx - in_u) * U / qw;
        float tv = (oy1 - qy + in_v) * V / qh, bv = (oy2 - qy - in_v) * V / qh;
        if (mirror_x) std::swap(lu, ru);
        if (mirror_y) std::swap(tv, bv);
        float fx = (float)w / sw, fy = (float)h / sh;
        float l = left + (ox1 - sx) * fx, r = left + (ox2 - sx) * fx;
        float t = top + (oy1 - sy) * fy, b = top + (oy2 - sy) * fy;
        // Mirroring also moves the piece to the other side of the target: with left 0 and w 100, a
        // piece from 0 to 60 lands at 40 to 100.
        if (mirror_x) {
            float ml = left + w - (r - left), mr = left + w - (l - left);
            l = ml;
            r = mr;
        }
        if (mirror_y) {
            float mt = top + h - (b - top), mb = top + h - (t - top);
            t = mt;
            b = mb;
        }
        if (l >= (float)gr_screen.max_w || t >= (float)gr_screen.max_h) continue;
        write_quad(l, t, r, b, lu, tv, ru, bv, col);
    }
}

void gr_direct3d_line(float x1, float y1, float x2, float y2, gr_mode mode) {
    // Cutting to whole pixels makes the equality tests below reliable. A level line from x 10.7 to
    // 20.2 runs from 10 to 20.5.
    float ax = (float)(int)x1, ay = (float)(int)y1, bx = (float)(int)x2, by = (float)(int)y2;
    // Reach the last pixel of an axis-aligned line.
    if (ax == bx) (ay > by ? ay : by) += 0.5f;
    if (ay == by) (ax > bx ? ax : bx) += 0.5f;
    const float ox = (float)gr_screen.offset_x, oy = (float)gr_screen.offset_y;
    gr_direct3d_draw_line(mode, {ax + ox, ay + oy, 0.99f, 1.0f, 0, GR_D3D_NO_FOG, 0, 0, 0, 0},
                          {bx + ox, by + oy, 0.99f, 1.0f, 0, GR_D3D_NO_FOG, 0, 0, 0, 0}, false);
}

// Draws one convex fan. The flags choose whether alpha, colour and texture coordinates come from
// the vertices; otherwise the current colour and zero coordinates are used.
void gr_direct3d_tmap(int n, gr_vertex **verts, int flags, gr_mode mode) {
    if (n < 3 || n > GR_D3D_VERTICES) return;
    gr_direct3d_set_textures_and_mode(mode, gr_screen.current_bitmap, -1);
    if (!gr_direct3d_make_room(n)) return;
    const gr_color &c = gr_screen.current_color;
    gr_d3d_vertex *out = gr_direct3d_vertex_ptr + gr_direct3d_batch_vertex_count;
    for (int i = 0; i < n; i++) {
        const gr_vertex &v = *verts[i];
        int a = flags & GR_TMAP_ALPHA ? v.a : c.a;
        int r = c.r, g = c.g, b = c.b;
        if (flags & GR_TMAP_RGB) {
            // Vertex colours go through the gamma table here, while the current colour is used as
            // it stands.
            r = gr_gamma_table[v.r];
            g = gr_gamma_table[v.g];
            b = gr_gamma_table[v.b];
        }
        gr_d3d_vertex &o = out[i];
        o.x = v.sx;
        o.y = v.sy;
        o.z = gr_depth_scale(v.rhw);
        o.rhw = v.rhw * gr_direct3d_rhw_factor;
        o.diffuse = gr_direct3d_diffuse(r, g, b, a);
        // The top byte of the specular colour carries the fog factor of the vertex.
        o.specular = (uint32_t)gr_fog_byte(v.z) << 24;
        o.u0 = o.v0 = o.u1 = o.v1 = 0.0f;
        if (flags & GR_TMAP_UV) {
            o.u0 = v.u * gr_direct3d_u_scale[0];
            o.v0 = v.v * gr_direct3d_v_scale[0];
        }
    }
    gr_direct3d_add_fan(n);
}
