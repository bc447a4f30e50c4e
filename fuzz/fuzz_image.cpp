// Every image format through the bitmap manager's load and lock, and .yaf
// files through the animation player too. The first byte picks the format
// and the manager's settings.
#include "fuzz/fuzz_common.h"

#include "tools/images/image_writers.h"
#include "ysdk/bmpman/anim.h"
#include "ysdk/bmpman/bmpman.h"

#include <cstdint>

namespace {

// Writes the input after its first byte to a file named for the chosen format, then loads, locks,
// unloads and releases it through a bitmap manager that stays up between inputs. The first byte
// modulo 5 indexes this array, so its order is tied to the selectors in fuzz_seeds. A .yaf file is
// then opened again by the animation player, whether or not the load gave a handle.
const char *const names[] = {"f.tga", "f.pcx", "f.ybm", "f.yaf", "f.m2v"};

// An animation reporting 3 frames is visited at h through h + 3, a single bitmap at h alone.
void lock_all(bm_handle h) {
    int frames = 1;
    bm_get_anim_info(h, &frames, nullptr);
    for (int f = 0; f <= (frames > 1 ? frames : 0); f++) {
        uint8_t *px = nullptr, *pal = nullptr;
        int format = bm_lock(h + f, &px, &pal);
        int bytes = bm_get_data_size(h + f);
        // Without the size test, a result of 0 would make bytes - 1 index before the buffer.
        if (format && px && bytes > 0) {
            // Touches the first and last byte the lock promises.
            volatile uint8_t sink = px[0];
            sink = px[bytes - 1];
            (void)sink;
        }
        bm_unload(h + f);
    }
}

void play(const char *name) {
    bm_anim_file a;
    if (bm_anim_file_open(a, name, true) != 0) return;
    bm_anim_file_start(a, true);
    for (int i = 0; i < 4; i++)
        bm_anim_file_advance(a, 0.07f);
    bm_anim_file_dtor(a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // An input that ended early (a fatal error) left its slots taken: start
    // the manager afresh after one.
    static bool clean = false;
    if (!clean) {
        bm_close();
        bm_init();
    }
    // Stays false until the last step, so an input left midway makes the next call restart the
    // manager.
    clean = false;
    const int kind = data[0] % 5;
    fuzz_put_file(names[kind], data + 1, size - 1);
    bm_set_mipmapping((data[0] & 0x80) != 0);
    // Bits 5 and 6 give a value from 0 to 3, as the shift binds tighter than the mask.
    bm_set_texture_resolution(data[0] >> 5 & 3);
    bm_handle h = bm_load(names[kind], -1, true);
    if (h >= 0) {
        lock_all(h);
        if (kind == 1) {
            uint8_t pal[768];
            bm_get_palette(h, pal);
        }
        // Every slot goes back, so the next input loads afresh.
        int frames = 1;
        bm_get_anim_info(h, &frames, nullptr);
        bm_free_pixels(h, true);
        // Counts down so that h, the handle the frame count was asked of, is released last.
        for (int f = frames > 1 ? frames : 0; f >= 0; f--)
            bm_release(h + f);
    }
    if (kind == 3) play(names[kind]);
    bm_set_texture_resolution(0);
    clean = true;
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](uint8_t selector, std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin(), selector);
        seeds.push_back(bytes);
    };
    auto ramp = [](size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; i++)
            v[i] = uint8_t(i * 7 / 3);
        return v;
    };
    for (int type : {2, 10, 1, 9, 3}) {
        tga_fixture t;
        t.width = 8;
        t.height = 4;
        t.image_type = type;
        t.bpp = type == 1 || type == 9 || type == 3 ? 8 : 24;
        // 32 pixels take 96 bytes at 24 bits and 32 bytes at 8 bits.
        t.pixels = ramp(size_t(8 * 4 * t.bpp / 8));
        if (type == 1 || type == 9) {
            t.cmap_length = 16;
            t.palette = ramp(48);
        }
        add(0, tga_fixture_bytes(t));
    }
    tga_fixture mip;
    mip.width = mip.height = 16;
    mip.bpp = 32;
    mip.pixels = ramp(16 * 16 * 4);
    add(0x80, tga_fixture_bytes(mip));
    pcx_fixture p;
    p.width = 9;
    p.height = 5;
    p.pixels = ramp(45);
    p.palette = ramp(768);
    add(1, pcx_fixture_bytes(p));
    ybm_fixture y;
    y.width = 8;
    y.height = 8;
    y.extra_mips = 1;
    // 64 pixels for the 8 by 8 image and 16 for its 4 by 4 mip make 80 words a frame.
    y.frames = {std::vector<uint16_t>(80, 0x1234), std::vector<uint16_t>(80, 0x4321)};
    add(2, ybm_fixture_bytes(y));
    y.frames.resize(1);
    y.version = 1;
    y.format_code = 0;
    // The selector is 52: modulo 5 it picks format 2, and its bits 5 and 6 set texture resolution
    // 1.
    add(2 + 5 * 10, ybm_fixture_bytes(y));
    for (int version : {1, 2})
        for (int bpp : {8, 16, 24, 32}) {
            yaf_fixture a;
            a.version = version;
            a.width = 4;
            a.height = 3;
            a.bpp = bpp;
            // Two frames of 12 pixels, from 12 bytes each at 8 bits to 48 at 32.
            a.frames = {ramp(size_t(12 * bpp / 8)), std::vector<uint8_t>(size_t(12 * bpp / 8), 9)};
            if (bpp == 8) a.palettes = {ramp(768), ramp(768)};
            add(3, yaf_fixture_bytes(a));
        }
    add(4, m2v_fixture_bytes(64, 48, 100));
    return seeds;
}
