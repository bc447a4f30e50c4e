#include "g_solid/lightmap_page.h"

#include <cstdlib>

namespace {
varray<g_lightmap_page *> pages;
}

g_lightmap_page *g_lightmap_page_new(int w, int h, bool, uint8_t *rgb) {
    if (w < 1 || h < 1 || w > G_LIGHTMAP_MAX_PAGE_SIDE || h > G_LIGHTMAP_MAX_PAGE_SIDE ||
        pages.count >= G_LIGHTMAP_MAX_PAGES) {
        std::free(rgb);
        return nullptr;
    }
    g_lightmap_page *p = new g_lightmap_page();
    p->width = w;
    p->height = h;
    p->rgb = rgb ? rgb : static_cast<uint8_t *>(std::calloc((size_t)w * h, 3));
    p->index = pages.count;
    varray_add(pages, p);
    return p;
}

int g_lightmap_page_count() {
    return pages.count;
}

g_lightmap_page *g_lightmap_get_page(int index) {
    return index >= 0 && index < pages.count ? pages.data[index] : nullptr;
}

void g_lightmap_free_pages() {
    for (g_lightmap_page *p : pages) {
        std::free(p->rgb);
        delete p;
    }
    varray_clear(pages);
}
