/*
 * Connects the bitmap manager to the library's hooks; before g_solid_install runs, g_hooks is all
 * null, which callers read as services being absent.
 */
#include "g_solid/hooks.h"

#include "g_solid/delvecut_texture.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/os/hook.h"

g_solid_hooks g_hooks = {};

static bool texture_size_of(int bm, int *w, int *h) {
    bm_get_size(bm, w, h);
    return *w > 0 && *h > 0;
}

static int load_crater_bitmap(const char *name) {
    return bm_load(name, -1, true);
}

void g_solid_install() {
    HOOK(g_hooks, bitmap_size, texture_size_of);
    HOOK_PTR(delvecut_bitmap_loader, load_crater_bitmap);
}
