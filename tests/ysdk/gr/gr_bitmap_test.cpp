/*
 * Draws small bitmaps on a GL screen and compares the pixels read back with texels known in
 * advance, then goes the other way and checks screen content captured to a bitmap or saved to
 * disk. The fixture brings up the file root and the bitmap manager before the screen and takes
 * them down in the reverse order. Its helpers supply the data: one fills a new bitmap through
 * section locks, the other loads a written file as raw bytes for inspection.
 */
#include "gr_fixture.h"

#include "ysdk/bmpman/bmconvert.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/bmpman/targautils.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// GL screen with a file root and the bitmap manager.
class Bitmaps : public GlScreen {
  protected:
    void SetUp() override {
        yfile_init(dir_.path().c_str(), false);
        yfile_add_path_type("", ".tga .jpg", true);
        bm_init();
        GlScreen::SetUp();
    }
    // The screen closes while the bitmap manager still exists. The services are then replaced by
    // an empty set, so that a later test does not inherit this one's.
    void TearDown() override {
        GlScreen::TearDown();
        bm_close();
        bm_set_services(bm_services{});
        yfile_shutdown();
    }
    // A bitmap of w x h texels given as 0xRRGGBB, opaque.
    int bitmap(int w, int h, std::vector<uint32_t> rgb) {
        int bm = bm_create(BM_FORMAT_BGR24, w, h);
        // A lock reaches a single section, so the texels are written section by section. Lock mode
        // 2 gives write access only.
        for (int sec = 0; sec < gr_direct3d_get_section_count(bm); sec++) {
            int qx, qy, qw, qh;
            gr_direct3d_get_section_rect(bm, sec, &qx, &qy, &qw, &qh);
            gr_lock_info info{};
            EXPECT_TRUE(gr_lock(bm, sec, &info, 2));
            int bpp = bm_bytes_per_pixel(info.format);
            for (int y = 0; y < qh; y++)
                for (int x = 0; x < qw; x++) {
                    // The section's offset turns local coordinates into bitmap ones. With a width
                    // of 300 and a section starting at column 256, its texel (0, 1) is rgb[1 * 300
                    // + 256] = rgb[556].
                    uint32_t c = rgb[(qy + y) * w + qx + x];
                    uint8_t bgr[3] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16)};
                    // The section may be stored in another format than the one asked for, so each
                    // texel is converted to info.format and stepped by that format's size.
                    bm_convert_pixels(info.pixels + y * info.pitch + x * bpp, info.format, bgr,
                                      BM_FORMAT_BGR24, 1);
                }
            gr_unlock(&info);
        }
        return bm;
    }
    std::vector<uint8_t> file(const char *name) {
        std::ifstream f(dir_.path() + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(Bitmaps, RotatedBitmapsAreTexturedAndTurned) {
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;
    int bm = bitmap(2, 2, {R, G, B, W});
    background(0, 0, 0);
    gr_set_color(255, 255, 255, 255);
    // The size argument is half an edge: 8 covers columns 24 to 39 and rows 16 to 31, which is why
    // columns 23 and 40 stay black.
    gr_bitmap_rotated(bm, 32, 24, 8.0f, 0.0f, gr_mode_bitmap_point);
    // 16 x 16 pixels centred on (32, 24): one texel per quarter.
    EXPECT_EQ(px(28, 20), R);
    EXPECT_EQ(px(36, 20), G);
    EXPECT_EQ(px(28, 28), B);
    EXPECT_EQ(px(36, 28), W);
    EXPECT_EQ(px(23, 24), 0u);
    EXPECT_EQ(px(40, 24), 0u);
    // A quarter turn moves the top-left texel to the top right.
    background(0, 0, 0);
    gr_set_color(255, 255, 255, 255);
    gr_bitmap_rotated(bm, 32, 24, 8.0f, (float)M_PI / 2, gr_mode_bitmap_point);
    EXPECT_EQ(px(36, 20), R);
    EXPECT_EQ(px(28, 20), B);
    // The vertex colour modulates the texture.
    background(0, 0, 0);
    gr_set_color(128, 128, 128, 255);
    gr_bitmap_rotated(bm, 32, 24, 8.0f, 0.0f, gr_mode_bitmap_point);
    // The last texel is white, so the product is the vertex colour itself, give or take rounding.
    EXPECT_RGB_NEAR(px(36, 28), 0x808080u, 2);
}

TEST_F(Bitmaps, BlitsPlaceTexelsOnPixelsAndHonourTheClip) {
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;
    int bm = bitmap(2, 2, {R, G, B, W});
    background(0, 0, 0);
    gr_set_color(255, 255, 255, 255);
    gr_bitmap(bm, 10, 10, gr_mode_bitmap_point);
    EXPECT_EQ(px(10, 10), R);
    EXPECT_EQ(px(11, 10), G);
    EXPECT_EQ(px(10, 11), B);
    EXPECT_EQ(px(11, 11), W);
    EXPECT_EQ(px(12, 10), 0u);
    EXPECT_EQ(px(10, 12), 0u);
    EXPECT_EQ(px(9, 9), 0u);
    // Cut by the clip: the source moves with the cut.
    gr_set_clip(21, 21, 10, 10);
    // Clip coordinates (-1, -1) are screen (20, 20). Only the fourth texel falls inside the clip,
    // at (21, 21); the other three are cut away.
    gr_bitmap(bm, -1, -1, gr_mode_bitmap_point);
    EXPECT_EQ(px(21, 21), W);
    EXPECT_EQ(px(20, 20), 0u);
    EXPECT_EQ(px(22, 21), 0u);
    gr_reset_clip();
    // A part with a source before the corner moves the destination.
    gr_bitmap_part(bm, 30, 30, 2, 2, -1, 0, gr_mode_bitmap_point);
    EXPECT_EQ(px(31, 30), R);
    EXPECT_EQ(px(30, 30), 0u);
    EXPECT_EQ(px(32, 30), 0u);
    // Scaled and mirrored.
    background(0, 0, 0);
    gr_set_color(255, 255, 255, 255);
    // Each texel becomes 4 x 4 pixels. Mirrored in x, the green one fills columns 40 to 43 and the
    // red one 44 to 47.
    gr_bitmap_ex(bm, 40, 0, 8, 8, 0, 0, 2, 2, true, false, gr_mode_bitmap_point);
    EXPECT_EQ(px(41, 1), G);
    EXPECT_EQ(px(46, 1), R);
    EXPECT_EQ(px(46, 6), B);
    EXPECT_EQ(px(48, 1), 0u);
    // A destination without width draws nothing.
    gr_bitmap_ex(bm, 0, 0, 0, 8, 0, 0, 2, 2, false, false, gr_mode_bitmap_point);
    EXPECT_EQ(px(0, 0), 0u);
}

TEST_F(Bitmaps, LargeBitmapsDrawSectionBySection) {
    // Wider than one 256-texel section: red in the first, blue beyond.
    std::vector<uint32_t> rgb(300 * 4);
    for (int i = 0; i < 300 * 4; i++)
        rgb[i] = i % 300 < 256 ? 0xFF0000u : 0x0000FFu;
    int bm = bitmap(300, 4, rgb);
    ASSERT_EQ(gr_direct3d_get_section_count(bm), 2);
    background(0, 0, 0);
    gr_set_color(255, 255, 255, 255);
    // Five texels share a pixel, so the seam at texel 256 lies at 256 / 5 = 51.2. Columns 50 and
    // 53 are clear of it on either side.
    gr_bitmap_ex(bm, 0, 10, 60, 8, 0, 0, 300, 4, false, false, gr_mode_bitmap_point);
    EXPECT_EQ(px(10, 12), 0xFF0000u);
    EXPECT_EQ(px(50, 12), 0xFF0000u);
    EXPECT_EQ(px(53, 12), 0x0000FFu);
    EXPECT_EQ(px(59, 12), 0x0000FFu);
    EXPECT_EQ(px(60, 12), 0u);
}

TEST_F(Bitmaps, CaptureCopiesTheScreenIntoABitmap) {
    background(0, 0, 0);
    gr_set_color(0xF8, 0x80, 0x08, 255);
    gr_rect(4, 4, 4, 4, gr_mode_flat);
    int bm = bm_create(BM_FORMAT_BGR24, 8, 8);
    // Texel (3, 3) is screen pixel (5, 5), inside the rectangle; texel (0, 0) is pixel (2, 2),
    // outside it.
    gr_capture_to_bitmap(2, 2, 8, 8, bm);
    gr_lock_info info{};
    ASSERT_TRUE(gr_lock(bm, 0, &info, 0));
    uint8_t in[4], out[4];
    bm_pixel_to_bgra(info.pixels + 3 * info.pitch + 3 * bm_bytes_per_pixel(info.format),
                     info.format, nullptr, in);
    bm_pixel_to_bgra(info.pixels, info.format, nullptr, out);
    gr_unlock(&info);
    // Bytes come in blue, green, red order. The tolerance of 8 is one step of a five-bit channel,
    // which a 16-bit bitmap format may cost.
    EXPECT_NEAR(in[2], 0xF8, 8);
    EXPECT_NEAR(in[1], 0x80, 8);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[1], 0);
}

TEST_F(Bitmaps, ScreenshotsHoldTheClipRectangle) {
    background(0, 0, 0);
    gr_set_color(10, 200, 30, 255);
    gr_rect(10, 10, 6, 3, gr_mode_flat);
    gr_set_clip(10, 10, 6, 5); // the rectangle's top rows, then background
    EXPECT_TRUE(gr_save_screen("shot", false, 0));
    std::vector<uint8_t> tga = file("shot.tga");
    ASSERT_GE(tga.size(), (size_t)TGA_HEADER_SIZE);
    tga_header hd{};
    ASSERT_TRUE(tga_parse_header(tga.data(), tga.size(), &hd));
    // In the TGA format, type 10 is run-length coded true colour, and descriptor 0 puts the first
    // stored row at the bottom.
    EXPECT_EQ(hd.image_type, 10);
    EXPECT_EQ(hd.width, 6);
    EXPECT_EQ(hd.height, 5);
    EXPECT_EQ(hd.bpp, 24);
    EXPECT_EQ(hd.descriptor, 0);
    std::vector<uint8_t> px(6 * 5 * 3);
    ASSERT_EQ(tga_decode(tga.data(), tga.size(), px.data(), px.size(), nullptr), 0);
    // Decoded top row first: the rectangle, then the background below it.
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[1], 200);
    EXPECT_EQ(px[2], 10);
    EXPECT_EQ(px[5 * 3], 30); // last column
    // Row 4 lies below the three rows of the rectangle but still inside the clip, so it holds
    // background.
    EXPECT_EQ(px[4 * 6 * 3 + 1], 0);

    EXPECT_TRUE(gr_save_screen("shot", true, 0));
    std::vector<uint8_t> jpg = file("shot.jpg");
    ASSERT_GE(jpg.size(), 4u);
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);

    // A place that cannot be written to is told, in either format.
    EXPECT_FALSE(gr_save_screen("no_such_folder/shot", false, 0));
    EXPECT_FALSE(gr_save_screen("no_such_folder/shot", true, 0));
}

} // namespace
