// The frame scaled into the window: where it shows, and how pointer pixels
// map onto it and back.
#include "platform/window/plat_window.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameFit, ScaledToFitCentredBetweenBars) {
    struct {
        int area_w, area_h, frame_w, frame_h;
        plat_rect shown;
    } const cases[] = {
        {1280, 720, 640, 480, {160, 0, 960, 720}},   // bars on the sides
        {1024, 768, 640, 480, {0, 0, 1024, 768}},    // an exact fit
        {1024, 1000, 640, 480, {0, 116, 1024, 768}}, // bars on top and bottom
        {1280, 720, 1280, 1024, {190, 0, 900, 720}}, // shrunk
        {1366, 768, 800, 600, {171, 0, 1024, 768}},
        {1921, 1080, 640, 480, {240, 0, 1440, 1080}}, // an odd bar leaves its pixel right
    };
    for (const auto &c : cases) {
        plat_rect r = plat_fit_frame(c.area_w, c.area_h, c.frame_w, c.frame_h);
        EXPECT_EQ(r.x, c.shown.x) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(r.y, c.shown.y) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(r.w, c.shown.w) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(r.h, c.shown.h) << c.area_w << "x" << c.area_h;
    }
}

// Every frame pixel the game can warp the pointer to is found again where it
// was put, and every window pixel on the frame lands inside it, for the
// game's resolutions on common desktops.
TEST(FrameFit, PointerMapsBothWaysAtEveryResolution) {
    const int frames[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    const int areas[][2] = {{1280, 720},  {1024, 768},  {1366, 768}, {1920, 1080},
                            {1024, 1000}, {2560, 1440}, {800, 600}};
    for (const auto &f : frames) {
        for (const auto &a : areas) {
            plat_rect r = plat_fit_frame(a[0], a[1], f[0], f[1]);
            bool enlarged = r.w >= f[0];
            int bad = 0;
            for (int fx = 0; fx < f[0]; ++fx) {
                int ax, ay, bx, by;
                plat_frame_to_area(r, f[0], f[1], fx, fx % f[1], &ax, &ay);
                plat_area_to_frame(r, f[0], f[1], ax, ay, &bx, &by);
                if (ax < r.x || ax >= r.x + r.w || ay < r.y || ay >= r.y + r.h) ++bad;
                // A shrunk frame has pixels no window pixel shows: those go
                // to the next one shown.
                if (enlarged ? bx != fx || by != fx % f[1] : bx < fx || by < fx % f[1]) ++bad;
            }
            for (int ax = r.x; ax < r.x + r.w; ++ax) {
                int fx, fy;
                plat_area_to_frame(r, f[0], f[1], ax, r.y + r.h - 1, &fx, &fy);
                if (fx < 0 || fx >= f[0] || fy != f[1] - 1) ++bad;
            }
            int fx, fy;
            plat_area_to_frame(r, f[0], f[1], r.x - 1, r.y - 1, &fx, &fy);
            if (r.x > 0 && fx >= 0) ++bad;
            if (r.y > 0 && fy >= 0) ++bad;
            EXPECT_EQ(bad, 0) << f[0] << "x" << f[1] << " in " << a[0] << "x" << a[1];
        }
    }
}

} // namespace
