/*
 * Reads and writes Targa images, raw or run-length coded, with 8 to 32 bits per pixel.
 * tga_read_header reads just the header and weighs it against the file size, while tga_read_pixels
 * loads the whole file and hands it to tga_decode, which checks the header afresh. Both writers go
 * through write_file, which lays out header and rows in memory before storing them. The packet
 * coder, tga_rle_encode and tga_rle_decode, works on plain buffers and knows nothing of headers or
 * rows, so its callers decide where packets may break.
 */
#include "ysdk/bmpman/targautils.h"

#include "ysdk/bmpman/bm_io.h"
#include "ysdk/os/error.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Only unpacks the little-endian fields and fails solely on a short buffer; whether the values
// make sense is left to accepted. Width and height are signed, so a stored size above 32767 comes
// out negative and is refused there.
bool tga_parse_header(const uint8_t *d, size_t size, tga_header *h) {
    if (size < size_t(TGA_HEADER_SIZE)) return false;
    h->id_length = d[0];
    h->cmap_type = d[1];
    h->image_type = d[2];
    h->cmap_first = uint16_t(d[3] | d[4] << 8);
    h->cmap_length = uint16_t(d[5] | d[6] << 8);
    h->cmap_entry_size = d[7];
    h->x_origin = uint16_t(d[8] | d[9] << 8);
    h->y_origin = uint16_t(d[10] | d[11] << 8);
    h->width = int16_t(d[12] | d[13] << 8);
    h->height = int16_t(d[14] | d[15] << 8);
    h->bpp = d[16];
    h->descriptor = d[17];
    return true;
}

// The exact inverse of tga_parse_header, byte for byte; a change to one needs the same change in
// the other.
void tga_build_header(uint8_t d[TGA_HEADER_SIZE], const tga_header &h) {
    d[0] = h.id_length;
    d[1] = h.cmap_type;
    d[2] = h.image_type;
    d[3] = uint8_t(h.cmap_first);
    d[4] = uint8_t(h.cmap_first >> 8);
    d[5] = uint8_t(h.cmap_length);
    d[6] = uint8_t(h.cmap_length >> 8);
    d[7] = h.cmap_entry_size;
    d[8] = uint8_t(h.x_origin);
    d[9] = uint8_t(h.x_origin >> 8);
    d[10] = uint8_t(h.y_origin);
    d[11] = uint8_t(h.y_origin >> 8);
    d[12] = uint8_t(h.width);
    d[13] = uint8_t(uint16_t(h.width) >> 8);
    d[14] = uint8_t(h.height);
    d[15] = uint8_t(uint16_t(h.height) >> 8);
    d[16] = h.bpp;
    d[17] = h.descriptor;
}

namespace {

// Decides what tga_decode can take. The low four descriptor bits give the alpha depth. Image types
// 1 to 3 are colour-mapped, true-colour and greyscale; 9 to 11 are the same three with run-length
// packets.
bool accepted(const tga_header &h) {
    if (h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) return false;
    int alpha = h.descriptor & 0x0F;
    if (alpha != 0 && alpha != 1 && alpha != 8) return false;
    switch (h.image_type) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
        break;
    default:
        return false;
    }
    return h.width > 0 && h.height > 0;
}

} // namespace

bool tga_header_usable(const tga_header &h, uint64_t file_size) {
    if (!accepted(h)) return false;
    uint64_t pixels = uint64_t(h.width) * uint64_t(h.height) * uint64_t(h.bpp / 8);
    // The colour map counts three bytes an entry whatever its entry size says, just as tga_decode
    // steps over it.
    uint64_t head =
        uint64_t(TGA_HEADER_SIZE) + h.id_length + (h.cmap_type ? h.cmap_length * 3u : 0u);
    if (file_size < head) return false;
    uint64_t data = file_size - head;
    // 128 is a loose ceiling on the expansion: the best packet for 32-bit pixels turns 5 bytes
    // into 512, about 102 to 1, and smaller pixels gain less.
    return h.image_type >= 9 ? pixels <= data * 128 : pixels <= data;
}

int tga_decode(const uint8_t *data, size_t size, uint8_t *pixels, size_t pixels_size,
               uint8_t *palette) {
    tga_header h;
    if (!tga_parse_header(data, size, &h) || !accepted(h)) return 1;
    const int bytes = h.bpp / 8;
    const size_t row_len = size_t(h.width) * size_t(bytes);
    if (row_len * size_t(h.height) > pixels_size) return 1;
    // The id field, up to 255 bytes, lies between header and colour map and is skipped unread.
    size_t pos = TGA_HEADER_SIZE + h.id_length;
    if (pos > size) return 1;

    if (h.cmap_type != 0) {
        // Entries are read as three bytes whatever the entry size claims;
        // those past 256 have no place in the palette and are skipped.
        size_t map_bytes = size_t(h.cmap_length) * 3;
        if (pos + map_bytes > size) return 1;
        if (palette) {
            std::memset(palette, 0, 768);
            for (int i = 0; i < h.cmap_length && i < 256; i++) {
                const uint8_t *e = data + pos + size_t(i) * 3;
                // Entries are stored blue first, while the palette handed out is red first.
                palette[i * 3 + 0] = e[2];
                palette[i * 3 + 1] = e[1];
                palette[i * 3 + 2] = e[0];
            }
        }
        pos += map_bytes;
    } else if (palette && (h.image_type == 3 || h.image_type == 11)) {
        // Greyscale: an identity ramp lets the indices show as stored.
        for (int i = 0; i < 256; i++)
            palette[i * 3 + 0] = palette[i * 3 + 1] = palette[i * 3 + 2] = uint8_t(i);
    } else if (palette) {
        std::memset(palette, 0, 768);
    }

    // Without this bit the file holds its bottom row first, so with a height of 4 the first stored
    // row lands in row 3. Pixels always come out top row first.
    const bool top_first = (h.descriptor & 0x20) != 0;
    const bool rle = h.image_type >= 9;
    for (int r = 0; r < h.height; r++) {
        int out_row = top_first ? r : h.height - 1 - r;
        uint8_t *dst = pixels + size_t(out_row) * row_len;
        if (rle) {
            // Each row starts on a fresh packet. If a packet runs past the row's end, the surplus
            // is consumed but dropped, not carried into the next row.
            int used = tga_rle_decode(dst, data + pos, size - pos, h.width, bytes);
            if (used < 0) return 1;
            pos += size_t(used);
        } else {
            if (pos + row_len > size) return 1;
            std::memcpy(dst, data + pos, row_len);
            pos += row_len;
        }
    }
    return 0;
}

namespace {

// Finds the file under name or, without an extension, under name + ".tga".
std::string header_name(const char *name, int path_type) {
    if (bm_io_exists(name, path_type)) return name;
    if (name && !std::strchr(name, '.')) {
        std::string alt = std::string(name) + ".tga";
        if (bm_io_exists(alt.c_str(), path_type)) return alt;
    }
    return "";
}

} // namespace

int tga_read_header(const char *name, int *width, int *height, int *bpp, int path_type) {
    std::string found = header_name(name, path_type);
    uint8_t buf[TGA_HEADER_SIZE];
    tga_header h;
    if (found.empty() || !bm_io_read(found.c_str(), path_type, 0, buf, TGA_HEADER_SIZE) ||
        !tga_parse_header(buf, sizeof buf, &h))
        return 1;
    // The file size is needed because the 18 bytes read so far cannot show whether the claimed
    // pixels fit.
    int size = bm_io_size(found.c_str(), path_type);
    if (size < 0 || !tga_header_usable(h, uint64_t(size))) return 1;
    if (width) *width = h.width;
    if (height) *height = h.height;
    if (bpp) *bpp = h.bpp;
    return 0;
}

int tga_read_pixels(const char *name, uint8_t *pixels, size_t pixels_size, uint8_t *palette,
                    int path_type) {
    std::vector<uint8_t> file;
    if (!bm_io_read_all(name, path_type, file)) {
        // The .tga name is tried first on the caller's path type and then on any path, before the
        // failure becomes fatal.
        std::string alt = bm_name_change_ext(name, ".tga");
        if (!bm_io_read_all(alt.c_str(), path_type, file) &&
            !bm_io_read_all(alt.c_str(), BM_PATH_ANY, file)) {
            char msg[300];
            std::snprintf(msg, sizeof msg, "Could not open file: %s", name);
            ERROR_FATAL(msg);
        }
    }
    return tga_decode(file.data(), file.size(), pixels, pixels_size, palette);
}

size_t tga_rle_max_size(int count, int out_bpp) {
    if (count <= 0) return 0;
    // At most one packet header per pixel, whatever the pixel sizes.
    return size_t(count) * size_t(out_bpp + 1);
}

namespace {

// Writes one pixel and moves out past it. R5G6B5 going to three bytes is scaled by shifting, blue
// first, so full 5-bit blue 31 becomes 248 and full green 63 becomes 252. In other cases the bytes
// are copied, with missing ones set to zero and surplus ones dropped.
void put_pixel(uint8_t *&out, const uint8_t *p, int out_bpp, int in_bpp) {
    if (in_bpp == 2 && out_bpp == 3) {
        unsigned v = unsigned(p[0] | p[1] << 8);
        out[0] = uint8_t((v & 31) * 8);
        out[1] = uint8_t(((v >> 5) & 63) * 4);
        out[2] = uint8_t(((v >> 11) & 31) * 8);
    } else {
        for (int i = 0; i < out_bpp; i++)
            out[i] = i < in_bpp ? p[i] : 0;
    }
    out += out_bpp;
}

} // namespace

// out must have room for tga_rle_max_size bytes, as nothing here checks its end. Trailing input
// bytes that do not fill a pixel are ignored.
int tga_rle_encode(uint8_t *out, const uint8_t *in, int out_bpp, int in_bpp, int in_bytes) {
    if (in_bpp <= 0 || out_bpp <= 0 || in_bytes <= 0) return 0;
    const int n = in_bytes / in_bpp;
    // A run packet of two one-byte pixels takes as much room as the pixels themselves, so
    // single-byte input waits for three equal pixels.
    const int threshold = in_bpp >= 2 ? 2 : 3;
    auto same = [&](int a, int b) {
        return std::memcmp(in + size_t(a) * in_bpp, in + size_t(b) * in_bpp, size_t(in_bpp)) == 0;
    };
    uint8_t *start = out;
    auto write = [&](int first, int len, bool run) {
        // Lets callers flush without checking: the literal part before a run, or the last packet,
        // may be empty.
        if (len <= 0) return;
        *out++ = uint8_t(run ? 0x80 | (len - 1) : len - 1);
        for (int k = 0; k < (run ? 1 : len); k++)
            put_pixel(out, in + size_t(first + k) * in_bpp, out_bpp, in_bpp);
    };
    // The open packet grows pixel by pixel and is written when it reaches
    // 128 pixels, so a run never reaches back into a packet already written.
    int first = 0, len = 0;
    bool run = false;
    for (int i = 0; i < n; i++) {
        if (len == 0) {
            first = i;
            len = 1;
            run = false;
        } else if (run) {
            if (same(first, i)) {
                len++;
            } else {
                write(first, len, true);
                first = i;
                len = 1;
                run = false;
            }
        } else {
            len++;
            bool repeat = len >= threshold;
            // len is at least threshold here, so looking back never leaves the open packet.
            for (int k = 1; repeat && k < threshold; k++)
                repeat = same(i, i - k);
            if (repeat) {
                // The equal pixels at the tail leave the literal packet and open a run. With a
                // threshold of 2 and pixels A B C C, the second C writes A B as literals and
                // starts a run of two at the first C.
                write(first, len - threshold, false);
                first = i - threshold + 1;
                len = threshold;
                run = true;
            }
        }
        // Seven bits of length less one allow 128 pixels at most. A zero len makes the next pixel
        // open a new packet.
        if (len == 128) {
            write(first, len, run);
            len = 0;
        }
    }
    write(first, len, run);
    return int(out - start);
}

// With one-byte pixels and a pixel_count of 5, the input 82 07 01 03 04 hex gives 7 7 7 3 4 and
// returns 5, the bytes consumed.
int tga_rle_decode(uint8_t *out, const uint8_t *in, size_t in_size, int pixel_count, int bpp) {
    size_t pos = 0;
    int done = 0;
    while (done < pixel_count) {
        if (pos >= in_size) return -1;
        uint8_t h = in[pos++];
        int count = (h & 0x7F) + 1;
        // keep limits what is written to out, while pos still moves past the whole packet so that
        // the next call starts on a packet header. A literal packet must therefore lie fully
        // within the input, even where its tail is dropped.
        int keep = count < pixel_count - done ? count : pixel_count - done;
        if (h & 0x80) {
            if (pos + size_t(bpp) > in_size) return -1;
            for (int k = 0; k < keep; k++)
                std::memcpy(out + size_t(done + k) * bpp, in + pos, size_t(bpp));
            pos += size_t(bpp);
        } else {
            size_t n = size_t(count) * size_t(bpp);
            if (pos + n > in_size) return -1;
            std::memcpy(out + size_t(done) * bpp, in + pos, size_t(keep) * size_t(bpp));
            pos += n;
        }
        done += keep;
    }
    return int(pos);
}

namespace {

int write_file(const char *name, const uint8_t *pixels, int width, int height, int bpp,
               int path_type, bool rle) {
    // The header's sizes are signed 16-bit numbers, so 32767 is the largest that survives the
    // cast.
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return -1;
    int bytes = (bpp + 7) / 8;
    tga_header h{};
    h.image_type = rle ? 10 : 2;
    h.width = int16_t(width);
    h.height = int16_t(height);
    h.bpp = uint8_t(bpp);
    // Marks the top row as first, so rows can go out in the order the caller holds them.
    h.descriptor = 0x20;
    std::vector<uint8_t> file(TGA_HEADER_SIZE);
    tga_build_header(file.data(), h);
    size_t data_len = size_t(width) * size_t(height) * size_t(bytes);
    if (rle) {
        // Packets never span rows, so every reader can decode row by row.
        file.resize(TGA_HEADER_SIZE + tga_rle_max_size(width, bytes) * size_t(height));
        size_t pos = TGA_HEADER_SIZE;
        for (int r = 0; r < height; r++) {
            // The buffer was sized for the worst case of every row, so the encoder cannot run past
            // it; the resize after the loop trims the unused end.
            int n = tga_rle_encode(file.data() + pos, pixels + size_t(r) * width * bytes, bytes,
                                   bytes, width * bytes);
            if (n <= 0) return -1;
            pos += size_t(n);
        }
        file.resize(pos);
    } else {
        file.insert(file.end(), pixels, pixels + data_len);
    }
    std::string out = bm_name_change_ext(name, ".tga");
    return bm_io_write(out.c_str(), path_type, file.data(), file.size()) ? 0 : -1;
}

} // namespace

int tga_write(const char *name, const uint8_t *pixels, int width, int height, int bpp,
              int path_type) {
    return write_file(name, pixels, width, height, bpp, path_type, false);
}

int tga_write_rle(const char *name, const uint8_t *pixels, int width, int height, int bpp,
                  int path_type) {
    return write_file(name, pixels, width, height, bpp, path_type, true);
}
