/*
 * Reads and writes 8-bit run-length-coded PCX images with a 256-colour palette. The readers fetch
 * the whole file through load and have pcx_parse_header vet it, directly or by way of pcx_decode,
 * before any pixel is produced. Writing goes the other way: pcx_encode builds the complete file in
 * a vector and pcx_write stores it.
 */
#include "ysdk/bmpman/pcxutils.h"

#include "ysdk/bmpman/bm_io.h"
#include "ysdk/yfile/yfile.h"

#include <cstring>
#include <string>
#include <vector>

int pcx_parse_header(const uint8_t *d, size_t size, int *width, int *height, int *bpl) {
    if (size < size_t(PCX_HEADER_SIZE)) return PCX_ERROR_NO_HEADER;
    // Only version 5 files with run-length coding and a single plane of 8 bits per pixel pass.
    if (d[0] != 10 || d[1] != 5 || d[2] != 1 || d[3] != 8 || d[65] != 1)
        return PCX_ERROR_WRONG_VERSION;
    // The corners are little-endian and inclusive, hence the + 1 below: xmin 0 and xmax 639 make a
    // width of 640.
    int xmin = d[4] | d[5] << 8, ymin = d[6] | d[7] << 8;
    int xmax = d[8] | d[9] << 8, ymax = d[10] | d[11] << 8;
    int w = xmax - xmin + 1, h = ymax - ymin + 1, b = d[66] | d[67] << 8;
    // A row must hold its pixels; anything else cannot be decoded.
    if (w <= 0 || h <= 0 || b < w) return PCX_ERROR_WRONG_VERSION;
    // Two bytes give at most 63 pixels: rows the file cannot fill are refused
    // before anything is allocated for them.
    if (uint64_t(b) * uint64_t(h) > uint64_t(size) * 32) return PCX_ERROR_READING;
    if (width) *width = w;
    if (height) *height = h;
    if (bpl) *bpl = b;
    return PCX_ERROR_NONE;
}

int pcx_decode(const uint8_t *data, size_t size, uint8_t *pixels, size_t pixels_size,
               uint8_t *palette) {
    int w, h, bpl;
    int rc = pcx_parse_header(data, size, &w, &h, &bpl);
    if (rc) return rc;
    if (size < size_t(PCX_HEADER_SIZE) + 768) return PCX_ERROR_NO_PALETTE;
    // The palette is copied before the rows are decoded, so it may be filled even when the call
    // fails later.
    if (palette) std::memcpy(palette, data + size - 768, 768);
    if (size_t(w) * size_t(h) > pixels_size) return PCX_ERROR_READING;
    size_t pos = PCX_HEADER_SIZE;
    // The palette at the end is never row data.
    size = size - 768;
    // The run lives outside the row loop, so one that crosses the end of a row carries on in the
    // next.
    int run = 0;
    uint8_t value = 0;
    for (int y = 0; y < h; y++) {
        uint8_t *row = pixels + size_t(y) * size_t(w);
        // Counts stored bytes, not pixels: padding between w and bpl must be consumed to stay in
        // step, though it is never stored.
        for (int x = 0; x < bpl; x++) {
            if (run == 0) {
                if (pos >= size) return PCX_ERROR_READING;
                uint8_t c = data[pos++];
                // The top two bits mark a count, the low six hold it: C5 10 hex gives five pixels
                // of value 16. A smaller byte is itself one pixel.
                if (c >= 192) {
                    if (pos >= size) return PCX_ERROR_READING;
                    run = c & 0x3F;
                    value = data[pos++];
                    if (run == 0) {
                        // A count of zero yields no pixel, so x steps back to cancel the loop's
                        // increment and the same column is tried again.
                        x--;
                        continue;
                    }
                } else {
                    run = 1;
                    value = c;
                }
            }
            run--;
            if (x < w) row[x] = value;
        }
    }
    return PCX_ERROR_NONE;
}

namespace {

// Tries the name as given first, then the same name with .pcx.
int load(const char *name, int path_type, std::vector<uint8_t> &file) {
    if (bm_io_read_all(name, path_type, file)) return PCX_ERROR_NONE;
    std::string alt = bm_name_change_ext(name, ".pcx");
    if (bm_io_read_all(alt.c_str(), path_type, file)) return PCX_ERROR_NONE;
    return PCX_ERROR_OPENING;
}

} // namespace

// Loads the whole file, not just the header, because the size check in pcx_parse_header needs the
// full length and the palette sits at the end.
int pcx_read_header(const char *name, int *width, int *height, int *bpp, uint8_t *palette,
                    int path_type) {
    std::vector<uint8_t> file;
    int rc = load(name, path_type, file);
    if (rc) return rc;
    rc = pcx_parse_header(file.data(), file.size(), width, height, nullptr);
    if (rc) return rc;
    if (bpp) *bpp = 8;
    if (palette) {
        if (file.size() < size_t(PCX_HEADER_SIZE) + 768) return PCX_ERROR_NO_PALETTE;
        std::memcpy(palette, file.data() + file.size() - 768, 768);
    }
    return PCX_ERROR_NONE;
}

int pcx_read_pixels(const char *name, uint8_t *pixels, size_t pixels_size, uint8_t *palette,
                    int path_type) {
    std::vector<uint8_t> file;
    int rc = load(name, path_type, file);
    if (rc) return rc;
    return pcx_decode(file.data(), file.size(), pixels, pixels_size, palette);
}

// Needs width and height from 1 to 65535, which pcx_write checks, and one pointer to width bytes
// for each row. Rows are coded separately, so no run crosses a row end.
std::vector<uint8_t> pcx_encode(int width, int height, const uint8_t *const *rows,
                                const uint8_t *palette) {
    std::vector<uint8_t> f(PCX_HEADER_SIZE, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    // With the minimum corner left at zero, the maximum is the size less one: width 640 is stored
    // as 639, bytes 7F 02 hex.
    f[8] = uint8_t(width - 1);
    f[9] = uint8_t((width - 1) >> 8);
    f[10] = uint8_t(height - 1);
    f[11] = uint8_t((height - 1) >> 8);
    f[65] = 1;
    f[66] = uint8_t(width);
    f[67] = uint8_t(width >> 8);
    for (int y = 0; y < height; y++) {
        const uint8_t *row = rows[y];
        for (int x = 0; x < width;) {
            int n = 1;
            // A count has six bits, so a run stops at 63 pixels.
            while (x + n < width && n < 63 && row[x + n] == row[x])
                n++;
            // A lone value of 192 or more would read as a count and so needs a run of one: 200
            // becomes 193, 200, while a lone 5 stays 5.
            if (n > 1 || row[x] >= 192) f.push_back(uint8_t(192 + n));
            f.push_back(row[x]);
            x += n;
        }
    }
    // PCX puts this marker byte just before the palette.
    f.push_back(12);
    if (palette)
        f.insert(f.end(), palette, palette + 768);
    else
        f.insert(f.end(), 768, 0);
    return f;
}

int pcx_write(const char *name, int width, int height, const uint8_t *const *rows,
              const uint8_t *palette) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return PCX_ERROR_OPENING;
    std::vector<uint8_t> f = pcx_encode(width, height, rows, palette);
    std::string out = bm_name_change_ext(name, ".pcx");
    yfile file;
    if (yfile_open(file, out.c_str(), YFILE_WRITE, BM_PATH_ANY) != YFILE_OK)
        return PCX_ERROR_OPENING;
    bool ok = yfile_write(file, f.data(), int(f.size())) == int(f.size());
    // The file is closed even after a short write, and either failure is reported.
    ok = yfile_close(file) == YFILE_OK && ok;
    return ok ? PCX_ERROR_NONE : PCX_ERROR_WRITING;
}
