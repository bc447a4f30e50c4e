/*
 * Wraps the yfile calls for the bitmap code, using a local yfile in each call so that no state is
 * kept between calls and failures come back as -1 or false.
 */
#include "ysdk/bmpman/bm_io.h"

#include "ysdk/yfile/yfile.h"

int bm_io_size(const char *name, int path_type) {
    if (!name || !*name) return -1;
    yfile f;
    int n = yfile_size(f, name, path_type);
    return n < 0 ? -1 : n;
}

bool bm_io_exists(const char *name, int path_type) {
    if (!name || !*name) return false;
    yfile f;
    return yfile_locate(f, name, path_type);
}

bool bm_io_read(const char *name, int path_type, int offset, void *dst, int count) {
    if (!name || !*name || offset < 0 || count < 0) return false;
    yfile f;
    if (yfile_open(f, name, YFILE_READ, path_type) != YFILE_OK) return false;
    bool ok = yfile_seek(f, offset, 0) == 0 && offset + count <= yfile_get_slot(f)->size &&
              (count == 0 || yfile_read(f, dst, count, 0) == count);
    yfile_close(f);
    return ok;
}

bool bm_io_read_all(const char *name, int path_type, std::vector<uint8_t> &out) {
    return yfile_read_all(name, path_type, out);
}

bool bm_io_write(const char *name, int path_type, const void *data, size_t count) {
    // yfile_write is given an int count, so larger sizes are refused before the cast.
    if (!name || !*name || count > 0x7FFFFFFF) return false;
    yfile f;
    if (yfile_open(f, name, YFILE_WRITE, path_type) != YFILE_OK) return false;
    bool ok = count == 0 || yfile_write(f, data, int(count)) == int(count);
    // The close stands first in the condition so that it runs even after a failed write.
    ok = yfile_close(f) == YFILE_OK && ok;
    return ok;
}

std::string bm_name_change_ext(const char *name, const char *ext) {
    std::string s = name ? name : "";
    size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.resize(dot);
    // ext may come with or without its dot: "wall.tga" becomes "wall.ybm" either way.
    if (ext[0] != '.') s += '.';
    return s + ext;
}
