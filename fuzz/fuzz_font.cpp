// Fonts: loading, packing into the texture and measuring text.
#include "fuzz/fuzz_common.h"

#include "tools/font_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        bm_init();
        return true;
    }();
    (void)ready;
    // Drops the font of the input before, so that loading the same file name again starts from the
    // new bytes.
    gr_font_close();
    fuzz_put_file("f.yf", data, size);
    {
        int font = gr_load_font("f.yf", -1);
        if (font >= 0) {
            char all[256];
            // Fills positions 0 to 254 with the characters 1 to 255, each nonzero value once, so
            // the terminator comes only at the end.
            for (int i = 0; i < 255; i++)
                all[i] = char(i + 1);
            all[255] = 0;
            int w, h;
            gr_get_string_size(&w, &h, all, -1, font);
            int lengths[8], starts[8];
            // all + 31 starts at character 32, the space, past the control characters. The 8
            // matches the size of both arrays.
            gr_split_string(lengths, starts, all + 31, 40, 8, 0, font);
        }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int kind : {15, -16, 0x0F0F0F0F}) {
        yf_font_desc f;
        f.kind = kind;
        f.height = 3;
        int bpp = kind == 0x0F0F0F0F ? 2 : 1;
        // Glyph g has g + 1 columns of 3 rows, so the last one takes 15 bytes, or 30 at two bytes
        // a pixel.
        for (int g = 0; g < 5; g++)
            f.glyphs.push_back({g + 2, g + 1, std::vector<uint8_t>(size_t((g + 1) * 3 * bpp), 7)});
        f.kerns = {{0, 1, -1}, {0, 2, 2}, {3, 4, 1}};
        if (kind == -16) f.palette.assign(1024, 0x5A);
        seeds.push_back(yf_font_bytes(f));
    }
    yf_font_desc old;
    old.version = 0;
    old.glyphs = {{3, 2, std::vector<uint8_t>(16, 14)}};
    seeds.push_back(yf_font_bytes(old));
    return seeds;
}
