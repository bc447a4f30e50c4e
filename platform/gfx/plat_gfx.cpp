/*
 * Keeps the render state, the vertex and index buffers and the texture pixels in memory, checks
 * calls against them and passes draws, clears, presents and readbacks to the back end chosen at
 * creation. State setters only store a value and raise the changed flag; the next accepted draw
 * hands over the whole state with the flag and then lowers it. Texture ids index a table that
 * callers reach only by number. At most one device exists at a time, and as the shared tables have
 * no lock, calls must not overlap between threads.
 */
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_impl.h"
#include "platform/window/plat_window.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

struct device {
    std::unique_ptr<gfx_backend> backend;
    plat_gfx_backend kind = PLAT_GFX_NULL;
    plat_gfx_params params{};
    plat_gfx_caps caps{};
    gfx_state st{};
    // Tells the back end at the next draw that st may differ from what it last took in.
    bool changed = true;
    uint64_t state_calls = 0, draw_calls = 0, resets = 0;
    // Leaves PLAT_GFX_OK only through plat_gfx_null_lose and returns through plat_gfx_reset.
    plat_gfx_status lost = PLAT_GFX_OK;
    uint16_t ramp[3][256]{};
    bool in_scene = false;
};

device *dev = nullptr;
// Held by pointer, so the surface must stay alive while it is set. Creation prefers it to
// game_surface.
const gfx_surface *private_surface = nullptr;
const gfx_surface game_surface = {plat_window_gl_make_current, plat_window_gl_swap,
                                  plat_window_drawable_size, plat_window_gl_set_swap_interval};
plat_gfx_caps null_caps{};
bool null_caps_set = false;
plat_gfx_draw_observer draw_observer = nullptr;

plat_gfx_vertex vbuf[PLAT_GFX_VERTICES];
uint16_t ibuf[PLAT_GFX_INDICES];
// Grows as needed and reuses released slots. Growing may move the elements, so a gfx_texture
// pointer must not be kept across a create.
std::vector<gfx_texture> textures(1); // slot 0 is "none"

// Defaults a freshly made device starts with.
void default_state(gfx_state &st, int w, int h) {
    // Zero also means no texture bound on either stage and a viewport starting at 0,0.
    std::memset(&st, 0, sizeof st);
    st.rs[PLAT_RS_BLEND_ON] = 0;
    st.rs[PLAT_RS_SRC_BLEND] = PLAT_BLEND_ONE;
    st.rs[PLAT_RS_DST_BLEND] = PLAT_BLEND_ZERO;
    st.rs[PLAT_RS_DEPTH_TEST] = 1;
    st.rs[PLAT_RS_DEPTH_WRITE] = 1;
    st.rs[PLAT_RS_DEPTH_FUNC] = PLAT_CMP_LESS_EQUAL;
    st.rs[PLAT_RS_ALPHA_FUNC] = PLAT_CMP_ALWAYS;
    // Render states are raw 32-bit words, so floats are stored by their bits: 1.0f goes in as
    // 0x3F800000.
    st.rs[PLAT_RS_FOG_START] = std::bit_cast<uint32_t>(0.0f);
    st.rs[PLAT_RS_FOG_END] = std::bit_cast<uint32_t>(1.0f);
    st.rs[PLAT_RS_CULL] = 2;
    st.rs[PLAT_RS_SMOOTH_SHADE] = 1;
    for (int s = 0; s < 2; s++) {
        uint32_t *t = st.ts[s];
        // Stage 0 multiplies the texture's colour with the current one and takes alpha from the
        // texture; stage 1 starts switched off.
        t[PLAT_TS_COLOR_OP] = s == 0 ? PLAT_OP_MUL : PLAT_OP_OFF;
        t[PLAT_TS_COLOR_ARG1] = PLAT_ARG_TEXTURE;
        t[PLAT_TS_COLOR_ARG2] = PLAT_ARG_CURRENT;
        t[PLAT_TS_ALPHA_OP] = s == 0 ? PLAT_OP_ARG1 : PLAT_OP_OFF;
        t[PLAT_TS_ALPHA_ARG1] = PLAT_ARG_TEXTURE;
        t[PLAT_TS_ALPHA_ARG2] = PLAT_ARG_CURRENT;
        t[PLAT_TS_ADDRESS_U] = t[PLAT_TS_ADDRESS_V] = PLAT_ADDR_WRAP;
        t[PLAT_TS_MIN_FILTER] = t[PLAT_TS_MAG_FILTER] = PLAT_FILTER_POINT;
        t[PLAT_TS_MIP_FILTER] = PLAT_FILTER_NONE;
        t[PLAT_TS_COORD_SET] = s;
    }
    st.vp_w = w;
    st.vp_h = h;
}

} // namespace

void gfx_standin_caps(plat_gfx_caps &c) {
    // Chosen once for every machine: two blending stages, every stage op and
    // blend factor, no guard band, 256-texel sections, any texture shape.
    c = plat_gfx_caps{};
    c.stages = 8;
    // Matches the stages 0 and 1 that the setters accept; the larger count above does not widen
    // that range.
    c.simultaneous = 2;
    c.op_modulate = c.op_modulate2x = c.op_select_arg2 = true;
    c.src_alpha = c.src_both_alpha = c.src_dst_color = true;
    c.dst_inv_src_alpha = c.dst_both_inv_src_alpha = true;
    c.hw_transform = false;
    c.pow2_only = c.square_only = false;
    c.max_texture_w = c.max_texture_h = 256;
    // One bit per format, at the position of its enum value.
    c.texture_formats = 1u << PLAT_FMT_RGB565 | 1u << PLAT_FMT_XRGB1555 | 1u << PLAT_FMT_ARGB1555 |
                        1u << PLAT_FMT_ARGB4444 | 1u << PLAT_FMT_ARGB8888 | 1u << PLAT_FMT_XRGB8888;
    c.texture_memory = 64u << 20;
}

// Bytes per pixel; 0 marks an unknown format, which plat_gfx_texture_create relies on to refuse
// it.
int gfx_format_bytes(plat_gfx_format fmt) {
    switch (fmt) {
    case PLAT_FMT_RGB565:
    case PLAT_FMT_XRGB1555:
    case PLAT_FMT_ARGB1555:
    case PLAT_FMT_ARGB4444:
        return 2;
    case PLAT_FMT_ARGB8888:
    case PLAT_FMT_XRGB8888:
        return 4;
    default:
        return 0;
    }
}

// The one check of texture ids: 0, negative, out-of-range and released ids all give null.
gfx_texture *gfx_texture_get(int tex) {
    if (tex <= 0 || tex >= (int)textures.size() || !textures[tex].used) return nullptr;
    return &textures[tex];
}

void gfx_set_private_surface(const gfx_surface *surface) {
    private_surface = surface;
}

bool plat_gfx_has_window() {
    return private_surface || plat_window_exists();
}

// Takes effect at the next creation of a null device, not on a live one; passing null goes back to
// the back end's own caps.
void plat_gfx_null_caps(const plat_gfx_caps *caps) {
    null_caps_set = caps != nullptr;
    if (caps) null_caps = *caps;
}

bool plat_gfx_create(plat_gfx_backend kind, const plat_gfx_params &params) {
    // The old device goes first, so a failed creation leaves no device at all.
    plat_gfx_destroy();
    auto d = new device;
    d->kind = kind;
    d->params = params;
    if (kind == PLAT_GFX_GL && !plat_gfx_has_window()) {
        delete d;
        return false;
    }
    d->backend = kind == PLAT_GFX_GL
                     ? gfx_make_gl_backend(private_surface ? *private_surface : game_surface)
                     : gfx_make_null_backend();
    if (!d->backend || !d->backend->start(params, d->caps)) {
        // What the start made is given back, so the next start begins clean.
        if (d->backend) d->backend->stop();
        delete d;
        return false;
    }
    // Has to follow start, which is handed d->caps to fill in.
    if (null_caps_set && kind == PLAT_GFX_NULL) d->caps = null_caps;
    // The identity ramp: i * 257 spreads 0..255 over the full 16 bits, so 0x80 becomes 0x8080 and
    // 255 becomes 0xFFFF.
    for (int i = 0; i < 256; i++)
        d->ramp[0][i] = d->ramp[1][i] = d->ramp[2][i] = (uint16_t)(i << 8 | i);
    default_state(d->st, params.width, params.height);
    // Published only once everything has succeeded, so other calls never see a half-made device.
    dev = d;
    return true;
}

void plat_gfx_destroy() {
    if (!dev) return;
    // Textures are released while dev and its back end still exist, because the release calls
    // texture_forget; only then may the back end stop.
    for (size_t i = 1; i < textures.size(); i++)
        if (textures[i].used) plat_gfx_texture_release((int)i);
    dev->backend->stop();
    delete dev;
    dev = nullptr;
}

bool plat_gfx_exists() {
    return dev != nullptr;
}
plat_gfx_backend plat_gfx_kind() {
    // PLAT_GFX_NULL is also the answer without a device; plat_gfx_exists tells the two apart.
    return dev ? dev->kind : PLAT_GFX_NULL;
}

const plat_gfx_caps &plat_gfx_get_caps() {
    // Lets the call return a valid reference without a device. A reference to a device's caps
    // lasts only until that device is destroyed.
    static const plat_gfx_caps none{};
    return dev ? dev->caps : none;
}

plat_gfx_format plat_gfx_desktop_format() {
    return PLAT_FMT_XRGB8888;
}

void plat_gfx_set_rs(plat_gfx_rs state, uint32_t value) {
    if (!dev || state < 0 || state >= PLAT_RS_COUNT) return;
    // Counts every accepted call, even one that sets the value already there.
    dev->state_calls++;
    dev->st.rs[state] = value;
    dev->changed = true;
}

void plat_gfx_set_ts(int stage, plat_gfx_ts state, uint32_t value) {
    if (!dev || stage < 0 || stage > 1 || state < 0 || state >= PLAT_TS_COUNT) return;
    dev->state_calls++;
    dev->st.ts[stage][state] = value;
    dev->changed = true;
}

uint32_t plat_gfx_get_rs(plat_gfx_rs state) {
    return dev && state >= 0 && state < PLAT_RS_COUNT ? dev->st.rs[state] : 0;
}

uint32_t plat_gfx_get_ts(int stage, plat_gfx_ts state) {
    if (!dev || stage < 0 || stage > 1 || state < 0 || state >= PLAT_TS_COUNT) return 0;
    return dev->st.ts[stage][state];
}

uint64_t plat_gfx_state_call_count() {
    return dev ? dev->state_calls : 0;
}
void plat_gfx_observe_draws(plat_gfx_draw_observer observer) {
    draw_observer = observer;
}

uint64_t plat_gfx_draw_call_count() {
    return dev ? dev->draw_calls : 0;
}

// The buffers live in memory here; the back end sends the range a draw uses.
plat_gfx_vertex *plat_gfx_lock_vertices(int first, uint32_t) {
    // Only the start is checked; the caller must stay within the PLAT_GFX_VERTICES - first
    // vertices that remain.
    if (!dev || first < 0 || first >= PLAT_GFX_VERTICES) return nullptr;
    return vbuf + first;
}

// Nothing to hand over, as a draw reads the buffer directly.
void plat_gfx_unlock_vertices() {}

uint16_t *plat_gfx_lock_indices(int first, uint32_t) {
    if (!dev || first < 0 || first >= PLAT_GFX_INDICES) return nullptr;
    return ibuf + first;
}

void plat_gfx_unlock_indices() {}

// count is in primitives, so 10 triangles read 30 indices and 10 lines read 20. Indices count from
// the start of the vertex buffer, not from min_vertex. A call that fails a check is dropped whole
// and leaves the counter and the changed flag alone.
void plat_gfx_draw(plat_gfx_prim prim, int min_vertex, int vertex_count, int first_index,
                   int count) {
    if (!dev || count <= 0 || vertex_count <= 0) return;
    int per = prim == PLAT_PRIM_LINES ? 2 : 3;
    if (min_vertex < 0 || min_vertex + vertex_count > PLAT_GFX_VERTICES || first_index < 0 ||
        first_index + count * per > PLAT_GFX_INDICES)
        return;
    // An index outside the promised range would read vertices nobody wrote.
    const uint16_t *idx = ibuf + first_index;
    int lo = 0xFFFF, hi = 0;
    for (int i = 0; i < count * per; i++) {
        lo = std::min<int>(lo, idx[i]);
        hi = std::max<int>(hi, idx[i]);
    }
    // With min_vertex 100 and vertex_count 4, indices 100 to 103 pass and a single 104 drops the
    // draw.
    if (lo < min_vertex || hi >= min_vertex + vertex_count) return;
    dev->draw_calls++;
    // The observer sees accepted draws only, before the back end does, and gets the number of
    // indices rather than of primitives.
    if (draw_observer) draw_observer(prim, vbuf, idx, count * per);
    dev->backend->draw(prim, vbuf, min_vertex, vertex_count, idx, count * per, dev->st,
                       dev->changed);
    dev->changed = false;
}

int plat_gfx_texture_create(int w, int h, int levels, plat_gfx_format fmt) {
    int bpp = gfx_format_bytes(fmt);
    // 17 levels are what a side of 65536 needs to halve down to 1, since 65536 >> 16 is 1. A
    // refusal returns 0, the id for no texture.
    if (!dev || w < 1 || h < 1 || w > 65536 || h > 65536 || levels < 1 || levels > 17 || !bpp)
        return 0;
    size_t slot = 1;
    // Takes the lowest free slot, so a released id can come back as a different texture.
    while (slot < textures.size() && textures[slot].used)
        slot++;
    if (slot == textures.size()) textures.emplace_back();
    gfx_texture &t = textures[slot];
    t = gfx_texture{};
    t.used = true;
    t.fmt = fmt;
    for (int l = 0; l < levels; l++) {
        gfx_level lv;
        // Each level halves, rounding down but not below 1: 8x2 with four levels gives 8x2, 4x1,
        // 2x1 and 1x1.
        lv.w = std::max(1, w >> l);
        lv.h = std::max(1, h >> l);
        lv.pitch = lv.w * bpp;
        // The cast comes before the product, which for the largest sizes would overflow an int.
        lv.pixels.assign((size_t)lv.pitch * lv.h, 0);
        t.levels.push_back(std::move(lv));
    }
    return (int)slot;
}

void plat_gfx_texture_release(int tex) {
    gfx_texture *t = gfx_texture_get(tex);
    if (!t) return;
    if (dev) {
        // Must come before the slot is wiped, while the back end can still see what it holds for
        // this texture.
        dev->backend->texture_forget(*t);
        // Unbinds the id, so a texture created later in the same slot is not bound by accident.
        for (int s = 0; s < 2; s++)
            if (dev->st.tex[s] == tex) dev->st.tex[s] = 0;
    }
    *t = gfx_texture{};
}

int plat_gfx_texture_count() {
    int n = 0;
    for (size_t i = 1; i < textures.size(); i++)
        n += textures[i].used;
    return n;
}

// Returns the stored pixels themselves, with rows packed at width times bytes per pixel. Writes
// have to be followed by an unlock, which records that the texture changed.
void *plat_gfx_texture_lock(int tex, int level, int *pitch) {
    gfx_texture *t = gfx_texture_get(tex);
    if (!t || level < 0 || level >= (int)t->levels.size()) return nullptr;
    if (pitch) *pitch = t->levels[level].pitch;
    return t->levels[level].pixels.data();
}

void plat_gfx_texture_unlock(int tex, int) {
    // Marks the whole texture, whichever level was locked.
    if (gfx_texture *t = gfx_texture_get(tex)) t->stale = true;
}

// Records a change as one rectangle on one level, and falls back to marking the whole texture
// stale when that cannot describe it.
void plat_gfx_texture_unlock_rect(int tex, int level, int x, int y, int w, int h) {
    gfx_texture *t = gfx_texture_get(tex);
    if (!t || level < 0 || level >= (int)t->levels.size()) return;
    const gfx_level &l = t->levels[(size_t)level];
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The right and bottom edges are exclusive. Rectangles that are empty after clipping add
    // nothing, nor does any rectangle once the whole texture is stale.
    const int x1 = std::min(x + w, l.w), y1 = std::min(y + h, l.h);
    if (x1 <= x0 || y1 <= y0 || t->stale) return;
    // A partial update needs an existing native copy, and only one level can be tracked at a time.
    if (!t->native || (t->dirty_level >= 0 && t->dirty_level != level)) {
        t->stale = true;
        return;
    }
    if (t->dirty_level < 0) {
        t->dirty_level = level;
        t->dirty_x0 = x0, t->dirty_y0 = y0, t->dirty_x1 = x1, t->dirty_y1 = y1;
        return;
    }
    // Grows to the box around both changes: 0,0 to 8,8 joined with 16,16 to 24,24 becomes 0,0 to
    // 24,24, including the untouched texels between.
    t->dirty_x0 = std::min(t->dirty_x0, x0), t->dirty_y0 = std::min(t->dirty_y0, y0);
    t->dirty_x1 = std::max(t->dirty_x1, x1), t->dirty_y1 = std::max(t->dirty_y1, y1);
}

bool plat_gfx_texture_size(int tex, int level, int *w, int *h, plat_gfx_format *fmt) {
    gfx_texture *t = gfx_texture_get(tex);
    if (!t || level < 0 || level >= (int)t->levels.size()) return false;
    if (w) *w = t->levels[level].w;
    if (h) *h = t->levels[level].h;
    if (fmt) *fmt = t->fmt;
    return true;
}

void plat_gfx_set_texture(int stage, int tex) {
    if (!dev || stage < 0 || stage > 1) return;
    // An id that names no live texture unbinds the stage instead of being stored.
    dev->st.tex[stage] = gfx_texture_get(tex) ? tex : 0;
    dev->changed = true;
}

int plat_gfx_get_texture(int stage) {
    return dev && stage >= 0 && stage <= 1 ? dev->st.tex[stage] : 0;
}

void plat_gfx_clear(int x1, int y1, int x2, int y2, uint32_t flags, uint32_t argb, float z) {
    if (!dev) return;
    // The rectangle is clipped to the device's size, with x2 and y2 exclusive; if nothing is left,
    // the back end is not called.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, dev->params.width);
    y2 = std::min(y2, dev->params.height);
    if (x2 <= x1 || y2 <= y1) return;
    dev->backend->clear(x1, y1, x2, y2, flags, argb, z, dev->st);
    // The state itself is the same, but the next draw is told to take it in afresh after the
    // clear.
    dev->changed = true;
}

void plat_gfx_set_viewport(int x, int y, int w, int h) {
    if (!dev) return;
    // Stored as given, with no clipping to the device's size.
    dev->st.vp_x = x;
    dev->st.vp_y = y;
    dev->st.vp_w = w;
    dev->st.vp_h = h;
    dev->changed = true;
}

void plat_gfx_get_viewport(int *x, int *y, int *w, int *h) {
    *x = dev ? dev->st.vp_x : 0;
    *y = dev ? dev->st.vp_y : 0;
    *w = dev ? dev->st.vp_w : 0;
    *h = dev ? dev->st.vp_h : 0;
}

void plat_gfx_begin_scene() {
    if (dev) dev->in_scene = true;
}

void plat_gfx_end_scene() {
    if (dev) dev->in_scene = false;
}

void plat_gfx_present() {
    // A device that is lost shows nothing until plat_gfx_reset succeeds.
    if (!dev || dev->lost != PLAT_GFX_OK) return;
    dev->backend->present(dev->ramp);
    dev->changed = true;
}

plat_gfx_status plat_gfx_status_now() {
    // Having no device counts as lost.
    return dev ? dev->lost : PLAT_GFX_LOST;
}

bool plat_gfx_reset() {
    // Refused while the status is PLAT_GFX_LOST; from any other status the device returns to OK.
    // Texture pixels, buffers and the gamma ramp are kept, but bindings, states and the viewport
    // are not, so the caller has to set those again.
    if (!dev || dev->lost == PLAT_GFX_LOST) return false;
    dev->resets++;
    dev->lost = PLAT_GFX_OK;
    // A reset device is back to its defaults, as a freshly made one.
    default_state(dev->st, dev->params.width, dev->params.height);
    dev->changed = true;
    return true;
}

void plat_gfx_null_lose(plat_gfx_status status) {
    // Ignored for a GL device, whose status therefore stays OK.
    if (dev && dev->kind == PLAT_GFX_NULL) dev->lost = status;
}

uint64_t plat_gfx_resets() {
    return dev ? dev->resets : 0;
}

void plat_gfx_set_gamma_ramp(const uint16_t red[256], const uint16_t green[256],
                             const uint16_t blue[256]) {
    if (!dev) return;
    // 512 bytes are 256 entries of two bytes. The ramp reaches the back end with the next present
    // or read.
    std::memcpy(dev->ramp[0], red, 512);
    std::memcpy(dev->ramp[1], green, 512);
    std::memcpy(dev->ramp[2], blue, 512);
}

static bool read_common(int x, int y, int w, int h, uint8_t *dst, bool shown) {
    // Unlike a clear, a read is not clipped: a rectangle that reaches outside the frame fails as a
    // whole.
    if (!dev || !dst || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > dev->params.width ||
        y + h > dev->params.height)
        return false;
    dev->changed = true;
    return dev->backend->read(x, y, w, h, dst, shown, dev->ramp);
}

bool plat_gfx_read_frame(int x, int y, int w, int h, uint8_t *dst) {
    return read_common(x, y, w, h, dst, false);
}

bool plat_gfx_read_shown(int x, int y, int w, int h, uint8_t *dst) {
    return read_common(x, y, w, h, dst, true);
}
