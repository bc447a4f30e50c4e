#include "bm_test_root.h"

#include "ysdk/bmpman/jpegwrite.h"
#include "ysdk/bmpman/targautils.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

std::vector<uint8_t> frame_rgb(int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x < w / 2 ? 220 : 30);
            p[1] = uint8_t(y < h / 2 ? 40 : 200);
            p[2] = uint8_t((x / 16 + y / 16) % 2 ? 180 : 60);
        }
    return px;
}

std::vector<uint8_t> jpeg_decode(const std::string &path, int *w, int *h)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *w = int(cinfo.output_width);
    *h = int(cinfo.output_height);
    std::vector<uint8_t> out(size_t(*w) * size_t(*h) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * size_t(*w) * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}

using Screenshot = BmRoot;

TEST_F(Screenshot, JpegOfATallFrameDecodesWithinTolerance)
{
    // Taller than 1024 rows.
    const int w = 64, h = 1088;
    auto px = frame_rgb(w, h);
    std::string path = (dir / "shot.jpg").string();
    jpeg_write_file(path.c_str(), px.data(), w, h);
    int dw = 0, dh = 0;
    auto back = jpeg_decode(path, &dw, &dh);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    long long err = 0;
    int worst = 0;
    for (size_t i = 0; i < px.size(); i++) {
        int d = std::abs(int(px[i]) - int(back[i]));
        err += d;
        worst = std::max(worst, d);
    }
    EXPECT_LT(double(err) / double(px.size()), 4.0);
    EXPECT_LT(worst, 80);
}

TEST_F(Screenshot, JpegToUnwritablePathWritesNothing)
{
    auto px = frame_rgb(8, 8);
    std::string path = (dir / "missing" / "shot.jpg").string();
    jpeg_write_file(path.c_str(), px.data(), 8, 8);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Screenshot, RunLengthTargaOfBottomUpRowsDecodesExactly)
{
    // The screenshot layout: type 10, 24 bits, bottom row first, each row
    // encoded on its own from b, g, r pixels.
    const int w = 40, h = 30;
    auto rgb = frame_rgb(w, h);
    std::vector<uint8_t> bgr(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        bgr[i] = rgb[i + 2];
        bgr[i + 1] = rgb[i + 1];
        bgr[i + 2] = rgb[i];
    }
    tga_header hd{};
    hd.image_type = 10;
    hd.width = w;
    hd.height = h;
    hd.bpp = 24;
    std::vector<uint8_t> file(TGA_HEADER_SIZE);
    tga_build_header(file.data(), hd);
    for (int r = h - 1; r >= 0; r--) {
        std::vector<uint8_t> row(tga_rle_max_size(w, 3));
        int n = tga_rle_encode(row.data(), bgr.data() + size_t(r) * w * 3, 3, 3, w * 3);
        file.insert(file.end(), row.begin(), row.begin() + n);
    }
    put("shot.tga", file);
    std::vector<uint8_t> back(bgr.size());
    ASSERT_EQ(tga_read_pixels("shot.tga", back.data(), back.size(), nullptr, BM_PATH_ANY), 0);
    EXPECT_EQ(back, bgr);

    // The engine's own writers read back the same.
    ASSERT_EQ(tga_write_rle("mine.png", bgr.data(), w, h, 24, BM_PATH_ANY), 0);
    ASSERT_EQ(tga_write("raw", bgr.data(), w, h, 24, BM_PATH_ANY), 0);
    rescan();
    for (const char *name : {"mine.tga", "raw.tga"}) {
        std::fill(back.begin(), back.end(), 0);
        ASSERT_EQ(tga_read_pixels(name, back.data(), back.size(), nullptr, BM_PATH_ANY), 0);
        EXPECT_EQ(back, bgr) << name;
    }
}

} // namespace
