#pragma once

// The graphics front end: the screen, clip rectangle, colour, fog, gamma and
// the 2-D primitives. Every call is inert unless the Direct3D-class renderer
// (id 102) was started.

#include "ysdk/gr/gr_mode.h"
#include "ysdk/gr/gr_vertex.h"

#include <cstdint>

inline constexpr int GR_RENDERER_DIRECT3D = 102;
inline constexpr int GR_RENDERER_DIRECT3D_ALT = 106;
inline constexpr int GR_RENDERER_SOFTWARE = 104;

inline constexpr int GR_WINDOWED = 200;
inline constexpr int GR_FULLSCREEN = 201;
inline constexpr int GR_WINDOW_AS_IS = 202;

struct gr_color {
    uint8_t r, g, b, a;
};

gr_color gr_color_ctor(int r, int g, int b, int a);
void gr_color_set(gr_color &c, int r, int g, int b, int a);

struct gr_screen_info {
    int max_w, max_h;
    int mode; // renderer id
    int window_mode;
    float aspect;
    int bits_per_pixel, bytes_per_pixel;
    int offset_x, offset_y;
    int clip_width, clip_height;
    int section_w, section_h;
    int clip_left, clip_right, clip_top, clip_bottom; // inclusive, from the clip origin
    gr_color current_color;
    int current_bitmap, current_bitmap2;
    uint8_t fog_on;
    gr_color fog_color;
    float fog_near, fog_far;
    float fog_scale;
    uint8_t tint_on;
    float tint_r, tint_g, tint_b;
    int zbias;
    int depth_kind; // 0 reversed z (>= passes, cleared to 0), 1 <= (cleared to 1), 2 none
};

extern gr_screen_info gr_screen;
extern int gr_gamma_table[256];
extern float gr_gamma;
extern int gr_gamma_percent;
// Clip polygons against the near plane in software before projecting.
extern uint8_t gr_projection_guard;
// The 3-D view's depth factor, which scales the fog distance.
extern float gr_fog_depth_factor;
// Stored by gr_init, without effect.
extern float gr_far_hint;
extern uint8_t gr_vsync_hint;

int gr_init(int w, int h, int bpp, int renderer, int window_mode, void *window, float far_hint,
            uint8_t vsync, int adapter, int backbuffer_format);
void gr_close();
// Start-up: the bitmap manager's texture, page-in and drawing services.
void gr_install();

int gr_screen_width();
int gr_screen_height();
int gr_get_renderer();
void gr_set_clip(int x, int y, int w, int h);
void gr_reset_clip();
void gr_get_clip(int *x, int *y, int *w, int *h);
int gr_clip_width();
int gr_clip_height();
void gr_clear();
void gr_flip();
void gr_zbuffer_clear(bool on);
void gr_noop();

void gr_set_color(int r, int g, int b, int a);
void gr_set_color_rec(const gr_color &c);
void gr_set_alpha(int a);
void gr_set_gamma(float gamma);
void gr_set_fog(bool on, int r, int g, int b, float fog_near, float fog_far);
void gr_set_zbias(int bias);
void gr_set_bitmap(int bm, int bm2);
bool gr_mode_supported(gr_mode mode);

void gr_rect(int x, int y, int w, int h, gr_mode mode);
void gr_rect_float(int x, int y, int w, int h);
void gr_line(float x1, float y1, float x2, float y2, gr_mode mode);
void gr_tmap(int n, gr_vertex **verts, int flags, gr_mode mode);
int gr_read_pixels(int x, int y, int w, int h, void *buffer);
void gr_set_mip_filter(bool linear);

// Bitmaps on the device.
struct gr_lock_info;
void gr_bitmap(int bm, int x, int y, gr_mode mode);
void gr_bitmap_part(int bm, int x, int y, int w, int h, int sx, int sy, gr_mode mode);
void gr_bitmap_ex(int bm, int x, int y, int w, int h, int sx, int sy, int sw, int sh, bool mirror_x,
                  bool mirror_y, gr_mode mode);
void gr_bitmap_rotated(int bm, float cx, float cy, float scale, float angle, gr_mode mode);
void gr_capture_to_bitmap(int x, int y, int w, int h, int bm);
void gr_bitmap_copy_region(int dst_x, int dst_y, int dst_bm, int src_x, int src_y, int w, int h,
                           int src_bm);
void gr_preload_texture(int bm);
void gr_texture_mark_dirty(int bm);
void gr_texture_add_ref(int bm);
void gr_texture_release(int bm);
bool gr_lock(int bm, int section, gr_lock_info *info, int mode);
void gr_unlock(gr_lock_info *info);
// The unlock of a lock that wrote only that rectangle (none when w or h is
// 0): only it goes to the device again.
void gr_unlock_rect(gr_lock_info *info, int x, int y, int w, int h);
void gr_bitmap_get_pixel(int bm, float u, float v, gr_color *out);
void gr_page_in_start();
void gr_page_in_end();
// Writes the clip rectangle as name.jpg or name.tga; false when nothing
// could be read or written.
bool gr_save_screen(const char *name, bool jpeg, int path_type);

// Depth written for a vertex at 1/z (nearer is larger) and the fog factor
// at view depth z (255 = no fog).
float gr_depth_scale(float one_over_z);
int gr_fog_byte(float z);
