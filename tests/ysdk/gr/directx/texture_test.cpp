/*
 * Exercises the texture layer on two devices. On the null one, with capabilities set by the
 * fixture, sections, padding, byte counts and lifetimes are checked exactly; on the GL one, quads
 * are drawn and the frame is read back. Tests typically write a small generated picture into the
 * test root, load it as a bitmap, bind it with gr_direct3d_set_texture, then inspect the texture
 * record, the locked texels or the frame. Texture state is global, so the device must exist before
 * gr_direct3d_texture_init, and the textures are closed before the device or its window goes.
 */
#include "../../bmpman/bm_test_root.h"

#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tools/images/jpeg_reader.h"
#include "tools/images/sample_pictures.h"
#include "tools/pack_writer.h"
#include "ysdk/bmpman/anim.h"
#include "ysdk/bmpman/jpegwrite.h"
#include "ysdk/bmpman/targautils.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Textures on the null device, with the capabilities a test picks.
class NullTextures : public BmRoot {
  protected:
    // NullTextures has no SetUp of its own, so a test calls this before it touches a texture. The
    // argument decides whether the device insists on power-of-two sides.
    void start(bool pow2) {
        plat_gfx_caps caps{};
        caps.simultaneous = 2;
        caps.pow2_only = pow2;
        // The 256 limit is what cuts larger bitmaps into sections; the section counts expected
        // below depend on it.
        caps.max_texture_w = caps.max_texture_h = 256;
        // Opaque bitmaps land in 1-5-5-5, which texel reads can widen.
        caps.texture_formats = 1u << PLAT_FMT_ARGB1555 | 1u << PLAT_FMT_ARGB4444;
        plat_gfx_params p{64, 48, true, false, PLAT_FMT_XRGB8888};
        // The capabilities go in before the device is created, and the texture layer starts last
        // because it works on that device.
        plat_gfx_null_caps(&caps);
        ASSERT_TRUE(plat_gfx_create(PLAT_GFX_NULL, p));
        gr_install();
        gr_direct3d_texture_init();
    }
    void TearDown() override {
        // The textures belong to the device, so they are released while it still exists.
        gr_direct3d_texture_close();
        plat_gfx_destroy();
        BmRoot::TearDown();
    }
};

// Sections run row by row: index i is column i % 3 and row i / 3. 600 splits into 256 + 256 + 88
// and 300 into 256 + 44, which makes 3 x 2 = 6.
TEST_F(NullTextures, SectionsOfALargeBitmap) {
    start(true);
    bm_handle h = bm_create(BM_FORMAT_565, 600, 300);
    ASSERT_EQ(gr_direct3d_get_section_count(h), 6);
    const int widths[] = {256, 256, 88}, heights[] = {256, 44};
    for (int i = 0; i < 6; i++) {
        int x, y, w, hh;
        gr_direct3d_get_section_rect(h, i, &x, &y, &w, &hh);
        EXPECT_EQ(w, widths[i % 3]);
        EXPECT_EQ(hh, heights[i / 3]);
        EXPECT_EQ(x, 256 * (i % 3));
        EXPECT_EQ(y, 256 * (i / 3));
    }
    const gr_texture_record *r = gr_direct3d_texture_record(h);
    // Section 5 holds 88 x 44 texels in a 128 x 64 texture, the next powers of two. The scales are
    // the used share of each side: 88 / 128 = 44 / 64 = 0.6875.
    EXPECT_FLOAT_EQ(r->sections[5].u_scale, 0.6875f);
    EXPECT_FLOAT_EQ(r->sections[5].v_scale, 0.6875f);
    // The byte count is that of the padded texture at 2 bytes a texel, not of the 88 x 44 picture
    // part.
    EXPECT_EQ(r->sections[5].bytes, 128 * 64 * 2);
}

// A 10 x 10 picture gets a 16 x 16 texture even though the device does not ask for power-of-two
// sides, so u and v end at 10 / 16 = 0.625.
TEST_F(NullTextures, SmallBitmapPaddedWithZeros) {
    start(false);
    tga_fixture f;
    f.width = f.height = 10;
    f.bpp = 24;
    // 10 x 10 pixels of 3 bytes each, all white, so any zero texel read later must be padding.
    f.pixels.assign(300, 255);
    put("small.tga", tga_fixture_bytes(f));
    bm_handle h = bm_load("small.tga", -1, true);
    float u = 0, v = 0;
    ASSERT_TRUE(gr_direct3d_set_texture(0, h, 0, &u, &v, true));
    EXPECT_FLOAT_EQ(u, 0.625f);
    EXPECT_FLOAT_EQ(v, 0.625f);
    gr_lock_info info{};
    ASSERT_TRUE(gr_direct3d_lock(h, 0, &info));
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.format, BM_FORMAT_1555);
    // Column 9 is the last of the picture, white with its alpha bit set. Column 10 and row 10 are
    // the first of the padding.
    EXPECT_EQ(bm_get16(info.pixels + 9 * 2), 0xFFFF);
    EXPECT_EQ(bm_get16(info.pixels + 10 * 2), 0);
    EXPECT_EQ(bm_get16(info.pixels + 10 * info.pitch), 0);
    gr_direct3d_unlock(&info);
    // The pixels went away once the texture was made.
    uint8_t *px;
    // px starts uninitialised, so the check relies on bm_get_pixels storing a null pointer.
    bm_get_pixels(h, &px, nullptr);
    EXPECT_EQ(px, nullptr);
}

// With mipmapping on, a 64 x 32 bitmap is accepted as one section with a full chain, while a
// 48-wide bitmap that brings its own extra level is refused. The device itself has no power-of-two
// rule here, so the refusal comes from the mip levels.
TEST_F(NullTextures, MipmappedTexturesNeedPowerOfTwoSides) {
    start(false);
    tga_fixture f;
    f.width = 64;
    f.height = 32;
    f.bpp = 32;
    f.pixels.assign(64 * 32 * 4, 0xFF);
    put("m.tga", tga_fixture_bytes(f));
    // Switched on ahead of the load, so that the bitmap is loaded with mipmapping in force.
    bm_set_mipmapping(true);
    bm_handle h = bm_load("m.tga", -1, true);
    ASSERT_TRUE(gr_direct3d_set_texture(0, h, 0, nullptr, nullptr, true));
    const gr_texture_record *r = gr_direct3d_texture_record(h);
    EXPECT_EQ(r->section_count, 1);
    // Levels from 64 x 32 down to 1 x 1 hold 2048 + 512 + 128 + 32 + 8 + 2 + 1 = 2731 texels, at 2
    // bytes each 5462.
    EXPECT_EQ(r->sections[0].bytes, 5462);
    EXPECT_EQ(gr_direct3d_texture_memory(), 5462);

    ybm_fixture y;
    y.width = 48;
    y.height = 32;
    y.extra_mips = 1;
    // The frame carries both levels one after the other: 48 x 32 texels, then 24 x 16.
    y.frames = {std::vector<uint16_t>(48 * 32 + 24 * 16, 7)};
    put("odd.ybm", ybm_fixture_bytes(y));
    EXPECT_FALSE(
        gr_direct3d_set_texture(0, bm_load("odd.ybm", -1, true), 0, nullptr, nullptr, true));
}

TEST_F(NullTextures, PlaceholderTexelsAndPageIn) {
    start(false);
    bm_handle h = bm_load("absent.tga", -1, true);
    uint8_t c[4];
    gr_direct3d_get_texel(h, 0.5f, 0.5f, c); // row 16, column 16: a grid line
    // Five bits a channel drop the low three, hence the mask; 64 is a multiple of 8 and survives
    // unchanged.
    EXPECT_EQ(c[0], 64 & ~7);
    gr_direct3d_get_texel(h, 1.0f / 32 * 3, 1.0f / 32 * 3, c);
    // Blue 142, red and green 121, through 1-5-5-5 and back.
    EXPECT_EQ(c[0], 120);
    // Each channel loses its low three bits: 142 becomes 136, just as 121 becomes 120. Index 0 is
    // red and index 2 blue.
    EXPECT_EQ(c[2], 136);
    EXPECT_EQ(c[3], 255);
    // Fractions close to 1 wrap instead of reading past the last row.
    gr_direct3d_get_texel(h, 0.999f, 0.999f, c);
    // 0.999 x 32 is 31.97, which rounds to 32 and wraps to 0, where a grid line runs.
    EXPECT_EQ(c[0], 64 & ~7);
    // An invalid handle must still give an opaque texel rather than leave the alpha unset.
    gr_direct3d_get_texel(-1, 0, 0, c);
    EXPECT_EQ(c[3], 255);

    // Made before the level: survives its close. Made during it and not
    // referenced: gone.
    bm_handle kept = bm_create(BM_FORMAT_565, 8, 8);
    // Also made before the level, but its texture is first requested during it, through a
    // reference. That sets it apart from kept, which is textured beforehand, and from level, which
    // is never referenced.
    bm_handle refd = bm_create(BM_FORMAT_565, 8, 8);
    gr_direct3d_set_texture(0, kept, 0, nullptr, nullptr, false);
    bm_page_in_start();
    // Paging in turns mipmapping on for its duration, and the end turns it off again.
    EXPECT_TRUE(bm_get_mipmapping());
    bm_handle level = bm_create(BM_FORMAT_565, 8, 8);
    gr_direct3d_set_texture(0, level, 0, nullptr, nullptr, false);
    gr_direct3d_texture_add_ref(refd);
    bm_page_in_end();
    EXPECT_FALSE(bm_get_mipmapping());
    EXPECT_EQ(gr_direct3d_texture_record(kept)->section_count, 1);
    EXPECT_EQ(gr_direct3d_texture_record(refd)->section_count, 1);
    EXPECT_EQ(gr_direct3d_texture_record(level)->section_count, 0);
    // Dropping the only reference frees the texture at once, although the bitmap itself is still
    // there.
    gr_direct3d_texture_release(refd);
    EXPECT_EQ(gr_direct3d_texture_record(refd)->section_count, 0);
}

// A released bitmap's slot is taken again only after every other free one:
// its texture goes with it, referenced or not, not when the slot is reused.
TEST_F(NullTextures, ReleasingABitmapFreesItsTexture) {
    start(false);
    // Baselines are taken after start, so the checks measure only what the rounds add and give
    // back.
    const int before = plat_gfx_texture_count(), bytes = gr_direct3d_texture_memory();
    for (int round = 0; round < 3; round++) {
        bm_handle plain = bm_create(BM_FORMAT_565, 8, 8);
        bm_handle referenced = bm_create(BM_FORMAT_565, 8, 8);
        gr_direct3d_set_texture(0, plain, 0, nullptr, nullptr, true);
        gr_direct3d_texture_add_ref(referenced);
        // Adding a reference creates a texture just as binding does, so two bitmaps mean two more
        // textures.
        ASSERT_EQ(plat_gfx_texture_count(), before + 2);
        bm_release(plain);
        bm_release(referenced);
        EXPECT_EQ(plat_gfx_texture_count(), before) << round;
        EXPECT_EQ(gr_direct3d_texture_memory(), bytes) << round;
        // The plain bitmap was bound to stage 0, so freeing its texture has to unbind it there
        // too; otherwise the stage would name a texture that no longer exists.
        EXPECT_EQ(plat_gfx_get_texture(0), 0) << "the stage let go of it";
    }
}

// A second gr_direct3d_texture_init without a close in between must free the device textures, not
// just forget them, and bring the memory count back to 0.
TEST_F(NullTextures, StartingAgainReleasesWhatTheTexturesHeld) {
    start(false);
    bm_handle h = bm_load("absent.tga", -1, true);
    gr_direct3d_set_texture(0, h, 0, nullptr, nullptr, false);
    const gr_texture_record *r = gr_direct3d_texture_record(h);
    ASSERT_EQ(r->section_count, 1);
    // Copied out of the record, so the device can still be asked about this texture after the
    // second start has dropped it.
    const int tex = r->sections[0].texture;
    ASSERT_TRUE(plat_gfx_texture_size(tex, 0, nullptr, nullptr, nullptr));
    gr_direct3d_texture_init();
    EXPECT_FALSE(plat_gfx_texture_size(tex, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(gr_direct3d_texture_memory(), 0);
}

// Binding an animation's header picks the frame by the clock, and looking up the header's record
// resolves to the current frame as well. That is why f0 is fetched before the clock moves.
TEST_F(NullTextures, AnimationFramesBindTheirOwnTextures) {
    start(false);
    yaf_fixture a;
    a.width = a.height = 2;
    a.bpp = 24;
    a.fps = 10;
    for (int i = 0; i < 3; i++)
        a.frames.push_back(std::vector<uint8_t>(12, uint8_t(i * 80)));
    put("a.yaf", yaf_fixture_bytes(a));
    bm_handle header = bm_load("a.yaf", -1, true);
    ASSERT_TRUE(gr_direct3d_set_texture(0, header, 0, nullptr, nullptr, true));
    const gr_texture_record *f0 = gr_direct3d_texture_record(header);
    // At 10 frames a second a frame lasts 100 ms, so 150 ms falls in frame 1, which has the handle
    // header + 2.
    now_ms = 150;
    ASSERT_TRUE(gr_direct3d_set_texture(0, header, 0, nullptr, nullptr, true));
    const gr_texture_record *f1 = gr_direct3d_texture_record(header);
    EXPECT_NE(f0, f1);
    EXPECT_EQ(f1->handle, header + 2);
    EXPECT_NE(f0->sections[0].texture, f1->sections[0].texture);
}

// The GL device: upload, draw and read the frame back.
class GlTextures : public BmRoot {
  protected:
    // The GL device draws into the private window, so the window is opened first and with the same
    // 64 x 48 size.
    void SetUp() override {
        BmRoot::SetUp();
        ASSERT_TRUE(plat_gfx_private_window_open(64, 48));
        plat_gfx_params p{64, 48, true, false, PLAT_FMT_XRGB8888};
        ASSERT_TRUE(plat_gfx_create(PLAT_GFX_GL, p));
        gr_install();
        gr_direct3d_texture_init();
    }
    void TearDown() override {
        // Textures are closed while the window they were made for is still open.
        gr_direct3d_texture_close();
        plat_gfx_private_window_close();
        BmRoot::TearDown();
    }

    // Depth testing and culling are off so that neither the quad's depth nor its winding can hide
    // it. The colour operation passes its first argument through unmodified, so the frame shows
    // texture colours.
    void begin_frame() {
        plat_gfx_set_rs(PLAT_RS_DEPTH_TEST, 0);
        plat_gfx_set_rs(PLAT_RS_CULL, 0);
        plat_gfx_set_ts(0, PLAT_TS_COLOR_OP, PLAT_OP_ARG1);
        plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF000000, 0);
        plat_gfx_begin_scene();
    }

    // A rectangle in D3D pixel corners, textured from (0, 0) to (u, v).
    void quad(float x0, float y0, float x1, float y1, float u, float v) {
        // One scene may call this several times, always writing from vertex 0. The discard lock is
        // what lets that happen without disturbing quads already submitted.
        plat_gfx_vertex *vx = plat_gfx_lock_vertices(0, PLAT_LOCK_DISCARD);
        vx[0] = {x0, y0, 0.99f, 1, 0xFFFFFFFF, 0xFF000000, 0, 0, 0, 0};
        vx[1] = {x1, y0, 0.99f, 1, 0xFFFFFFFF, 0xFF000000, u, 0, 0, 0};
        vx[2] = {x1, y1, 0.99f, 1, 0xFFFFFFFF, 0xFF000000, u, v, 0, 0};
        vx[3] = {x0, y1, 0.99f, 1, 0xFFFFFFFF, 0xFF000000, 0, v, 0, 0};
        plat_gfx_unlock_vertices();
        uint16_t *ix = plat_gfx_lock_indices(0, PLAT_LOCK_DISCARD);
        // Corners run clockwise from the top left; the two triangles share the diagonal from 0 to
        // 2.
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(ix, order, sizeof order);
        plat_gfx_unlock_indices();
        plat_gfx_draw(PLAT_PRIM_TRIANGLES, 0, 4, 0, 2);
    }

    void draw_full(float u, float v) {
        begin_frame();
        // Pixel centres lie on whole coordinates in D3D, so a rectangle from -0.5 to 63.5 and 47.5
        // covers the 64 x 48 frame exactly.
        quad(-0.5f, -0.5f, 63.5f, 47.5f, u, v);
        plat_gfx_end_scene();
    }

    // The frame is read as blue, green, red and a fourth byte, and packed here as 0xRRGGBB.
    uint32_t pixel(int x, int y) {
        uint8_t px[4];
        EXPECT_TRUE(plat_gfx_read_frame(x, y, 1, 1, px));
        return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
    }
};

TEST_F(GlTextures, ConvertedTexelsShowInTheDrawnFrame) {
    // Quadrants of a 4x2 32-bit targa: red, green / blue, grey; drawn over
    // the frame through its 16x16 texture scaled by u and v.
    tga_fixture f;
    f.width = 4;
    f.height = 2;
    f.bpp = 32;
    // Bytes are in targa order, blue first, so the first entry is red.
    const uint8_t quad[4][4] = {
        {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {100, 100, 100, 255}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            // Each quadrant is 2 texels wide and 1 high: x = 3, y = 1 gives index 1 * 2 + 1 = 3,
            // grey.
            const uint8_t *c = quad[y * 2 + x / 2];
            f.pixels.insert(f.pixels.end(), c, c + 4);
        }
    put("quad.tga", tga_fixture_bytes(f));
    bm_handle h = bm_load("quad.tga", -1, true);
    float u, v;
    ASSERT_TRUE(gr_direct3d_set_texture(0, h, 0, &u, &v, true));
    // 4 of 16 columns and 2 of 16 rows are used.
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.125f);
    draw_full(u, v);
    // Through A4R4G4B4: 255 / 17 = 15 -> 0xFF; 100 / 17 = 5 -> 0x55.
    EXPECT_EQ(pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(pixel(50, 10), 0x00FF00u);
    EXPECT_EQ(pixel(10, 40), 0x0000FFu);
    EXPECT_EQ(pixel(50, 40), 0x555555u);
}

TEST_F(GlTextures, ScreenshotsOfTheDrawnFrameDecodeBack) {
    bm_handle h = bm_load("missing.tga", -1, true);
    float u, v;
    ASSERT_TRUE(gr_direct3d_set_texture(0, h, 0, &u, &v, true));
    draw_full(u, v);
    const int w = 64, hh = 48;
    std::vector<uint8_t> frame(size_t(w) * hh * 4), rgb(size_t(w) * hh * 3), bgr(rgb.size());
    ASSERT_TRUE(plat_gfx_read_frame(0, 0, w, hh, frame.data()));
    for (size_t i = 0; i < size_t(w) * hh; i++)
        for (int c = 0; c < 3; c++) {
            // The frame has 4 bytes a pixel. The targa takes the first three in order, while the
            // JPEG writer is given them reversed, red first.
            bgr[i * 3 + c] = frame[i * 4 + c];
            rgb[i * 3 + c] = frame[i * 4 + 2 - c];
        }

    // TGA as the screenshot writes it: bottom row first, rows packed.
    tga_fixture shot;
    shot.width = w;
    shot.height = hh;
    // Type 10 is run-length coded true colour, which loses nothing, so the pixels read back must
    // match byte for byte.
    shot.image_type = 10;
    shot.top_first = false;
    shot.pixels = bgr;
    auto file = tga_fixture_bytes(shot);
    put("shot.tga", file);
    std::vector<uint8_t> back(bgr.size());
    ASSERT_EQ(tga_read_pixels("shot.tga", back.data(), back.size(), nullptr, BM_PATH_ANY), 0);
    EXPECT_EQ(back, bgr);

    std::string path = (dir / "shot.jpg").string();
    jpeg_write_file(path.c_str(), rgb.data(), w, hh);
    int jw = 0, jh = 0;
    auto jpg = jpeg_read_file(path, &jw, &jh);
    ASSERT_EQ(jw, w);
    ASSERT_EQ(jh, hh);
    long long err = 0;
    for (size_t i = 0; i < rgb.size(); i++)
        err += std::abs(int(jpg[i]) - int(rgb[i]));
    // JPEG is lossy, so only the mean error per channel value is bounded.
    EXPECT_LT(double(err) / double(rgb.size()), 12.0);
}

TEST_F(GlTextures, LoadingPictureFromTheUiPackDrawsStretched) {
    // The picture as the game finds it: inside ui.ypp, cut into sections.
    std::vector<pack_item> items;
    for (const sample_picture &p : sample_pictures())
        items.push_back({p.name, p.bytes});
    ASSERT_TRUE(pack_write((dir / "ui.ypp").string(), items));
    // The pack was written after the file system had started, so it is restarted to pick up
    // ui.ypp.
    yfile_shutdown();
    yfile_init(dir.c_str(), true);
    bm_handle h = bm_load("demo-loading.tga", -1, true);
    ASSERT_EQ(bm_get_type(h), BM_TYPE_TGA);
    // 640 x 480 in pieces of at most 256 gives 3 columns and 2 rows.
    ASSERT_EQ(gr_direct3d_get_section_count(h), 6);

    begin_frame();
    for (int s = 0; s < 6; s++) {
        int sx, sy, sw, sh;
        gr_direct3d_get_section_rect(h, s, &sx, &sy, &sw, &sh);
        float u, v;
        ASSERT_TRUE(gr_direct3d_set_texture(0, h, s, &u, &v, true));
        // Scales the picture by a tenth onto the 64-pixel frame. Neighbouring sections compute
        // their shared edge from the same source coordinate, so the quads meet there.
        const float k = 64.0f / 640.0f;
        quad(sx * k - 0.5f, sy * k - 0.5f, (sx + sw) * k - 0.5f, (sy + sh) * k - 0.5f, u, v);
    }
    plat_gfx_end_scene();

    // Smooth parts of the picture: the dark sky and the glow over the field.
    std::vector<uint8_t> src(640 * 480 * 3);
    ASSERT_EQ(tga_read_pixels("demo-loading.tga", src.data(), src.size(), nullptr, BM_PATH_ANY), 0);
    for (auto [x, y] : {std::pair{32, 2}, std::pair{32, 37}, std::pair{4, 24}, std::pair{60, 30}}) {
        // A frame pixel stands for 10 x 10 source pixels, and the 5 picks the middle: (32, 2)
        // compares with source pixel (325, 25).
        const uint8_t *p = &src[(size_t(y * 10 + 5) * 640 + size_t(x * 10 + 5)) * 3];
        uint32_t got = pixel(x, y);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(int((got >> (8 * c)) & 0xFF), int(p[c]), 12) << x << "," << y << " " << c;
    }
}

TEST_F(GlTextures, PlaceholderDrawsTheCheckerboard) {
    bm_handle h = bm_load("missing.tga", -1, true);
    float u, v;
    ASSERT_TRUE(gr_direct3d_set_texture(0, h, 0, &u, &v, true));
    draw_full(u, v);
    // 2 frame pixels per texel: texel (3, 3) inside a cell, texel (8, 3) a line.
    // Opaque bitmaps are R5G6B5 here; the device widens with rounding, so
    // allow one step.
    auto near = [](uint32_t got, int r, int g, int b) {
        // Listed blue first to match the shifts below. For 121, 121, 142 the division cuts off to
        // red 15 * 255 / 31 = 123, green 30 * 255 / 63 = 121 and blue 17 * 255 / 31 = 139.
        int want[3] = {(b >> 3) * 255 / 31, (g >> 2) * 255 / 63, (r >> 3) * 255 / 31};
        for (int c = 0; c < 3; c++)
            if (std::abs(int((got >> (8 * c)) & 0xFF) - want[c]) > 1) return false;
        return true;
    };
    EXPECT_TRUE(near(pixel(7, 7), 121, 121, 142)) << std::hex << pixel(7, 7);
    EXPECT_TRUE(near(pixel(17, 7), 64, 64, 64)) << std::hex << pixel(17, 7);
}

} // namespace

namespace {

// Advancing a streamed animation rewrites one user bitmap, and a lock afterwards must see the new
// frame rather than an older texture.
TEST_F(NullTextures, StreamedAnimationFillsItsBitmap) {
    start(false);
    yaf_fixture f;
    f.width = f.height = 2;
    f.bpp = 8;
    f.fps = 4;
    f.frames = {std::vector<uint8_t>(4, 1), std::vector<uint8_t>(4, 2)};
    std::vector<uint8_t> pal(768, 0);
    pal[3] = 255;     // index 1 red
    pal[6 + 2] = 255; // index 2 blue
    f.palettes = {pal, pal};
    put("s.yaf", yaf_fixture_bytes(f));
    bm_anim_file a;
    bm_anim_file_ctor(a);
    ASSERT_EQ(bm_anim_file_open(a, "s.yaf", true), 0);
    bm_anim_file_start(a, true);
    // At 4 frames a second a frame lasts 0.25 s, so the first step shows frame 0 and the second
    // frame 1.
    for (float t : {0.1f, 0.3f}) {
        bm_handle h = bm_anim_file_advance(a, t);
        ASSERT_GE(h, 0);
        EXPECT_EQ(bm_get_type(h), BM_TYPE_USER);
        gr_lock_info info{};
        ASSERT_TRUE(gr_direct3d_lock(h, 0, &info));
        ASSERT_EQ(info.format, BM_FORMAT_4444);
        // In 4-4-4-4 with alpha on top, opaque red is 0xFF00 and opaque blue 0xF00F.
        EXPECT_EQ(bm_get16(info.pixels), t < 0.2f ? 0xFF00 : 0xF00F);
        gr_direct3d_unlock(&info);
    }
    bm_anim_file_dtor(a);
}

} // namespace

namespace {

// At namespace scope because the hooks are lambdas without captures and could not reach locals of
// the test.
int batches_begun = 0;
bool batch_is_open = false;

TEST_F(NullTextures, RebindingTheSameSectionKeepsTheBatch) {
    start(false);
    batches_begun = 0;
    // The second hook reports whether a batch is open and the third counts each new one. Binding a
    // section that is already bound while a batch is open must not start another.
    gr_direct3d_texture_set_batch_hooks({[] { return false; }, [] { return batch_is_open; },
                                         [] {
                                             batches_begun++;
                                             batch_is_open = true;
                                         }});
    bm_handle a = bm_create(BM_FORMAT_565, 8, 8), b = bm_create(BM_FORMAT_565, 8, 8);
    ASSERT_TRUE(gr_direct3d_set_texture(0, a, 0, nullptr, nullptr, true));
    EXPECT_EQ(batches_begun, 1);
    ASSERT_TRUE(gr_direct3d_set_texture(0, a, 0, nullptr, nullptr, true));
    EXPECT_EQ(batches_begun, 1);
    ASSERT_TRUE(gr_direct3d_set_texture(0, b, 0, nullptr, nullptr, true));
    EXPECT_EQ(batches_begun, 2);
    // A dirty texture is rebuilt and bound again on its next use.
    gr_direct3d_texture_mark_dirty(b);
    ASSERT_TRUE(gr_direct3d_set_texture(0, b, 0, nullptr, nullptr, true));
    EXPECT_EQ(batches_begun, 3);
    EXPECT_FALSE(gr_direct3d_texture_record(b)->dirty);
    EXPECT_FALSE(gr_direct3d_set_texture(0, b, 1, nullptr, nullptr, true)); // no such section
    // The hooks are global to the texture layer, so they are taken out before the next test.
    gr_direct3d_texture_set_batch_hooks({nullptr, nullptr, nullptr});
}

} // namespace

namespace {

// 300 columns make sections of 256 and 44, so a clear that stopped at the first section would be
// caught.
TEST_F(NullTextures, ClearZeroesEverySection) {
    start(false);
    bm_handle h = bm_create(BM_FORMAT_565, 300, 20);
    ASSERT_EQ(gr_direct3d_get_section_count(h), 2);
    for (int s = 0; s < 2; s++) {
        gr_lock_info info{};
        ASSERT_TRUE(gr_direct3d_lock(h, s, &info));
        // Fills whole rows, pitch included, with a non-zero byte, so zeros found later can only
        // come from the clear.
        std::memset(info.pixels, 0x5A, size_t(info.pitch) * size_t(info.height));
        gr_direct3d_unlock(&info);
    }
    bm_clear(h);
    for (int s = 0; s < 2; s++) {
        gr_lock_info info{};
        ASSERT_TRUE(gr_direct3d_lock(h, s, &info));
        // Checks 2 bytes for each texel of a row and leaves out any bytes between the row's end
        // and the pitch.
        for (int y = 0; y < info.height; y++)
            for (int x = 0; x < info.width * 2; x++)
                ASSERT_EQ(info.pixels[size_t(y) * size_t(info.pitch) + size_t(x)], 0);
        gr_direct3d_unlock(&info);
    }
}

} // namespace
