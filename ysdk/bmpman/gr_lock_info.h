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

// Whether the lock's pixels may be read (modes 0 and 1) or written (1 and 2).
inline bool gr_lock_info_can_read(const gr_lock_info &info) {
    return info.mode == 0 || info.mode == 1;
}
inline bool gr_lock_info_can_write(const gr_lock_info &info) {
    return info.mode == 1 || info.mode == 2;
}
