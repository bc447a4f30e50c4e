#include "tools/file_writer.h"

#include <cstdio>

bool file_write(const std::string &path, const void *data, size_t size, std::string *error) {
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    // An empty vector may hand a null pointer, which fwrite must not get.
    bool ok = fp && (size == 0 || std::fwrite(data, 1, size, fp) == size);
    // A full disk may only show when the buffer is flushed.
    if (fp && std::fclose(fp) != 0) ok = false;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}
