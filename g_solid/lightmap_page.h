#pragma once

// The level's lightmap pages, in one list; a page's index is its position
// there, and level files and surfaces name pages by it. Pages are freed only
// all together, so indexes and pointers stay valid until then.

#include <cstdint>

#include "g_solid/lightmap_surface.h"

// Largest page side a page can be made with.
constexpr int G_LIGHTMAP_MAX_PAGE_SIDE = 4096;
// Pages in the list at most.
constexpr int G_LIGHTMAP_MAX_PAGES = 512;

// Makes a page of w x h texels and appends it to the list. rgb, when given,
// is taken over (malloc'd, w * h * 3 bytes); otherwise the page allocates
// it. Null when a side is outside 1..G_LIGHTMAP_MAX_PAGE_SIDE or the list
// is full.
g_lightmap_page *g_lightmap_page_new(int w, int h, bool with_usage, uint8_t *rgb);
int g_lightmap_page_count();
// The page at an index, or null outside the list.
g_lightmap_page *g_lightmap_get_page(int index);
// Deletes every page and empties the list.
void g_lightmap_free_pages();
