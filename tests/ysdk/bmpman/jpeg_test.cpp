/*
 * Writes synthetic screenshots as JPEG and Targa files and reads them back. JPEG loses detail, so
 * its pixels are compared within a tolerance, while the Targa paths must return every byte
 * unchanged. Two more tests make the JPEG writer fail, once at opening the file and once at
 * writing to it, and expect a false result instead of an exit.
 */
#include "bm_test_root.h"

#include "tools/images/jpeg_reader.h"
#include "ysdk/bmpman/jpegwrite.h"
#include "ysdk/bmpman/targautils.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Red changes at the middle column, green at the middle row, and blue in 16-pixel squares, so
// swapped channels or flipped rows give a large error. The top left pixel is (220, 40, 60).
std::vector<uint8_t> frame_rgb(int w, int h) {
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

using Screenshot = BmRoot;

TEST_F(Screenshot, JpegOfATallFrameDecodesWithinTolerance) {
    // Taller than 1024 rows.
    const int w = 64, h = 1088;
    auto px = frame_rgb(w, h);
    std::string path = (dir / "shot.jpg").string();
    EXPECT_TRUE(jpeg_write_file(path.c_str(), px.data(), w, h));
    int dw = 0, dh = 0;
    auto back = jpeg_read_file(path, &dw, &dh);
    // These must stop the test on a mismatch, because the loop below indexes the decoded pixels by
    // the size of the original.
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    long long err = 0;
    int worst = 0;
    for (size_t i = 0; i < px.size(); i++) {
        int d = std::abs(int(px[i]) - int(back[i]));
        err += d;
        worst = std::max(worst, d);
    }
    // The mean is taken over channel bytes, not pixels. Single bytes may be much further off,
    // since JPEG blurs the hard colour edges.
    EXPECT_LT(double(err) / double(px.size()), 4.0);
    EXPECT_LT(worst, 80);
}

TEST_F(Screenshot, JpegToUnwritablePathWritesNothing) {
    auto px = frame_rgb(8, 8);
    std::string path = (dir / "missing" / "shot.jpg").string();
    EXPECT_FALSE(jpeg_write_file(path.c_str(), px.data(), 8, 8));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Screenshot, JpegToAFullDiskFailsAndTheProgramGoesOn) {
    // libjpeg's own handler would end the process at the failed write.
    auto px = frame_rgb(64, 64);
    // On Linux this device opens normally and then refuses each write for lack of space, so the
    // error comes after the open.
    EXPECT_FALSE(jpeg_write_file("/dev/full", px.data(), 64, 64));
}

TEST_F(Screenshot, RunLengthTargaOfBottomUpRowsDecodesExactly) {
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
    tga_fixture shot;
    shot.width = w;
    shot.height = h;
    shot.image_type = 10;
    // Only the storage order in the file is reversed. The reader hands rows back top first, so the
    // result is compared without a flip.
    shot.top_first = false;
    shot.pixels = bgr;
    auto file = tga_fixture_bytes(shot);
    ASSERT_EQ(file[17], 0); // bottom row first
    put("shot.tga", file);
    std::vector<uint8_t> back(bgr.size());
    ASSERT_EQ(tga_read_pixels("shot.tga", back.data(), back.size(), nullptr, BM_PATH_ANY), 0);
    EXPECT_EQ(back, bgr);

    // The engine's own writers read back the same.
    ASSERT_EQ(tga_write_rle("mine.png", bgr.data(), w, h, 24, BM_PATH_ANY), 0);
    // The writers settle the extension themselves: "mine.png" is read back as mine.tga and "raw"
    // as raw.tga.
    ASSERT_EQ(tga_write("raw", bgr.data(), w, h, 24, BM_PATH_ANY), 0);
    rescan();
    for (const char *name : {"mine.tga", "raw.tga"}) {
        // The buffer still holds the right pixels from the read before, which would hide a read
        // that wrote nothing.
        std::fill(back.begin(), back.end(), 0);
        ASSERT_EQ(tga_read_pixels(name, back.data(), back.size(), nullptr, BM_PATH_ANY), 0);
        EXPECT_EQ(back, bgr) << name;
    }
}

} // namespace
