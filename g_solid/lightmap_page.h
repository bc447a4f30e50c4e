#pragma once

#include <vector>

// Lightmap pages: the bitmaps that hold the texels of lightmap surfaces, an
// RGB copy of each kept in memory, and the rectangle allocator that packs
// surfaces into them.
//
// All pages live in one global list; a page's index is its position there,
// and level files name pages by it. Pages are only ever freed all together
// (g_lightmap_free_pages), never one by one, so indexes and page pointers
// stay valid until then. Surfaces hold their page's pointer: free the pages
// only once the solids whose surfaces use them are gone or about to be
// (level close), or before reading the pages their surfaces will name.
//
// How a level reader fills the list from a file:
//   g_lightmap_free_pages();
//   for each stored page:
//       g_lightmap_page *p = g_lightmap_page_new(w, h, false, nullptr);
//       if (!p) ... refuse the file (bad size, or the list is full)
//       ... write w * h * 3 bytes (r, g, b) into p->rgb ...
//       g_lightmap_page_upload(p, 0, 0, w, h);
// Pages made this way take no new rectangles (no usage map).
//
// Main thread only, like the rest of the lightmap code.

#include <cstdint>

#include "ysdk/bmpman/gr_lock_info.h"

// Pages in the list at most; a reservation that needs a new page beyond it
// is refused.
constexpr int G_LIGHTMAP_MAX_PAGES = 512;
// Largest page side a page can be made with.
constexpr int G_LIGHTMAP_MAX_PAGE_SIDE = 4096;

// The lightmap settings (set by g_lightmap_settings_init, lightmap_calc.h).
struct g_lightmap_settings {
    int pages_searched = 3;    // the newest pages tried before a new one is made
    int page_size = 128;       // side of a new square page
    bool search_pages = true;  // off: every rectangle gets a page of its own size
    int border = 1;            // texels kept free around each rectangle
    bool merge = false;        // build coplanar faces into one surface
    int faces_per_surface = 1; // faces in one merged surface at most
    int max_surfaces = 65536;  // surfaces of one whole-solid build at most
    float merge_threshold = 0.999f;
};
extern g_lightmap_settings g_lightmap_cfg;

struct g_lightmap_page {
    uint8_t *usage = nullptr; // width x height, 0 free, 1 used; null: takes no rectangles
    int width = 0, height = 0;
    uint8_t *rgb = nullptr; // width x height x 3 bytes r, g, b, row after row
    int bitmap = -1;        // user bitmap of format 5 (1-5-5-5); -1 without a bitmap manager
    int index = 0;          // position in the page list
    // Used bytes per row of the usage map, and in all; they let the search
    // skip full rows and full pages without changing where it lands.
    int *row_used = nullptr;
    int used = 0;
    // Rows above which no block of at least a size fits (the height: none
    // fits at all). A page only fills, so each stays true, and a search
    // for a block as large starts there instead of at the top again.
    struct fit_hint {
        int bw, bh, top;
    };
    std::vector<fit_hint> fit_hints;
};

// Makes a page of w x h texels and appends it to the list. rgb, when given,
// is taken over (malloc'd, w * h * 3 bytes, freed with the page); otherwise
// the page allocates it, uninitialised. Null when a side is outside
// 1..G_LIGHTMAP_MAX_PAGE_SIDE or the list holds G_LIGHTMAP_MAX_PAGES pages.
g_lightmap_page *g_lightmap_page_new(int w, int h, bool with_usage, uint8_t *rgb);
int g_lightmap_page_count();
// The page at an index, or null outside the list.
g_lightmap_page *g_lightmap_get_page(int index);
// Deletes every page (bitmaps released, buffers freed) and empties the list.
void g_lightmap_free_pages();

// Reserves w x h texels plus the border on every side; gives the page index
// and the inner corner. False (and nothing reserved) when the rectangle
// cannot fit a new page or the list is full. Sizes below 0 count as 0.
bool g_lightmap_alloc_rect(int w, int h, int *page, int *x, int *y);
// First fit in row-major order of a (w + 2b) x (h + 2b) block; marks it and
// gives its inner corner. False for a page without usage map or no room.
bool g_lightmap_page_find_space(g_lightmap_page *p, int w, int h, int *x, int *y);
// Marks the (w + 2b) x (h + 2b) block whose inner corner is (x, y), clipped
// to the page; nothing for a page without usage map.
void g_lightmap_page_mark_used(g_lightmap_page *p, int w, int h, int x, int y);

// One texel as stored in a page bitmap: bit 15 set, 5 bits each of red,
// green and blue (the top bits of the bytes).
inline uint16_t g_lightmap_pack_texel(int r, int g, int b) {
    return (uint16_t)(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}
// Fills a rectangle of the RGB buffer (clipped to the page).
void g_lightmap_page_fill(g_lightmap_page *p, int x, int y, int w, int h, uint8_t r, uint8_t g,
                          uint8_t b);
// Writes a rectangle of the RGB buffer into the bitmap as packed texels;
// false when the bitmap cannot be locked (it keeps its old texels).
bool g_lightmap_page_upload(g_lightmap_page *p, int x, int y, int w, int h);

// A lock of a page's bitmap. Texels are given in 1-5-5-5 and converted when
// the device holds another layout; positions outside the lock are dropped
// (reads give 0). The unlock sends the device only the texels put.
struct g_lightmap_lock {
    gr_lock_info info{};
    bool ok = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // texels put (none while x1 <= x0)
};
// mode: 0 read, 2 write. False when the page has no bitmap or the device
// cannot lock it.
bool g_lightmap_page_lock(const g_lightmap_page *p, g_lightmap_lock &lock, int mode);
void g_lightmap_lock_put(g_lightmap_lock &lock, int x, int y, uint16_t texel);
uint16_t g_lightmap_lock_get(const g_lightmap_lock &lock, int x, int y);
void g_lightmap_page_unlock(g_lightmap_lock &lock);
