#pragma once

// What a texture lock hands its caller: the bm_format of the locked level, its
// first row, size and row pitch.
struct gr_lock_info {
    int handle;
    int section;
    int format;
    unsigned char *pixels;
    int width, height;
    int pitch;
    int mode; // 0 read, 1 read and write, 2 write
};
