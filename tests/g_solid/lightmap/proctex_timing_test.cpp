/*
 * Checks textures that are redrawn from a source picture, and the timing of surface updates. Both
 * rest on global state that the two fixture classes set and put back: frame_count for the
 * textures, the timer's counter for the timing. A texture changes when g_proctex_find has marked
 * it in the current frame and g_proctex_do_frame then runs. Updates are done and timed once
 * g_lightmap_frame_start has been called.
 */
#include "lightmap_fixture.h"

#include "g_solid/lightmap_timing.h"
#include "g_solid/proctex.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timer.h"

#include <vector>

namespace {

class Proctex : public LightmapFixture {
  protected:
    // The base comes first, since the texture nodes hold bitmaps that need the graphics up;
    // TearDown goes the other way round.
    void SetUp() override {
        LightmapFixture::SetUp();
        g_proctex_init();
        frame_count = 10;
    }
    void TearDown() override {
        g_proctex_free_nodes();
        frame_count = 0;
        LightmapFixture::TearDown();
    }
    // The default source: 32 x 16, 24-bit, each column its own red.
    void put_default_source() {
        // The rows are all alike, so a texel's red tells which source column it came from,
        // whatever its row. Pixels go blue, green, red, as TGA stores them.
        tga_fixture f;
        f.width = 32;
        f.height = 16;
        f.bpp = 24;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++)
                f.pixels.insert(f.pixels.end(), {16, 128, (uint8_t)(x * 8)});
        put(G_PROCTEX_DEFAULT_SOURCE, tga_fixture_bytes(f));
    }
    // The 4444 texel expected for a source column: alpha 8, then red, green and blue cut to 4
    // bits. Columns 4 and 5 come out the same, but 5 gives 0x8281 and 6 gives 0x8381, so a shift
    // by one shows.
    static uint16_t stripe(int column) {
        return (uint16_t)(8 << 12 | (column * 8 >> 4) << 8 | 8 << 4 | 1);
    }
    uint16_t texel_of(int bitmap, int x, int y) {
        gr_lock_info info{};
        EXPECT_TRUE(gr_lock(bitmap, 0, &info, 0));
        EXPECT_EQ(info.format, BM_FORMAT_4444);
        uint16_t t = bm_get16(info.pixels + y * info.pitch + x * 2);
        gr_unlock(&info);
        return t;
    }
};

TEST_F(Proctex, SharedBySizeKindAndSourceAndLimitedToSixteen) {
    int water = bm_create(BM_FORMAT_4444, 64, 64), slime = bm_create(BM_FORMAT_4444, 64, 64);
    int a = g_proctex_alloc(64, 64, 0, water);
    ASSERT_GE(a, 0);
    EXPECT_EQ(g_proctex_alloc(64, 64, 0, water), a);
    int c = g_proctex_alloc(64, 64, 0, slime);
    EXPECT_NE(c, a);
    EXPECT_NE(g_proctex_alloc(64, 64, 1, water), a); // another kind
    EXPECT_EQ(g_proctex_used_count(), 3);
    int w, h;
    EXPECT_TRUE(g_proctex_get_size(a, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(bm_get_format(g_proctex_get_bitmap(a)), BM_FORMAT_4444);

    EXPECT_EQ(g_proctex_alloc(512, 64, 0, water), -1);
    EXPECT_EQ(g_proctex_alloc(64, 257, 7, -1), -1);
    // The widths differ from call to call, so each one takes a new slot instead of sharing.
    for (int i = 3; i < G_PROCTEX_MAX; i++)
        EXPECT_GE(g_proctex_alloc(8 + i, 8, 7, -1), 0) << i;
    EXPECT_EQ(g_proctex_alloc(100, 8, 7, -1), -1); // the 17th
    g_proctex_free(c);
    EXPECT_FALSE(g_proctex_get_size(c, &w, &h));
    EXPECT_EQ(g_proctex_get_bitmap(c), -1);
    EXPECT_GE(g_proctex_alloc(100, 8, 7, -1), 0);
}

TEST_F(Proctex, OtherSourcesGiveWayToTheDefaultTextureAndItsSize) {
    put_default_source();
    int rgb_source = bm_create(BM_FORMAT_BGR24, 64, 64);
    int a = g_proctex_alloc(64, 64, 2, rgb_source);
    ASSERT_GE(a, 0);
    int w, h;
    g_proctex_get_size(a, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    // Anything else of that kind and size shares the default one.
    EXPECT_EQ(g_proctex_alloc(32, 16, 2, -1), a);
    EXPECT_EQ(g_proctex_used_count(), 1);
}

TEST_F(Proctex, RedrawnOnlyInFramesWhereDrawnAndOnceAFrame) {
    put_default_source();
    int a = g_proctex_alloc(32, 16, 0, -1);
    ASSERT_GE(a, 0);
    const int bm = g_proctex_get_bitmap(a);
    g_proctex_do_frame(); // not drawn this frame
    EXPECT_EQ(texel_of(bm, 5, 0), 0);
    // Looking the bitmap up is what marks it as drawn in this frame; the update before it left the
    // texels at 0.
    g_proctex_find(bm);
    g_proctex_do_frame();
    // First update, phases 0: row 0 is not shifted, row 1 by one column.
    EXPECT_EQ(texel_of(bm, 5, 0), stripe(5));
    EXPECT_EQ(texel_of(bm, 5, 1), stripe(6));
    EXPECT_EQ(texel_of(bm, 31, 1), stripe(0)); // wraps round the source
    g_proctex_do_frame();                      // same frame: not again
    EXPECT_EQ(texel_of(bm, 5, 1), stripe(6));
    frame_count++;
    g_proctex_find(bm);
    g_proctex_do_frame();
    EXPECT_EQ(texel_of(bm, 5, 1), stripe(5)); // the row wave moved on
}

TEST_F(Proctex, FreeAllTakesTheLightmapPagesToo) {
    ASSERT_GE(g_proctex_alloc(16, 16, 9, -1), 0);
    int page, x, y;
    ASSERT_TRUE(g_lightmap_alloc_rect(4, 4, &page, &x, &y));
    g_proctex_free_all();
    EXPECT_EQ(g_proctex_used_count(), 0);
    EXPECT_EQ(g_lightmap_page_count(), 0);
}

uint64_t fake_now = 0, fake_step = 0;

class LightmapTiming : public LightmapFixture {
  protected:
    void SetUp() override {
        LightmapFixture::SetUp();
        fake_now = fake_step = 0;
        // Each reading moves the clock on by fake_step, and at 1000000 counts a second one count
        // is a microsecond. Two readings in a row are thus fake_step microseconds apart, which is
        // the time an update seems to take.
        timer_use_counter([] { return fake_now += fake_step; }, 1000000, nullptr);
        timer_init();
        g_lightmap_timing_reset();
    }
    void TearDown() override {
        timer_use_counter(nullptr, 0, nullptr);
        timer_init();
        g_lightmap_timing_reset();
        LightmapFixture::TearDown();
    }
};

TEST_F(LightmapTiming, NothingBeforeTheFirstFrameThenFrameTimesAndTheirPeak) {
    g_face *f = floor(0, 0, 2, 2);
    g_lightmap_surface *ls = g_lightmap_create_for_face(solid(), f, 2.0f);
    ls->state_flags = G_LIGHTMAP_UPLOAD;
    g_lightmap_update_timed(solid(), ls);
    EXPECT_EQ(ls->state_flags, G_LIGHTMAP_UPLOAD);
    EXPECT_EQ(g_lightmap_frame_time(), 0);

    for (int us : {3000, 5000}) {
        g_lightmap_frame_start();
        fake_step = (uint64_t)us;
        ls->state_flags = G_LIGHTMAP_UPLOAD;
        g_lightmap_update_timed(solid(), ls);
        EXPECT_EQ(ls->state_flags, 0);
        EXPECT_EQ(g_lightmap_frame_time(), us);
    }
    // The peak takes in a frame's time when the next frame starts: the second start took in 3000,
    // while 5000 waits for the start below.
    EXPECT_EQ(g_lightmap_peak_time(), 3000);
    g_lightmap_frame_start();
    EXPECT_EQ(g_lightmap_peak_time(), 5000);
    EXPECT_EQ(g_lightmap_frame_time(), 0);
}

} // namespace
