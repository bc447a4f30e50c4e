#pragma once

#include "ysdk/bmpman/bmconvert.h"

#include <cstdint>

// Bitmap handle: slot + BM_MAX_BITMAPS x signature; -1 is none. Handles with
// BM_INSTANCE_BIT set name a playing instance of an animation.
using bm_handle = int;

constexpr int BM_MAX_BITMAPS = 40000;
constexpr int BM_MAX_ANIM_INSTANCES = 3000;
constexpr int BM_INSTANCE_BIT = 0x40000000;
constexpr int BM_NAME_LEN = 32;

enum bm_type : int {
    BM_TYPE_NONE = 0,
    BM_TYPE_PCX = 1,
    BM_TYPE_TGA = 2,
    BM_TYPE_USER = 3,
    BM_TYPE_YAF = 4,
    BM_TYPE_YBM = 5,
    BM_TYPE_M2V = 6,
};

enum { BM_ANIM_ONCE = 0, BM_ANIM_LOOP = 1, BM_ANIM_PINGPONG = 2 };

int bm_type_from_ext(const char *name);
int bm_hash_name(const char *name);
int bm_mip_chain_size(int width, int height, int mip_levels);

void bm_init();
void bm_close();

// A name of no type the manager reads, or a file that cannot be read, loads
// as a placeholder, with a console line that says so.
bm_handle bm_load(const char *name, int path_type, bool generate_mips);
// True when the name can be a bitmap: it names a type the manager reads, and
// a PCX file that can be found. Readers of outside files that refuse such a
// name, rather than show a placeholder, ask first.
bool bm_can_load(const char *name, int path_type);
// For a reader of an outside file that names a texture: null when the name is
// empty (no texture) or bm_can_load takes it, else the reason to refuse the
// file (valid until the next call).
const char *bm_load_refusal(const char *name);
bm_handle bm_load_ex(const char *name, int path_type);
bm_handle bm_load_anim(const char *name, int *frames, int *fps, int path_type);
bm_handle bm_load_anim_next(const char *name, int *frames, int *fps);
bm_handle bm_get_anim_info(bm_handle h, int *frames, int *fps);
int bm_read_header(const char *name, int *width, int *height, int *format, int *mip_levels,
                   int *file_levels, int *frames, int *fps, int *data_size, int *version,
                   int path_type);
bool bm_get_file_info(const char *name, int *width, int *height);
bm_handle bm_create(int format, int width, int height);
bm_handle bm_create_anim_instance(bm_handle h, float rate_multiplier, int start_frame,
                                  int play_mode);
bm_handle bm_find(const char *name);

int bm_lock(bm_handle h, uint8_t **pixels, uint8_t **palette);
void bm_unload(bm_handle h);
void bm_free_pixels(bm_handle h, bool force);
int bm_get_pixels(bm_handle h, uint8_t **pixels, uint8_t **palette);
int bm_get_palette(bm_handle h, uint8_t *palette);
void bm_clear(bm_handle h);

void bm_get_size(bm_handle h, int *width, int *height);
void bm_get_info(bm_handle h, int *width, int *height, int *pixel_count, int *mip_levels);
int bm_get_format(bm_handle h);
bool bm_has_alpha(bm_handle h);
int bm_get_type(bm_handle h);
int bm_get_data_size(bm_handle h);
int bm_get_resolution_level(bm_handle h);
int bm_get_frames(bm_handle h, float *seconds);
const char *bm_get_filename(bm_handle h);
int bm_get_user_byte(bm_handle h);
void bm_set_user_byte(bm_handle h, int value);
int bm_get_memory_size(bm_handle h, int bytes_per_pixel);
bool bm_is_named_user_bitmap(bm_handle h);
bool bm_get_mipmapping();
void bm_set_mipmapping(bool on);

void bm_release(bm_handle h);

void bm_set_texture_resolution(int level);
int bm_get_texture_resolution();
void bm_texture_res_cmd();

void bm_page_in_start();
void bm_page_in_end();
void bm_preload_all();
void bm_texture_add_ref(bm_handle h);
void bm_texture_release(bm_handle h);

// The slot a handle currently shows (an animation's current frame), or -1.
int bm_get_slot(bm_handle h);
// Handle stored in a slot (-1 when free).
bm_handle bm_slot_handle(int slot);

// Outside services the manager calls. The defaults do nothing (no graphics,
// clock at 0). Filled at start-up by gr_install (the texture and drawing
// members) and zq_install (the clock and the console); see docs/seams.md.
struct gr_lock_info;
struct bm_services {
    int (*total_ms)();
    bool (*lock)(bm_handle h, int section, gr_lock_info *info, int mode);
    void (*unlock)(gr_lock_info *info);
    void (*section_size)(int *w, int *h);
    void (*mark_dirty)(bm_handle h);
    void (*preload)(bm_handle h);
    void (*add_ref)(bm_handle h);
    void (*release)(bm_handle h);
    // The bitmap is released (bm_release): its texture goes with it.
    void (*forget)(bm_handle h);
    void (*page_in_start)();
    void (*page_in_end)();
    void (*print)(const char *text);
    // Draws the whole bitmap at x, y (scaled or faded bitmap mode).
    void (*draw)(bm_handle h, int x, int y, bool scaled);
};
void bm_set_services(const bm_services &s);
// The services in use: a member not installed is its default.
const bm_services &bm_get_services();
// The services as installed: a member not installed is null.
const bm_services &bm_get_installed_services();
// A dedicated server reads no image files.
void bm_set_dedicated(bool dedicated);
