#pragma once

// Plays a yaf animation as a run of bitmaps at a screen position, for the
// interface toolkit.

#include "ysdk/bmpman/bmpman.h"

#include <cstdint>
#include <vector>

enum : int {
    BM_ANIM_FILE_LOOP = 0x01,
    BM_ANIM_FILE_REVERSE = 0x02,
    BM_ANIM_FILE_SCALED = 0x04,
    BM_ANIM_FILE_HOLD = 0x08,
    BM_ANIM_FILE_STREAM = 0x10,
    BM_ANIM_FILE_OPENED = 0x20,
    BM_ANIM_FILE_PLAYING = 0x40,
    BM_ANIM_FILE_PAUSED = 0x80,
};

// Members start as bm_anim_file_ctor leaves them, so a player that was
// never constructed by hand can still be opened or reset.
struct bm_anim_file {
    char name[64] = {};
    int version = 0, width = 0, height = 0, bpp = 8, format = BM_FORMAT_PAL8, frames = 0, fps = 15;
    bm_handle bitmap = -1; // first frame, or the streaming user bitmap
    int x = 0, y = 0;
    float duration = 0;
    float elapsed = 0;
    std::vector<uint8_t> frame_buffer, palette_buffer; // streaming only
    std::vector<uint8_t> file;                         // the whole file while open
    int frame_size = 0;
    int current_frame = -1;
    int flags = 0;
};

void bm_anim_file_ctor(bm_anim_file &a);
void bm_anim_file_dtor(bm_anim_file &a);
int bm_anim_file_open(bm_anim_file &a, const char *name, bool stream);
int bm_anim_file_cache(bm_anim_file &a);
void bm_anim_file_set_position(bm_anim_file &a, int x, int y);
void bm_anim_file_set_loop(bm_anim_file &a, bool on);
void bm_anim_file_set_reverse(bm_anim_file &a, bool on);
void bm_anim_file_set_scaled(bm_anim_file &a, bool on);
void bm_anim_file_set_hold(bm_anim_file &a, bool on);
void bm_anim_file_start(bm_anim_file &a, bool rewind);
void bm_anim_file_stop(bm_anim_file &a);
void bm_anim_file_pause(bm_anim_file &a);
void bm_anim_file_unpause(bm_anim_file &a);
bool bm_anim_file_is_paused(const bm_anim_file &a);
bool bm_anim_file_is_playing(const bm_anim_file &a);
bm_handle bm_anim_file_get_bitmap(const bm_anim_file &a);
int bm_anim_file_play_frame(bm_anim_file &a, float dt);
bm_handle bm_anim_file_advance(bm_anim_file &a, float dt);
void bm_anim_file_reset(bm_anim_file &a);
int bm_anim_file_read_frame(bm_anim_file &a, int frame, uint8_t *pixels, uint8_t *palette);
