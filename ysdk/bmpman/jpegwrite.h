#pragma once

// Writes height rows of width x 3 bytes (r, g, b, top row first) as a JPEG
// of quality 75. False when the file cannot be created or written (a full
// disk, say); the game goes on either way.
bool jpeg_write_file(const char *file_name, const unsigned char *pixels, int width, int height);
