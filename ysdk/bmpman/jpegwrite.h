#pragma once

// Writes height rows of width x 3 bytes (r, g, b, top row first) as a JPEG
// of quality 75. A file that cannot be created is silently not written.
void jpeg_write_file(const char *file_name, const unsigned char *pixels, int width, int height);
