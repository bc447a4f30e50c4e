// A mover's path as the debug view draws it on the GL screen: nothing while
// the paths are hidden; shown, a yellow line from each keyframe to the next
// and each keyframe's axis, and no line past the last keyframe.
#include "tests/ysdk/gr/draw3d_fixture.h"

#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_render.h"

namespace {

class MoverPaths : public Draw3d {
  protected:
    void SetUp() override {
        Draw3d::SetUp();
        obj_close();
        obj_init();
        mover_install();
        mover_init();
    }
    void TearDown() override {
        mover_show_paths = false;
        frame(); // the eye back at the origin, where other tests expect it
        obj_close();
        for (obj_type_hooks &t : obj_type_table)
            t = {};
        Draw3d::TearDown();
    }
    // A line down a pixel column may land on either side of it.
    bool column_near(int x, int y, uint32_t colour) {
        for (int k = -1; k <= 1; k++)
            if (px(x + k, y) == colour) return true;
        return false;
    }
};

constexpr uint32_t YELLOW = 0xFFFF00;

TEST_F(MoverPaths, ShownPathsJoinTheKeyframesAndStopAtTheLast) {
    // Seen from 10 back: (x, y, 0) shows at (32 + 3.2 x, 24 - 3.2 y). The
    // path runs along the top left, well clear of the centre.
    mover_create_info info;
    for (float x : {-6.0f, -2.0f}) {
        mover_keyframe k;
        k.pos = {x, 4, 0};
        k.axis = {0, -2, 0};
        varray_push(info.keyframes, k);
    }
    mover *m = mover_create(info);
    ASSERT_NE(m, nullptr);
    ASSERT_GT(m->keyframes.capacity, m->keyframes.count) << "room past the last keyframe";

    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        mover_show_paths = shown;
        frame({0, 0, -10});
        obj_render(m);
        EXPECT_EQ(row_near(20, 11, YELLOW), shown) << "between the keyframes";
        EXPECT_EQ(column_near(13, 14, YELLOW), shown) << "the first keyframe's axis";
        EXPECT_EQ(column_near(26, 14, YELLOW), shown) << "the last keyframe's axis";
        // Nothing runs on from the last keyframe toward the origin.
        for (int x = 27; x <= 32; x++)
            for (int y = 13; y <= 24; y++)
                EXPECT_NE(px(x, y), YELLOW) << x << "," << y;
    }
}

} // namespace
