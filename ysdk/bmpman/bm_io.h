#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bitmap layer's only door to the file system: whole reads and ranged
// reads of a data file by name and path type. Every reader works on the
// bytes it gets here, so a short file can never be read past its end.

constexpr int BM_PATH_ANY = 9999999;

// Size in bytes, or -1 when the file cannot be found.
int bm_io_size(const char *name, int path_type);
bool bm_io_exists(const char *name, int path_type);
// Exactly count bytes from offset; false when the file is shorter or missing.
bool bm_io_read(const char *name, int path_type, int offset, void *dst, int count);
bool bm_io_read_all(const char *name, int path_type, std::vector<uint8_t> &out);
// Creates or replaces the file; false when it cannot be written.
bool bm_io_write(const char *name, int path_type, const void *data, size_t count);

#include <string>

// The name with its extension (from the last '.') replaced by ext.
std::string bm_name_change_ext(const char *name, const char *ext);
