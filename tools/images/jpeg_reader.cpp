/*
 * Decodes through libjpeg one scanline at a time, straight into the returned buffer.
 */
#include "tools/images/jpeg_reader.h"

#include <cstdio>

#include <jpeglib.h>

std::vector<uint8_t> jpeg_read_file(const std::string &path, int *width, int *height) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // width and height stay untouched here.
    if (!f) return {};
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Must come after the header is read, which sets a default, and before decompression starts.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *width = int(cinfo.output_width);
    *height = int(cinfo.output_height);
    std::vector<uint8_t> out(size_t(*width) * size_t(*height) * 3);
    // jpeg_read_scanlines advances output_scanline, which moves the row pointer and ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * size_t(*width) * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}
