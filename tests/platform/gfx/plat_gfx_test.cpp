/*
 * Drives the graphics layer through its public calls and judges it by the pixels read back. The GL
 * tests share a fixture that opens a private 64 x 48 window and creates a device on it, and most
 * follow one path: set states, fill a texture under lock, draw a quad, read the frame. Two reads
 * are told apart, the frame as drawn and the picture as shown after the gamma ramp. The remaining
 * tests manage the device themselves, to check a failed start and the null device. The expected
 * colours are worked out from the texel bits or the blend arithmetic.
 */
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GlDevice : public testing::Test {
  protected:
    // The window must be there before the GL device is created on it. A failed ASSERT here keeps
    // the test body from running, so the tests can take the device for granted.
    void SetUp() override {
        ASSERT_TRUE(plat_gfx_private_window_open(64, 48));
        plat_gfx_params p{64, 48, true, false, PLAT_FMT_XRGB8888};
        ASSERT_TRUE(plat_gfx_create(PLAT_GFX_GL, p));
    }
    void TearDown() override { plat_gfx_private_window_close(); }

    // Reads one pixel as 0xRRGGBB. The bytes arrive as blue, green, red and a fourth that is
    // dropped, so a clear to 0xFF112233 compares equal to 0x112233.
    uint32_t pixel(int x, int y, bool shown = false) {
        uint8_t px[4];
        EXPECT_TRUE(shown ? plat_gfx_read_shown(x, y, 1, 1, px)
                          : plat_gfx_read_frame(x, y, 1, 1, px));
        return (uint32_t)px[2] << 16 | px[1] << 8 | px[0];
    }
};

TEST_F(GlDevice, ClearsOnlyTheRectangleAndReadsRowsTopDown) {
    plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF000000, 0);
    // The rectangle is given as left, top, right, bottom, with the last two outside it: 2, 3, 5, 4
    // covers columns 2 to 4 of row 3 only. The checks probe both ends of that row and the
    // neighbours on all four sides. A frame read bottom-up would find the row elsewhere.
    plat_gfx_clear(2, 3, 5, 4, PLAT_CLEAR_COLOR, 0xFF112233, 0);
    EXPECT_EQ(pixel(2, 3), 0x112233u);
    EXPECT_EQ(pixel(4, 3), 0x112233u);
    EXPECT_EQ(pixel(5, 3), 0u);
    EXPECT_EQ(pixel(2, 4), 0u);
    EXPECT_EQ(pixel(1, 3), 0u);
    EXPECT_EQ(pixel(2, 2), 0u);
}

TEST_F(GlDevice, GammaRampShowsInThePictureButNotInTheFrame) {
    uint16_t ramp[256];
    for (int i = 0; i < 256; i++)
        ramp[i] = (uint16_t)((255 - i) << 8);
    plat_gfx_set_gamma_ramp(ramp, ramp, ramp);
    plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF102030, 0);
    plat_gfx_present();
    EXPECT_EQ(pixel(10, 10), 0x102030u);
    EXPECT_EQ(pixel(10, 10, true), 0xEFDFCFu);
}

// Every byte value of each channel through three different ramps shows as
// the top byte of its entry; a ramp whose top bytes are the identity (the
// usual gamma 1.0, its low bytes set) shows the frame unchanged.
TEST_F(GlDevice, EveryValueShowsAsTheTopByteOfItsRampEntry) {
    uint16_t ramp[3][256];
    for (bool identity : {false, true}) {
        for (int i = 0; i < 256; i++) {
            // The low bytes are set on purpose, as rounding to the nearest byte instead of taking
            // the top one would then be off by one. Entry 0 of the inverting ramp is 0xFFFF and
            // must show as 255; identity entry 0x12 is 0x1212 and must show as 0x12.
            ramp[0][i] = identity ? (uint16_t)(i * 257) : (uint16_t)((255 - i) << 8 | 0xFF);
            // The largest square, 255 * 255 = 65025, still fits in 16 bits.
            ramp[1][i] = identity ? (uint16_t)(i * 257) : (uint16_t)(i * i);
            // Halving gives neighbouring values the same top byte with different low bytes:
            // entries 200 and 201 both show as 100.
            ramp[2][i] = identity ? (uint16_t)(i << 8 | 0x80) : (uint16_t)((i / 2) << 8 | i);
        }
        plat_gfx_set_gamma_ramp(ramp[0], ramp[1], ramp[2]);
        // Pixel v of a 64 x 4 block holds v in red, 255 - v in green and
        // v * 7 in blue.
        auto value = [](int v, int c) { return c == 0 ? v : c == 1 ? 255 - v : (v * 7) & 0xFF; };
        for (int v = 0; v < 256; v++) {
            const uint32_t argb = 0xFF000000u | (uint32_t)value(v, 0) << 16 |
                                  (uint32_t)value(v, 1) << 8 | (uint32_t)value(v, 2);
            // Each value gets a clear one pixel in size, so no texture or blending can alter it.
            // Value 130, for instance, lands at column 2 of row 2.
            plat_gfx_clear(v % 64, v / 64, v % 64 + 1, v / 64 + 1, PLAT_CLEAR_COLOR, argb, 0);
        }
        plat_gfx_present();
        std::vector<uint8_t> shown(64 * 4 * 4), frame(64 * 4 * 4);
        ASSERT_TRUE(plat_gfx_read_shown(0, 0, 64, 4, shown.data()));
        ASSERT_TRUE(plat_gfx_read_frame(0, 0, 64, 4, frame.data()));
        int wrong = 0;
        for (int v = 0; v < 256; v++)
            for (int c = 0; c < 3; c++) {
                // Bytes b, g, r.
                const int got = shown[(size_t)v * 4 + 2 - c];
                // The frame has to keep the value as cleared; otherwise a wrong shown byte could
                // not be blamed on the ramp.
                EXPECT_EQ(frame[(size_t)v * 4 + 2 - c], value(v, c));
                const int want = ramp[c][value(v, c)] >> 8;
                // Only the first eight mismatches are printed, but wrong goes on counting them all
                // for the check after the loop.
                if (got != want && wrong++ < 8)
                    ADD_FAILURE() << "identity " << identity << " channel " << c << " value "
                                  << value(v, c) << ": " << got << ", not " << want;
            }
        EXPECT_EQ(wrong, 0) << "identity " << identity;
    }
}

// Draws a 16 x 8 quad at (x, 0) with texture coordinates 0..1 in both sets.
void quad(int x) {
    // The corners run clockwise on the screen from the top left, and the indices split the quad
    // along the diagonal from corner 0 to corner 2. The winding matters to the culling checks.
    // Each call rewrites the buffers from the start, so only the latest quad is held.
    plat_gfx_vertex *v = plat_gfx_lock_vertices(0, PLAT_LOCK_DISCARD);
    const float xs[4] = {0, 16, 16, 0}, ys[4] = {0, 0, 8, 8}, us[4] = {0, 1, 1, 0},
                vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        v[i] = {xs[i] + x, ys[i], 0.5f, 1.0f, 0xFFFFFFFF, 0xFF000000, us[i], vs[i], us[i], vs[i]};
    plat_gfx_unlock_vertices();
    uint16_t *idx = plat_gfx_lock_indices(0, PLAT_LOCK_DISCARD);
    const uint16_t q[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++)
        idx[i] = q[i];
    plat_gfx_unlock_indices();
    plat_gfx_draw(PLAT_PRIM_TRIANGLES, 0, 4, 0, 2);
}

// Sets up one stage so that its colour operation is the only thing a caller varies. The second
// argument is the result so far, which lets stage 1 combine with stage 0. Clamping keeps samples
// near an edge from picking up the opposite side, and each stage reads the coordinate set of its
// own number.
void texture_stage(int stage, uint32_t op) {
    plat_gfx_set_ts(stage, PLAT_TS_COLOR_OP, op);
    plat_gfx_set_ts(stage, PLAT_TS_COLOR_ARG1, PLAT_ARG_TEXTURE);
    plat_gfx_set_ts(stage, PLAT_TS_COLOR_ARG2, PLAT_ARG_CURRENT);
    plat_gfx_set_ts(stage, PLAT_TS_ALPHA_OP, PLAT_OP_ARG1);
    plat_gfx_set_ts(stage, PLAT_TS_ALPHA_ARG1, PLAT_ARG_TEXTURE);
    plat_gfx_set_ts(stage, PLAT_TS_ADDRESS_U, PLAT_ADDR_CLAMP);
    plat_gfx_set_ts(stage, PLAT_TS_ADDRESS_V, PLAT_ADDR_CLAMP);
    plat_gfx_set_ts(stage, PLAT_TS_COORD_SET, stage);
}

// Every value of every channel of the 16-bit layouts samples as its bits
// repeated to fill a byte: the device may keep the texels wider, but what
// is drawn stays what the layout gives.
TEST_F(GlDevice, SixteenBitTexelsSampleAsTheirBitsRepeated) {
    plat_gfx_set_rs(PLAT_RS_DEPTH_TEST, 0);
    plat_gfx_set_rs(PLAT_RS_DEPTH_WRITE, 0);
    plat_gfx_set_rs(PLAT_RS_CULL, 0);
    texture_stage(0, PLAT_OP_ARG1);
    struct layout {
        plat_gfx_format fmt;
        // A channel the layout lacks has 0 bits. Its maximum is then (1 << 0) - 1 = 0, so it adds
        // nothing to the texel.
        int shift[4], bits[4]; // b, g, r, a
    };
    const layout layouts[] = {
        {PLAT_FMT_RGB565, {0, 5, 11, 0}, {5, 6, 5, 0}},
        {PLAT_FMT_XRGB1555, {0, 5, 10, 0}, {5, 5, 5, 0}},
        {PLAT_FMT_ARGB1555, {0, 5, 10, 15}, {5, 5, 5, 1}},
        {PLAT_FMT_ARGB4444, {0, 4, 8, 12}, {4, 4, 4, 4}},
    };
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.fmt);
        // Texel x holds x in every channel (modulo its range); alpha stays
        // set so that the frame keeps the colour.
        int tex = plat_gfx_texture_create(64, 1, 1, l.fmt);
        ASSERT_NE(tex, 0);
        int pitch = 0;
        auto *t = (uint16_t *)plat_gfx_texture_lock(tex, 0, &pitch);
        ASSERT_NE(t, nullptr);
        for (int x = 0; x < 64; x++) {
            uint16_t v = 0;
            for (int c = 0; c < 4; c++) {
                const int max = (1 << l.bits[c]) - 1;
                // Narrow channels wrap round while wide ones go on. In RGB565, x = 40 gives 40 %
                // 32 = 8 in blue and red and 40 in green, which makes 0x4508.
                v |= (uint16_t)((c == 3 ? max : x % (max + 1)) << l.shift[c]);
            }
            t[x] = v;
        }
        plat_gfx_texture_unlock(tex, 0);
        plat_gfx_set_texture(0, tex);
        plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF000000, 0);
        plat_gfx_vertex *v = plat_gfx_lock_vertices(0, PLAT_LOCK_DISCARD);
        // The quad is 64 pixels wide over 64 texels and one pixel high, so each pixel centre falls
        // on a texel centre and pixel x shows texel x unmixed.
        const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 1, 1}, us[4] = {0, 1, 1, 0};
        for (int i = 0; i < 4; i++)
            v[i] = {xs[i], ys[i], 0.5f, 1.0f, 0xFFFFFFFF, 0xFF000000, us[i], 0.5f, 0, 0};
        plat_gfx_unlock_vertices();
        uint16_t *idx = plat_gfx_lock_indices(0, PLAT_LOCK_DISCARD);
        const uint16_t q[6] = {0, 1, 2, 0, 2, 3};
        std::copy(q, q + 6, idx);
        plat_gfx_unlock_indices();
        plat_gfx_draw(PLAT_PRIM_TRIANGLES, 0, 4, 0, 2);
        uint8_t px[64 * 4];
        ASSERT_TRUE(plat_gfx_read_frame(0, 0, 64, 1, px));
        int wrong = 0;
        for (int x = 0; x < 64; x++)
            for (int c = 0; c < 3; c++) {
                const int b = l.bits[c], value = x % (1 << b);
                int want = 0;
                // Moves the value to the top of the byte, then adds copies shifted down by the
                // channel's width until eight bits are filled. The five-bit value 8 becomes 64,
                // then 64 >> 5 = 2 is added, giving 66; the four-bit value 9 becomes 0x99.
                for (int filled = 0; filled < 8; filled += b)
                    want |= value << (8 - b) >> filled;
                if (px[x * 4 + c] != want && wrong++ < 6)
                    ADD_FAILURE() << "texel " << x << " channel " << c << ": " << (int)px[x * 4 + c]
                                  << ", not " << want;
            }
        EXPECT_EQ(wrong, 0);
        // Unbound before the release, so that stage 0 does not go on naming a texture that is
        // gone.
        plat_gfx_set_texture(0, 0);
        plat_gfx_texture_release(tex);
    }
}

TEST_F(GlDevice, TexturesKeepTheirSixteenBitLayouts) {
    plat_gfx_set_rs(PLAT_RS_DEPTH_TEST, 0);
    plat_gfx_set_rs(PLAT_RS_DEPTH_WRITE, 0);
    plat_gfx_set_rs(PLAT_RS_CULL, 0);
    texture_stage(0, PLAT_OP_ARG1);
    // Two texels: red, then blue, as each layout spells them.
    struct row {
        plat_gfx_format fmt;
        uint16_t red, blue;
    };
    const row rows[] = {
        {PLAT_FMT_RGB565, 0xF800, 0x001F},
        {PLAT_FMT_XRGB1555, 0x7C00, 0x001F},
        {PLAT_FMT_ARGB1555, 0xFC00, 0x801F},
        {PLAT_FMT_ARGB4444, 0xFF00, 0xF00F},
    };
    for (const row &r : rows) {
        plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF000000, 0);
        int tex = plat_gfx_texture_create(2, 1, 1, r.fmt);
        ASSERT_NE(tex, 0);
        int pitch = 0;
        auto *t = (uint16_t *)plat_gfx_texture_lock(tex, 0, &pitch);
        ASSERT_NE(t, nullptr);
        // Two texels of two bytes each: the rows come without padding.
        EXPECT_EQ(pitch, 4);
        t[0] = r.red;
        t[1] = r.blue;
        plat_gfx_texture_unlock(tex, 0);
        plat_gfx_set_texture(0, tex);
        quad(0);
        // Each texel covers eight pixels of the quad. Pixels 2 and 13 lie on the outer side of
        // their texel's centre, where clamping leaves no neighbour to mix in, so the colours are
        // exact whether the sampling is nearest or linear.
        EXPECT_EQ(pixel(2, 4), 0xFF0000u) << r.fmt;
        EXPECT_EQ(pixel(13, 4), 0x0000FFu) << r.fmt;
        // A lock and unlock sends the changed texels again.
        plat_gfx_texture_lock(tex, 0, &pitch);
        t[0] = r.blue;
        plat_gfx_texture_unlock(tex, 0);
        // Drawn at another place, so the earlier quad's pixels cannot pass for the new ones.
        // Column 22 lies in the first texel, which was red until the second lock.
        quad(20);
        EXPECT_EQ(pixel(22, 4), 0x0000FFu) << r.fmt;
        plat_gfx_texture_release(tex);
    }
}

// An unlock naming the rectangle written sends only that rectangle; the
// texels outside it stay as the device last had them, as written or not.
TEST_F(GlDevice, AnUnlockOfARectangleSendsOnlyThatRectangle) {
    plat_gfx_set_rs(PLAT_RS_DEPTH_TEST, 0);
    plat_gfx_set_rs(PLAT_RS_DEPTH_WRITE, 0);
    plat_gfx_set_rs(PLAT_RS_CULL, 0);
    texture_stage(0, PLAT_OP_ARG1);
    int tex = plat_gfx_texture_create(2, 1, 1, PLAT_FMT_RGB565);
    ASSERT_NE(tex, 0);
    plat_gfx_set_texture(0, tex);
    const uint16_t red = 0xF800, green = 0x07E0, blue = 0x001F;
    // Both texels written with the colour, then unlocked naming texels
    // (-1 for a whole unlock), each with a lock of its own; then drawn.
    struct step {
        const char *what;
        uint16_t texel;
        // Each entry is one unlock. In the second step both texels are blue in memory but only
        // texel 1 is named, so the left half must still show red from the step before.
        std::vector<int> named;
        uint32_t left, right;
    } const steps[] = {
        {"the device holds nothing yet: all goes", red, {0}, 0xFF0000u, 0xFF0000u},
        {"only the second named", blue, {1}, 0xFF0000u, 0x0000FFu},
        {"two named before the draw", green, {0, 1}, 0x00FF00u, 0x00FF00u},
        {"a whole unlock", blue, {-1}, 0x0000FFu, 0x0000FFu},
    };
    int x = 0;
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        int pitch = 0;
        auto *t = (uint16_t *)plat_gfx_texture_lock(tex, 0, &pitch);
        // Both texels are written at every step, whichever are named. A half that keeps its old
        // colour therefore shows what was sent to the device, not what lies in memory.
        t[0] = t[1] = st.texel;
        for (size_t i = 0; i < st.named.size(); i++) {
            if (i > 0) plat_gfx_texture_lock(tex, 0, &pitch);
            if (st.named[i] < 0)
                plat_gfx_texture_unlock(tex, 0);
            else
                plat_gfx_texture_unlock_rect(tex, 0, st.named[i], 0, 1, 1);
        }
        quad(x);
        EXPECT_EQ(pixel(x + 2, 4), st.left);
        EXPECT_EQ(pixel(x + 13, 4), st.right);
        // The quads go to columns 0, 20, 40 and then 0 again, which keeps all 16 columns inside
        // the 64 wide frame. The fourth covers the first, whose red differs from the blue expected
        // there.
        x = (x + 20) % 60;
    }
    plat_gfx_texture_release(tex);
}

TEST_F(GlDevice, SecondStageCombinesWithTheFirst) {
    plat_gfx_set_rs(PLAT_RS_DEPTH_TEST, 0);
    plat_gfx_set_rs(PLAT_RS_DEPTH_WRITE, 0);
    // The device starts culling counter-clockwise triangles; the quads run clockwise.
    auto grey = [](int v) {
        int tex = plat_gfx_texture_create(1, 1, 1, PLAT_FMT_XRGB8888);
        // One texel has no second row to step to, so the pitch is not asked for.
        auto *p = (uint8_t *)plat_gfx_texture_lock(tex, 0, nullptr);
        p[0] = p[1] = p[2] = (uint8_t)v;
        p[3] = 255;
        plat_gfx_texture_unlock(tex, 0);
        return tex;
    };
    int a = grey(100), b = grey(200);
    plat_gfx_set_texture(0, a);
    plat_gfx_set_texture(1, b);
    texture_stage(0, PLAT_OP_ARG1);
    struct row {
        uint32_t op;
        int want;
    };
    // With 100 in the first stage and 200 in the second: 100 * 200 / 255 is about 78, twice that
    // about 157, the sum 300 stops at 255, and the signed sum is 100 + 200 - 128 = 172. ARG2 picks
    // the first stage's result, and OFF passes it through.
    const row rows[] = {{PLAT_OP_MUL, 78},         {PLAT_OP_MUL2X, 157}, {PLAT_OP_ADD, 255},
                        {PLAT_OP_ADD_SIGNED, 172}, {PLAT_OP_ARG2, 100},  {PLAT_OP_OFF, 100}};
    for (const row &r : rows) {
        texture_stage(1, r.op);
        plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF000000, 0);
        quad(0);
        // The texels are grey, so one channel is enough. The margin of 2 allows for differences in
        // rounding.
        EXPECT_NEAR((int)(pixel(5, 5) & 0xFF), r.want, 2) << r.op;
    }
    // Switching the first stage off ends the cascade: vertex colour only.
    plat_gfx_set_ts(0, PLAT_TS_COLOR_OP, PLAT_OP_OFF);
    quad(0);
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFu);
    plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF000000, 0);
    // The clear just above matters: the last quad left this pixel white, and black now proves that
    // the clockwise triangles were dropped.
    plat_gfx_set_rs(PLAT_RS_CULL, 1);
    quad(0);
    EXPECT_EQ(pixel(5, 5), 0u);
}

// Uses no fixture, because SetUp would already have created a device. The second start follows the
// failed one with no destroy between them, so the failed start has to clean up after itself.
TEST(GlStart, FailedStartLeavesNothingBehindForTheNext) {
    ASSERT_TRUE(plat_gfx_private_window_open(64, 48));
    // Larger than any texture GL makes: the frame buffer cannot be built.
    plat_gfx_params huge{100000, 48, true, false, PLAT_FMT_XRGB8888};
    EXPECT_FALSE(plat_gfx_create(PLAT_GFX_GL, huge));
    EXPECT_FALSE(plat_gfx_exists());
    plat_gfx_params p{64, 48, true, false, PLAT_FMT_XRGB8888};
    EXPECT_TRUE(plat_gfx_create(PLAT_GFX_GL, p));
    plat_gfx_destroy();
    plat_gfx_private_window_close();
}

// Needs no window. Textures, locks and draws go through the same calls as with GL, but the frame
// stays black whatever is drawn.
TEST(NullDevice, AcceptsEverythingAndReadsBlack) {
    plat_gfx_params p{32, 32, true, false, PLAT_FMT_XRGB8888};
    ASSERT_TRUE(plat_gfx_create(PLAT_GFX_NULL, p));
    int tex = plat_gfx_texture_create(4, 4, 3, PLAT_FMT_ARGB4444);
    int w = 0, h = 0;
    // Level 2 of a 4 x 4 texture, halved twice: 4, 2, 1.
    EXPECT_TRUE(plat_gfx_texture_size(tex, 2, &w, &h, nullptr));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(plat_gfx_texture_create(0, 4, 1, PLAT_FMT_ARGB4444), 0);
    plat_gfx_clear(0, 0, 32, 32, PLAT_CLEAR_COLOR, 0xFFFFFFFF, 0);
    quad(0);
    uint8_t px[8];
    EXPECT_TRUE(plat_gfx_read_frame(0, 0, 2, 1, px));
    EXPECT_EQ(px[0] | px[1] | px[2], 0);
    EXPECT_EQ(px[3], 255);
    // Two pixels from column 31 would reach past the last column of a 32 wide frame.
    EXPECT_FALSE(plat_gfx_read_frame(31, 0, 2, 1, px));
    // A draw naming vertices outside its range is refused.
    uint64_t draws = plat_gfx_draw_call_count();
    plat_gfx_lock_indices(0, 0)[0] = 5;
    // The triangle now uses indices 5, 1 and 2, the last two left by quad. The draw declares four
    // vertices, 0 to 3, so index 5 is out of range and the draw must not be counted.
    plat_gfx_draw(PLAT_PRIM_TRIANGLES, 0, 4, 0, 1);
    EXPECT_EQ(plat_gfx_draw_call_count(), draws);
    plat_gfx_destroy();
    EXPECT_FALSE(plat_gfx_exists());
}

} // namespace
