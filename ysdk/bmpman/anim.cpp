/*
 * Turns elapsed time into the bitmap to show for an animation. Starting marks the player as
 * playing, and each advance then adds time, works out a frame number and returns that frame's
 * bitmap. Without streaming, the bitmap manager holds the frames and the player offsets the first
 * handle; with streaming, the player keeps the file bytes and decodes one frame at a time into a
 * user bitmap. Opening comes first because it records the header values that caching needs, while
 * caching runs by itself on the first advance that finds no bitmap. Settings and progress share
 * one flags word.
 */
#include "ysdk/bmpman/anim.h"

#include "ysdk/bmpman/bm_io.h"
#include "ysdk/bmpman/yafutils.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/os/error.h"

#include <cstdio>
#include <cstring>

namespace {

void set_flag(bm_anim_file &a, int flag, bool on) {
    if (on)
        a.flags |= flag;
    else
        a.flags &= ~flag;
}

// Puts the frame held in the streaming buffers into the user bitmap.
void fill_stream_bitmap(bm_anim_file &a) {
    const bm_services &s = bm_get_services();
    gr_lock_info info{};
    // With no lock the bitmap stays as it was, and frame_bitmap still returns its handle.
    if (!s.lock(a.bitmap, 0, &info, 2)) return;
    const int bpp = bm_bytes_per_pixel(a.format);
    const uint8_t *pal = a.palette_buffer.empty() ? nullptr : a.palette_buffer.data();
    for (int y = 0; y < a.height && y < info.height; y++)
        for (int x = 0; x < a.width && x < info.width; x++) {
            uint8_t bgra[4];
            bm_pixel_to_bgra(&a.frame_buffer[(size_t(y) * a.width + x) * bpp], a.format, pal, bgra);
            uint8_t *dst = info.pixels + size_t(y) * size_t(info.pitch) +
                           size_t(x) * size_t(bm_bytes_per_pixel(info.format));
            bm_convert_pixels(dst, info.format, bgra, BM_FORMAT_BGRA32, 1);
        }
    s.unlock(&info);
}

// Frame to show at the current time; -1 when play has ended.
int step(bm_anim_file &a, float dt) {
    // Pausing only stops the clock: the frame for the frozen time is still worked out and
    // returned.
    if (!(a.flags & BM_ANIM_FILE_PAUSED)) a.elapsed += dt;
    int frame;
    if (a.elapsed > a.duration) {
        if (a.flags & BM_ANIM_FILE_LOOP) {
            // Time past the end is dropped, not carried over: 2.1 s into a 2 s loop, play resumes
            // from 0, not from 0.1.
            a.elapsed = 0;
        } else if (a.flags & BM_ANIM_FILE_HOLD) {
            a.current_frame = a.frames - 1;
            return a.current_frame;
        } else {
            a.flags &= ~BM_ANIM_FILE_PLAYING;
            return -1;
        }
    }
    // With 30 frames over 2 s, 1.0 s gives frame 15, and exactly 2.0 s gives 30, which the clamp
    // below brings to 29. A zero duration gives frame 0 without dividing.
    frame = a.duration > 0 ? int(float(a.frames) * a.elapsed / a.duration) : 0;
    if (a.flags & BM_ANIM_FILE_REVERSE) frame = a.frames - frame - 1;
    if (frame < 0) frame = 0;
    if (frame > a.frames - 1) frame = a.frames - 1;
    return frame;
}

// The bitmap showing frame; streaming reads it into a new user bitmap when
// the frame changed.
bm_handle frame_bitmap(bm_anim_file &a, int frame) {
    if (!(a.flags & BM_ANIM_FILE_STREAM)) {
        a.current_frame = frame;
        // The manager puts an animation's frames in consecutive slots under one signature, so
        // first handle plus frame number is that frame's handle.
        return a.bitmap + frame;
    }
    if (frame != a.current_frame) {
        a.current_frame = frame;
        // From here on a handle returned for an earlier streamed frame is stale, so callers must
        // take the new one on each advance.
        bm_release(a.bitmap);
        a.bitmap = bm_create(a.format, a.width, a.height);
        uint8_t *pal = a.palette_buffer.empty() ? nullptr : a.palette_buffer.data();
        if (a.bitmap >= 0 && bm_anim_file_read_frame(a, frame, a.frame_buffer.data(), pal) >= 0)
            fill_stream_bitmap(a);
    }
    return a.bitmap;
}

} // namespace

// Overwrites the fields without releasing anything, so a player that holds a streaming bitmap has
// to be reset first or the handle is lost.
void bm_anim_file_ctor(bm_anim_file &a) {
    std::memset(a.name, 0, sizeof a.name);
    a.version = 0;
    a.width = a.height = 0;
    a.bpp = 8;
    a.format = BM_FORMAT_PAL8;
    a.frames = 0;
    a.fps = 15;
    a.bitmap = -1;
    a.x = a.y = 0;
    a.duration = a.elapsed = 0;
    a.frame_buffer.clear();
    a.palette_buffer.clear();
    a.file.clear();
    a.frame_size = 0;
    a.current_frame = -1;
    a.flags = 0;
}

void bm_anim_file_dtor(bm_anim_file &a) {
    bm_anim_file_reset(a);
}

int bm_anim_file_open(bm_anim_file &a, const char *name, bool stream) {
    // Reset must come before the constructor, because it needs the old flags and handle to release
    // a streaming bitmap. Both wipe a.name, so name must not point into it.
    bm_anim_file_reset(a);
    bm_anim_file_ctor(a);
    if (!name) return -1;
    std::snprintf(a.name, sizeof a.name, "%s", name);
    set_flag(a, BM_ANIM_FILE_STREAM, stream);
    yaf_header h;
    if (!bm_io_read_all(a.name, BM_PATH_ANY, a.file) ||
        !yaf_parse_header(a.file.data(), a.file.size(), &h) || !yaf_has_magic(h) ||
        !yaf_fits(h, a.file.size())) {
        a.file.clear();
        return -1;
    }
    a.version = h.version;
    a.width = h.width;
    a.height = h.height;
    a.bpp = h.bpp;
    a.format = yaf_format(h.bpp);
    a.frames = h.frames;
    a.fps = h.fps;
    a.frame_size = int(yaf_frame_bytes(h)); // capped by the header check
    a.flags |= BM_ANIM_FILE_OPENED;
    return 0;
}

int bm_anim_file_cache(bm_anim_file &a) {
    if (!a.name[0]) ERROR_FATAL("Trying to cache an anim without a name");
    if (!(a.flags & BM_ANIM_FILE_OPENED)) return -1;
    // In seconds, like dt: 30 frames at 15 fps last 2.0.
    a.duration = a.fps > 0 ? float(a.frames) / float(a.fps) : 0;
    if (a.flags & BM_ANIM_FILE_STREAM) {
        a.frame_buffer.assign(size_t(a.frame_size), 0);
        if (a.bpp == 8) a.palette_buffer.assign(768, 0);
        a.bitmap = bm_create(a.format, a.width, a.height);
        return a.bitmap >= 0 ? 0 : -1;
    }
    int frames, fps;
    bm_handle first = bm_load_anim_next(a.name, &frames, &fps);
    // A user bitmap here is a placeholder or a dedicated-mode blank, so there is no run of frames
    // to offset into.
    if (first < 0 || bm_get_type(first) == BM_TYPE_USER) return -1;
    a.bitmap = first;
    for (int i = 0; i < frames; i++)
        bm_get_services().preload(first + i);
    return 0;
}

void bm_anim_file_set_position(bm_anim_file &a, int x, int y) {
    a.x = x;
    a.y = y;
}
void bm_anim_file_set_loop(bm_anim_file &a, bool on) {
    set_flag(a, BM_ANIM_FILE_LOOP, on);
}
void bm_anim_file_set_reverse(bm_anim_file &a, bool on) {
    set_flag(a, BM_ANIM_FILE_REVERSE, on);
}
void bm_anim_file_set_scaled(bm_anim_file &a, bool on) {
    set_flag(a, BM_ANIM_FILE_SCALED, on);
}
void bm_anim_file_set_hold(bm_anim_file &a, bool on) {
    set_flag(a, BM_ANIM_FILE_HOLD, on);
}

// Rewinding sets the current frame to -1, which matches no frame and so makes streaming decode
// again. The paused flag is left as it is.
void bm_anim_file_start(bm_anim_file &a, bool rewind) {
    if (rewind) {
        a.elapsed = 0;
        a.current_frame = -1;
    }
    a.flags |= BM_ANIM_FILE_PLAYING;
}

void bm_anim_file_stop(bm_anim_file &a) {
    a.flags &= ~(BM_ANIM_FILE_PLAYING | BM_ANIM_FILE_PAUSED);
}
void bm_anim_file_pause(bm_anim_file &a) {
    a.flags |= BM_ANIM_FILE_PAUSED;
}
void bm_anim_file_unpause(bm_anim_file &a) {
    a.flags &= ~BM_ANIM_FILE_PAUSED;
}
bool bm_anim_file_is_paused(const bm_anim_file &a) {
    return a.flags & BM_ANIM_FILE_PAUSED;
}
bool bm_anim_file_is_playing(const bm_anim_file &a) {
    return a.flags & BM_ANIM_FILE_PLAYING;
}
bm_handle bm_anim_file_get_bitmap(const bm_anim_file &a) {
    return a.bitmap;
}

bm_handle bm_anim_file_advance(bm_anim_file &a, float dt) {
    if (!(a.flags & BM_ANIM_FILE_PLAYING)) return -1;
    if (a.bitmap < 0 && bm_anim_file_cache(a) != 0) return -1;
    int frame = step(a, dt);
    if (frame < 0) return -1;
    return frame_bitmap(a, frame);
}

int bm_anim_file_play_frame(bm_anim_file &a, float dt) {
    if (!(a.flags & BM_ANIM_FILE_PLAYING)) return 0;
    // Caching before advance would do it lets a failed load return -1, while play that has ended
    // returns 0.
    if (a.bitmap < 0 && bm_anim_file_cache(a) != 0) return -1;
    bm_handle h = bm_anim_file_advance(a, dt);
    if (h < 0) return 0;
    bm_get_services().draw(h, a.x, a.y, (a.flags & BM_ANIM_FILE_SCALED) != 0);
    return 0;
}

void bm_anim_file_reset(bm_anim_file &a) {
    // Only the streaming bitmap belongs to the player; frames loaded by name stay with the
    // manager. Setting the handle to -1 below keeps a second reset from releasing it again.
    if (a.flags & BM_ANIM_FILE_STREAM) {
        a.frame_buffer.clear();
        a.palette_buffer.clear();
        if (a.bitmap >= 0) bm_release(a.bitmap);
    }
    a.file.clear();
    a.bitmap = -1;
    a.name[0] = 0;
    a.flags &= ~BM_ANIM_FILE_OPENED;
}

int bm_anim_file_read_frame(bm_anim_file &a, int frame, uint8_t *pixels, uint8_t *palette) {
    if (a.file.empty() && !bm_io_read_all(a.name, BM_PATH_ANY, a.file)) return -1;
    yaf_header h;
    if (!yaf_parse_header(a.file.data(), a.file.size(), &h)) return -1;
    return yaf_decode_frame(a.file.data(), a.file.size(), h, frame, pixels, size_t(a.frame_size),
                            palette);
}
