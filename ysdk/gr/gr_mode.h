/*
 * Packs the settings of a draw into one integer and reads them back by shift and mask. The fields
 * start at bits 0, 5, 10, 15, 20 and 25, so 30 bits are used and a word built from fitting values
 * is never negative. A mode can therefore be passed by value and compared in one step. The type is
 * a plain integer alias, so the compiler accepts any int where a mode is expected.
 */
#pragma once

// The render-mode word: how a primitive is textured, combined with its vertex
// colour, blended into the frame, depth-tested and fogged, in six 5-bit fields.

#include <cstdint>

using gr_mode = int32_t;

// Fields are not masked: callers pass values that fit.
constexpr gr_mode gr_mode_make(int tex, int colour, int alpha, int blend, int zbuf, int fog) {
    // Each value must be 0 to 31. A texture source of 32 would set bit 5 and so alter the colour
    // op.
    return (gr_mode)((uint32_t)tex | (uint32_t)colour << 5 | (uint32_t)alpha << 10 |
                     (uint32_t)blend << 15 | (uint32_t)zbuf << 20 | (uint32_t)fog << 25);
}

// The casts to unsigned in these readers make the right shifts fill with zeros whatever the sign
// of the word.
constexpr int gr_mode_texture_source(gr_mode m) {
    return (int)((uint32_t)m & 0x1F);
}
// The shift binds tighter than the mask. For gr_mode_mesh, 0x418C41 >> 5 is 0x20C62, and its low
// five bits are 2.
constexpr int gr_mode_colour_op(gr_mode m) {
    return (int)((uint32_t)m >> 5 & 0x1F);
}
constexpr int gr_mode_alpha_op(gr_mode m) {
    return (int)((uint32_t)m >> 10 & 0x1F);
}
constexpr int gr_mode_blend(gr_mode m) {
    return (int)((uint32_t)m >> 15 & 0x1F);
}
constexpr int gr_mode_zbuffer(gr_mode m) {
    return (int)((uint32_t)m >> 20 & 0x1F);
}
// The mask still matters for this top field, as two unused bits lie above it.
constexpr int gr_mode_fog(gr_mode m) {
    return (int)((uint32_t)m >> 25 & 0x1F);
}

// Unlike gr_mode_make this masks the value, so 33 is stored as 1 and the other fields stay intact.
// Setting 4 on gr_mode_mesh gives exactly gr_mode_lightmap_alpha.
constexpr gr_mode gr_mode_set_texture_source(gr_mode m, int value) {
    return (gr_mode)(((uint32_t)m & ~0x1Fu) | ((uint32_t)value & 0x1F));
}

// Relies on the numbering of texture sources: a new single-texture source must stay below 4.
constexpr bool gr_mode_is_multitexture(gr_mode m) {
    return gr_mode_texture_source(m) >= 4;
}
constexpr bool gr_mode_equal(gr_mode a, gr_mode b) {
    return a == b;
}

// The shared modes, made once at start-up.
extern const gr_mode gr_mode_bitmap_point;
// Only declared here, so including files cannot use these names in constant expressions such as
// case labels. A new mode needs a line here and a definition in gr_mode.cpp.
extern const gr_mode gr_mode_bitmap_point_b;
extern const gr_mode gr_mode_bitmap_fade;
extern const gr_mode gr_mode_bitmap_scaled;
extern const gr_mode gr_mode_bitmap_fade_add;
extern const gr_mode gr_mode_bitmap_clamp;
extern const gr_mode gr_mode_bitmap_clamp_add;
extern const gr_mode gr_mode_flat;
extern const gr_mode gr_mode_flat_alpha;
extern const gr_mode gr_mode_flat_alpha_b;
extern const gr_mode gr_mode_clamp_alpha_ztest;
extern const gr_mode gr_mode_flat_alpha_zbuf;
extern const gr_mode gr_mode_flat_alpha_zbuf_b;
extern const gr_mode gr_mode_icon;
extern const gr_mode gr_mode_bitmap_wrap;
extern const gr_mode gr_mode_sprite;
extern const gr_mode gr_mode_glow;
extern const gr_mode gr_mode_glow_wrap;
extern const gr_mode gr_mode_glow_noz;
extern const gr_mode gr_mode_mesh_vertex_alpha;
extern const gr_mode gr_mode_mesh_vertex_alpha_b;
extern const gr_mode gr_mode_mesh_2x;
extern const gr_mode gr_mode_mesh;
extern const gr_mode gr_mode_mesh_ztest;
extern const gr_mode gr_mode_mesh_ztest_b;
extern const gr_mode gr_mode_face_vertex_alpha;
extern const gr_mode gr_mode_glow_fog1;
extern const gr_mode gr_mode_lightmap_multiply;
extern const gr_mode gr_mode_flat_add;
extern const gr_mode gr_mode_lightmap_alpha;
extern const gr_mode gr_mode_lightmap2x_alpha;
extern const gr_mode gr_mode_lightmap_add;
extern const gr_mode gr_mode_lightmap_add_zbuf;
extern const gr_mode gr_mode_wrap_white_zbuf;
extern const gr_mode gr_mode_detail_add;
extern const gr_mode gr_mode_face_lightmap;
extern const gr_mode gr_mode_face_lightmap_see_through;
extern const gr_mode gr_mode_face_alpha;
extern const gr_mode gr_mode_face_detail;
extern const gr_mode gr_mode_face_detail_alpha;
extern const gr_mode gr_mode_face_mul2x_equal;
extern const gr_mode gr_mode_face_flat_equal;
extern const gr_mode gr_mode_face_lightmap_clamp;
extern const gr_mode gr_mode_face_clamp_alpha;
extern const gr_mode gr_mode_face_lightmap_wrapu;
extern const gr_mode gr_mode_face_lightmap_wrapv;
extern const gr_mode gr_mode_clamp_additive;
