#pragma once

#include <cstddef>
#include <string>

// Writes size bytes to path, replacing what is there. On failure (open,
// write or close) error, when given, says "cannot write PATH".
bool file_write(const std::string &path, const void *data, size_t size,
                std::string *error = nullptr);
