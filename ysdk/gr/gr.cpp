/*
 * Holds the drawing state in gr_screen and hands drawing, texture locks and captures on to the
 * Direct3D layer when that renderer is active; otherwise those calls do nothing or return a
 * neutral answer. gr_init has to run first, since it sets the renderer mode that device() tests.
 * gr_set_clip then keeps the clip bounds that lines, boxes and unscaled bitmaps are cut to before
 * they are passed on. gr_install plugs the texture and paging functions into the bitmap manager.
 * Captures travel the other way: pixels are read back, converted, and stored in a bitmap or an
 * image file.
 */
#include "ysdk/gr/gr.h"

#include "platform/fs/plat_fs.h"
#include "platform/window/plat_window.h"
#include "ysdk/bmpman/bmconvert.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/bmpman/jpegwrite.h"
#include "ysdk/bmpman/targautils.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/os/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Shared by every drawing call here. The clip bounds are inclusive and relative to offset_x and
// offset_y, so a position on the screen is offset plus bound.
gr_screen_info gr_screen;
int gr_gamma_table[256];
float gr_gamma = 1.0f;
int gr_gamma_percent = 100;
uint8_t gr_projection_guard = 0;
// Far clipping off: 0.98 / 31.25.
float gr_fog_depth_factor = 0.98f / 31.25f;
float gr_far_hint = 0.0f;
uint8_t gr_vsync_hint = 0;

namespace {

bool device() {
    return gr_screen.mode == GR_RENDERER_DIRECT3D;
}

} // namespace

// Each channel keeps only its low 8 bits and is not clamped: 256 becomes 0 and -1 becomes 255.
gr_color gr_color_ctor(int r, int g, int b, int a) {
    return gr_color{(uint8_t)r, (uint8_t)g, (uint8_t)b, (uint8_t)a};
}

void gr_color_set(gr_color &c, int r, int g, int b, int a) {
    c = gr_color_ctor(r, g, b, a);
}

// The order matters: the size and mode go into gr_screen first, the device is created next, and
// only then do the fog, gamma and clip setters run, because each of them forwards its state to the
// device.
int gr_init(int w, int h, int bpp, int renderer, int window_mode, void *window, float far_hint,
            uint8_t vsync, int adapter, int backbuffer_format) {
    // Colour and z bias start at zero, so a first gr_set_zbias(0) or an all-zero gr_set_color
    // returns early without telling the device.
    std::memset(&gr_screen, 0, sizeof gr_screen);
    // Both Direct3D values are folded into one, so device() needs a single comparison.
    gr_screen.mode = renderer == GR_RENDERER_DIRECT3D_ALT ? GR_RENDERER_DIRECT3D : renderer;
    gr_screen.bits_per_pixel = bpp;
    gr_screen.bytes_per_pixel = bpp / 8;
    gr_screen.window_mode = window_mode;
    gr_screen.max_w = gr_screen.clip_width = w;
    gr_screen.max_h = gr_screen.clip_height = h;
    gr_screen.aspect = 1.0f;
    gr_screen.clip_right = w - 1;
    gr_screen.clip_bottom = h - 1;
    gr_screen.depth_kind = 1;
    gr_screen.current_bitmap = gr_screen.current_bitmap2 = -1;
    gr_screen.fog_near = 0.0f;
    gr_screen.fog_far = 60.0f;
    gr_far_hint = far_hint;
    gr_vsync_hint = vsync;

    // These sizes stand if the call leaves them untouched, and they keep dh from being zero in the
    // divisions below.
    int dw = 640, dh = 480;
    plat_window_desktop_size(&dw, &dh);
    switch (window_mode) {
    case GR_WINDOWED:
        plat_window_show(w, h, PLAT_WINDOW_WINDOWED);
        // The ratio is measured against 4:3, so a 640x480 desktop gives 1.0 and 1920x1080 gives
        // about 1.33. A window is shown on the desktop's pixels, hence the desktop size here and
        // the requested w and h in the fullscreen case.
        gr_screen.aspect = 0.75f * dw / dh;
        break;
    case GR_FULLSCREEN:
        plat_window_show(w, h, PLAT_WINDOW_FULLSCREEN);
        gr_screen.aspect = 0.75f * w / h;
        break;
    case GR_WINDOW_AS_IS:
        gr_screen.aspect = 0.75f * dw / dh;
        break;
    default:
        ERROR_FATAL("Invalid window_mode passed to gr_init\n");
    }
    gr_projection_guard = 1;

    if (device()) gr_direct3d_init(window, 0, adapter, backbuffer_format);

    // The first call passes the range check and so fills fog_scale, 255 / (0.03136 * 60) or about
    // 135.5. The second switches fog off; its negative range fails the check, so the 0 to 60 range
    // and the scale stay usable.
    gr_set_fog(true, 0, 0, 0, 0.0f, 60.0f);
    gr_set_fog(false, 0, 0, 0, -1.0f, -1.0f);
    gr_set_gamma(1.0f);
    gr_reset_clip();
    gr_clear();
    if (window) gr_flip();
    return 0;
}

// Nothing to draw on before gr_init.
static void draw_bitmap_when_ready(bm_handle bm, int x, int y, bool scaled) {
    if (gr_screen.mode) gr_bitmap(bm, x, y, scaled ? gr_mode_bitmap_scaled : gr_mode_bitmap_fade);
}

// Starts from the services already installed and replaces only the texture, paging and draw
// members, so the others survive the write back.
void gr_install() {
    bm_services s = bm_get_installed_services();
    gr_direct3d_texture_serve(s);
    s.page_in_start = gr_page_in_start;
    s.page_in_end = gr_page_in_end;
    s.draw = draw_bitmap_when_ready;
    bm_set_services(s);
}

void gr_close() {
    if (device()) gr_direct3d_close();
    // The font textures stay with the bitmap manager.
    gr_font_close();
}

int gr_screen_width() {
    return gr_screen.max_w;
}
int gr_screen_height() {
    return gr_screen.max_h;
}
int gr_get_renderer() {
    return gr_screen.mode;
}

void gr_noop() {}

// The offset is kept exactly as given, even when negative; only the bounds are trimmed. gr_line,
// gr_rect and the unscaled bitmap calls all rely on these bounds.
void gr_set_clip(int x, int y, int w, int h) {
    gr_noop();
    gr_screen.offset_x = x;
    gr_screen.offset_y = y;
    // Trim so that the absolute rectangle stays on the screen; a rectangle
    // wholly off one side becomes a strip on the nearest edge.
    auto trim = [](int pos, int size, int max, int &lo, int &hi) {
        // With a 640 wide screen, pos -10 and size 100 give lo 10 and hi 99, which is 0 to 89 on
        // the screen. Pos 600 and size 100 give 0 to 39, which is 600 to 639.
        lo = 0;
        hi = size - 1;
        if (pos < 0)
            lo = -pos;
        else if (pos > max - 1)
            lo = max - 1 - pos;
        // For a rectangle wholly off the screen hi meets lo, so the strip is one pixel wide: pos
        // 700 on a 640 wide screen makes both -61, which is column 639.
        if (pos + size - 1 < 0)
            hi = -pos;
        else if (pos + size - 1 >= max - 1)
            hi = max - 1 - pos;
    };
    trim(x, w, gr_screen.max_w, gr_screen.clip_left, gr_screen.clip_right);
    trim(y, h, gr_screen.max_h, gr_screen.clip_top, gr_screen.clip_bottom);
    gr_screen.clip_width = gr_screen.clip_right - gr_screen.clip_left + 1;
    gr_screen.clip_height = gr_screen.clip_bottom - gr_screen.clip_top + 1;
    if (device()) gr_direct3d_set_viewport();
}

void gr_reset_clip() {
    gr_set_clip(0, 0, gr_screen.max_w, gr_screen.max_h);
}

// Returns the offset as it was set but the size after trimming: a clip set with x -10 and w 100
// reads back as -10 and 90. Null pointers are skipped.
void gr_get_clip(int *x, int *y, int *w, int *h) {
    if (x) *x = gr_screen.offset_x;
    if (y) *y = gr_screen.offset_y;
    if (w) *w = gr_screen.clip_width;
    if (h) *h = gr_screen.clip_height;
}

int gr_clip_width() {
    return gr_screen.clip_width;
}
int gr_clip_height() {
    return gr_screen.clip_height;
}

void gr_clear() {
    if (device()) gr_direct3d_clear();
}

// The clip is back to the full screen after each flip, so a caller that wants a smaller one must
// set it again for the next frame.
void gr_flip() {
    gr_noop();
    gr_reset_clip();
    if (device()) gr_direct3d_flip();
}

void gr_zbuffer_clear(bool on) {
    if (on && device() && gr_screen.depth_kind != 2) gr_direct3d_zbuffer_clear();
}

void gr_set_color(int r, int g, int b, int a) {
    gr_color &c = gr_screen.current_color;
    // An unchanged colour is not announced to the device. The comparison uses the full ints, so an
    // argument outside 0 to 255 never matches and goes through each time.
    if (c.r == r && c.g == g && c.b == b && c.a == a) return;
    gr_color_set(c, r, g, b, a);
    if (device()) gr_direct3d_color_changed();
}

void gr_set_color_rec(const gr_color &c) {
    gr_set_color(c.r, c.g, c.b, c.a);
}

void gr_set_alpha(int a) {
    const gr_color &c = gr_screen.current_color;
    gr_set_color(c.r, c.g, c.b, a);
}

// Each entry is 255 * (i / 255) ^ (1 / gamma), cut to a whole number. With gamma 2.2 entry 128
// becomes 186, so higher values brighten the middle tones.
void gr_set_gamma(float gamma) {
    gamma = std::clamp(gamma, 0.7f, 2.2f);
    gr_gamma = gamma;
    gr_gamma_percent = (int)(gamma * 100.0f);
    const float r = 1.0f / 255.0f;
    const float inv = 1.0f / gamma;
    for (int i = 0; i < 256; i++) {
        int v = (int)(255.0f * std::pow((float)i * r, inv));
        gr_gamma_table[i] = std::clamp(v, 0, 255);
    }
    // The texture layer takes bytes. The entries were clamped to 0 to 255 above, so narrowing them
    // loses nothing.
    if (device()) {
        uint8_t bytes[256];
        for (int i = 0; i < 256; i++)
            bytes[i] = (uint8_t)gr_gamma_table[i];
        gr_direct3d_texture_set_gamma_table(bytes);
        gr_direct3d_set_gamma_ramp();
    }
}

void gr_set_fog(bool on, int r, int g, int b, float fog_near, float fog_far) {
    gr_screen.fog_color = gr_color_ctor(r, g, b, 255);
    gr_screen.fog_on = on;
    // The colour and the on flag are always taken, but the range and scale change only for an
    // enabled fog with an ordered, non-negative range. Anything else leaves the previous range in
    // force.
    if (on && fog_near >= 0.0f && fog_near <= fog_far) {
        gr_screen.fog_near = fog_near;
        gr_screen.fog_far = fog_far;
        gr_screen.fog_scale = 255.0f / (gr_fog_depth_factor * fog_far);
    }
    if (device()) gr_direct3d_set_fog();
}

void gr_set_zbias(int bias) {
    // Clamped before the comparison, so asking for 20 while the bias is already 16 costs no device
    // call.
    bias = std::clamp(bias, 0, 16);
    if (bias == gr_screen.zbias) return;
    gr_screen.zbias = bias;
    if (device()) gr_direct3d_set_zbias(bias);
}

void gr_set_bitmap(int bm, int bm2) {
    gr_screen.current_bitmap = bm;
    gr_screen.current_bitmap2 = bm2;
}

bool gr_mode_supported(gr_mode mode) {
    if (gr_screen.mode == GR_RENDERER_DIRECT3D) return gr_direct3d_mode_supported(mode);
    return gr_screen.mode == GR_RENDERER_SOFTWARE;
}

namespace {

// Orders the inclusive box, rejects it when it misses the clip bounds and
// clamps it to them.
bool clip_box(int &l, int &t, int &r, int &b) {
    // Works in clip-relative coordinates, before any offset is added. The swaps are needed because
    // a negative size puts the far corner before the near one.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (r < gr_screen.clip_left || l > gr_screen.clip_right || b < gr_screen.clip_top ||
        t > gr_screen.clip_bottom)
        return false;
    l = std::max(l, gr_screen.clip_left);
    r = std::min(r, gr_screen.clip_right);
    t = std::max(t, gr_screen.clip_top);
    b = std::min(b, gr_screen.clip_bottom);
    return true;
}

// The last pixel covered, counting p itself: p 10 with size 5 gives 14, and with size -5 gives 6,
// five pixels either way.
int far_corner(int p, int size) {
    return size > 0 ? p + size - 1 : p + size + 1;
}

} // namespace

void gr_rect(int x, int y, int w, int h, gr_mode mode) {
    if (!device()) return;
    int l = x, t = y, r = far_corner(x, w), b = far_corner(y, h);
    if (!clip_box(l, t, r, b)) return;
    // A filled box has no texture. The caller's current bitmap is replaced and not put back.
    gr_set_bitmap(-1, -1);
    float x1 = (float)(l + gr_screen.offset_x), y1 = (float)(t + gr_screen.offset_y);
    // The inclusive box turns into edges, so the far side needs one more: pixels 10 to 14 span
    // 10.0 to 15.0.
    float x2 = (float)(r + 1 + gr_screen.offset_x), y2 = (float)(b + 1 + gr_screen.offset_y);
    gr_vertex v[4] = {};
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    gr_vertex *p[4];
    for (int i = 0; i < 4; i++) {
        v[i].sx = xs[i];
        v[i].sy = ys[i];
        v[i].rhw = 1.0f;
        v[i].flags = GR_VERTEX_PROJECTED;
        p[i] = &v[i];
    }
    gr_tmap(4, p, 0, mode);
}

// The box is clipped before its sides are drawn, so one that is partly outside still shows four
// sides, with the cut ones lying on the clip edge. The corners stay clip-relative, as gr_line
// expects.
void gr_rect_float(int x, int y, int w, int h) {
    if (!device()) return;
    int l = x, t = y, r = far_corner(x, w), b = far_corner(y, h);
    if (!clip_box(l, t, r, b)) return;
    float fl = (float)l, ft = (float)t, fr = (float)r, fb = (float)b;
    gr_line(fl, ft, fr, ft, gr_mode_flat_alpha);
    gr_line(fr, ft, fr, fb, gr_mode_flat_alpha);
    gr_line(fl, fb, fr, fb, gr_mode_flat_alpha);
    gr_line(fl, ft, fl, fb, gr_mode_flat_alpha);
}

void gr_line(float x1, float y1, float x2, float y2, gr_mode mode) {
    if (!device()) return;
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Cut the segment to the clip bounds, moving along it.
    float t0 = 0.0f, t1 = 1.0f, dx = x2 - x1, dy = y2 - y1;
    // One call per clip edge, narrowing the kept part t0 to t1 of the segment. A negative p means
    // the line enters across that edge and raises t0; a positive p means it leaves and lowers t1.
    // A zero p runs parallel to the edge and survives only on its inner side. From x -100 to 300
    // with the left bound at 0, t is 100 / 400, so t0 becomes 0.25 and the line starts at x 0.
    auto cut = [&](float p, float q) {
        if (p == 0.0f) return q >= 0.0f;
        float t = q / p;
        if (p < 0.0f) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    if (!cut(-dx, x1 - gr_screen.clip_left) || !cut(dx, gr_screen.clip_right - x1) ||
        !cut(-dy, y1 - gr_screen.clip_top) || !cut(dy, gr_screen.clip_bottom - y1))
        return;
    float ax = x1 + t0 * dx, ay = y1 + t0 * dy, bx = x1 + t1 * dx, by = y1 + t1 * dy;
    gr_direct3d_line(ax, ay, bx, by, mode);
}

void gr_tmap(int n, gr_vertex **verts, int flags, gr_mode mode) {
    if (device()) gr_direct3d_tmap(n, verts, flags, mode);
}

// Returns the bitmap format of the pixels written, or 0 when nothing was read; callers must test
// it before converting. The callers here provide 4 bytes per pixel.
int gr_read_pixels(int x, int y, int w, int h, void *buffer) {
    return device() ? gr_direct3d_read_pixels(x, y, w, h, buffer) : 0;
}

void gr_set_mip_filter(bool linear) {
    if (device()) gr_direct3d_set_mip_filter(linear ? 1 : 0);
}

float gr_depth_scale(float one_over_z) {
    return one_over_z * 0.000588f;
}

int gr_fog_byte(float z) {
    // 255 means no fog and 0 full fog. With fog_far 60 the scale is about 135.5, so z 1 gives 119
    // and the value reaches 0 near z 1.88.
    const float f = 255.0f - z * gr_screen.fog_scale;
    // A depth that is not a number (drawn from values that overflowed)
    // takes full fog rather than an undefined conversion.
    if (!(f > 0.0f)) return 0;
    return (int)std::nearbyint(std::min(f, 255.0f));
}

namespace {

// Cuts a w x h destination at (x, y) with its source at (sx, sy) to the clip
// bounds, moving the source by what is cut. False when nothing is left.
bool clip_blit(int &x, int &y, int &w, int &h, int &sx, int &sy) {
    // The source moves pixel for pixel with the destination, so this suits unscaled copies only.
    // With clip_left 0, x -5 and w 20 become x 0, w 15 and sx 5.
    if (x < gr_screen.clip_left) {
        sx += gr_screen.clip_left - x;
        w -= gr_screen.clip_left - x;
        x = gr_screen.clip_left;
    }
    if (y < gr_screen.clip_top) {
        sy += gr_screen.clip_top - y;
        h -= gr_screen.clip_top - y;
        y = gr_screen.clip_top;
    }
    // Cutting the right and bottom shortens the size and leaves the source start alone. A
    // destination wholly past the edge ends with a size below 1 and is rejected.
    w = std::min(w, gr_screen.clip_right - x + 1);
    h = std::min(h, gr_screen.clip_bottom - y + 1);
    return w >= 1 && h >= 1;
}

} // namespace

void gr_bitmap(int bm, int x, int y, gr_mode mode) {
    if (!device()) return;
    int w = 0, h = 0, sx = 0, sy = 0;
    bm_get_size(bm, &w, &h);
    if (!clip_blit(x, y, w, h, sx, sy)) return;
    gr_direct3d_bitmap(bm, x, y, w, h, sx, sy, w, h, false, false, mode);
}

// The source is first fitted to the bitmap and the result then cut to the screen. With sx -4, x 10
// and w 20 the copy becomes sx 0, x 14 and w 16.
void gr_bitmap_part(int bm, int x, int y, int w, int h, int sx, int sy, gr_mode mode) {
    if (!device()) return;
    int bw = 0, bh = 0;
    bm_get_size(bm, &bw, &bh);
    // A source before the bitmap's corner moves the destination instead.
    if (sx < 0) {
        x -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, bw - sx);
    h = std::min(h, bh - sy);
    if (w < 1 || h < 1 || !clip_blit(x, y, w, h, sx, sy)) return;
    gr_direct3d_bitmap(bm, x, y, w, h, sx, sy, w, h, false, false, mode);
}

// Passed on without clipping here: source and destination sizes may differ, and the one-to-one
// shift in clip_blit would pick the wrong source pixels.
void gr_bitmap_ex(int bm, int x, int y, int w, int h, int sx, int sy, int sw, int sh, bool mirror_x,
                  bool mirror_y, gr_mode mode) {
    if (device()) gr_direct3d_bitmap(bm, x, y, w, h, sx, sy, sw, sh, mirror_x, mirror_y, mode);
}

// Turns the scaled bitmap about its centre, which lands on (cx, cy). The angle is in radians, and
// as y grows downward a positive one turns clockwise. The clip offset is not added to the centre.
void gr_bitmap_rotated(int bm, float cx, float cy, float scale, float angle, gr_mode mode) {
    if (!device()) return;
    gr_set_bitmap(bm, -1);
    int w = 0, h = 0;
    bm_get_size(bm, &w, &h);
    float hw = scale * (float)w / 2.0f, hh = scale * (float)h / 2.0f;
    float c = std::cos(angle), s = std::sin(angle);
    const float xs[4] = {-hw, hw, hw, -hw}, ys[4] = {-hh, -hh, hh, hh};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    gr_vertex v[4] = {};
    gr_vertex *p[4];
    for (int i = 0; i < 4; i++) {
        v[i].sx = xs[i] * c - ys[i] * s + cx;
        v[i].sy = xs[i] * s + ys[i] * c + cy;
        v[i].u = us[i];
        v[i].v = vs[i];
        v[i].rhw = 1.0f;
        v[i].flags = GR_VERTEX_PROJECTED;
        // The corners are handed over in reverse, the opposite winding to the one gr_rect uses.
        p[3 - i] = &v[i];
    }
    gr_tmap(4, p, GR_TMAP_UV, mode);
}

// Once the lock succeeds every path must reach gr_unlock, so a failed read only skips the copy
// instead of returning.
void gr_capture_to_bitmap(int x, int y, int w, int h, int bm) {
    if (!device()) return;
    gr_lock_info info{};
    if (!gr_lock(bm, 0, &info, 2)) return;
    int bw = 0, bh = 0;
    bm_get_size(bm, &bw, &bh);
    w = std::min(w, bw);
    h = std::min(h, bh);
    // Sized from the whole bitmap at 4 bytes per pixel. As w and h are limited to the bitmap just
    // above, the read always fits.
    std::vector<uint8_t> scratch((size_t)std::max(bw, 1) * std::max(bh, 1) * 4);
    int fmt = w > 0 && h > 0 ? gr_read_pixels(x, y, w, h, scratch.data()) : 0;
    // Every fourth byte is alpha; the captured picture is made opaque whatever the screen held
    // there.
    if (fmt == BM_FORMAT_BGRA32)
        for (size_t i = 3; i < (size_t)w * h * 4; i += 4)
            scratch[i] = 255;
    int src_bpp = bm_bytes_per_pixel(fmt), dst_bpp = bm_bytes_per_pixel(info.format);
    // Row by row: the lock has its own pitch.
    for (int row = 0; fmt && src_bpp && dst_bpp && row < std::min(h, info.height); row++)
        bm_convert_pixels(info.pixels + (size_t)row * info.pitch, info.format,
                          scratch.data() + (size_t)row * w * src_bpp, fmt, std::min(w, info.width));
    gr_unlock(&info);
}

// Copies pixels between two bitmaps without converting them: a destination section whose format
// differs from the source is left as it was. Only section 0 of the source is read, while all
// sections of the destination are visited.
void gr_bitmap_copy_region(int dst_x, int dst_y, int dst_bm, int src_x, int src_y, int w, int h,
                           int src_bm) {
    if (!device() || w <= 0 || h <= 0) return;
    int sections = gr_direct3d_get_section_count(dst_bm);
    for (int sec = 0; sec < sections; sec++) {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        gr_direct3d_get_section_rect(dst_bm, sec, &sx, &sy, &sw, &sh);
        // Only columns are tested here; sections that miss the region vertically lose all their
        // rows in the loop below.
        if (sx + sw <= dst_x || sx >= dst_x + w) continue;
        gr_lock_info dst{}, src{};
        // Locked for read and write, as the region may cover only part of the section and the
        // remaining pixels must be kept.
        if (!gr_lock(dst_bm, sec, &dst, 1)) continue;
        if (!gr_lock(src_bm, 0, &src, 0)) {
            gr_unlock(&dst);
            continue;
        }
        int bpp = bm_bytes_per_pixel(dst.format);
        if (dst.format == src.format && bpp > 0) {
            for (int row = 0; row < h; row++) {
                int ty = dst_y + row - sy, fy = src_y + row;
                if (ty < 0 || ty >= dst.height || fy < 0 || fy >= src.height) continue;
                for (int col = 0; col < w; col++) {
                    // Translates from bitmap to section columns. For a section starting at x 256
                    // and dst_x 250, columns 0 to 5 come out negative and are skipped, and column
                    // 6 lands on tx 0.
                    int tx = dst_x + col - sx, fx = src_x + col;
                    if (tx < 0 || tx >= dst.width || fx < 0 || fx >= src.width) continue;
                    std::memcpy(dst.pixels + (size_t)ty * dst.pitch + (size_t)tx * bpp,
                                src.pixels + (size_t)fy * src.pitch + (size_t)fx * bpp, bpp);
                }
            }
        }
        gr_unlock(&src);
        gr_unlock(&dst);
    }
}

void gr_preload_texture(int bm) {
    if (device()) gr_direct3d_preload_texture(bm);
}

void gr_texture_mark_dirty(int bm) {
    if (device()) gr_direct3d_texture_mark_dirty(bm);
}

void gr_texture_add_ref(int bm) {
    if (device()) gr_direct3d_texture_add_ref(bm);
}

void gr_texture_release(int bm) {
    if (device()) gr_direct3d_texture_release(bm);
}

bool gr_lock(int bm, int section, gr_lock_info *info, int mode) {
    // gr_direct3d_lock has no mode argument and can learn it only through info, so it is stored
    // before the call.
    info->mode = mode;
    return device() && gr_direct3d_lock(bm, section, info);
}

void gr_unlock(gr_lock_info *info) {
    if (device()) gr_direct3d_unlock(info);
}

void gr_unlock_rect(gr_lock_info *info, int x, int y, int w, int h) {
    if (device()) gr_direct3d_unlock_rect(info, x, y, w, h);
}

// Without a device the answer is opaque white, so out is filled on both paths.
void gr_bitmap_get_pixel(int bm, float u, float v, gr_color *out) {
    if (!device()) {
        *out = gr_color_ctor(255, 255, 255, 255);
        return;
    }
    uint8_t c[4];
    gr_direct3d_get_texel(bm, u, v, c);
    *out = gr_color_ctor(c[0], c[1], c[2], c[3]);
}

// Mipmapping stays on from here until gr_page_in_end, so the two calls belong together.
void gr_page_in_start() {
    gr_direct3d_texture_page_in_start();
    bm_set_mipmapping(true);
}

void gr_page_in_end() {
    gr_direct3d_texture_page_in_end(false);
    bm_set_mipmapping(false);
    // The page-in dropped the textures the fonts were packed into.
    if (gr_screen.mode != GR_RENDERER_SOFTWARE) gr_font_forget_bitmaps();
}

namespace {

// Rows of 3-byte b, g, r pixels from any screen format.
std::vector<uint8_t> to_bgr(const uint8_t *px, int fmt, int count) {
    std::vector<uint8_t> out((size_t)count * 3);
    int bpp = bm_bytes_per_pixel(fmt);
    for (int i = 0; i < count; i++) {
        uint8_t bgra[4];
        bm_pixel_to_bgra(px + (size_t)i * bpp, fmt, nullptr, bgra);
        std::memcpy(&out[(size_t)i * 3], bgra, 3);
    }
    return out;
}

} // namespace

// Saves the current clip rectangle, not necessarily the whole screen. name comes without an
// extension, which is added here. False means an empty clip, no memory for the read, no readable
// pixels or a failed write.
bool gr_save_screen(const char *name, bool jpeg, int path_type) {
    int w = gr_screen.clip_width, h = gr_screen.clip_height;
    if (w <= 0 || h <= 0) return false;
    std::vector<uint8_t> buf;
    try {
        buf.resize((size_t)w * h * 4);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Triangles still waiting in the batch must be drawn before the read, or they would be absent
    // from the picture.
    if (device()) gr_direct3d_flush_batch();
    // The clip rectangle where it is on the screen, offset included.
    int fmt = gr_read_pixels(gr_screen.offset_x + gr_screen.clip_left,
                             gr_screen.offset_y + gr_screen.clip_top, w, h, buf.data());
    if (!fmt || !bm_bytes_per_pixel(fmt)) return false;
    // Every format goes through its own conversion to b, g, r first.
    std::vector<uint8_t> bgr = to_bgr(buf.data(), fmt, w * h);
    if (jpeg) {
        // The JPEG writer is given r, g, b, while the targa path below keeps b, g, r.
        for (size_t i = 0; i < bgr.size(); i += 3)
            std::swap(bgr[i], bgr[i + 2]);
        // Into the same folder a targa shot goes to.
        std::string file = std::string(name) + ".jpg";
        // If the path cannot be built or resolved, file keeps the plain name with its extension
        // and is written under that.
        char path[YFILE_PATH_SIZE + 64], host[1024];
        if (yfile_build_path(path_type, file.c_str(), path, sizeof path) &&
            plat_resolve_path(path, host, sizeof host))
            file = host;
        return jpeg_write_file(file.c_str(), bgr.data(), w, h);
    }
    std::string file = std::string(name) + ".tga";
    std::vector<uint8_t> row(tga_rle_max_size(w, 3) + (size_t)w * 8);
    yfile f;
    yfile_ctor(f);
    bool written = false;
    if (yfile_open(f, file.c_str(), YFILE_WRITE, path_type) == YFILE_OK) {
        tga_header hd{};
        // Type 10 is run-length encoded true colour, matching the rows encoded below.
        hd.image_type = 10;
        hd.width = (int16_t)w;
        hd.height = (int16_t)h;
        hd.bpp = 24;
        uint8_t head[TGA_HEADER_SIZE];
        tga_build_header(head, hd);
        yfile_write(f, head, TGA_HEADER_SIZE);
        // Targa rows run from the bottom up by default, so the last screen row is written first.
        // Each row is encoded on its own, which lets one row buffer serve them all.
        for (int r = h - 1; r >= 0; r--) {
            int n = tga_rle_encode(row.data(), &bgr[(size_t)r * w * 3], 3, 3, w * 3);
            yfile_write(f, row.data(), n);
        }
        // A failed write stays on the file and is told by its close.
        written = yfile_close(f) == YFILE_OK;
    }
    yfile_dtor(f);
    return written;
}
