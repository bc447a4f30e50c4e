#pragma once

// The back end of the graphics front end: the device's life, render-mode
// words turned into device state, the shared vertex batch and the 2-D writers.

#include "platform/gfx/plat_gfx.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/gr/gr_vertex.h"

#include <cstdint>

// Flags and values chosen at start-up.
extern uint8_t gr_direct3d_multitexture;
extern uint8_t gr_direct3d_modulate2x;
extern uint8_t gr_direct3d_voodoo2_mode;
extern uint8_t gr_direct3d_voodoo_mode;
extern uint8_t gr_direct3d_voodoo_class;
extern uint8_t gr_direct3d_bad_guard_band;
extern uint8_t gr_direct3d_gradient_pass;
extern uint8_t gr_direct3d_pow2_textures;
extern uint8_t gr_direct3d_square_textures;
extern float gr_direct3d_rhw_factor;
extern int gr_direct3d_max_texture_w, gr_direct3d_max_texture_h;
extern int gr_direct3d_min_texture_w, gr_direct3d_min_texture_h;
extern plat_gfx_format gr_direct3d_opaque_format;
extern plat_gfx_format gr_direct3d_argb1555_format;
extern plat_gfx_format gr_direct3d_alpha_format;
extern plat_gfx_format gr_direct3d_screen_format;
extern uint8_t gr_direct3d_device_ready;
extern uint8_t gr_direct3d_started;
extern uint8_t gr_direct3d_windowed;
// Command-line switches that force the old-card paths.
extern uint8_t gr_direct3d_option_voodoo;
extern uint8_t gr_direct3d_option_voodoo3;
// Where the device report is written ("" = the program's root folder).
extern char gr_direct3d_report_dir[260];
// Bitmaps loaded at start-up for the level-face renderer (-1 when missing).
extern int gr_direct3d_glograd, gr_direct3d_metal_detail, gr_direct3d_ground_detail,
    gr_direct3d_gray16;

void gr_direct3d_init(void *window, int flag, int adapter, int backbuffer_format);
void gr_direct3d_close();
void gr_direct3d_flip();
void gr_direct3d_begin_scene();
void gr_direct3d_end_scene();
void gr_direct3d_set_gamma_ramp();
void gr_direct3d_set_mip_filter(int n);
int gr_direct3d_read_pixels(int x, int y, int w, int h, void *dst);
// Format number written into the device report and used by screen reads.
int gr_direct3d_format_number(plat_gfx_format fmt);

// Render modes.
extern gr_mode gr_direct3d_current_mode;
extern uint8_t gr_direct3d_colour_enabled;
extern uint8_t gr_direct3d_alpha_enabled;
extern float gr_direct3d_lod_bias;
void gr_direct3d_set_mode(gr_mode mode);
bool gr_direct3d_mode_supported(gr_mode mode);
// The start-up states, also sent again after a reset.
void gr_direct3d_startup_states();

// Batching.
inline constexpr int GR_D3D_VERTICES = PLAT_GFX_VERTICES;
inline constexpr int GR_D3D_INDICES = PLAT_GFX_INDICES;
using gr_d3d_vertex = plat_gfx_vertex;
// Specular of a vertex that takes no fog.
inline constexpr uint32_t GR_D3D_NO_FOG = 0xFF000000u;

extern int gr_direct3d_vertex_cursor;
extern int gr_direct3d_index_cursor;
extern int gr_direct3d_batch_vertex_start, gr_direct3d_batch_index_start;
extern int gr_direct3d_batch_vertex_count, gr_direct3d_batch_index_count;
extern int gr_direct3d_batch_prim, gr_direct3d_batch_per_prim;
extern gr_d3d_vertex *gr_direct3d_vertex_ptr;
extern uint16_t *gr_direct3d_index_ptr;
extern uint8_t gr_direct3d_batch_open;
extern uint8_t gr_direct3d_batch_suspended;

void gr_direct3d_begin_batch(int prim, int per_prim);
void gr_direct3d_flush_batch();
void gr_direct3d_add_fan(int n);
// Room for a fan of n more vertices in the open batch, restarting it (and
// the buffers, when the restart leaves too little) when full; false when no
// batch is open afterwards or the fan is larger than the buffers.
bool gr_direct3d_room_for_fan(int n);
// The same, opening a batch first when none is open; false while batching
// is suspended or there is no device.
bool gr_direct3d_make_room(int n);
// Vertex colour of (r, g, b, a) under the current colour, alpha and tint
// rules.
uint32_t gr_direct3d_diffuse(int r, int g, int b, int a);
// The same, premultiplied by alpha (and opaque) on cards that can neither
// select the second argument nor modulate.
uint32_t gr_direct3d_diffuse_premultiplied(int r, int g, int b, int a);
// Draws one line at once in its own batch; the ends' diffuse is the current
// colour, premultiplied when asked. False without a device.
bool gr_direct3d_draw_line(gr_mode mode, gr_d3d_vertex a, gr_d3d_vertex b, bool premultiplied);
void gr_direct3d_set_textures_and_mode(gr_mode mode, int tex0, int tex1);
void gr_direct3d_tint(int *r, int *g, int *b);
void gr_direct3d_clear();
void gr_direct3d_zbuffer_clear();
void gr_direct3d_set_viewport();
void gr_direct3d_color_changed();
void gr_direct3d_preload_texture(int bm);
void gr_direct3d_set_zbias(int bias);
void gr_direct3d_set_fog();
float gr_direct3d_vertex_depth(const gr_vertex *v);
float gr_direct3d_depth_from_rhw(float one_over_z);

// Texture binding belongs to the texture manager; until it registers, no
// bitmap binds and the scales stay 1.
using gr_direct3d_bind_fn = void (*)(int stage, int bm, float *u_scale, float *v_scale);
extern gr_direct3d_bind_fn gr_direct3d_bind_texture;
// Texture-coordinate scales of what each stage holds.
extern float gr_direct3d_u_scale[2], gr_direct3d_v_scale[2];

// 2-D writers.
void gr_direct3d_bitmap(int bm, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                        bool mirror_x, bool mirror_y, gr_mode mode);
void gr_direct3d_line(float x1, float y1, float x2, float y2, gr_mode mode);
void gr_direct3d_tmap(int n, gr_vertex **verts, int flags, gr_mode mode);
