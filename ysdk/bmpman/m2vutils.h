#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Picture size from the first sequence header; false when too short or zero.
bool m2v_parse_size(const uint8_t *data, size_t size, int *width, int *height);
// File size, or 0 when the file cannot be read or carries no usable size.
int m2v_read_header(const char *name, int *width, int *height);
// File size with the whole file in out, 0 on failure.
int m2v_read_data(const char *name, std::vector<uint8_t> &out);
