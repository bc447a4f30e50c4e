/*
 * Defines the shared mode words, each packed from its texture source, colour op, alpha op, blend,
 * depth and fog values in that order. The header must be included here: its extern declarations
 * give these const objects external linkage, without which other modules could not link to them.
 * Several names hold the same word, so a comparison cannot tell which name a caller used.
 */
#include "ysdk/gr/gr_mode.h"

// Constant-initialised, so every module sees them before its own start-up.
const gr_mode gr_mode_bitmap_point = gr_mode_make(3, 2, 3, 3, 0, 0);
// Equal to gr_mode_bitmap_point in all six fields; the other _b modes likewise match the mode they
// are named after.
const gr_mode gr_mode_bitmap_point_b = gr_mode_make(3, 2, 3, 3, 0, 0);
const gr_mode gr_mode_bitmap_fade = gr_mode_make(1, 1, 0, 3, 0, 0);
const gr_mode gr_mode_bitmap_scaled = gr_mode_make(1, 2, 3, 3, 0, 3);
// Differs from gr_mode_bitmap_fade only in the blend field, 2 in place of 3.
const gr_mode gr_mode_bitmap_fade_add = gr_mode_make(1, 1, 0, 2, 0, 0);
const gr_mode gr_mode_bitmap_clamp = gr_mode_make(2, 2, 3, 3, 0, 3);
const gr_mode gr_mode_bitmap_clamp_add = gr_mode_make(2, 2, 0, 2, 0, 3);
// All fields are 0, so this is the same word as a zero-initialised gr_mode.
const gr_mode gr_mode_flat = gr_mode_make(0, 0, 0, 0, 0, 0);
const gr_mode gr_mode_flat_alpha = gr_mode_make(0, 0, 0, 3, 0, 0);
const gr_mode gr_mode_flat_alpha_b = gr_mode_make(0, 0, 0, 3, 0, 0);
const gr_mode gr_mode_clamp_alpha_ztest = gr_mode_make(2, 2, 3, 3, 1, 0);
const gr_mode gr_mode_flat_alpha_zbuf = gr_mode_make(0, 0, 0, 3, 4, 0);
const gr_mode gr_mode_flat_alpha_zbuf_b = gr_mode_make(0, 0, 0, 3, 4, 0);
const gr_mode gr_mode_icon = gr_mode_make(1, 1, 2, 3, 0, 0);
const gr_mode gr_mode_bitmap_wrap = gr_mode_make(1, 2, 3, 3, 0, 0);
// The same word as gr_mode_clamp_alpha_ztest, so changing one alone makes modes differ that now
// compare equal.
const gr_mode gr_mode_sprite = gr_mode_make(2, 2, 3, 3, 1, 0);
// gr_mode_glow_wrap changes only the texture source of this one, from 2 to 1, and
// gr_mode_clamp_additive only the blend, from 2 to 1.
const gr_mode gr_mode_glow = gr_mode_make(2, 2, 3, 2, 1, 3);
const gr_mode gr_mode_glow_wrap = gr_mode_make(1, 2, 3, 2, 1, 3);
const gr_mode gr_mode_glow_noz = gr_mode_make(1, 2, 3, 2, 0, 0);
const gr_mode gr_mode_mesh_vertex_alpha = gr_mode_make(1, 2, 0, 3, 4, 0);
const gr_mode gr_mode_mesh_vertex_alpha_b = gr_mode_make(1, 2, 0, 3, 4, 0);
const gr_mode gr_mode_mesh_2x = gr_mode_make(1, 4, 3, 3, 4, 0);
// Packs to 0x418C41: 1, 2 << 5, 3 << 10, 3 << 15 and 4 << 20, with no fog bits. The 2x variant
// above changes only the colour op, and the ztest ones below only the depth field.
const gr_mode gr_mode_mesh = gr_mode_make(1, 2, 3, 3, 4, 0);
const gr_mode gr_mode_mesh_ztest = gr_mode_make(1, 2, 3, 3, 1, 0);
const gr_mode gr_mode_mesh_ztest_b = gr_mode_make(1, 2, 3, 3, 1, 0);
const gr_mode gr_mode_face_vertex_alpha = gr_mode_make(2, 2, 0, 0, 4, 1);
const gr_mode gr_mode_glow_fog1 = gr_mode_make(2, 2, 3, 2, 1, 1);
const gr_mode gr_mode_lightmap_multiply = gr_mode_make(1, 1, 2, 5, 4, 2);
const gr_mode gr_mode_flat_add = gr_mode_make(0, 0, 0, 2, 1, 0);
// The first mode here with a texture source of 4 or more, the range that gr_mode_is_multitexture
// tests for.
const gr_mode gr_mode_lightmap_alpha = gr_mode_make(4, 2, 3, 3, 4, 0);
const gr_mode gr_mode_lightmap2x_alpha = gr_mode_make(5, 2, 3, 3, 4, 0);
const gr_mode gr_mode_lightmap_add = gr_mode_make(4, 2, 3, 2, 1, 0);
const gr_mode gr_mode_lightmap_add_zbuf = gr_mode_make(4, 2, 3, 2, 4, 0);
const gr_mode gr_mode_wrap_white_zbuf = gr_mode_make(1, 1, 2, 3, 4, 0);
const gr_mode gr_mode_detail_add = gr_mode_make(11, 2, 3, 2, 1, 3);
// Level-face modes.
const gr_mode gr_mode_face_lightmap = gr_mode_make(4, 1, 0, 0, 4, 0);
const gr_mode gr_mode_face_lightmap_see_through = gr_mode_make(4, 1, 2, 3, 5, 0);
const gr_mode gr_mode_face_alpha = gr_mode_make(1, 1, 2, 3, 1, 0);
const gr_mode gr_mode_face_detail = gr_mode_make(10, 1, 2, 0, 4, 3);
const gr_mode gr_mode_face_detail_alpha = gr_mode_make(10, 1, 2, 3, 1, 3);
// This mode and the next are the two with a depth value of 2.
const gr_mode gr_mode_face_mul2x_equal = gr_mode_make(2, 1, 2, 7, 2, 3);
const gr_mode gr_mode_face_flat_equal = gr_mode_make(0, 0, 0, 3, 2, 3);
// This mode and the wrapu and wrapv ones differ only in texture source (6, 8 and 9), so
// gr_mode_set_texture_source can turn one into another.
const gr_mode gr_mode_face_lightmap_clamp = gr_mode_make(6, 1, 3, 3, 1, 0);
const gr_mode gr_mode_face_clamp_alpha = gr_mode_make(2, 1, 2, 3, 1, 0);
const gr_mode gr_mode_face_lightmap_wrapu = gr_mode_make(8, 1, 3, 3, 1, 0);
const gr_mode gr_mode_face_lightmap_wrapv = gr_mode_make(9, 1, 3, 3, 1, 0);
// Device module's own.
const gr_mode gr_mode_clamp_additive = gr_mode_make(2, 2, 3, 1, 1, 3);
