#include "ysdk/bmpman/bm_io.h"

#include <cstdio>
#include <string>

namespace {

std::string &io_root()
{
    static std::string root;
    return root;
}

std::FILE *open_read(const char *name)
{
    if (!name || !*name) return nullptr;
    std::string path = io_root() + name;
    return std::fopen(path.c_str(), "rb");
}

} // namespace

void bm_io_set_root(const char *root) { io_root() = root ? root : ""; }

int bm_io_size(const char *name, int)
{
    std::FILE *f = open_read(name);
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n < 0 || n > 0x7FFFFFFF ? -1 : int(n);
}

bool bm_io_exists(const char *name, int path_type) { return bm_io_size(name, path_type) >= 0; }

bool bm_io_read(const char *name, int, int offset, void *dst, int count)
{
    if (offset < 0 || count < 0) return false;
    std::FILE *f = open_read(name);
    if (!f) return false;
    bool ok = std::fseek(f, offset, SEEK_SET) == 0 &&
              std::fread(dst, 1, size_t(count), f) == size_t(count);
    std::fclose(f);
    return ok;
}

bool bm_io_read_all(const char *name, int path_type, std::vector<uint8_t> &out)
{
    int n = bm_io_size(name, path_type);
    if (n < 0) return false;
    out.resize(size_t(n));
    return n == 0 || bm_io_read(name, path_type, 0, out.data(), n);
}

bool bm_io_write(const char *name, int, const void *data, size_t count)
{
    if (!name || !*name) return false;
    std::string path = io_root() + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, count, f) == count;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

std::string bm_name_change_ext(const char *name, const char *ext)
{
    std::string s = name ? name : "";
    size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.resize(dot);
    if (ext[0] != '.') s += '.';
    return s + ext;
}
