#pragma once

// Decodes a JPEG file into rows of r, g, b bytes, top row first, so tests
// can compare screenshots with the frame they came from. Empty on failure.

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> jpeg_read_file(const std::string &path, int *width, int *height);
