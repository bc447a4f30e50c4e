#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"

#include <algorithm>

namespace {

// 2-D writers leave no fog in the specular field.
constexpr uint32_t no_fog = 0xFF000000u;

uint32_t diffuse(int r, int g, int b, int a) {
    if (!gr_direct3d_colour_enabled) r = g = b = 255;
    if (!gr_direct3d_alpha_enabled) a = 255;
    if (gr_screen.tint_on) gr_direct3d_tint(&r, &g, &b);
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

} // namespace

void gr_direct3d_line(float x1, float y1, float x2, float y2, gr_mode mode) {
    gr_direct3d_set_textures_and_mode(mode, -1, -1);
    gr_direct3d_flush_batch();
    gr_direct3d_begin_batch(PLAT_PRIM_LINES, 2);
    if (!gr_direct3d_batch_open) return;
    const gr_color &c = gr_screen.current_color;
    uint32_t col = diffuse(c.r, c.g, c.b, c.a);
    float ax = (float)(int)x1, ay = (float)(int)y1, bx = (float)(int)x2, by = (float)(int)y2;
    // Reach the last pixel of an axis-aligned line.
    if (ax == bx) (ay > by ? ay : by) += 0.5f;
    if (ay == by) (ax > bx ? ax : bx) += 0.5f;
    gr_d3d_vertex *v = gr_direct3d_vertex_ptr + gr_direct3d_batch_vertex_count;
    v[0] = {ax + gr_screen.offset_x, ay + gr_screen.offset_y, 0.99f, 1.0f, col, no_fog, 0, 0, 0, 0};
    v[1] = {bx + gr_screen.offset_x, by + gr_screen.offset_y, 0.99f, 1.0f, col, no_fog, 0, 0, 0, 0};
    uint16_t *idx = gr_direct3d_index_ptr + gr_direct3d_batch_index_count;
    idx[0] = (uint16_t)gr_direct3d_vertex_cursor;
    idx[1] = (uint16_t)(gr_direct3d_vertex_cursor + 1);
    gr_direct3d_vertex_cursor += 2;
    gr_direct3d_batch_vertex_count += 2;
    gr_direct3d_batch_index_count += 2;
    gr_direct3d_flush_batch();
}

void gr_direct3d_tmap(int n, gr_vertex **verts, int flags, gr_mode mode) {
    if (n < 3 || n > GR_D3D_VERTICES) return;
    gr_direct3d_set_textures_and_mode(mode, gr_screen.current_bitmap, -1);
    if (!gr_direct3d_batch_open && !gr_direct3d_batch_suspended)
        gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    if (!gr_direct3d_batch_open) return;
    if (gr_direct3d_vertex_cursor + n > GR_D3D_VERTICES ||
        gr_direct3d_index_cursor + gr_direct3d_batch_index_count + 3 * n - 6 > GR_D3D_INDICES)
        gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    if (!gr_direct3d_batch_open) return;
    const gr_color &c = gr_screen.current_color;
    gr_d3d_vertex *out = gr_direct3d_vertex_ptr + gr_direct3d_batch_vertex_count;
    for (int i = 0; i < n; i++) {
        const gr_vertex &v = *verts[i];
        int a = flags & GR_TMAP_ALPHA ? v.a : c.a;
        int r = c.r, g = c.g, b = c.b;
        if (flags & GR_TMAP_RGB) {
            r = gr_gamma_table[v.r];
            g = gr_gamma_table[v.g];
            b = gr_gamma_table[v.b];
        }
        gr_d3d_vertex &o = out[i];
        o.x = v.sx;
        o.y = v.sy;
        o.z = gr_depth_scale(v.rhw);
        o.rhw = v.rhw * gr_direct3d_rhw_factor;
        o.diffuse = diffuse(r, g, b, a);
        o.specular = (uint32_t)gr_fog_byte(v.z) << 24;
        o.u0 = o.v0 = o.u1 = o.v1 = 0.0f;
        if (flags & GR_TMAP_UV) {
            o.u0 = v.u * gr_direct3d_u_scale[0];
            o.v0 = v.v * gr_direct3d_v_scale[0];
        }
    }
    gr_direct3d_add_fan(n);
}
