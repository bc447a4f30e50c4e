/*
 * Keeps one global list of pages and packs bordered rectangles into them first fit, using a map
 * with one byte per texel. A reservation goes from g_lightmap_alloc_rect to
 * g_lightmap_page_find_space, which marks the block before it returns, so a place that is found is
 * already taken. Texels are written to a page's RGB buffer first and reach its bitmap when an
 * upload locks it, puts packed texels and unlocks it. The border in g_lightmap_cfg enters both the
 * search and the marking, so both must run under the same value.
 */
#include "g_solid/lightmap_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/containers/varray.h"
#include "ysdk/gr/gr.h"

g_lightmap_settings g_lightmap_cfg;

namespace {

// Leaves the bitmap alone: callers that still have a bitmap manager release it first. The RGB
// buffer comes from malloc, also when a caller handed it in, so it needs free, while the two maps
// need delete[].
void page_free_memory(g_lightmap_page *p) {
    std::free(p->rgb);
    delete[] p->usage;
    delete[] p->row_used;
    delete p;
}

// The list outlives every level; at exit only its memory goes (the bitmap
// manager is gone by then).
struct page_list {
    varray<g_lightmap_page *> pages;
    ~page_list() {
        for (g_lightmap_page *p : pages)
            page_free_memory(p);
    }
};
page_list list;

// With a border of 1 a side of 10 takes 12 texels, and a side of 0 or less still takes 2.
int block_side(int n) {
    return std::max(n, 0) + 2 * g_lightmap_cfg.border;
}

// 12 gives 16, and anything up to 4 gives 4. Growth stops at G_LIGHTMAP_MAX_PAGE_SIDE, so the
// result can be smaller than n and the caller has to compare.
int pow2_at_least(int n) {
    int p = 4;
    while (p < n && p < G_LIGHTMAP_MAX_PAGE_SIDE)
        p *= 2;
    return p;
}

// Rightmost used column of the block rows y..y+bh-1 in columns x..x+bw-1,
// or -1 when all of it is free.
int rightmost_used(const g_lightmap_page *p, int x, int y, int bw, int bh) {
    int found = -1;
    for (int r = y; r < y + bh; r++) {
        const uint8_t *row = p->usage + (size_t)r * p->width;
        // Columns at or left of the best one so far cannot change the result, so each later row is
        // scanned only down to it.
        for (int c = x + bw - 1; c >= x && c > found; c--)
            if (row[c]) {
                found = c;
                break;
            }
    }
    return found;
}

// Keeps that no block of bw x bh fits above row top; a full list gives up
// its lowest hint.
void remember_fit(g_lightmap_page *p, int bw, int bh, int top) {
    constexpr size_t k_max_hints = 32;
    auto &hints = p->fit_hints;
    for (g_lightmap_page::fit_hint &f : hints)
        if (f.bw == bw && f.bh == bh) {
            // A hint may only move down the page: both the old and the new row are proven, so the
            // larger one holds too.
            f.top = std::max(f.top, top);
            return;
        }
    if (hints.size() < k_max_hints) {
        hints.push_back({bw, bh, top});
        return;
    }
    auto lowest = std::min_element(hints.begin(), hints.end(),
                                   [](const auto &a, const auto &b) { return a.top < b.top; });
    // The hint with the lowest row saves the least searching, so it is the one replaced, and only
    // by a hint that saves more.
    if (lowest->top < top) *lowest = {bw, bh, top};
}

} // namespace

g_lightmap_page *g_lightmap_page_new(int w, int h, bool with_usage, uint8_t *rgb) {
    if (w < 1 || h < 1 || w > G_LIGHTMAP_MAX_PAGE_SIDE || h > G_LIGHTMAP_MAX_PAGE_SIDE ||
        list.pages.count >= G_LIGHTMAP_MAX_PAGES) {
        // Ownership of rgb passes with the call, even a refused one: the caller must not free it
        // after a null result.
        std::free(rgb);
        return nullptr;
    }
    g_lightmap_page *p = new g_lightmap_page();
    p->width = w;
    p->height = h;
    p->rgb = rgb ? rgb : static_cast<uint8_t *>(std::malloc((size_t)w * h * 3));
    p->bitmap = bm_create(BM_FORMAT_1555, w, h);
    if (with_usage) {
        // The parentheses zero both arrays, which makes the whole page start out free with used at
        // 0.
        p->usage = new uint8_t[(size_t)w * h]();
        p->row_used = new int[h]();
    }
    // Taken before the page is appended, so it equals the position the page is about to get.
    p->index = list.pages.count;
    varray_add(list.pages, p);
    return p;
}

int g_lightmap_page_count() {
    return list.pages.count;
}

g_lightmap_page *g_lightmap_get_page(int index) {
    return index >= 0 && index < list.pages.count ? list.pages[index] : nullptr;
}

void g_lightmap_free_pages() {
    for (g_lightmap_page *p : list.pages) {
        if (p->bitmap >= 0) bm_release(p->bitmap);
        page_free_memory(p);
    }
    varray_clear(list.pages);
}

bool g_lightmap_page_find_space(g_lightmap_page *p, int w, int h, int *x, int *y) {
    if (!p || !p->usage) return false;
    const int bw = block_side(w), bh = block_side(h), b = g_lightmap_cfg.border;
    if (bw > p->width || bh > p->height) return false;
    // Free texels in all are fewer than the block needs, so no scan can succeed. Passing this test
    // proves nothing, as the free texels may be scattered.
    if (p->width * p->height - p->used < bw * bh) return false;
    int start = 0;
    // A hint for a block no larger on either side also binds this one: if 10 x 10 does not fit
    // above row 40, 12 x 10 does not either.
    for (const g_lightmap_page::fit_hint &f : p->fit_hints)
        if (f.bw <= bw && f.bh <= bh) start = std::max(start, f.top);
    for (int top = start; top + bh <= p->height; top++) {
        // A row of the band with too few free bytes rules out every band
        // holding it.
        int short_row = -1;
        // Scanned from the bottom up, so the row found is the lowest short one and gives the
        // longest jump. The loop's own increment then starts the next band just below it.
        for (int r = top + bh - 1; r >= top; r--)
            if (p->width - p->row_used[r] < bw) {
                short_row = r;
                break;
            }
        if (short_row >= 0) {
            top = short_row;
            continue;
        }
        // Every position up to a used byte overlaps it: jump past it. The
        // result is the same first fit as testing each position.
        for (int left = 0; left + bw <= p->width;) {
            int used = rightmost_used(p, left, top, bw, bh);
            if (used < 0) {
                remember_fit(p, bw, bh, top);
                g_lightmap_page_mark_used(p, w, h, left + b, top + b);
                *x = left + b;
                *y = top + b;
                return true;
            }
            // With the rightmost used column at 7, each start from left to 7 would cover it, so
            // the next try is column 8.
            left = used + 1;
        }
    }
    // The page height as the hint means no room at all: a later search for a block at least this
    // large starts there and its loop never runs.
    remember_fit(p, bw, bh, p->height);
    return false;
}

void g_lightmap_page_mark_used(g_lightmap_page *p, int w, int h, int x, int y) {
    if (!p || !p->usage) return;
    const int b = g_lightmap_cfg.border;
    int x0 = std::max(x - b, 0), y0 = std::max(y - b, 0);
    int x1 = std::min(x - b + block_side(w), p->width),
        y1 = std::min(y - b + block_side(h), p->height);
    for (int r = y0; r < y1; r++) {
        uint8_t *row = p->usage + (size_t)r * p->width;
        // Only bytes that turn from free to used are counted, so marking overlapping blocks keeps
        // row_used and used exact. The search relies on both to skip rows and pages.
        for (int c = x0; c < x1; c++)
            if (!row[c]) {
                row[c] = 1;
                p->row_used[r]++;
                p->used++;
            }
    }
}

bool g_lightmap_alloc_rect(int w, int h, int *page, int *x, int *y) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    const g_lightmap_settings &cfg = g_lightmap_cfg;
    const int count = list.pages.count;
    // Newest page first: with 10 pages and 3 searched, pages 9, 8 and 7 are tried. Older pages are
    // not looked at again, even if they have room.
    if (cfg.search_pages)
        for (int i = count - 1; i >= std::max(count - cfg.pages_searched, 0); i--)
            if (g_lightmap_page_find_space(list.pages[i], w, h, x, y)) {
                *page = i;
                return true;
            }
    int pw = cfg.page_size, ph = cfg.page_size;
    if (!cfg.search_pages) {
        // The page is sized for the bordered block: a 10 x 20 rectangle with border 1 needs 12 x
        // 22 and gets a page of 16 x 32.
        pw = pow2_at_least(block_side(w));
        ph = pow2_at_least(block_side(h));
    }
    // Too large for any new page: refused before a page is made for it.
    if (block_side(w) > pw || block_side(h) > ph) return false;
    g_lightmap_page *p = g_lightmap_page_new(pw, ph, true, nullptr);
    if (!p || !g_lightmap_page_find_space(p, w, h, x, y)) return false;
    *page = p->index;
    return true;
}

void g_lightmap_page_fill(g_lightmap_page *p, int x, int y, int w, int h, uint8_t r, uint8_t g,
                          uint8_t b) {
    if (!p || !p->rgb) return;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, p->width), y1 = std::min(y + h, p->height);
    for (int row = y0; row < y1; row++) {
        uint8_t *t = p->rgb + ((size_t)row * p->width + x0) * 3;
        for (int c = x0; c < x1; c++, t += 3) {
            t[0] = r;
            t[1] = g;
            t[2] = b;
        }
    }
}

bool g_lightmap_page_upload(g_lightmap_page *p, int x, int y, int w, int h) {
    if (!p || !p->rgb) return false;
    g_lightmap_lock lock;
    if (!g_lightmap_page_lock(p, lock, 2)) return false;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, p->width), y1 = std::min(y + h, p->height);
    for (int row = y0; row < y1; row++) {
        const uint8_t *t = p->rgb + ((size_t)row * p->width + x0) * 3;
        for (int c = x0; c < x1; c++, t += 3)
            g_lightmap_lock_put(lock, c, row, g_lightmap_pack_texel(t[0], t[1], t[2]));
    }
    g_lightmap_page_unlock(lock);
    return true;
}

bool g_lightmap_page_lock(const g_lightmap_page *p, g_lightmap_lock &lock, int mode) {
    lock.ok = p && p->bitmap >= 0 && gr_lock(p->bitmap, 0, &lock.info, mode) && lock.info.pixels &&
              bm_bytes_per_pixel(lock.info.format) >= 2;
    // An empty box, so that the first texel put starts it. A lock used for reading keeps it empty.
    lock.x0 = lock.y0 = lock.x1 = lock.y1 = 0;
    return lock.ok;
}

void g_lightmap_lock_put(g_lightmap_lock &lock, int x, int y, uint16_t texel) {
    const gr_lock_info &in = lock.info;
    if (!lock.ok || x < 0 || y < 0 || x >= in.width || y >= in.height) return;
    // The box is the bounding rectangle of the texels put, with exclusive ends: (3, 5) and then
    // (7, 6) give x 3..8 and y 5..7.
    if (lock.x1 <= lock.x0) {
        lock.x0 = x, lock.y0 = y, lock.x1 = x + 1, lock.y1 = y + 1;
    } else {
        lock.x0 = std::min(lock.x0, x), lock.y0 = std::min(lock.y0, y);
        lock.x1 = std::max(lock.x1, x + 1), lock.y1 = std::max(lock.y1, y + 1);
    }
    uint8_t *dst = in.pixels + (size_t)y * in.pitch + (size_t)x * bm_bytes_per_pixel(in.format);
    if (in.format == BM_FORMAT_1555) {
        bm_put16(dst, texel);
        return;
    }
    // Other layouts go through a one-texel conversion from a 1-5-5-5 value in memory, written by
    // the same helper as the direct case.
    uint8_t src[2];
    bm_put16(src, texel);
    bm_convert_pixels(dst, in.format, src, BM_FORMAT_1555, 1);
}

uint16_t g_lightmap_lock_get(const g_lightmap_lock &lock, int x, int y) {
    const gr_lock_info &in = lock.info;
    if (!lock.ok || x < 0 || y < 0 || x >= in.width || y >= in.height) return 0;
    const uint8_t *src =
        in.pixels + (size_t)y * in.pitch + (size_t)x * bm_bytes_per_pixel(in.format);
    if (in.format == BM_FORMAT_1555) return bm_get16(src);
    uint8_t out[2] = {0, 0};
    bm_convert_pixels(out, BM_FORMAT_1555, src, in.format, 1);
    return bm_get16(out);
}

void g_lightmap_page_unlock(g_lightmap_lock &lock) {
    if (lock.ok) gr_unlock_rect(&lock.info, lock.x0, lock.y0, lock.x1 - lock.x0, lock.y1 - lock.y0);
    // Clearing ok makes a second unlock, or a put after the unlock, do nothing.
    lock.ok = false;
}
