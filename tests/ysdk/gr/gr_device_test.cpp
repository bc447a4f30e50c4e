/*
 * Starts the renderer on a null device with chosen card capabilities and checks the decisions and
 * bookkeeping that follow, with no pixels involved. The first part covers start-up: formats,
 * section sizes, refused cards, old-card flags, the report, and recovery after a lost device. The
 * rest looks at the shared cursors and counters of the vertex and index batches, and at the clip,
 * gamma and fog values kept in gr_screen and its neighbours. Much of that state is global, so
 * tests flush an open batch before planting cursor values and close the screen before starting it
 * again.
 */
#include "gr_fixture.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/bmpman/gr_lock_info.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The empty SetUp replaces the one of NullScreen, so that each test can call start() with its own
// depth, window mode, format and card.
class DeviceStart : public NullScreen {
  protected:
    void SetUp() override {}
};

TEST_F(DeviceStart, OddColourDepthBecomesSixteen) {
    start(640, 480, 24);
    EXPECT_EQ(gr_screen.bits_per_pixel, 16);
    EXPECT_EQ(gr_screen.bytes_per_pixel, 2);
}

TEST_F(DeviceStart, FullScreenFrameFormatFollowsDepthOrTheGivenFormat) {
    start(640, 480, 32, GR_FULLSCREEN);
    EXPECT_EQ(gr_direct3d_screen_format, PLAT_FMT_ARGB8888);
    // For 640 x 480 this is 0.75 * 640 / 480 = 1.
    EXPECT_FLOAT_EQ(gr_screen.aspect, 0.75f * 640 / 480);
    gr_close();
    start(640, 480, 16, GR_FULLSCREEN);
    EXPECT_EQ(gr_direct3d_screen_format, PLAT_FMT_RGB565);
    uint8_t px[4];
    // A 16-bit 565 frame is not read: the answer is 3, the same code that a null destination gets.
    EXPECT_EQ(gr_read_pixels(0, 0, 1, 1, px), 3);
    gr_close();
    // A format given as the last argument wins over the depth, so 16 bits still lead to a 32-bit
    // frame here.
    start(640, 480, 16, GR_FULLSCREEN, 22);
    EXPECT_EQ(gr_direct3d_screen_format, PLAT_FMT_XRGB8888);
    gr_close();
    // In a window the desktop decides the format and the requested 16 bits do not count.
    start(640, 480, 16, GR_WINDOWED);
    EXPECT_EQ(gr_direct3d_screen_format, plat_gfx_desktop_format());
    EXPECT_TRUE(gr_direct3d_windowed);
}

TEST_F(DeviceStart, TextureFormatsAreTheFirstAcceptedCandidates) {
    plat_gfx_caps c = gr_good_card();
    // The capability is a bit mask indexed by format number. With a single bit set, all three
    // texture kinds have to settle for that format.
    c.texture_formats = 1u << PLAT_FMT_ARGB4444;
    start(640, 480, 32, GR_WINDOW_AS_IS, -1, &c);
    EXPECT_EQ(gr_direct3d_opaque_format, PLAT_FMT_ARGB4444);
    EXPECT_EQ(gr_direct3d_argb1555_format, PLAT_FMT_ARGB4444);
    EXPECT_EQ(gr_direct3d_alpha_format, PLAT_FMT_ARGB4444);
    gr_close();
    // With more to choose from, the opaque and the one-bit-alpha kinds part ways and each gets its
    // own format.
    c.texture_formats = 1u << PLAT_FMT_XRGB1555 | 1u << PLAT_FMT_ARGB1555 | 1u << PLAT_FMT_ARGB4444;
    start(640, 480, 32, GR_WINDOW_AS_IS, -1, &c);
    EXPECT_EQ(gr_direct3d_opaque_format, PLAT_FMT_XRGB1555);
    EXPECT_EQ(gr_direct3d_argb1555_format, PLAT_FMT_ARGB1555);
}

TEST_F(DeviceStart, TinyTextureLimitMeansSectionsOf256) {
    plat_gfx_caps c = gr_good_card();
    // A width limit of 8 is too small to be used, so sections become 256 wide; the height limit of
    // 1024 is taken as it is.
    c.max_texture_w = 8;
    c.max_texture_h = 1024;
    start(640, 480, 32, GR_WINDOW_AS_IS, -1, &c);
    EXPECT_EQ(gr_screen.section_w, 256);
    EXPECT_EQ(gr_screen.section_h, 1024);
}

TEST_F(DeviceStart, RefusedCardsEndTheProgram) {
    plat_gfx_caps c = gr_good_card();
    c.op_modulate = false;
    // Either source blend mode is enough, so both must be missing before the card is refused for
    // it. The message lists all the missing features together, one per line.
    c.src_alpha = c.src_both_alpha = false;
    // EXPECT_EXIT runs the call in a child process and matches its error output. The exit
    // therefore leaves this process running, with no device started, and the next case begins
    // afresh.
    EXPECT_EXIT(start(640, 480, 32, GR_WINDOW_AS_IS, -1, &c), testing::ExitedWithCode(1),
                "missing the following features required by Velmora:\r\n\r\n"
                "Texture blending mode = Modulate\r\n"
                "Source blending mode = SRCALPHA or BOTHSRCALPHA\r\n");
    // The card is made good again before each case, so that a refusal has a single cause.
    c = gr_good_card();
    c.texture_memory = 6u << 20;
    EXPECT_EXIT(start(640, 480, 32, GR_FULLSCREEN, -1, &c), testing::ExitedWithCode(1),
                "At least 8 MB of available video memory");
    c = gr_good_card();
    // RGB565 alone is refused, while ARGB4444 alone was enough in the format test above.
    c.texture_formats = 1u << PLAT_FMT_RGB565;
    EXPECT_EXIT(start(640, 480, 32, GR_WINDOW_AS_IS, -1, &c), testing::ExitedWithCode(1),
                "suitable texture formats");
    EXPECT_EXIT(start(640, 480, 32, 7), testing::ExitedWithCode(1),
                "Invalid window_mode passed to gr_init");
}

TEST_F(DeviceStart, OldCardFlagsComeFromNameAndIds) {
    plat_gfx_caps c = gr_good_card();
    // The flags are derived from this description. The Voodoo2 mode also turns multitexturing and
    // the projection guard off and lowers the rhw factor to 0.001.
    std::snprintf(c.description, sizeof c.description, "3D Blaster VOODOO2");
    c.hw_transform = true;
    start(640, 480, 16, GR_WINDOW_AS_IS, -1, &c);
    EXPECT_TRUE(gr_direct3d_voodoo2_mode);
    EXPECT_FALSE(gr_direct3d_multitexture);
    EXPECT_TRUE(gr_direct3d_voodoo_mode);
    EXPECT_TRUE(gr_direct3d_voodoo_class);
    EXPECT_FLOAT_EQ(gr_direct3d_rhw_factor, 0.001f);
    EXPECT_FALSE(gr_projection_guard);
    EXPECT_EQ(plat_gfx_get_ts(0, PLAT_TS_MIN_FILTER), (uint32_t)PLAT_FILTER_NONE);
    EXPECT_EQ(plat_gfx_get_rs(PLAT_RS_DITHER), 1u);
    gr_close();
    // Starting again with the usual card must bring the flags back, which shows that they are
    // worked out at each start and not carried over.
    start(640, 480, 32);
    EXPECT_FALSE(gr_direct3d_voodoo_mode);
    EXPECT_TRUE(gr_direct3d_multitexture);
    EXPECT_TRUE(gr_projection_guard);
    EXPECT_TRUE(gr_direct3d_bad_guard_band);
    EXPECT_EQ(plat_gfx_get_rs(PLAT_RS_CULL), 0u);
    EXPECT_EQ(plat_gfx_get_rs(PLAT_RS_AMBIENT), 0xFF545454u);
}

TEST_F(DeviceStart, WritesTheDeviceReport) {
    start(640, 480, 32);
    std::ifstream f(dir_.path() + "/zqd3d.id");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    // Searching backwards from position 0 can match only at the very beginning, so this checks how
    // the report starts without fixing the rest.
    EXPECT_EQ(s.rfind("----------------------------\nD3D Device Information:\n\n"
                      "Device Description: null device\nVendor ID: 0\n",
                      0),
              0u);
    // The other blocks may stand anywhere in the report. Formats are written as numbers:
    // ScreenFormat 22 is the value passed above to ask for XRGB8888.
    for (const char *line :
         {"\n----------------------------\nD3D Driver Information:\n\nDriver filename: none\n",
          "\n----------------------------\nZQ D3D State Information:\n\n",
          "AlphaTextureFormat: 26\nNonAlphaTextureFormat: 23\nARGB1555TextureFormat: 25\n"
          "ScreenFormat: 22\n",
          "D3Dsc: on\nD3Dbgb: on\nD3Dvm: off\nD3Dv2m: off\nD3Dzm: 0.600000\n"
          "D3Drhw: 1.000000\nD3Dst: off\nD3Dp2t: off\nD3Dmt: on\nD3Dm2x: on\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
}

TEST_F(DeviceStart, ResetAfterLossSendsTheStartupStatesAgain) {
    start(640, 480, 32);
    gr_direct3d_set_mode(gr_mode_mesh);
    // While the device is merely lost it cannot be reset yet, so the flip leaves both the device
    // and the remembered mode alone.
    plat_gfx_null_lose(PLAT_GFX_LOST);
    gr_flip();
    EXPECT_EQ(plat_gfx_resets(), 0u);
    EXPECT_EQ(gr_direct3d_current_mode, gr_mode_mesh);
    // Now the flip resets the device and sends the start-up states. The remembered mode becomes
    // -1, which equals no real mode, because the device no longer holds that mode's states.
    plat_gfx_null_lose(PLAT_GFX_NEEDS_RESET);
    gr_flip();
    EXPECT_EQ(plat_gfx_resets(), 1u);
    EXPECT_EQ(plat_gfx_status_now(), PLAT_GFX_OK);
    EXPECT_EQ(gr_direct3d_current_mode, -1);
    EXPECT_EQ(plat_gfx_get_rs(PLAT_RS_CULL), 0u);
    EXPECT_EQ(plat_gfx_get_ts(0, PLAT_TS_MIN_FILTER), (uint32_t)PLAT_FILTER_LINEAR);
    // The next primitive's mode goes out in full.
    uint64_t calls = plat_gfx_state_call_count();
    gr_direct3d_set_mode(gr_mode_mesh);
    EXPECT_GT(plat_gfx_state_call_count(), calls);
}

TEST_F(DeviceStart, ResetDeviceGetsTheSameBitmapBoundAgain) {
    // Bitmaps are needed here, so their manager starts before the screen and is closed after it.
    bm_init();
    start(640, 480, 32);
    bm_handle bm = bm_create(BM_FORMAT_565, 8, 8);
    gr_direct3d_set_textures_and_mode(gr_mode_bitmap_point, bm, -1);
    int tex = plat_gfx_get_texture(0);
    // Without this check a bitmap that never got a texture would pass the comparison below as 0 ==
    // 0.
    ASSERT_NE(tex, 0);
    plat_gfx_null_lose(PLAT_GFX_NEEDS_RESET);
    gr_flip();
    ASSERT_EQ(plat_gfx_resets(), 1u);
    EXPECT_EQ(plat_gfx_get_texture(0), 0);
    // The reset unbinds the texture, so the memory of what is bound has to go with it; otherwise
    // this call would skip the binding and leave stage 0 empty. The same id shows that the bitmap
    // kept its texture.
    gr_direct3d_set_textures_and_mode(gr_mode_bitmap_point, bm, -1);
    EXPECT_EQ(plat_gfx_get_texture(0), tex);
    gr_close();
    bm_close();
    bm_set_services(bm_services{});
}

TEST(GrLock, ModeSaysWhetherPixelsMayBeReadOrWritten) {
    const struct {
        int mode;
        bool read, write;
    } rows[] = {{0, true, false}, {1, true, true}, {2, false, true}, {3, false, false}};
    // The answers depend on info.mode alone, so nothing has to be locked. A mode outside 0 to 2
    // grants neither access.
    for (const auto &rw : rows) {
        gr_lock_info info{};
        info.mode = rw.mode;
        EXPECT_EQ(gr_lock_info_can_read(info), rw.read) << rw.mode;
        EXPECT_EQ(gr_lock_info_can_write(info), rw.write) << rw.mode;
    }
}

TEST_F(NullScreen, ScreenReadWithoutDestinationAnswersThree) {
    EXPECT_EQ(gr_read_pixels(0, 0, 4, 4, nullptr), 3);
    EXPECT_EQ(gr_direct3d_read_pixels(0, 0, 4, 4, nullptr), 3);
}

// Batching.

TEST_F(NullScreen, EmptyFlushClosesTheBatchAndDrawsNothing) {
    gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    // The cursors must not move, or empty batches would eat up buffer space.
    int v = gr_direct3d_vertex_cursor, i = gr_direct3d_index_cursor;
    uint64_t draws = plat_gfx_draw_call_count();
    gr_direct3d_flush_batch();
    EXPECT_FALSE(gr_direct3d_batch_open);
    EXPECT_EQ(plat_gfx_draw_call_count(), draws);
    EXPECT_EQ(gr_direct3d_vertex_cursor, v);
    EXPECT_EQ(gr_direct3d_index_cursor, i);
}

TEST_F(NullScreen, BatchRestartsTheBuffersWhenLittleIsLeft) {
    // The cursors are planted by hand below, which is only sound with no batch open; begin_batch
    // picks them up when it opens one.
    gr_direct3d_flush_batch();
    gr_direct3d_vertex_cursor = 5360;
    gr_direct3d_index_cursor = 100;
    gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    EXPECT_EQ(gr_direct3d_batch_vertex_start, 5360);
    gr_direct3d_flush_batch();
    gr_direct3d_vertex_cursor = 5400;
    gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    EXPECT_EQ(gr_direct3d_vertex_cursor, 0);
    EXPECT_EQ(gr_direct3d_index_cursor, 0);
    gr_direct3d_flush_batch();
    gr_direct3d_vertex_cursor = 10;
    // Too little room in either buffer restarts both: the vertex cursor is only at 10, yet it
    // returns to 0 along with the indices.
    gr_direct3d_index_cursor = 9041;
    gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    EXPECT_EQ(gr_direct3d_vertex_cursor, 0);
    EXPECT_EQ(gr_direct3d_batch_index_start, 0);
}

// The restart leaves at least 640 vertices and 960 indices; a bigger
// polygon starts the buffers over, and one larger than them is not drawn.
TEST_F(NullScreen, PolygonsNeverRunPastTheBuffers) {
    std::vector<gr_vertex> pts(4000);
    std::vector<gr_vertex *> list;
    for (auto &p : pts) {
        p.sx = p.sy = 1.0f;
        p.rhw = 1.0f;
        // The pointers stay valid because pts has its full size from the start and never grows.
        list.push_back(&p);
    }
    gr_direct3d_flush_batch();
    // 5300 is low enough that opening a batch does not restart the buffers, as 5360 above shows.
    // Only the size of the polygon, ending at 5300 + 701 = 6001, can cause the restart.
    gr_direct3d_vertex_cursor = 5300;
    gr_direct3d_index_cursor = 0;
    gr_tmap(701, list.data(), 0, gr_mode_flat);
    EXPECT_LE(gr_direct3d_vertex_cursor, GR_D3D_VERTICES);
    EXPECT_EQ(gr_direct3d_batch_vertex_count, 701);
    gr_direct3d_flush_batch();
    gr_direct3d_vertex_cursor = 100;
    gr_direct3d_index_cursor = 8000;
    gr_tmap(400, list.data(), 0, gr_mode_flat);
    EXPECT_LE(gr_direct3d_batch_index_start + gr_direct3d_batch_index_count, GR_D3D_INDICES);
    // A fan of n points makes n - 2 triangles, hence 3n - 6 indices: 400 points need 1194.
    EXPECT_EQ(gr_direct3d_batch_index_count, 3 * 400 - 6);
    gr_direct3d_flush_batch();
    // This one would need 3 * 4000 - 6 = 11994 indices. It is dropped whole, leaving the batch
    // empty, not cut short.
    gr_tmap(4000, list.data(), 0, gr_mode_flat);
    EXPECT_EQ(gr_direct3d_batch_vertex_count, 0);
    EXPECT_EQ(gr_direct3d_batch_index_count, 0);
}

TEST_F(NullScreen, FansBecomeTriangleLists) {
    gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    // Starting at 7 instead of 0 shows that the indices count from the vertex cursor and not from
    // the start of the batch's own list.
    gr_direct3d_vertex_cursor = gr_direct3d_batch_vertex_start = 7;
    gr_direct3d_add_fan(3);
    gr_direct3d_add_fan(4);
    // The first fan takes vertices 7 to 9. The second begins at 10 and splits into 10, 11, 12 and
    // 10, 12, 13, both sharing its first point. The cursor ends at 7 + 3 + 4 = 14.
    const uint16_t want[] = {7, 8, 9, 10, 11, 12, 10, 12, 13};
    ASSERT_EQ(gr_direct3d_batch_index_count, 9);
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(gr_direct3d_index_ptr[k], want[k]) << k;
    EXPECT_EQ(gr_direct3d_vertex_cursor, 14);
    uint64_t draws = plat_gfx_draw_call_count();
    gr_direct3d_flush_batch();
    EXPECT_EQ(plat_gfx_draw_call_count(), draws + 1);
}

TEST_F(NullScreen, ColourChangeFlushesButTheSameColourDoesNot) {
    gr_set_color(10, 20, 30, 255);
    gr_rect(0, 0, 10, 10, gr_mode_flat);
    EXPECT_TRUE(gr_direct3d_batch_open);
    uint64_t draws = plat_gfx_draw_call_count();
    gr_set_color(10, 20, 30, 255);
    EXPECT_TRUE(gr_direct3d_batch_open);
    EXPECT_EQ(plat_gfx_draw_call_count(), draws);
    // One step in one channel is enough: the waiting rectangle goes out at once, in a single draw
    // call, before the new colour takes effect.
    gr_set_color(10, 20, 31, 255);
    EXPECT_FALSE(gr_direct3d_batch_open);
    EXPECT_EQ(plat_gfx_draw_call_count(), draws + 1);
}

TEST_F(NullScreen, DepthClearWithoutDepthBufferSendsNothing) {
    // Kind 2 stands for a screen without a depth buffer. The clear must then leave the current
    // mode untouched as well as send no states.
    gr_screen.depth_kind = 2;
    gr_direct3d_set_mode(gr_mode_flat);
    uint64_t calls = plat_gfx_state_call_count();
    gr_zbuffer_clear(true);
    EXPECT_EQ(plat_gfx_state_call_count(), calls);
    EXPECT_EQ(gr_direct3d_current_mode, gr_mode_flat);
    gr_screen.depth_kind = 0;
    gr_zbuffer_clear(true);
    // With a depth buffer the clear changes the mode to one that writes depth, so callers cannot
    // count on their own mode being current afterwards.
    EXPECT_EQ(gr_direct3d_current_mode, gr_mode_make(0, 0, 0, 0, 4, 0));
}

// Front end bookkeeping.

TEST_F(NullScreen, ClipIsTrimmedToTheScreen) {
    struct row {
        int x, y, w, h;
        int left, right, top, bottom, cw, ch;
    };
    // The edges are relative to the requested origin, not to the screen. In the first row x is
    // -10, so the left edge is 10 and 90 of 100 columns remain. In the second, x 700 lies beyond
    // the last column, and the clip shrinks to that column: 639 - 700 = -61. A clip is never
    // empty; it keeps at least one pixel each way.
    const row rows[] = {
        {-10, 0, 100, 50, 10, 99, 0, 49, 90, 50},
        {700, 0, 10, 10, -61, -61, 0, 9, 1, 10},
        {-50, -20, 10, 10, 50, 50, 20, 20, 1, 1},
        {600, 400, 100, 100, 0, 39, 0, 79, 40, 80},
    };
    for (const row &r : rows) {
        gr_set_clip(r.x, r.y, r.w, r.h);
        EXPECT_EQ(gr_screen.clip_left, r.left);
        EXPECT_EQ(gr_screen.clip_right, r.right);
        EXPECT_EQ(gr_screen.clip_top, r.top);
        EXPECT_EQ(gr_screen.clip_bottom, r.bottom);
        EXPECT_EQ(gr_clip_width(), r.cw);
        EXPECT_EQ(gr_clip_height(), r.ch);
        // Always on the screen.
        EXPECT_GE(r.x + gr_screen.clip_left, 0);
        EXPECT_LE(r.x + gr_screen.clip_right, 639);
    }
    gr_reset_clip();
    int x, y, w, h;
    gr_get_clip(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(NullScreen, GammaIsClampedAndTabulated) {
    gr_set_gamma(1.0f);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(gr_gamma_table[i], i);
    gr_set_gamma(5.0f);
    EXPECT_FLOAT_EQ(gr_gamma, 2.2f);
    EXPECT_EQ(gr_gamma_percent, 220);
    EXPECT_EQ(gr_gamma_table[0], 0);
    EXPECT_EQ(gr_gamma_table[255], 255);
    // The table holds 255 * (i / 255) ^ (1 / gamma): for 128 and 2.2 that is 186.4, stored as 186.
    // Both ends stay fixed whatever the gamma.
    EXPECT_EQ(gr_gamma_table[128], 186);
    gr_set_gamma(0.1f);
    // Gamma is held between 0.7 and 2.2. Values below 1 darken the middle of the table.
    EXPECT_EQ(gr_gamma_percent, 70);
    EXPECT_LT(gr_gamma_table[128], 128);
}

TEST_F(NullScreen, FogKeepsItsRangeWhenGivenABadOne) {
    EXPECT_FALSE(gr_screen.fog_on);
    EXPECT_FLOAT_EQ(gr_screen.fog_far, 60.0f);
    // The far end lies before the near end, so the range is refused and 60 stays, although the fog
    // itself is switched on.
    gr_set_fog(true, 1, 2, 3, 10.0f, 5.0f);
    EXPECT_TRUE(gr_screen.fog_on);
    EXPECT_FLOAT_EQ(gr_screen.fog_far, 60.0f);
    gr_set_fog(true, 1, 2, 3, 10.0f, 100.0f);
    EXPECT_FLOAT_EQ(gr_screen.fog_far, 100.0f);
    // The scale makes a depth at the far end come out as 255.
    EXPECT_FLOAT_EQ(gr_screen.fog_scale, 255.0f / (gr_fog_depth_factor * 100.0f));
    EXPECT_EQ(plat_gfx_get_rs(PLAT_RS_FOG_VERTEX_MODE), (uint32_t)PLAT_FOG_LINEAR);
    EXPECT_EQ(plat_gfx_get_rs(PLAT_RS_FOG_COLOR), 0xFF010203u);
    gr_set_zbias(40);
    // The bias is capped at 16.
    EXPECT_EQ(gr_screen.zbias, 16);
}

TEST_F(NullScreen, FogByteOfAnyDepth) {
    gr_set_fog(true, 0, 0, 0, 0.0f, 100.0f);
    // The byte is what remains of the object's own colour: 255 is no fog, 0 is full fog. A fifth
    // of the way out gives 255 - 51 = 204.
    const float far_depth = 100.0f * gr_fog_depth_factor;
    const struct {
        float z;
        int byte;
    } cases[] = {
        {0.0f, 255},
        {far_depth / 5, 204},
        {far_depth, 0},
        {-5.0f, 255},
        {1e30f, 0},
        // Depths of vertices whose values overflowed: full fog.
        {NAN, 0},
        {INFINITY, 0},
        {-INFINITY, 255},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gr_fog_byte(c.z), c.byte) << c.z;
    gr_set_fog(false, 0, 0, 0, -1.0f, -1.0f);
}

TEST(GrRenderer, OtherRenderersDrawNothing) {
    // There is no fixture here, so a device left from elsewhere is removed first.
    plat_gfx_destroy();
    // A dedicated server never starts graphics: every call is inert.
    std::memset(&gr_screen, 0, sizeof gr_screen);
    gr_set_color(1, 2, 3, 4);
    gr_clear();
    gr_rect(0, 0, 10, 10, gr_mode_flat);
    gr_line(0, 0, 5, 5, gr_mode_flat);
    gr_zbuffer_clear(true);
    gr_flip();
    uint8_t px[4];
    EXPECT_EQ(gr_read_pixels(0, 0, 1, 1, px), 0);
    EXPECT_FALSE(gr_mode_supported(gr_mode_flat));
    EXPECT_FALSE(plat_gfx_exists());
    // The software renderer accepts the mode although no device exists; only a screen without a
    // renderer refuses it.
    gr_screen.mode = GR_RENDERER_SOFTWARE;
    EXPECT_TRUE(gr_mode_supported(gr_mode_flat));

    // The alternative Direct3D number starts the same renderer and is reported under the ordinary
    // one.
    gr_init(320, 200, 32, GR_RENDERER_DIRECT3D_ALT, GR_WINDOW_AS_IS, nullptr, 1000, 0, 0, -1);
    EXPECT_EQ(gr_get_renderer(), GR_RENDERER_DIRECT3D);
    EXPECT_TRUE(plat_gfx_exists());
    gr_close();
    EXPECT_FALSE(plat_gfx_exists());
}

} // namespace
