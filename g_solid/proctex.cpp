/*
 * Redraws small textures so that a source image appears to ripple. Records live in a fixed array
 * and are strung on one of two circular rings, free or used: alloc moves a record to the used
 * ring, find stamps it with the current frame, and the frame step redraws the stamped ones by
 * shifting rows and columns through a sine table. g_proctex_init has to run first, since it fills
 * both the free ring and that table.
 */
#include "g_solid/proctex.h"

#include <cmath>
#include <cstdint>

#include "g_solid/lightmap_page.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/containers/ring.h"
#include "ysdk/gr/gr.h"
#include "ysdk/timer/frametime.h"

namespace {

struct g_proctex {
    int last_update = -1;
    int last_use = 0;
    g_proctex *next = nullptr, *prev = nullptr;
    int width = 0, height = 0;
    int bitmap = -1;
    int kind = 0;
    void (*update)(g_proctex *) = nullptr;
    int source = -1;
    float phase_a = 0, phase_b = 0, phase_c = 0;
    bool used = false;
};

g_proctex nodes[G_PROCTEX_MAX];
g_proctex *free_ring = nullptr;
g_proctex *used_ring = nullptr;
int used_count = 0;
float sine[256];
int default_source = -1;
bool enabled = true;

// Wave settings; phases are in sine-table steps (256 a cycle).
constexpr float k_column_cycles = 10.0f, k_column_amplitude = 1.3f;
constexpr float k_row_a_cycles = 6.0f, k_row_a_amplitude = 2.0f;
constexpr float k_row_b_cycles = 10.0f, k_row_b_amplitude = 5.0f;
// A cycle lasts 256 / step redraws: about 20, 60 and 66 for the three phases, so the combined
// pattern repeats only about every 660 redraws.
constexpr float k_phase_a_step = 12.8f, k_phase_b_step = 4.2666669f, k_phase_c_step = 3.8787879f;

// The mask wraps any step into the table, negative ones too: 256 reads entry 0 and -1 reads entry
// 255.
float sine_at(float step) {
    return sine[(int)step & 255];
}

// The offset tables hold bytes: negative values wrap modulo 256.
int as_byte(float v) {
    return (int)v & 255;
}

// Phases stay below one cycle so they keep their precision over a long game.
float advance(float phase, float step) {
    return std::fmod(phase + step, 256.0f);
}

uint16_t source_texel(const uint8_t *p, int format) {
    switch (format) {
    case BM_FORMAT_BGRA32:
        return (uint16_t)((p[3] >> 4) << 12 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | p[0] >> 4);
    case BM_FORMAT_BGR24:
        // 24-bit pixels have no alpha, so it is fixed at 8 of 15: blue 0x10, green 0x20 and red
        // 0x30 become 0x8321.
        return (uint16_t)(8 << 12 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | p[0] >> 4);
    default:
        return bm_get16(p);
    }
}

// Destination row i, column j is read from source row b[i] + c[j] and column j + a[i]. With h =
// 256 and phase_b at 0, row 6 looks up step 60, where 5 * sine is about 4.98, so b is 10. The byte
// arrays hold G_PROCTEX_MAX_SIDE entries, a limit that alloc enforces on both sides.
void wave_update(g_proctex *t) {
    const int w = t->width, h = t->height;
    uint8_t c[G_PROCTEX_MAX_SIDE], a[G_PROCTEX_MAX_SIDE], b[G_PROCTEX_MAX_SIDE];
    for (int j = 0; j < w; j++)
        c[j] = (uint8_t)as_byte(
            std::trunc(k_column_amplitude *
                       sine_at((float)j * k_column_cycles * 256.0f / (float)w + t->phase_c)));
    for (int i = 0; i < h; i++) {
        a[i] = (uint8_t)as_byte(
            std::trunc(k_row_a_amplitude *
                       sine_at((float)i * k_row_a_cycles * 256.0f / (float)h + t->phase_a)));
        b[i] = (uint8_t)as_byte(std::trunc(
            (float)i + k_row_b_amplitude *
                           sine_at((float)i * k_row_b_cycles * 256.0f / (float)h + t->phase_b)));
    }
    t->phase_a = advance(t->phase_a, k_phase_a_step);
    t->phase_b = advance(t->phase_b, k_phase_b_step);
    t->phase_c = advance(t->phase_c, k_phase_c_step);

    uint8_t *src = nullptr;
    const int format = bm_lock(t->source, &src, nullptr);
    int sw = 0, sh = 0;
    bm_get_size(t->source, &sw, &sh);
    const int bpp = bm_bytes_per_pixel(format);
    // Only these layouts are read; the source's own size bounds every read.
    const bool readable =
        src && sw > 0 && sh > 0 &&
        (format == BM_FORMAT_BGRA32 || format == BM_FORMAT_BGR24 || format == BM_FORMAT_4444) &&
        bm_get_data_size(t->source) >= sw * sh * bpp;
    gr_lock_info info{};
    if (readable && gr_lock(t->bitmap, 0, &info, 2)) {
        const int dbpp = bm_bytes_per_pixel(info.format);
        for (int i = 0; i < h && i < info.height; i++) {
            uint8_t *row = info.pixels + (size_t)i * info.pitch;
            for (int j = 0; j < w && j < info.width; j++) {
                // An offset of -1 is held as 255; with a source 256 high, 10 + 255 wraps to row 9.
                // The remainders also keep the reads inside a source smaller than the target.
                int sr = (b[i] + c[j]) % sh, sc = (j + a[i]) % sw;
                uint16_t texel = source_texel(src + ((size_t)sr * sw + sc) * bpp, format);
                uint8_t *dst = row + (size_t)j * dbpp;
                if (info.format == BM_FORMAT_4444) {
                    bm_put16(dst, texel);
                } else {
                    uint8_t v[2];
                    bm_put16(v, texel);
                    bm_convert_pixels(dst, info.format, v, BM_FORMAT_4444, 1);
                }
            }
        }
        gr_unlock(&info);
    }
    if (src) bm_unload(t->source);
}

g_proctex *node_at(int index) {
    if (index < 0 || index >= G_PROCTEX_MAX || !nodes[index].used) return nullptr;
    return &nodes[index];
}

int index_of(const g_proctex *t) {
    return (int)(t - nodes);
}

} // namespace

void g_proctex_init() {
    free_ring = used_ring = nullptr;
    for (g_proctex &t : nodes) {
        t = g_proctex{};
        ring_append(free_ring, &t);
    }
    used_count = 0;
    default_source = -1;
    for (int i = 0; i < 256; i++)
        sine[i] = std::sin((float)i * 6.2831855f / 256.0f);
}

int g_proctex_alloc(int w, int h, int kind, int source) {
    if (w > G_PROCTEX_MAX_SIDE || h > G_PROCTEX_MAX_SIDE) return -1;
    if (g_proctex *t = used_ring) {
        do {
            // A request whose source was replaced finds its node again through default_source, if
            // it asks for the size that node took.
            if (t->kind == kind && t->width == w && t->height == h &&
                (t->source == source || (default_source >= 0 && t->source == default_source)))
                return index_of(t);
            t = t->next;
        } while (t != used_ring);
    }
    g_proctex *t = free_ring;
    if (!t) return -1;
    int tw = w, th = h, src = -1;
    void (*update)(g_proctex *) = nullptr;
    if (kind >= 0 && kind <= 2) {
        if (source >= 0 && bm_get_format(source) == BM_FORMAT_4444) {
            src = source;
        } else {
            if (default_source < 0 || bm_get_format(default_source) == 0)
                default_source = bm_load(G_PROCTEX_DEFAULT_SOURCE, -1, true);
            src = default_source;
            bm_get_size(src, &tw, &th);
        }
        update = wave_update;
    }
    // The default texture may be of any size; the wave tables hold 256.
    if (tw < 1 || th < 1 || tw > G_PROCTEX_MAX_SIDE || th > G_PROCTEX_MAX_SIDE) return -1;
    // The node joins the used ring before its record is overwritten, because the new record copies
    // the links the ring has just set. last_update starts at -1, so the first frame that draws it
    // also redraws it.
    ring_remove(free_ring, t);
    ring_append(used_ring, t);
    used_count++;
    *t = g_proctex{-1,   0,      t->next, t->prev, tw, th, bm_create(BM_FORMAT_4444, tw, th),
                   kind, update, src,     0,       0,  0,  true};
    return index_of(t);
}

bool g_proctex_get_size(int index, int *w, int *h) {
    const g_proctex *t = node_at(index);
    if (w) *w = t ? t->width : 0;
    if (h) *h = t ? t->height : 0;
    return t != nullptr;
}

int g_proctex_get_bitmap(int index) {
    const g_proctex *t = node_at(index);
    return t ? t->bitmap : -1;
}

// Only stamps the node with this frame; a bitmap that belongs to no used node is ignored, so a
// renderer may pass any bitmap.
void g_proctex_find(int bitmap) {
    if (g_proctex *t = used_ring) {
        do {
            if (t->bitmap == bitmap) {
                t->last_use = frame_count;
                return;
            }
            t = t->next;
        } while (t != used_ring);
    }
}

void g_proctex_do_frame() {
    if (!enabled) return;
    if (g_proctex *t = used_ring) {
        do {
            // Both stamps together give at most one redraw per frame, and none for a texture
            // nobody drew.
            if (t->last_use == frame_count && t->last_update < frame_count) {
                if (t->update) t->update(t);
                t->last_update = frame_count;
            }
            t = t->next;
        } while (t != used_ring);
    }
}

void g_proctex_free(int index) {
    g_proctex *t = node_at(index);
    if (!t) return;
    if (t->bitmap >= 0) bm_release(t->bitmap);
    t->bitmap = -1;
    t->used = false;
    ring_remove(used_ring, t);
    ring_append(free_ring, t);
    used_count--;
}

void g_proctex_free_nodes() {
    // Each call takes the ring's head out, until removing the last node leaves used_ring null.
    while (used_ring)
        g_proctex_free(index_of(used_ring));
}

void g_proctex_free_all() {
    g_proctex_free_nodes();
    g_lightmap_free_pages();
}

int g_proctex_used_count() {
    return used_count;
}
