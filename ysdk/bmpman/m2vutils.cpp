/*
 * Finds an MPEG-2 video file and reads its picture size or its whole contents. Both readers look
 * the name up through find and return the file size, with 0 for any failure.
 */
#include "ysdk/bmpman/m2vutils.h"

#include "ysdk/bmpman/bm_io.h"

#include <string>

bool m2v_parse_size(const uint8_t *d, size_t size, int *width, int *height) {
    if (size < 7) return false;
    // Two 12-bit numbers share three bytes: 28 01 E0 hex splits into 280 and 1E0, a picture of 640
    // x 480.
    unsigned v = unsigned(d[4]) << 16 | unsigned(d[5]) << 8 | d[6];
    int w = int(v >> 12), h = int(v & 0xFFF);
    if (w <= 0 || h <= 0) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

namespace {

// The name as given wins over the one ending in .m2v; an empty string means neither exists.
std::string find(const char *name) {
    if (bm_io_exists(name, BM_PATH_ANY)) return name;
    std::string alt = bm_name_change_ext(name, ".m2v");
    return bm_io_exists(alt.c_str(), BM_PATH_ANY) ? alt : std::string();
}

} // namespace

int m2v_read_header(const char *name, int *width, int *height) {
    std::string f = find(name);
    if (f.empty()) return 0;
    int size = bm_io_size(f.c_str(), BM_PATH_ANY);
    uint8_t head[7];
    if (size < 7 || !bm_io_read(f.c_str(), BM_PATH_ANY, 0, head, 7) ||
        !m2v_parse_size(head, 7, width, height))
        return 0;
    return size;
}

int m2v_read_data(const char *name, std::vector<uint8_t> &out) {
    std::string f = find(name);
    if (f.empty() || !bm_io_read_all(f.c_str(), BM_PATH_ANY, out) || out.empty()) return 0;
    return int(out.size());
}
