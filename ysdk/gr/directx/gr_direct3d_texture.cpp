/*
 * Makes device textures from bitmap pixels on demand and keeps track of which are bound. Each
 * bitmap slot has one record; ready_record rebuilds it when it is missing, dirty or made for
 * another handle, and gr_direct3d_set_texture binds one of its sections to a stage. A bitmap over
 * the device's size limit is cut into sections, each with a texture of its own. The stages array
 * mirrors the device's bindings, so a repeated request skips the device call. Until
 * gr_direct3d_texture_init has run there are no records and lookups fail.
 */
#include "ysdk/gr/directx/gr_direct3d_texture.h"

#include "platform/gfx/plat_gfx.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/os/error.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// What a stage holds. A slot of -1 means nothing, and u and v keep the section's scales so that a
// repeated request can return them without the record.
struct stage_binding {
    bool in_use;
    int stage;
    int slot;
    int section;
    float u, v;
};

// Indexed by bitmap slot. Null before gr_direct3d_texture_init and after
// gr_direct3d_texture_close.
gr_texture_record *records = nullptr;
stage_binding stages[2];
// Sum of the bytes fields of all live sections, which count two bytes per texel whatever the
// format.
int texture_memory = 0;
plat_gfx_format fmt_nonalpha = PLAT_FMT_NONE, fmt_1555 = PLAT_FMT_NONE, fmt_alpha = PLAT_FMT_NONE;
gr_direct3d_batch_hooks batch = {nullptr, nullptr, nullptr};
// Applied only to the values of 8-bit alpha bitmaps.
uint8_t gamma_table[256];

bool batch_suspended() {
    return batch.suspended && batch.suspended();
}
void batch_begin() {
    if (batch.begin_triangles) batch.begin_triangles();
}

// Takes the first entry the device has, so lists go from most to least wanted. The format's value
// is its bit number in the capability mask.
plat_gfx_format first_supported(const plat_gfx_format *list, int n) {
    unsigned have = plat_gfx_get_caps().texture_formats;
    for (int i = 0; i < n; i++)
        if (have & (1u << list[i])) return list[i];
    return PLAT_FMT_NONE;
}

// Paletted bitmaps use the alpha format because their colours are expanded on conversion. Formats
// not listed give PLAT_FMT_NONE, and then no texture is made.
plat_gfx_format texture_format_for(int bm_format) {
    switch (bm_format) {
    case BM_FORMAT_PAL8:
    case BM_FORMAT_ALPHA8:
    case BM_FORMAT_4444:
    case BM_FORMAT_BGRA32:
        return fmt_alpha;
    case BM_FORMAT_565:
    case BM_FORMAT_BGR24:
        return fmt_nonalpha;
    case BM_FORMAT_1555:
        return fmt_1555;
    default:
        return PLAT_FMT_NONE;
    }
}

// Names the bitmap format with the same texel layout, for callers that write into a locked
// texture. Zero means there is none.
int lock_format(plat_gfx_format f) {
    switch (f) {
    case PLAT_FMT_RGB565:
        return BM_FORMAT_565;
    case PLAT_FMT_XRGB1555:
    case PLAT_FMT_ARGB1555:
        return BM_FORMAT_1555;
    case PLAT_FMT_ARGB4444:
        return BM_FORMAT_4444;
    case PLAT_FMT_ARGB8888:
    case PLAT_FMT_XRGB8888:
        return BM_FORMAT_BGRA32;
    default:
        return 0;
    }
}

// Gives null when there are no records or the slot is out of range, so callers need only this one
// check.
gr_texture_record *record_of_slot(int slot) {
    return records && slot >= 0 && slot < BM_MAX_BITMAPS ? &records[slot] : nullptr;
}

// Divisor and shift of each channel (b, g, r, a) in a texture format.
struct channel_layout {
    int div[4];
    int shift[4];
    int bytes;
};

// The divisors squeeze 0 to 255 into the channel's bits: 255 / 8 = 31 for five bits, 255 / 4 = 63
// for six, 255 / 17 = 15 for four. A divisor of 255 sets the single alpha bit only at full alpha,
// and 0 marks a channel the format lacks.
bool layout_of(plat_gfx_format f, channel_layout *l) {
    switch (f) {
    case PLAT_FMT_RGB565:
        *l = {{8, 4, 8, 0}, {0, 5, 11, 0}, 2};
        return true;
    case PLAT_FMT_XRGB1555:
    case PLAT_FMT_ARGB1555:
        *l = {{8, 8, 8, 255}, {0, 5, 10, 15}, 2};
        return true;
    case PLAT_FMT_ARGB4444:
        *l = {{17, 17, 17, 17}, {0, 4, 8, 12}, 2};
        return true;
    case PLAT_FMT_ARGB8888:
    case PLAT_FMT_XRGB8888:
        *l = {{1, 1, 1, 1}, {0, 8, 16, 24}, 4};
        return true;
    default:
        return false;
    }
}

// Converts the section's pixels into one texture level; the rest of the
// level is zero. No pixels leaves the whole level zero.
bool convert_level(int tex, int level, const uint8_t *pixels, const uint8_t *palette, int row_len,
                   int format, int sx, int sy, int sw, int sh) {
    int pitch = 0, tw = 0, th = 0;
    plat_gfx_format tf;
    if (!plat_gfx_texture_size(tex, level, &tw, &th, &tf)) return false;
    auto *dst = static_cast<uint8_t *>(plat_gfx_texture_lock(tex, level, &pitch));
    if (!dst) return false;
    channel_layout l;
    if (!layout_of(tf, &l)) ERROR_FATAL("Unsupported texture format found.");
    const int sbpp = bm_bytes_per_pixel(format);
    for (int y = 0; y < th; y++) {
        // The device's pitch may be wider than the row's texels, so rows are found by pitch and
        // not by width.
        uint8_t *row = dst + size_t(y) * size_t(pitch);
        std::memset(row, 0, size_t(tw) * size_t(l.bytes));
        if (!pixels || y >= sh) continue;
        // Steps through the whole bitmap's rows, not the section's: with row_len 300 and sx 256,
        // row 2 of a section at sy 0 starts at pixel 2 * 300 + 256 = 856.
        const uint8_t *src = pixels + (size_t(sy + y) * size_t(row_len) + size_t(sx)) * sbpp;
        for (int x = 0; x < sw && x < tw; x++, src += sbpp) {
            uint8_t *d = row + size_t(x) * size_t(l.bytes);
            // These texels are copied byte for byte, with no change of channel layout.
            if (format == BM_FORMAT_NATIVE16) {
                d[0] = src[0];
                d[1] = src[1];
                continue;
            }
            uint8_t c[4];
            // Alpha-only bitmaps become white with gamma-corrected alpha, so the vertex colour can
            // tint them.
            if (format == BM_FORMAT_ALPHA8) {
                c[0] = c[1] = c[2] = 255;
                c[3] = gamma_table[src[0]];
            } else {
                bm_pixel_to_bgra(src, format, palette, c);
            }
            // Opaque red in PLAT_FMT_ARGB4444 gives 15 << 8 for red and 15 << 12 for alpha,
            // together 0xFF00.
            uint32_t texel = 0;
            for (int k = 0; k < 4; k++)
                if (l.div[k]) texel |= uint32_t(c[k] / l.div[k]) << l.shift[k];
            // Written low byte first, whatever the byte order of the machine.
            for (int b = 0; b < l.bytes; b++)
                d[b] = uint8_t(texel >> (8 * b));
        }
    }
    plat_gfx_texture_unlock(tex, level);
    return true;
}

// Gives 512 for 300, and 1 for zero or less. It stops at 65536.
int pow2_at_least(int v) {
    int p = 1;
    while (p < v && p < (1 << 16))
        p <<= 1;
    return p;
}

// The largest section the device takes. A reported limit below 16 is not believed, and 256 is used
// instead.
void section_size(int *w, int *h) {
    const plat_gfx_caps &c = plat_gfx_get_caps();
    *w = c.max_texture_w < 16 ? 256 : c.max_texture_w;
    *h = c.max_texture_h < 16 ? 256 : c.max_texture_h;
}

// Makes one section's texture, padded to what the device accepts. The section is filled in only
// after the pixels are converted, so a failure leaves it without a texture or a share in the
// memory count.
bool create_section(gr_texture_section *s, plat_gfx_format tf, const uint8_t *pixels,
                    const uint8_t *palette, int bm_w, int format) {
    const plat_gfx_caps &c = plat_gfx_get_caps();
    int max_w, max_h;
    section_size(&max_w, &max_h);
    int tw = c.pow2_only ? pow2_at_least(s->width) : s->width;
    int th = c.pow2_only ? pow2_at_least(s->height) : s->height;
    tw = tw < 16 ? 16 : tw > max_w ? max_w : tw;
    th = th < 16 ? 16 : th > max_h ? max_h : th;
    // Comes after the clamping, so the larger of the two final sides is used for both.
    if (c.square_only) tw = th = tw > th ? tw : th;
    int tex = plat_gfx_texture_create(tw, th, 1, tf);
    if (!tex) return false;
    if (!convert_level(tex, 0, pixels, palette, bm_w, format, s->x, s->y, s->width, s->height)) {
        plat_gfx_texture_release(tex);
        return false;
    }
    s->texture = tex;
    s->bytes = tw * th * 2;
    texture_memory += s->bytes;
    // The share of the texture that the section covers: 300 pixels in a texture 512 wide give
    // about 0.586.
    s->u_scale = float(s->width) / float(tw);
    s->v_scale = float(s->height) / float(th);
    return true;
}

bool is_pow2(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Builds one texture with all its mip levels. Both sides must be exact powers of two, since
// nothing is padded here. Every exit after a successful bm_lock calls bm_unload.
bool create_mipmapped(int handle, gr_texture_section *s, plat_gfx_format tf, int w, int h,
                      int levels) {
    if (!is_pow2(w) || !is_pow2(h)) return false;
    uint8_t *pixels, *palette;
    int format = bm_lock(handle, &pixels, &palette);
    if (!format) return false;
    int tex = plat_gfx_texture_create(w, h, levels, tf);
    if (!tex) {
        bm_unload(handle);
        return false;
    }
    const int bpp = bm_bytes_per_pixel(format);
    const uint8_t *level_px = pixels;
    int bytes = 0, lw = w, lh = h;
    for (int i = 0; i < levels; i++) {
        if (!convert_level(tex, i, level_px, palette, lw, format, 0, 0, lw, lh)) {
            plat_gfx_texture_release(tex);
            bm_unload(handle);
            return false;
        }
        bytes += lw * lh * 2;
        // Levels lie one after another in the bitmap's memory: a 64 by 32 level is followed 2048
        // pixels later by the 32 by 16 one. Sides halve but stop at 1.
        if (level_px) level_px += size_t(lw) * size_t(lh) * size_t(bpp);
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    bm_unload(handle);
    s->texture = tex;
    s->bytes = bytes;
    texture_memory += bytes;
    s->u_scale = s->v_scale = 1.0f;
    s->x = s->y = 0;
    s->width = w;
    s->height = h;
    return true;
}

// The record for whatever the handle currently shows, made when missing,
// made for another handle or dirty.
gr_texture_record *ready_record(int handle, int *slot_out) {
    int slot = bm_get_slot(handle);
    gr_texture_record *r = record_of_slot(slot);
    if (!r) return nullptr;
    // The test and the rebuild use the handle the slot reports now, not the one passed in.
    int slot_handle = bm_slot_handle(slot);
    if (r->handle < 0 || r->handle != slot_handle || r->dirty) {
        if (!gr_direct3d_texture_make(slot_handle, r)) return nullptr;
        r->dirty = 0;
    }
    if (slot_out) *slot_out = slot;
    return r;
}

// Installed as gr_direct3d_bind_texture. A negative handle unbinds the stage and leaves u and v as
// the caller had them.
void bind_service(int stage, int handle, float *u, float *v) {
    if (!gr_direct3d_set_texture(stage, handle, 0, u, v, true)) {
        // Nothing drawable: the stage draws untextured rather than with the
        // texture of the bitmap before.
        gr_direct3d_stage_unbind(stage);
        if (u) *u = 1.0f;
        if (v) *v = 1.0f;
    }
}

bool hook_suspended() {
    return gr_direct3d_batch_suspended != 0;
}
bool hook_open() {
    return gr_direct3d_batch_open != 0;
}
void hook_begin() {
    gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
}

} // namespace

void gr_direct3d_texture_set_batch_hooks(const gr_direct3d_batch_hooks &hooks) {
    batch = hooks;
}

// A null table gives the identity, which leaves alpha values unchanged.
void gr_direct3d_texture_set_gamma_table(const uint8_t *table) {
    for (int i = 0; i < 256; i++)
        gamma_table[i] = table ? table[i] : uint8_t(i);
}

void gr_direct3d_texture_init() {
    static const plat_gfx_format opaque[] = {PLAT_FMT_RGB565, PLAT_FMT_XRGB1555, PLAT_FMT_ARGB1555,
                                             PLAT_FMT_ARGB4444};
    static const plat_gfx_format one_bit[] = {PLAT_FMT_ARGB1555, PLAT_FMT_ARGB4444};
    static const plat_gfx_format alpha[] = {PLAT_FMT_ARGB4444};
    // The device start-up picks the three formats; without it, pick the same way.
    fmt_nonalpha =
        gr_direct3d_opaque_format ? gr_direct3d_opaque_format : first_supported(opaque, 4);
    fmt_1555 =
        gr_direct3d_argb1555_format ? gr_direct3d_argb1555_format : first_supported(one_bit, 2);
    fmt_alpha = gr_direct3d_alpha_format ? gr_direct3d_alpha_format : first_supported(alpha, 1);
    batch = {hook_suspended, hook_open, hook_begin};
    gr_direct3d_bind_texture = bind_service;
    gr_direct3d_texture_set_gamma_table(nullptr);
    // Started again: what the records held goes back to the device first.
    gr_direct3d_texture_page_in_end(true);
    std::free(records);
    records =
        static_cast<gr_texture_record *>(std::calloc(BM_MAX_BITMAPS, sizeof(gr_texture_record)));
    if (!records) ERROR_FATAL("Unable to allocate memory for bitmaps.");
    // The zeroed memory would read as handle 0, so each record is marked as belonging to no
    // bitmap.
    for (int i = 0; i < BM_MAX_BITMAPS; i++)
        records[i].handle = -1;
    for (int i = 0; i < 2; i++)
        stages[i] = {true, i, -1, -1, 1.0f, 1.0f};
    texture_memory = 0;
}

// Safe to call twice, as the second call finds no records. Clearing the bind pointer makes the
// mode code unbind directly on the device.
void gr_direct3d_texture_close() {
    if (!records) return;
    gr_direct3d_texture_page_in_end(true);
    std::free(records);
    records = nullptr;
    gr_direct3d_bind_texture = nullptr;
}

// The mode is stored because gr_direct3d_unlock reads it to decide whether anything has to be
// sent.
static bool lock_texture(bm_handle h, int section, gr_lock_info *info, int mode) {
    info->mode = mode;
    return gr_direct3d_lock(h, section, info);
}

// Without records the device's limits are not asked for, and 256 is reported.
static void texture_section_size(int *w, int *h) {
    if (records) {
        section_size(w, h);
    } else {
        *w = 256;
        *h = 256;
    }
}

// With bind false this makes the texture if need be but leaves the stage's binding alone.
static void preload_texture(bm_handle h) {
    gr_direct3d_set_texture(0, h, 0, nullptr, nullptr, false);
}

void gr_direct3d_texture_serve(bm_services &s) {
    // Without textures (before gr_init, after gr_close, on a server) each
    // finds no record and does what the manager's default would.
    s.lock = lock_texture;
    s.unlock = gr_direct3d_unlock;
    s.section_size = texture_section_size;
    s.mark_dirty = gr_direct3d_texture_mark_dirty;
    s.preload = preload_texture;
    s.add_ref = gr_direct3d_texture_add_ref;
    s.release = gr_direct3d_texture_release;
    s.forget = gr_direct3d_texture_forget;
}

// Returns false for a bad stage or section, or when no texture can be made. With bind false it
// only makes sure that the texture exists. The scales are written only when a section is, or
// already was, bound.
bool gr_direct3d_set_texture(int stage, int handle, int section, float *u_scale, float *v_scale,
                             bool bind) {
    if (stage < 0 || stage > 1 || !records) return false;
    if (handle < 0) {
        // Triangles already queued must go out with the old texture before the stage is cleared.
        if (!batch_suspended()) batch_begin();
        gr_direct3d_stage_unbind(stage);
        return true;
    }
    int slot = bm_get_slot(handle);
    if (slot < 0) return false;
    float u, v;
    // Nothing changes on the device here, so queued triangles can stay and a batch is begun only
    // if none is open. A dirty record cannot match, since marking it dirty unbinds its slot.
    if (gr_direct3d_stage_is_bound(stage, slot, section, &u, &v)) {
        if (u_scale) *u_scale = u;
        if (v_scale) *v_scale = v;
        if (!batch_suspended() && batch.is_open && !batch.is_open()) batch_begin();
        return true;
    }
    // Must come before ready_record, which may free a texture that queued triangles still use.
    if (!batch_suspended()) batch_begin();
    gr_texture_record *r = ready_record(handle, &slot);
    if (!r) return false;
    if (bind) {
        if (section < 0 || section >= r->section_count) return false;
        return gr_direct3d_stage_bind(stage, r, section, u_scale, v_scale);
    }
    return true;
}

bool gr_direct3d_texture_make(int handle, gr_texture_record *r) {
    // Gives back the old textures first, so a rebuild neither leaks them nor counts their memory
    // twice.
    gr_direct3d_texture_free(r);
    int w, h, count, mips;
    bm_get_info(handle, &w, &h, &count, &mips);
    // The raw video stream of an m2v bitmap is no pixel data.
    if (w <= 0 || h <= 0 || bm_get_type(handle) == BM_TYPE_M2V) return false;
    plat_gfx_format tf = texture_format_for(bm_get_format(handle));
    if (tf == PLAT_FMT_NONE) return false;
    int sw, sh;
    section_size(&sw, &sh);
    r->handle = handle;
    r->dirty = 0;
    r->lock_count = 0;
    // Rounds up: a width of 600 with sections of 256 gives (600 + 255) / 256 = 3 columns, 256, 256
    // and 88 wide.
    int cols = (w + sw - 1) / sw, rows = (h + sh - 1) / sh;
    // A mipmapped bitmap is not cut up; create_mipmapped puts it in a single section.
    if (mips >= 2) cols = rows = 1;
    r->sections = static_cast<gr_texture_section *>(
        std::calloc(size_t(cols * rows), sizeof(gr_texture_section)));
    if (!r->sections) return false;
    r->section_count = int16_t(cols * rows);
    if (mips >= 2) {
        if (create_mipmapped(handle, &r->sections[0], tf, w, h, mips)) return true;
        gr_direct3d_texture_free(r);
        return false;
    }
    uint8_t *pixels = nullptr, *palette = nullptr;
    // If the lock yields no pixels the bitmap's own format is used, and a null pointer makes
    // convert_level leave the textures blank.
    int format = bm_lock(handle, &pixels, &palette);
    if (!format) format = bm_get_format(handle);
    bool ok = true;
    int i = 0;
    for (int y = 0; y < h && ok; y += sh)
        for (int x = 0; x < w && ok; x += sw, i++) {
            gr_texture_section &s = r->sections[i];
            s.x = x;
            s.y = y;
            s.width = sw < w - x ? sw : w - x;
            s.height = sh < h - y ? sh : h - y;
            // A failure ends both loops, and the sections made so far are freed below.
            ok = create_section(&s, tf, pixels, palette, w, format);
        }
    bm_unload(handle);
    if (!ok) gr_direct3d_texture_free(r);
    return ok;
}

// Accepts null and empty records. ref_count and age are kept, because gr_direct3d_texture_make
// also calls this to rebuild a record that is still referenced.
void gr_direct3d_texture_free(gr_texture_record *r) {
    if (!r) return;
    for (int i = 0; r->sections && i < r->section_count; i++) {
        if (r->sections[i].texture) plat_gfx_texture_release(r->sections[i].texture);
        texture_memory -= r->sections[i].bytes;
    }
    std::free(r->sections);
    r->sections = nullptr;
    r->handle = -1;
    r->section_count = 0;
    r->lock_count = 0;
}

// Opens the top level of one section's texture for direct access, making the texture first if
// needed. Each success must be paired with an unlock. The width and height reported are the
// texture's, padding included, not the section's.
bool gr_direct3d_lock(int handle, int section, gr_lock_info *info) {
    gr_texture_record *r = ready_record(handle, nullptr);
    if (!r || section < 0 || section >= r->section_count) return false;
    int tex = r->sections[section].texture, pitch = 0, w, h;
    plat_gfx_format tf;
    if (!plat_gfx_texture_size(tex, 0, &w, &h, &tf)) return false;
    void *px = plat_gfx_texture_lock(tex, 0, &pitch);
    if (!px) return false;
    int format = lock_format(tf);
    if (!format) ERROR_FATAL("Bad pixel format in gr_direct3d_lock call!");
    r->lock_count++;
    info->handle = handle;
    info->section = section;
    info->pixels = static_cast<unsigned char *>(px);
    info->pitch = pitch;
    info->width = w;
    info->height = h;
    info->format = format;
    return true;
}

namespace {

// Looks the record up without ready_record, so that unlocking does not rebuild the texture it is
// about to finish with.
gr_texture_record *unlocked_record(const gr_lock_info *info) {
    gr_texture_record *r = record_of_slot(bm_get_slot(info->handle));
    if (!r || !r->sections || info->section < 0 || info->section >= r->section_count)
        return nullptr;
    if (r->lock_count > 0) r->lock_count--;
    return r;
}

} // namespace

void gr_direct3d_unlock(gr_lock_info *info) {
    gr_texture_record *r = unlocked_record(info);
    // A lock for reading changed nothing to send again.
    if (r && gr_lock_info_can_write(*info))
        plat_gfx_texture_unlock(r->sections[info->section].texture, 0);
}

// Sends only the given rectangle of the section's top level.
void gr_direct3d_unlock_rect(gr_lock_info *info, int x, int y, int w, int h) {
    if (gr_texture_record *r = unlocked_record(info))
        plat_gfx_texture_unlock_rect(r->sections[info->section].texture, 0, x, y, w, h);
}

// Makes the textures if they are missing, as the count is known only then. Zero means nothing can
// be drawn.
int gr_direct3d_get_section_count(int handle) {
    gr_texture_record *r = ready_record(handle, nullptr);
    return r ? r->section_count : 0;
}

// The rectangle is in bitmap pixels. An unknown handle or section gives all zeros.
void gr_direct3d_get_section_rect(int handle, int section, int *x, int *y, int *w, int *h) {
    gr_texture_record *r = ready_record(handle, nullptr);
    const gr_texture_section *s =
        r && section >= 0 && section < r->section_count ? &r->sections[section] : nullptr;
    if (x) *x = s ? s->x : 0;
    if (y) *y = s ? s->y : 0;
    if (w) *w = s ? s->width : 0;
    if (h) *h = s ? s->height : 0;
}

// Reads one texel of section 0 as red, green, blue, alpha. Opaque white is returned when the
// texture cannot be locked.
void gr_direct3d_get_texel(int handle, float u, float v, uint8_t colour[4]) {
    gr_lock_info info{};
    info.mode = 0;
    if (!gr_direct3d_lock(handle, 0, &info)) {
        colour[0] = colour[1] = colour[2] = colour[3] = 255;
        return;
    }
    // Keeps the fraction, also for negative input: -0.25 becomes 0.75, which is column 48 of 64.
    float fu = u - std::floor(u), fv = v - std::floor(v);
    int col = int(std::lround(fu * float(info.width)));
    int row = int(std::lround(fv * float(info.height)));
    // Texture space wraps: a fraction rounding up to the full size is texel 0.
    if (col >= info.width) col = 0;
    if (row >= info.height) row = 0;
    const uint8_t *p = info.pixels + size_t(row) * size_t(info.pitch);
    unsigned t;
    // Channels are shifted up, not stretched, so full four-bit colour reads as 15 << 4 = 240 and
    // five-bit as 31 << 3 = 248.
    switch (info.format) {
    case BM_FORMAT_4444:
        t = bm_get16(p + col * 2);
        colour[0] = uint8_t(((t >> 8) & 15) << 4);
        colour[1] = uint8_t(((t >> 4) & 15) << 4);
        colour[2] = uint8_t((t & 15) << 4);
        colour[3] = uint8_t(((t >> 12) & 15) << 4);
        break;
    case BM_FORMAT_1555:
        t = bm_get16(p + col * 2);
        colour[0] = uint8_t(((t >> 10) & 31) << 3);
        colour[1] = uint8_t(((t >> 5) & 31) << 3);
        colour[2] = uint8_t((t & 31) << 3);
        colour[3] = t & 0x8000 ? 255 : 0;
        break;
    case BM_FORMAT_BGRA32:
        colour[0] = p[col * 4 + 2];
        colour[1] = p[col * 4 + 1];
        colour[2] = p[col * 4];
        colour[3] = p[col * 4 + 3];
        break;
    case BM_FORMAT_ALPHA8:
        colour[0] = colour[1] = colour[2] = 255;
        colour[3] = p[col];
        break;
    default:
        colour[0] = colour[1] = colour[2] = 255;
        colour[3] = 0;
    }
    gr_direct3d_unlock(&info);
}

// The rebuild waits until the next use. Unbinding the slot now keeps gr_direct3d_set_texture from
// taking its short path to the old texture.
void gr_direct3d_texture_mark_dirty(int handle) {
    int slot = bm_get_slot(handle);
    gr_texture_record *r = record_of_slot(slot);
    if (!r) return;
    r->dirty = 1;
    for (int s = 0; s < 2; s++)
        gr_direct3d_stage_unbind_slot(s, slot);
}

void gr_direct3d_texture_add_ref(int handle) {
    gr_texture_record *r = ready_record(handle, nullptr);
    // Stops at 255 so that the count cannot wrap round to zero.
    if (r && r->ref_count < 255) r->ref_count++;
}

void gr_direct3d_texture_release(int handle) {
    gr_texture_record *r = ready_record(handle, nullptr);
    if (!r) return;
    if (r->ref_count > 0) r->ref_count--;
    // The textures go with the last reference, and also when none was held.
    if (r->ref_count == 0) {
        gr_direct3d_texture_free(r);
        r->age = 0;
    }
}

// Frees the slot's textures whatever references remain, and looks the record up without making
// one. The counters restart at zero for whatever the slot holds next.
void gr_direct3d_texture_forget(int handle) {
    int slot = bm_get_slot(handle);
    gr_texture_record *r = record_of_slot(slot);
    if (!r || r->section_count <= 0) return;
    for (int s = 0; s < 2; s++)
        gr_direct3d_stage_unbind_slot(s, slot);
    gr_direct3d_texture_free(r);
    r->ref_count = 0;
    r->age = 0;
}

void gr_direct3d_texture_page_in_start() {
    for (int i = 0; records && i < BM_MAX_BITMAPS; i++)
        if (records[i].section_count > 0) records[i].age++;
}

void gr_direct3d_texture_page_in_end(bool release_all) {
    if (!records) return;
    // Both stages are cleared first, since the textures they hold may be freed in the loop.
    gr_direct3d_stage_unbind(0);
    gr_direct3d_stage_unbind(1);
    for (int i = 0; i < BM_MAX_BITMAPS; i++) {
        gr_texture_record &r = records[i];
        if (r.section_count <= 0) continue;
        // Everything goes here, whatever its references or age.
        if (release_all) {
            gr_direct3d_texture_free(&r);
            r.ref_count = 0;
            r.age = 0;
        } else if (r.age > 0) {
            r.age--;
        } else if (r.ref_count == 0) {
            gr_direct3d_texture_free(&r);
        }
    }
}

// Clears the device's stage and the note of it together, so the two stay in step. The scales
// return to 1, the value for no texture.
void gr_direct3d_stage_unbind(int stage) {
    if (stage < 0 || stage > 1) return;
    plat_gfx_set_texture(stage, 0);
    stages[stage].slot = -1;
    stages[stage].section = -1;
    stages[stage].u = stages[stage].v = 1.0f;
}

// The stage must be 0 or 1, and u and v must not be null. Negative slots are refused because an
// empty stage holds -1 and would otherwise match.
bool gr_direct3d_stage_is_bound(int stage, int slot, int section, float *u, float *v) {
    const stage_binding &b = stages[stage];
    if (b.slot != slot || b.section != section || slot < 0) return false;
    *u = b.u;
    *v = b.v;
    return true;
}

// The caller must have checked the section and begun a new batch. The scales are handed back
// because the renderer multiplies its texture coordinates by them.
bool gr_direct3d_stage_bind(int stage, gr_texture_record *r, int section, float *u, float *v) {
    r->dirty = 0;
    const gr_texture_section &s = r->sections[section];
    // Without a second stage only stage 0 ever holds a texture.
    if (stage == 0 || plat_gfx_get_caps().simultaneous >= 2) plat_gfx_set_texture(stage, s.texture);
    // Must give the same slot as bm_get_slot, or the short path and gr_direct3d_stage_unbind_slot
    // would not recognise the binding.
    stages[stage].slot = int(unsigned(r->handle) % BM_MAX_BITMAPS);
    stages[stage].section = section;
    stages[stage].u = s.u_scale;
    stages[stage].v = s.v_scale;
    if (u) *u = s.u_scale;
    if (v) *v = s.v_scale;
    return true;
}

// Leaves the stage alone unless it holds this very slot, so another bitmap's binding survives.
void gr_direct3d_stage_unbind_slot(int stage, int slot) {
    if (stage >= 0 && stage < 2 && stages[stage].slot == slot) gr_direct3d_stage_unbind(stage);
}

// Only looks: a record may come back empty or dirty, and no texture is made for it.
const gr_texture_record *gr_direct3d_texture_record(int handle) {
    return record_of_slot(bm_get_slot(handle));
}

int gr_direct3d_texture_memory() {
    return texture_memory;
}
