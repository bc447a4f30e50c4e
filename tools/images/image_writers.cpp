/*
 * Builds complete TGA, PCX, YBM and YAF files as byte vectors from plain descriptions, plus a bare
 * MPEG sequence header. The builders share no state: they take the header values from the fixture
 * and then add the pixel data, with TGA rows and YAF frames going through the same run-length
 * encoder. Pixel vectors must hold at least what the stated size and depth call for, since they
 * are read through raw pointers. Only fixture_write_file touches the disk.
 */
#include "tools/images/image_writers.h"

#include "tools/file_writer.h"
#include "ysdk/bmpman/pcxutils.h"
#include "ysdk/bmpman/targautils.h"
#include "ysdk/bmpman/yafutils.h"
#include "ysdk/bmpman/ybmutils.h"

#include <algorithm>
#include <cstring>

namespace {

// Appends x least significant byte first whatever the host's byte order: 0x01020304 goes out as 04
// 03 02 01.
void put32(std::vector<uint8_t> &v, int32_t x) {
    for (int i = 0; i < 4; i++)
        v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
}

} // namespace

std::vector<uint8_t> tga_fixture_bytes(const tga_fixture &f) {
    const int bytes = f.bpp / 8;
    tga_header h{};
    h.id_length = uint8_t(f.id_length);
    h.cmap_type = f.cmap_length > 0 ? 1 : 0;
    h.image_type = uint8_t(f.image_type);
    h.cmap_length = uint16_t(f.cmap_length);
    h.cmap_entry_size = f.cmap_length > 0 ? 24 : 0;
    h.width = int16_t(f.width);
    h.height = int16_t(f.height);
    h.bpp = uint8_t(f.bpp);
    // A descriptor_alpha of 0 or more wins even where it disagrees with bpp, so a test can store a
    // mismatched header.
    int alpha = f.descriptor_alpha >= 0 ? f.descriptor_alpha
                : f.bpp == 32           ? 8
                : f.bpp == 16           ? 1
                                        : 0;
    h.descriptor = uint8_t((f.top_first ? 0x20 : 0) | alpha);
    std::vector<uint8_t> out(TGA_HEADER_SIZE);
    tga_build_header(out.data(), h);
    for (int i = 0; i < f.id_length; i++)
        out.push_back(uint8_t('A' + i % 26));
    for (int i = 0; i < f.cmap_length; i++) {
        size_t at = size_t(i) * 3;
        // Entries beyond the palette come out black, so the file still holds as many as the header
        // claims. With 6 palette bytes and cmap_length 3, entry 2 starts at 6 and fails the bound.
        uint8_t r = at + 2 < f.palette.size() ? f.palette[at] : 0;
        uint8_t g = at + 2 < f.palette.size() ? f.palette[at + 1] : 0;
        uint8_t b = at + 2 < f.palette.size() ? f.palette[at + 2] : 0;
        out.push_back(b);
        out.push_back(g);
        out.push_back(r);
    }
    const size_t row = size_t(f.width) * size_t(bytes);
    for (int r = 0; r < f.height; r++) {
        // The source is top row first, so a bottom-up file takes it backwards: at height 480, the
        // first row written is 479.
        int src_row = f.top_first ? r : f.height - 1 - r;
        const uint8_t *src = f.pixels.data() + size_t(src_row) * row;
        // Each row is encoded on its own, so no packet runs across a row's end. The buffer has the
        // worst-case size and only the n bytes used are kept.
        if (f.image_type >= 9) {
            std::vector<uint8_t> packets(tga_rle_max_size(f.width, bytes));
            int n = tga_rle_encode(packets.data(), src, bytes, bytes, int(row));
            out.insert(out.end(), packets.begin(), packets.begin() + n);
        } else {
            out.insert(out.end(), src, src + row);
        }
    }
    return out;
}

std::vector<uint8_t> pcx_fixture_bytes(const pcx_fixture &f) {
    std::vector<const uint8_t *> rows;
    for (int y = 0; y < f.height; y++)
        rows.push_back(f.pixels.data() + size_t(y) * f.width);
    return pcx_encode(f.width, f.height, rows.data(),
                      f.palette.size() >= 768 ? f.palette.data() : nullptr);
}

std::vector<uint8_t> ybm_fixture_bytes(const ybm_fixture &f) {
    ybm_header h{};
    std::memcpy(h.magic, "YBM ", 4);
    h.version = f.version;
    h.width = f.width;
    h.height = f.height;
    h.format_code = f.format_code;
    h.fps = f.fps;
    h.frames = int32_t(f.frames.size());
    h.extra_mips = f.extra_mips;
    std::vector<uint8_t> out(h.magic, h.magic + 4);
    // These follow the magic in file order, so the list must not be rearranged.
    for (int32_t x : {h.version, h.width, h.height, h.format_code, h.fps, h.frames, h.extra_mips})
        put32(out, x);
    for (const auto &frame : f.frames)
        for (uint16_t p : frame) {
            out.push_back(uint8_t(p));
            out.push_back(uint8_t(p >> 8));
        }
    return out;
}

std::vector<uint8_t> yaf_fixture_bytes(const yaf_fixture &f) {
    yaf_header h{};
    std::memcpy(h.magic, "YANI", 4);
    h.version = f.version;
    h.width = f.width;
    h.height = f.height;
    h.bpp = f.bpp;
    h.fps = f.fps;
    h.frames = int32_t(f.frames.size());
    std::vector<uint8_t> out(h.magic, h.magic + 4);
    for (int32_t x : {h.version, h.width, h.height, h.bpp, h.fps, h.frames})
        put32(out, x);
    const int bytes = (f.bpp + 7) / 8;
    // Bodies are built before any is written, because the table ahead of them needs their final
    // sizes.
    std::vector<std::vector<uint8_t>> bodies;
    for (size_t i = 0; i < f.frames.size(); i++) {
        std::vector<uint8_t> body;
        if (f.bpp == 8) {
            std::vector<uint8_t> pal(768, 0);
            if (i < f.palettes.size()) std::memcpy(pal.data(), f.palettes[i].data(), 768);
            body = pal;
        }
        const auto &px = f.frames[i];
        if (f.version < 2) {
            body.insert(body.end(), px.begin(), px.end());
        } else {
            // The whole frame is one run of pixels here, so packets may cross rows, unlike in the
            // TGA writer.
            int count = f.width * f.height;
            std::vector<uint8_t> packets(tga_rle_max_size(count, bytes));
            int n = tga_rle_encode(packets.data(), px.data(), bytes, bytes, count * bytes);
            body.insert(body.end(), packets.begin(), packets.begin() + n);
        }
        bodies.push_back(body);
    }
    // Offsets count from the start of the file, past the header and 8 table bytes per frame. With
    // two frames and a first body of 100 bytes, they are YAF_HEADER_SIZE + 16 and YAF_HEADER_SIZE
    // + 116.
    int32_t offset = int32_t(YAF_HEADER_SIZE + 8 * f.frames.size());
    for (const auto &b : bodies) {
        put32(out, offset);
        put32(out, int32_t(b.size()));
        offset += int32_t(b.size());
    }
    for (const auto &b : bodies)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<uint8_t> m2v_fixture_bytes(int width, int height, int size) {
    // At least 7 bytes, so the header copied below fits however small size is.
    std::vector<uint8_t> out(size_t(std::max(size, 7)), 0);
    const uint8_t head[7] = {0x00,
                             0x00,
                             0x01,
                             0xB3,
                             uint8_t(width >> 4),
                             uint8_t((width & 15) << 4 | (height >> 8)),
                             uint8_t(height)};
    std::memcpy(out.data(), head, sizeof head);
    return out;
}

bool fixture_write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    return file_write(path, bytes.data(), bytes.size());
}
