/*
 * Serialises a font description into one byte buffer: header, kerning pairs, glyph records, pixel
 * data and, for one kind, a palette. Pixels are gathered before the header is written, because the
 * header holds their total size and the glyph records hold their offsets. Multi-byte fields are
 * little-endian.
 */
#include "tools/font_writer.h"

#include "tools/file_writer.h"

#include <algorithm>

namespace {

// Low byte first: 0x46594E54 is written as 54 4E 59 46.
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

std::vector<uint8_t> yf_font_bytes(const yf_font_desc &font) {
    // Sorts a copy, leaving the caller's font untouched. Sorting puts a glyph's pairs side by
    // side, which the first-pair index below relies on.
    std::vector<yf_kern> kerns = font.kerns;
    std::stable_sort(kerns.begin(), kerns.end(), [](const yf_kern &a, const yf_kern &b) {
        return a.glyph1 != b.glyph1 ? a.glyph1 < b.glyph1 : a.glyph2 < b.glyph2;
    });
    const int bpp = font.kind == 0x0F0F0F0F ? 2 : 1;
    std::vector<uint8_t> pixels;
    std::vector<int> offsets;
    for (const yf_glyph &g : font.glyphs) {
        // Offsets count pixels, not bytes: after one 6 x 8 glyph of the two-byte kind the buffer
        // holds 96 bytes and the next offset is 48.
        offsets.push_back(static_cast<int>(pixels.size()) / bpp);
        pixels.insert(pixels.end(), g.pixels.begin(), g.pixels.end());
    }
    pixels.resize(pixels.size() + static_cast<size_t>(font.padding), 0);

    std::vector<uint8_t> out;
    put32(out, static_cast<uint32_t>(font.signature));
    put32(out, static_cast<uint32_t>(font.version));
    if (font.version >= 1) put32(out, static_cast<uint32_t>(font.kind));
    put32(out, static_cast<uint32_t>(font.glyphs.size()));
    put32(out, static_cast<uint32_t>(font.first_char));
    put32(out, static_cast<uint32_t>(font.default_spacing));
    put32(out, static_cast<uint32_t>(font.height));
    put32(out, static_cast<uint32_t>(kerns.size()));
    // Version 0 has no kind field but carries two extra zero words here.
    if (font.version < 1) {
        put32(out, 0);
        put32(out, 0);
    }
    put32(out, static_cast<uint32_t>(pixels.size()));
    for (const yf_kern &k : kerns) {
        out.push_back(k.glyph1);
        out.push_back(k.glyph2);
        out.push_back(static_cast<uint8_t>(k.adjust));
    }
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        // Index of the glyph's first pair, or -1, stored as 0xFFFF, when it has none. Pairs (3,1),
        // (0,5), (0,2) sort to (0,2), (0,5), (3,1), giving glyph 0 index 0 and glyph 3 index 2.
        int first = -1;
        for (size_t k = 0; k < kerns.size(); ++k)
            if (kerns[k].glyph1 == i) {
                first = static_cast<int>(k);
                break;
            }
        put32(out, static_cast<uint32_t>(font.glyphs[i].spacing));
        put32(out, static_cast<uint32_t>(font.glyphs[i].width));
        put32(out, static_cast<uint32_t>(offsets[i]));
        put16(out, static_cast<uint16_t>(first));
        put16(out, 0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    if (font.kind == -16) {
        std::vector<uint8_t> pal = font.palette;
        // Cut or zero-filled to exactly 1024 bytes.
        pal.resize(1024, 0);
        out.insert(out.end(), pal.begin(), pal.end());
    }
    return out;
}

bool yf_font_write(const std::string &path, const yf_font_desc &font, std::string *error) {
    std::vector<uint8_t> bytes = yf_font_bytes(font);
    return file_write(path, bytes.data(), bytes.size(), error);
}
