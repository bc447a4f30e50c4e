#pragma once

// Bitmaps turned into device textures: one record per bitmap slot, cut into
// sections no larger than the device takes, or one mipmapped texture.

#include "ysdk/bmpman/gr_lock_info.h"

#include <cstdint>

struct bm_services;

struct gr_texture_section {
    int texture; // device texture id, 0 none
    int bytes;
    float u_scale, v_scale;
    int x, y;
    int width, height;
};

struct gr_texture_record {
    int handle;
    int16_t section_count;
    int16_t age;
    int16_t lock_count;
    uint8_t ref_count;
    uint8_t dirty;
    gr_texture_section *sections;
};

// The vertex batching layer tells binding when to start a new batch; until
// it installs these, binding only binds.
struct gr_direct3d_batch_hooks {
    bool (*suspended)();
    bool (*is_open)();
    void (*begin_triangles)(); // flushes the open batch first
};
void gr_direct3d_texture_set_batch_hooks(const gr_direct3d_batch_hooks &hooks);
// 256-entry table applied to 8-bit alpha bitmaps (identity until set).
void gr_direct3d_texture_set_gamma_table(const uint8_t *table);

void gr_direct3d_texture_init();
void gr_direct3d_texture_close();
// The bitmap manager's texture members (lock to release), for gr_install.
void gr_direct3d_texture_serve(bm_services &s);

bool gr_direct3d_set_texture(int stage, int handle, int section, float *u_scale, float *v_scale,
                             bool bind);
bool gr_direct3d_texture_make(int handle, gr_texture_record *record);
void gr_direct3d_texture_free(gr_texture_record *record);
bool gr_direct3d_lock(int handle, int section, gr_lock_info *info);
void gr_direct3d_unlock(gr_lock_info *info);
void gr_direct3d_unlock_rect(gr_lock_info *info, int x, int y, int w, int h);
int gr_direct3d_get_section_count(int handle);
void gr_direct3d_get_section_rect(int handle, int section, int *x, int *y, int *w, int *h);
// Colour as bytes r, g, b, a.
void gr_direct3d_get_texel(int handle, float u, float v, uint8_t colour[4]);
void gr_direct3d_texture_mark_dirty(int handle);
void gr_direct3d_texture_add_ref(int handle);
void gr_direct3d_texture_release(int handle);
// The bitmap of the handle is released: its textures are freed whatever
// their count.
void gr_direct3d_texture_forget(int handle);
void gr_direct3d_texture_page_in_start();
void gr_direct3d_texture_page_in_end(bool release_all);

void gr_direct3d_stage_unbind(int stage);
bool gr_direct3d_stage_is_bound(int stage, int slot, int section, float *u, float *v);
bool gr_direct3d_stage_bind(int stage, gr_texture_record *record, int section, float *u, float *v);
void gr_direct3d_stage_unbind_slot(int stage, int slot);

// For tests and the device report.
const gr_texture_record *gr_direct3d_texture_record(int handle);
int gr_direct3d_texture_memory();
