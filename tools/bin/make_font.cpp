// make_font OUT.yf FONTFILE PIXELS: renders the printable ASCII characters of
// an outline font into a .yf bitmap font of 15 alpha levels.
#include "tools/font_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The face is opened and sized first, then the glyphs are rendered in code order, so that a
// glyph's index is its character code minus 32. The output is written only after each glyph has
// loaded; one failure ends the run without a font.
int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_font OUT.yf FONTFILE PIXELS\n");
        return 2;
    }
    int pixels = std::atoi(argv[3]);
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[2], 0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels))) {
        std::fprintf(stderr, "make_font: cannot open %s\n", argv[2]);
        return 1;
    }
    // FreeType gives these in 64ths of a pixel, with the descender negative below the baseline. An
    // ascender of 1216 gives 19 and a descender of -320 gives 5, for a height of 24.
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    const int descent = static_cast<int>(-(face->size->metrics.descender >> 6));
    yf_font_desc font;
    font.first_char = 32;
    font.height = ascent + descent;
    const int last_char = 126;
    for (int c = font.first_char; c <= last_char; ++c) {
        yf_glyph g;
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
            std::fprintf(stderr, "make_font: no glyph for %d\n", c);
            return 1;
        }
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bm = slot->bitmap;
        // Adding 32 rounds to the nearest pixel: an advance of 600 gives 632 >> 6 = 9.
        g.spacing = static_cast<int>((slot->advance.x + 32) >> 6);
        // A negative bearing would put columns before the start of the row, so such a glyph begins
        // at 0.
        int left = std::max(0, static_cast<int>(slot->bitmap_left));
        g.width = std::max(g.spacing, left + static_cast<int>(bm.width));
        g.pixels.assign(static_cast<size_t>(g.width * font.height), 0);
        for (int row = 0; row < static_cast<int>(bm.rows); ++row) {
            // bitmap_top counts up from the baseline: with an ascent of 19 and a top of 14, row 0
            // lands on y 5. Rows outside the line height are dropped.
            int y = ascent - slot->bitmap_top + row;
            if (y < 0 || y >= font.height) continue;
            for (int col = 0; col < static_cast<int>(bm.width); ++col) {
                int x = left + col;
                int grey = bm.buffer[row * bm.pitch + col];
                // Scales 0..255 to 0..14 with rounding: 255 gives 14, 128 gives 7.
                g.pixels[static_cast<size_t>(y * g.width + x)] =
                    static_cast<uint8_t>((grey * 14 + 127) / 255);
            }
        }
        font.glyphs.push_back(std::move(g));
    }
    // Glyph 0 is the space.
    font.default_spacing = font.glyphs[0].spacing;
    if (FT_HAS_KERNING(face)) {
        // Only glyphs 0..127 take part in kerning.
        for (int a = 0; a <= last_char - font.first_char && a < 128; ++a)
            for (int b = 0; b <= last_char - font.first_char && b < 128; ++b) {
                FT_Vector k;
                FT_Get_Kerning(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(a + 32)),
                               FT_Get_Char_Index(face, static_cast<FT_ULong>(b + 32)),
                               FT_KERNING_DEFAULT, &k);
                // Kerning is also in 64ths; pairs that come to 0 pixels are left out.
                int adjust = static_cast<int>(k.x >> 6);
                if (adjust)
                    font.kerns.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                          static_cast<int8_t>(std::clamp(adjust, -128, 127))});
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    std::string error;
    if (!yf_font_write(argv[1], font, &error)) {
        std::fprintf(stderr, "make_font: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
