/*
 * Manages a fixed table of bitmaps and gives out integer handles for them. Loading looks the name
 * up, reads only the file's header and fills one slot, or a run of slots for an animation; the
 * pixels are read from the file at the first lock and freed when the locks are given back. Doubly
 * linked lists keep used and free slots apart, and a hashed index finds slots by name. The
 * graphics layer is reached through a table of service functions. bm_init must run before loading
 * or creating, and bm_close empties the table.
 */
#include "ysdk/bmpman/bmpman.h"

#include "ysdk/bmpman/bm_io.h"
#include "ysdk/bmpman/m2vutils.h"
#include "ysdk/bmpman/pcxutils.h"
#include "ysdk/bmpman/targautils.h"
#include "ysdk/bmpman/yafutils.h"
#include "ysdk/bmpman/ybmutils.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/os/error.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Slot kinds.
enum { KIND_STILL = 0, KIND_HEADER = 1, KIND_FRAME = 2 };

// Name index entries: a slot number, or one of these.
constexpr int INDEX_EMPTY = -1;
// Marks an entry whose slot was removed. Writing INDEX_EMPTY instead would cut the probe chain,
// and names stored further along it could no longer be found.
constexpr int INDEX_TOMBSTONE = -2;
// Twice the slots: a lookup that misses stops at an empty entry after a few
// probes even with every slot taken (a level naming more textures than the
// table holds looked each of the rest up through the whole index).
constexpr int INDEX_SIZE = 2 * BM_MAX_BITMAPS + 1;

// List sentinels follow the slots in the link arrays.
constexpr int USED_HEAD = BM_MAX_BITMAPS;
// With a sentinel in each ring, linking and unlinking need no test for an empty list or an end: an
// empty list is a sentinel that links to itself.
constexpr int FREE_HEAD = BM_MAX_BITMAPS + 1;

// Bitmaps whose pixels would take more than this are refused at load: a
// header can claim sizes no file of that kind could fill.
constexpr long long MAX_PIXEL_BYTES = 256ll << 20;

// One slot of the table. The file_ fields keep what the header said, while width, height,
// mip_levels and pixel_count describe the levels left after apply_resolution, so a lower
// resolution can be undone later.
struct bm_entry {
    char name[BM_NAME_LEN];
    int name_hash;
    // Slot number plus BM_MAX_BITMAPS times a signature, or -1 while the slot is free.
    int handle;
    uint16_t file_width, file_height;
    uint16_t width, height;
    // Pixels of the whole mip chain that is kept, not just of the largest level.
    int pixel_count;
    int type;
    int kind;
    int format;
    uint8_t mip_levels;
    uint8_t file_mip_levels;
    // How many levels, counted from the largest, have a targa file of their own; lock_tga makes
    // the others by filtering.
    uint8_t file_levels;
    // On a header the number of frames, on a frame its own number counted from 1. header_of
    // depends on this double use.
    uint8_t frames;
    uint8_t version;
    uint8_t *pixels;
    // Frames per millisecond, so 15 fps is stored as about 0.015.
    float rate;
    uint8_t *palette;
    int next, prev;
    // For animations the count that matters is the one on the header slot, which stands for all
    // its frames.
    uint8_t lock_count;
    uint8_t user_byte;
    int data_size;
    int path_type;
    // How many of the largest levels are left out, so each step halves both sides.
    int resolution_level;
};

// A separate playback of a loaded animation, with its own clock, speed and mode. It holds no
// pixels, only the slot number of the header, and free entries are chained through next.
struct bm_anim_entry {
    int header;
    int next, prev;
    int handle;
    float rate;
    int mode;
    uint8_t start_frame;
    // 0 until first used, 1 while running, 2 once a play-once run has ended.
    int state;
    int start_time;
};

bool bm_name_equal(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}

int no_time() {
    return 0;
}
bool no_lock(bm_handle, int, gr_lock_info *, int) {
    return false;
}
void no_unlock(gr_lock_info *) {}
void default_section(int *w, int *h) {
    *w = 256;
    *h = 256;
}
void no_handle(bm_handle) {}
void no_call() {}
void no_print(const char *) {}
void no_draw(bm_handle, int, int, bool) {}

// Functions that do nothing, so that services can be called without null checks even before any
// are installed. The order must follow the fields of bm_services. With no_lock, bitmaps are never
// filled, but handles still work.
bm_services services = {no_time,   no_lock,   no_unlock, default_section, no_handle,
                        no_handle, no_handle, no_handle, no_handle,       no_call,
                        no_call,   no_print,  no_draw};
// As installed, nulls kept: what the start-up check reads.
bm_services installed = {};

bool initialised = false;
bool mipmapping = false;
bool dedicated = false;
// Levels to drop from eligible bitmaps: 0, 1 or 2, shown to the player as high, medium and low.
int texture_resolution = 0;
bool placeholder_made = false;
// Changes with each slot or run taken, so a reused slot gets a different handle. With 40000 slots,
// slot 7 under signature 3 has handle 120007, and 120007 % 40000 gives 7 again.
int signature = 1;
constexpr int SIGNATURE_LIMIT = 0x10000000 / BM_MAX_BITMAPS;
int anim_signature = 1;
constexpr int ANIM_SIGNATURE_LIMIT = 179980;

bm_entry *slots = nullptr;
int *name_index = nullptr;
// Links of the 40000 slots and the two sentinels.
int link_next[BM_MAX_BITMAPS + 2], link_prev[BM_MAX_BITMAPS + 2];
bm_anim_entry anims[BM_MAX_ANIM_INSTANCES];
int anim_free_head = -1;
uint8_t checkerboard[32 * 32 * 3];

// Leaves the links of i itself as they were, so i has to be put into a list before anything walks
// from it.
void list_unlink(int i) {
    link_next[link_prev[i]] = link_next[i];
    link_prev[link_next[i]] = link_prev[i];
}

void list_insert_after(int at, int i) {
    link_next[i] = link_next[at];
    link_prev[i] = at;
    link_prev[link_next[at]] = i;
    link_next[at] = i;
}

// The entry before the sentinel is the tail, so inserting after it appends.
void list_append(int head, int i) {
    list_insert_after(link_prev[head], i);
}

// Finds the entry by probing from the stored hash, so it must run while name_hash is still intact.
// A negative hash means that the slot was never indexed.
void index_remove(int slot) {
    if (slots[slot].name_hash < 0) return;
    unsigned at = unsigned(slots[slot].name_hash) % INDEX_SIZE;
    for (int n = 0; n < INDEX_SIZE; n++, at = (at + 1) % INDEX_SIZE) {
        if (name_index[at] == INDEX_EMPTY) return;
        if (name_index[at] == slot) {
            name_index[at] = INDEX_TOMBSTONE;
            return;
        }
    }
}

// Takes the first entry that is empty or a tombstone. It does not look for the same name further
// on, so callers search with bm_find first.
void index_add(int slot) {
    unsigned at = unsigned(slots[slot].name_hash) % INDEX_SIZE;
    for (int n = 0; n < INDEX_SIZE; n++, at = (at + 1) % INDEX_SIZE) {
        if (name_index[at] < 0) {
            name_index[at] = slot;
            return;
        }
    }
    // A full index only loses the lookup: the bitmap still works by handle.
    slots[slot].name_hash = -1;
}

// Hashes the stored copy of the name, cut to fit if need be. The slot must not be indexed already,
// since an old entry would stay behind.
void set_name(int slot, const char *name) {
    bm_entry &e = slots[slot];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.name_hash = bm_hash_name(e.name);
    index_add(slot);
}

// For stills and headers only: the pixels of an animation frame point into the header's block and
// must not be freed on their own.
void free_pixel_memory(bm_entry &e) {
    std::free(e.pixels);
    std::free(e.palette);
    e.pixels = nullptr;
    e.palette = nullptr;
    e.lock_count = 0;
}

void slot_free(int i) {
    bm_entry &e = slots[i];
    // Needs the hash that is cleared just below.
    index_remove(i);
    e.name[0] = 0;
    e.name_hash = -1;
    e.type = BM_TYPE_NONE;
    e.handle = -1;
    e.width = e.height = 0;
    e.mip_levels = 0;
    e.pixel_count = 0;
    e.format = 0;
    e.pixels = nullptr;
    e.palette = nullptr;
    e.lock_count = 0;
    e.data_size = 0;
    e.resolution_level = 0;
    list_unlink(i);
    // Going to the tail while take_slot takes from the head means that the slot freed longest ago
    // is reused first, which delays the reuse of a number an old handle may still name.
    list_append(FREE_HEAD, i);
}

int next_signature() {
    int s = signature;
    if (++signature > SIGNATURE_LIMIT) signature = 1;
    return s;
}

// Head of the free list onto the head of the used list.
int take_slot() {
    int i = link_next[FREE_HEAD];
    // An empty list leads back to its own sentinel, so there is no slot to give.
    if (i == FREE_HEAD) return -1;
    list_unlink(i);
    list_insert_after(USED_HEAD, i);
    slots[i].handle = i + BM_MAX_BITMAPS * next_signature();
    return i;
}

// The first run of n consecutive free slots, onto the tail of the used list.
int take_run(int n) {
    int run = 0;
    for (int i = 0; i < BM_MAX_BITMAPS; i++) {
        // A slot counts as free only with no type and no handle. take_slot sets just the handle
        // and leaves the type to its caller, so the type alone would not do.
        run = slots[i].type == BM_TYPE_NONE && slots[i].handle == -1 ? run + 1 : 0;
        if (run == n) {
            // One signature serves the whole run, so handles are consecutive like the slots: a run
            // from slot 100 under signature 3 has header 120100 and first frame 120101. Code that
            // adds a frame number to a handle depends on this.
            int first = i - n + 1, sig = next_signature();
            for (int k = first; k <= i; k++) {
                list_unlink(k);
                list_append(USED_HEAD, k);
                slots[k].handle = k + BM_MAX_BITMAPS * sig;
            }
            return first;
        }
    }
    return -1;
}

int slot_of(bm_handle h) {
    // Refuses instance handles, which anim_of resolves, and any handle while the table does not
    // exist.
    if (h < 0 || (h & BM_INSTANCE_BIT) || !slots) return -1;
    int s = int(unsigned(h) % BM_MAX_BITMAPS);
    // A stale handle would silently name whatever bitmap took the slot.
    return slots[s].handle == h ? s : -1;
}

int anim_of(bm_handle h) {
    if (h < 0 || !(h & BM_INSTANCE_BIT)) return -1;
    int a = int(unsigned(h & ~BM_INSTANCE_BIT) % BM_MAX_ANIM_INSTANCES);
    return anims[a].handle == h ? a : -1;
}

// Slot of the frame due now, or -1 when a play-once run is over. At 0.015 frames per ms, 200 ms
// works out as 2.9999999, which the small allowance turns into frame 3 instead of 2.
int anim_frame_slot(int header, int start, float rate, int mode) {
    long long elapsed = (long long)services.total_ms() - start;
    // The float rate (fps x 0.001) is a hair under its value: allow for it.
    int n = elapsed > 0 ? int(double(elapsed) * double(rate) + 1e-4) : 0;
    if (n < 0) n = 0;
    int frames = slots[header].frames;
    if (frames <= 0) return -1;
    // The frames follow their header, so frame n, counted from 0, sits at header + 1 + n.
    if (n < frames) return header + 1 + n;
    switch (mode) {
    case BM_ANIM_ONCE:
        return -1;
    case BM_ANIM_LOOP:
        // With 10 frames, n = 15 wraps to frame 5, in slot header + 6.
        return header + 1 + n % frames;
    default: {
        int r = n % frames;
        return r & 1 ? header + frames - r : header + 1 + r;
    }
    }
}

// Slot of a handle as stored (instances give their header), without
// resolving animations.
int base_slot(bm_handle h) {
    int a = anim_of(h);
    if (a >= 0) return anims[a].header;
    return slot_of(h);
}

// Frame 3 in slot 103 gives 100; stills and headers give themselves.
int header_of(int slot) {
    const bm_entry &e = slots[slot];
    return e.kind == KIND_FRAME ? slot - e.frames : slot;
}

void apply_resolution(int slot, int level) {
    bm_entry &e = slots[slot];
    // User bitmaps, animations, bitmaps of 16 pixels or less on either side and bitmaps without
    // mip levels keep their full size.
    if (e.type == BM_TYPE_USER || e.kind != KIND_STILL) return;
    if (e.file_width <= 16 || e.file_height <= 16 || e.file_mip_levels <= 1) return;
    // Never drop every level a bitmap has.
    if (level > e.file_mip_levels - 1) level = e.file_mip_levels - 1;
    if (level == e.resolution_level) return;
    // Works from the file's values, not the current ones, so levels can be raised and lowered in
    // any order. A 256 x 128 bitmap with 4 levels at level 2 becomes 64 x 32 with 2 levels, 2048 +
    // 512 = 2560 pixels.
    e.resolution_level = level;
    e.width = uint16_t(e.file_width >> level);
    e.height = uint16_t(e.file_height >> level);
    e.mip_levels = uint8_t(e.file_mip_levels - level);
    e.pixel_count = bm_mip_chain_size(e.width, e.height, e.mip_levels);
    if (e.type != BM_TYPE_M2V) e.data_size = e.pixel_count * bm_bytes_per_pixel(e.format);
    services.mark_dirty(e.handle);
}

// Undoes the conversion to a float rate: 15 fps comes back as 14.9999997, and rounding up after
// taking off a thousandth gives 15, also when the float lies a hair above its value.
int fps_of(float rate) {
    return int(std::ceil(double(rate) * 1000.0 - 1e-3));
}

bool is_pow2(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Name up to its first '.', then "-mip%d.tga".
std::string mip_name(const char *name, int k) {
    std::string base = name;
    size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    return base + "-mip" + std::to_string(k) + ".tga";
}

int tga_format(int bpp) {
    switch (bpp) {
    case 8:
        return BM_FORMAT_PAL8;
    case 16:
        return BM_FORMAT_1555;
    case 24:
        return BM_FORMAT_BGR24;
    case 32:
        return BM_FORMAT_BGRA32;
    default:
        return BM_FORMAT_UNKNOWN;
    }
}

[[noreturn]] void fatal_name(const char *fmt, const char *name) {
    char msg[400];
    std::snprintf(msg, sizeof msg, fmt, name);
    ERROR_FATAL(msg);
}

// Makes a 32 x 32 user bitmap with the checkerboard and gives it the wanted name, so the next load
// of that name finds it and neither reads nor reports again. If the lock fails, the bitmap is
// returned unfilled.
bm_handle make_placeholder(const char *name) {
    placeholder_made = true;
    bm_handle h = bm_create(BM_FORMAT_BGR24, 32, 32);
    if (h < 0) return -1;
    gr_lock_info info{};
    if (services.lock(h, 0, &info, 2)) {
        for (int y = 0; y < 32 && y < info.height; y++)
            bm_convert_pixels(info.pixels + size_t(y) * size_t(info.pitch), info.format,
                              checkerboard + y * 32 * 3, BM_FORMAT_BGR24,
                              info.width < 32 ? info.width : 32);
        services.unlock(&info);
    }
    // Comes after bm_create, which names the bitmap USERBMAP without indexing it.
    set_name(slot_of(h), name);
    return h;
}

} // namespace

const bm_services &bm_get_services() {
    return services;
}

const bm_services &bm_get_installed_services() {
    return installed;
}

// Copies the table twice: installed keeps the nulls, while services gets a do-nothing function in
// place of each null.
void bm_set_services(const bm_services &s) {
    installed = s;
    services = s;
    bm_services d = {no_time,   no_lock,   no_unlock, default_section, no_handle,
                     no_handle, no_handle, no_handle, no_handle,       no_call,
                     no_call,   no_print,  no_draw};
    if (!services.total_ms) services.total_ms = d.total_ms;
    if (!services.lock) services.lock = d.lock;
    if (!services.unlock) services.unlock = d.unlock;
    if (!services.section_size) services.section_size = d.section_size;
    if (!services.mark_dirty) services.mark_dirty = d.mark_dirty;
    if (!services.preload) services.preload = d.preload;
    if (!services.add_ref) services.add_ref = d.add_ref;
    if (!services.release) services.release = d.release;
    if (!services.forget) services.forget = d.forget;
    if (!services.page_in_start) services.page_in_start = d.page_in_start;
    if (!services.page_in_end) services.page_in_end = d.page_in_end;
    if (!services.print) services.print = d.print;
    if (!services.draw) services.draw = d.draw;
}

void bm_set_dedicated(bool on) {
    dedicated = on;
}

// Judges by the text after the last dot, ignoring case, and does not touch the file. A name
// without a dot is known only if it is USERBMAP.
int bm_type_from_ext(const char *name) {
    if (!name) return BM_TYPE_NONE;
    const char *dot = std::strrchr(name, '.');
    if (!dot) return bm_name_equal(name, "USERBMAP") ? BM_TYPE_USER : BM_TYPE_NONE;
    static const struct {
        const char *ext;
        int type;
    } table[] = {{"pcx", BM_TYPE_PCX},
                 {"tga", BM_TYPE_TGA},
                 {"yaf", BM_TYPE_YAF},
                 {"ybm", BM_TYPE_YBM},
                 {"m2v", BM_TYPE_M2V}};
    for (const auto &t : table)
        if (bm_name_equal(dot + 1, t.ext)) return t.type;
    return BM_TYPE_NONE;
}

// Rotates by 6 bits and mixes in each lower-cased character, so names that differ only in case
// share a hash: "ab" gives 98 ^ (97 << 6) = 6178. The result is never negative for a real name,
// which leaves -1 free to mean "not indexed".
int bm_hash_name(const char *name) {
    if (!name) return -1;
    uint32_t h = 0;
    for (const char *p = name; *p; p++)
        h = uint32_t(std::tolower((unsigned char)*p)) ^ (h << 6 | h >> 26);
    // |h| without the overflow at the most negative value.
    uint32_t a = int32_t(h) < 0 ? 0u - h : h;
    return int(a & 0x7FFFFFFF);
}

// Adds up the levels, halving each side but not below 1: 8 x 4 with 3 levels is 32 + 8 + 2 = 42. A
// total too large for an int is held at the largest int, so the size check at load refuses it
// instead of seeing a wrapped number.
int bm_mip_chain_size(int w, int h, int levels) {
    long long total = 0;
    for (int i = 0; i < levels; i++) {
        total += (long long)w * h;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : int(total);
}

void bm_init() {
    if (initialised) return;
    slots = static_cast<bm_entry *>(std::calloc(BM_MAX_BITMAPS, sizeof(bm_entry)));
    name_index = static_cast<int *>(std::malloc(sizeof(int) * INDEX_SIZE));
    if (!slots || !name_index) ERROR_FATAL("Unable to allocate memory for bitmaps.");
    for (int i = 0; i < INDEX_SIZE; i++)
        name_index[i] = INDEX_EMPTY;
    // The sentinels must link to themselves before the first slot is appended.
    link_next[USED_HEAD] = link_prev[USED_HEAD] = USED_HEAD;
    link_next[FREE_HEAD] = link_prev[FREE_HEAD] = FREE_HEAD;
    for (int i = 0; i < BM_MAX_BITMAPS; i++) {
        // calloc leaves 0, which would pass for a real hash. The slots go on the used list first
        // because slot_free unlinks a slot from a list before moving it; the free list then ends
        // up in slot order.
        slots[i].name_hash = -1;
        list_append(USED_HEAD, i);
    }
    for (int i = 0; i < BM_MAX_BITMAPS; i++)
        slot_free(i);
    anim_free_head = 0;
    for (int i = 0; i < BM_MAX_ANIM_INSTANCES; i++) {
        anims[i] = {};
        anims[i].handle = -1;
        anims[i].next = i + 1 < BM_MAX_ANIM_INSTANCES ? i + 1 : -1;
        anims[i].prev = i - 1;
    }
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            uint8_t *p = checkerboard + (y * 32 + x) * 3;
            // Each eighth row and column forms the grid lines, and the rest is the lighter fill.
            bool inside = y % 8 != 0 && x % 8 != 0;
            p[0] = inside ? 142 : 64;
            p[1] = inside ? 121 : 64;
            p[2] = inside ? 121 : 64;
        }
    signature = 1;
    anim_signature = 1;
    placeholder_made = false;
    mipmapping = false;
    texture_resolution = 0;
    // Kept across bm_close, so starting up again does not register the exit call twice.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(bm_close);
    }
    initialised = true;
}

void bm_close() {
    if (!initialised) return;
    for (int i = link_next[USED_HEAD]; i != USED_HEAD;) {
        // Read before slot_free, which relinks i into the free list and would lead the walk there.
        int next = link_next[i];
        bm_entry &e = slots[i];
        // Frames are skipped because their memory is part of the header's block.
        if (e.kind != KIND_FRAME) free_pixel_memory(e);
        slot_free(i);
        i = next;
    }
    std::free(slots);
    std::free(name_index);
    slots = nullptr;
    name_index = nullptr;
    initialised = false;
}

// Walks the same probe path as index_add, passing over tombstones and stopping at the first empty
// entry. The hash is compared first so that few names need the full comparison.
bm_handle bm_find(const char *name) {
    if (!name || !initialised) return -1;
    int hash = bm_hash_name(name);
    unsigned at = unsigned(hash) % INDEX_SIZE;
    for (int n = 0; n < INDEX_SIZE; n++, at = (at + 1) % INDEX_SIZE) {
        int s = name_index[at];
        if (s == INDEX_EMPTY) return -1;
        if (s >= 0 && slots[s].name_hash == hash && bm_name_equal(slots[s].name, name))
            return slots[s].handle;
    }
    return -1;
}

// Fills in what a load needs from the header alone and returns the type, or 0 when the file cannot
// be used. The pointers are written without a test, so none may be null. Width, height and format
// may stay unset on failure or for a user bitmap, so callers set them beforehand.
int bm_read_header(const char *name, int *width, int *height, int *format, int *mip_levels,
                   int *file_levels, int *frames, int *fps, int *data_size, int *version,
                   int path_type) {
    *frames = 1;
    *mip_levels = 1;
    *file_levels = 1;
    *fps = 0;
    *data_size = -1;
    *version = 1;
    int type = bm_type_from_ext(name);
    switch (type) {
    case BM_TYPE_PCX: {
        int bpp;
        // A missing or damaged file gets the placeholder.
        if (pcx_read_header(name, width, height, &bpp, nullptr, path_type) != PCX_ERROR_NONE)
            return 0;
        *format = BM_FORMAT_PAL8;
        return type;
    }
    case BM_TYPE_TGA: {
        int bpp;
        if (tga_read_header(name, width, height, &bpp, path_type) != 0) return 0;
        *format = tga_format(bpp);
        // A full chain down to 1 x 1 is planned only while mipmapping is on and both sides are
        // powers of two up to 256: 256 x 64 gives 9 levels.
        if (mipmapping && is_pow2(*width) && is_pow2(*height) && *width <= 256 && *height <= 256) {
            int w = *width, h = *height, levels = 1;
            while (w > 1 || h > 1) {
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
                levels++;
            }
            *mip_levels = levels;
        }
        int w = *width, h = *height;
        // Counts the "-mip" files that follow on from the base. The first one that is missing, or
        // whose size or depth does not fit, ends the count, so the counted levels have no gaps.
        for (int k = 1; w / 2 >= 1 && h / 2 >= 1; k++) {
            std::string mip = mip_name(name, k);
            int mw, mh, mbpp;
            if (mip.size() > 40 || tga_read_header(mip.c_str(), &mw, &mh, &mbpp, path_type) != 0 ||
                mw != w / 2 || mh != h / 2 || mbpp != bpp)
                break;
            w /= 2;
            h /= 2;
            ++*file_levels;
        }
        return type;
    }
    case BM_TYPE_YAF: {
        uint8_t head[YAF_HEADER_SIZE];
        yaf_header y;
        if (!bm_io_read(name, path_type, 0, head, YAF_HEADER_SIZE) ||
            !yaf_parse_header(head, sizeof head, &y))
            return 0;
        // The frame table must be there and the frames fit; they are checked
        // again when read.
        int size = bm_io_size(name, path_type);
        if (size < 0 || !yaf_fits(y, uint64_t(size))) return 0;
        *width = y.width;
        *height = y.height;
        *frames = y.frames;
        *fps = y.fps;
        *format = yaf_format(y.bpp);
        return type;
    }
    case BM_TYPE_YBM: {
        uint8_t head[YBM_HEADER_SIZE];
        ybm_header y;
        if (!bm_io_read(name, path_type, 0, head, YBM_HEADER_SIZE) ||
            !ybm_parse_header(head, sizeof head, &y))
            return 0;
        // A file shorter than its header claims would give unread pixels.
        int size = bm_io_size(name, path_type);
        if (size < 0 || size_t(size) < ybm_file_size(y)) return 0;
        *width = y.width;
        *height = y.height;
        *format = ybm_format(y);
        *fps = y.fps;
        *frames = y.frames;
        *version = y.version;
        *mip_levels = y.extra_mips + 1;
        return type;
    }
    case BM_TYPE_M2V: {
        // The data size comes from the reader and is kept as it is, not worked out from width and
        // height.
        int size = m2v_read_header(name, width, height);
        if (size <= 0) return 0;
        *data_size = size;
        *format = BM_FORMAT_1555;
        return type;
    }
    case BM_TYPE_USER:
        return type;
    default:
        // A name of no type the manager reads, like a missing file.
        return 0;
    }
}

// Reads the header without taking a slot. On failure the outputs are left untouched.
bool bm_get_file_info(const char *name, int *width, int *height) {
    int w = 0, h = 0, format = 0, mips, file_levels, frames, fps, size, version;
    int type = bm_read_header(name, &w, &h, &format, &mips, &file_levels, &frames, &fps, &size,
                              &version, BM_PATH_ANY);
    if (type == 0 || type == BM_TYPE_USER || format == 0) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bm_handle bm_load(const char *name, int path_type, bool generate_mips) {
    if (generate_mips) return bm_load_ex(name, path_type);
    // bm_read_header looks at this global, so it is turned off just for the one load and then put
    // back. Passing true keeps the current setting and does not force mipmaps on.
    bool saved = mipmapping;
    mipmapping = false;
    bm_handle h = bm_load_ex(name, path_type);
    mipmapping = saved;
    return h;
}

// Mostly a check of the extension: only for pcx files outside dedicated mode does it ask whether
// the file exists.
bool bm_can_load(const char *name, int path_type) {
    int type = bm_type_from_ext(name);
    if (type == BM_TYPE_NONE) return false;
    if (type != BM_TYPE_PCX || dedicated) return true;
    return bm_io_exists(name, path_type == -1 ? BM_PATH_ANY : path_type);
}

const char *bm_load_refusal(const char *name) {
    // Shared by all calls, so the text must be used or copied before the next refusal. A null or
    // empty name is not refused.
    static char text[320];
    if (!name || !name[0] || bm_can_load(name, -1)) return nullptr;
    std::snprintf(text, sizeof text, "\"%s\" is not a bitmap that can be loaded", name);
    return text;
}

bm_handle bm_load_ex(const char *name, int path_type) {
    if (!initialised || !name || !*name) return -1;
    // Loading a name again returns the handle it already has. No count of users is kept, so one
    // bm_release ends it for all of them.
    bm_handle found = bm_find(name);
    if (found >= 0) return found;
    if (path_type == -1) path_type = BM_PATH_ANY;

    // Dedicated mode reads no file: each name gets a blank 32 x 32 user bitmap that later loads
    // find by name.
    if (dedicated) {
        bm_handle h = bm_create(BM_FORMAT_BGR24, 32, 32);
        if (h >= 0) set_name(slot_of(h), name);
        return h;
    }

    std::string load_name = name;
    // A targa gives way to a ybm of the same name: asking for "wall.tga" loads "wall.ybm" if it
    // exists. The slot then carries the ybm name, which is why the twin is looked up in the index
    // before the disk is asked.
    if (bm_type_from_ext(name) == BM_TYPE_TGA) {
        std::string twin = bm_name_change_ext(name, ".ybm");
        bm_handle t = bm_find(twin.c_str());
        if (t >= 0) return t;
        if (bm_io_exists(twin.c_str(), path_type)) load_name = twin;
    }
    const char *lname = load_name.c_str();

    int w = 0, h = 0, format = 0, mips, file_levels, frames, fps, data_size, version;
    int type = bm_read_header(lname, &w, &h, &format, &mips, &file_levels, &frames, &fps,
                              &data_size, &version, path_type);
    // A bitmap that cannot be had is drawn as a placeholder; the console
    // hears why once, since the placeholder takes the name.
    char why[160];
    if (type == BM_TYPE_NONE || type == BM_TYPE_USER) {
        std::snprintf(why, sizeof why,
                      bm_type_from_ext(lname) == BM_TYPE_NONE
                          ? "Bitmap %s is of no type the game reads; a placeholder stands in\n"
                          : "Bitmap %s is missing or unreadable; a placeholder stands in\n",
                      lname);
        services.print(why);
        return make_placeholder(name);
    }
    int pixel_count = bm_mip_chain_size(w, h, mips);
    // A size exactly at the limit passes: four 4096 x 4096 frames at 4 bytes make 256 MB and load,
    // while five are refused. The product is taken in 64 bits.
    if ((long long)pixel_count * bm_bytes_per_pixel(format) * frames > MAX_PIXEL_BYTES) {
        std::snprintf(why, sizeof why,
                      "Bitmap %s is too large (%d x %d, %d frames); a placeholder "
                      "stands in\n",
                      lname, w, h, frames);
        services.print(why);
        return make_placeholder(name);
    }

    // An animation needs one slot more than it has frames, for the header in front. A single frame
    // is an ordinary still and can use any free slot.
    int first = frames == 1 ? take_slot() : take_run(frames + 1);
    if (first < 0) return -1;
    bm_entry &e = slots[first];
    e.type = type;
    e.kind = frames == 1 ? KIND_STILL : KIND_HEADER;
    e.format = format;
    e.version = uint8_t(version);
    set_name(first, lname);
    e.frames = uint8_t(frames);
    e.rate = float(fps) * 0.001f;
    e.file_width = e.width = uint16_t(w);
    e.file_height = e.height = uint16_t(h);
    e.file_mip_levels = e.mip_levels = uint8_t(mips);
    e.file_levels = uint8_t(file_levels);
    e.pixel_count = pixel_count;
    e.pixels = nullptr;
    e.palette = nullptr;
    e.lock_count = 0;
    e.user_byte = 0;
    e.path_type = path_type;
    e.resolution_level = 0;
    // Can only run once the file_ fields, type and kind are set, since it decides and calculates
    // from them. The data size below then fits the reduced chain.
    apply_resolution(first, texture_resolution);
    e.data_size = type == BM_TYPE_M2V ? data_size : e.pixel_count * bm_bytes_per_pixel(format);

    // Frames copy the header's size, format and rate but have no name, so they are reached only
    // through the header. Their pixel pointers stay null until the first lock of the animation.
    for (int i = 1; frames > 1 && i <= frames; i++) {
        bm_entry &f = slots[first + i];
        f.name[0] = 0;
        f.name_hash = -1;
        f.type = type;
        f.format = format;
        f.kind = KIND_FRAME;
        f.file_width = f.width = e.width;
        f.file_height = f.height = e.height;
        f.file_mip_levels = f.mip_levels = e.mip_levels;
        f.file_levels = 1;
        f.pixel_count = e.pixel_count;
        f.frames = uint8_t(i);
        f.version = e.version;
        f.rate = e.rate;
        f.pixels = nullptr;
        f.palette = nullptr;
        f.lock_count = 0;
        f.user_byte = 0;
        f.path_type = path_type;
        f.data_size = e.data_size;
        f.resolution_level = 0;
    }
    return e.handle;
}

// Returns the handle of the header. Anything that is not an animation, a failed load included,
// reports 1 frame and 0 fps.
bm_handle bm_load_anim(const char *name, int *frames, int *fps, int path_type) {
    bm_handle h = bm_load_ex(name, path_type);
    int s = slot_of(h);
    if (s >= 0 && slots[s].kind == KIND_HEADER) {
        if (frames) *frames = slots[s].frames;
        if (fps) *fps = fps_of(slots[s].rate);
    } else {
        if (frames) *frames = 1;
        if (fps) *fps = 0;
    }
    return h;
}

bm_handle bm_load_anim_next(const char *name, int *frames, int *fps) {
    bm_handle h = bm_load_anim(name, frames, fps, BM_PATH_ANY);
    int s = slot_of(h);
    // The first frame's handle comes right after the header's, as take_run gives both the same
    // signature.
    return s >= 0 && slots[s].kind == KIND_HEADER ? h + 1 : h;
}

// Accepts the header or the first frame and gives back the header's handle. Later frames are
// treated as stills, with 1 frame and 0 fps.
bm_handle bm_get_anim_info(bm_handle h, int *frames, int *fps) {
    int s = slot_of(h);
    int header = -1;
    if (s >= 0 && slots[s].kind == KIND_HEADER) header = s;
    if (s >= 0 && slots[s].kind == KIND_FRAME && slots[s].frames == 1) header = s - 1;
    if (header < 0) {
        if (frames) *frames = 1;
        if (fps) *fps = 0;
        return h;
    }
    if (frames) *frames = slots[header].frames;
    if (fps) *fps = fps_of(slots[header].rate);
    return slots[header].handle;
}

// Takes a slot for a bitmap that belongs to no file. No pixel memory is set aside here: the
// contents are reached through the lock service. Sides must fit the 16-bit fields.
bm_handle bm_create(int format, int width, int height) {
    if (!initialised || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return -1;
    const long long bytes = (long long)width * height * bm_bytes_per_pixel(format);
    if (bytes > MAX_PIXEL_BYTES) return -1;
    int s = take_slot();
    if (s < 0) return -1;
    bm_entry &e = slots[s];
    std::snprintf(e.name, sizeof e.name, "USERBMAP");
    // Left out of the index, so bm_find never returns one of the many bitmaps called USERBMAP.
    e.name_hash = -1;
    e.type = BM_TYPE_USER;
    e.kind = KIND_STILL;
    e.file_width = e.width = uint16_t(width);
    e.file_height = e.height = uint16_t(height);
    e.file_mip_levels = e.mip_levels = 1;
    e.file_levels = 1;
    e.frames = 1;
    e.version = 0;
    e.rate = 0;
    e.pixel_count = int((long long)width * height);
    e.format = format;
    e.pixels = nullptr;
    e.palette = nullptr;
    e.user_byte = 0;
    e.lock_count = 0;
    e.path_type = BM_PATH_ANY;
    e.resolution_level = 0;
    e.data_size = int(bytes);
    return e.handle;
}

// Accepts the header or any of its frames. Returns -1 for a still, or when all instances are in
// use.
bm_handle bm_create_anim_instance(bm_handle h, float rate_multiplier, int start_frame,
                                  int play_mode) {
    int s = slot_of(h);
    if (s < 0) return -1;
    int header = header_of(s);
    if (slots[header].kind != KIND_HEADER || anim_free_head < 0) return -1;
    int a = anim_free_head;
    anim_free_head = anims[a].next;
    bm_anim_entry &e = anims[a];
    e.header = header;
    e.next = e.prev = -1;
    e.handle = (a + BM_MAX_ANIM_INSTANCES * anim_signature) | BM_INSTANCE_BIT;
    if (++anim_signature > ANIM_SIGNATURE_LIMIT) anim_signature = 1;
    e.rate = slots[header].rate * rate_multiplier;
    e.mode = play_mode;
    e.start_frame = uint8_t(start_frame);
    // The clock starts at the first bm_get_slot, not here, so an instance made early does not lose
    // its opening frames.
    e.state = 0;
    e.start_time = 0;
    return e.handle;
}

// Turns a handle into the slot to use now, picking the current frame of an animation. It changes
// state: merely asking an unused instance for its size starts its clock.
int bm_get_slot(bm_handle h) {
    int a = anim_of(h);
    if (a >= 0) {
        bm_anim_entry &e = anims[a];
        // A finished instance stays finished, so size and format queries on it give 0 from then
        // on.
        if (e.state == 2) return -1;
        if (e.state == 0) {
            e.state = 1;
            // Sets the start back by the time the skipped frames would have taken: start frame 6
            // at 0.015 per ms puts it 400 ms earlier, so the first frame shown is number 6.
            e.start_time = services.total_ms() -
                           (e.rate > 0 ? int(double(e.start_frame) / double(e.rate) + 1e-3) : 0);
        }
        int s = anim_frame_slot(e.header, e.start_time, e.rate, e.mode);
        if (s < 0) e.state = 2;
        return s;
    }
    int s = slot_of(h);
    if (s < 0) return -1;
    // A plain header handle loops against the time service's own zero, so all its users see the
    // same frame at the same moment.
    if (slots[s].kind == KIND_HEADER) return anim_frame_slot(s, 0, slots[s].rate, BM_ANIM_LOOP);
    return s;
}

bm_handle bm_slot_handle(int slot) {
    return slots && slot >= 0 && slot < BM_MAX_BITMAPS ? slots[slot].handle : -1;
}

namespace {

// 2x2 box filter of one level into the next; sources one pixel wide or high
// reuse their last row or column.
void box_filter(uint8_t *dst, const uint8_t *src, int sw, int sh, int format) {
    int dw = sw > 1 ? sw / 2 : 1, dh = sh > 1 ? sh / 2 : 1;
    int bpp = bm_bytes_per_pixel(format);
    if (format != BM_FORMAT_565 && format != BM_FORMAT_1555 && format != BM_FORMAT_BGR24 &&
        format != BM_FORMAT_BGRA32) {
        // Palette indices and the other formats not listed are not averaged; their smaller levels
        // are filled with 255 bytes.
        std::memset(dst, 255, size_t(dw) * size_t(dh) * size_t(bpp));
        return;
    }
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++) {
            // Columns and rows are held inside the source: a 1-pixel side reads index 0 twice, and
            // a side of 5 gives 2 pixels from indices 0 to 3.
            int x0 = 2 * x < sw ? 2 * x : sw - 1, x1 = 2 * x + 1 < sw ? 2 * x + 1 : sw - 1;
            int y0 = 2 * y < sh ? 2 * y : sh - 1, y1 = 2 * y + 1 < sh ? 2 * y + 1 : sh - 1;
            const uint8_t *p[4] = {
                src + (size_t(y0) * sw + x0) * bpp, src + (size_t(y0) * sw + x1) * bpp,
                src + (size_t(y1) * sw + x0) * bpp, src + (size_t(y1) * sw + x1) * bpp};
            uint8_t *d = dst + (size_t(y) * dw + x) * bpp;
            if (format == BM_FORMAT_565 || format == BM_FORMAT_1555) {
                static const int f565[][2] = {{11, 31}, {5, 63}, {0, 31}};
                static const int f555[][2] = {{15, 1}, {10, 31}, {5, 31}, {0, 31}};
                const int(*fields)[2] = format == BM_FORMAT_565 ? f565 : f555;
                int n = format == BM_FORMAT_565 ? 3 : 4;
                unsigned out = 0;
                // Each field is averaged by itself, so no carry runs into its neighbour. The
                // single alpha bit of 1555 survives only if all four source pixels have it: a sum
                // of 3 divided by 4 gives 0.
                for (int f = 0; f < n; f++) {
                    unsigned sum = 0;
                    for (auto *q : p)
                        sum += (bm_get16(q) >> fields[f][0]) & unsigned(fields[f][1]);
                    out |= (sum / 4) << fields[f][0];
                }
                bm_put16(d, out);
            } else {
                for (int c = 0; c < bpp; c++)
                    d[c] = uint8_t((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
            }
        }
    // The border of the smaller level takes the alpha of the source's first pixel, so averaging
    // cannot blend inner alpha into the edge.
    if (format == BM_FORMAT_BGRA32) {
        uint8_t alpha = src[3];
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++)
                if (y == 0 || y == dh - 1 || x == 0 || x == dw - 1)
                    dst[(size_t(y) * dw + x) * 4 + 3] = alpha;
    }
}

// One targa level whose header must match the size and depth expected, so
// that every byte of dst is written.
bool read_tga_level(const char *name, int path_type, uint8_t *dst, int w, int h, int format,
                    uint8_t *palette) {
    int fw, fh, fbpp;
    if (tga_read_header(name, &fw, &fh, &fbpp, path_type) != 0 || fw != w || fh != h ||
        tga_format(fbpp) != format)
        return false;
    size_t need = size_t(w) * size_t(h) * size_t(bm_bytes_per_pixel(format));
    return tga_read_pixels(name, dst, need, palette, path_type) == 0;
}

bool lock_tga(int s) {
    bm_entry &e = slots[s];
    // Has to come before the allocation, which uses the pixel count it may change. On a false
    // return bm_lock frees whatever has been allocated.
    apply_resolution(s, texture_resolution);
    const int bpp = bm_bytes_per_pixel(e.format);
    const int drop = e.resolution_level;
    e.pixels = static_cast<uint8_t *>(std::malloc(size_t(e.pixel_count) * bpp));
    if (e.format == BM_FORMAT_PAL8) e.palette = static_cast<uint8_t *>(std::calloc(768, 1));
    if (!e.pixels || (e.format == BM_FORMAT_PAL8 && !e.palette)) return false;

    if (e.file_mip_levels <= 1)
        return read_tga_level(e.name, e.path_type, e.pixels, e.width, e.height, e.format,
                              e.palette);

    std::vector<uint8_t> scratch, prev_copy;
    const uint8_t *prev = nullptr;
    int w = e.file_width, h = e.file_height, pw = 0, ph = 0;
    uint8_t *out = e.pixels;
    // Goes through the levels at the file's sizes, from the largest down. Levels below drop are
    // needed only as input for the filter and go to scratch; the others are written one after
    // another into e.pixels. With one file, 64 x 64 and drop 1, level 0 is read into scratch and
    // level 1 is filtered from it into the output.
    for (int m = 0; m < e.file_mip_levels; m++) {
        size_t need = size_t(w) * size_t(h) * size_t(bpp);
        bool has_file = m < e.file_levels;
        if (m < drop && has_file && m + 1 < e.file_levels) {
            // Dropped, and the next level comes from its own file.
            pw = w;
            ph = h;
            prev = nullptr;
        } else {
            uint8_t *cur;
            if (m >= drop) {
                cur = out;
            } else {
                scratch.assign(need, 0);
                cur = scratch.data();
            }
            bool read = false;
            if (has_file) {
                std::string mip = m == 0 ? std::string(e.name) : mip_name(e.name, m);
                read = read_tga_level(mip.c_str(), e.path_type, cur, w, h, e.format,
                                      m == 0 ? e.palette : nullptr);
                // The base level must come from its file, whereas a smaller level that fails to
                // read can still be filtered from the one before it.
                if (!read && m == 0) return false;
            }
            if (!read) {
                // The level before was skipped unread, so there is nothing to filter from.
                if (!prev) return false;
                box_filter(cur, prev, pw, ph, e.format);
            }
            if (cur == scratch.data()) {
                // Copied because the next round may refill scratch while the filter still reads
                // this level. Levels written to e.pixels need no copy, since that block does not
                // move.
                prev_copy = scratch;
                prev = prev_copy.data();
            } else {
                prev = cur;
            }
            pw = w;
            ph = h;
            // Kept levels lie back to back, and their sizes add up to the allocated pixel count.
            if (m >= drop) out += need;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return true;
}

bool lock_pcx(int s) {
    bm_entry &e = slots[s];
    size_t need = size_t(e.pixel_count) * bm_bytes_per_pixel(e.format);
    e.pixels = static_cast<uint8_t *>(std::malloc(need));
    e.palette = static_cast<uint8_t *>(std::malloc(768));
    if (!e.pixels || !e.palette) return false;
    int w, h;
    // The header is read again and must still match the size recorded at load, as the buffer was
    // sized from that.
    if (pcx_read_header(e.name, &w, &h, nullptr, nullptr, e.path_type) != 0 || w != e.width ||
        h != e.height)
        return false;
    return pcx_read_pixels(e.name, e.pixels, need, e.palette, e.path_type) == 0;
}

bool lock_yaf(int s) {
    int header = header_of(s);
    bm_entry &hd = slots[header];
    // The first lock decodes all frames, so a lock on any later frame finds the block in place.
    if (hd.pixels) return true;
    std::vector<uint8_t> file;
    yaf_header y;
    if (!bm_io_read_all(hd.name, hd.path_type, file) ||
        !yaf_parse_header(file.data(), file.size(), &y) || y.width != hd.width ||
        y.height != hd.height || yaf_format(y.bpp) != hd.format)
        return false;
    const int frames = hd.kind == KIND_HEADER ? hd.frames : 1;
    if (y.frames < frames) return false;
    const size_t frame_bytes = size_t(hd.pixel_count) * bm_bytes_per_pixel(hd.format);
    uint8_t *block = static_cast<uint8_t *>(std::malloc(frame_bytes * frames));
    uint8_t *pals = hd.format == BM_FORMAT_PAL8
                        ? static_cast<uint8_t *>(std::calloc(size_t(frames) * 768, 1))
                        : nullptr;
    if (!block || (hd.format == BM_FORMAT_PAL8 && !pals)) {
        // The block is attached to the header only once all frames have decoded, so a failure
        // frees local memory and leaves the slots as they were.
        std::free(block);
        std::free(pals);
        return false;
    }
    for (int i = 0; i < frames; i++)
        if (yaf_decode_frame(file.data(), file.size(), y, i, block + frame_bytes * i, frame_bytes,
                             pals ? pals + 768 * i : nullptr) < 0) {
            std::free(block);
            std::free(pals);
            return false;
        }
    hd.pixels = block;
    hd.palette = pals;
    if (hd.kind == KIND_HEADER) {
        for (int i = 0; i < frames; i++) {
            slots[header + 1 + i].pixels = block + frame_bytes * i;
            slots[header + 1 + i].palette = pals ? pals + 768 * i : nullptr;
        }
        // One count per frame: each bm_unload on the animation takes one off, so 10 frames survive
        // 9 unloads. Further locks do not raise the count.
        hd.lock_count = uint8_t(frames);
    }
    return true;
}

// Pixels are stored low byte first, so the alpha bit of a 1555 pixel is the top bit of its second
// byte.
void invert_alpha(uint8_t *p, size_t pixels) {
    for (size_t i = 0; i < pixels; i++)
        p[i * 2 + 1] ^= 0x80;
}

bool lock_ybm(int s) {
    int header = header_of(s);
    bm_entry &hd = slots[header];
    if (hd.kind == KIND_HEADER && hd.pixels) return true;
    std::vector<uint8_t> file;
    ybm_header y;
    if (!bm_io_read_all(hd.name, hd.path_type, file) ||
        !ybm_parse_header(file.data(), file.size(), &y) || y.width != hd.file_width ||
        y.height != hd.file_height || file.size() < ybm_file_size(y))
        return false;
    const size_t bytes = size_t(hd.pixel_count) * 2;
    size_t offset = YBM_HEADER_SIZE;
    if (hd.kind == KIND_STILL) {
        size_t fw = hd.file_width, fh = hd.file_height;
        // Skips the dropped levels, which lie in the file from the largest down. For 128 x 128 at
        // 2 bytes per pixel, level 1 skips 32768 bytes and level 2 skips 40960.
        if (hd.resolution_level == 1) offset += fw * fh * 2;
        if (hd.resolution_level == 2) offset += (fw * fh + (fw / 2) * (fh / 2)) * 2;
        if (offset + bytes > file.size()) return false;
        hd.pixels = static_cast<uint8_t *>(std::malloc(bytes));
        if (!hd.pixels) return false;
        std::memcpy(hd.pixels, file.data() + offset, bytes);
        if (hd.format == BM_FORMAT_1555 && hd.version < 2) invert_alpha(hd.pixels, bytes / 2);
        return true;
    }
    const size_t total = bytes * hd.frames;
    if (offset + total > file.size()) return false;
    hd.pixels = static_cast<uint8_t *>(std::malloc(total));
    if (!hd.pixels) return false;
    std::memcpy(hd.pixels, file.data() + offset, total);
    if (hd.format == BM_FORMAT_1555) invert_alpha(hd.pixels, total / 2);
    // Frame i, counted from 1, starts at (i - 1) times the frame size. The header owns the block
    // and the frames only point into it.
    for (int i = 1; i <= hd.frames; i++)
        slots[header + i].pixels = hd.pixels + bytes * (i - 1);
    hd.lock_count = hd.frames;
    return true;
}

bool lock_m2v(int s) {
    bm_entry &e = slots[s];
    std::vector<uint8_t> data;
    int size = m2v_read_data(e.name, data);
    if (size <= 0) return false;
    // Sized by the data the reader returned, not by the pixel count, and data_size is brought up
    // to date with it.
    e.pixels = static_cast<uint8_t *>(std::malloc(data.size()));
    if (!e.pixels) return false;
    std::memcpy(e.pixels, data.data(), data.size());
    e.data_size = size;
    return true;
}

} // namespace

// Returns the format code, or 0 on failure. For an animation it locks the frame due at this
// moment. Each successful lock of a still needs a matching bm_unload.
int bm_lock(bm_handle h, uint8_t **pixels, uint8_t **palette) {
    if (pixels) *pixels = nullptr;
    if (palette) *palette = nullptr;
    int s = bm_get_slot(h);
    if (s < 0) return 0;
    bm_entry &e = slots[s];
    // User bitmaps have no pixels here, so the format comes back with null pointers; callers must
    // test the pointer as well as the result.
    if (e.type == BM_TYPE_USER) return e.format;
    bool ok;
    if (e.kind == KIND_STILL && e.pixels) {
        // A second lock before the unload shares the pixels already read.
        if (e.lock_count < 255) e.lock_count++;
        ok = true;
    } else {
        switch (e.type) {
        case BM_TYPE_PCX:
            ok = lock_pcx(s);
            break;
        case BM_TYPE_TGA:
            ok = lock_tga(s);
            break;
        case BM_TYPE_YAF:
            ok = lock_yaf(s);
            break;
        case BM_TYPE_YBM:
            ok = lock_ybm(s);
            break;
        case BM_TYPE_M2V:
            ok = lock_m2v(s);
            break;
        default:
            ERROR_FATAL("Unsupported type in bm_lock");
        }
        if (ok && e.kind == KIND_STILL) e.lock_count = 1;
    }
    if (!ok) {
        // Only a still owns its pixels. Freeing through an animation frame would hand free() a
        // pointer into the middle of the header's block.
        if (e.kind == KIND_STILL) free_pixel_memory(e);
        return 0;
    }
    if (pixels) *pixels = e.pixels;
    if (palette) *palette = e.palette;
    return e.format;
}

// Works on the stored slot and not on the current frame, so even an instance that has finished can
// give back its animation's pixels.
void bm_free_pixels(bm_handle h, bool force) {
    int s = base_slot(h);
    if (s < 0) return;
    bm_entry &e = slots[s];
    if (e.kind == KIND_STILL) {
        if (e.type == BM_TYPE_USER) return;
        // While others hold the lock only the count drops; force frees at once regardless of it.
        if (!force && e.lock_count > 1) {
            e.lock_count--;
            return;
        }
        free_pixel_memory(e);
        return;
    }
    int header = header_of(s);
    bm_entry &hd = slots[header];
    if (!force && hd.lock_count > 0) hd.lock_count--;
    if (!force && hd.lock_count > 0) return;
    free_pixel_memory(hd);
    // These pointed into the block just freed, and a later lock sets them again.
    for (int i = 1; i <= hd.frames; i++) {
        slots[header + i].pixels = nullptr;
        slots[header + i].palette = nullptr;
    }
}

void bm_unload(bm_handle h) {
    bm_free_pixels(h, false);
}

// Only reports what is in memory and reads no file, so the pointers are null until a lock has
// succeeded.
int bm_get_pixels(bm_handle h, uint8_t **pixels, uint8_t **palette) {
    int s = bm_get_slot(h);
    if (pixels) *pixels = s >= 0 ? slots[s].pixels : nullptr;
    if (palette) *palette = s >= 0 ? slots[s].palette : nullptr;
    return s >= 0 ? slots[s].format : 0;
}

// Reads the palette straight from the file with the pcx reader, so the bitmap must come from a pcx
// file: a failed read ends the program. The return value is 0 either way.
int bm_get_palette(bm_handle h, uint8_t *palette) {
    int s = bm_get_slot(h);
    if (s < 0) return 0;
    const char *name = slots[header_of(s)].name;
    int w, hh, bpp;
    if (pcx_read_header(name, &w, &hh, &bpp, palette, slots[s].path_type) != 0)
        fatal_name("Couldn't open %s.\n", name);
    return 0;
}

void bm_clear(bm_handle h) {
    int w, hh;
    bm_get_size(h, &w, &hh);
    if (w <= 0 || hh <= 0) return;
    int sw, sh;
    services.section_size(&sw, &sh);
    // Rounds up in both directions: 300 x 200 with sections of 256 x 256 needs 2 x 1 = 2. A
    // section that cannot be locked is passed over.
    int sections = ((hh - 1) / sh + 1) * ((w - 1) / sw + 1);
    for (int i = 0; i < sections; i++) {
        gr_lock_info info{};
        if (!services.lock(h, i, &info, 2)) continue;
        // Cleared row by row because the pitch may be larger than the visible width.
        for (int y = 0; y < info.height; y++)
            std::memset(info.pixels + size_t(y) * size_t(info.pitch), 0,
                        size_t(info.width) * size_t(bm_bytes_per_pixel(info.format)));
        services.unlock(&info);
    }
}

void bm_get_size(bm_handle h, int *width, int *height) {
    int s = bm_get_slot(h);
    if (width) *width = s >= 0 ? slots[s].width : 0;
    if (height) *height = s >= 0 ? slots[s].height : 0;
}

void bm_get_info(bm_handle h, int *width, int *height, int *pixel_count, int *mip_levels) {
    int s = bm_get_slot(h);
    if (width) *width = s >= 0 ? slots[s].width : 0;
    if (height) *height = s >= 0 ? slots[s].height : 0;
    if (pixel_count) *pixel_count = s >= 0 ? slots[s].pixel_count : 0;
    if (mip_levels) *mip_levels = s >= 0 ? slots[s].mip_levels : 0;
}

int bm_get_format(bm_handle h) {
    int s = bm_get_slot(h);
    return s >= 0 ? slots[s].format : 0;
}

bool bm_has_alpha(bm_handle h) {
    return bm_format_has_alpha(bm_get_format(h));
}

int bm_get_type(bm_handle h) {
    int s = bm_get_slot(h);
    return s >= 0 ? slots[s].type : 0;
}

int bm_get_data_size(bm_handle h) {
    int s = bm_get_slot(h);
    return s >= 0 ? slots[s].data_size : -1;
}

int bm_get_resolution_level(bm_handle h) {
    int s = bm_get_slot(h);
    return s >= 0 ? slots[s].resolution_level : 0;
}

int bm_get_frames(bm_handle h, float *seconds) {
    int s = base_slot(h);
    if (s >= 0 && slots[s].kind == KIND_HEADER) {
        // 30 frames at a rate of 0.015 give 2 seconds. Stills and single frames fall through to 1
        // frame lasting 1 second.
        if (seconds) *seconds = slots[s].rate > 0 ? slots[s].frames / (slots[s].rate * 1000.0f) : 0;
        return slots[s].frames;
    }
    if (seconds) *seconds = 1.0f;
    return 1;
}

// The pointer leads into the slot itself, so it must not be kept beyond the bitmap's release.
// Frames and instances give the name of their header.
const char *bm_get_filename(bm_handle h) {
    int s = base_slot(h);
    if (s < 0) return nullptr;
    return slots[header_of(s)].name;
}

int bm_get_user_byte(bm_handle h) {
    int s = base_slot(h);
    return s >= 0 ? slots[header_of(s)].user_byte : 0;
}

// Stored on the header, so the frames and instances of an animation share one value; only the low
// 8 bits are kept.
void bm_set_user_byte(bm_handle h, int value) {
    int s = base_slot(h);
    if (s >= 0) slots[header_of(s)].user_byte = uint8_t(value);
}

int bm_get_memory_size(bm_handle h, int bytes_per_pixel) {
    int s = base_slot(h);
    if (s < 0) return -1;
    // A header counts all its frames, a frame or a still only itself: 10 frames of 1024 pixels at
    // 2 bytes give 20480.
    int frames = slots[s].kind == KIND_HEADER ? slots[s].frames : 1;
    return frames * slots[s].pixel_count * bytes_per_pixel;
}

bool bm_is_named_user_bitmap(bm_handle h) {
    // The handle -1 asks a different question: whether any placeholder has been made since
    // bm_init.
    if (h == -1) return placeholder_made;
    int s = bm_get_slot(h);
    return s >= 0 && slots[s].type == BM_TYPE_USER && !bm_name_equal(slots[s].name, "USERBMAP");
}

bool bm_get_mipmapping() {
    return mipmapping;
}
void bm_set_mipmapping(bool on) {
    mipmapping = on;
}

void bm_release(bm_handle h) {
    int a = anim_of(h);
    if (a >= 0) {
        // Makes the old instance handle invalid at once; the entry then goes to the front of the
        // free chain.
        anims[a].handle = -1;
        anims[a].next = anim_free_head;
        anim_free_head = a;
        return;
    }
    int s = slot_of(h);
    if (s < 0) return;
    // Its slot is taken again only after every other free one: a texture
    // left behind stayed until then, one more with each level loaded.
    services.forget(h);
    // Must follow the forget call, as freeing the slot makes the handle stale.
    slot_free(s);
}

void bm_set_texture_resolution(int level) {
    if (level < 0 || level > 2 || level == texture_resolution) return;
    texture_resolution = level;
    if (!initialised) return;
    // Bitmaps already loaded are adjusted too, and those whose level changes are marked dirty for
    // the graphics layer.
    for (int i = link_next[USED_HEAD]; i != USED_HEAD; i = link_next[i])
        apply_resolution(i, level);
}

int bm_get_texture_resolution() {
    return texture_resolution;
}

void bm_texture_res_cmd() {
    static const char *const names[] = {"high", "medium", "low"};
    // Steps from high to medium to low and back: (2 + 1) % 3 is 0.
    bm_set_texture_resolution((texture_resolution + 1) % 3);
    char msg[64];
    std::snprintf(msg, sizeof msg, "Texture resolution set at %s!\n", names[texture_resolution]);
    services.print(msg);
}

void bm_page_in_start() {
    services.page_in_start();
}
void bm_page_in_end() {
    services.page_in_end();
}

void bm_preload_all() {
    if (!initialised) return;
    // The used list holds headers and frames as separate slots, so each of them is preloaded.
    for (int i = link_next[USED_HEAD]; i != USED_HEAD; i = link_next[i])
        services.preload(slots[i].handle);
}

void bm_texture_add_ref(bm_handle h) {
    services.add_ref(h);
}
void bm_texture_release(bm_handle h) {
    services.release(h);
}
