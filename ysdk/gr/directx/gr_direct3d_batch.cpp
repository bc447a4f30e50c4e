/*
 * Collects polygons in shared vertex and index buffers, draws them in batches, and sends clears,
 * viewport and fog to the device. A batch starts by locking both buffers at the cursors; a caller
 * gets room with gr_direct3d_make_room, writes its vertices through the locked pointer, then calls
 * gr_direct3d_add_fan to index them. A flush unlocks and draws the range. The cursors run on from
 * batch to batch and return to zero together when too little room is left. Viewport and colour
 * changes flush an open batch first, so what is queued keeps the state it was written under.
 */
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"

#include <algorithm>
#include <bit>

// Next free vertex in the whole buffer; it moves with each fan, while the index cursor below moves
// only at a flush.
int gr_direct3d_vertex_cursor = 0;
int gr_direct3d_index_cursor = 0;
int gr_direct3d_batch_vertex_start = 0, gr_direct3d_batch_index_start = 0;
int gr_direct3d_batch_vertex_count = 0, gr_direct3d_batch_index_count = 0;
int gr_direct3d_batch_prim = PLAT_PRIM_TRIANGLES, gr_direct3d_batch_per_prim = 3;
// The locked pointers stay at the batch's start, so writers add the batch counts to them. They are
// valid only while the batch is open.
gr_d3d_vertex *gr_direct3d_vertex_ptr = nullptr;
uint16_t *gr_direct3d_index_ptr = nullptr;
uint8_t gr_direct3d_batch_open = 0;
// While this is set, begin and flush both return at once and leave the batch as it is.
uint8_t gr_direct3d_batch_suspended = 0;
gr_direct3d_bind_fn gr_direct3d_bind_texture = nullptr;
float gr_direct3d_u_scale[2] = {1.0f, 1.0f};
float gr_direct3d_v_scale[2] = {1.0f, 1.0f};

namespace {

// A batch restarts the buffers when less than this is left.
constexpr int restart_vertices = 640;
// 960 indices are 320 triangles. A polygon needing more than either limit is handled in
// gr_direct3d_room_for_fan.
constexpr int restart_indices = 960;

} // namespace

void gr_direct3d_begin_batch(int prim, int per_prim) {
    if (gr_direct3d_batch_suspended) return;
    // An open batch must be drawn before its start, counts and primitive type are overwritten.
    if (gr_direct3d_batch_open) gr_direct3d_flush_batch();
    gr_direct3d_batch_prim = prim;
    gr_direct3d_batch_per_prim = per_prim;
    if (gr_direct3d_vertex_cursor + restart_vertices > GR_D3D_VERTICES ||
        gr_direct3d_index_cursor + restart_indices > GR_D3D_INDICES) {
        gr_direct3d_vertex_cursor = 0;
        gr_direct3d_index_cursor = 0;
    }
    gr_direct3d_batch_vertex_start = gr_direct3d_vertex_cursor;
    gr_direct3d_batch_index_start = gr_direct3d_index_cursor;
    // At the start of the buffer the old contents are discarded; further on, the lock promises not
    // to touch vertices that earlier draws may still be reading.
    uint32_t flags = gr_direct3d_vertex_cursor == 0 ? PLAT_LOCK_DISCARD : PLAT_LOCK_NO_OVERWRITE;
    gr_direct3d_vertex_ptr = plat_gfx_lock_vertices(gr_direct3d_vertex_cursor, flags);
    gr_direct3d_index_ptr = plat_gfx_lock_indices(gr_direct3d_index_cursor, flags);
    gr_direct3d_batch_vertex_count = 0;
    gr_direct3d_batch_index_count = 0;
    // Without a device there is nowhere to write: the batch stays closed.
    gr_direct3d_batch_open = gr_direct3d_vertex_ptr && gr_direct3d_index_ptr;
}

void gr_direct3d_flush_batch() {
    if (!gr_direct3d_batch_open || gr_direct3d_batch_suspended) return;
    gr_direct3d_batch_open = 0;
    plat_gfx_unlock_vertices();
    plat_gfx_unlock_indices();
    gr_direct3d_index_cursor += gr_direct3d_batch_index_count;
    // The locks are already released here, so an empty batch ends cleanly without a draw.
    if (gr_direct3d_batch_index_count == 0) return;
    // The device wants primitives, not indices: 30 indices at 3 per primitive are 10 triangles.
    plat_gfx_draw((plat_gfx_prim)gr_direct3d_batch_prim, gr_direct3d_batch_vertex_start,
                  gr_direct3d_vertex_cursor - gr_direct3d_batch_vertex_start,
                  gr_direct3d_batch_index_start,
                  gr_direct3d_batch_index_count / gr_direct3d_batch_per_prim);
}

// The n vertices must already be written at the batch's end. Indices count from the start of the
// whole buffer, not of the batch: with the cursor at 100 and n = 5 they are 100 101 102, 100 102
// 103, 100 103 104, which is 3 x 5 - 6 = 9. Fewer than three vertices add no index but still move
// the cursor.
void gr_direct3d_add_fan(int n) {
    uint16_t *idx = gr_direct3d_index_ptr + gr_direct3d_batch_index_count;
    int c = gr_direct3d_vertex_cursor;
    for (int i = 0; i + 2 < n; i++) {
        *idx++ = (uint16_t)c;
        *idx++ = (uint16_t)(c + i + 1);
        *idx++ = (uint16_t)(c + i + 2);
    }
    gr_direct3d_vertex_cursor += n;
    gr_direct3d_batch_vertex_count += n;
    gr_direct3d_batch_index_count += std::max(0, 3 * n - 6);
}

bool gr_direct3d_room_for_fan(int n) {
    const int indices = std::max(0, 3 * n - 6);
    // More than the buffers hold is never drawn.
    if (n < 0 || n > GR_D3D_VERTICES || indices > GR_D3D_INDICES) return false;
    auto fits = [&] {
        // The vertex cursor already includes the open batch, but the index cursor does not, so the
        // batch's indices are added.
        return gr_direct3d_vertex_cursor + n <= GR_D3D_VERTICES &&
               gr_direct3d_index_cursor + gr_direct3d_batch_index_count + indices <= GR_D3D_INDICES;
    };
    if (!fits()) gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    if (gr_direct3d_batch_open && !fits()) {
        // The restart only promises 640 vertices and 960 indices: a larger
        // polygon starts the buffers over.
        gr_direct3d_flush_batch();
        gr_direct3d_vertex_cursor = gr_direct3d_index_cursor = 0;
        gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    }
    return gr_direct3d_batch_open && fits();
}

bool gr_direct3d_make_room(int n) {
    if (!gr_direct3d_batch_open && !gr_direct3d_batch_suspended)
        gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    if (!gr_direct3d_batch_open) return false;
    return gr_direct3d_room_for_fan(n);
}

uint32_t gr_direct3d_diffuse(int r, int g, int b, int a) {
    if (!gr_direct3d_colour_enabled) r = g = b = 255;
    if (!gr_direct3d_alpha_enabled) a = 255;
    if (gr_screen.tint_on) gr_direct3d_tint(&r, &g, &b);
    // Packed as alpha, red, green, blue from the top byte: (255, 128, 0, 64) gives 0x40FF8000.
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

uint32_t gr_direct3d_diffuse_premultiplied(int r, int g, int b, int a) {
    const plat_gfx_caps &caps = plat_gfx_get_caps();
    if (caps.op_select_arg2 || caps.op_modulate) return gr_direct3d_diffuse(r, g, b, a);
    if (!gr_direct3d_colour_enabled) r = g = b = 255;
    if (!gr_direct3d_alpha_enabled) a = 255;
    // Alpha is folded into the colour, since the result is opaque: red 200 at alpha 128 becomes
    // 100. This comes before the tint, which then sums the darkened channels.
    r = r * a / 255;
    g = g * a / 255;
    b = b * a / 255;
    if (gr_screen.tint_on) gr_direct3d_tint(&r, &g, &b);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

bool gr_direct3d_draw_line(gr_mode mode, gr_d3d_vertex a, gr_d3d_vertex b, bool premultiplied) {
    gr_direct3d_set_textures_and_mode(mode, -1, -1);
    // With no texture, the call above may have opened a triangle batch; lines need their own
    // primitive type.
    gr_direct3d_flush_batch();
    gr_direct3d_begin_batch(PLAT_PRIM_LINES, 2);
    if (!gr_direct3d_batch_open) return false;
    // After the mode is set: it decides whether colour and alpha count.
    const gr_color &c = gr_screen.current_color;
    a.diffuse = b.diffuse = premultiplied ? gr_direct3d_diffuse_premultiplied(c.r, c.g, c.b, c.a)
                                          : gr_direct3d_diffuse(c.r, c.g, c.b, c.a);
    gr_d3d_vertex *v = gr_direct3d_vertex_ptr + gr_direct3d_batch_vertex_count;
    v[0] = a;
    v[1] = b;
    uint16_t *idx = gr_direct3d_index_ptr + gr_direct3d_batch_index_count;
    idx[0] = (uint16_t)gr_direct3d_vertex_cursor;
    idx[1] = (uint16_t)(gr_direct3d_vertex_cursor + 1);
    gr_direct3d_vertex_cursor += 2;
    gr_direct3d_batch_vertex_count += 2;
    gr_direct3d_batch_index_count += 2;
    gr_direct3d_flush_batch();
    return true;
}

void gr_direct3d_set_textures_and_mode(gr_mode mode, int tex0, int tex1) {
    if (tex0 >= 0) {
        if (gr_direct3d_bind_texture)
            gr_direct3d_bind_texture(0, tex0, &gr_direct3d_u_scale[0], &gr_direct3d_v_scale[0]);
    } else if (!gr_direct3d_batch_open && !gr_direct3d_batch_suspended) {
        // Only an untextured call opens a batch here; a textured one leaves that to whoever adds
        // the polygon.
        gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    }
    if (tex1 >= 0 && gr_direct3d_bind_texture)
        gr_direct3d_bind_texture(1, tex1, &gr_direct3d_u_scale[1], &gr_direct3d_v_scale[1]);
    gr_direct3d_set_mode(mode);
}

void gr_direct3d_tint(int *r, int *g, int *b) {
    // The sum is taken before any channel is overwritten. White gives 765, so a tint factor of
    // 0.25 yields 191, and larger results stop at 255.
    int s = *r + *g + *b;
    auto t = [](float f) { return std::clamp((int)f, 0, 255); };
    *r = t(s * gr_screen.tint_r);
    *g = t(s * gr_screen.tint_g);
    *b = t(s * gr_screen.tint_b);
}

void gr_direct3d_clear() {
    gr_direct3d_set_mode(gr_mode_flat);
    const gr_color &c = gr_screen.current_color;
    // The clip edges are inclusive, so one is added to the right and bottom: a clip from 0 to 639
    // clears up to 640.
    plat_gfx_clear(gr_screen.offset_x + gr_screen.clip_left,
                   gr_screen.offset_y + gr_screen.clip_top,
                   gr_screen.offset_x + gr_screen.clip_right + 1,
                   gr_screen.offset_y + gr_screen.clip_bottom + 1, PLAT_CLEAR_COLOR,
                   0xFF000000u | (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b, 0.0f);
}

void gr_direct3d_zbuffer_clear() {
    // Depth kind 2 is left uncleared; kind 0 clears to 0 and the others to 1.
    if (gr_screen.depth_kind == 2) return;
    gr_direct3d_set_mode(gr_mode_make(0, 0, 0, 0, 4, 0));
    // The whole inclusive clip rectangle: leaving out its last row and
    // column would keep stale depth there.
    plat_gfx_clear(gr_screen.offset_x + gr_screen.clip_left,
                   gr_screen.offset_y + gr_screen.clip_top,
                   gr_screen.offset_x + gr_screen.clip_right + 1,
                   gr_screen.offset_y + gr_screen.clip_bottom + 1, PLAT_CLEAR_DEPTH, 0,
                   gr_screen.depth_kind == 0 ? 0.0f : 1.0f);
}

void gr_direct3d_set_viewport() {
    if (gr_direct3d_batch_open) gr_direct3d_flush_batch();
    plat_gfx_set_viewport(gr_screen.offset_x + gr_screen.clip_left,
                          gr_screen.offset_y + gr_screen.clip_top, gr_screen.clip_width,
                          gr_screen.clip_height);
}

void gr_direct3d_color_changed() {
    if (gr_direct3d_batch_open) gr_direct3d_flush_batch();
}

// Binds the bitmap to stage 0 for the sake of loading it; the returned scales are dropped.
void gr_direct3d_preload_texture(int bm) {
    float u, v;
    if (bm >= 0 && gr_direct3d_bind_texture) gr_direct3d_bind_texture(0, bm, &u, &v);
}

void gr_direct3d_set_zbias(int) {}

void gr_direct3d_set_fog() {
    if (!gr_screen.fog_on) {
        plat_gfx_set_rs(PLAT_RS_FOG_TABLE_MODE, PLAT_FOG_NONE);
        plat_gfx_set_rs(PLAT_RS_FOG_VERTEX_MODE, PLAT_FOG_NONE);
        plat_gfx_set_rs(PLAT_RS_RANGE_FOG, 0);
        return;
    }
    auto byte = [](uint8_t c) { return (uint32_t)(c * (1.0f / 255.0f) * 255.0f) & 0xFF; };
    const gr_color &c = gr_screen.fog_color;
    plat_gfx_set_rs(PLAT_RS_FOG_COLOR, 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b));
    plat_gfx_set_rs(PLAT_RS_FOG_VERTEX_MODE, PLAT_FOG_LINEAR);
    // Render states are 32-bit words, so the distances go as the bits of the float: 1.0 is sent as
    // 0x3F800000, not as 1.
    plat_gfx_set_rs(PLAT_RS_FOG_START, std::bit_cast<uint32_t>(gr_screen.fog_near));
    plat_gfx_set_rs(PLAT_RS_FOG_END, std::bit_cast<uint32_t>(gr_screen.fog_far));
}

// Uses the same scale as gr_direct3d_vertex_depth, so depths from a bare 1/z and from a vertex can
// be compared.
float gr_direct3d_depth_from_rhw(float one_over_z) {
    return gr_depth_scale(one_over_z);
}
float gr_direct3d_vertex_depth(const gr_vertex *v) {
    return gr_depth_scale(v->rhw);
}
