/*
 * Opens a real window on a second thread, draws one rectangle into it through GL and reads a pixel
 * back.
 */
#include "gr_fixture.h"

#include "platform/window/plat_window.h"

#include <thread>

namespace {

// The game's window lives on a thread of its own; the device draws on it
// from this one.
TEST(GameWindow, DeviceDrawsThroughTheWindowsContext) {
    std::thread pump([] {
        if (!plat_window_create("cindrath")) return;
        for (;;) {
            plat_window_wait(10);
            plat_window_msg m;
            while (plat_window_next(&m))
                if (m.kind == PLAT_MSG_DESTROY) return;
        }
    });
    // Waits at most 500 times 10 ms, about five seconds, for the other thread to create the
    // window.
    for (int i = 0; i < 500 && !plat_window_exists(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(plat_window_exists());
    ASSERT_TRUE(plat_gfx_has_window());
    temp_dir dir("gr_test");
    gr_report_into(dir);
    gr_init(320, 240, 32, GR_RENDERER_DIRECT3D, GR_WINDOWED, plat_window_handle(), 1000.0f, 0, 0,
            -1);
    EXPECT_EQ(plat_gfx_kind(), PLAT_GFX_GL);
    int w = 0, h = 0;
    plat_window_drawable_size(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    gr_set_color(30, 60, 90, 255);
    gr_rect(100, 100, 20, 20, gr_mode_flat);
    uint8_t p[4];
    EXPECT_EQ(gr_read_pixels(110, 110, 1, 1, p), 7);
    // Bytes come back as blue, green, red.
    EXPECT_EQ(p[2], 30);
    EXPECT_EQ(p[1], 60);
    EXPECT_EQ(p[0], 90);
    gr_flip();
    gr_close();
    // This thread lets go of the context before the window is destroyed; the destroy message then
    // ends the pump loop, so join can return.
    plat_window_gl_release();
    plat_window_post_destroy();
    pump.join();
}

} // namespace
