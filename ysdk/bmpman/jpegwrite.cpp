#include "ysdk/bmpman/jpegwrite.h"

#include <cstdio>
#include <vector>

#include <jpeglib.h>

void jpeg_write_file(const char *file_name, const unsigned char *pixels, int width, int height) {
    if (!file_name || !pixels || width <= 0 || height <= 0) return;
    std::FILE *f = std::fopen(file_name, "wb");
    if (!f) return;
    // One pointer per row, however tall the screen.
    std::vector<JSAMPROW> rows(static_cast<size_t>(height));
    for (int i = 0; i < height; i++)
        rows[size_t(i)] = const_cast<JSAMPROW>(pixels + size_t(i) * size_t(width) * 3);

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, rows.data(), JDIMENSION(height));
    jpeg_finish_compress(&cinfo);
    std::fclose(f);
    jpeg_destroy_compress(&cinfo);
}
