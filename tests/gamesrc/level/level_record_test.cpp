// The level record's small answers: training levels, the current name and
// its checksum, the sky's turn, and liquids gliding to a new depth.
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "ysdk/timer/frametime.h"

namespace {

using LevelRecord = LevelRoot;

// Each test sets fields of the shared level record, makes one of the level's small calls and reads
// the fields back. Time passes only through the global frametime: each call of level_do_sky or
// level_do_timers moves on by that many seconds, so the number of calls decides how far the sky or
// a liquid has come.
TEST_F(LevelRecord, TrainingLevelsAreKnownByName) {
    EXPECT_TRUE(level_is_training("TRAIN01.ZQL"));
    EXPECT_TRUE(level_is_training("train02.zql"));
    EXPECT_FALSE(level_is_training("train03.zql"));
    EXPECT_FALSE(level_is_training(nullptr));
}

TEST_F(LevelRecord, RenamingTheLevelClearsItsChecksumUnlessOnlyTheCaseChanges) {
    level_set_current_name("dm01.zql");
    level.checksum = 1234;
    // The names are compared without case, yet the new spelling is still stored.
    level_set_current_name("DM01.ZQL");
    EXPECT_EQ(level.checksum, 1234u);
    EXPECT_STREQ(level.current_file_name, "DM01.ZQL");
    level_set_current_name("dm02.zql");
    EXPECT_EQ(level.checksum, 0u);
}

TEST_F(LevelRecord, TheSkyTurnsAboutItsAxis) {
    // The axis letter is taken in either case, and an unknown one such as 'q' gives the identity
    // matrix whatever the angle.
    const struct {
        char axis;
        float angle;
        vector rvec, uvec, fvec;
    } cases[] = {
        {'y', 90, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {'X', 90, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {'z', 90, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {'q', 90, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.axis);
        level.sky_axis = c.axis;
        level.sky_angle = c.angle;
        matrix m;
        level_sky_rotate(m);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(m.rvec[k], c.rvec[k], 1e-6f);
            EXPECT_NEAR(m.uvec[k], c.uvec[k], 1e-6f);
            EXPECT_NEAR(m.fvec[k], c.fvec[k], 1e-6f);
        }
    }
    // It turns by its speed over the frame time, and not at all at speed 0.
    level.sky_axis = 'y';
    level.sky_angle = 0;
    level.sky_speed = 0;
    frametime = 0.25f;
    level_do_sky();
    EXPECT_FLOAT_EQ(level.sky_angle, 0.0f);
    // 360 degrees a second over a frame of 0.25 s is 90 degrees.
    level.sky_speed = 360;
    level_do_sky();
    EXPECT_FLOAT_EQ(level.sky_angle, 90.0f);
    // level_do_sky also renews the stored matrix: at 90 degrees about y the right vector points
    // along +z, as in the first case above.
    EXPECT_NEAR(level.sky_orient.rvec.z, 1.0f, 1e-6f);
}

TEST_F(LevelRecord, LiquidsGlideToTheirNewDepth) {
    level.solid = g_solid_new();
    g_room *pool = g_room_new(level.solid, {0, 0, 0}, {4, 4, 4});
    pool->has_liquid = 1;
    pool->liquid_depth = 1.0f;
    // From 1 to 3 in one second is 0.5 for each frame of 0.25 s: 1.5, 2, 2.5, 3 after four calls.
    // The fifth call goes beyond the second, removes the timer and leaves the depth at 3 rather
    // than 3.5.
    level_add_depth_timer(pool, 3.0f, 1.0f);
    frametime = 0.25f;
    level_do_timers();
    EXPECT_FLOAT_EQ(pool->liquid_depth, 1.5f);
    level_do_timers();
    level_do_timers();
    level_do_timers();
    EXPECT_FLOAT_EQ(pool->liquid_depth, 3.0f);
    EXPECT_EQ(level.depth_timers.count, 1); // 1 s is not yet beyond 1 s
    level_do_timers();
    EXPECT_FLOAT_EQ(pool->liquid_depth, 3.0f);
    EXPECT_EQ(level.depth_timers.count, 0);
    // A timer with its five seconds still ahead, to show that level_free_timers also drops
    // unfinished ones.
    level_add_depth_timer(pool, 0.0f, 5.0f);
    level_free_timers();
    EXPECT_EQ(level.depth_timers.count, 0);
}

} // namespace
