// The sample level as loaded from its file, drawn by the level renderer on
// the GL device from inside each of its rooms.
#include <vector>

#include "g_solid/gr_level.h"
#include "g_solid/render_batch.h"
#include "g_solid/render_walk.h"
#include "g_solid/solid.h"
#include "platform/gfx/plat_gfx_window.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tests/ysdk/gr/draw3d_fixture.h"
#include "tools/levels/sample_level.h"
#include "gamesrc/gameplay/level_file.h"

namespace {

class LevelRender : public LevelRoot {
  protected:
    static constexpr int W = 96, H = 72;
    temp_dir report_{"gr_test"};

    void SetUp() override {
        LevelRoot::SetUp();
        write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
        for (const sample_picture &p : sample_pictures())
            put(p.name, p.bytes.data(), p.bytes.size());
        for (const sample_picture &p : sample_level_textures())
            put(p.name, p.bytes.data(), p.bytes.size());
        yfile_add_path_type("", ".tga", true);
        // Bitmaps an earlier test loaded under the same names would stand
        // in for these textures.
        bm_close();
        bm_init();
        open_gl_screen(W, H, report_);
        if (HasFatalFailure()) return;
        ASSERT_EQ(g_render_buffer_init(8 << 20), 0);
        gr_level_plug_in();
        ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
    }
    void TearDown() override {
        level_close();
        g_render_buffer_free();
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_private_window_close();
        LevelRoot::TearDown();
    }
    // Share of the frame's pixels that are not black after drawing the level
    // from eye, looking down +z, in camera_room.
    float drawn_share(const vector &eye, g_room *camera_room) {
        gr_reset_clip();
        gr_set_color(0, 0, 0, 255);
        gr_clear();
        gr_start_frame_3d(&identity_matrix, &eye, 90.0f, true, true);
        g_solid_clear_room_visible(level.solid);
        g_solid_render(level.solid, camera_room, 0, nullptr);
        gr_direct3d_flush_batch();
        std::vector<uint8_t> px(W * H * 4);
        EXPECT_EQ(gr_read_pixels(0, 0, W, H, px.data()), 7);
        int lit = 0;
        for (int i = 0; i < W * H; i++)
            lit += (px[i * 4] | px[i * 4 + 1] | px[i * 4 + 2]) != 0;
        return (float)lit / (W * H);
    }
};

TEST_F(LevelRender, EveryRoomOfTheSampleLevelIsDrawnAroundItsCamera) {
    g_solid *s = level.solid;
    int rooms = 0;
    for (int i = 0; i < s->rooms.count; i++) {
        g_room *r = s->rooms.data[i];
        if (r->detail || r->sky) continue;
        const vector centre = (r->bbox_min + r->bbox_max) * 0.5f;
        EXPECT_GT(drawn_share(centre, r), 0.9f) << "room " << r->id;
        EXPECT_GE(gr_level_stat.rooms_drawn, 1) << "room " << r->id;
        rooms++;
    }
    EXPECT_GE(rooms, 4);
    // A camera in no room draws whatever is in view, and nothing breaks.
    drawn_share({-1000, -1000, -1000}, nullptr);
}

} // namespace
